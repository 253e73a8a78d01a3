#pragma once
// Camera and microphone access: test, ask, and show the permission alert
// that says where that access is set on this computer.

#include <AVFoundation/AVCaptureDevice.h>

#include <functional>
#include <string>

struct MQAlertModel;

enum class MQPermissionStatusType { granted, denied, notDetermined };

/// The two helpers differ only in the media type and the alert they show.
template <typename Traits>
class MQCapturePermissionHelper {
public:
    /// The status through the completion, exactly once: at once when known;
    /// when not determined and asked to, after the system's answer, on the main queue.
    static void check(bool andRequestAccessAlso, std::function<void(MQPermissionStatusType)> completion);
    /// Always lets the system ask; the answer comes on the queue the system chooses.
    static void requestAccess(std::function<void(bool)> completion);
    static bool hasPermission() { return authStatus() == AVAuthorizationStatusAuthorized; }
    static AVAuthorizationStatus authStatus();
    /// The permission alert over the top-most screen.
    static void showAlert();
};

struct MQCameraPermissionTraits {
    static const char* mediaType();
    static MQAlertModel alert();
};

struct MQMicrophonePermissionTraits {
    static const char* mediaType();
    static MQAlertModel alert();
};

using MQCameraPermissionHelper = MQCapturePermissionHelper<MQCameraPermissionTraits>;
using MQMicrophonePermissionHelper = MQCapturePermissionHelper<MQMicrophonePermissionTraits>;

extern template class MQCapturePermissionHelper<MQCameraPermissionTraits>;
extern template class MQCapturePermissionHelper<MQMicrophonePermissionTraits>;
