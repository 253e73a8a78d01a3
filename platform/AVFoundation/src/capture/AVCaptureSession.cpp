/*
 * Runs a camera for a capture session and hands its frames to the session's outputs.
 * AVCaptureSession keeps its state in a SessionCore, whose startCamera puts the device in the
 * preset's mode and starts the backend; frames come back through deliver, which fits them to each
 * enabled connection, and errors through fail. Changes of input or preset mark the state dirty and
 * take effect in commitConfiguration. Sessions that want the same camera meet in gOwners, where
 * the newest claim interrupts the one before it. Locks nest in the order session, output,
 * connection, and backends are stopped with the session's mutex released.
 */
#include <AVFoundation/AVCaptureSession.h>

#include "CaptureBackend.h"

#include <Foundation/NSException.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSNotificationCenter.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <typeinfo>

namespace capture {

namespace {

struct PresetSize {
    const char* name;
    int width, height;
};

// Presets that ask for one frame size.
constexpr PresetSize kFixedPresets[] = {
    {AVCaptureSessionPresetMedium, 480, 360},          {AVCaptureSessionPresetLow, 192, 144},
    {AVCaptureSessionPreset352x288, 352, 288},         {AVCaptureSessionPreset640x480, 640, 480},
    {AVCaptureSessionPreset1280x720, 1280, 720},       {AVCaptureSessionPreset1920x1080, 1920, 1080},
    {AVCaptureSessionPreset3840x2160, 3840, 2160},     {AVCaptureSessionPresetiFrame960x540, 960, 540},
    {AVCaptureSessionPresetiFrame1280x720, 1280, 720},
};

bool knownPreset(const std::string& preset) {
    if (preset == AVCaptureSessionPresetPhoto || preset == AVCaptureSessionPresetHigh ||
        preset == AVCaptureSessionPresetInputPriority)
        return true;
    return std::any_of(std::begin(kFixedPresets), std::end(kFixedPresets),
                       [&](const PresetSize& p) { return preset == p.name; });
}

struct Plan {
    AVCaptureDeviceFormatRef format;  // nullptr: keep the device's active format
    int width = 0, height = 0;        // output size
};

/// The camera mode and output size of a preset, nullopt when the device cannot give it.
std::optional<Plan> planFor(const std::string& preset, const AVCaptureDeviceRef& device) {
    auto formats = device->formats();
    if (formats.empty()) return std::nullopt;
    auto area = [](const AVCaptureDeviceFormatRef& f) { return int64_t(f->width) * f->height; };
    Plan plan;
    // The client picks the format here: the null format tells applyPreset to leave the device as
    // it is, and the output takes the active format's size.
    if (preset == AVCaptureSessionPresetInputPriority) {
        auto f = device->activeFormat();
        if (!f) return std::nullopt;
        return Plan{nullptr, f->width, f->height};
    }
    if (preset == AVCaptureSessionPresetPhoto || preset == AVCaptureSessionPresetHigh) {
        bool photo = preset == AVCaptureSessionPresetPhoto;
        // High takes the largest format; Photo prefers 4:3 and falls back to the largest of any
        // shape. With 1920 × 1080 and 1280 × 960, Photo takes the second although it is smaller:
        // 1280 * 3 and 960 * 4 are both 3840, while 1920 * 3 = 5760 differs from 1080 * 4 = 4320.
        // Between formats of equal rank and area the first one stays.
        for (auto& f : formats) {
            bool fits = !photo || f->width * 3 == f->height * 4;
            bool bestFits = plan.format && (!photo || plan.format->width * 3 == plan.format->height * 4);
            if (!plan.format || (fits && !bestFits) || (fits == bestFits && area(f) > area(plan.format)))
                plan.format = f;
        }
    } else {
        auto it = std::find_if(std::begin(kFixedPresets), std::end(kFixedPresets),
                               [&](const PresetSize& p) { return preset == p.name; });
        if (it == std::end(kFixedPresets)) return std::nullopt;
        // Takes the smallest format that covers the preset on both sides. For Medium (480 × 360)
        // with modes of 640 × 480 and 1280 × 720 it picks 640 × 480, but the output size stays 480
        // × 360.
        for (auto& f : formats) {
            if (f->width < it->width || f->height < it->height) continue;
            if (!plan.format || area(f) < area(plan.format)) plan.format = f;
        }
        if (!plan.format) return std::nullopt;
        plan.width = it->width;
        plan.height = it->height;
        return plan;
    }
    plan.width = plan.format->width;
    plan.height = plan.format->height;
    return plan;
}

// Clockwise quarter turns counted from landscape right, which the default case gives as 0.
int quarterTurnsOf(AVCaptureVideoOrientation o) {
    switch (o) {
    case AVCaptureVideoOrientationPortrait: return 1;
    case AVCaptureVideoOrientationLandscapeLeft: return 2;
    case AVCaptureVideoOrientationPortraitUpsideDown: return 3;
    default: return 0;
    }
}

/// A camera here is mounted like a phone's held upright: what a desktop camera (or the virtual
/// camera) films is the upright scene, and a connection in portrait gets the middle of it, upright.
/// As on a phone, the camera's own orientation is landscape, in which its frames show the scene a
/// quarter turn anticlockwise. This gives the clockwise quarter turns from the upright scene to a
/// connection's frames; a front camera looks the other way, so its turns run the other way round.
int turnsFromUpright(AVCaptureVideoOrientation o, const AVCaptureDeviceRef& device) {
    // A back camera in landscape right gives 0 - 1 = -1, and a front camera in landscape left
    // gives -(2 - 1) = -1, so in its native orientation either one yields frames a quarter turn
    // anticlockwise. deliver brings negative turns into the range 0 to 3.
    const int turns = quarterTurnsOf(o) - quarterTurnsOf(AVCaptureVideoOrientationPortrait);
    return device && device->position() == AVCaptureDevicePositionFront ? -turns : turns;
}

/// The orientation of a camera's own frames (a connection's orientation until it is set).
AVCaptureVideoOrientation nativeOrientation(const AVCaptureDeviceRef& device) {
    return device && device->position() == AVCaptureDevicePositionFront ? AVCaptureVideoOrientationLandscapeLeft
                                                                        : AVCaptureVideoOrientationLandscapeRight;
}

Plist errorInfo(const NSErrorPtr& error) {
    return Plist::dictionary(
        {{AVCaptureSessionErrorKey, Plist::dictionary({{"domain", error->domain},
                                                       {"code", Plist(error->code)},
                                                       {"description", error->localizedDescription}})}});
}

// Which session has each camera running; a session that takes a camera from another interrupts it.
std::mutex gOwnersMutex;
std::map<std::string, std::vector<std::weak_ptr<SessionCore>>> gOwners;  // by device ID, the newest last

}  // namespace

// Kept apart from AVCaptureSession so that backend callbacks can hold it by weak pointer and find
// out whether it still exists. applyPreset, startCamera, setLive and detachCamera expect mutex to
// be held; deliver, fail, interrupt and endInterruption take it themselves.
struct SessionCore : std::enable_shared_from_this<SessionCore> {
    const void* owner = nullptr;  // the AVCaptureSession, as notification object
    mutable std::mutex mutex;
    std::string preset = AVCaptureSessionPresetHigh;
    std::vector<AVCaptureInputRef> inputs;
    std::vector<AVCaptureOutputRef> outputs;
    int configurationDepth = 0;
    bool dirty = false;  // configuration changed while running
    // Stays true during an interruption, so the session can be resumed.
    bool running = false;
    bool interrupted = false;
    uint64_t generation = 0;  // bumped whenever the camera is started or stopped
    // Set while a camera is started for this session and null otherwise, also during an
    // interruption; addOutput relies on this to set live_.
    std::shared_ptr<DeviceBackend> backend;
    AVCaptureDeviceRef activeDevice;
    int outWidth = 0, outHeight = 0;
    int formatWidth = 0, formatHeight = 0;  // of the camera's active format

    // Expects mutex to be held. canAddInput admits one camera, so the first device input found is
    // the session's camera.
    AVCaptureDeviceRef device() const {
        for (auto& input : inputs)
            if (auto d = std::dynamic_pointer_cast<AVCaptureDeviceInput>(input)) return d->device();
        return nullptr;
    }

    // Observers run inside this call and may use the session, so mutex must not be held here.
    void post(const char* name, Plist info = {}) {
        NSNotificationCenter::defaultCenter().postNotificationName(name, owner, std::move(info));
    }

    /// Puts the camera in the preset's mode (which resets its frame durations,
    /// so a frame rate is set after the preset). Called with `mutex` held.
    NSErrorPtr applyPreset() {
        auto dev = device();
        if (!dev) return nullptr;
        auto plan = planFor(preset, dev);
        if (!plan)
            return NSError::make(AVFoundationErrorDomain, AVErrorUnknown,
                                 "The camera cannot give the session's preset.");
        if (plan->format && plan->format != dev->activeFormat()) {
            // The configuration lock is borrowed: if it is held already it stays held afterwards,
            // otherwise it is taken and given back around the change.
            bool wasLocked = dev->isLockedForConfiguration();
            NSErrorPtr error;
            if (!wasLocked && !dev->lockForConfiguration(&error)) return error;
            dev->setActiveFormat(plan->format);
            if (!wasLocked) dev->unlockForConfiguration();
        }
        outWidth = plan->width;
        outHeight = plan->height;
        auto active = dev->activeFormat();
        formatWidth = active ? active->width : 0;
        formatHeight = active ? active->height : 0;
        return nullptr;
    }

    /// Starts the camera for the current configuration. Called with `mutex` held.
    NSErrorPtr startCamera() {
        auto dev = device();
        // A session may run without a camera; adding an input later starts it through
        // commitConfiguration.
        if (!dev) return nullptr;
        if (auto error = applyPreset()) return error;
        // The callbacks carry this number, so frames and errors of an earlier start can be told
        // from those of the current one.
        uint64_t gen = ++generation;
        std::weak_ptr<SessionCore> weak = shared_from_this();
        NSErrorPtr error;
        auto backend = dev->backend();
        // mutex is held during start and both callbacks lock it, so the backend must not call them
        // on this thread before start returns.
        bool ok = backend->start(
            dev->activeFormat(), dev->frameInterval(),
            [weak, gen](const CVPixelBufferRef& pixels, CMTime time) {
                if (auto self = weak.lock()) self->deliver(pixels, time, gen);
            },
            [weak, gen](NSErrorPtr failure) {
                if (auto self = weak.lock()) self->fail(failure, gen);
            },
            &error);
        if (!ok)
            return error ? error : NSError::make(AVFoundationErrorDomain, AVErrorUnknown, "The camera did not start.");
        this->backend = backend;
        activeDevice = dev;
        setLive(true);
        return nullptr;
    }

    // Called with `mutex` held. It makes isActive follow the camera, which is what the still image
    // output checks before it accepts a request.
    void setLive(bool live) {
        for (auto& output : outputs) {
            if (auto c = output->connectionWithMediaType(AVMediaTypeVideo)) {
                std::lock_guard<std::mutex> lock(c->mutex_);
                c->live_ = live;
            }
        }
    }

    /// Called with `mutex` held; returns the stopped backend for the caller to stop outside the lock.
    std::shared_ptr<DeviceBackend> detachCamera() {
        // Frames and errors already on their way carry the old number, so deliver and fail ignore
        // them from here on.
        ++generation;
        activeDevice.reset();
        setLive(false);
        return std::move(backend);
    }

    // The state is copied under the lock and the outputs then work without it, so slow pixel work
    // does not block client calls. Frames from an earlier start are dropped by the generation
    // check.
    void deliver(const CVPixelBufferRef& pixels, CMTime time, uint64_t gen) {
        std::vector<AVCaptureOutputRef> targets;
        std::shared_ptr<DeviceBackend> source;
        int w, h, formatW, formatH;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!running || gen != generation) return;
            targets = outputs;
            source = backend;
            w = outWidth, h = outHeight;
            formatW = formatWidth, formatH = formatHeight;
        }
        // The preset's size is that of the camera's own (landscape) frames; portrait frames are
        // that size turned, so in the camera's orientation the preset's frame is h × w. An output
        // that asks for a size of its own gets the preset's frame scaled to fill it, made in one
        // pass from the camera's. Outputs that want the same frame share one, made (once) when an
        // output first needs its pixels: frames thinned or dropped downstream cost no pixel work.
        const bool reduced = formatW > 0 && int(CVPixelBufferGetWidth(pixels)) < formatW;
        double scale = 0;  // what the outputs need of the format's frames
        bool full = true;  // an output needs the format's frames as they are (or none needs any)
        bool counted = false;
        struct Made {
            CVPixelBufferRef frame;
            CMSampleBufferMakeDataReadyCallback makeReady;
        };
        std::map<std::tuple<int, bool, int, int>, Made> made;
        for (auto& output : targets) {
            auto connection = output->connectionWithMediaType(AVMediaTypeVideo);
            if (!connection || !connection->isEnabled()) continue;
            // C++ keeps the sign of a remainder, so -1 becomes (-1 + 4) % 4 = 3: one turn
            // anticlockwise is three clockwise.
            const int turns = (turnsFromUpright(connection->videoOrientation(), connection->device()) % 4 + 4) % 4;
            const bool mirror = connection->isVideoMirrored();
            auto [width, height] = output->requestedFrameSize();
            if (output->needsFrames()) {
                // The requested size is that of the turned frame, so for an odd number of turns
                // its sides are swapped back to the camera's orientation before the scale is
                // worked out. No requested size gives 0, which stands for full frames.
                const double need = width > 0 ? outputScale(formatW, formatH, h, w, turns % 2 ? height : width,
                                                            turns % 2 ? width : height)
                                              : 0;
                // Needs of 0.4 and 0.8 leave full false and scale at 0.8, enough for both. A need
                // of 0, as from an output without a size of its own, makes full true, and it stays
                // true whatever follows. If no output needs frames, the initial true stays.
                full = (counted && full) || need == 0;
                scale = std::max(scale, need);
                counted = true;
            }
            if (width <= 0) {
                // The preset's frame is never made from a reduced one: the next full frame serves.
                if (reduced) continue;
                // With a 1280 × 720 preset, an upright connection gets 720 × 1280 and one in
                // landscape gets 1280 × 720.
                width = turns % 2 ? w : h;
                height = turns % 2 ? h : w;
            }
            // The key holds what makes two frames differ, so a video and a still output with equal
            // settings get the same buffer and callback.
            auto& m = made[{turns, mirror, width, height}];
            if (!m.frame) {
                // The frame is a buffer of its own even where nothing turns: a camera's buffer
                // may be shared with its other frames (the virtual camera's view on a clip picture).
                m.frame = makeBGRA(width, height);
                if (!m.frame) continue;
                struct Turn {
                    std::once_flag once;
                    CVPixelBufferRef source;
                    bool made = false;
                };
                // The callback may be copied into several samples, so its state is shared:
                // whichever asks first makes the pixels, and the others wait for it and get the
                // same result.
                auto turn = std::make_shared<Turn>();
                turn->source = pixels;
                m.makeReady = [turn, frame = m.frame, turns, mirror, frameW = h, frameH = w] {
                    std::call_once(turn->once, [&] {
                        turn->made = turnToFillInto(turn->source, frame, turns, mirror, frameW, frameH);
                        turn->source = nullptr;
                    });
                    return turn->made ? noErr : kCMSampleBufferError_BufferNotReady;
                };
            }
            output->consumeFrame(m.frame, m.makeReady, time, connection);
        }
        if (source) source->setDeliveryScale(full ? 0 : scale);
    }

    /// The scale from a format's frames (formatW × formatH) to an output of width × height in the
    /// camera's orientation filled from the preset's frame (frameW × frameH there, centred).
    static double outputScale(int formatW, int formatH, int frameW, int frameH, int width, int height) {
        if (formatW <= 0 || formatH <= 0 || frameW <= 0 || frameH <= 0 || width <= 0 || height <= 0) return 0;
        // The preset's part of the format's frame, then the output's part of that.
        const double f = std::min(double(formatW) / frameW, double(formatH) / frameH);
        const double partW = frameW * f, partH = frameH * f;
        const double g = std::min(partW / width, partH / height);
        return 1.0 / g;
    }

    // Ends the run; startRunning has to be called to begin again. Failures of an earlier start, or
    // those that come after a stop, are ignored by the check below.
    void fail(const NSErrorPtr& error, uint64_t gen) {
        std::shared_ptr<DeviceBackend> stopped;
        AVCaptureDeviceRef dev;
        std::vector<AVCaptureOutputRef> targets;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!running || gen != generation) return;
            dev = activeDevice;
            stopped = detachCamera();
            running = false;
            targets = outputs;
        }
        NSLog("capture session stopped: %s", error->localizedDescription.c_str());
        // The backend has to be stopped before the camera is released, because releaseCamera may
        // start it at once for another session.
        if (stopped) stopped->stop();
        releaseCamera(dev);
        for (auto& output : targets) output->sessionStopped();
        if (dev && error->code == AVErrorDeviceWasDisconnected) dev->markDisconnected();
        post(AVCaptureSessionRuntimeErrorNotification, errorInfo(error));
        post(AVCaptureSessionDidStopRunningNotification);
    }

    // --- Sharing a camera between sessions ----------------------------------------

    /// Drops this session and sessions that are gone from a camera's users.
    void forget(std::vector<std::weak_ptr<SessionCore>>& list) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](auto& w) {
                                      auto s = w.lock();
                                      return !s || s.get() == this;
                                  }),
                   list.end());
    }

    /// Registers this session as the camera's user, interrupting the previous one.
    void claimCamera(const AVCaptureDeviceRef& dev) {
        // Call this without the session's mutex and before the camera is started, so that the
        // previous user is told to stop first. If B claims a camera that A has, the list goes from
        // [A] to [A, B] and A is interrupted.
        std::shared_ptr<SessionCore> previous;
        {
            std::lock_guard<std::mutex> lock(gOwnersMutex);
            auto& list = gOwners[dev->uniqueID()];
            forget(list);
            if (!list.empty()) previous = list.back().lock();
            list.push_back(weak_from_this());
        }
        if (previous) previous->interrupt();
    }

    void releaseCamera(const AVCaptureDeviceRef& dev) {
        if (!dev) return;
        std::shared_ptr<SessionCore> next;
        {
            std::lock_guard<std::mutex> lock(gOwnersMutex);
            auto& list = gOwners[dev->uniqueID()];
            // Checked before forget removes the entry. Only the newest claimant hands the camera
            // on: if B leaves [A, B], A resumes, but if B leaves [A, B, C], C keeps the camera.
            bool wasCurrent = !list.empty() && list.back().lock().get() == this;
            forget(list);
            if (wasCurrent && !list.empty()) next = list.back().lock();
        }
        if (next) next->endInterruption();
    }

    // running stays true and the claim stays in the list, so releaseCamera can bring this session
    // back later. A second interruption while it waits changes nothing.
    void interrupt() {
        std::shared_ptr<DeviceBackend> stopped;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!running || interrupted) return;
            interrupted = true;
            auto dev = activeDevice;
            stopped = detachCamera();
            activeDevice = dev;  // still this session's camera, waiting for it to come back
        }
        if (stopped) stopped->stop();
        post(AVCaptureSessionWasInterruptedNotification,
             Plist::dictionary({{AVCaptureSessionInterruptionReasonKey,
                                 Plist(long(AVCaptureSessionInterruptionReasonVideoDeviceInUseByAnotherClient))}}));
    }

    void endInterruption() {
        NSErrorPtr error;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!running || !interrupted) return;
            interrupted = false;
            error = startCamera();
        }
        post(AVCaptureSessionInterruptionEndedNotification);
        if (error) fail(error, generation);
    }
};

}  // namespace capture

using capture::SessionCore;

// --- Connections --------------------------------------------------------------------

bool AVCaptureConnection::isEnabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
}
void AVCaptureConnection::setEnabled(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_ = on;
}
bool AVCaptureConnection::isActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The connection must be enabled, its camera started, and the device, which is held weakly,
    // must still exist.
    return enabled_ && live_ && device_.lock() != nullptr;
}
AVCaptureVideoOrientation AVCaptureConnection::videoOrientation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return orientation_;
}
void AVCaptureConnection::setVideoOrientation(AVCaptureVideoOrientation orientation) {
    if (orientation < AVCaptureVideoOrientationPortrait || orientation > AVCaptureVideoOrientationLandscapeLeft)
        NSRaise(NSInvalidArgumentException, "unknown video orientation");
    std::lock_guard<std::mutex> lock(mutex_);
    orientation_ = orientation;
}
bool AVCaptureConnection::isVideoMirrored() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mirrored_;
}
void AVCaptureConnection::setVideoMirrored(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    mirrored_ = on;
}
AVCaptureVideoStabilizationMode AVCaptureConnection::preferredVideoStabilizationMode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stabilization_;
}
void AVCaptureConnection::setPreferredVideoStabilizationMode(AVCaptureVideoStabilizationMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    stabilization_ = mode;
}
// Auto is reported as Standard; other modes come back as they were set.
// preferredVideoStabilizationMode does the locking.
AVCaptureVideoStabilizationMode AVCaptureConnection::activeVideoStabilizationMode() const {
    auto mode = preferredVideoStabilizationMode();
    return mode == AVCaptureVideoStabilizationModeAuto ? AVCaptureVideoStabilizationModeStandard : mode;
}
AVCaptureDeviceRef AVCaptureConnection::device() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.lock();
}
// Each call makes a new port object, so ports from two calls cannot be compared by pointer.
std::vector<AVCaptureInputPortRef> AVCaptureConnection::inputPorts() const {
    auto dev = device();
    if (!dev) return {};
    return {std::make_shared<AVCaptureInputPort>(mediaType_, dev)};
}

// --- Inputs and outputs ---------------------------------------------------------------

std::shared_ptr<AVCaptureDeviceInput> AVCaptureDeviceInput::deviceInputWithDevice(const AVCaptureDeviceRef& device,
                                                                                  NSErrorPtr* error) {
    auto fail = [&](long code, const char* text) -> std::shared_ptr<AVCaptureDeviceInput> {
        if (error) *error = NSError::make(AVFoundationErrorDomain, code, text);
        return nullptr;
    };
    if (!device) return fail(AVErrorDeviceNotConnected, "No camera was given.");
    if (AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo) != AVAuthorizationStatusAuthorized)
        return fail(AVErrorApplicationIsNotAuthorizedToUseDevice, "Camera access is not authorised.");
    if (!device->isConnected()) return fail(AVErrorDeviceNotConnected, "The camera is not connected.");
    if (!device->backend()->canOpen())
        return fail(AVErrorApplicationIsNotAuthorizedToUseDevice, "The camera cannot be opened.");
    auto input = std::shared_ptr<AVCaptureDeviceInput>(new AVCaptureDeviceInput());
    input->device_ = device;
    input->port_ = std::make_shared<AVCaptureInputPort>(AVMediaTypeVideo, device);
    return input;
}

CMFormatDescriptionRef AVCaptureInputPort::formatDescription() const {
    auto device = device_.lock();
    auto format = device ? device->activeFormat() : nullptr;
    return format ? CMVideoFormatDescriptionCreate(format->mediaSubType, format->width, format->height) : nullptr;
}

CGRect AVCaptureInputPort::cleanAperture() const {
    auto device = device_.lock();
    auto format = device ? device->activeFormat() : nullptr;
    return format ? CGRect{{0, 0}, {double(format->width), double(format->height)}} : CGRect{};
}

std::vector<AVCaptureConnectionRef> AVCaptureOutput::connections() const {
    std::lock_guard<std::mutex> lock(outputMutex_);
    if (connection_) return {connection_};
    return {};
}

AVCaptureConnectionRef AVCaptureOutput::connectionWithMediaType(const std::string& mediaType) const {
    std::lock_guard<std::mutex> lock(outputMutex_);
    return connection_ && connection_->mediaType() == mediaType ? connection_ : nullptr;
}

void AVCaptureOutput::attach(const AVCaptureConnectionRef& connection) {
    std::lock_guard<std::mutex> lock(outputMutex_);
    connection_ = connection;
}

void AVCaptureOutput::detach() {
    std::lock_guard<std::mutex> lock(outputMutex_);
    connection_.reset();
}

// --- Session ---------------------------------------------------------------------------

std::shared_ptr<AVCaptureSession> AVCaptureSession::make() {
    auto session = std::shared_ptr<AVCaptureSession>(new AVCaptureSession());
    session->core_ = std::make_shared<SessionCore>();
    // owner is a plain pointer used as the notification object; a shared pointer would form a
    // cycle, since the session holds the core.
    session->core_->owner = session.get();
    return session;
}

// A callback may still hold the core, so it is marked as stopped under the lock first. The camera
// then goes back to a session waiting for it, and detaching the outputs lets them be added to
// another session. No stop notification is posted.
AVCaptureSession::~AVCaptureSession() {
    std::shared_ptr<capture::DeviceBackend> stopped;
    AVCaptureDeviceRef dev;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        dev = core_->activeDevice;
        stopped = core_->detachCamera();
        core_->running = false;
    }
    if (stopped) stopped->stop();
    core_->releaseCamera(dev);
    for (auto& output : core_->outputs) {
        output->sessionStopped();
        output->detach();
    }
}

std::string AVCaptureSession::sessionPreset() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->preset;
}

bool AVCaptureSession::canSetSessionPreset(const std::string& preset) const {
    if (!capture::knownPreset(preset)) return false;
    std::lock_guard<std::mutex> lock(core_->mutex);
    auto dev = core_->device();
    // Without a camera a known preset is accepted; canAddInput checks it against the camera later.
    return !dev || capture::planFor(preset, dev).has_value();
}

void AVCaptureSession::setSessionPreset(const std::string& preset) {
    if (!canSetSessionPreset(preset)) NSRaise(NSInvalidArgumentException, "cannot use the session preset " + preset);
    bool apply;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (core_->preset == preset) return;
        core_->preset = preset;
        core_->dirty = true;
        // Inside an open configuration the change waits for the outer commit; otherwise the empty
        // pair below applies it at once.
        apply = core_->configurationDepth == 0;
    }
    if (apply) {
        beginConfiguration();
        commitConfiguration();
    }
}

void AVCaptureSession::beginConfiguration() {
    std::lock_guard<std::mutex> lock(core_->mutex);
    ++core_->configurationDepth;
}

// Restarts a running camera if the input or preset changed. The steps alternate between locked and
// unlocked, because stopping a backend and claiming or releasing a camera must happen with mutex
// free.
void AVCaptureSession::commitConfiguration() {
    std::shared_ptr<capture::DeviceBackend> stopped;
    AVCaptureDeviceRef oldDevice, newDevice;
    NSErrorPtr error;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (core_->configurationDepth > 0) --core_->configurationDepth;
        if (core_->configurationDepth > 0 || !core_->dirty) return;
        core_->dirty = false;
        // With no camera running, the device is just put in the new mode. A failure is logged, and
        // startRunning or endInterruption tries again when the camera is wanted.
        if (!core_->running || core_->interrupted) {
            if (auto failure = core_->applyPreset())
                NSLog("capture session: %s", failure->localizedDescription.c_str());
            return;
        }
        oldDevice = core_->activeDevice;
        stopped = core_->detachCamera();
    }
    // Restart the camera with the new inputs and preset.
    if (stopped) stopped->stop();
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        newDevice = core_->device();
    }
    // A camera that stays is not released, or a session waiting for it would be woken in the
    // middle of the restart.
    if (oldDevice != newDevice) core_->releaseCamera(oldDevice);
    if (newDevice && newDevice != oldDevice) core_->claimCamera(newDevice);
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (core_->running) error = core_->startCamera();
    }
    if (error) core_->fail(error, core_->generation);
}

std::vector<AVCaptureInputRef> AVCaptureSession::inputs() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->inputs;
}

std::vector<AVCaptureOutputRef> AVCaptureSession::outputs() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->outputs;
}

bool AVCaptureSession::canAddInput(const AVCaptureInputRef& input) const {
    auto deviceInput = std::dynamic_pointer_cast<AVCaptureDeviceInput>(input);
    if (!deviceInput || !deviceInput->device()) return false;
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (core_->device()) return false;  // one camera at a time
    return capture::planFor(core_->preset, deviceInput->device()).has_value();
}

void AVCaptureSession::addInput(const AVCaptureInputRef& input) {
    if (!canAddInput(input)) NSRaise(NSInvalidArgumentException, "cannot add the input to the session");
    auto dev = std::static_pointer_cast<AVCaptureDeviceInput>(input)->device();
    std::vector<AVCaptureOutputRef> outputs;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->inputs.push_back(input);
        core_->dirty = true;
        outputs = core_->outputs;
    }
    // Existing connections get the new camera and its native orientation before it is started, so
    // its first frames already use them. An orientation set earlier has to be set again.
    for (auto& output : outputs) {
        if (auto c = output->connectionWithMediaType(AVMediaTypeVideo)) {
            std::lock_guard<std::mutex> lock(c->mutex_);
            c->device_ = dev;
            c->orientation_ = capture::nativeOrientation(dev);
        }
    }
    // The depth goes up and back, so this applies the change at once unless the client has a
    // configuration open, in which case its own commit does.
    beginConfiguration();
    commitConfiguration();
}

// An input the session doesn't have is ignored. A running session goes on running without a
// camera.
void AVCaptureSession::removeInput(const AVCaptureInputRef& input) {
    std::vector<AVCaptureOutputRef> outputs;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        auto it = std::find(core_->inputs.begin(), core_->inputs.end(), input);
        if (it == core_->inputs.end()) return;
        core_->inputs.erase(it);
        core_->dirty = true;
        outputs = core_->outputs;
    }
    for (auto& output : outputs) {
        if (auto c = output->connectionWithMediaType(AVMediaTypeVideo)) {
            std::lock_guard<std::mutex> lock(c->mutex_);
            c->device_.reset();
        }
    }
    beginConfiguration();
    commitConfiguration();
}

bool AVCaptureSession::canAddOutput(const AVCaptureOutputRef& output) const {
    if (!output || !output->connections().empty()) return false;  // in a session already
    std::lock_guard<std::mutex> lock(core_->mutex);
    // typeid of a reference to a polymorphic object gives its dynamic type, so a session takes one
    // output of each concrete class.
    const auto& o = *output;
    return std::none_of(core_->outputs.begin(), core_->outputs.end(),
                        [&](const AVCaptureOutputRef& other) { return typeid(*other) == typeid(o); });
}

void AVCaptureSession::addOutput(const AVCaptureOutputRef& output) {
    if (!canAddOutput(output)) NSRaise(NSInvalidArgumentException, "cannot add the output to the session");
    auto connection = AVCaptureConnectionRef(new AVCaptureConnection());
    connection->mediaType_ = AVMediaTypeVideo;
    std::lock_guard<std::mutex> lock(core_->mutex);
    auto dev = core_->device();
    connection->device_ = dev;
    connection->orientation_ = capture::nativeOrientation(dev);
    connection->live_ = core_->backend != nullptr;  // added to a running session
    output->attach(connection);
    core_->outputs.push_back(output);
}

// The output leaves the list first, so later frames skip it. Clearing live_ makes isActive false
// for clients that kept the connection, and sessionStopped answers stills that still wait.
void AVCaptureSession::removeOutput(const AVCaptureOutputRef& output) {
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        auto it = std::find(core_->outputs.begin(), core_->outputs.end(), output);
        if (it == core_->outputs.end()) return;
        core_->outputs.erase(it);
    }
    if (auto c = output->connectionWithMediaType(AVMediaTypeVideo)) {
        std::lock_guard<std::mutex> lock(c->mutex_);
        c->live_ = false;
        c->device_.reset();
    }
    output->sessionStopped();
    output->detach();
}

void AVCaptureSession::startRunning() {
    AVCaptureDeviceRef dev;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (core_->running) return;
        dev = core_->device();
    }
    // This comes before the start so that the session using the camera lets go of it first. It
    // needs mutex to be free.
    if (dev) core_->claimCamera(dev);
    NSErrorPtr error;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        // Set under the same lock as the start: the first frame waits for mutex and then finds
        // running true.
        core_->running = true;
        core_->interrupted = false;
        core_->dirty = false;
        error = core_->startCamera();
        if (error) {
            core_->running = false;
            core_->detachCamera();
        }
    }
    if (error) {
        // Hands the camera back to the session that the claim interrupted, if there was one.
        core_->releaseCamera(dev);
        NSLog("capture session cannot start: %s", error->localizedDescription.c_str());
        core_->post(AVCaptureSessionRuntimeErrorNotification, capture::errorInfo(error));
        return;
    }
    core_->post(AVCaptureSessionDidStartRunningNotification);
}

void AVCaptureSession::stopRunning() {
    std::shared_ptr<capture::DeviceBackend> stopped;
    std::vector<AVCaptureOutputRef> outputs;
    AVCaptureDeviceRef dev;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (!core_->running) return;
        // activeDevice is also set during an interruption, so a waiting session leaves the
        // camera's list here and is not resumed.
        dev = core_->activeDevice ? core_->activeDevice : core_->device();
        stopped = core_->detachCamera();
        core_->running = false;
        core_->interrupted = false;
        outputs = core_->outputs;
    }
    if (stopped) stopped->stop();
    core_->releaseCamera(dev);
    for (auto& output : outputs) output->sessionStopped();
    core_->post(AVCaptureSessionDidStopRunningNotification);
}

bool AVCaptureSession::isRunning() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->running;
}

bool AVCaptureSession::isInterrupted() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->interrupted;
}

// Worked out from the preset and camera rather than from outWidth, so it is available before the
// session starts. The size is that of the landscape frame even if connections are in portrait;
// without a camera or a fitting format it is 0 × 0.
CGSize AVCaptureSession::outputDimensions() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    auto dev = core_->device();
    if (!dev) return CGSize{0, 0};
    auto plan = capture::planFor(core_->preset, dev);
    return plan ? CGSize{double(plan->width), double(plan->height)} : CGSize{0, 0};
}
