/*
 * Builds a dimming view whose box holds a spinner above a text label. The static show call creates
 * one, sets its text and adds it to the host view; hiding needs no handle, because overlays are
 * found by type among the host's direct subviews. The constructor sets no frames inside the box:
 * layoutSubviews works them out from the label's text.
 */
#include "MQProgressOverlay.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIActivityIndicatorView.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr CGFloat kBoxPadding = 20, kSpinnerSide = 37, kGap = 12, kFadeDuration = 0.3;
}  // namespace

MQProgressOverlay::MQProgressOverlay(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::colorWithWhite(0, 0.2));
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    box_ = std::make_shared<UIView>();
    box_->setBackgroundColor(UIColor::colorWithWhite(0.1, 0.85));
    box_->layer()->setCornerRadius(10);
    addSubview(box_);
    spinner_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleLarge);
    spinner_->setColor(UIColor::whiteColor());
    box_->addSubview(spinner_);
    label_ = std::make_shared<UILabel>();
    label_->setFont(UIFont::boldSystemFontOfSize(16));
    label_->setTextColor(UIColor::whiteColor());
    label_->setTextAlignment(NSTextAlignmentCenter);
    box_->addSubview(label_);
}

std::shared_ptr<MQProgressOverlay> MQProgressOverlay::showOverlayAddedTo(UIView* view, const std::string& text) {
    if (!view) return nullptr;
    auto overlay = std::make_shared<MQProgressOverlay>(view->bounds());
    overlay->label_->setText(text);
    overlay->spinner_->startAnimating();
    view->addSubview(overlay);
    return overlay;
}

size_t MQProgressOverlay::hideAllOverlaysForView(UIView* view, bool animated) {
    if (!view) return 0;
    // Collected first, so that removal does not alter the host's subview list while it is being
    // walked.
    std::vector<std::shared_ptr<UIView>> overlays;
    for (const auto& sub : view->subviews())
        if (std::dynamic_pointer_cast<MQProgressOverlay>(sub)) overlays.push_back(sub);
    for (const auto& overlay : overlays) {
        if (!animated) {
            overlay->removeFromSuperview();
            continue;
        }
        // Both blocks hold the overlay, so it lives until the fade ends. It stays a subview for
        // those 0.3 s, and a second call in that time counts it again.
        UIView::animateWithDuration(
            kFadeDuration, [overlay] { overlay->setAlpha(0); }, [overlay](bool) { overlay->removeFromSuperview(); });
    }
    return overlays.size();
}

void MQProgressOverlay::layoutSubviews() {
    UIView::layoutSubviews();
    CGSize text = label_->intrinsicContentSize();
    // Text 150.2 wide gives 151 + 40 = 191; text 40 wide gives 80, which the next line raises to
    // 120.
    CGFloat w = std::max<CGFloat>(std::ceil(text.width), kSpinnerSide) + 2 * kBoxPadding;
    w = std::max<CGFloat>(w, 120);
    // Without text the gap is dropped too: 37 + 40 = 77 high, against 109 for text 19.1 high.
    CGFloat h = kSpinnerSide + (text.height > 0 ? kGap + std::ceil(text.height) : 0) + 2 * kBoxPadding;
    CGRect b = bounds();
    box_->setFrame(CGRectMake(std::round(CGRectGetMidX(b) - w / 2), std::round(CGRectGetMidY(b) - h / 2), w, h));
    spinner_->setFrame(CGRectMake((w - kSpinnerSide) / 2, kBoxPadding, kSpinnerSide, kSpinnerSide));
    label_->setFrame(
        CGRectMake(kBoxPadding / 2, kBoxPadding + kSpinnerSide + kGap, w - kBoxPadding, std::ceil(text.height)));
}
