// A target chosen on the export sheet. A still goes out as the export bytes, made again first when
// they are not in the stored format and size (MQExportStill.h). A movie goes out in the selected form,
// made from it on a worker when it is not the movie itself (a GIF, a still+movie pair, a movie without
// sound). While either is made the progress overlay stands; then the target runs with what it ships
// (MQExportTargets.h).
#include "MQExportMediaVC.h"

#include "MQExportMediaVCQueues.h"

#include "MarlquinCommonUI/media/MQStoringManager.h"

#include <Foundation/NSLog.h>
#include <UIKit/UIImage.h>
#include <UIKit/UISegmentedControl.h>

using namespace export_media;

// ---- the export bytes ----

void MQExportMediaVC::prepareExportImageData(std::function<void()> completion, bool refreshPreview) {
    std::function<void(const std::shared_ptr<UIImage>&)> showPreview;
    if (refreshPreview) {
        auto weak = weakSelf();
        showPreview = [weak](const std::shared_ptr<UIImage>& decoded) {
            onMain([weak, decoded] {
                if (auto self = weak.lock(); self && self->preview_) self->preview_->setPreviewImage(decoded);
            });
        };
    }
    still_->prepareExportImageData(std::move(completion), requiresCustomExportRender, std::move(showPreview));
}

// ---- a target chosen ----

void MQExportMediaVC::exportOptionSelected(MQExportMediaOptionType type) {
    // One press, one export: a press while a target is still at work or while what it showed is up is
    // ignored, and so is a press of Save or Copy (which show nothing of their own) while the success
    // panel of their last export stands: the second press of a double click.
    if (pending_ || presentedViewController()) return;
    const bool showsNothingOfItsOwn =
        type == MQExportMediaOptionType::photoLibrary || type == MQExportMediaOptionType::systemCopy;
    if (showsNothingOfItsOwn && lastTarget_ == type && layout_ && layout_->isExportSuccessShown()) return;
    pending_ = true;
    hapticEngine_.soft();
    if (!requiresCustomExportRender) {
        runWhenExportBytesAreCurrent(type);
        return;
    }
    layout_->showExportProgress();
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
            self->still_->setRenderedImage(rendered);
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
    if (!needsBytes || !storedFormat() || !storedSize() || still_->isEditedImageCurrent()) {
        performExport(type);
        return;
    }
    layout_->showExportProgress();
    exportOnceBytesAreMade(type, true);
}

void MQExportMediaVC::exportOnceBytesAreMade(MQExportMediaOptionType type, bool hideProgress) {
    auto weak = weakSelf();
    prepareExportImageData(
        [weak, type, hideProgress] {
            onMain([weak, type, hideProgress] {
                auto self = weak.lock();
                if (!self) return;
                if (hideProgress) self->layout_->hideExportProgress();
                if (self->still_->isEditedImageCurrent()) {
                    self->performExport(type);
                    return;
                }
                self->endFailedExport();
                // Nothing can be shipped: said, as a movie the library refuses is.
                self->targets().refuse(type, self->still_->isUnreadable()
                                                 ? "The picture cannot be read: it is damaged or not a picture."
                                                 : "The picture could not be written in the chosen format.");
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
    layout_->showExportProgress();
    const NSURL movie = *videoURL_;
    const std::string name = MQExportTargets::safeFileName(exportOptions_->exportFileName);
    const double quality = exportOptions_->compressionOptions->heicQuality();
    auto weak = weakSelf();
    dispatch_async(background(), [weak, movie, name, quality, form, type, sound] {
        const std::vector<NSURL> files = MQMovieFormFiles::make(movie, *form, sound, name, quality);
        onMain([weak, files, form, type, sound] {
            auto self = weak.lock();
            if (!self) return;
            self->layout_->hideExportProgress();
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
    if (layout_->isExportProgressShown()) layout_->hideExportProgress();
    pending_ = false;
    hapticEngine_.failure();
}

void MQExportMediaVC::performExport(MQExportMediaOptionType type) {
    MQStoringManager::Statistics::increment(MQStoringManager::Statistics::Keys::totalAttemptedExports);
    if (requiresCustomExportRender) {
        auto weak = weakSelf();
        after(1.0, [weak] {
            if (auto self = weak.lock()) self->layout_->hideExportProgress();
        });
    }
    if (type == MQExportMediaOptionType::pdf) {
        pending_ = false;
        if (auto d = delegate.lock()) d->exportMediaVCDidSelectExportOption(type);
        return;
    }
    // The press stays pending until the target is through with it (a save until it is answered).
    lastTarget_ = type;
    auto weak = weakSelf();
    targets().run(type, shipment(), layout_->firstIcon(type), [weak] {
        if (auto self = weak.lock()) self->pending_ = false;
    });
}

MQExportTargets& MQExportMediaVC::targets() {
    if (!targets_) {
        auto weak = weakSelf();
        targets_ = std::make_shared<MQExportTargets>(sharedController(), exportOptions_, [weak] {
            if (auto self = weak.lock(); self && self->layout_->showExportSuccess(1.0)) self->hapticEngine_.success();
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
    out.bytes = still_->editedBytes();
    out.format = storedFormat();
    out.movie = movieForm_;
    out.fileName = exportFileNameAndExtension();
    return out;
}
