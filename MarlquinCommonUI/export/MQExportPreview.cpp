// The export sheet's preview: the still's picture or the movie's player, fitted to the media's shape
// with its shadow (MQExportPreview.h).
#include "MQExportPreview.h"

#include "MQExportMediaVCQueues.h"

#include "MarlquinCommonUI/helpers/MQVideoHelper.h"

#include <AVFoundation/AVAsset.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIBezierPath.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>

#include <algorithm>
#include <cmath>

using namespace export_media;

namespace {

// Runs clockwise on screen from the left end of the top edge, one straight side and one quarter
// arc at a time. Angles follow UIKit's downward y axis (-π/2 is up, 0 is right), so each arc ends
// where the next side starts.
UIBezierPathRef roundedRectPath(CGRect r, CGFloat radius) {
    // The radius is held to half the shorter side, or opposite arcs would overlap: a 100 × 20
    // rectangle asked for 14 gets 10. A negative radius becomes 0, which gives square corners.
    radius = std::max<CGFloat>(0, std::min({radius, r.size.width / 2, r.size.height / 2}));
    auto path = UIBezierPath::bezierPath();
    const CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
    path->moveToPoint(CGPointMake(x0 + radius, y0));
    path->addLineToPoint(CGPointMake(x1 - radius, y0));
    path->addArcWithCenter(CGPointMake(x1 - radius, y0 + radius), radius, -M_PI / 2, 0, true);
    path->addLineToPoint(CGPointMake(x1, y1 - radius));
    path->addArcWithCenter(CGPointMake(x1 - radius, y1 - radius), radius, 0, M_PI / 2, true);
    path->addLineToPoint(CGPointMake(x0 + radius, y1));
    path->addArcWithCenter(CGPointMake(x0 + radius, y1 - radius), radius, M_PI / 2, M_PI, true);
    path->addLineToPoint(CGPointMake(x0, y0 + radius));
    path->addArcWithCenter(CGPointMake(x0 + radius, y0 + radius), radius, M_PI, 1.5 * M_PI, true);
    path->closePath();
    return path;
}

}  // namespace

// The object has to be owned by a shared_ptr before its loading and layout methods are called:
// their callbacks come back through weak_from_this(), and with an empty weak pointer they would
// end without showing anything.
MQExportPreview::MQExportPreview(const MQExportMediaOutlets& views, std::shared_ptr<MQExportMediaViewOptions> options,
                                 std::shared_ptr<const MQExportStill> still, std::function<bool()> isSheetSmall)
    : views_(views), options_(std::move(options)), still_(std::move(still)), isSheetSmall_(std::move(isSheetSmall)) {}

// ---- the still ----

void MQExportPreview::loadPreviewImage() {
    auto preview = views_.previewImageView.lock();
    if (!preview || !still_->editedBytes()) return;
    // Reading the bytes' size and shrinking or decoding them all happen on a worker: the bytes are
    // a full-size still, and even copying them is more than a frame's worth of main-thread time.
    const CGSize bounds = preview->bounds().size;
    // The bounds were read above, on the calling thread, because views belong to the main thread;
    // the worker gets only the copied size and a weak pointer.
    std::weak_ptr<MQExportPreview> weak = weak_from_this();
    ++pendingPreparations_;
    dispatch_async(background(), [weak, bounds] {
        // The preview is locked just long enough to fetch the bytes, so a long decode does not
        // keep it alive after the sheet has closed. The inner function lets every early return
        // still reach the count at the end.
        auto decoded = [&]() -> std::shared_ptr<UIImage> {
            std::shared_ptr<const NSData> bytes;
            if (auto self = weak.lock()) bytes = self->still_->editedBytes();
            if (!bytes) return nullptr;
            auto size = encodedImageSize(bytes);
            if (!size) return nullptr;
            if (!MQImageHelper::isResizeNeeded(*size, bounds)) return UIImage::imageWithData(*bytes);
            // Bytes that need no shrinking were decoded as they are on the line above; from here
            // on the picture is made smaller, and a limit of zero or less gives no picture.
            const CGFloat limit = MQImageHelper::getMaxSizeLimitForResize(bounds);
            if (limit <= 0) return nullptr;
            MQImageHelper helper;
            std::optional<NSData> small;
            try {
                // The result comes through a callback that writes to a local variable, so this
                // relies on the callback having run before the call returns. A
                // MQCreateImageDataError leaves `small` empty, which ends as no picture.
                helper.resizeImageUsingImageIO(MQImageSourceType::data(bytes), limit, true, false,
                                               [&](const std::optional<NSData>& d) { small = d; });
            } catch (const MQCreateImageDataError&) {}
            return small ? UIImage::imageWithData(*small) : nullptr;
        }();
        // A failed decode is dropped here, and a picture already on show stays.
        if (decoded)
            onMain([weak, decoded] {
                if (auto self = weak.lock()) self->setPreviewImage(decoded);
            });
        // The count falls once the picture is queued for the main thread, which can be before it
        // is shown. If the preview is gone, its counter went with it.
        if (auto self = weak.lock()) --self->pendingPreparations_;
    });
}

void MQExportPreview::setPreviewImage(const std::shared_ptr<UIImage>& image) {
    if (auto a = views_.previewActivityIndicatorView.lock()) a->stopAnimating();
    auto preview = views_.previewImageView.lock();
    if (!preview) return;
    // A later picture replaces the present one at once; fading again would make the preview
    // flicker at each reload.
    if (preview->image()) {
        preview->setImage(image);
        return;
    }
    const double fade = options_->animationTimeForImagePreviewFadeIn;
    std::weak_ptr<UIImageView> weakPreview = preview;
    UIView::transitionWithView(preview, fade, UIViewAnimationOptionTransitionCrossDissolve, [weakPreview, image] {
        if (auto p = weakPreview.lock()) p->setImage(image);
    });
    if (auto shadow = views_.shadowView.lock()) {
        std::weak_ptr<UIView> weakShadow = shadow;
        // The sheet's height is asked for now, when the picture arrives, as it may have changed
        // during the decode. Without a function the sheet counts as not small.
        const bool smallSheet = isSheetSmall_ && isSheetSmall_();
        // The shadow's fade ends 0.05 s before the picture's: 0.45 gives 0.40. A fade shorter than
        // 0.05 would go negative, so it stops at 0.
        UIView::transitionWithView(shadow, std::max(0.0, fade - 0.05),
                                   UIViewAnimationOptionTransitionCrossDissolve |
                                       UIViewAnimationOptionAllowUserInteraction |
                                       UIViewAnimationOptionAllowAnimatedContent,
                                   [weakShadow, smallSheet] {
                                       if (auto s = weakShadow.lock()) s->setHidden(smallSheet);
                                   });
    }
}

// ---- the movie ----

void MQExportPreview::setupVideoPlayer(const NSURL& url, std::function<bool()> muted, std::function<void()> opened) {
    // Opening the file and reading its track table take longer than a frame of the
    // screen: they are done on a worker, as the asset's asynchronous key loading does.
    auto asset = AVURLAsset::URLAssetWithURL(url);
    std::weak_ptr<MQExportPreview> weak = weak_from_this();
    ++pendingPreparations_;
    // The callback holds the asset, which keeps it alive while its keys load.
    asset->loadValuesAsynchronouslyForKeys({"playable", "tracks", "duration"}, [weak, asset, muted, opened] {
        onMain([weak, asset, muted, opened] {
            auto self = weak.lock();
            if (!self) return;  // closed meanwhile: nothing is made
            self->playerAssetLoaded(asset, muted);
            if (opened) opened();
            --self->pendingPreparations_;
        });
    });
}

void MQExportPreview::playerAssetLoaded(const std::shared_ptr<AVAsset>& asset, const std::function<bool()>& muted) {
    // A shape already known is kept, so the asset is asked for its resolution only when there is
    // none.
    if (!assetSize_) assetSize_ = MQVideoHelper::getResolution(asset);
    moviePlayer_ = std::make_unique<MQLoopingMoviePlayer>(asset, muted ? muted() : false);
    if (auto preview = views_.previewImageView.lock()) moviePlayer_->showIn(*preview);
    if (auto a = views_.previewActivityIndicatorView.lock()) a->stopAnimating();
    // The order matters: layoutPreview() moves the constraints and lays the preview out at once,
    // and only then are its bounds right for the player's layer. The other way round the layer
    // would be fitted to the old bounds.
    layoutPreview();
    updatePlayerLayerFrame();
}

// The player's layer does not follow the preview's constraints by itself, so this is needed after
// each change of the preview's bounds. Before the movie is open it does nothing.
void MQExportPreview::updatePlayerLayerFrame() {
    auto preview = views_.previewImageView.lock();
    if (preview && moviePlayer_) moviePlayer_->fitTo(preview->bounds());
}

void MQExportPreview::play() {
    if (moviePlayer_) moviePlayer_->play();
}

void MQExportPreview::pause() {
    if (moviePlayer_) moviePlayer_->pause();
}

void MQExportPreview::togglePlayback() {
    if (moviePlayer_) moviePlayer_->togglePlayback();
}

void MQExportPreview::setMuted(bool muted) {
    if (moviePlayer_) moviePlayer_->setMuted(muted);
}

void MQExportPreview::pauseForBackground() {
    // Has to be read before pause(), which would make the answer false.
    wasPlaying_ = !moviePlayer_ || moviePlayer_->isPlaying();
    pause();
}

// The flag is false until pauseForBackground() has run, so a resume without an earlier pause
// starts nothing. It is not cleared here: each pause sets it anew.
void MQExportPreview::resumeFromBackground() {
    if (wasPlaying_) play();
}

std::shared_ptr<AVQueuePlayer> MQExportPreview::player() const {
    return moviePlayer_ ? moviePlayer_->player() : nullptr;
}

std::shared_ptr<AVPlayerLayer> MQExportPreview::playerLayer() const {
    return moviePlayer_ ? moviePlayer_->layer() : nullptr;
}

// ---- the frame ----

void MQExportPreview::layoutPreview() {
    // A movie's shape is known once its tracks are read (playerAssetLoaded).
    if (!assetSize_) assetSize_ = still_->assetSize();
    // For a movie still being opened this is the normal way out; playerAssetLoaded() calls again
    // once the shape is known.
    if (!assetSize_) return;
    fitPreviewToAsset();
    // Laid out now, not at the next pass, so that a caller can read the new bounds as soon as this
    // returns.
    if (auto p = views_.previewImageView.lock()) p->layoutIfNeeded();
    std::weak_ptr<MQExportPreview> weak = weak_from_this();
    // The shadow waits for the next turn of the main queue and is laid out first, since its path
    // is made from its own bounds.
    onMain([weak] {
        if (auto self = weak.lock()) {
            if (auto s = self->views_.shadowView.lock()) s->layoutIfNeeded();
            self->updatePreviewShadow();
        }
    });
}

void MQExportPreview::fitPreviewToAsset() {
    auto container = views_.previewContainerView.lock();
    // A width of zero would divide by zero below, and a container not laid out yet has no shape to
    // compare with.
    if (!container || !assetSize_ || assetSize_->width <= 0) return;
    const CGFloat H = container->bounds().size.height, W = container->bounds().size.width;
    if (W <= 0 || H <= 0) return;
    const CGFloat r = assetSize_->height / assetSize_->width;
    // A constant that already has the value is not set again, which spares a layout pass.
    auto set = [](const std::weak_ptr<NSLayoutConstraint>& c, CGFloat v) {
        if (auto k = c.lock(); k && k->constant() != v) k->setConstant(v);
    };
    // Media taller in shape than the container: 16 points stay free above and below, and the sides
    // share the rest. In a container 400 wide and 300 high, a 1000 × 2000 still (r = 2) is 268
    // high and 134 wide, so each side gets (400 - 134) / 2 = 133.
    if (r > H / W) {
        const CGFloat side = (W - (H - 32) / r) * 0.5;
        set(views_.previewImageViewLeadingConstraint, side);
        set(views_.previewImageViewTrailingConstraint, side);
        set(views_.previewImageViewTopConstraint, 16);
        set(views_.previewImageViewBottomConstraint, 16);
    } else if (r < H / W) {
        // Media wider in shape: the 16 points are at the sides. In the same 400 × 300 container, a
        // 1920 × 1080 movie (r = 0.5625) is 368 wide and 207 high, which leaves 46.5 above and
        // below.
        const CGFloat tb = (H - r * (W - 32)) * 0.5;
        set(views_.previewImageViewTopConstraint, tb);
        set(views_.previewImageViewBottomConstraint, tb);
        set(views_.previewImageViewLeadingConstraint, 16);
        set(views_.previewImageViewTrailingConstraint, 16);
    }
}

void MQExportPreview::updatePreviewShadow() {
    auto shadow = views_.shadowView.lock();
    if (!shadow || !assetSize_) return;
    if (!options_->isShadowEnabledForPreview) {
        shadow->setHidden(true);
        return;
    }
    const bool light = shadow->traitCollection().userInterfaceStyle != UIUserInterfaceStyleDark;
    const CGRect b0 = shadow->bounds();
    // The layer is set up again only when the size or the appearance differs from last time.
    // Whatever else the shadow is made to depend on has to join this test, or a change to it will
    // not show.
    if (shadowFor_ && shadowFor_->width == b0.size.width && shadowFor_->height == b0.size.height &&
        shadowLight_ == light)
        return;
    shadowFor_ = b0.size;
    shadowLight_ = light;
    // With a clear background the layer has nothing of its own to cast a shadow, so the shadow
    // comes wholly from the path set below.
    shadow->setBackgroundColor(UIColor::clearColor());
    auto layer = shadow->layer();
    layer->setShadowOffset(CGSizeMake(0, 0));
    layer->setShadowColor(UIColor::blackColor()->CGColor());
    layer->setShadowOpacity(light ? 0.1f : 0.2f);
    layer->setShadowRadius(14);
    const CGRect b = shadow->bounds();
    // The shape reaches 6 points past the view on each side: bounds of 200 × 100 give a 212 × 112
    // rectangle starting at (-6, -6).
    auto path = roundedRectPath(CGRectMake(-6, -6, b.size.width + 12, b.size.height + 12), options_->previewRadius);
    layer->setShadowPath(path->CGPath());
}
