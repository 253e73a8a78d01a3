// Cameras under /dev/video*: their modes are read with the Video4Linux
// queries, their frames come through libavdevice. For each frame size the
// camera's raw mode is used when it reaches 30 frames a second, else its
// compressed (MJPEG) mode when that is faster.

#include "CaptureBackend.h"
#include "../MediaEngine.h"

#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace capture {
namespace {

// Turns the capture nodes in /dev into camera backends and runs their capture. Discovery opens
// each node briefly, queries its pixel formats, sizes and rates, reduces them to one format per
// frame size and closes it again; the device is opened anew by path when a camera starts. start()
// opens input and decoder on the caller's thread, then hands both to a reader thread that decodes,
// thins out, scales and delivers frames until stop() or a read error. The caller's side and the
// reader share the interval and frame size under a mutex, and the stop and disconnect flags as
// atomics.
struct Mode {
    uint32_t fourcc = 0;
    double minFps = 0, maxFps = 0;
};

// Serves two ends: modesOf() drops pixel formats that give nullptr here, and start() passes the
// name on as the input_format option. A format added here becomes both listed and requestable.
const char* inputFormatName(uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_MJPEG: return "mjpeg";
    case V4L2_PIX_FMT_YUYV: return "yuyv422";
    case V4L2_PIX_FMT_UYVY: return "uyvy422";
    case V4L2_PIX_FMT_NV12: return "nv12";
    case V4L2_PIX_FMT_YUV420: return "yuv420p";
    case V4L2_PIX_FMT_RGB24: return "rgb24";
    case V4L2_PIX_FMT_BGR24: return "bgr24";
    default: return nullptr;
    }
}

// Repeats a call that a signal interrupted. Without this, an EINTR would look like the end of a
// list to the enumeration loops, which stop at the first failure.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do r = ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

/// Frame rates of one size in one pixel format.
Mode ratesOf(int fd, uint32_t fourcc, uint32_t width, uint32_t height) {
    Mode mode{fourcc, 0, 0};
    v4l2_frmivalenum ival{};
    ival.pixel_format = fourcc;
    ival.width = width;
    ival.height = height;
    // The driver fails the query once the index is past its last entry, which ends the loop. A
    // driver that lists no intervals leaves both rates at 0.
    for (ival.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
        auto fps = [](const v4l2_fract& f) { return f.numerator ? double(f.denominator) / f.numerator : 0.0; };
        double lo, hi;
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            lo = hi = fps(ival.discrete);
        } else {
            // Intervals are durations, so the longest one gives the lowest rate: a range from 1/30
            // s to 1/5 s becomes lo = 5 and hi = 30.
            lo = fps(ival.stepwise.max);
            hi = fps(ival.stepwise.min);
        }
        // A minimum of 0 means that none is set yet; a plain min() would stay at 0. Intervals of
        // 1/30 and 1/15 s give 30 to 30 first, then 15 to 30.
        mode.minFps = mode.minFps == 0 ? lo : std::min(mode.minFps, lo);
        mode.maxFps = std::max(mode.maxFps, hi);
        // A stepwise or continuous answer describes the whole range in its one entry.
        if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    return mode;
}

AVCaptureDeviceFormatRef formatOf(int width, int height, const Mode& mode) {
    auto f = std::make_shared<AVCaptureDeviceFormat>();
    f->width = width;
    f->height = height;
    f->mediaSubType = mode.fourcc;
    AVFrameRateRange range;
    // Unknown rates of 0 become 1 frame a second, which keeps the divisions below finite and the
    // maximum no lower than the minimum.
    range.minFrameRate = std::max(1.0, mode.minFps);
    range.maxFrameRate = std::max(range.minFrameRate, mode.maxFps);
    range.minFrameDuration = CMTimeMakeWithSeconds(1.0 / range.maxFrameRate, 600000);
    range.maxFrameDuration = CMTimeMakeWithSeconds(1.0 / range.minFrameRate, 600000);
    f->videoSupportedFrameRateRanges = {range};
    // The camera exposes by itself; the ISO range is the one its gain reports in.
    f->minISO = 50;
    f->maxISO = 800;
    f->minExposureDuration = CMTimeMake(1, 8000);
    f->maxExposureDuration = range.maxFrameDuration;
    return f;
}

class Video4LinuxCamera final : public DeviceBackend, public std::enable_shared_from_this<Video4LinuxCamera> {
public:
    Video4LinuxCamera(std::string path, std::string id, std::string name, AVCaptureDevicePosition position,
                      std::vector<AVCaptureDeviceFormatRef> formats, bool openable)
        : path_(std::move(path)),
          id_(std::move(id)),
          name_(std::move(name)),
          position_(position),
          formats_(std::move(formats)),
          openable_(openable) {}
    ~Video4LinuxCamera() override { stop(); }

    std::string uniqueID() const override { return id_; }
    std::string name() const override { return name_; }
    AVCaptureDevicePosition position() const override { return position_; }
    std::vector<AVCaptureDeviceFormatRef> formats() const override { return formats_; }
    bool isVirtual() const override { return false; }
    bool canOpen() const override { return openable_; }
    // Needs both checks: gone_ covers a stream that failed while its node still exists, access() a
    // node that was removed. F_OK tests existence only, so a camera the user may not open still
    // counts as connected.
    bool isConnected() const override { return !gone_.load() && access(path_.c_str(), F_OK) == 0; }

    bool start(const AVCaptureDeviceFormatRef& format, double interval, FrameSink frames, FailureSink failure,
               NSErrorPtr* error) override {
        // Ends an earlier capture first, so that its reader has let go of the device before it is
        // opened again.
        stop();
        avmedia::setUpFFmpeg();
        auto fail = [&](long code, const std::string& text) {
            if (error) *error = NSError::make(AVFoundationErrorDomain, code, text);
            return false;
        };
        std::string why;
        if (!avmedia::registerDeviceInputs(&why))
            return fail(AVErrorUnknown, "Video4Linux input is not available: " + why);
        const AVInputFormat* input = av_find_input_format("video4linux2");
        if (!input) return fail(AVErrorUnknown, "Video4Linux input is not available.");
        AVDictionary* options = nullptr;
        std::string size = std::to_string(format->width) + "x" + std::to_string(format->height);
        av_dict_set(&options, "video_size", size.c_str(), 0);
        // The device is opened at the format's highest rate, not at the requested interval;
        // readLoop() drops the surplus frames. This lets setInterval() change the rate without
        // reopening. The option takes a whole number here, so 29.97 is rounded to 30.
        double fps = 1.0;
        for (auto& r : format->videoSupportedFrameRateRanges) fps = std::max(fps, r.maxFrameRate);
        av_dict_set(&options, "framerate", std::to_string(int(fps + 0.5)).c_str(), 0);
        if (const char* name = inputFormatName(format->mediaSubType)) av_dict_set(&options, "input_format", name, 0);
        // Must come before the open: a true left by the last stop() would make the interrupt
        // callback abort it.
        stopping_.store(false);
        AVFormatContext* ctx = avformat_alloc_context();
        // FFmpeg asks this during blocking operations and gives up on a nonzero answer. It takes a
        // plain function pointer, so the lambda captures nothing and gets the camera through
        // opaque.
        ctx->interrupt_callback.callback = [](void* opaque) {
            return static_cast<Video4LinuxCamera*>(opaque)->stopping_.load() ? 1 : 0;
        };
        ctx->interrupt_callback.opaque = this;
        // On failure this call frees the context itself, so the error path below has nothing to
        // close.
        int r = avformat_open_input(&ctx, path_.c_str(), input, &options);
        // The open leaves the options it did not use in the dictionary, so it is freed on success
        // and failure alike.
        av_dict_free(&options);
        if (r < 0) {
            // Only a refused permission is reported as missing authorization; other errors, a busy
            // device among them, count as not connected.
            bool denied = r == AVERROR(EACCES) || r == AVERROR(EPERM);
            return fail(denied ? AVErrorApplicationIsNotAuthorizedToUseDevice : AVErrorDeviceNotConnected,
                        "The camera " + name_ + " cannot be opened.");
        }
        AVCodecContext* codec = nullptr;
        if (ctx->nb_streams > 0) {
            const AVCodecParameters* par = ctx->streams[0]->codecpar;
            if (const AVCodec* decoder = avcodec_find_decoder(par->codec_id)) {
                codec = avcodec_alloc_context3(decoder);
                // Freeing the context also sets codec to null, so the one check below covers a
                // missing stream, a missing decoder and a decoder that fails to open.
                if (avcodec_parameters_to_context(codec, par) < 0 || avcodec_open2(codec, decoder, nullptr) < 0)
                    avcodec_free_context(&codec);
            }
        }
        if (!codec) {
            avformat_close_input(&ctx);
            return fail(AVErrorUnknown, "The camera's frames cannot be decoded.");
        }
        std::lock_guard<std::mutex> lock(mutex_);
        interval_ = interval;
        width_ = format->width;
        height_ = format->height;
        running_ = true;
        // From here the thread owns ctx and codec; readLoop() frees them when it ends.
        thread_ = std::thread([this, ctx, codec, frames = std::move(frames), failure = std::move(failure)]() mutable {
            readLoop(ctx, codec, frames, failure);
        });
        return true;
    }

    // Moves the thread out under the lock but joins it after releasing it: the reader takes mutex_
    // for each decoded frame, so joining with the lock held could deadlock. A second call finds
    // running_ false and returns. After a read error running_ is still true, so the finished
    // thread is joined here too.
    void stop() override {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_) return;
            running_ = false;
            thread = std::move(thread_);
        }
        stopping_.store(true);
        if (thread.joinable()) {
            // A frame or failure callback may call stop() on the reader thread itself. A thread
            // cannot join itself, so it is detached and leaves its loop at the next check of
            // stopping_.
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }

    // Takes effect with the next decoded frame, as readLoop() reads the interval afresh each time.
    void setInterval(double interval) override {
        std::lock_guard<std::mutex> lock(mutex_);
        interval_ = interval;
    }

private:
    void readLoop(AVFormatContext* ctx, AVCodecContext* codec, const FrameSink& frames, const FailureSink& failure) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* sws = nullptr;
        std::vector<uint8_t> scratch;  // scaled pictures pass through here when the buffer has no room behind
        // Far enough in the past that the first frame passes the interval test.
        double last = -1e9;
        bool failed = false;
        while (!stopping_.load()) {
            int r = av_read_frame(ctx, packet);
            if (r == AVERROR(EAGAIN)) continue;
            if (r < 0) {
                // A read error after stop() is the expected end of the capture, not a lost camera.
                failed = !stopping_.load();
                break;
            }
            // A packet the decoder rejects is skipped and the capture goes on. An accepted one may
            // yield no frame, one or several, hence the inner loop.
            if (avcodec_send_packet(codec, packet) >= 0) {
                while (avcodec_receive_frame(codec, frame) >= 0) {
                    // Frames are paced and stamped by the process clock at decoding, not by the
                    // packet's own time. The factor 0.9 below allows for jitter: at an interval of
                    // 1/15 s the threshold is 60 ms, so from a 30 fps camera a frame 33 ms after
                    // the last kept one is dropped and the one near 67 ms is kept.
                    double now = ProcessClock::mediaTime(), interval;
                    int w, h;
                    {
                        // Copies the settings and releases the lock before scaling and delivery,
                        // so the frame callback can call setInterval() or stop() without deadlock.
                        std::lock_guard<std::mutex> lock(mutex_);
                        interval = interval_;
                        w = width_, h = height_;
                    }
                    // Frames come at the camera's rate; keep those the set frame duration allows.
                    if (now - last < interval * 0.9) continue;
                    last = now;
                    CVPixelBufferRef out = makeBGRA(w, h);
                    if (!out) continue;
                    // Returns the same scaler while sizes and pixel format stay unchanged, else
                    // frees it and makes a new one. The result must therefore replace sws.
                    sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), w, h,
                                               AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                    if (!sws) continue;
                    scaleIntoBGRA(sws, frame->data, frame->linesize, frame->height, out, scratch);
                    if (auto dev = device.lock()) applyGain(out, dev->exposureGain());
                    // Checked again because stop() may have been called while the picture was
                    // decoded and scaled.
                    if (!stopping_.load()) frames(out, CMTimeMakeWithSeconds(now, 600000));
                }
            }
            // Releases this packet's data before the next read reuses the packet.
            av_packet_unref(packet);
        }
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&ctx);
        // Reported last, with the device already closed. gone_ is set before the callback, so a
        // handler that asks isConnected() gets false.
        if (failed) {
            gone_.store(true);
            NSLog("camera %s stopped delivering frames", name_.c_str());
            failure(
                NSError::make(AVFoundationErrorDomain, AVErrorDeviceWasDisconnected, "The camera was disconnected."));
        }
    }

    const std::string path_, id_, name_;
    const AVCaptureDevicePosition position_;
    const std::vector<AVCaptureDeviceFormatRef> formats_;
    const bool openable_;
    std::atomic<bool> gone_{false};
    std::atomic<bool> stopping_{false};
    // Guards running_, interval_, width_, height_ and thread_.
    std::mutex mutex_;
    bool running_ = false;
    double interval_ = 1.0 / 30;
    int width_ = 0, height_ = 0;
    std::thread thread_;
};

/// The modes of an open device, one per pixel format and frame size.
std::vector<CameraMode> modesOf(int fd) {
    std::vector<CameraMode> modes;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        // start() could not ask for such a format by name, so it is not offered.
        if (!inputFormatName(desc.pixelformat)) continue;
        v4l2_frmsizeenum fs{};
        fs.pixel_format = desc.pixelformat;
        for (fs.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs) == 0; ++fs.index) {
            // A size range is represented by its largest size alone: 160x120 up to 1920x1080 gives
            // one mode of 1920x1080, and the loop ends after it.
            uint32_t w = fs.type == V4L2_FRMSIZE_TYPE_DISCRETE ? fs.discrete.width : fs.stepwise.max_width;
            uint32_t h = fs.type == V4L2_FRMSIZE_TYPE_DISCRETE ? fs.discrete.height : fs.stepwise.max_height;
            Mode rates = ratesOf(fd, desc.pixelformat, w, h);
            modes.push_back(CameraMode{desc.pixelformat, (desc.flags & V4L2_FMT_FLAG_COMPRESSED) != 0, int(w), int(h),
                                       rates.minFps, rates.maxFps});
            if (fs.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
        }
    }
    return modes;
}

}  // namespace

// The map's key order also sorts the result, by width and then by height, whatever order the
// driver lists its modes in.
std::vector<AVCaptureDeviceFormatRef> formatsFromModes(const std::vector<CameraMode>& modes) {
    std::map<std::pair<int, int>, std::pair<Mode, Mode>> sizes;  // size → (fastest raw, fastest compressed)
    for (auto& m : modes) {
        auto& slot = sizes[{m.width, m.height}];
        Mode& best = m.compressed ? slot.second : slot.first;
        // A fourcc of 0 marks an empty slot, so a mode with unknown rates of 0 still fills it. On
        // equal rates the mode listed first stays.
        if (!best.fourcc || m.maxFps > best.maxFps) best = Mode{m.fourcc, m.minFps, m.maxFps};
    }
    std::vector<AVCaptureDeviceFormatRef> formats;
    for (auto& [size, pair] : sizes) {
        const Mode& raw = pair.first;
        const Mode& packed = pair.second;
        // The limit of 29.9 lets 29.97 count as 30. Raw at 5 fps against MJPEG at 30 picks MJPEG;
        // raw at 30 against MJPEG at 60 picks raw; raw and MJPEG both at 15 pick raw. Each size
        // has at least one filled slot, so the mode picked is a real one.
        bool useRaw = raw.fourcc && (raw.maxFps >= 29.9 || !packed.fourcc || raw.maxFps >= packed.maxFps);
        formats.push_back(formatOf(size.first, size.second, useRaw ? raw : packed));
    }
    return formats;
}

BackendList discoverVideo4LinuxCameras() {
    std::vector<std::string> paths;
    std::error_code ec;
    // With the error code, a /dev that cannot be opened gives an empty list instead of an
    // exception.
    for (auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0) paths.push_back(entry.path().string());
    }
    // Directory order is unspecified, and the order here decides which camera is back and which is
    // front. The sort is by text, so video10 comes before video2.
    std::sort(paths.begin(), paths.end());
    // A camera named by its device path (WEMBLE_CAMERA=/dev/videoN) comes first: it is the back camera.
    if (const std::string chosen = cameraSetting(); chosen.rfind("/dev/", 0) == 0) {
        // Moves the chosen path to the front and keeps the order of the rest: choosing video2 from
        // video0, video1, video2 gives video2, video0, video1. A path not in the list changes
        // nothing.
        auto it = std::find(paths.begin(), paths.end(), chosen);
        if (it != paths.end()) std::rotate(paths.begin(), it, it + 1);
    }
    BackendList cameras;
    for (auto& path : paths) {
        int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
        bool openable = fd >= 0;
        std::string id = "v4l2:" + path, name = path;
        std::vector<AVCaptureDeviceFormatRef> formats;
        if (fd >= 0) {
            v4l2_capability cap{};
            bool capture = false;
            if (xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
                // capabilities describes the whole physical device, device_caps this node alone.
                // Without the distinction, a camera's metadata node could pass for a capture node.
                uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
                capture = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
                name = reinterpret_cast<const char*>(cap.card);
                // The bus names the physical device; the path keeps apart several nodes of the
                // same one.
                id = "v4l2:" + std::string(reinterpret_cast<const char*>(cap.bus_info)) + ":" + path;
            }
            if (capture) formats = formatsFromModes(modesOf(fd));
            close(fd);
            if (!capture || formats.empty()) continue;  // metadata nodes, output devices
        } else if (errno == EACCES || errno == EPERM) {
            // A camera this user may not open: listed, so access can be reported as denied.
            formats.push_back(formatOf(640, 480, Mode{V4L2_PIX_FMT_YUYV, 30, 30}));
        } else {
            // Other open errors, such as a node that vanished since the listing, leave the path
            // out.
            continue;
        }
        // Counts the cameras kept so far, not the nodes: if video0 and video2 are cameras and
        // video1 carries metadata, video2 becomes the front camera.
        AVCaptureDevicePosition position = cameras.empty()       ? AVCaptureDevicePositionBack
                                           : cameras.size() == 1 ? AVCaptureDevicePositionFront
                                                                 : AVCaptureDevicePositionUnspecified;
        cameras.push_back(std::make_shared<Video4LinuxCamera>(path, id, name, position, std::move(formats), openable));
    }
    return cameras;
}

}  // namespace capture
