// The export sheet's preview. A still: the host's picture, file or bytes become the still's bytes
// (imageData_, shared with the host, never copied), and a picture downscaled to the preview's size is
// made from the export bytes on a worker and faded in. A movie: its tracks are read on a worker, then a
// looping, muted-as-asked player is put in the preview; a tap pauses or plays it.
#include "MQExportMediaVC.h"

#include "MQExportMediaVCQueues.h"

#include "MarlquinCommonUI/helpers/MQVideoHelper.h"

#include <AVFoundation/AVAsset.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>

#include <algorithm>

using namespace export_media;

// ---- the still ----

void MQExportMediaVC::prepareImageData() {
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
    auto weak = weakSelf();
    onMain([weak] {
        if (auto self = weak.lock()) self->loadPreviewImage();
    });
}

void MQExportMediaVC::updateMedia(const MQMediaData& mediaData) {
    switch (mediaData.kind()) {
    case MQMediaData::Kind::imageUIImage: image_ = mediaData.image(); break;
    case MQMediaData::Kind::imageURL: imageURL_ = mediaData.url(); break;
    case MQMediaData::Kind::imageData: imageData_ = mediaData.sharedData(); break;
    case MQMediaData::Kind::videoURL: return;
    }
    assetSize_.reset();
    prepareImageData();
    prepareExportImageData(nullptr, false);
}

void MQExportMediaVC::loadPreviewImage() {
    auto preview = previewImageView.lock();
    if (!preview || !edited_.isPresent()) return;
    // Reading the bytes' size and shrinking or decoding them all happen on a worker: the bytes are
    // a full-size still, and even copying them is more than a frame's worth of main-thread time.
    const CGSize bounds = preview->bounds().size;
    auto weak = weakSelf();
    ++pendingPreparations_;
    dispatch_async(background(), [weak, bounds] {
        auto decoded = [&]() -> std::shared_ptr<UIImage> {
            std::shared_ptr<const NSData> bytes;
            if (auto self = weak.lock()) bytes = self->edited_.data();
            if (!bytes) return nullptr;
            auto size = encodedImageSize(bytes);
            if (!size) return nullptr;
            if (!MQImageHelper::isResizeNeeded(*size, bounds)) return UIImage::imageWithData(*bytes);
            const CGFloat limit = MQImageHelper::getMaxSizeLimitForResize(bounds);
            if (limit <= 0) return nullptr;
            MQImageHelper helper;
            std::optional<NSData> small;
            try {
                helper.resizeImageUsingImageIO(MQImageSourceType::data(bytes), limit, true, false,
                                               [&](const std::optional<NSData>& d) { small = d; });
            } catch (const MQCreateImageDataError&) {}
            return small ? UIImage::imageWithData(*small) : nullptr;
        }();
        if (decoded)
            onMain([weak, decoded] {
                if (auto self = weak.lock()) self->setPreviewImage(decoded);
            });
        if (auto self = weak.lock()) --self->pendingPreparations_;
    });
}

void MQExportMediaVC::setPreviewImage(const std::shared_ptr<UIImage>& image) {
    if (auto a = previewActivityIndicatorView.lock()) a->stopAnimating();
    auto preview = previewImageView.lock();
    if (!preview) return;
    if (preview->image()) {
        preview->setImage(image);
        return;
    }
    const double fade = exportOptions_->animationTimeForImagePreviewFadeIn;
    std::weak_ptr<UIImageView> weakPreview = preview;
    UIView::transitionWithView(preview, fade, UIViewAnimationOptionTransitionCrossDissolve, [weakPreview, image] {
        if (auto p = weakPreview.lock()) p->setImage(image);
    });
    if (auto shadow = shadowView.lock()) {
        std::weak_ptr<UIView> weakShadow = shadow;
        const bool small = sheetSize == SheetSize::small;
        UIView::transitionWithView(shadow, std::max(0.0, fade - 0.05),
                                   UIViewAnimationOptionTransitionCrossDissolve |
                                       UIViewAnimationOptionAllowUserInteraction |
                                       UIViewAnimationOptionAllowAnimatedContent,
                                   [weakShadow, small] {
                                       if (auto s = weakShadow.lock()) s->setHidden(small);
                                   });
    }
}

// ---- the movie ----

void MQExportMediaVC::setupVideoPlayer(const NSURL& url) {
    // Opening the file and reading its track table take longer than a frame of the
    // screen: they are done on a worker, as the asset's asynchronous key loading does.
    auto asset = AVURLAsset::URLAssetWithURL(url);
    auto weak = weakSelf();
    ++pendingPreparations_;
    asset->loadValuesAsynchronouslyForKeys({"playable", "tracks", "duration"}, [weak, asset] {
        onMain([weak, asset] {
            auto self = weak.lock();
            if (!self) return;  // closed meanwhile: nothing is made
            self->playerAssetLoaded(asset);
            --self->pendingPreparations_;
        });
    });
}

void MQExportMediaVC::playerAssetLoaded(const std::shared_ptr<AVAsset>& asset) {
    if (!assetSize_) assetSize_ = MQVideoHelper::getResolution(asset);
    moviePlayer_ =
        std::make_unique<MQLoopingMoviePlayer>(asset, sound_.mutesPreview(exportOptions_->isAudioForVideoPreviewMuted));
    if (auto preview = previewImageView.lock()) moviePlayer_->showIn(*preview);
    if (auto a = previewActivityIndicatorView.lock()) a->stopAnimating();
    if (!isViewLoaded()) return;
    layoutPreview();
    updatePlayerLayerFrame();
    // The sheet may have reached its large height while the movie was being opened.
    if (sheetSize == SheetSize::large) moviePlayer_->play();
}

void MQExportMediaVC::updatePlayerLayerFrame() {
    auto preview = previewImageView.lock();
    if (preview && moviePlayer_) moviePlayer_->fitTo(preview->bounds());
}

void MQExportMediaVC::togglePlayback() {
    if (moviePlayer_) moviePlayer_->togglePlayback();
    if (exportOptions_->isHapticForVideoPreviewTapOn) hapticEngine_.soft();
}

std::shared_ptr<AVQueuePlayer> MQExportMediaVC::player() const {
    return moviePlayer_ ? moviePlayer_->player() : nullptr;
}

std::shared_ptr<AVPlayerLayer> MQExportMediaVC::playerLayer() const {
    return moviePlayer_ ? moviePlayer_->layer() : nullptr;
}
