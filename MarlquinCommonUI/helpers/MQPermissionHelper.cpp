/*
 * Implements camera and microphone permission handling once, as a template whose traits supply the
 * media type and the alert. check maps the system's status to the three-value result and asks the
 * user only when allowed to.
 */
#include "MQPermissionHelper.h"

#include "MQAlertHelper.h"
#include "MQViewHelper.h"

#include <AVFoundation/AVMediaFormat.h>
#include <Dispatch/Dispatch.h>

const char* MQCameraPermissionTraits::mediaType() { return AVMediaTypeVideo; }
MQAlertModel MQCameraPermissionTraits::alert() { return MQAlertHelper::Alerts::cameraAccessPermission(); }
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
        // The answer may arrive on any queue, so the completion is moved to the main queue, where
        // callers can touch the interface.
        AVCaptureDevice::requestAccessForMediaType(Traits::mediaType(), [completion](bool granted) {
            dispatch_async(dispatch_get_main_queue(), [completion, granted] {
                completion(granted ? MQPermissionStatusType::granted : MQPermissionStatusType::denied);
            });
        });
        return;
    // Covers restricted as well as denied access; neither leads to a prompt.
    default: completion(MQPermissionStatusType::denied); return;
    }
}

template <typename Traits>
void MQCapturePermissionHelper<Traits>::requestAccess(std::function<void(bool)> completion) {
    AVCaptureDevice::requestAccessForMediaType(Traits::mediaType(), std::move(completion));
}

// Does nothing when there is no view controller to present on.
template <typename Traits>
void MQCapturePermissionHelper<Traits>::showAlert() {
    auto top = MQViewHelper::getTopViewController();
    if (!top) return;
    MQAlertHelper::showAlert(Traits::alert(), top, nullptr, nullptr);
}

// The template bodies are visible only here and the header declares these instances extern, so
// another traits type needs its own line.
template class MQCapturePermissionHelper<MQCameraPermissionTraits>;
template class MQCapturePermissionHelper<MQMicrophonePermissionTraits>;
