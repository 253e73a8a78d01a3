#include <AVFoundation/AVAssetImageGenerator.h>

#include "MediaBridge.h"

#include <CoreGraphics/CGImageLimits.h>

#include <cmath>

using namespace avbridge;

std::shared_ptr<AVAssetImageGenerator> AVAssetImageGenerator::assetImageGeneratorWithAsset(const AVAssetRef& asset) {
    if (!asset) return nullptr;
    auto g = std::shared_ptr<AVAssetImageGenerator>(new AVAssetImageGenerator);
    g->asset_ = asset;
    g->queue_ = dispatch_queue_create("AVAssetImageGenerator", DISPATCH_QUEUE_SERIAL);
    return g;
}

AVAssetImageGenerator::~AVAssetImageGenerator() = default;

CGImageRef AVAssetImageGenerator::copyCGImageAtTime(CMTime requested, CMTime* actualTime, NSErrorPtr* outError) {
    auto tracks = asset_->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) {
        NSErrorPtr e;
        if (auto url = std::dynamic_pointer_cast<AVURLAsset>(asset_)) e = url->loadError();
        setError(outError, e ? e : makeError(AVErrorNoImageAtTime, "Cannot Open", "the asset has no video"));
        return nullptr;
    }
    if (!CMTIME_IS_NUMERIC(requested)) {
        setError(outError, makeError(AVErrorNoImageAtTime, "Cannot Open", "invalid time"));
        return nullptr;
    }
    const AVAssetTrackRef& track = tracks.front();
    CMTime t = requested < kCMTimeZero ? kCMTimeZero : requested;
    const CMTime end = CMTimeRangeGetEnd(track->timeRange());
    if (t >= end) {
        // Past the end: the last frame, when the tolerance before reaches it.
        CMTime last = end - CMTimeMake(1, 600);
        if (!CMTIME_IS_POSITIVE_INFINITY(toleranceBefore_) && t - last > toleranceBefore_) {
            setError(outError,
                     makeError(AVErrorNoImageAtTime, "Cannot Open", "the time lies after the end of the video"));
            return nullptr;
        }
        t = last;
    }
    std::optional<avmedia::BGRAFrame> frame;
    CMTime actual = kCMTimeInvalid;
    {
        std::lock_guard lock(mutex_);
        if (!reader_) reader_ = std::make_unique<TrackPictureReader>(track);
        // Without a composition the picture is decoded straight to the size it
        // is fitted to (in the track's own orientation), so no full-size
        // picture is made only to be reduced.
        int outW = 0, outH = 0;
        const CGSize natural = track->naturalSize();
        if (!composition_ && (maximumSize_.width > 0 || maximumSize_.height > 0) && natural.width > 0 &&
            natural.height > 0) {
            const CGAffineTransform m = track->preferredTransform();
            const bool turned = appliesTransform_ && std::fabs(m.b) > 0.5;
            const double w = turned ? natural.height : natural.width, h = turned ? natural.width : natural.height;
            const double sx = maximumSize_.width > 0 ? maximumSize_.width / w : 1e9;
            const double sy = maximumSize_.height > 0 ? maximumSize_.height / h : 1e9;
            const double scale = std::min(sx, sy);
            if (scale < 1) {
                outW = std::max(1, int(std::lround(natural.width * scale)));
                outH = std::max(1, int(std::lround(natural.height * scale)));
            }
        }
        if (outW != readerWidth_ || outH != readerHeight_) {
            reader_->setOutputSize(outW, outH);
            readerWidth_ = outW, readerHeight_ = outH;
        }
        // Tolerances that reach a key frame let the picture be that key frame,
        // with no decoding of the frames after it.
        const bool exact = toleranceBefore_ == kCMTimeZero && toleranceAfter_ == kCMTimeZero;
        frame = exact ? reader_->frameAt(t, &actual, outError)
                      : reader_->frameNear(t, toleranceBefore_, toleranceAfter_, &actual, outError);
    }
    if (!frame) return nullptr;
    // The picture limit holds for the decoded frame and after each step that
    // can change its size.
    auto tooLarge = [&](const avmedia::BGRAFrame& f) {
        if (f.width > 0 && f.height > 0 && CGImageSizeWithinLimit(f.width, f.height)) return false;
        setError(outError, makeError(AVErrorNoImageAtTime, "Cannot Open", "the picture is larger than images may be"));
        return true;
    };
    avmedia::BGRAFrame picture = std::move(*frame);
    if (tooLarge(picture)) return nullptr;
    if (composition_ && tooLarge(picture = applyComposition(*composition_, picture, actual))) return nullptr;
    if (appliesTransform_ && tooLarge(picture = applyTransform(picture, track->preferredTransform()))) return nullptr;
    picture = fitWithin(picture, maximumSize_.width, maximumSize_.height);
    if (actualTime) *actualTime = actual;
    return imageFromFrame(picture);
}

void AVAssetImageGenerator::generateCGImagesAsynchronouslyForTimes(const std::vector<CMTime>& times,
                                                                   CompletionHandler handler) {
    // Requests hold the generator only while one is being served: a generator
    // let go by its owner answers the rest as cancelled.
    std::weak_ptr<AVAssetImageGenerator> weak = weak_from_this();
    const uint64_t generation = generation_.load();
    dispatch_async(queue_, [weak, times, handler = std::move(handler), generation] {
        for (const CMTime& t : times) {
            auto self = weak.lock();
            if (!self || self->generation_.load() != generation) {
                if (handler)
                    handler(
                        t, nullptr, kCMTimeInvalid, AVAssetImageGeneratorCancelled,
                        makeError(AVErrorOperationCancelled, "Operation Stopped", "image generation was cancelled"));
                continue;
            }
            CMTime actual = kCMTimeInvalid;
            NSErrorPtr error;
            CGImageRef image = self->copyCGImageAtTime(t, &actual, &error);
            // The generator owns this queue: if this is now the last reference,
            // let it go on another queue rather than destroy the queue from inside.
            dispatch_async(dispatch_get_global_queue(QOS_CLASS_BACKGROUND, 0), [last = std::move(self)] {});
            if (handler)
                handler(t, image, actual, image ? AVAssetImageGeneratorSucceeded : AVAssetImageGeneratorFailed,
                        image ? nullptr : error);
        }
    });
}

void AVAssetImageGenerator::cancelAllCGImageGeneration() { ++generation_; }
