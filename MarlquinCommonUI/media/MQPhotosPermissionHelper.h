#pragma once
// Photo-library access for one access level: whether it is there, the status
// mapped to granted / denied / not determined (asking first when told to),
// a plain request, and the save-permission alert.

#include "MarlquinCommonUI/helpers/MQPermissionHelper.h"

#include <Photos/PhotosTypes.h>

#include <functional>

struct MQPhotosPermissionHelper {
    /// Authorized or limited.
    static bool hasPermission(PHAccessLevel level);
    /// Known statuses answer at once on the calling thread; a not-determined
    /// status with a request answers on the main queue after the system's
    /// answer (granted or denied, never notDetermined).
    static void check(bool andRequestAccessAlso, PHAccessLevel level,
                      std::function<void(MQPermissionStatusType)> completion);
    /// Asks the system; the completion gets its status, unmapped, on the main queue.
    static void requestAccess(PHAccessLevel level, std::function<void(PHAuthorizationStatus)> completion);
    /// The export permission alert over the top-most screen.
    static void showAlertPhotoPermissionExport();

    static bool isGranted(PHAuthorizationStatus status) {
        return status == PHAuthorizationStatus::authorized || status == PHAuthorizationStatus::limited;
    }
};
