#pragma once
// Images, image data and movies of library assets, at the size a caller
// needs, with the delivery modes, downloads with progress and cancellation.

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSData.h>
#include <Foundation/NSError.h>
#include <Photos/PHAsset.h>
#include <Photos/PhotosTypes.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIImage;
class AVAsset;

/// Asks for the largest available image.
inline const CGSize PHImageManagerMaximumSize{-1, -1};

/// The information handed with each result.
struct PHImageResultInfo {
    bool resultIsDegraded = false;  // PHImageResultIsDegradedKey
    bool cancelled = false;         // PHImageCancelledKey
    bool resultIsInCloud = false;   // PHImageResultIsInCloudKey
    NSErrorPtr error;               // PHImageErrorKey
    PHImageRequestID requestID = PHInvalidImageRequestID;
};

/// progress in [0, 1]; set *stop to cancel the request.
using PHAssetImageProgressHandler =
    std::function<void(double progress, NSErrorPtr error, bool* stop, const PHImageResultInfo& info)>;

struct PHImageRequestOptions {
    PHImageRequestOptionsVersion version = PHImageRequestOptionsVersion::current;
    PHImageRequestOptionsDeliveryMode deliveryMode = PHImageRequestOptionsDeliveryMode::opportunistic;
    PHImageRequestOptionsResizeMode resizeMode = PHImageRequestOptionsResizeMode::fast;
    bool networkAccessAllowed = false;
    /// Results (and progress) arrive on the calling thread before the request returns.
    bool synchronous = false;
    PHAssetImageProgressHandler progressHandler;
};

struct PHVideoRequestOptions {
    PHVideoRequestOptionsVersion version = PHVideoRequestOptionsVersion::current;
    PHVideoRequestOptionsDeliveryMode deliveryMode = PHVideoRequestOptionsDeliveryMode::automatic;
    bool networkAccessAllowed = false;
    PHAssetImageProgressHandler progressHandler;
};

/// EXIF orientation numbering (1 = up).
using CGImagePropertyOrientationValue = int;

class PHImageManager : public std::enable_shared_from_this<PHImageManager> {
public:
    using ImageResultHandler =
        std::function<void(const std::shared_ptr<UIImage>& result, const PHImageResultInfo& info)>;
    using DataResultHandler =
        std::function<void(const std::optional<NSData>& imageData, const std::string& dataUTI,
                           CGImagePropertyOrientationValue orientation, const PHImageResultInfo& info)>;
    using VideoResultHandler =
        std::function<void(const std::shared_ptr<AVAsset>& asset, const PHImageResultInfo& info)>;

    static std::shared_ptr<PHImageManager> defaultManager();
    PHImageManager();
    virtual ~PHImageManager();

    /// Opportunistic asynchronous requests deliver a quick degraded image
    /// first, then the final one; the others deliver one image. With the exact
    /// resize mode the image fits (aspectFit) or covers (aspectFill)
    /// targetSize; fast may be larger; none gives the full image. Results
    /// arrive on a background queue unless synchronous.
    PHImageRequestID requestImageForAsset(const PHAssetRef& asset, CGSize targetSize, PHImageContentMode contentMode,
                                          const PHImageRequestOptions& options, ImageResultHandler resultHandler);
    /// The original file's bytes, its type identifier and orientation.
    PHImageRequestID requestImageDataAndOrientationForAsset(const PHAssetRef& asset,
                                                            const PHImageRequestOptions& options,
                                                            DataResultHandler resultHandler);
    PHImageRequestID requestImageDataForAsset(const PHAssetRef& asset, const PHImageRequestOptions& options,
                                              DataResultHandler resultHandler);
    /// A movie asset over the original file (a video, or a live photo's paired movie).
    PHImageRequestID requestAVAssetForVideo(const PHAssetRef& asset, const PHVideoRequestOptions& options,
                                            VideoResultHandler resultHandler);
    /// A pending request then ends with a cancelled result and no image.
    void cancelImageRequest(PHImageRequestID requestID);

    struct Impl;

protected:
    std::unique_ptr<Impl> impl_;
};

/// Prepares images ahead of their requests.
class PHCachingImageManager : public PHImageManager {
public:
    static std::shared_ptr<PHCachingImageManager> make() { return std::make_shared<PHCachingImageManager>(); }

    bool allowsCachingHighQualityImages() const { return highQuality_; }
    void setAllowsCachingHighQualityImages(bool v) { highQuality_ = v; }

    void startCachingImagesForAssets(const std::vector<PHAssetRef>& assets, CGSize targetSize,
                                     PHImageContentMode contentMode, const PHImageRequestOptions& options);
    void stopCachingImagesForAssets(const std::vector<PHAssetRef>& assets, CGSize targetSize,
                                    PHImageContentMode contentMode, const PHImageRequestOptions& options);
    void stopCachingImagesForAllAssets();
    /// Number of images held (for tests and memory checks).
    size_t cachedImageCount() const;

private:
    bool highQuality_ = true;
};
