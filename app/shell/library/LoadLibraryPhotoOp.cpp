/*
 * Turns one image request into a queue operation that may deliver several times. main() starts the
 * request and returns, and its handler passes each delivery to handleResult(), which sorts the
 * image by its pixel size, stores it and calls the matching block. The images are shared between
 * the photo library's queue and readers, so a mutex guards them, while the request identifier is
 * atomic so that cancel() can read it from another thread.
 */
#include "LoadLibraryPhotoOp.h"

#include <Photos/PHImageManager.h>
#include <UIKit/UIImage.h>

std::shared_ptr<LoadLibraryPhotoOp> LoadLibraryPhotoOp::initWithAsset(PHAssetRef asset, CGSize size,
                                                                      ImageBlock completionBlock,
                                                                      ImageBlock finalCompletionBlock) {
    auto op = std::make_shared<LoadLibraryPhotoOp>();
    op->asset_ = std::move(asset);
    op->size_ = size;
    op->completionBlock1_ = std::move(completionBlock);
    op->completionBlock2_ = std::move(finalCompletionBlock);
    return op;
}

void LoadLibraryPhotoOp::main() {
    PHImageRequestOptions options;
    options.deliveryMode = PHImageRequestOptionsDeliveryMode::opportunistic;
    options.networkAccessAllowed = true;
    options.synchronous = false;
    // The handler holds a strong reference, so the operation outlives its queue while deliveries
    // can still come. shared_from_this() needs an operation owned by a shared_ptr, as
    // initWithAsset() makes it.
    auto self = std::static_pointer_cast<LoadLibraryPhotoOp>(shared_from_this());
    imageRequestID_ = PHImageManager::defaultManager()->requestImageForAsset(
        asset_, size_, PHImageContentMode::aspectFit, options,
        [self](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
            // An error counts only when there is no image and the result is not a degraded one.
            self->handleResult(image, info.cancelled, image || info.resultIsDegraded ? nullptr : info.error);
        });
}

void LoadLibraryPhotoOp::handleResult(const std::shared_ptr<UIImage>& image, bool requestCancelled, NSErrorPtr error) {
    if (!requestCancelled && image && !isCancelled()) {
        CGSize got = image->size();
        got.width *= image->scale();
        got.height *= image->scale();
        // One side is enough, because aspect fit leaves the other shorter. For a 200 x 200
        // request, a 4:3 photo of 100 x 75 points at scale 2 measures 200 x 150 and is high
        // quality; 60 x 45 pixels is low.
        bool high = got.height >= size_.height || got.width >= size_.width;
        {
            std::lock_guard lock(imagesMutex_);
            (high ? highQualityImage_ : lowQualityImage_) = image;
        }
        const ImageBlock& block = high ? completionBlock2_ : completionBlock1_;
        // The mutex is free again here, so the block may read highQualityImage() or
        // lowQualityImage().
        if (block) block(image);
    } else if (!requestCancelled && !image && error && !isCancelled()) {
        if (failureBlock_) failureBlock_(error);
    }
    // Reached by cancelled and failed deliveries too; otherwise the operation would hold its queue
    // slot.
    completeOperation();
}

void LoadLibraryPhotoOp::cancel() {
    PHImageRequestID id = imageRequestID_.load();
    // Before main() has stored an identifier there is no request to cancel, and only the operation
    // itself is marked.
    if (id != PHInvalidImageRequestID) PHImageManager::defaultManager()->cancelImageRequest(id);
    AsyncOperation::cancel();
}

std::shared_ptr<UIImage> LoadLibraryPhotoOp::highQualityImage() const {
    std::lock_guard lock(imagesMutex_);
    return highQualityImage_;
}

std::shared_ptr<UIImage> LoadLibraryPhotoOp::lowQualityImage() const {
    std::lock_guard lock(imagesMutex_);
    return lowQualityImage_;
}
