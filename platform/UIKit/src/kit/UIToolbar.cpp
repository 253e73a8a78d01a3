// The toolbar: bar items laid out left to right over the bar material.

#include <UIKit/UIToolbar.h>

#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>

#include "BarMaterial.h"

#include <algorithm>

UIToolbar::UIToolbar(CGRect frame) : UIView(frame) {
    // The material is placed first because the hairline below is inserted relative to backdrop_.
    kit::replaceBarMaterial(*this, backdrop_, translucent_, barTint_);
    hairline_ = kit::barHairline();
    insertSubviewAboveSubview(hairline_, backdrop_.get());
}

void UIToolbar::setBarTintColor(std::shared_ptr<UIColor> c) {
    barTint_ = c;
    kit::replaceBarMaterial(*this, backdrop_, translucent_, barTint_);
}

void UIToolbar::setTranslucent(bool t) {
    translucent_ = t;
    kit::replaceBarMaterial(*this, backdrop_, translucent_, barTint_);
}

void UIToolbar::setBackgroundImage(std::shared_ptr<UIImage> image) {
    background_ = std::move(image);
    // Layout hides or shows the material for the new image, and the redraw paints the image
    // itself; both are needed.
    setNeedsLayout();
    setNeedsDisplay();
}

void UIToolbar::setShadowImage(std::shared_ptr<UIImage> image) {
    shadow_ = std::move(image);
    setNeedsLayout();
}

void UIToolbar::drawRect(CGRect rect) {
    if (!background_) {
        // The base drawRect records that nothing was drawn, so it is called on this path alone.
        UIView::drawRect(rect);
        return;
    }
    CGSize s = background_->size();
    if (s.width > 0 && s.height > 0) background_->drawInRect(bounds());
}

void UIToolbar::setItems(std::vector<UIBarButtonItemRef> items, bool) {
    // The old items' views are taken out while items_ still lists them. An item found in both
    // lists is removed and then added again.
    for (auto& i : items_)
        if (auto v = i->barView()) v->removeFromSuperview();
    items_ = std::move(items);
    for (auto& i : items_)
        if (auto v = i->barView()) addSubview(v);
    setNeedsLayout();
}

void UIToolbar::layoutSubviews() {
    UIView::layoutSubviews();
    CGRect b = bounds();
    // On the bottom safe-area edge the material runs on to the screen's edge.
    CGFloat down = 0;
    if (UIView* s = superview()) {
        // With a superview 800 high, a bottom inset of 34 and the bar ending at 766, below is 34
        // and the material grows by 34. A gap wider than the inset leaves it at the bar's own
        // height.
        CGFloat below = s->bounds().size.height - CGRectGetMaxY(frame());
        if (below > 0 && below <= s->safeAreaInsets().bottom + 0.5) down = below;
    }
    // One device pixel in points, a third of a point at scale 3; the floor of 1 keeps the divisor
    // from being zero.
    CGFloat hair = 1 / std::max<CGFloat>(1, UIScreen::mainScreen()->scale());
    backdrop_->setFrame(CGRectMake(0, 0, b.size.width, b.size.height + down));
    backdrop_->setHidden(background_ != nullptr);
    hairline_->setFrame(CGRectMake(0, -hair, b.size.width, hair));
    hairline_->setHidden(shadow_ != nullptr);
    const CGFloat margin = 16, gap = 8;
    CGFloat used = 0;
    int flexible = 0;
    std::vector<CGFloat> widths;
    for (auto& i : items_) {
        CGFloat w = 0;
        // A flexible space records width 0 here and gets its share once the fixed widths are
        // known. Each item pushes one width, so widths and items_ share their indices.
        if (i->systemItem() == UIBarButtonSystemItemFlexibleSpace && i->isSystemItem()) {
            ++flexible;
        } else if (i->isSpace()) {
            w = i->width();
        } else if (auto v = i->barView()) {
            CGSize s = v->sizeThatFits(b.size);
            w = i->width() > 0 ? i->width() : (s.width > 0 ? s.width : v->frame().size.width);
        }
        widths.push_back(w);
        used += w;
    }
    // A bar 375 wide with items of 40, flexible and 60 leaves 375 - 32 - 100 - 16 = 227 for the
    // flexible one. An overfull bar gives 0 and runs past the right margin.
    CGFloat spare =
        std::max(0.0, b.size.width - 2 * margin - used - gap * double(items_.size() ? items_.size() - 1 : 0));
    CGFloat x = margin;
    for (size_t k = 0; k < items_.size(); ++k) {
        auto& i = items_[k];
        CGFloat w = widths[k];
        if (i->systemItem() == UIBarButtonSystemItemFlexibleSpace && i->isSystemItem())
            w = flexible ? spare / flexible : 0;
        if (auto v = i->barView()) {
            CGFloat h = std::min(b.size.height, std::max(v->frame().size.height, 30.0));
            v->setFrame(CGRectMake(x, (b.size.height - h) / 2, w, h));
        }
        x += w + gap;
    }
}
