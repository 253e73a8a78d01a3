// The virtual cameras: a back and a front camera that film a clip playing in a
// loop (the front one mirrored), or a moving test pattern when no clip is
// found. Frames follow the process clock: under the manual clock a frame is
// made for every frame interval the clock moves past, on the thread that moves
// it; otherwise a thread of the camera makes them on time.

#include "CaptureBackend.h"
#include "../MediaEngine.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace capture {
namespace {

constexpr float kMinISO = 25, kMaxISO = 1600;
// A jump of the clock larger than this many frames makes only the last ones.
constexpr int64_t kMaxCatchUpFrames = 8;
// Clip pictures kept for reuse (frames still read hold theirs on top of these).
constexpr size_t kKeptPictures = 3;
// How far past its last picture a time may be before the clip counts as cut short.
constexpr double kCutShortSlack = 1.0;

// The sound of the clip the running virtual camera films, and the camera it belongs to.
std::mutex gSoundMutex;
std::optional<CameraSound> gSound;
const void* gSoundOwner = nullptr;

void publishSound(const void* owner, std::optional<CameraSound> sound) {
    std::lock_guard<std::mutex> lock(gSoundMutex);
    if (!sound && gSoundOwner != owner) return;  // another camera's sound stays
    gSound = std::move(sound);
    gSoundOwner = gSound ? owner : nullptr;
}

std::string clipPath() {
    if (std::string chosen = virtualCameraClipSetting(); !chosen.empty()) return chosen;
    if (auto bundle = NSBundle::mainBundle()) {
        std::string path = bundle->pathForResource("VirtualCamera", "mp4", "Camera");
        if (!path.empty()) return path;
    }
    return {};
}

AVCaptureDeviceFormatRef makeFormat(int width, int height) {
    auto f = std::make_shared<AVCaptureDeviceFormat>();
    f->width = width;
    f->height = height;
    f->mediaSubType = CVFourCC("BGRA");
    AVFrameRateRange range;
    range.minFrameRate = 1;
    range.maxFrameRate = 30;
    range.minFrameDuration = CMTimeMake(1, 30);
    range.maxFrameDuration = CMTimeMake(1, 1);
    f->videoSupportedFrameRateRanges = {range};
    f->minISO = kMinISO;
    f->maxISO = kMaxISO;
    f->minExposureDuration = CMTimeMake(1, 8000);
    f->maxExposureDuration = CMTimeMake(1, 1);
    return f;
}

class VirtualCamera final : public DeviceBackend,
                            public VirtualCameraControl,
                            public std::enable_shared_from_this<VirtualCamera> {
public:
    explicit VirtualCamera(AVCaptureDevicePosition position) : position_(position) {
        formats_ = {makeFormat(640, 480), makeFormat(1280, 720), makeFormat(1440, 1080), makeFormat(1920, 1080)};
    }
    ~VirtualCamera() override { stop(); }

    std::string uniqueID() const override {
        return position_ == AVCaptureDevicePositionFront ? "virtual-front" : "virtual-back";
    }
    std::string name() const override {
        return position_ == AVCaptureDevicePositionFront ? "Virtual Front Camera" : "Virtual Back Camera";
    }
    AVCaptureDevicePosition position() const override { return position_; }
    std::vector<AVCaptureDeviceFormatRef> formats() const override { return formats_; }
    bool isVirtual() const override { return true; }
    bool canOpen() const override { return true; }
    bool isConnected() const override { return !unplugged_.load(); }

    void disconnect() override { unplugged_.store(true); }

    bool start(const AVCaptureDeviceFormatRef& format, double interval, FrameSink frames, FailureSink failure,
               NSErrorPtr* error) override {
        stop();
        if (unplugged_.load()) {
            if (error)
                *error =
                    NSError::make(AVFoundationErrorDomain, AVErrorDeviceNotConnected, "The camera is not connected.");
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        width_ = format->width;
        height_ = format->height;
        deliveryScale_.store(0);  // until the session says what its outputs need
        interval_ = std::max(interval, 1e-3);
        frames_ = std::move(frames);
        failure_ = std::move(failure);
        openClip();
        origin_ = ProcessClock::mediaTime();
        tick_ = 0;
        publishSoundLocked();
        running_ = true;
        ++generation_;
        std::weak_ptr<VirtualCamera> weak = shared_from_this();
        if (ProcessClock::isManual()) {
            listener_ = ProcessClock::addListener([weak] {
                if (auto self = weak.lock()) self->pump();
            });
        } else {
            uint64_t gen = generation_;
            thread_ = std::thread([weak, gen] {
                for (;;) {
                    auto self = weak.lock();
                    if (!self || !self->waitForNextFrame(gen)) return;
                    self->pump();
                }
            });
        }
        return true;
    }

    void stop() override {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_) return;
            running_ = false;
            ++generation_;
            if (listener_) ProcessClock::removeListener(listener_);
            listener_ = 0;
            thread = std::move(thread_);
            frames_ = nullptr;
            failure_ = nullptr;
            wake_.notify_all();
        }
        publishSound(this, std::nullopt);
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
        // A frame being made finishes first, unless stop is called from inside it.
        if (pumpingThread_.load() == std::this_thread::get_id()) return;
        std::lock_guard<std::mutex> pumping(pumpMutex_);
        decoder_.reset();
        shown_.reset();
        pictures_.clear();
    }

    void setDeliveryScale(double scale) override { deliveryScale_.store(std::max(scale, 0.0)); }

    void setInterval(double interval) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Keep the frame count so far; the next frame comes one new interval after the last.
        origin_ = origin_ + double(tick_) * interval_ - double(tick_) * interval;
        interval_ = std::max(interval, 1e-3);
        if (running_) publishSoundLocked();
        wake_.notify_all();
    }

private:
    /// Tells the sound recorders where the clip's sound is now (called with mutex_ held).
    void publishSoundLocked() {
        if (soundStream_ < 0 || clipDuration_ <= 0) {
            publishSound(this, std::nullopt);
            return;
        }
        publishSound(this, CameraSound{clipPath(), soundStream_, origin_, clipDuration_});
    }

    bool waitForNextFrame(uint64_t gen) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!running_ || gen != generation_) return false;
            double due = origin_ + double(tick_ + 1) * interval_;
            double now = ProcessClock::mediaTime();
            if (now >= due) return true;
            wake_.wait_for(lock, std::chrono::duration<double>(std::min(due - now, 0.1)));
        }
    }

    void openClip() {
        decoder_.reset();
        shown_.reset();
        pictures_.clear();
        clipDuration_ = 0;
        soundStream_ = -1;
        damageReported_ = false;
        readableEnd_ = 0;
        std::string path = clipPath();
        if (path.empty()) return;
        auto info = avmedia::probeMedia(path);
        const avmedia::StreamInfo* video = info ? info->firstOf(avmedia::StreamKind::Video) : nullptr;
        if (!video || video->width <= 0 || video->height <= 0) {
            NSLog("virtual camera: cannot play %s; showing a test pattern", path.c_str());
            return;
        }
        decoder_ = avmedia::VideoDecoder::open(path, video->index);
        clipDuration_ = info->duration > 0 ? info->duration : video->duration;
        if (decoder_ && clipDuration_ <= 0) decoder_.reset();
        const avmedia::StreamInfo* sound = info->firstOf(avmedia::StreamKind::Audio);
        soundStream_ = decoder_ && sound ? sound->index : -1;
        clipWidth_ = video->width;
        clipHeight_ = video->height;
        appliedScale_ = -1;
        frameWidth_ = frameHeight_ = 0;
        sizeDecoding();
    }

    /// Sets the size the clip is decoded to: the smallest that covers the format's frame, whose
    /// centre is filmed (render() crops it), or less where every consumer needs less of it. The
    /// frame keeps the format's aspect and field of view; the decoder's one filtered scaling is
    /// then the only one before the consumers' own.
    void sizeDecoding() {
        const double wanted = deliveryScale_.load();
        if (!decoder_ || wanted == appliedScale_) return;
        appliedScale_ = wanted;
        const double cover = std::max(double(width_) / clipWidth_, double(height_) / clipHeight_);
        double scale = cover;
        if (wanted > 0) scale = std::min(cover, cover * wanted);
        const int frameWidth = std::max(2, int(std::lround(width_ * scale / cover)));
        const int frameHeight = std::max(2, int(std::lround(height_ * scale / cover)));
        pictureScale_ = scale;
        if (frameWidth == frameWidth_ && frameHeight == frameHeight_) return;  // the decoder keeps its place
        frameWidth_ = frameWidth;
        frameHeight_ = frameHeight;
        decoder_->setOutputSize(std::max(frameWidth_, int(std::ceil(clipWidth_ * scale - 1e-6))),
                                std::max(frameHeight_, int(std::ceil(clipHeight_ * scale - 1e-6))));
        shown_.reset();
    }

    /// Makes every frame that is due. Called on the clock's or the camera's thread.
    void pump() {
        std::lock_guard<std::mutex> pumping(pumpMutex_);
        pumpingThread_.store(std::this_thread::get_id());
        struct Clear {
            std::atomic<std::thread::id>& id;
            ~Clear() { id.store(std::thread::id()); }
        } clear{pumpingThread_};
        for (;;) {
            FrameSink frames;
            FailureSink failure;
            double time = 0, elapsed = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!running_) return;
                double now = ProcessClock::mediaTime();
                int64_t due = int64_t(std::floor((now - origin_) / interval_ + 1e-9));
                if (due <= tick_) return;
                tick_ = std::max(tick_ + 1, due - kMaxCatchUpFrames + 1);
                time = origin_ + double(tick_) * interval_;
                elapsed = time - origin_;
                if (unplugged_.load()) {
                    failure = std::move(failure_);
                    running_ = false;
                    ++generation_;
                    if (listener_) ProcessClock::removeListener(listener_);
                    listener_ = 0;
                    frames_ = nullptr;
                } else {
                    frames = frames_;
                }
            }
            if (failure) {
                failure(NSError::make(AVFoundationErrorDomain, AVErrorDeviceWasDisconnected,
                                      "The camera was disconnected."));
                return;
            }
            auto dev = device.lock();
            CVPixelBufferRef pixels = render(elapsed, dev ? dev->exposureGain() : 1.0);
            if (!pixels) continue;
            if (frames) frames(pixels, CMTimeMakeWithSeconds(time, 600000));
            if (dev) dev->updateAutomaticExposure();
        }
    }

    /// The frame filmed `elapsed` seconds after the start, its colours times `gain`.
    CVPixelBufferRef render(double elapsed, double gain) {
        CVPixelBufferRef frame = filmClip(elapsed);
        // A view on the clip's picture is shared with the other frames that film it: the
        // frame handed on is its own buffer wherever it is changed.
        bool shared = frame != nullptr;
        if (!frame) frame = pattern(elapsed);
        // The front camera sees the scene from the other side.
        if (frame && position_ == AVCaptureDevicePositionFront) {
            frame = turnToFill(frame, int(CVPixelBufferGetWidth(frame)), int(CVPixelBufferGetHeight(frame)), 0, true);
            shared = false;
        }
        if (frame && std::fabs(gain - 1.0) >= 1e-6) {
            if (shared) frame = copyBGRA(frame);
            applyGain(frame, gain);
        }
        return frame;
    }

    /// Plays the clip's first `end` seconds from now on, saying once that it is cut short.
    void cutShort(double end) {
        if (!damageReported_) {
            damageReported_ = true;
            NSLog(
                "virtual camera: %s is cut short: its pictures end at %.1f s of the %.1f s it claims; "
                "playing the first %.1f s",
                clipPath().c_str(), end, clipDuration_, end);
        }
        clipDuration_ = end;
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) publishSoundLocked();
    }

    /// The centre of the clip's picture at `elapsed` as a frame over the picture's bytes (not
    /// copied; the picture lives while a frame does), or nullptr without a clip.
    CVPixelBufferRef filmClip(double elapsed) {
        if (!decoder_) return nullptr;
        sizeDecoding();
        double t = std::fmod(elapsed, clipDuration_);
        // The clip's picture changes less often than the camera makes frames: one still
        // showing at t is not asked of the decoder again.
        if (!shown_ || !(t >= shown_->time && t < shown_->time + shown_->duration)) {
            shown_.reset();
            // Into the bytes of an earlier picture that no frame holds any more, if there is one:
            // the decoder takes those bytes for a later picture and hands over its own.
            std::shared_ptr<avmedia::BGRAFrame> picture;
            for (auto& p : pictures_)
                if (p.use_count() == 1) {
                    picture = p;
                    break;
                }
            if (!picture) pictures_.push_back(picture = std::make_shared<avmedia::BGRAFrame>());
            bool taken = decoder_->takePictureAt(t, *picture);
            if (!taken && readableEnd_ > kCutShortSlack && t > readableEnd_) {
                // Nothing past the part already played: the clip is cut short there.
                cutShort(readableEnd_);
                t = std::fmod(elapsed, clipDuration_);
                taken = decoder_->takePictureAt(t, *picture);
            }
            if (!taken) {
                // A damaged clip is said once; the pattern fills the times it cannot show.
                if (!damageReported_) {
                    damageReported_ = true;
                    NSLog(
                        "virtual camera: %s is damaged (no picture at %.1f s of its %.1f s); "
                        "showing a test pattern where it cannot be read",
                        clipPath().c_str(), t, clipDuration_);
                }
                return nullptr;
            }
            // A clip whose pictures end well before the length its header gives plays the part
            // that is there rather than holding its last picture.
            const double end = picture->time + std::max(picture->duration, 0.0);
            readableEnd_ = std::max(readableEnd_, end);
            if (end + kCutShortSlack < t && end > kCutShortSlack) cutShort(end);
            shown_ = picture;
            // A few pictures no frame holds are kept for the next ones; more are let go.
            for (size_t i = pictures_.size(); i-- > 0 && pictures_.size() > kKeptPictures;)
                if (pictures_[i] != shown_ && pictures_[i].use_count() == 1)
                    pictures_.erase(pictures_.begin() + ptrdiff_t(i));
        }
        const auto& decoded = shown_;
        if (decoded->width < frameWidth_ || decoded->height < frameHeight_) return nullptr;
        const int x = (decoded->width - frameWidth_) / 2, y = (decoded->height - frameHeight_) / 2;
        auto* corner = decoded->pixels.data() + (size_t(y) * decoded->width + x) * 4;
        CVPixelBufferRef frame;
        if (CVPixelBufferCreateWithBytes(
                size_t(frameWidth_), size_t(frameHeight_), kCVPixelFormatType_32BGRA, corner,
                size_t(decoded->width) * 4, [keep = shown_](void*) {}, nullptr, &frame) != kCVReturnSuccess)
            return nullptr;
        // The clip's pixels as the frame has them: its finest detail is that many pixels wide.
        CVBufferSetAttachment(frame, kWMImageBufferSourceEnlargementKey, pictureScale_);
        return frame;
    }

    /// Diagonal colour bands that move with time.
    CVPixelBufferRef pattern(double elapsed) const {
        CVPixelBufferRef out = makeBGRA(width_, height_);
        if (!out) return nullptr;
        CVPixelBufferLockBaseAddress(out, 0);
        auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(out));
        size_t stride = CVPixelBufferGetBytesPerRow(out);
        int shift = int(elapsed * 60);
        for (int y = 0; y < height_; ++y) {
            uint8_t* p = base + size_t(y) * stride;
            for (int x = 0; x < width_; ++x, p += 4) {
                int band = ((x + y + shift) / 32) % 6;
                p[0] = uint8_t(band * 40 + 30);
                p[1] = uint8_t(255 * x / std::max(1, width_ - 1));
                p[2] = uint8_t(255 * y / std::max(1, height_ - 1));
                p[3] = 255;
            }
        }
        CVPixelBufferUnlockBaseAddress(out, 0);
        return out;
    }

    const AVCaptureDevicePosition position_;
    std::vector<AVCaptureDeviceFormatRef> formats_;
    std::atomic<bool> unplugged_{false};

    std::mutex mutex_;  // guards the fields below
    std::condition_variable wake_;
    bool running_ = false;
    uint64_t generation_ = 0;
    int width_ = 0, height_ = 0;
    double interval_ = 1.0 / 30;
    double origin_ = 0;
    int64_t tick_ = 0;
    FrameSink frames_;
    FailureSink failure_;
    uint64_t listener_ = 0;
    std::thread thread_;

    std::mutex pumpMutex_;  // one frame at a time; guards the decoder
    std::unique_ptr<avmedia::VideoDecoder> decoder_;
    std::shared_ptr<avmedia::BGRAFrame> shown_;                  // the clip's picture last filmed
    std::vector<std::shared_ptr<avmedia::BGRAFrame>> pictures_;  // its bytes and earlier ones frames hold
    std::atomic<std::thread::id> pumpingThread_{};
    double clipDuration_ = 0;
    int soundStream_ = -1;  // the clip's sound, or -1
    bool damageReported_ = false;
    double readableEnd_ = 0;  // where the pictures taken so far end
    int clipWidth_ = 1, clipHeight_ = 1;
    int frameWidth_ = 0, frameHeight_ = 0;  // of the frames filmed from the clip
    double pictureScale_ = 1;               // their pixels per clip pixel
    double appliedScale_ = -1;              // the delivery scale the decoding is sized for
    std::atomic<double> deliveryScale_{0};  // what the consumers need (0: the format's size)
};

}  // namespace

std::optional<CameraSound> runningCameraSound() {
    std::lock_guard<std::mutex> lock(gSoundMutex);
    return gSound;
}

BackendList makeVirtualCameras() {
    return {std::make_shared<VirtualCamera>(AVCaptureDevicePositionBack),
            std::make_shared<VirtualCamera>(AVCaptureDevicePositionFront)};
}

}  // namespace capture
