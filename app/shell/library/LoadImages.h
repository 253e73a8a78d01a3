#pragma once
// LoadImages: full-size image requests for the library browser's import, run
// from a background queue with a progress handler, and their cancellation.
// Class operations only. Requests in flight are kept in one process-wide
// table under "<local identifier>_<pixel size>", so they can be cancelled by
// asset and size.
#include <CoreGraphics/CGGeometry.h>
#include <Photos/PHAsset.h>
#include <Photos/PHImageManager.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

class UIImage;

class LoadImages {
public:
    LoadImages() = delete;

    using CompletionBlock = std::function<void(const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info)>;
    using FinalBlock = std::function<void(const std::shared_ptr<UIImage>& image)>;

    /// Issues the request on the default-priority global queue and returns at
    /// once. The Photos request identifier is not known yet then, so the answer
    /// is always PHInvalidImageRequestID; cancel through cancelRequestForAsset.
    /// With an image: the completion block (when given) gets it and the
    /// information, then the final block (when given). Without one only the
    /// completion block is called.
    static PHImageRequestID loadImageFromAsset(const PHAssetRef& asset, CGSize size,
                                               PHAssetImageProgressHandler progressHandler, bool isAsynchronous,
                                               PHImageRequestOptionsDeliveryMode deliveryMode,
                                               CompletionBlock completionBlock, FinalBlock finalCompletionBlock);
    static void cancelImageRequest(PHImageRequestID requestID);
    /// `size` in points (PHImageManagerMaximumSize as it is).
    static void cancelRequestForAsset(const PHAssetRef& asset, CGSize size);
    /// A copy of the table of requests in flight.
    static std::map<std::string, PHImageRequestID> currentRequests();

    /// The table's key for an asset and a size in pixels.
    static std::string requestKey(const std::string& localIdentifier, CGSize pixelSize);
};
