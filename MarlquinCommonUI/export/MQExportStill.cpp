// The export sheet's still: its own bytes and its export bytes (MQExportStill.h).
#include "MQExportStill.h"

#include "MQExportMediaVCQueues.h"

#include <Foundation/NSLog.h>
#include <ImageIO/CGImageProperties.h>
#include <UIKit/UIImage.h>

using namespace export_media;

namespace {

/// The export bytes of a still in the format and size (a size is a limit; a custom render is
/// written at its own size), or none when the still cannot be read (`unreadable` is then set) or
/// encoded. Runs on a worker.
std::optional<MQExportStill::EditedImage> encodeStill(const MQImageSourceType& source,
                                                      const std::shared_ptr<const NSData>& originalBytes,
                                                      MQImageFormatType format, MQImageExportSizeType size, bool custom,
                                                      double heicQ, double jpegQ, bool& unreadable) {
    using EditedImage = MQExportStill::EditedImage;
    unreadable = false;
    const auto full = MQImageHelper::uprightPixelSize(source);
    if (!full) {
        unreadable = true;
        return std::nullopt;
    }
    // A size is a limit: a still within it is written at its own size, never enlarged.
    const CGSize target = MQImageHelper::exportPixelSize(*full, custom ? std::nullopt : size.sizeLimit());
    if (target == *full && MQImageHelper::getImageFormat(source) == format) {
        // Its own size in the source's own format: the source's bytes, unchanged.
        if (originalBytes) return EditedImage{originalBytes, format, size};
        if (source.kind() == MQImageSourceType::Kind::url)
            if (auto bytes = NSDataContentsOfFile(source.urlValue().path()))
                return EditedImage{std::make_shared<const NSData>(std::move(*bytes)), format, size};
    }
    // Re-encoded stills are written upright (orientation 1) and keep the photo's metadata.
    auto upright = MQImageHelper::uprightImage(source, target);
    if (!upright) {
        unreadable = true;
        return std::nullopt;
    }
    Plist properties = MQImageHelper::carriedMetadata(source, target);
    if (format == MQImageFormatType::heic)
        properties.setObject(Plist(heicQ), kCGImageDestinationLossyCompressionQuality);
    else if (format == MQImageFormatType::jpeg)
        properties.setObject(Plist(jpegQ), kCGImageDestinationLossyCompressionQuality);
    MQImageHelper helper;
    const MQImageSourceType toEncode = MQImageSourceType::image(upright);
    std::optional<NSData> encoded;
    try {
        helper.createImageData(toEncode, properties, format, [&](const std::optional<NSData>& d) { encoded = d; });
    } catch (const MQCreateImageDataError& e) {
        NSLog("Export encoding failed (%d)", int(e.code()));
    }
    if (!encoded || encoded->empty()) return std::nullopt;
    return EditedImage{std::make_shared<const NSData>(std::move(*encoded)), format, size};
}

}  // namespace

MQExportStill::MQExportStill(std::shared_ptr<MQExportMediaViewOptions> options) : options_(std::move(options)) {}

void MQExportStill::setMedia(const MQMediaData& mediaData) {
    switch (mediaData.kind()) {
    case MQMediaData::Kind::imageUIImage: image_ = mediaData.image(); break;
    case MQMediaData::Kind::imageURL: imageURL_ = mediaData.url(); break;
    case MQMediaData::Kind::imageData: imageData_ = mediaData.sharedData(); break;
    case MQMediaData::Kind::videoURL: break;
    }
}

// ---- the still's own bytes ----

void MQExportStill::prepareImageData() {
    if (image_) {
        NSData jpeg = UIImageJPEGRepresentation(image_, 0.9);
        imageData_ = jpeg.empty() ? nullptr : std::make_shared<const NSData>(std::move(jpeg));
    } else if (!imageData_) {
        if (!imageURL_) return;
        auto read = NSDataContentsOfFile(imageURL_->path());
        imageData_ = read ? std::make_shared<const NSData>(std::move(*read)) : nullptr;
    }
    if (imageData_) {
        auto format = MQImageHelper::getImageFormat(MQImageSourceType::data(imageData_));
        edited_.store({imageData_, format, MQImageExportSizeType(MQImageExportSizeType::original)},
                      edited_.takeTicket());
    }
}

std::optional<CGSize> MQExportStill::assetSize() const {
    if (image_) return image_->size();
    // Read from the bytes' properties (the host's own bytes when there are some, not a copy):
    // decoding a full-size still here would hold the main thread for the whole decode while
    // the sheet is being shown.
    const std::shared_ptr<const NSData> bytes = imageData_ ? imageData_ : edited_.data();
    if (!bytes) return std::nullopt;
    if (auto size = encodedImageSize(bytes)) return size;
    if (auto decoded = UIImage::imageWithData(*bytes)) return decoded->size();
    return std::nullopt;
}

// ---- the export bytes ----

std::optional<NSData> MQExportStill::editedImageData() const {
    auto bytes = edited_.data();
    if (!bytes) return std::nullopt;
    return *bytes;
}

bool MQExportStill::isEditedImageCurrent() const { return edited_.isMadeIn(storedFormat(), storedSize()); }

void MQExportStill::prepareExportImageData(std::function<void()> completion, bool customRender,
                                           std::function<void(const std::shared_ptr<UIImage>&)> showPreview) {
    // Everything the background step reads is taken here, on the main thread.
    const unsigned long ticket = edited_.takeTicket();
    auto format = storedFormat();
    auto size = storedSize();
    // The still's bytes are shared with the worker, never copied: they are not changed once
    // handed over.
    std::shared_ptr<const NSData> originalBytes = !image_ ? imageData_ : nullptr;
    const std::shared_ptr<UIImage> image = image_;
    const std::optional<NSURL> url = imageURL_;
    const double heicQ = options_->compressionOptions->heicQuality();
    const double jpegQ = options_->compressionOptions->jpegQuality();
    std::weak_ptr<MQExportStill> weak = weak_from_this();
    ++pendingPreparations_;
    dispatch_async(background(), [=] {
        auto finish = [&](std::optional<EditedImage> result) {
            auto self = weak.lock();
            if (!self) return;
            if (result) self->edited_.store(*result, ticket);
            if (completion) completion();
            if (showPreview && result && result->data && self->edited_.isNewest(ticket))
                if (auto decoded = UIImage::imageWithData(*result->data)) showPreview(decoded);
            --self->pendingPreparations_;
        };
        std::optional<MQImageSourceType> source;
        if (image)
            source = MQImageSourceType::image(image);
        else if (originalBytes)
            source = MQImageSourceType::data(originalBytes);
        else if (url)
            source = MQImageSourceType::url(*url);
        if (!weak.lock() || !format || !size) return finish(std::nullopt);
        bool unreadable = true;  // nothing to read is no picture either
        if (!source) {
            if (auto self = weak.lock(); self && self->edited_.isNewest(ticket)) self->unreadable_ = true;
            return finish(std::nullopt);
        }
        auto made = encodeStill(*source, originalBytes, *format, *size, customRender, heicQ, jpegQ, unreadable);
        if (auto self = weak.lock(); self && self->edited_.isNewest(ticket)) self->unreadable_ = unreadable;
        finish(std::move(made));
    });
}
