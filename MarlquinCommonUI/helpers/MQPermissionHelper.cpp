#include "MQPermissionHelper.h"

#include "MQAlertHelper.h"
#include "MQURLHelper.h"
#include "MQViewHelper.h"

#include <AVFoundation/AVCaptureSettings.h>
#include <AVFoundation/AVMediaFormat.h>
#include <Dispatch/Dispatch.h>

const char* MQCameraPermissionTraits::mediaType() { return AVMediaTypeVideo; }
MQAlertModel MQCameraPermissionTraits::alert() {
    // Camera access has no settings page on this desktop: the alert says where it is set instead of
    // offering "Settings".
    MQAlertModel model = MQAlertHelper::Alerts::cameraAccessPermission();
    model.message =
        "The camera is needed to capture images and videos. " + AVCaptureSettings::cameraAccessExplanation();
    model.action2.reset();
    return model;
}
const char* MQMicrophonePermissionTraits::mediaType() { return AVMediaTypeAudio; }
MQAlertModel MQMicrophonePermissionTraits::alert() { return MQAlertHelper::Alerts::microphoneAccessPermission(); }

template <typename Traits>
AVAuthorizationStatus MQCapturePermissionHelper<Traits>::authStatus() {
    return AVCaptureDevice::authorizationStatusForMediaType(Traits::mediaType());
}

template <typename Traits>
void MQCapturePermissionHelper<Traits>::check(bool andRequestAccessAlso,
                                              std::function<void(MQPermissionStatusType)> completion) {
    switch (authStatus()) {
    case AVAuthorizationStatusAuthorized: completion(MQPermissionStatusType::granted); return;
    case AVAuthorizationStatusNotDetermined:
        if (!andRequestAccessAlso) {
            completion(MQPermissionStatusType::notDetermined);
            return;
        }
        AVCaptureDevice::requestAccessForMediaType(Traits::mediaType(), [completion](bool granted) {
            dispatch_async(dispatch_get_main_queue(), [completion, granted] {
                completion(granted ? MQPermissionStatusType::granted : MQPermissionStatusType::denied);
            });
        });
        return;
    default: completion(MQPermissionStatusType::denied); return;
    }
}

template <typename Traits>
void MQCapturePermissionHelper<Traits>::requestAccess(std::function<void(bool)> completion) {
    AVCaptureDevice::requestAccessForMediaType(Traits::mediaType(), std::move(completion));
}

template <typename Traits>
void MQCapturePermissionHelper<Traits>::showAlert() {
    auto top = MQViewHelper::getTopViewController();
    if (!top) return;
    MQAlertHelper::showAlert(Traits::alert(), top, nullptr, [](UIAlertAction* action) {
        if (action && action->title() == MQAlertHelper::Actions::settings) MQURLHelper::openSettings();
    });
}

template class MQCapturePermissionHelper<MQCameraPermissionTraits>;
template class MQCapturePermissionHelper<MQMicrophonePermissionTraits>;
