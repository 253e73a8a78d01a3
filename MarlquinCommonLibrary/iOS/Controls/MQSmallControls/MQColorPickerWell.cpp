/*
 * Stores a swatch colour and paints it in layers inside two nested clips, the outer shape and the
 * inset plate. The colour setter turns grey into RGB and asks for a redraw; drawing then picks the
 * bar and the light outline from the stored colour's alpha and components. The base control only
 * records a touch before passing it on.
 */
#include "MQColorPickerWell.h"

#include "MarlquinImageUtilities.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>

#include <algorithm>

void MQUITouchControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // An empty set leaves the earlier touch in place.
    if (!touches.empty()) lastTouch_ = touches.front();
    UIControl::touchesBegan(touches, event);
}

std::shared_ptr<MQColorPickerWell> MQColorPickerWell::make(CGRect frame) {
    return std::make_shared<MQColorPickerWell>(frame);
}

MQColorPickerWell::MQColorPickerWell(CGRect frame) : MQUITouchControl(frame) {
    color_ = CGColorCreateGenericRGB(1, 0, 0, 0);
    alphaBarColor_ = CGColorCreateGenericRGB(1, 0, 0, 0.85);
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
}

void MQColorPickerWell::setColor(const CGColorRef& color) {
    if (color && CGColorGetNumberOfComponents(color) <= 3 && CGColorGetNumberOfComponents(color) >= 1) {
        // Grey 0.5 with alpha 0.8 becomes RGB 0.5, 0.5, 0.5 with alpha 0.8.
        const CGFloat* c = CGColorGetComponents(color);
        const CGFloat alpha = CGColorGetNumberOfComponents(color) == 2 ? c[1] : CGColorGetAlpha(color);
        color_ = CGColorCreateGenericRGB(c[0], c[0], c[0], alpha);
    } else {
        color_ = color;
    }
    setNeedsDisplay();
}

bool MQColorPickerWell::colorIsTooLightForWhiteBackground() const {
    if (!color_) return false;
    if (CGColorGetAlpha(color_) == 0) return true;
    const size_t n = CGColorGetNumberOfComponents(color_);
    const CGFloat* c = CGColorGetComponents(color_);
    // Alpha is among the components, so white at alpha 0.9 is not too light.
    for (size_t i = 0; i < n; ++i)
        if (c[i] < 0.95) return false;
    return true;
}

void MQColorPickerWell::drawRect(CGRect R) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGSize size = bounds().size;
    const double radius = circular_ ? std::min(size.width, size.height) / 2 : cornerRadius_;
    auto rounded = [](CGRect r, double rr) {
        // Keeps the radius within half of each side: 8 on a plate 10 points high becomes 5.
        rr = std::max(0.0, std::min({rr, r.size.width / 2, r.size.height / 2}));
        return MarlquinImageUtilities::newPathForRoundedRect(r, rr);
    };
    auto outer = rounded(R, radius);
    // Taking the inset off the radius keeps both corners concentric: 8 with inset 3 gives 5.
    auto inner = rounded(CGRectInset(R, inset_, inset_), std::max(radius - inset_, 0.0));

    CGContextClearRect(c, R);
    CGContextSaveGState(c);
    CGContextAddPath(c, outer);
    CGContextClip(c);
    CGContextSetRGBFillColor(c, 0, 0, 0, 0);
    CGContextFillRect(c, R);

    CGContextSaveGState(c);
    CGContextAddPath(c, inner);
    CGContextClip(c);
    // The bar goes down before the fill, so it shows through a translucent colour.
    if (color_ && CGColorGetAlpha(color_) < 1) {
        CGContextSetStrokeColorWithColor(c, alphaBarColor_);
        CGContextSetLineWidth(c, alphaBarWidth_);
        CGContextBeginPath(c);
        CGContextMoveToPoint(c, R.size.width, 0);
        CGContextAddLineToPoint(c, 0, R.size.height);
        CGContextStrokePath(c);
    }
    if (color_) {
        CGContextSetFillColorWithColor(c, color_);
        CGContextAddPath(c, inner);
        CGContextFillPath(c);
    }
    if (colorIsTooLightForWhiteBackground()) {
        CGContextSetRGBStrokeColor(c, 0, 0, 0, 0.075);
        // The stroke is centred on the plate's edge and the clip hides its outer half, leaving 1
        // point visible.
        CGContextSetLineWidth(c, 2);
        CGContextAddPath(c, inner);
        CGContextStrokePath(c);
    }
    // Drops the inner clip, which at the default inset would cut the border away.
    CGContextRestoreGState(c);

    if (drawBorder_) {
        CGContextSetRGBStrokeColor(c, 0, 0, 0, 0.075);
        CGContextSetLineWidth(c, outsideStroke_);
        CGContextAddPath(c, outer);
        CGContextStrokePath(c);
    }
    CGContextRestoreGState(c);
}
