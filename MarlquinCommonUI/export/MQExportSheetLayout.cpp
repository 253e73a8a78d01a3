// The export sheet's controls as views: the row of targets, the save button, their colours and sizes,
// the progress overlay and the success panel (MQExportSheetLayout.h).
#include "MQExportSheetLayout.h"

#include "MarlquinCommonUI/helpers/MQAnimationHelper.h"
#include "MarlquinCommonUI/helpers/MQViewStyling.h"

#include <Foundation/NSBundle.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIStackView.h>
#include <UIKit/UIVisualEffectView.h>

#include <algorithm>

// Turns the host's options into the look of views the sheet already owns. The outlets are weak, so
// a step whose view is gone is passed over. The icon list is filled first, and the colour, width
// and restyling passes then walk it. While a target runs, showExportProgress swaps the controls
// for the overlay and hideExportProgress swaps them back. Both set a shared flag that the ends of
// their animations read, so whichever was called last wins. Those endings reach the object through
// weak_from_this, so a shared_ptr must own it.
MQExportSheetLayout::MQExportSheetLayout(const MQExportMediaOutlets& views,
                                         std::shared_ptr<MQExportMediaViewOptions> options)
    : views_(views), options_(std::move(options)) {}

// ---- building ----

void MQExportSheetLayout::addExportIcons(const std::vector<MQExportMediaOptionType>& types,
                                         const std::shared_ptr<MQExportIconImageViewDelegate>& delegate) {
    // Icons are appended without clearing the row, so a second call adds to the first. The width
    // is fitted once, after the last icon.
    for (auto t : types) addExportIcon(t, delegate);
    updateRowWidth();
}

void MQExportSheetLayout::addExportIcon(MQExportMediaOptionType type,
                                        const std::shared_ptr<MQExportIconImageViewDelegate>& delegate) {
    auto icon = MQExportIconImageView::make();
    icon->setTranslatesAutoresizingMaskIntoConstraints(false);
    icon->setSubDelegate(delegate);
    icon->setExportMediaOptionType(type);
    // A type without an icon image gets neither picture nor title here, but it still takes its
    // place in the row and counts in its width.
    if (auto image = type.iconImage()) {
        icon->setIconInfo(type.title());
        icon->update(image, UIViewContentModeScaleAspectFit);
    }
    // With the fallback of 11, the share and copy icons get 12.65 points of padding and the PDF
    // icon 15.95; a larger padding leaves a smaller picture inside an icon of the same size.
    CGFloat padding = options_->iconsStyle.padding.value_or(11.0);
    if (type == MQExportMediaOptionType::systemShare || type == MQExportMediaOptionType::systemCopy)
        padding *= 1.15;
    else if (type == MQExportMediaOptionType::pdf)
        padding *= 1.45;
    icon->iconPadding = padding;
    icon->setPaddingInsets(UIEdgeInsetsMake(padding, padding, padding, padding));
    icon->setBgColor(MQColors::Button::transparency01());
    icon->setCornerType(options_->iconsStyle.cornerType.value_or(CornerType::squircleRadius(12)));
    icon->updateCorners();
    if (auto stack = views_.exportButtonsStackView.lock()) {
        stack->addArrangedSubview(icon);
        // Activated only once the icon is in the stack, because a constraint between two views
        // needs a common ancestor. The 18 points must stay the same as in updateRowWidth, or the
        // row no longer fits its icons.
        NSLayoutConstraint::activateConstraints({NSLayoutConstraint::constraintWithItem(
            icon, NSLayoutAttributeWidth, NSLayoutRelationEqual, stack, NSLayoutAttributeHeight, 1, -18)});
    }
    // Recorded even when the stack is gone. The list owns the icons, and its order is the order of
    // the row.
    allShareIconViews_.push_back(icon);
}

void MQExportSheetLayout::setupExportProgressView(const std::shared_ptr<MQLoadingProgressViewDelegate>& delegate) {
    auto overlay = views_.exportLoadingProgressView.lock();
    if (!overlay) return;
    overlay->setHidden(true);
    overlay->setProcessType(MQLoadingProgressView::ProcessType::exporting);
    overlay->setTitle("EXPORTING");
    overlay->setDisplayType(MQLoadingProgressView::DisplayType::activityIndicator);
    overlay->updateTitle();
    overlay->updateDisplayType();
    // The overlay's spinner turns only while the overlay shows: a turning
    // spinner, seen or not, has every frame of the sheet drawn again.
    if (auto spinner = overlay->activityIndicatorView.lock()) spinner->stopAnimating();
    overlay->setDelegate(delegate);
}

void MQExportSheetLayout::setupSaveToPhotoLibraryButton(const std::shared_ptr<MQIconImageViewDelegate>& delegate,
                                                        bool dark) {
    auto button = views_.saveToPhotoLibraryButton.lock();
    if (!button) return;
    button->setDelegate(delegate);
    auto main = NSBundle::mainBundle();
    const std::string title =
        main ? main->localizedStringForKey("Save to Photo Library", "", "Localizable") : "Save to Photo Library";
    button->setTitle(title);
    if (auto inner = button->blankButton.lock()) inner->setTitle(title, UIControlStateNormal);
    button->setIconImage(nullptr);
    // Dereferenced without a check, so the options must carry a save button style.
    const auto& style = *options_->saveToPhotosButtonStyle;
    button->setCornerType(
        MQViewStyleObjC::value<CornerType>(style.cornerType).value_or(CornerType::squircleRadius(12)));
    button->updateCorners();
    using Colour = std::shared_ptr<UIColor>;
    // In dark appearance the dark colour is tried first, then the general one. In light appearance
    // the dark one is never consulted, so a host that sets only the dark background gets the
    // fallback there.
    Colour bg = dark ? MQViewStyleObjC::value<Colour>(style.backgroundColorDark).value_or(nullptr) : nullptr;
    if (!bg) bg = MQViewStyleObjC::value<Colour>(style.backgroundColor).value_or(nullptr);
    // Without a host colour: the system's yellow, which is made for buttons in light and dark appearance.
    button->setBgColor(bg ? bg : UIColor::systemYellowColor());
    // Chosen in the same order as the background but independently of it, with black as the last
    // resort. Icon and title share the result.
    Colour tint = dark ? MQViewStyleObjC::value<Colour>(style.foregroundColorDark).value_or(nullptr) : nullptr;
    if (!tint) tint = MQViewStyleObjC::value<Colour>(style.foregroundColor).value_or(nullptr);
    button->setIconTintColor(tint ? tint : UIColor::blackColor());
    if (auto inner = button->blankButton.lock())
        inner->setTitleColor(tint ? tint : UIColor::blackColor(), UIControlStateNormal);
}

void MQExportSheetLayout::updateColors(bool light) {
    auto label = UIColor::labelColor();
    for (auto& b : {views_.settingsButton.lock(), views_.audioButton.lock(), views_.trimButton.lock(),
                    views_.hashTagButton.lock()})
        if (b) b->setTintColor(label);
    if (auto l = views_.shareMediaActionsTitleLabel.lock()) l->setTextColor(label);
    if (auto b = views_.closeButton.lock())
        b->setTintColor(light ? UIColor::blackColor()->colorWithAlphaComponent(0.35)
                              : UIColor::whiteColor()->colorWithAlphaComponent(0.4));
    for (auto& icon : allShareIconViews_) {
        icon->setIconTintColor(label);
        if (auto iv = icon->imageView.lock()) iv->setTintColor(label);
        if (auto inner = icon->blankButton.lock()) inner->setTitleColor(label, UIControlStateNormal);
        if (auto info = icon->iconInfoLabel.lock()) info->setTextColor(label->colorWithAlphaComponent(0.8));
        icon->setBgColor(UIColor::whiteColor()->colorWithAlphaComponent(light ? 0.8 : 0.1));
    }
    if (auto a = views_.previewActivityIndicatorView.lock()) a->setColor(label->colorWithAlphaComponent(0.3));
    // Runs after the colours above, so whatever the host's style sets has the last word over them.
    for (auto& icon : allShareIconViews_) MQUIView::applyStyle(*icon, options_->iconsStyle);
}

// ---- sizes ----

void MQExportSheetLayout::updateRowSize() {
    const auto& style = options_->iconsStyle;
    // Without a height in the options the constraint keeps its present constant. The width is
    // worked out again either way, since it depends on that constant.
    if (style.height)
        if (auto c = views_.exportButtonsStackViewHeightConstraint.lock(); c && c->constant() != *style.height)
            c->setConstant(*style.height);
    updateRowWidth();
}

void MQExportSheetLayout::updateRowWidth() {
    // The row is as wide as its icons (each its height less 18 points) and the gaps between them.
    auto stack = views_.exportButtonsStackView.lock();
    auto height = views_.exportButtonsStackViewHeightConstraint.lock();
    if (!stack || !height) return;
    const CGFloat n = CGFloat(allShareIconViews_.size());
    // Five icons in a row 70 high with a spacing of 10 need 5 * 52 + 4 * 10 = 300 points. The
    // count is a floating-point number, so an empty row gives n - 1 = -1, which is cut to 0
    // instead of wrapping round. The outer limit keeps a height below 18 from giving a negative
    // width.
    const CGFloat width =
        std::max<CGFloat>(0, n * (height->constant() - 18) + std::max<CGFloat>(0, n - 1) * stack->spacing());
    // One width constraint is made and then adjusted. Adding a new one for each change would leave
    // required constraints that contradict each other.
    if (!rowWidth_) {
        rowWidth_ = NSLayoutConstraint::constraintWithItem(stack, NSLayoutAttributeWidth, NSLayoutRelationEqual,
                                                           nullptr, NSLayoutAttributeNotAnAttribute, 1, width);
        rowWidth_->setActive(true);
    } else if (rowWidth_->constant() != width) {
        rowWidth_->setConstant(width);
    }
}

void MQExportSheetLayout::sheetDidLayout(CGSize size) {
    // The icons' style and the panel's corners change only with the views' sizes: a pass that
    // changed no size leaves them (restyling them would ask for another pass, every frame).
    if (size.width == styledSize_.width && size.height == styledSize_.height) return;
    // Stored before the restyling, so a further pass at the same size returns above. The initial
    // -1 by -1 matches no real size, which lets the first call through.
    styledSize_ = size;
    for (auto& icon : allShareIconViews_) {
        MQUIView::applyStyle(*icon, options_->iconsStyle);
        // Has to follow applyStyle, so that no background the style may set on the view itself
        // remains.
        icon->setBackgroundColor(UIColor::clearColor());
    }
    if (auto v = views_.exportSuccessContainerView.lock())
        MQUIView::applyCornerType(*v, CornerType::squircleRadius(12));
}

// ---- the progress overlay and the success panel ----

void MQExportSheetLayout::showExportProgress() {
    // Set before the animations start, because their endings compare against it.
    progressShown_ = true;
    auto controls = views_.bottomControlsView.lock();
    auto save = views_.saveToPhotoLibraryButton.lock();
    // An overlay taken down before these hidings end must not leave the controls hidden.
    std::weak_ptr<MQExportSheetLayout> weak = weak_from_this();
    for (auto v : {std::static_pointer_cast<UIView>(controls), std::static_pointer_cast<UIView>(save)}) {
        if (!v) continue;
        std::weak_ptr<UIView> weakView = v;
        // If hideExportProgress is called 0.1 seconds into this 0.2 second hiding, the ending
        // finds the flag false and puts the view back at full size, visible.
        MQAnimationHelper::hideViewAndScale(v, CGAffineTransformMakeScale(0.1, 0.1), 0.2, 0, [weak, weakView] {
            auto self = weak.lock();
            auto view = weakView.lock();
            if (self && view && !self->progressShown_) {
                view->setTransform(CGAffineTransformIdentity);
                view->setHidden(false);
            }
        });
    }
    if (auto overlay = views_.exportLoadingProgressView.lock()) {
        overlay->setAlpha(0);
        overlay->setTransform(CGAffineTransformMakeScale(2, 2));
        overlay->setHidden(false);
        // Applied again on each showing, because the setup and the end of a hiding both stop the
        // spinner.
        overlay->updateDisplayType();
        MQAnimationHelper::showViewAndScale(overlay, CGAffineTransformIdentity, 0.35, 0);
        // This pulse repeats without end, so hideExportProgress has to remove it.
        if (auto title = overlay->titleLabel.lock())
            UIView::animateWithDuration(
                0.75, 0,
                UIViewAnimationOptionRepeat | UIViewAnimationOptionAutoreverse | UIViewAnimationOptionCurveEaseOut,
                [title] { title->setAlpha(0.6); });
    }
}

void MQExportSheetLayout::hideExportProgress() {
    progressShown_ = false;
    if (auto overlay = views_.exportLoadingProgressView.lock()) {
        std::weak_ptr<MQExportSheetLayout> weak = weak_from_this();
        std::weak_ptr<UIView> weakOverlay = overlay;
        // The mirror case: an overlay shown again before this hiding ends is restored at full
        // size. Otherwise the spinner stops only now, so that it is not halted while the overlay
        // is still fading.
        MQAnimationHelper::hideViewAndScale(overlay, CGAffineTransformMakeScale(2, 2), 0.2, 0, [weak, weakOverlay] {
            auto self = weak.lock();
            auto view = weakOverlay.lock();
            if (self && view && self->progressShown_) {
                view->setTransform(CGAffineTransformIdentity);
                view->setHidden(false);
            } else if (auto overlay = self && view ? self->views_.exportLoadingProgressView.lock() : nullptr) {
                if (auto spinner = overlay->activityIndicatorView.lock()) spinner->stopAnimating();
            }
        });
        if (auto title = overlay->titleLabel.lock()) {
            // Removing the animation alone would leave the title at 0.6, the value the pulse has
            // already set on the view, so the alpha is put back as well.
            title->layer()->removeAllAnimations();
            title->setAlpha(1);
        }
        overlay->reset();
    }
    // The controls return even when the overlay is gone. They grow from the same 0.1 scale that
    // showExportProgress shrank them to.
    for (auto v : {std::static_pointer_cast<UIView>(views_.bottomControlsView.lock()),
                   std::static_pointer_cast<UIView>(views_.saveToPhotoLibraryButton.lock())}) {
        if (!v) continue;
        v->setAlpha(0);
        v->setTransform(CGAffineTransformMakeScale(0.1, 0.1));
        v->setHidden(false);
        MQAnimationHelper::showViewAndScale(v, CGAffineTransformIdentity, 0.35, 0);
    }
}

bool MQExportSheetLayout::isExportSuccessShown() const {
    auto panel = views_.exportSuccessContainerView.lock();
    // A panel that is fading out still counts as shown, until the last ending hides it.
    return panel && !panel->isHidden();
}

bool MQExportSheetLayout::showExportSuccess(double hideAfter) {
    auto panel = views_.exportSuccessContainerView.lock();
    // Also false when the panel is gone. A call during a showing neither restarts nor lengthens
    // it: with `hideAfter` at 2, the panel is busy for about 0.15 + 2 + 0.2 = 2.35 seconds.
    if (!panel || !panel->isHidden()) return false;
    panel->setTransform(CGAffineTransformMakeScale(0.1, 0.1));
    panel->setHidden(false);
    std::weak_ptr<UIView> weak = panel;
    UIView::animateWithDuration(
        0.15, 0, UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionAllowAnimatedContent,
        [weak] {
            if (auto p = weak.lock()) {
                p->setTransform(CGAffineTransformIdentity);
                p->setAlpha(1);
            }
        },
        [weak, hideAfter](bool) {
            // The waiting time is the delay of this second animation, so it counts from the end of
            // the pop. It starts whether or not the pop ran to its end; otherwise an interrupted
            // pop would leave the panel up.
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
                        // Hiding the panel lets showExportSuccess run again. The alpha goes back
                        // to 1 because the next showing sets only the scale before it unhides the
                        // panel.
                        p->setHidden(true);
                        p->setAlpha(1);
                    }
                });
        });
    return true;
}

std::shared_ptr<MQExportIconImageView> MQExportSheetLayout::firstIcon(MQExportMediaOptionType type) const {
    // Searches in row order, so of two icons with the same target the earlier one is returned.
    for (auto& icon : allShareIconViews_)
        if (icon->exportMediaOptionType() == type) return icon;
    return nullptr;
}
