#pragma once
// The grid's per-asset loads: a thumbnail (first a quick small image, then
// one at the cell's pixel size), the list of the asset's stored resources
// (file size, RAW pairing) and whether the asset is stored on this machine.
// Each operation keeps its results and callbacks behind its own serial
// queue, so the grid can read them and swap callbacks from the main thread
// while results arrive on others.

#include "MQAsyncOperation.h"
#include "MarlquinCommonUI/media/MQPhotosHelper.h"

#include <Dispatch/Dispatch.h>
#include <Photos/PHAssetResource.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UIImage;

class FetchAssetImageOperation : public MQAsyncOperation {
public:
    using ImageCallback = std::function<void(std::shared_ptr<UIImage>)>;

    /// With the grid's helper, its caching hints serve the request; without one the operation has its own.
    FetchAssetImageOperation(PHAssetRef asset, PHImageContentMode contentMode,
                             PHImageRequestOptionsDeliveryMode deliveryMode, bool isAssetDeliverySynchronous,
                             CGSize size, std::shared_ptr<MQPhotosHelper> photosHelper = nullptr);

    const dispatch_queue_t queue;
    const std::shared_ptr<MQPhotosHelper> photosHelper;
    const PHAssetRef asset;
    const CGSize size;
    const PHImageContentMode contentMode;
    const PHImageRequestOptionsDeliveryMode deliveryMode;
    const bool isAssetDeliverySynchronous;

    std::optional<PHImageRequestID> requestID() const;
    /// The image at least as large as `size` (rounded to whole pixels), read on `queue`.
    std::shared_ptr<UIImage> highResImage() const;
    /// The large image if there is one, else the last smaller one.
    std::shared_ptr<UIImage> bestAvailableImage() const;

    /// Told of every result (not once cancelled).
    void setOnCompletion(ImageCallback callback);
    /// Told when an image at least as large as `size` arrives.
    void setOnHighResImage(ImageCallback callback);

    void main() override;
    void cancel() override;

private:
    void handle(const std::shared_ptr<UIImage>& image);
    std::atomic<PHImageRequestID> requestID_{PHInvalidImageRequestID};
    std::shared_ptr<UIImage> lowResImage_, highResImage_;
    ImageCallback onCompletion_, onHighResImage_;
};

class FetchAssetResourcesOperation : public MQAsyncOperation {
public:
    using ResourcesCallback = std::function<void(std::optional<std::vector<PHAssetResourceRef>>)>;

    explicit FetchAssetResourcesOperation(PHAssetRef asset);

    const dispatch_queue_t queue;
    const PHAssetRef asset;

    std::optional<std::vector<PHAssetResourceRef>> assetResources() const;
    /// Sum of the resources' "fileSize"; none until they have been read.
    std::optional<float> totalFileSizeBytes() const;
    /// A DNG resource beside a JPEG (or HEIC) one; false until read.
    bool isRawPlusJPEG() const;
    bool isRawPlusHEIC() const;

    void setOnCompletion(ResourcesCallback callback);
    void main() override;

private:
    bool rawPlus(const char* type) const;
    std::optional<std::vector<PHAssetResourceRef>> assetResources_;
    ResourcesCallback onCompletion_;
};

class AssetAvailabilityOperation : public MQAsyncOperation {
public:
    explicit AssetAvailabilityOperation(PHAssetRef asset);

    const dispatch_queue_t queue;
    const PHAssetRef asset;

    std::optional<bool> isLocallyAvailable() const;
    void setOnCompletion(std::function<void(bool)> callback);
    void main() override;

private:
    std::optional<bool> isLocallyAvailable_;
    std::function<void(bool)> onCompletion_;
};
