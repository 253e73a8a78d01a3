#pragma once
// Capture sessions: camera inputs feeding outputs through connections.
// startRunning/stopRunning run on the caller's thread; frames reach the
// outputs on the camera's delivery thread and each output hands them on to its
// own queue. Notifications are posted on the default centre with the session
// as object.

#include <AVFoundation/AVCaptureDevice.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <Foundation/NSError.h>
#include <Foundation/Plist.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace capture {
struct SessionCore;
struct Frame;
}  // namespace capture

// Presets.
inline const char* const AVCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";
inline const char* const AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";
inline const char* const AVCaptureSessionPresetMedium = "AVCaptureSessionPresetMedium";
inline const char* const AVCaptureSessionPresetLow = "AVCaptureSessionPresetLow";
inline const char* const AVCaptureSessionPreset352x288 = "AVCaptureSessionPreset352x288";
inline const char* const AVCaptureSessionPreset640x480 = "AVCaptureSessionPreset640x480";
inline const char* const AVCaptureSessionPreset1280x720 = "AVCaptureSessionPreset1280x720";
inline const char* const AVCaptureSessionPreset1920x1080 = "AVCaptureSessionPreset1920x1080";
inline const char* const AVCaptureSessionPreset3840x2160 = "AVCaptureSessionPreset3840x2160";
inline const char* const AVCaptureSessionPresetiFrame960x540 = "AVCaptureSessionPresetiFrame960x540";
inline const char* const AVCaptureSessionPresetiFrame1280x720 = "AVCaptureSessionPresetiFrame1280x720";
inline const char* const AVCaptureSessionPresetInputPriority = "AVCaptureSessionPresetInputPriority";

// Notifications (object: the session).
inline const char* const AVCaptureSessionRuntimeErrorNotification = "AVCaptureSessionRuntimeErrorNotification";
inline const char* const AVCaptureSessionDidStartRunningNotification = "AVCaptureSessionDidStartRunningNotification";
inline const char* const AVCaptureSessionDidStopRunningNotification = "AVCaptureSessionDidStopRunningNotification";
inline const char* const AVCaptureSessionWasInterruptedNotification = "AVCaptureSessionWasInterruptedNotification";
inline const char* const AVCaptureSessionInterruptionEndedNotification =
    "AVCaptureSessionInterruptionEndedNotification";
/// userInfo of a runtime error: a dictionary with "domain", "code" and "description".
inline const char* const AVCaptureSessionErrorKey = "AVCaptureSessionErrorKey";
/// userInfo of an interruption: the reason (integer).
inline const char* const AVCaptureSessionInterruptionReasonKey = "AVCaptureSessionInterruptionReasonKey";
enum AVCaptureSessionInterruptionReason : long {
    AVCaptureSessionInterruptionReasonVideoDeviceNotAvailableInBackground = 1,
    AVCaptureSessionInterruptionReasonAudioDeviceInUseByAnotherClient = 2,
    AVCaptureSessionInterruptionReasonVideoDeviceInUseByAnotherClient = 3,
};

enum AVCaptureVideoOrientation : long {
    AVCaptureVideoOrientationPortrait = 1,
    AVCaptureVideoOrientationPortraitUpsideDown = 2,
    AVCaptureVideoOrientationLandscapeRight = 3,
    AVCaptureVideoOrientationLandscapeLeft = 4,
};

enum AVCaptureVideoStabilizationMode : long {
    AVCaptureVideoStabilizationModeOff = 0,
    AVCaptureVideoStabilizationModeStandard = 1,
    AVCaptureVideoStabilizationModeCinematic = 2,
    AVCaptureVideoStabilizationModeAuto = -1,
};

class AVCaptureSession;
class AVCaptureOutput;

// ---------------------------------------------------------------------------

/// One stream of an input: its media type and, for a camera, the format of the
/// frames it gives now (the device's active format).
class AVCaptureInputPort {
public:
    AVCaptureInputPort(std::string mediaType, std::weak_ptr<AVCaptureDevice> device)
        : mediaType_(std::move(mediaType)), device_(std::move(device)) {}
    const std::string& mediaType() const { return mediaType_; }
    /// nullptr once the camera is gone.
    CMFormatDescriptionRef formatDescription() const;
    /// The part of the frame with picture: the whole frame, origin at the top left.
    CGRect cleanAperture() const;

private:
    std::string mediaType_;
    std::weak_ptr<AVCaptureDevice> device_;
};
using AVCaptureInputPortRef = std::shared_ptr<AVCaptureInputPort>;

class AVCaptureInput {
public:
    virtual ~AVCaptureInput() = default;
    virtual std::vector<AVCaptureInputPortRef> ports() const = 0;
};
using AVCaptureInputRef = std::shared_ptr<AVCaptureInput>;

class AVCaptureDeviceInput : public AVCaptureInput {
public:
    /// nullptr with an error when access is not authorised or the camera is gone.
    static std::shared_ptr<AVCaptureDeviceInput> deviceInputWithDevice(const AVCaptureDeviceRef& device,
                                                                       NSErrorPtr* error);
    const AVCaptureDeviceRef& device() const { return device_; }
    /// One video port.
    std::vector<AVCaptureInputPortRef> ports() const override { return {port_}; }

private:
    AVCaptureDeviceRef device_;
    AVCaptureInputPortRef port_;
};
using AVCaptureDeviceInputRef = std::shared_ptr<AVCaptureDeviceInput>;

// ---------------------------------------------------------------------------

/// The link from the session's camera input to one output. Orientation and
/// mirroring turn the frames that output receives.
class AVCaptureConnection {
public:
    const std::string& mediaType() const { return mediaType_; }
    bool isEnabled() const;
    void setEnabled(bool on);
    /// Enabled, with a camera, in a running session.
    bool isActive() const;

    bool isVideoOrientationSupported() const { return true; }
    AVCaptureVideoOrientation videoOrientation() const;
    void setVideoOrientation(AVCaptureVideoOrientation orientation);
    bool isVideoMirroringSupported() const { return true; }
    bool isVideoMirrored() const;
    void setVideoMirrored(bool on);
    bool isVideoStabilizationSupported() const { return true; }
    AVCaptureVideoStabilizationMode preferredVideoStabilizationMode() const;
    void setPreferredVideoStabilizationMode(AVCaptureVideoStabilizationMode mode);
    /// What runs: the preferred mode (Auto becomes Standard).
    AVCaptureVideoStabilizationMode activeVideoStabilizationMode() const;

    /// The camera of this connection (nullptr once the input is removed).
    AVCaptureDeviceRef device() const;
    /// The camera input's video port (empty without a camera input).
    std::vector<AVCaptureInputPortRef> inputPorts() const;

private:
    friend class AVCaptureSession;
    friend struct capture::SessionCore;
    AVCaptureConnection() = default;
    mutable std::mutex mutex_;
    std::string mediaType_;
    std::weak_ptr<AVCaptureDevice> device_;
    bool enabled_ = true;
    AVCaptureVideoOrientation orientation_ = AVCaptureVideoOrientationLandscapeRight;
    bool mirrored_ = false;
    bool live_ = false;  // the session is running with a camera
    AVCaptureVideoStabilizationMode stabilization_ = AVCaptureVideoStabilizationModeOff;
};
using AVCaptureConnectionRef = std::shared_ptr<AVCaptureConnection>;

// ---------------------------------------------------------------------------

class AVCaptureOutput : public std::enable_shared_from_this<AVCaptureOutput> {
public:
    virtual ~AVCaptureOutput() = default;
    std::vector<AVCaptureConnectionRef> connections() const;
    /// The connection of that media type, nullptr when none.
    AVCaptureConnectionRef connectionWithMediaType(const std::string& mediaType) const;

    // Used by the session.
    virtual void attach(const AVCaptureConnectionRef& connection);
    virtual void detach();
    /// A camera frame for this output, turned for its connection: its pixels are made by
    /// `makeReady` when first needed (empty when they are there already).
    virtual void consumeFrame(const CVPixelBufferRef& pixels, const CMSampleBufferMakeDataReadyCallback& makeReady,
                              CMTime time, const AVCaptureConnectionRef& connection) = 0;
    /// The session's camera went away or the session stopped.
    virtual void sessionStopped() {}
    /// The size this output asks its frames to have, turned as it gets them (0 × 0: the preset's).
    virtual std::pair<int, int> requestedFrameSize() const { return {0, 0}; }
    /// Whether the output takes frames now (a still output only while a still is asked for).
    virtual bool needsFrames() const { return true; }

protected:
    mutable std::mutex outputMutex_;
    AVCaptureConnectionRef connection_;
};
using AVCaptureOutputRef = std::shared_ptr<AVCaptureOutput>;

// ---------------------------------------------------------------------------

class AVCaptureSession : public std::enable_shared_from_this<AVCaptureSession> {
public:
    static std::shared_ptr<AVCaptureSession> make();
    ~AVCaptureSession();

    std::string sessionPreset() const;
    /// Setting a preset the inputs cannot give throws NSInvalidArgumentException.
    void setSessionPreset(const std::string& preset);
    bool canSetSessionPreset(const std::string& preset) const;

    /// Changes between begin and commit take effect together at commit.
    void beginConfiguration();
    void commitConfiguration();

    std::vector<AVCaptureInputRef> inputs() const;
    std::vector<AVCaptureOutputRef> outputs() const;
    /// One camera input at a time; an input already in a session cannot be added.
    bool canAddInput(const AVCaptureInputRef& input) const;
    void addInput(const AVCaptureInputRef& input);
    void removeInput(const AVCaptureInputRef& input);
    bool canAddOutput(const AVCaptureOutputRef& output) const;
    void addOutput(const AVCaptureOutputRef& output);
    void removeOutput(const AVCaptureOutputRef& output);

    /// Opens the camera and starts its frames; returns once running (or, when
    /// the camera cannot start, after posting a runtime error).
    void startRunning();
    /// Stops the camera; no output is handed a frame after it returns.
    void stopRunning();
    bool isRunning() const;
    bool isInterrupted() const;

    /// The size of the frames the outputs receive before turning (0 × 0 without an input).
    CGSize outputDimensions() const;

private:
    AVCaptureSession() = default;
    std::shared_ptr<capture::SessionCore> core_;
};
using AVCaptureSessionRef = std::shared_ptr<AVCaptureSession>;
