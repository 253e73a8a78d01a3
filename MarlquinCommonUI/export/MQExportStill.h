#pragma once
// The export sheet's still and its export bytes, apart from any view. The host's picture, file or
// bytes become the still's bytes (`imageData`, shared with the host, never copied). The export bytes
// are the still re-encoded on a worker in the stored format and size (or the still's own bytes when
// they already are), kept under a ticket so that only the newest request's bytes stay; a target ships
// them (MQExportTargets.h), the preview shows them (MQExportPreview.h).
#include "MQExportBytesStore.h"
#include "MQExportMediaViewOptions.h"
#include "MarlquinCommonUI/media/MQExportMediaTypes.h"

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class UIImage;

class MQExportStill : public std::enable_shared_from_this<MQExportStill> {
public:
    /// The export bytes with the format and size they were made in.
    using EditedImage = MQExportBytesStore::Bytes;

    /// `options`: the compression qualities a re-encoding reads.
    explicit MQExportStill(std::shared_ptr<MQExportMediaViewOptions> options);

    /// Takes the still of the media (a movie leaves everything as it is).
    void setMedia(const MQMediaData& mediaData);
    /// Takes a picture the host rendered for export as the still.
    void setRenderedImage(std::shared_ptr<UIImage> image) { image_ = std::move(image); }

    /// Makes the still's bytes (a picture is encoded as JPEG, a file read) and keeps them as the
    /// export bytes in their own format at the original size.
    void prepareImageData();
    /// Makes the export bytes in the stored format and size on a worker (a custom render is written
    /// at its own size); `completion` runs there once they are kept or failed. With `showPreview`,
    /// the newest request's bytes are decoded there too and handed to it.
    void prepareExportImageData(std::function<void()> completion, bool customRender,
                                std::function<void(const std::shared_ptr<UIImage>&)> showPreview);
    /// Background preparations not ended yet.
    int pendingPreparations() const { return pendingPreparations_.load(); }
    /// Whether the last preparation found the still unreadable (its bytes are no picture, or do not decode).
    bool isUnreadable() const { return unreadable_.load(); }

    /// Whether the export bytes were made in the stored format and size.
    bool isEditedImageCurrent() const;
    /// The export bytes, shared (null when there are none): no copy.
    std::shared_ptr<const NSData> editedBytes() const { return edited_.data(); }
    std::optional<NSData> editedImageData() const;
    /// The still's own bytes, shared with the host (null before they are made).
    const std::shared_ptr<const NSData>& imageData() const { return imageData_; }
    /// The still's shape: the picture's size, else read from the bytes' properties (the host's own
    /// bytes when there are some, else the export bytes), decoding them only when that fails.
    std::optional<CGSize> assetSize() const;

private:
    std::shared_ptr<MQExportMediaViewOptions> options_;
    std::shared_ptr<UIImage> image_;
    std::optional<NSURL> imageURL_;
    std::shared_ptr<const NSData> imageData_;  // the host's bytes, shared with it
    MQExportBytesStore edited_;                // the export bytes
    std::atomic<int> pendingPreparations_{0};
    std::atomic<bool> unreadable_{false};
};
