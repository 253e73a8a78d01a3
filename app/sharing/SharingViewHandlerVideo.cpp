#include "SharingViewHandlerVideo.h"

#include "MQLineoGlobals.h"
#include "MQVideoBuffer.h"
#include "MQVideoBufferFrame.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreImage/CIImage.h>
#include <UIKit/UIImage.h>

#include <algorithm>
#include <cmath>

namespace {

/// The frames the ring holds now, in clip order, copied into a ring of their own.
std::shared_ptr<MQDoubleVideoBuffer> copyOfRing(const std::shared_ptr<MQDoubleVideoBuffer>& holder) {
    auto copyHolder = MQDoubleVideoBuffer::initWithImageHeader(nullptr, MQLineoGlobals::FramesPerSecond(), 0);
    if (!holder || !holder->preProcessedVideoBuffer()) return copyHolder;
    const auto& ring = holder->preProcessedVideoBuffer();
    const int64_t count = std::max<int64_t>(ring->maxFrames(), 0);
    const uint64_t rate = std::max<uint64_t>(ring->frameRate(), 1);
    const uint64_t seconds = (uint64_t(count) + rate - 1) / rate;
    auto copy = MQVideoBuffer::initWithType(ring->frameType(), rate, std::max<uint64_t>(seconds, 1), ring->depth(),
                                            ring->channels(), ring->resolution());
    std::shared_ptr<MQVideoIplImageBufferFrame> lastSource;
    MQVideoBufferFrameRef lastDuplicate;
    for (int64_t k = 0; k < count; ++k) {
        auto frame = std::dynamic_pointer_cast<MQVideoIplImageBufferFrame>(ring->frameAtIndex(k));
        // A frame repeated for periods no camera frame reached is copied once and held again.
        MQVideoBufferFrameRef duplicate = frame && frame == lastSource ? lastDuplicate
                                          : frame                      ? MQVideoBufferFrameRef(frame->copy())
                                                                       : nullptr;
        lastSource = frame;
        lastDuplicate = duplicate;
        if (!duplicate) break;  // a slot never written ends the clip
        copy->setNextFrame(duplicate);
    }
    copyHolder->setPreProcessedVideoBuffer(copy);
    return copyHolder;
}

}  // namespace

SharingViewHandlerVideo::SharingViewHandlerVideo() = default;
SharingViewHandlerVideo::~SharingViewHandlerVideo() = default;

std::shared_ptr<SharingViewHandlerVideo> SharingViewHandlerVideo::initWithFilterBuffer(
    const std::shared_ptr<MQDoubleVideoBuffer>& buffer, const NSURL& audioFile, double elapsedTime) {
    auto source = std::make_shared<SharingViewHandlerVideo>();
    source->recordedBuffer_ = copyOfRing(buffer);
    source->recordedDuration_ = elapsedTime;
    if (auto first = source->recordedBuffer_->preProcessedVideoBuffer()->frameAtIndex(0)) {
        source->recordedOrientation_ = first->orientation();
        source->recordedFlipped_ = first->needsFlip();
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
    return recordedBuffer_ ? double(recordedBuffer_->preProcessedVideoBuffer()->frameRate()) : 0;
}

double SharingViewHandlerVideo::videoDuration() const {
    if (videoAsset_) return videoAssetDuration_;
    if (!recordedBuffer_) return 0;
    const auto& ring = recordedBuffer_->preProcessedVideoBuffer();
    return ring->frameRate() ? double(std::max<int64_t>(ring->maxFrames(), 0)) / double(ring->frameRate()) : 0;
}

uint64_t SharingViewHandlerVideo::videoMaxFrames() const {
    if (videoAsset_) return videoAssetNumberOfFrames_;
    return recordedBuffer_ ? uint64_t(std::max<int64_t>(recordedBuffer_->preProcessedVideoBuffer()->maxFrames(), 0))
                           : 0;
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
    if (!recordedBuffer_ || index >= videoMaxFrames()) return nullptr;
    auto frame = recordedBuffer_->preProcessedVideoBuffer()->frameAtIndex(int64_t(index));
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
