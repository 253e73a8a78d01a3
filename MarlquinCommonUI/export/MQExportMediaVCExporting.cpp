// A target chosen on the export sheet. A still goes out as the export bytes: the still re-encoded on a
// worker in the stored format and size (or the source's own bytes when they already are), kept under a
// ticket so that only the newest request's bytes stay. A movie goes out in the selected form, made from
// it on a worker when it is not the movie itself (a GIF, a still+movie pair, a movie without sound).
// While either is made the progress overlay stands; then the target runs with what it ships
// (MQExportTargets.h).
#include "MQExportMediaVC.h"

#include "MQExportMediaVCQueues.h"

#include "MarlquinCommonUI/media/MQStoringManager.h"

#include <Foundation/NSLog.h>
#include <ImageIO/CGImageProperties.h>
#include <UIKit/UIImage.h>
#include <UIKit/UISegmentedControl.h>

using namespace export_media;

namespace {

/// The export bytes of a still in the format and size (a size is a limit; a custom render is
/// written at its own size), or none when the still cannot be read or encoded. Runs on a worker.
std::optional<MQExportMediaVC::EditedImage> encodeStill(const MQImageSourceType& source,
                                                        const std::shared_ptr<const NSData>& originalBytes,
                                                        MQImageFormatType format, MQImageExportSizeType size,
                                                        bool custom, double heicQ, double jpegQ) {
    using EditedImage = MQExportMediaVC::EditedImage;
    const auto full = MQImageHelper::uprightPixelSize(source);
    if (!full) return std::nullopt;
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
    if (!upright) return std::nullopt;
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

// ---- the export bytes ----

std::optional<NSData> MQExportMediaVC::editedImageData() const {
    auto bytes = edited_.data();
    if (!bytes) return std::nullopt;
    return *bytes;
}

bool MQExportMediaVC::editedImageIsCurrent() const { return edited_.isMadeIn(storedFormat(), storedSize()); }

void MQExportMediaVC::prepareExportImageData(std::function<void()> completion, bool refreshPreview) {
    // Everything the background step reads is taken here, on the main thread.
    const unsigned long ticket = edited_.takeTicket();
    auto format = storedFormat();
    auto size = storedSize();
    // The still's bytes are shared with the worker, never copied: they are not changed once
    // handed over.
    std::shared_ptr<const NSData> originalBytes = !image_ ? imageData_ : nullptr;
    const std::shared_ptr<UIImage> image = image_;
    const std::optional<NSURL> url = imageURL_;
    const bool custom = requiresCustomExportRender;
    const double heicQ = exportOptions_->compressionOptions->heicQuality();
    const double jpegQ = exportOptions_->compressionOptions->jpegQuality();
    auto weak = weakSelf();
    ++pendingPreparations_;
    dispatch_async(background(), [=] {
        auto finish = [&](std::optional<EditedImage> result) {
            auto self = weak.lock();
            if (!self) return;
            if (result) self->edited_.store(*result, ticket);
            if (completion) completion();
            if (refreshPreview && result && result->data && self->edited_.isNewest(ticket))
                if (auto decoded = UIImage::imageWithData(*result->data))
                    onMain([weak, decoded] {
                        if (auto s = weak.lock()) s->setPreviewImage(decoded);
                    });
            --self->pendingPreparations_;
        };
        std::optional<MQImageSourceType> source;
        if (image)
            source = MQImageSourceType::image(image);
        else if (originalBytes)
            source = MQImageSourceType::data(originalBytes);
        else if (url)
            source = MQImageSourceType::url(*url);
        if (!weak.lock() || !source || !format || !size) return finish(std::nullopt);
        finish(encodeStill(*source, originalBytes, *format, *size, custom, heicQ, jpegQ));
    });
}

// ---- a target chosen ----

void MQExportMediaVC::exportOptionSelected(MQExportMediaOptionType type) {
    if (pending_) return;
    pending_ = true;
    hapticEngine_.soft();
    if (!requiresCustomExportRender) {
        runWhenExportBytesAreCurrent(type);
        return;
    }
    showExportProgress();
    auto weak = weakSelf();
    auto owner = delegate;
    dispatch_async(background(), [weak, owner, type] {
        auto size = storedSize();
        auto d = owner.lock();
        std::shared_ptr<UIImage> rendered = size && d ? d->exportMediaVCRequestsExportImage(size->rawValue()) : nullptr;
        onMain([weak, rendered, type] {
            auto self = weak.lock();
            if (!self) return;
            if (!rendered) {
                // Nothing to export: the controls come back and the targets stay usable.
                self->endFailedExport();
                return;
            }
            self->image_ = rendered;
            self->prepareImageData();
            self->exportOnceBytesAreMade(type, false);
        });
    });
}

void MQExportMediaVC::runWhenExportBytesAreCurrent(MQExportMediaOptionType type) {
    // Still targets ship the export bytes under the stored format's name and
    // type, so the bytes must be of that format and size. Out-of-range
    // settings leave it to the target, which then does nothing.
    if (mediaType_ == MQMediaType::video) {
        runWhenMovieFormIsMade(type);
        return;
    }
    const bool needsBytes = mediaType_ == MQMediaType::image && type != MQExportMediaOptionType::pdf;
    if (!needsBytes || !storedFormat() || !storedSize() || editedImageIsCurrent()) {
        performExport(type);
        return;
    }
    showExportProgress();
    exportOnceBytesAreMade(type, true);
}

void MQExportMediaVC::exportOnceBytesAreMade(MQExportMediaOptionType type, bool hideProgress) {
    auto weak = weakSelf();
    prepareExportImageData(
        [weak, type, hideProgress] {
            onMain([weak, type, hideProgress] {
                auto self = weak.lock();
                if (!self) return;
                if (hideProgress) self->hideExportProgress();
                if (self->editedImageIsCurrent())
                    self->performExport(type);
                else
                    self->endFailedExport();
            });
        },
        false);
}

void MQExportMediaVC::runWhenMovieFormIsMade(MQExportMediaOptionType type) {
    auto form = selectedVideoExportType();
    if (!videoURL_ || !form) {
        performExport(type);  // nothing to ship: the target does nothing
        return;
    }
    // With the sound switched off the movie goes without its sound track (a GIF has none).
    const bool sound = sound_.isOn() || *form == MQVideoExportType::gif;
    if (movieForm_.areMade(*form, sound)) {
        performExport(type);
        return;
    }
    if (*form == MQVideoExportType::video && sound) {
        movieForm_ = {form, true, {*videoURL_}};
        performExport(type);
        return;
    }
    // The GIF, the pair or the silent movie is made from the movie in the background, under the overlay.
    showExportProgress();
    const NSURL movie = *videoURL_;
    const std::string name = MQExportTargets::safeFileName(exportOptions_->exportFileName);
    const double quality = exportOptions_->compressionOptions->heicQuality();
    auto weak = weakSelf();
    dispatch_async(background(), [weak, movie, name, quality, form, type, sound] {
        const std::vector<NSURL> files = MQMovieFormFiles::make(movie, *form, sound, name, quality);
        onMain([weak, files, form, type, sound] {
            auto self = weak.lock();
            if (!self) return;
            self->hideExportProgress();
            if (files.empty()) {
                NSLog("The %s could not be made from the movie", form->descriptiveName().c_str());
                self->endFailedExport();
                return;
            }
            self->movieForm_ = {form, sound, files};
            self->performExport(type);
        });
    });
}

void MQExportMediaVC::endFailedExport() {
    if (progressShown_) hideExportProgress();
    pending_ = false;
    hapticEngine_.failure();
}

std::shared_ptr<MQExportIconImageView> MQExportMediaVC::firstIcon(MQExportMediaOptionType type) const {
    for (auto& icon : allShareIconViews_)
        if (icon->exportMediaOptionType() == type) return icon;
    return nullptr;
}

void MQExportMediaVC::performExport(MQExportMediaOptionType type) {
    MQStoringManager::Statistics::increment(MQStoringManager::Statistics::Keys::totalAttemptedExports);
    pending_ = false;
    if (requiresCustomExportRender) {
        auto weak = weakSelf();
        after(1.0, [weak] {
            if (auto self = weak.lock()) self->hideExportProgress();
        });
    }
    if (type == MQExportMediaOptionType::pdf) {
        if (auto d = delegate.lock()) d->exportMediaVCDidSelectExportOption(type);
        return;
    }
    targets().run(type, shipment(), firstIcon(type));
}

MQExportTargets& MQExportMediaVC::targets() {
    if (!targets_) {
        auto weak = weakSelf();
        targets_ = std::make_shared<MQExportTargets>(sharedController(), exportOptions_, [weak] {
            if (auto self = weak.lock()) self->showExportSuccess(1.0);
        });
    }
    return *targets_;
}

// ---- what a target ships ----

std::optional<std::pair<std::string, std::string>> MQExportMediaVC::exportFileNameAndExtension() const {
    const std::string name = MQExportTargets::safeFileName(exportOptions_->exportFileName);
    if (mediaType_ == MQMediaType::video) {
        auto control = videoExportTypeSegmentControl.lock();
        const long index = control ? control->selectedSegmentIndex() : 0;
        if (index < 0 || size_t(index) >= availableVideoExportTypes.size()) return std::nullopt;
        return std::make_pair(name, availableVideoExportTypes[size_t(index)].fileExtension());
    }
    auto format = storedFormat();
    if (!format) return std::nullopt;
    return std::make_pair(name, format->fileExtension());
}

MQExportShipment MQExportMediaVC::shipment() const {
    MQExportShipment out;
    out.mediaType = mediaType_;
    out.bytes = edited_.data();
    out.format = storedFormat();
    out.movie = movieForm_;
    out.fileName = exportFileNameAndExtension();
    return out;
}
