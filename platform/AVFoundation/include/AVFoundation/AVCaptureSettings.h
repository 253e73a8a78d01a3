#pragma once
// The capture settings AVCaptureDevice.h describes (WEMBLE_CAMERA,
// WEMBLE_CAMERA_AUTHORIZATION, WEMBLE_VIRTUAL_CAMERA_CLIP) are read from the
// environment once, when a device or an answer is first asked for. Tests
// replace them here, never through the environment: a setenv while another
// thread reads the environment (a camera opening its clip, the font set-up)
// may move the environment's array from under that reader.

#include <AVFoundation/AVCaptureDevice.h>

#include <optional>
#include <string>

namespace AVCaptureSettings {

/// "virtual", "none", a device path, or "" for the machine's cameras.
void setCameraForTesting(const std::string& camera);
/// The clip the virtual cameras play; "" for the bundled one.
void setVirtualCameraClipForTesting(const std::string& path);
/// The answer authorizationStatusForMediaType gives; none: found from the cameras.
/// Not determined becomes the answer requestAccessForMediaType gave.
void setAuthorizationForTesting(std::optional<AVAuthorizationStatus> status);
/// Back to the environment's settings.
void resetForTesting();

/// Where camera access is set on this computer, as a sentence for a person: no settings page
/// holds it, the cameras' device files' permissions do (the files this user may not open are
/// named, with the group that may).
std::string cameraAccessExplanation();
/// Where sound input is set on this computer, as a sentence for a person: the sound server's
/// default input or the sound input device files in `soundDevices` (those this user may not
/// open are named, with the group that may).
std::string microphoneAccessExplanation(const std::string& soundDevices = "/dev/snd");

}  // namespace AVCaptureSettings
