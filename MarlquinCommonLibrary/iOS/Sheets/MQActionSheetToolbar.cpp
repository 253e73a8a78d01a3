/*
 * Draws a sheet's bar, opaque and light on a pad and clear on a phone, with an optional image
 * painted over it. Layout first lets UIToolbar place the items, then moves those standing between
 * two flexible spaces towards the visible centre. A text view with black system-font text
 * completes the set.
 */
#include "MQActionSheetToolbar.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include <algorithm>

MQActionSheetToolbar::MQActionSheetToolbar(CGRect frame) : UIToolbar(frame) {
    setTranslucent(false);
    bool pad = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    setBackgroundColor(pad ? UIColor::colorWithWhite(0.96, 1) : UIColor::clearColor());
    if (pad) {
        setOpaque(true);
        return;
    }
    // On a phone the bars lie on the card's blur: no bar material of their own and no hairline, so the
    // card reads as one surface rather than a lighter band behind each bar.
    UIGraphicsImageRenderer renderer(CGSizeMake(1, 1));
    auto clear = renderer.imageWithActions([](UIGraphicsImageRendererContext&) {});
    // The base is named explicitly: the override below would only store the image for drawRect and
    // leave the bar's own material in place.
    UIToolbar::setBackgroundImage(clear);
    setShadowImage(clear);
}

void MQActionSheetToolbar::drawRect(CGRect rect) {
    UIToolbar::drawRect(rect);
    if (backgroundImage_)
        backgroundImage_->drawInRect(CGRectMake(0, 0, backgroundImage_->size().width, backgroundImage_->size().height));
}

void MQActionSheetToolbar::layoutSubviews() {
    UIToolbar::layoutSubviews();
    const auto& list = items();
    auto flexible = [](const UIBarButtonItemRef& i) {
        return i && i->isSystemItem() && i->systemItem() == UIBarButtonSystemItemFlexibleSpace;
    };
    const CGFloat margin = 16, gap = 8;
    const CGRect b = bounds();
    // The centre of what shows the bar: the superview's middle where the bar overhangs it.
    CGFloat centre = b.size.width / 2;
    if (UIView* s = superview()) {
        CGRect shown = CGRectIntersection(s->bounds(), frame());
        // The overlap is in the superview's coordinates, so the bar's origin is subtracted. A
        // 400-wide bar at x 0 in a 320-wide superview gets centre 160, not 200.
        if (!CGRectIsNull(shown) && shown.size.width > 0) centre = CGRectGetMidX(shown) - frame().origin.x;
    }
    // Starting at 1 and testing k + 1 gives each candidate two neighbours and copes with an empty
    // list, where size() - 1 would wrap.
    for (size_t k = 1; k + 1 < list.size(); ++k) {
        if (!flexible(list[k - 1]) || !flexible(list[k + 1]) || !list[k]) continue;
        auto v = list[k]->barView();
        if (!v) continue;
        CGFloat left = margin, right = b.size.width - margin;
        for (size_t j = 0; j < list.size(); ++j) {
            auto other = j == k || !list[j] ? nullptr : list[j]->barView();
            if (!other) continue;
            if (j < k)
                left = std::max(left, CGRectGetMaxX(other->frame()) + gap);
            else
                right = std::min(right, CGRectGetMinX(other->frame()) - gap);
        }
        CGRect f = v->frame();
        // Without enough room the item stays where UIToolbar put it; this also keeps the lower
        // bound from exceeding the upper, which std::clamp requires. With centre 160, a 100-wide
        // view and a left neighbour ending at 130, left is 138 and wins over 110.
        if (right - left < f.size.width) continue;
        f.origin.x = std::clamp(centre - f.size.width / 2, left, right - f.size.width);
        v->setFrame(f);
    }
}

void MQActionSheetToolbar::setBackgroundImage(std::shared_ptr<UIImage> image, long, long) {
    backgroundImage_ = std::move(image);
    setNeedsDisplay();
}

MQActionSheetTextView::MQActionSheetTextView(CGRect frame, double pointSize) : UITextView(frame) {
    setTextColor(UIColor::blackColor());
    setFont(UIFont::systemFontOfSize(pointSize));
}
