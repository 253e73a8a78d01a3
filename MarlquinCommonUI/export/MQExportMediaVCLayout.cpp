// The export sheet's views: the row of target icons and the save button built from the options, the
// colours for light and dark, the sheet's three height classes (small: the controls alone; medium;
// large: the preview plays), the preview fitted to the picture's shape with its shadow, and the
// progress overlay and success panel that stand over the controls while a target runs.
#include "MQExportMediaVC.h"

#include "MQExportMediaVCQueues.h"

#include "MarlquinCommonUI/helpers/MQAnimationHelper.h"
#include "MarlquinCommonUI/helpers/MQViewStyling.h"

#include <AVFoundation/AVPlayer.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIBezierPath.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UISegmentedControl.h>
#include <UIKit/UIStackView.h>
#include <UIKit/UIVisualEffectView.h>

#include <algorithm>
#include <cmath>

using namespace export_media;

namespace {

// Builds the outline clockwise as seen on screen, starting at the left end of the top edge. Each
// arc begins exactly where the preceding line ends, so the outline has no extra joining segments;
// changing one corner's centre or angles breaks that join.
UIBezierPathRef roundedRectPath(CGRect r, CGFloat radius) {
    // The radius is held between 0 and half the shorter side, so opposite arcs never overlap. A
    // rect of 100 by 20 asked for radius 14 gets 10, and its vertical sides shrink to nothing.
    radius = std::max<CGFloat>(0, std::min({radius, r.size.width / 2, r.size.height / 2}));
    auto path = UIBezierPath::bezierPath();
    const CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
    path->moveToPoint(CGPointMake(x0 + radius, y0));
    path->addLineToPoint(CGPointMake(x1 - radius, y0));
    // Angles are measured with y pointing down: -π/2 is the top of the circle and 0 its right
    // side, so this arc turns from the top edge into the right edge. The three later arcs each go
    // on a quarter turn further.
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

// ---- building the views ----

void MQExportMediaVC::setupExportIcons() {
    // Works on copies, so the host's options keep their full lists. Relative order is kept by
    // every step shown here, and so the icons stand in the order the host gave.
    std::vector<MQExportMediaOptionType> stills = exportOptions_->availableImageExportOptionTypes;
    std::vector<MQExportMediaOptionType> movies;
    // A target the host lists for movies counts only if it is also one that can take a movie;
    // others are dropped without notice.
    const auto forVideo = MQExportMediaOptionType::availableForVideo();
    for (auto t : exportOptions_->availableVideoExportOptionTypes)
        if (std::find(forVideo.begin(), forVideo.end(), t) != forVideo.end()) movies.push_back(t);
    // The photo library has its own button (setupSaveToPhotoLibraryButton), so it must not appear
    // a second time in the row.
    auto dropLibrary = [](std::vector<MQExportMediaOptionType>& list) {
        list.erase(std::remove(list.begin(), list.end(), MQExportMediaOptionType::photoLibrary), list.end());
    };
    dropLibrary(stills);
    dropLibrary(movies);
    MQExportMediaOptionType::filterExportTypesForMac(stills);
    MQExportMediaOptionType::filterExportTypesForMac(movies);
    // Both lists are published after filtering, whichever medium is shown, so readers see what is
    // really offered rather than what the host asked for. Icons are built for the current medium
    // alone.
    availableImageExportOptionTypes = stills;
    availableVideoExportOptionTypes = movies;
    for (auto t : mediaType_ == MQMediaType::image ? stills : movies) addExportIcon(t);
    updateRowWidth();
}

// Needs the icons to be in allShareIconViews_ already, as their number sets the width. It runs
// again on each layout pass through updateSheetLayout, because the host's row height may have
// changed the icon size.
void MQExportMediaVC::updateRowWidth() {
    // The row is as wide as its icons (each its height less 18 points) and the gaps between them.
    auto stack = exportButtonsStackView.lock();
    auto height = exportButtonsStackViewHeightConstraint.lock();
    if (!stack || !height) return;
    // With a row height of 68, four icons and a spacing of 10, the width is 4 * (68 - 18) + 3 * 10
    // = 230. The inner maximum keeps an empty row from counting minus one gap.
    const CGFloat n = CGFloat(allShareIconViews_.size());
    const CGFloat width =
        std::max<CGFloat>(0, n * (height->constant() - 18) + std::max<CGFloat>(0, n - 1) * stack->spacing());
    // One constraint is made and kept, and later calls change only its constant. Adding a fresh
    // one each time would leave several required widths in conflict.
    if (!rowWidth_) {
        rowWidth_ = NSLayoutConstraint::constraintWithItem(stack, NSLayoutAttributeWidth, NSLayoutRelationEqual,
                                                           nullptr, NSLayoutAttributeNotAnAttribute, 1, width);
        rowWidth_->setActive(true);
    } else if (rowWidth_->constant() != width) {
        // Reached only when the width differs: this runs inside layout passes, and a needless
        // change could ask for yet another pass.
        rowWidth_->setConstant(width);
    }
}

// Makes one icon, styles it and appends it to the row. The caller must run updateRowWidth after
// the last icon, since nothing here widens the row.
void MQExportMediaVC::addExportIcon(MQExportMediaOptionType type) {
    auto icon = MQExportIconImageView::make();
    icon->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The cast starts from a shared pointer to this sheet, so the sheet must already be owned by
    // one when the icons are made; otherwise the icon is given a null delegate and its taps reach
    // nobody.
    icon->setSubDelegate(std::static_pointer_cast<MQExportIconImageViewDelegate>(weakSelf().lock()));
    icon->setExportMediaOptionType(type);
    if (auto image = type.iconImage()) {
        icon->setIconInfo(type.title());
        icon->update(image, UIViewContentModeScaleAspectFit);
    }
    // The base is the host's padding or 11 points, enlarged for some targets so that their
    // pictures are drawn smaller within the same tile: from 11, share and copy get 12.65 and the
    // PDF 15.95.
    CGFloat padding = exportOptions_->iconsStyle.padding.value_or(11.0);
    if (type == MQExportMediaOptionType::systemShare || type == MQExportMediaOptionType::systemCopy)
        padding *= 1.15;
    else if (type == MQExportMediaOptionType::pdf)
        padding *= 1.45;
    icon->iconPadding = padding;
    icon->setPaddingInsets(UIEdgeInsetsMake(padding, padding, padding, padding));
    icon->setBgColor(MQColors::Button::transparency01());
    icon->setCornerType(exportOptions_->iconsStyle.cornerType.value_or(CornerType::squircleRadius(12)));
    icon->updateCorners();
    if (auto stack = exportButtonsStackView.lock()) {
        stack->addArrangedSubview(icon);
        // Activated only after the icon is in the stack, because a constraint between two views
        // needs them in one hierarchy. The 18 points taken off here are the same 18 used in
        // updateRowWidth; change both together or the icons no longer fill the row.
        NSLayoutConstraint::activateConstraints({NSLayoutConstraint::constraintWithItem(
            icon, NSLayoutAttributeWidth, NSLayoutRelationEqual, stack, NSLayoutAttributeHeight, 1, -18)});
    }
    // This list is what later passes walk to recolour and restyle the icons, and what
    // updateRowWidth counts.
    allShareIconViews_.push_back(icon);
}

// Prepares the overlay once and leaves it hidden; showExportProgress and hideExportProgress then
// only animate it. Without an overlay outlet the sheet works on with no progress display.
void MQExportMediaVC::setupExportProgressView() {
    auto overlay = exportLoadingProgressView.lock();
    if (!overlay) return;
    overlay->setHidden(true);
    overlay->setProcessType(MQLoadingProgressView::ProcessType::exporting);
    overlay->setTitle("EXPORTING");
    overlay->setDisplayType(MQLoadingProgressView::DisplayType::activityIndicator);
    // The title and the display type are set first and then applied by these two calls, so a later
    // change to either needs its update call as well.
    overlay->updateTitle();
    overlay->updateDisplayType();
    // The overlay's spinner turns only while the overlay shows: a turning
    // spinner, seen or not, has every frame of the sheet drawn again.
    if (auto spinner = overlay->activityIndicatorView.lock()) spinner->stopAnimating();
    overlay->setDelegate(std::static_pointer_cast<MQLoadingProgressViewDelegate>(weakSelf().lock()));
}

// Reads the appearance at the moment it is called to choose between the host's light and dark
// colours. The host's button style must be set in the options, as it is dereferenced without a
// check.
void MQExportMediaVC::setupSaveToPhotoLibraryButton() {
    auto button = saveToPhotoLibraryButton.lock();
    if (!button) return;
    button->setDelegate(std::static_pointer_cast<MQIconImageViewDelegate>(weakSelf().lock()));
    // Without a main bundle there is nothing to look the title up in, so the English text stands.
    auto main = NSBundle::mainBundle();
    const std::string title =
        main ? main->localizedStringForKey("Save to Photo Library", "", "Localizable") : "Save to Photo Library";
    button->setTitle(title);
    if (auto inner = button->blankButton.lock()) inner->setTitle(title, UIControlStateNormal);
    button->setIconImage(nullptr);
    const auto& style = *exportOptions_->saveToPhotosButtonStyle;
    button->setCornerType(
        MQViewStyleObjC::value<CornerType>(style.cornerType).value_or(CornerType::squircleRadius(12)));
    button->updateCorners();
    const bool dark = traitCollection().userInterfaceStyle == UIUserInterfaceStyleDark;
    using Colour = std::shared_ptr<UIColor>;
    // The choice falls through in order: the host's dark colour when the appearance is dark, then
    // its general colour, then a default. A host that sets only the general colour therefore gets
    // it in both appearances.
    Colour bg = dark ? MQViewStyleObjC::value<Colour>(style.backgroundColorDark).value_or(nullptr) : nullptr;
    if (!bg) bg = MQViewStyleObjC::value<Colour>(style.backgroundColor).value_or(nullptr);
    // Without a host colour: the system's yellow, which is made for buttons in light and dark appearance.
    button->setBgColor(bg ? bg : UIColor::systemYellowColor());
    // Same order of choice as for the background, ending in black, which stays readable on the
    // default yellow. The icon and the title share the result.
    Colour tint = dark ? MQViewStyleObjC::value<Colour>(style.foregroundColorDark).value_or(nullptr) : nullptr;
    if (!tint) tint = MQViewStyleObjC::value<Colour>(style.foregroundColor).value_or(nullptr);
    button->setIconTintColor(tint ? tint : UIColor::blackColor());
    if (auto inner = button->blankButton.lock())
        inner->setTitleColor(tint ? tint : UIColor::blackColor(), UIControlStateNormal);
}

// Recolours everything whose colour depends on the appearance. It can be run any number of times,
// since it sets absolute values and adds nothing.
void MQExportMediaVC::updateColors() {
    const bool light = traitCollection().userInterfaceStyle != UIUserInterfaceStyleDark;
    auto label = UIColor::labelColor();
    for (auto& b : {settingsButton.lock(), audioButton.lock(), trimButton.lock(), hashTagButton.lock()})
        if (b) b->setTintColor(label);
    if (auto l = shareMediaActionsTitleLabel.lock()) l->setTextColor(label);
    if (auto b = closeButton.lock())
        b->setTintColor(light ? UIColor::blackColor()->colorWithAlphaComponent(0.35)
                              : UIColor::whiteColor()->colorWithAlphaComponent(0.4));
    for (auto& icon : allShareIconViews_) {
        icon->setIconTintColor(label);
        if (auto iv = icon->imageView.lock()) iv->setTintColor(label);
        if (auto inner = icon->blankButton.lock()) inner->setTitleColor(label, UIControlStateNormal);
        if (auto info = icon->iconInfoLabel.lock()) info->setTextColor(label->colorWithAlphaComponent(0.8));
        // In light appearance the tiles are almost solid white (0.8); in dark appearance the same
        // white is only a faint veil (0.1), so that the label-coloured picture keeps its contrast.
        icon->setBgColor(UIColor::whiteColor()->colorWithAlphaComponent(light ? 0.8 : 0.1));
    }
    if (auto a = previewActivityIndicatorView.lock()) a->setColor(label->colorWithAlphaComponent(0.3));
    // The host's style goes on after the loop above, so that whatever it sets is not overwritten
    // by the default colours.
    for (auto& icon : allShareIconViews_) MQUIView::applyStyle(*icon, exportOptions_->iconsStyle);
    // The colours above were chosen from the traits before this override. If it changes the
    // appearance, traitCollectionDidChange runs this method again with the new one; repeating the
    // same override then changes nothing, so the round ends.
    if (exportOptions_->userInterfaceStyle != UIUserInterfaceStyleUnspecified)
        setOverrideUserInterfaceStyle(exportOptions_->userInterfaceStyle);
}

void MQExportMediaVC::traitCollectionDidChange(const UITraitCollection& previous) {
    UIViewController::traitCollectionDidChange(previous);
    updateColors();
}

// ---- the sheet and the preview's frame ----

void MQExportMediaVC::viewDidLayoutSubviews() {
    // Runs on every layout pass, so the steps below compare before they set a constraint. Without
    // that, a pass could cause the next one and layout would never settle.
    UIViewController::viewDidLayoutSubviews();
    layoutPreview();
    if (mediaType_ == MQMediaType::video) updatePlayerLayerFrame();
    updateSheetLayout();
    // The icons' style and the panel's corners change only with the views' sizes: a pass that
    // changed no size leaves them (restyling them would ask for another pass, every frame).
    const CGSize size = view()->bounds().size;
    if (size.width != styledSize_.width || size.height != styledSize_.height) {
        styledSize_ = size;
        for (auto& icon : allShareIconViews_) {
            MQUIView::applyStyle(*icon, exportOptions_->iconsStyle);
            icon->setBackgroundColor(UIColor::clearColor());
        }
        if (auto v = exportSuccessContainerView.lock()) MQUIView::applyCornerType(*v, CornerType::squircleRadius(12));
    }
}

// Visibility and constraints are brought up to date on every pass; the work after the early return
// is done only when the height class changes.
void MQExportMediaVC::updateSheetLayout() {
    const auto& style = exportOptions_->iconsStyle;
    // The host's height must be in the constraint before updateRowWidth reads it, or the row would
    // be sized for the former icon height during this pass.
    if (style.height)
        if (auto c = exportButtonsStackViewHeightConstraint.lock(); c && c->constant() != *style.height)
            c->setConstant(*style.height);
    updateRowWidth();
    const CGFloat h = view()->bounds().size.height;
    const CGFloat S = UIScreen::mainScreen()->bounds().size.height;
    // Both limits belong to the smaller class. On a screen 800 points high, a sheet up to 240 is
    // small, up to 480 medium, and anything taller is large.
    const SheetSize size = h <= 0.3 * S ? SheetSize::small : h <= 0.6 * S ? SheetSize::medium : SheetSize::large;
    if (size != SheetSize::large)
        if (auto a = previewActivityIndicatorView.lock()) a->setHidden(true);
    if (auto p = previewImageView.lock()) p->setHidden(size == SheetSize::small);
    if (auto s = shadowView.lock(); s && size == SheetSize::small) s->setHidden(true);
    if (auto forms = videoExportTypeSegmentControl.lock()) forms->setHidden(!formsOffered_ || size == SheetSize::small);
    // Compared before sheetSize is overwritten. A sheet that starts as small and is laid out as
    // small counts as unchanged, so its first pass ends at the return below.
    const bool changed = size != sheetSize;
    sheetSize = size;
    // The controls' area is 200 points for a row of 50 and grows by what the row has beyond that:
    // a height of 70 gives 220. Rows of 50 or less leave the constraint as it is.
    if (style.height && *style.height > 50)
        if (auto c = bottomControlsHeightConstraint.lock(); c && c->constant() != *style.height - 50 + 200)
            c->setConstant(*style.height - 50 + 200);
    if (!changed) return;  // a pass that does not change the sheet's height class changes nothing below
    if (mediaType_ == MQMediaType::image) {
        auto weak = weakSelf();
        // Laying out inside the animation block makes the pending constraint changes glide to
        // their new places instead of jumping.
        UIView::animateWithDuration(0.25, [weak] {
            if (auto self = weak.lock()) {
                self->view()->layoutIfNeeded();
                self->loadPreviewImage();
            }
        });
    } else {
        layoutPreview();
        if (moviePlayer_) {
            if (size == SheetSize::large)
                moviePlayer_->play();
            else
                moviePlayer_->pause();
        }
        // The player's frame is set once more a tenth of a second later, when the new height has
        // had time to be laid out. The weak reference keeps a sheet closed meanwhile from being
        // held or touched.
        auto weak = weakSelf();
        after(0.1, [weak] {
            if (auto self = weak.lock()) self->updatePlayerLayerFrame();
        });
    }
}

// Finds the media's size once, keeps it in assetSize_, and fits the preview to it on every pass.
// While the size is unknown it does nothing and tries again on the next pass.
void MQExportMediaVC::layoutPreview() {
    if (!assetSize_) {
        // A movie's size is known once its tracks are read (playerAssetLoaded).
        if (image_) {
            assetSize_ = image_->size();
        } else {
            // Read from the bytes' properties (the host's own bytes when there are some, not a copy):
            // decoding a full-size still here would hold the main thread for the whole decode while
            // the sheet is being shown.
            const std::shared_ptr<const NSData> bytes = imageData_ ? imageData_ : edited_.data();
            // The assignment inside the condition is intended: the size read from the properties
            // is kept, and the full decode is the fallback for when that read gives none.
            if (bytes && !(assetSize_ = encodedImageSize(bytes)))
                if (auto decoded = UIImage::imageWithData(*bytes)) assetSize_ = decoded->size();
        }
    }
    if (!assetSize_ || !isViewLoaded()) return;
    fitPreviewToAsset();
    if (auto p = previewImageView.lock()) p->layoutIfNeeded();
    auto weak = weakSelf();
    // The shadow's path is computed from the shadow view's bounds, so that view is laid out first;
    // otherwise the path would be drawn for its former size.
    onMain([weak] {
        if (auto self = weak.lock()) {
            if (auto s = self->shadowView.lock()) s->layoutIfNeeded();
            self->updatePreviewShadow();
        }
    });
}

// Fits the picture whole inside the container, with a margin of 16 on the tight pair of sides and
// equal larger margins on the other pair.
void MQExportMediaVC::fitPreviewToAsset() {
    auto container = previewContainerView.lock();
    // A width of zero would make the ratio below divide by zero, and a container not yet laid out
    // has no ratio of its own, so both cases wait for a later pass.
    if (!container || !assetSize_ || assetSize_->width <= 0) return;
    const CGFloat H = container->bounds().size.height, W = container->bounds().size.width;
    if (W <= 0 || H <= 0) return;
    const CGFloat r = assetSize_->height / assetSize_->width;
    auto set = [](const std::weak_ptr<NSLayoutConstraint>& c, CGFloat v) {
        if (auto k = c.lock(); k && k->constant() != v) k->setConstant(v);
    };
    // The picture is taller in shape than the container, so height decides. In a container of 400
    // by 300, a picture with r = 4/3 is 268 high and 201 wide, leaving 99.5 on each side.
    if (r > H / W) {
        const CGFloat side = (W - (H - 32) / r) * 0.5;
        set(previewImageViewLeadingConstraint, side);
        set(previewImageViewTrailingConstraint, side);
        set(previewImageViewTopConstraint, 16);
        set(previewImageViewBottomConstraint, 16);
    } else if (r < H / W) {
        // The picture is wider in shape, so width decides. In the same 400 by 300 container, r =
        // 0.5 gives 368 by 184, leaving 58 above and below.
        const CGFloat tb = (H - r * (W - 32)) * 0.5;
        set(previewImageViewTopConstraint, tb);
        set(previewImageViewBottomConstraint, tb);
        set(previewImageViewLeadingConstraint, 16);
        set(previewImageViewTrailingConstraint, 16);
    }
}

void MQExportMediaVC::updatePreviewShadow() {
    auto shadow = shadowView.lock();
    if (!shadow || !assetSize_) return;
    if (!exportOptions_->isShadowEnabledForPreview) {
        shadow->setHidden(true);
        return;
    }
    const bool light = traitCollection().userInterfaceStyle != UIUserInterfaceStyleDark;
    const CGRect b0 = shadow->bounds();
    // The shadow depends on the view's size and on light or dark, and both are remembered. Layout
    // passes that change neither stop here instead of building a new path.
    if (shadowFor_ && shadowFor_->width == b0.size.width && shadowFor_->height == b0.size.height &&
        shadowLight_ == light)
        return;
    shadowFor_ = b0.size;
    shadowLight_ = light;
    // A clear view casts no shadow from its own content, so the shadow comes wholly from the path
    // set at the end.
    shadow->setBackgroundColor(UIColor::clearColor());
    auto layer = shadow->layer();
    layer->setShadowOffset(CGSizeMake(0, 0));
    layer->setShadowColor(UIColor::blackColor()->CGColor());
    layer->setShadowOpacity(light ? 0.1f : 0.2f);
    layer->setShadowRadius(14);
    const CGRect b = shadow->bounds();
    // The outline reaches 6 points beyond the view on each side: a view of 200 by 100 gets a path
    // of 212 by 112 starting at (-6, -6). roundedRectPath limits the host's radius if it is too
    // large for that.
    auto path =
        roundedRectPath(CGRectMake(-6, -6, b.size.width + 12, b.size.height + 12), exportOptions_->previewRadius);
    layer->setShadowPath(path->CGPath());
}

// ---- the progress overlay and the success panel ----

void MQExportMediaVC::showExportProgress() {
    // Raised before any animation starts, because the completions here and in hideExportProgress
    // read it to learn which of the two was called last.
    progressShown_ = true;
    auto controls = bottomControlsView.lock();
    auto save = saveToPhotoLibraryButton.lock();
    // An overlay taken down before these hidings end must not leave the controls hidden.
    auto weak = weakSelf();
    for (auto v : {std::static_pointer_cast<UIView>(controls), std::static_pointer_cast<UIView>(save)}) {
        if (!v) continue;
        std::weak_ptr<UIView> weakView = v;
        // For example, if the progress is taken down 0.1 s after it was shown, this hiding still
        // ends at 0.2 s; it then finds the flag lowered and puts the view back at full size.
        MQAnimationHelper::hideViewAndScale(v, CGAffineTransformMakeScale(0.1, 0.1), 0.2, 0, [weak, weakView] {
            auto self = weak.lock();
            auto view = weakView.lock();
            if (self && view && !self->progressShown_) {
                view->setTransform(CGAffineTransformIdentity);
                view->setHidden(false);
            }
        });
    }
    if (auto overlay = exportLoadingProgressView.lock()) {
        // The overlay is made transparent and twice its size before it is unhidden, so that no
        // frame shows it in full before it shrinks into place.
        overlay->setAlpha(0);
        overlay->setTransform(CGAffineTransformMakeScale(2, 2));
        overlay->setHidden(false);
        // The spinner was stopped while the overlay was hidden, so the display type is applied
        // again for this showing.
        overlay->updateDisplayType();
        MQAnimationHelper::showViewAndScale(overlay, CGAffineTransformIdentity, 0.35, 0);
        // The title's pulse repeats without end; it stops only when hideExportProgress removes the
        // animation.
        if (auto title = overlay->titleLabel.lock())
            UIView::animateWithDuration(
                0.75, 0,
                UIViewAnimationOptionRepeat | UIViewAnimationOptionAutoreverse | UIViewAnimationOptionCurveEaseOut,
                [title] { title->setAlpha(0.6); });
    }
}

void MQExportMediaVC::hideExportProgress() {
    progressShown_ = false;
    if (auto overlay = exportLoadingProgressView.lock()) {
        auto weak = weakSelf();
        std::weak_ptr<UIView> weakOverlay = overlay;
        // The mirror of the guard in showExportProgress: if the overlay was asked for again before
        // this hiding ended, it is brought back; otherwise the spinner is stopped, now that nobody
        // sees it.
        MQAnimationHelper::hideViewAndScale(overlay, CGAffineTransformMakeScale(2, 2), 0.2, 0, [weak, weakOverlay] {
            auto self = weak.lock();
            auto view = weakOverlay.lock();
            if (self && view && self->progressShown_) {
                view->setTransform(CGAffineTransformIdentity);
                view->setHidden(false);
            } else if (auto overlay = self && view ? self->exportLoadingProgressView.lock() : nullptr) {
                if (auto spinner = overlay->activityIndicatorView.lock()) spinner->stopAnimating();
            }
        });
        if (auto title = overlay->titleLabel.lock()) {
            // Removing the animation ends the pulse but leaves the title's alpha at the 0.6 it was
            // heading for, so it is set back to 1 for the next showing.
            title->layer()->removeAllAnimations();
            title->setAlpha(1);
        }
        overlay->reset();
    }
    for (auto v : {std::static_pointer_cast<UIView>(bottomControlsView.lock()),
                   std::static_pointer_cast<UIView>(saveToPhotoLibraryButton.lock())}) {
        if (!v) continue;
        // The starting values are set outright, so the controls grow back the same way whether or
        // not their own hiding had finished.
        v->setAlpha(0);
        v->setTransform(CGAffineTransformMakeScale(0.1, 0.1));
        v->setHidden(false);
        MQAnimationHelper::showViewAndScale(v, CGAffineTransformIdentity, 0.35, 0);
    }
}

void MQExportMediaVC::showExportSuccess(double hideAfter) {
    auto panel = exportSuccessContainerView.lock();
    // The hidden flag doubles as the sign that the panel is free. A call while it is shown, or
    // still shrinking away, is dropped whole: no second haptic and no longer stay.
    if (!panel || !panel->isHidden()) return;
    hapticEngine_.success();
    panel->setTransform(CGAffineTransformMakeScale(0.1, 0.1));
    panel->setHidden(false);
    std::weak_ptr<UIView> weak = panel;
    // The panel grows for 0.15 s, stays for hideAfter and shrinks for 0.2 s, so with hideAfter at
    // 1 it is gone after about 1.35 s. The blocks hold it weakly and do nothing once it no longer
    // exists.
    UIView::animateWithDuration(
        0.15, 0, UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionAllowAnimatedContent,
        [weak] {
            if (auto p = weak.lock()) {
                p->setTransform(CGAffineTransformIdentity);
                p->setAlpha(1);
            }
        },
        [weak, hideAfter](bool) {
            UIView::animateWithDuration(
                0.2, hideAfter, 0,
                [weak] {
                    if (auto p = weak.lock()) {
                        p->setTransform(CGAffineTransformMakeScale(0.1, 0.1));
                        p->setAlpha(0);
                    }
                },
                [weak](bool) {
                    if (auto p = weak.lock()) {
                        // Hidden only when the shrinking ends, which also lets the next success
                        // show. Its alpha is restored while it is out of sight, undoing the fade.
                        p->setHidden(true);
                        p->setAlpha(1);
                    }
                });
        });
}
