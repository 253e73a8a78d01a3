/*
 * Reads and requests photo library access and reduces the system's status to granted, denied or
 * not determined. The check method answers from the current status where it can and goes through
 * requestAccess only when the user has not been asked and the caller allows asking.
 */
#include "MQPhotosPermissionHelper.h"

#include "MQAlertHelper.h"
#include "MQViewHelper.h"

#include <Dispatch/Dispatch.h>
#include <Photos/PHPhotoLibrary.h>

bool MQPhotosPermissionHelper::hasPermission(PHAccessLevel level) {
    return isGranted(PHPhotoLibrary::authorizationStatusForAccessLevel(level));
}

void MQPhotosPermissionHelper::check(bool andRequestAccessAlso, PHAccessLevel level,
                                     std::function<void(MQPermissionStatusType)> completion) {
    switch (PHPhotoLibrary::authorizationStatusForAccessLevel(level)) {
    case PHAuthorizationStatus::authorized:
    // Limited access, where the user shares selected photos, counts as granted.
    case PHAuthorizationStatus::limited: completion(MQPermissionStatusType::granted); return;
    case PHAuthorizationStatus::notDetermined:
        if (!andRequestAccessAlso) {
            completion(MQPermissionStatusType::notDetermined);
            return;
        }
        // This answer arrives later on the main queue, whereas the other branches call the
        // completion before check returns.
        requestAccess(level, [completion](PHAuthorizationStatus status) {
            completion(isGranted(status) ? MQPermissionStatusType::granted : MQPermissionStatusType::denied);
        });
        return;
    default: completion(MQPermissionStatusType::denied); return;
    }
}

void MQPhotosPermissionHelper::requestAccess(PHAccessLevel level,
                                             std::function<void(PHAuthorizationStatus)> completion) {
    PHPhotoLibrary::requestAuthorizationForAccessLevel(level, [completion](PHAuthorizationStatus status) {
        // The library may answer on any queue, so the completion is moved to the main one.
        dispatch_async(dispatch_get_main_queue(), [completion, status] {
            if (completion) completion(status);
        });
    });
}

void MQPhotosPermissionHelper::showAlertPhotoPermissionExport() {
    auto top = MQViewHelper::getTopViewController();
    // With no view controller to present on, no alert is shown.
    if (!top) return;
    MQAlertHelper::showAlert(MQAlertHelper::Alerts::photoAccessPermissionExport(), top, nullptr, nullptr);
}
