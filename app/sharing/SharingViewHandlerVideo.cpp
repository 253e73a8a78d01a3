#include "SharingViewHandlerVideo.h"

#include "MQLineoGlobals.h"
#include "MQVideoBuffer.h"
#include "MQVideoBufferFrame.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreImage/CIImage.h>
#include <UIKit/UIImage.h>

#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// The pictures of a recorded clip. Each distinct picture is written once to an
// unnamed temporary file and read back into a new frame on request; a picture
// repeated for periods no camera frame reached is stored once and named again.
// When the file cannot be made or written, pictures are kept in memory instead.
class SharingViewHandlerVideo::RecordedFrames {
public:
    explicit RecordedFrames(uint64_t rate) : rate_(std::max<uint64_t>(rate, 1)) { openFile(); }
    ~RecordedFrames() {
        if (fd_ >= 0) ::close(fd_);
    }
    RecordedFrames(const RecordedFrames&) = delete;
    RecordedFrames& operator=(const RecordedFrames&) = delete;

    uint64_t rate() const { return rate_; }
    uint64_t count() const { return order_.size(); }

    /// Appends a copy of `frame`'s picture; false (nothing added) when it holds none. The picture is
    /// written to the file from the frame's own bytes, under its lock; a copy in memory is taken only
    /// when the file cannot take it.
    bool append(const std::shared_ptr<MQVideoIplImageBufferFrame>& frame) {
        if (!frame) return false;
        Picture picture;
        picture.resolution = frame->resolution();
        picture.maxResolution = frame->maxResolution();
        picture.depth = frame->depth();
        picture.channels = frame->channels();
        picture.sourceEnlargement = frame->sourceEnlargement();
        bool written = false;
        const bool held = frame->readImage([&](const IplImage& image) {
            picture.size = CGSizeMake(image.width, image.height);
            picture.bytes = size_t(image.imageSize);
            written = fd_ >= 0 && writable_ && image.imageData && writeAll(image.imageData, picture.bytes, end_);
        });
        if (!held) return false;
        if (written) {
            picture.offset = end_;
            end_ += off_t(picture.bytes);
        } else {
            picture.inMemory = frame->copy();
            if (!picture.inMemory) return false;
        }
        pictures_.push_back(std::move(picture));
        order_.push_back(pictures_.size() - 1);
        return true;
    }
    /// Appends the last picture again.
    void repeatLast() {
        if (!order_.empty()) order_.push_back(order_.back());
    }

    /// The picture at clip index `k`, in a frame of its own (nullptr past the end or when it cannot be read).
    MQVideoBufferFrameRef frameAt(uint64_t k) const {
        if (k >= order_.size()) return nullptr;
        const Picture& picture = pictures_[order_[k]];
        if (picture.inMemory) return picture.inMemory;
        auto frame = MQVideoIplImageBufferFrame::initWithSize(picture.resolution, picture.depth, picture.channels);
        frame->setMaxResolution(picture.maxResolution);
        frame->setSourceEnlargement(picture.sourceEnlargement);
        IplImage* image = frame->frameAsImageCV();
        if (image && (image->width != int(picture.size.width) || image->height != int(picture.size.height))) {
            frame->changeToResolution(picture.size);
            image = frame->frameAsImageCV();
        }
        if (!image || size_t(image->imageSize) != picture.bytes ||
            !readAll(image->imageData, picture.bytes, picture.offset))
            return nullptr;
        return frame;
    }

private:
    struct Picture {
        CGSize size{0, 0}, resolution{0, 0}, maxResolution{0, 0};
        uint64_t depth = 8, channels = 4;
        double sourceEnlargement = 1;
        off_t offset = 0;
        size_t bytes = 0;
        std::shared_ptr<MQVideoIplImageBufferFrame> inMemory;
    };

    void openFile() {
        std::string folder = NSTemporaryDirectory();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        if (folder.empty() || !std::filesystem::is_directory(folder, ec)) folder = "/tmp";
#ifdef O_TMPFILE
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
        if (fd_ < 0) {
            std::string name = folder + "/clip-XXXXXX";
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ >= 0) ::unlink(name.c_str());
        }
        if (fd_ < 0) NSLog("the clip is kept in memory: no temporary file (%s)", std::strerror(errno));
    }
    bool writeAll(const char* data, size_t bytes, off_t at) {
        while (bytes > 0) {
            const ssize_t n = ::pwrite(fd_, data, bytes, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The pictures already written stay readable from the file: only new ones are held in memory.
                NSLog("the clip is kept in memory from here: %s", std::strerror(errno));
                writable_ = false;
                return false;
            }
            data += n;
            bytes -= size_t(n);
            at += n;
        }
        return true;
    }
    bool readAll(char* data, size_t bytes, off_t at) const {
        while (bytes > 0) {
            const ssize_t n = ::pread(fd_, data, bytes, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            bytes -= size_t(n);
            at += n;
        }
        return true;
    }

    uint64_t rate_;
    int fd_ = -1;           // written on the making thread only; then only read (pread is safe from any thread)
    bool writable_ = true;  // false once a write failed (a full disk): the file is only read from then
    off_t end_ = 0;
    std::vector<Picture> pictures_;
    std::vector<size_t> order_;
};

SharingViewHandlerVideo::SharingViewHandlerVideo() = default;
SharingViewHandlerVideo::~SharingViewHandlerVideo() = default;

std::shared_ptr<SharingViewHandlerVideo> SharingViewHandlerVideo::initWithFilterBuffer(
    const std::shared_ptr<MQDoubleVideoBuffer>& buffer, const NSURL& audioFile, double elapsedTime) {
    auto source = std::make_shared<SharingViewHandlerVideo>();
    const auto ring = buffer ? buffer->preProcessedVideoBuffer() : nullptr;
    source->recorded_ =
        std::make_unique<RecordedFrames>(ring ? ring->frameRate() : uint64_t(MQLineoGlobals::FramesPerSecond()));
    source->recordedDuration_ = elapsedTime;
    const int64_t count = ring ? std::max<int64_t>(ring->maxFrames(), 0) : 0;
    std::shared_ptr<MQVideoIplImageBufferFrame> last;
    for (int64_t k = 0; k < count; ++k) {
        auto frame = std::dynamic_pointer_cast<MQVideoIplImageBufferFrame>(ring->frameAtIndex(k));
        if (!frame) break;  // a slot never written ends the clip
        if (k == 0) {
            source->recordedOrientation_ = frame->orientation();
            source->recordedFlipped_ = frame->needsFlip();
        }
        if (frame == last)
            source->recorded_->repeatLast();
        else if (!source->recorded_->append(frame))
            break;
        last = frame;
    }
    if (audioFile.isValid()) source->recordedAudioAsset_ = AVURLAsset::URLAssetWithURL(audioFile);
    return source;
}

std::shared_ptr<SharingViewHandlerVideo> SharingViewHandlerVideo::initWithVideoURL(const NSURL& url) {
    return initWithVideoAsset(url.isValid() ? AVAsset::assetWithURL(url) : nullptr);
}

std::shared_ptr<SharingViewHandlerVideo> SharingViewHandlerVideo::initWithVideoAsset(const AVAssetRef& asset) {
    auto source = std::make_shared<SharingViewHandlerVideo>();
    source->videoAsset_ = asset;
    if (asset) {
        const CMTime d = asset->duration();
        const uint64_t fps = MQLineoGlobals::FramesPerSecond();
        source->videoAssetNumberOfFrames_ =
            d.timescale > 0 && d.value > 0 ? uint64_t(d.value) * fps / uint64_t(d.timescale) : 0;
        source->videoAssetDuration_ = d.timescale > 0 ? CMTimeGetSeconds(d) : 0;
        auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
        if (generator) {
            generator->setAppliesPreferredTrackTransform(true);
            generator->setRequestedTimeToleranceBefore(kCMTimeZero);
            generator->setRequestedTimeToleranceAfter(kCMTimeZero);
        }
        source->videoAssetImageGenerator_ = generator;
    }
    return source;
}

double SharingViewHandlerVideo::videoFrameRate() const {
    if (videoAsset_) return double(MQLineoGlobals::FramesPerSecond());
    return recorded_ ? double(recorded_->rate()) : 0;
}

double SharingViewHandlerVideo::videoDuration() const {
    if (videoAsset_) return videoAssetDuration_;
    return recorded_ ? double(recorded_->count()) / double(recorded_->rate()) : 0;
}

uint64_t SharingViewHandlerVideo::videoMaxFrames() const {
    if (videoAsset_) return videoAssetNumberOfFrames_;
    return recorded_ ? recorded_->count() : 0;
}

std::shared_ptr<UIImage> SharingViewHandlerVideo::imageAtFrameIndex(uint64_t index) {
    if (!videoAsset_ || !videoAssetImageGenerator_) return nullptr;
    NSErrorPtr error;
    CGImageRef picture;
    {
        std::lock_guard lock(generatorMutex_);
        picture = videoAssetImageGenerator_->copyCGImageAtTime(
            CMTimeMake(CMTimeValue(index), CMTimeScale(MQLineoGlobals::FramesPerSecond())), nullptr, &error);
    }
    return picture ? UIImage::imageWithCGImage(picture) : nullptr;
}

SharingViewHandlerVideo::FrameRef SharingViewHandlerVideo::videoFrameAtIndex(uint64_t index, bool lowResolution) {
    if (videoAsset_) return importedFrame(index, lowResolution);
    if (!recorded_) return nullptr;
    auto frame = recorded_->frameAt(index);
    if (frame) {
        frame->setOrientation(recordedOrientation_);
        frame->setNeedsFlip(recordedFlipped_);
    }
    return frame;
}

SharingViewHandlerVideo::FrameRef SharingViewHandlerVideo::importedFrame(uint64_t index, bool lowResolution) {
    auto picture = imageAtFrameIndex(index);
    if (!picture) return nullptr;  // nothing decoded: no size to make a frame of
    auto image = CIImage::imageWithUIImage(picture);
    if (!image) return nullptr;
    const CGSize size = picture->size();
    const CGSize target = lowResolution ? MQLineoGlobals::maxImportedVideoFrameSizeForPreview(size)
                                        : MQLineoGlobals::maxImportedVideoFrameSize(size);
    FrameRef& reusable = lowResolution ? reusableFrameBufferForImportLowResolution_ : reusableFrameBufferForImport_;
    const double maxSide = std::floor(std::max(target.width, target.height));
    if (auto ipl = std::dynamic_pointer_cast<MQVideoIplImageBufferFrame>(reusable)) {
        // The size a new frame for this target would have (both sides even), so
        // that a target with an odd side still finds its frame again.
        const double s = maxSide / std::max(size.width, size.height);
        const double W = 2 * std::floor(std::floor(s * size.width) / 2),
                     H = 2 * std::floor(std::floor(s * size.height) / 2);
        const CGSize held = ipl->resolution();
        if (held.width == W && held.height == H) {
            ipl->setFrame(image);
            return reusable;
        }
    }
    reusable = MQVideoBufferFrame::CVFrameFromCIImage(image, maxSide);
    if (reusable) {
        reusable->setOrientation(0);
        reusable->setNeedsFlip(false);
    }
    return reusable;
}

SharingViewHandlerVideo::AVAssetRef SharingViewHandlerVideo::audioAsset() const {
    if (!videoAsset_) return recordedAudioAsset_;
    const auto sound = videoAsset_->tracksWithMediaType(AVMediaTypeAudio);
    if (sound.empty()) return nullptr;
    auto composition = AVMutableComposition::composition();
    auto track = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    if (track) {
        NSErrorPtr error;
        track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, sound.front()->timeRange().duration), sound.front(),
                               kCMTimeZero, &error);
    }
    return composition;
}
