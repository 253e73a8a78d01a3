#pragma once
// The camera side of capture: a backend opens one camera (a Video4Linux
// device or the virtual camera) and delivers BGRA frames to a sink until it is
// stopped or fails. Private to the capture sources and their tests.

#include <AVFoundation/AVCaptureDevice.h>
#include <CoreMedia/CMTime.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Foundation/NSError.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SwsContext;

namespace capture {

/// Called for every frame on the backend's delivery thread (for the virtual
/// camera under the manual clock: the thread that advances the clock).
using FrameSink = std::function<void(const CVPixelBufferRef& pixels, CMTime time)>;
/// Called once when the camera stops on its own (unplugged, read error).
using FailureSink = std::function<void(NSErrorPtr error)>;

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    virtual std::string uniqueID() const = 0;
    virtual std::string name() const = 0;
    virtual AVCaptureDevicePosition position() const = 0;
    virtual std::vector<AVCaptureDeviceFormatRef> formats() const = 0;
    virtual bool isVirtual() const = 0;
    /// Whether this process may open the camera (device file permissions).
    virtual bool canOpen() const = 0;
    virtual bool isConnected() const = 0;
    /// Starts frames of `format`, one every `interval` seconds (a real camera
    /// runs at the nearest rate it has). False with an error when it cannot.
    virtual bool start(const AVCaptureDeviceFormatRef& format, double interval, FrameSink frames, FailureSink failure,
                       NSErrorPtr* error) = 0;
    /// No sink is called after stop returns (unless called from a sink).
    virtual void stop() = 0;
    virtual void setInterval(double interval) = 0;
    /// What the frames' consumers need: every output scales the format's frames by at most
    /// `scale` (0: an output takes them at the format's size). A backend may then deliver
    /// smaller frames with the format's aspect and field of view, never larger; others ignore it.
    virtual void setDeliveryScale(double scale) { (void)scale; }

    /// The device object of this backend, for exposure and disconnection.
    std::weak_ptr<AVCaptureDevice> device;
};

using BackendList = std::vector<std::shared_ptr<DeviceBackend>>;

/// One pixel format at one frame size, as a Video4Linux camera lists it.
struct CameraMode {
    uint32_t fourcc = 0;
    bool compressed = false;
    int width = 0, height = 0;
    double minFps = 0, maxFps = 0;
};
/// A camera's formats: per frame size its raw mode when that reaches 30 frames
/// a second or is as fast as the compressed one, else the compressed mode.
std::vector<AVCaptureDeviceFormatRef> formatsFromModes(const std::vector<CameraMode>& modes);

/// Cameras under /dev/video* that can capture.
BackendList discoverVideo4LinuxCameras();
/// A back and a front virtual camera.
BackendList makeVirtualCameras();

/// The virtual camera, for tests: unplug it.
class VirtualCameraControl {
public:
    virtual ~VirtualCameraControl() = default;
    /// The camera vanishes: the next frame fails and it leaves the device list.
    virtual void disconnect() = 0;
};

/// The sound of the clip a running virtual camera films: what the camera's microphone hears.
/// The clip's sound at media time t is its sound at (t − origin) modulo duration.
struct CameraSound {
    std::string path;
    int stream = -1;
    double origin = 0;    // media time at which the camera started the clip
    double duration = 0;  // seconds the camera plays before it starts the clip again
};
/// The running virtual camera's sound, or nullopt (no virtual camera running, or its clip has none).
std::optional<CameraSound> runningCameraSound();

/// Forgets every device object and every unplugged virtual camera (tests).
void resetDevicesForTesting();

/// The settings in force (the environment's, read once, or a test's): the
/// camera asked for ("virtual", "none", a device path or "") and the virtual
/// cameras' clip ("" for the bundled one).
std::string cameraSetting();
std::string virtualCameraClipSetting();

/// Frame helpers shared by the backends and outputs (BGRA, packed rows).
CVPixelBufferRef makeBGRA(int width, int height);
/// A copy of a BGRA buffer (from the pool of its size).
CVPixelBufferRef copyBGRA(const CVPixelBufferRef& source);
/// Scales a decoded picture (`planes`, `strides`, `sourceHeight` rows) into
/// `out` with `sws` (made for `out`'s size and BGRA). Writes nothing outside
/// `out`'s rows and every pixel of them, whatever their padding: swscale works
/// in whole blocks of pixels, so a buffer whose rows have no room for them is
/// filled through `scratch` (kept by the caller from frame to frame).
void scaleIntoBGRA(SwsContext* sws, const uint8_t* const planes[], const int strides[], int sourceHeight,
                   const CVPixelBufferRef& out, std::vector<uint8_t>& scratch);
/// A width × height frame of `source` turned `quarterTurns` clockwise (any integer) and then,
/// when `mirror`, flipped left to right: the largest centred part of the source that has the
/// frame's aspect once turned, turned and scaled to the frame (never stretched).
CVPixelBufferRef turnToFill(const CVPixelBufferRef& source, int width, int height, int quarterTurns, bool mirror);
/// turnToFill into `out` (its size the frame's); a source of that size unturned is copied.
/// With a `frameWidth` × `frameHeight`, the source is first cut to its largest centred part with
/// that aspect (a frame of that shape scaled to fill `out`, without making that frame).
bool turnToFillInto(const CVPixelBufferRef& source, const CVPixelBufferRef& out, int quarterTurns, bool mirror,
                    int frameWidth = 0, int frameHeight = 0);
/// Multiplies the colour channels by gain (clamped to 0 … 255).
void applyGain(const CVPixelBufferRef& pixels, double gain);
/// JPEG bytes of a BGRA buffer; empty on failure.
std::vector<uint8_t> encodeJPEG(const CVPixelBufferRef& pixels, double quality);

}  // namespace capture
