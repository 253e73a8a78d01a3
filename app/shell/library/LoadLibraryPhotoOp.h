#pragma once
// LoadLibraryPhotoOp: asks the photo library for one asset's thumbnail and
// reports a quick low-quality image and then a sharp one. The operation ends
// (freeing its queue slot) at the first delivery; later deliveries of the same
// request are still stored and reported. Blocks run on the photo library's
// queue: their users move UI work to the main queue themselves.
#include "AsyncOperation.h"

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSError.h>
#include <Photos/PHAsset.h>
#include <Photos/PhotosTypes.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class UIImage;

class LoadLibraryPhotoOp : public AsyncOperation {
public:
    using ImageBlock = std::function<void(const std::shared_ptr<UIImage>& image)>;

    /// `completionBlock` gets each low-quality image, `finalCompletionBlock` each high-quality one.
    static std::shared_ptr<LoadLibraryPhotoOp> initWithAsset(PHAssetRef asset, CGSize size, ImageBlock completionBlock,
                                                             ImageBlock finalCompletionBlock);

    void main() override;
    /// Cancels the running image request, then marks the operation cancelled.
    void cancel() override;

    PHImageRequestID imageRequestID() const { return imageRequestID_.load(); }
    std::shared_ptr<UIImage> highQualityImage() const;
    std::shared_ptr<UIImage> lowQualityImage() const;
    const PHAssetRef& asset() const { return asset_; }
    CGSize size() const { return size_; }

    /// Sorts one delivered image (kept by the request's result handler). A
    /// request that ends without a picture and with an error reports it to the
    /// failure block (once), unless cancelled.
    void handleResult(const std::shared_ptr<UIImage>& image, bool requestCancelled, NSErrorPtr error = nullptr);
    /// Told when the picture cannot be had (the request's error). Set before the operation runs.
    void setFailureBlock(std::function<void(NSErrorPtr error)> block) { failureBlock_ = std::move(block); }

private:
    std::atomic<PHImageRequestID> imageRequestID_{PHInvalidImageRequestID};
    mutable std::mutex imagesMutex_;
    std::shared_ptr<UIImage> highQualityImage_;
    std::shared_ptr<UIImage> lowQualityImage_;
    PHAssetRef asset_;
    ImageBlock completionBlock1_;
    ImageBlock completionBlock2_;
    std::function<void(NSErrorPtr)> failureBlock_;
    CGSize size_{};
};
using LoadLibraryPhotoOpRef = std::shared_ptr<LoadLibraryPhotoOp>;
