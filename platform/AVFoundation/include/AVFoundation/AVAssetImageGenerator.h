#pragma once
// Still pictures of an asset's video at given times.

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVVideoComposition.h>
#include <CoreGraphics/CGImage.h>
#include <Dispatch/Dispatch.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

enum AVAssetImageGeneratorResult : long {
    AVAssetImageGeneratorSucceeded = 0,
    AVAssetImageGeneratorFailed = 1,
    AVAssetImageGeneratorCancelled = 2,
};

inline const char* const AVAssetImageGeneratorApertureModeCleanAperture = "CleanAperture";
inline const char* const AVAssetImageGeneratorApertureModeProductionAperture = "ProductionAperture";
inline const char* const AVAssetImageGeneratorApertureModeEncodedPixels = "EncodedPixels";

namespace avbridge {
class TrackPictureReader;
}

class AVAssetImageGenerator : public std::enable_shared_from_this<AVAssetImageGenerator> {
public:
    static std::shared_ptr<AVAssetImageGenerator> assetImageGeneratorWithAsset(const AVAssetRef& asset);
    ~AVAssetImageGenerator();

    const AVAssetRef& asset() const { return asset_; }
    bool appliesPreferredTrackTransform() const { return appliesTransform_; }
    void setAppliesPreferredTrackTransform(bool v) { appliesTransform_ = v; }
    /// Pictures are scaled down (aspect kept) to fit; zero means the natural size.
    CGSize maximumSize() const { return maximumSize_; }
    void setMaximumSize(CGSize s) { maximumSize_ = s; }
    CMTime requestedTimeToleranceBefore() const { return toleranceBefore_; }
    void setRequestedTimeToleranceBefore(CMTime t) { toleranceBefore_ = t; }
    CMTime requestedTimeToleranceAfter() const { return toleranceAfter_; }
    void setRequestedTimeToleranceAfter(CMTime t) { toleranceAfter_ = t; }
    /// Applied to each picture before the track transform and scaling.
    const AVVideoCompositionRef& videoComposition() const { return composition_; }
    void setVideoComposition(AVVideoCompositionRef c) { composition_ = std::move(c); }
    const std::string& apertureMode() const { return apertureMode_; }
    void setApertureMode(std::string mode) { apertureMode_ = std::move(mode); }

    /// The picture shown at the time: the key frame before it when the
    /// tolerances reach that far (the defaults reach any key frame; no frame
    /// after the key frame is decoded), otherwise the exact frame (zero
    /// tolerances always give it). Times past the end give the last frame when
    /// the tolerance before allows it, otherwise an error.
    CGImageRef copyCGImageAtTime(CMTime requestedTime, CMTime* actualTime, NSErrorPtr* outError);

    using CompletionHandler = std::function<void(CMTime requestedTime, CGImageRef image, CMTime actualTime,
                                                 AVAssetImageGeneratorResult result, NSErrorPtr error)>;
    /// One handler call per time, in order, on a background queue.
    void generateCGImagesAsynchronouslyForTimes(const std::vector<CMTime>& requestedTimes, CompletionHandler handler);
    /// Requests not yet served are answered with AVAssetImageGeneratorCancelled.
    void cancelAllCGImageGeneration();

private:
    AVAssetRef asset_;
    bool appliesTransform_ = false;
    CGSize maximumSize_{0, 0};
    CMTime toleranceBefore_ = kCMTimePositiveInfinity;
    CMTime toleranceAfter_ = kCMTimePositiveInfinity;
    std::string apertureMode_ = AVAssetImageGeneratorApertureModeCleanAperture;
    AVVideoCompositionRef composition_;
    std::mutex mutex_;
    std::unique_ptr<avbridge::TrackPictureReader> reader_;
    int readerWidth_ = 0, readerHeight_ = 0;  // the reader's output size (0: natural)
    dispatch_queue_t queue_;
    std::atomic<uint64_t> generation_{0};
};
