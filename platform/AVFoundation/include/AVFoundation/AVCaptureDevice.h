#pragma once
// Capture devices: the machine's Video4Linux cameras and, where there is none
// (or WEMBLE_CAMERA=virtual asks for it), a virtual back and front camera that
// play a clip in a loop. Devices are found again on every query, so a camera
// that is unplugged disappears from the list; one that vanishes while a
// session uses it posts AVCaptureDeviceWasDisconnectedNotification.
//
// Settings: WEMBLE_CAMERA = "virtual" (only the virtual cameras), "none" (no
// camera at all) or unset (real cameras, else the virtual ones);
// WEMBLE_CAMERA_AUTHORIZATION = "authorized", "denied", "restricted" or
// "notDetermined" overrides the answer of authorizationStatusForMediaType;
// WEMBLE_VIRTUAL_CAMERA_CLIP = the clip the virtual cameras play (else the
// main bundle's Camera/VirtualCamera.mp4, else a drawn test pattern).

#include <AVFoundation/AVMediaFormat.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreMedia/CMTime.h>
#include <Foundation/NSError.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace capture {
class DeviceBackend;
struct DeviceState;
}  // namespace capture

enum AVCaptureDevicePosition : long {
    AVCaptureDevicePositionUnspecified = 0,
    AVCaptureDevicePositionBack = 1,
    AVCaptureDevicePositionFront = 2,
};

enum AVCaptureFocusMode : long {
    AVCaptureFocusModeLocked = 0,
    AVCaptureFocusModeAutoFocus = 1,
    AVCaptureFocusModeContinuousAutoFocus = 2,
};

enum AVCaptureExposureMode : long {
    AVCaptureExposureModeLocked = 0,
    AVCaptureExposureModeAutoExpose = 1,
    AVCaptureExposureModeContinuousAutoExposure = 2,
    AVCaptureExposureModeCustom = 3,
};

enum AVCaptureTorchMode : long { AVCaptureTorchModeOff = 0, AVCaptureTorchModeOn = 1, AVCaptureTorchModeAuto = 2 };
enum AVCaptureFlashMode : long { AVCaptureFlashModeOff = 0, AVCaptureFlashModeOn = 1, AVCaptureFlashModeAuto = 2 };

enum AVAuthorizationStatus : long {
    AVAuthorizationStatusNotDetermined = 0,
    AVAuthorizationStatusRestricted = 1,
    AVAuthorizationStatusDenied = 2,
    AVAuthorizationStatusAuthorized = 3,
};

inline const char* const AVCaptureDeviceWasConnectedNotification = "AVCaptureDeviceWasConnectedNotification";
inline const char* const AVCaptureDeviceWasDisconnectedNotification = "AVCaptureDeviceWasDisconnectedNotification";
inline const char* const AVCaptureDeviceSubjectAreaDidChangeNotification =
    "AVCaptureDeviceSubjectAreaDidChangeNotification";

// Capture error codes (domain AVFoundationErrorDomain).
inline constexpr long AVErrorDeviceWasDisconnected = -11808;
inline constexpr long AVErrorDeviceNotConnected = -11814;
inline constexpr long AVErrorDeviceLockedForConfigurationByAnotherProcess = -11817;
inline constexpr long AVErrorApplicationIsNotAuthorizedToUseDevice = -11852;
inline constexpr long AVErrorMediaServicesWereReset = -11819;

inline constexpr float AVCaptureISOCurrent = -1.0f;

struct AVFrameRateRange {
    double minFrameRate = 0, maxFrameRate = 0;
    CMTime minFrameDuration = kCMTimeInvalid;  // 1 / maxFrameRate
    CMTime maxFrameDuration = kCMTimeInvalid;  // 1 / minFrameRate
};

/// One mode a camera can run in.
class AVCaptureDeviceFormat {
public:
    int width = 0, height = 0;
    /// The camera's own pixel format ("BGRA", "YUYV", "MJPG" as a four-character code).
    uint32_t mediaSubType = 0;
    std::vector<AVFrameRateRange> videoSupportedFrameRateRanges;
    float minISO = 0, maxISO = 0;
    CMTime minExposureDuration = kCMTimeInvalid, maxExposureDuration = kCMTimeInvalid;
    float videoFieldOfView = 60.0f;

    bool isVideoStabilizationSupported() const { return true; }
    CGSize dimensions() const { return CGSize{double(width), double(height)}; }
};
using AVCaptureDeviceFormatRef = std::shared_ptr<const AVCaptureDeviceFormat>;

class AVCaptureDevice;
using AVCaptureDeviceRef = std::shared_ptr<AVCaptureDevice>;

class AVCaptureDevice : public std::enable_shared_from_this<AVCaptureDevice> {
public:
    ~AVCaptureDevice();

    // Finding devices.
    static std::vector<AVCaptureDeviceRef> devices();
    static std::vector<AVCaptureDeviceRef> devicesWithMediaType(const std::string& mediaType);
    /// The back camera when there is one, else the first camera.
    static AVCaptureDeviceRef defaultDeviceWithMediaType(const std::string& mediaType);
    static AVCaptureDeviceRef deviceWithUniqueID(const std::string& uniqueID);

    // Authorisation.
    static AVAuthorizationStatus authorizationStatusForMediaType(const std::string& mediaType);
    /// Asks once per process: not determined becomes authorised when a camera
    /// can be opened, denied otherwise. The handler runs on a global queue.
    static void requestAccessForMediaType(const std::string& mediaType, std::function<void(bool granted)> handler);
    /// Forgets answers given through requestAccessForMediaType (tests).
    static void resetAuthorizationForTesting();

    const std::string& uniqueID() const { return uniqueID_; }
    const std::string& localizedName() const { return name_; }
    const std::string& modelID() const { return modelID_; }
    AVCaptureDevicePosition position() const { return position_; }
    bool hasMediaType(const std::string& mediaType) const;
    bool isConnected() const;
    bool isVirtual() const;

    // Configuration lock. Setters below throw NSException (NSGenericException)
    // unless the device is locked.
    bool lockForConfiguration(NSErrorPtr* error);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;

    // Formats and frame rate.
    std::vector<AVCaptureDeviceFormatRef> formats() const;
    AVCaptureDeviceFormatRef activeFormat() const;
    void setActiveFormat(const AVCaptureDeviceFormatRef& format);
    CMTime activeVideoMinFrameDuration() const;
    CMTime activeVideoMaxFrameDuration() const;
    /// kCMTimeInvalid restores the format's default; a duration outside the
    /// active format's ranges throws NSInvalidArgumentException.
    void setActiveVideoMinFrameDuration(CMTime duration);
    void setActiveVideoMaxFrameDuration(CMTime duration);
    /// The time between delivered frames: the min frame duration (the camera
    /// runs as fast as the durations allow).
    double frameInterval() const;

    // Focus.
    bool isFocusModeSupported(AVCaptureFocusMode mode) const;
    AVCaptureFocusMode focusMode() const;
    void setFocusMode(AVCaptureFocusMode mode);
    bool isFocusPointOfInterestSupported() const;
    CGPoint focusPointOfInterest() const;
    void setFocusPointOfInterest(CGPoint point);
    bool isAdjustingFocus() const { return false; }

    // Exposure.
    bool isExposureModeSupported(AVCaptureExposureMode mode) const;
    AVCaptureExposureMode exposureMode() const;
    void setExposureMode(AVCaptureExposureMode mode);
    bool isExposurePointOfInterestSupported() const;
    CGPoint exposurePointOfInterest() const;
    void setExposurePointOfInterest(CGPoint point);
    float ISO() const;
    CMTime exposureDuration() const;
    /// How far the exposure is from the target, in stops (0 = well exposed,
    /// negative = too dark).
    float exposureTargetOffset() const;
    /// Custom exposure: ISO within the active format's [minISO, maxISO] (else
    /// NSInvalidArgumentException); AVCaptureISOCurrent keeps the ISO. The
    /// handler gets the time of the first frame taken with it.
    void setExposureModeCustomWithDurationISO(CMTime duration, float iso,
                                              std::function<void(CMTime syncTime)> handler = nullptr);

    // Virtual camera only: the light of the scene it films (1 = daylight).
    // Less light raises the ISO under automatic exposure and, past the
    // format's maximum ISO, darkens the frames.
    void setSimulatedSceneLight(double light);
    /// The factor the current exposure multiplies the scene's pixels with.
    double exposureGain() const;

    // Torch, flash, low-light boost, subject-area monitoring.
    bool hasTorch() const { return false; }
    bool hasFlash() const { return false; }
    bool isTorchModeSupported(AVCaptureTorchMode mode) const { return mode == AVCaptureTorchModeOff; }
    bool isFlashModeSupported(AVCaptureFlashMode mode) const { return mode == AVCaptureFlashModeOff; }
    AVCaptureTorchMode torchMode() const { return AVCaptureTorchModeOff; }
    AVCaptureFlashMode flashMode() const { return AVCaptureFlashModeOff; }
    bool isTorchAvailable() const { return false; }
    bool isLowLightBoostSupported() const;
    bool isLowLightBoostEnabled() const;
    bool automaticallyEnablesLowLightBoostWhenAvailable() const;
    void setAutomaticallyEnablesLowLightBoostWhenAvailable(bool on);
    bool isSubjectAreaChangeMonitoringEnabled() const;
    void setSubjectAreaChangeMonitoringEnabled(bool on);

    // Key-value observation of "ISO", "exposureTargetOffset", "focusMode",
    // "exposureMode", "activeFormat", "connected". The block runs on the thread
    // that made the change (for the ISO under automatic exposure: the thread
    // that delivers frames).
    using KeyValueObserver = std::function<void(const std::string& keyPath)>;
    uint64_t addObserverForKeyPath(const std::string& keyPath, KeyValueObserver observer);
    void removeObserver(uint64_t token);

    // Used by the capture layer.
    std::shared_ptr<capture::DeviceBackend> backend() const { return backend_; }
    static AVCaptureDeviceRef makeWithBackend(std::shared_ptr<capture::DeviceBackend> backend);
    /// Marks the device gone (the backend calls it when reads fail) and posts
    /// AVCaptureDeviceWasDisconnectedNotification once.
    void markDisconnected();
    /// Called by the backend after each frame: recomputes the automatic ISO.
    void updateAutomaticExposure();

private:
    AVCaptureDevice() = default;
    void requireLock(const char* what) const;
    void notify(const std::string& keyPath);
    void setISO(float iso, bool notifyObservers);

    std::string uniqueID_, name_, modelID_;
    AVCaptureDevicePosition position_ = AVCaptureDevicePositionUnspecified;
    std::shared_ptr<capture::DeviceBackend> backend_;
    std::shared_ptr<capture::DeviceState> state_;
};
