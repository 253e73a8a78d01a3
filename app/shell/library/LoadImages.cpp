/*
 * Runs photo library requests on a global queue and remembers each running one by asset and pixel
 * size. The background block issues the request and then enters its identifier in the table, while
 * the result handler removes it at the last delivery. Cancelling looks the identifier up under the
 * same key, so both sides must arrive at the same pixel size. One mutex guards the table and the
 * flag that settles which of the two comes first.
 */
#include "LoadImages.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGeometry.h>
#include <UIKit/UIImage.h>

#include <atomic>
#include <mutex>

namespace {

// A function-local static is built at first use, and C++11 makes that construction thread-safe.
std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}

// Touch the table only with tableMutex() held, since background blocks, result handlers and
// callers all reach it.
std::map<std::string, PHImageRequestID>& table() {
    static std::map<std::string, PHImageRequestID> t;
    return t;
}

}  // namespace

std::string LoadImages::requestKey(const std::string& localIdentifier, CGSize pixelSize) {
    return localIdentifier + "_" + NSStringFromCGSize(pixelSize);
}

PHImageRequestID LoadImages::loadImageFromAsset(const PHAssetRef& asset, CGSize size,
                                                PHAssetImageProgressHandler progressHandler, bool isAsynchronous,
                                                PHImageRequestOptionsDeliveryMode deliveryMode,
                                                CompletionBlock completionBlock, FinalBlock finalCompletionBlock) {
    if (!asset) return PHInvalidImageRequestID;
    // The lambda copies the asset and the blocks, because it runs after the caller's arguments may
    // be gone.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [=] {
        PHImageRequestOptions options;
        options.deliveryMode = deliveryMode;
        options.networkAccessAllowed = true;
        options.progressHandler = progressHandler;
        // A synchronous request blocks the global queue's thread, not the caller.
        options.synchronous = !isAsynchronous;
        const std::string key = requestKey(asset->localIdentifier(), size);
        // The result may arrive before the identifier is known (synchronous
        // requests); only a request still running is entered in the table.
        auto done = std::make_shared<std::atomic<bool>>(false);
        PHImageRequestID id = PHImageManager::defaultManager()->requestImageForAsset(
            asset, size, PHImageContentMode::aspectFit, options,
            [=](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
                // A degraded image is followed by a better one, so its entry stays; a
                // full-quality, cancelled or failed delivery ends the request.
                if (!info.resultIsDegraded || info.cancelled || info.error) {
                    std::lock_guard lock(tableMutex());
                    done->store(true);
                    auto it = table().find(key);
                    // A second request for the same key overwrites the entry. If 7 was replaced by
                    // 8, the end of 7 must leave 8 in place so that it can still be cancelled.
                    if (it != table().end() && it->second == info.requestID) table().erase(it);
                }
                // The lock is released by now, so a block may call currentRequests() or
                // cancelRequestForAsset() without deadlock.
                if (image) {
                    if (completionBlock) completionBlock(image, info);
                    if (finalCompletionBlock) finalCompletionBlock(image);
                    LogDebug("FINISHED BLOCK!!!!!!");
                } else if (completionBlock) {
                    completionBlock(nullptr, info);
                }
            });
        std::lock_guard lock(tableMutex());
        // When the handler has already finished, nothing would ever erase an entry made here.
        // Testing the flag under the handler's mutex leaves two orders: the flag is set and the
        // entry skipped, or the entry is made and the handler erases it.
        if (!done->load() && id != PHInvalidImageRequestID) table()[key] = id;
    });
    return PHInvalidImageRequestID;
}

void LoadImages::cancelImageRequest(PHImageRequestID requestID) {
    PHImageManager::defaultManager()->cancelImageRequest(requestID);
}

void LoadImages::cancelRequestForAsset(const PHAssetRef& asset, CGSize size) {
    if (!asset) return;
    // The maximum size is a marker, not a measure, and scaling it would miss its key. Other sizes
    // go from points to pixels: 100 x 100 at scale 2 is looked up as "{200, 200}".
    if (size.width != PHImageManagerMaximumSize.width) {
        CGFloat scale = UIScreen::mainScreen()->scale();
        size = CGSizeMake(size.width * scale, size.height * scale);
    }
    PHImageRequestID id = PHInvalidImageRequestID;
    {
        std::lock_guard lock(tableMutex());
        auto it = table().find(requestKey(asset->localIdentifier(), size));
        if (it == table().end()) return;
        id = it->second;
        table().erase(it);
    }
    // Called after the lock is released, since the result handler takes the same non-recursive
    // mutex.
    cancelImageRequest(id);
}

std::map<std::string, PHImageRequestID> LoadImages::currentRequests() {
    std::lock_guard lock(tableMutex());
    return table();
}
