/*
 * Loads a thumbnail, a resource list or a local-availability flag for one asset, each as an
 * operation with its own serial queue. Results are written and callbacks copied in one block on
 * that queue, then the callbacks run outside it, so they may call the getters. Calling a getter or
 * setter from a block already on the queue would deadlock, since they use dispatch_sync. The
 * thumbnail may receive several images and finishes at the first; the other two do their work
 * inside main() and finish there, cancelled or not.
 */
#include "MQAssetOperations.h"

#include <AVFoundation/AVMediaFormat.h>
#include <UIKit/UIImage.h>

#include <cmath>
#include <set>
#include <string>

namespace {

dispatch_queue_t makeQueue(const char* label) { return dispatch_queue_create(label, DISPATCH_QUEUE_SERIAL); }

}  // namespace

// ---- Thumbnail ----

FetchAssetImageOperation::FetchAssetImageOperation(PHAssetRef asset_, PHImageContentMode contentMode_,
                                                   PHImageRequestOptionsDeliveryMode deliveryMode_,
                                                   bool isAssetDeliverySynchronous_, CGSize size_,
                                                   std::shared_ptr<MQPhotosHelper> helper)
    : queue(makeQueue("com.marlquin.reelmoth.picker.fetchassetimage")),
      photosHelper(helper ? std::move(helper) : std::make_shared<MQPhotosHelper>()),
      asset(std::move(asset_)),
      size(size_),
      contentMode(contentMode_),
      deliveryMode(deliveryMode_),
      isAssetDeliverySynchronous(isAssetDeliverySynchronous_) {}

std::optional<PHImageRequestID> FetchAssetImageOperation::requestID() const {
    const auto id = requestID_.load();
    return id == PHInvalidImageRequestID ? std::nullopt : std::optional<PHImageRequestID>(id);
}

std::shared_ptr<UIImage> FetchAssetImageOperation::highResImage() const {
    std::shared_ptr<UIImage> out;
    dispatch_sync(queue, [&] { out = highResImage_; });
    return out;
}

// Both pointers are read in one block, so a reader cannot catch the moment between storing the
// large image and dropping the small one.
std::shared_ptr<UIImage> FetchAssetImageOperation::bestAvailableImage() const {
    std::shared_ptr<UIImage> out;
    dispatch_sync(queue, [&] { out = highResImage_ ? highResImage_ : lowResImage_; });
    return out;
}

void FetchAssetImageOperation::setOnCompletion(ImageCallback callback) {
    dispatch_sync(queue, [&] { onCompletion_ = std::move(callback); });
}

void FetchAssetImageOperation::setOnHighResImage(ImageCallback callback) {
    dispatch_sync(queue, [&] { onHighResImage_ = std::move(callback); });
}

// Points times scale gives pixels, and both sides must reach the target. For a target of 281.25 by
// 281.25, an image of 140 points at scale 2 has 280 pixels and counts as small; 141 points give
// 282 and count as large. A null image takes the small path and is still passed to the completion.
void FetchAssetImageOperation::handle(const std::shared_ptr<UIImage>& image) {
    // Images come in whole pixels: a target of 281.25 is met by 281.
    const bool large = image && image->size().width * image->scale() >= std::round(size.width) &&
                       image->size().height * image->scale() >= std::round(size.height);
    ImageCallback onHigh, onCompletion;
    dispatch_sync(queue, [&] {
        if (large) {
            highResImage_ = image;
            // Once the large image is held, the small one has no further use and its memory can
            // go.
            lowResImage_.reset();
        } else {
            lowResImage_ = image;
        }
        onHigh = onHighResImage_;
        onCompletion = onCompletion_;
    });
    if (large && onHigh) onHigh(image);
    // Cancelling mutes this callback only; the high-resolution one above still fires for a large
    // image.
    if (!isCancelled() && onCompletion) onCompletion(image);
    // A quick small image has already finished the operation, so the larger one that follows must
    // not announce it again.
    if (state() != State::finished) setState(State::finished);
}

void FetchAssetImageOperation::main() {
    // The operation stays alive until its results are in.
    auto self = std::static_pointer_cast<FetchAssetImageOperation>(shared_from_this());
    const PHImageRequestID id =
        photosHelper->fetchAssetThumbnail(asset, size, contentMode, deliveryMode, isAssetDeliverySynchronous,
                                          [self](std::shared_ptr<UIImage> image) { self->handle(image); });
    requestID_ = id;
    // A cancel() made before the ID was stored had no request to stop, so it is repeated here.
    if (isCancelled()) photosHelper->cancelRequest(id);
}

void FetchAssetImageOperation::cancel() {
    if (auto id = requestID()) photosHelper->cancelRequest(*id);
    MQAsyncOperation::cancel();
}

// ---- Resources ----

FetchAssetResourcesOperation::FetchAssetResourcesOperation(PHAssetRef asset_)
    : queue(makeQueue("com.marlquin.mqc.picker.assetresources")), asset(std::move(asset_)) {}

std::optional<std::vector<PHAssetResourceRef>> FetchAssetResourcesOperation::assetResources() const {
    std::optional<std::vector<PHAssetResourceRef>> out;
    dispatch_sync(queue, [&] { out = assetResources_; });
    return out;
}

// Works on one snapshot of the list. A resource whose size is missing or not a number adds 0, and
// an empty list gives 0 rather than none.
std::optional<float> FetchAssetResourcesOperation::totalFileSizeBytes() const {
    auto resources = assetResources();
    if (!resources) return std::nullopt;
    float total = 0;
    for (auto& r : *resources) {
        Plist size = r->valueForKey("fileSize");
        total += size.isNumber() ? float(uint64_t(size.integerValue())) : 0.0f;
    }
    return total;
}

// Both types must be present, in any order and possibly among others: a DNG alone gives false.
// Identifiers are compared as exact strings, so a related type does not count.
bool FetchAssetResourcesOperation::rawPlus(const char* type) const {
    auto resources = assetResources();
    if (!resources) return false;
    std::set<std::string> types;
    for (auto& r : *resources) types.insert(r->uniformTypeIdentifier());
    return types.count(AVFileTypeDNG) && types.count(type);
}

bool FetchAssetResourcesOperation::isRawPlusJPEG() const { return rawPlus("public.jpeg"); }
bool FetchAssetResourcesOperation::isRawPlusHEIC() const { return rawPlus("public.heic"); }

void FetchAssetResourcesOperation::setOnCompletion(ResourcesCallback callback) {
    dispatch_sync(queue, [&] { onCompletion_ = std::move(callback); });
}

void FetchAssetResourcesOperation::main() {
    auto resources = PHAssetResource::assetResourcesForAsset(asset);
    // After a cancel the list is dropped, so assetResources() stays none and no callback is made.
    if (!isCancelled()) {
        ResourcesCallback callback;
        dispatch_sync(queue, [&] {
            assetResources_ = resources;
            callback = onCompletion_;
        });
        if (callback) callback(resources);
    }
    // Outside the condition, because a cancelled operation must also reach finished or its queue
    // would keep waiting for it. The callback has returned by then, so dependent operations start
    // after it.
    setState(State::finished);
}

// ---- Availability ----

AssetAvailabilityOperation::AssetAvailabilityOperation(PHAssetRef asset_)
    : queue(makeQueue("com.marlquin.mqc.picker.assetavailability")), asset(std::move(asset_)) {}

std::optional<bool> AssetAvailabilityOperation::isLocallyAvailable() const {
    std::optional<bool> out;
    dispatch_sync(queue, [&] { out = isLocallyAvailable_; });
    return out;
}

void AssetAvailabilityOperation::setOnCompletion(std::function<void(bool)> callback) {
    dispatch_sync(queue, [&] { onCompletion_ = std::move(callback); });
}

void AssetAvailabilityOperation::main() {
    const bool available = MQPhotosHelper::isAssetLocallyAvailable(asset);
    // A cancelled check leaves the answer at none, which readers can tell apart from false.
    if (!isCancelled()) {
        std::function<void(bool)> callback;
        dispatch_sync(queue, [&] {
            isLocallyAvailable_ = available;
            callback = onCompletion_;
        });
        if (callback) callback(available);
    }
    setState(State::finished);
}
