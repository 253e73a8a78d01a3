// The spinner: spokes turned by a repeating rotation of its layer.

#include <UIKit/UIActivityIndicatorView.h>

#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>

#include "KitEngine.h"

#include <cmath>
#include <limits>

// Takes its size from the style and stays hidden until startAnimating shows it.
UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style) : style_(style) {
    CGSize s = intrinsicContentSize();
    setFrame({{0, 0}, s});
    setHidden(true);
    setUserInteractionEnabled(false);
}

CGSize UIActivityIndicatorView::intrinsicContentSize() const {
    bool large = style_ == UIActivityIndicatorViewStyleLarge || style_ == UIActivityIndicatorViewStyleWhiteLarge;
    return large ? CGSize{37, 37} : CGSize{20, 20};
}

void UIActivityIndicatorView::startAnimating() {
    // A second start leaves the running rotation alone instead of restarting it from angle zero.
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation");
    spin->setFromValue(0.0);
    spin->setToValue(2 * M_PI);
    spin->setDuration(1);
    // A full turn ends where it began, so the endless repeat shows no jump. It runs until
    // stopAnimating removes it under the same key, "spin".
    spin->setRepeatCount(std::numeric_limits<float>::infinity());
    layer()->addAnimation(spin, "spin");
}

void UIActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    layer()->removeAnimationForKey("spin");
    if (hidesWhenStopped_) setHidden(true);
}

void UIActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Takes effect at once on a stopped spinner, while a running one stays visible whatever the
    // setting.
    setHidden(h && !animating_);
}

void UIActivityIndicatorView::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    CGRect b = bounds();
    CGPoint c{CGRectGetMidX(b), CGRectGetMidY(b)};
    CGFloat r = std::min(b.size.width, b.size.height) / 2;
    auto color = color_
                     ? color_
                     : (style_ == UIActivityIndicatorViewStyleWhite || style_ == UIActivityIndicatorViewStyleWhiteLarge
                            ? UIColor::whiteColor()
                            : UIColor::grayColor());
    CGContextSetLineWidth(ctx, r * 0.2);
    CGContextSetLineCap(ctx, kCGLineCapRound);
    for (int i = 0; i < 8; ++i) {
        double a = i * M_PI / 4;
        // Opacity climbs from 0.25 on the first spoke to 1 on the last, with about 0.68 at i = 4.
        // Without this gradation a turn of 45° would look like no turn at all.
        CGContextSetStrokeColorWithColor(ctx, CGColorCreateCopyWithAlpha(color->CGColor(), 0.25 + 0.75 * i / 7.0));
        CGContextMoveToPoint(ctx, c.x + std::cos(a) * r * 0.45, c.y + std::sin(a) * r * 0.45);
        // The round cap adds half the line width, 0.1 r, so the tip ends at 0.9 r + 0.1 r = r,
        // just at the edge.
        CGContextAddLineToPoint(ctx, c.x + std::cos(a) * r * 0.9, c.y + std::sin(a) * r * 0.9);
        CGContextStrokePath(ctx);
    }
}
