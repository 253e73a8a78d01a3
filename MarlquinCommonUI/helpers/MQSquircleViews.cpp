/*
 * Applies corner, symbol and circle settings during layout or drawing rather than when a field is
 * assigned. The fields are plain values, so a change to one shows only after the next layout pass,
 * which the caller has to request. The circle goes one step further, as its layout pass asks for a
 * redraw and drawRect reads the fields.
 */
#include "MQSquircleViews.h"

#include <QuartzCore/CALayer.h>
#include <QuartzCore/CATransaction.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImageSymbolConfiguration.h>

#include <algorithm>

void MQSquircleButton::layoutSubviews() {
    UIButton::layoutSubviews();
    if (circular) {
        layer()->setCornerCurve(kCACornerCurveCircular);
        // Half the shorter side: a button of 80 by 40 gets a radius of 20 and round ends, a square
        // one becomes a circle.
        layer()->setCornerRadius(0.5 * std::min(frame().size.width, frame().size.height));
    } else {
        layer()->setCornerCurve(kCACornerCurveContinuous);
        layer()->setCornerRadius(cornerRadius);
    }
}

void SquircleSymbolButton::layoutSubviews() {
    MQSquircleButton::layoutSubviews();
    setPreferredSymbolConfiguration(UIImageSymbolConfiguration::configurationWithPointSize(symbolPointSize),
                                    UIControlStateNormal);
}

void MQSquircleImageView::layoutSubviews() {
    UIImageView::layoutSubviews();
    layer()->setCornerCurve(kCACornerCurveContinuous);
    layer()->setCornerRadius(cornerRadius);
}

MQCircleView::MQCircleView(CGRect frame) : UIView(frame), circleColor(UIColor::blackColor()) {}

void MQCircleView::layoutSubviews() {
    UIView::layoutSubviews();
    // The corners around the circle are cleared when drawing, so the view must not claim to be
    // opaque. The redraw is requested here because the circle depends on the bounds.
    setOpaque(false);
    setNeedsDisplay();
}

void MQCircleView::drawRect(CGRect rect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGRect b = bounds();
    // A radius of 20 gives a diameter of 40; a radius of 0 in bounds of 100 by 60 gives 60.
    CGFloat d = 2 * circleRadius;
    if (d == 0) d = std::min(b.size.width, b.size.height);
    CGContextClearRect(c, rect);
    // With the origin moved to the centre, a square starting at minus half the diameter is centred
    // in the view.
    CGContextTranslateCTM(c, b.size.width / 2, b.size.height / 2);
    const CGRect square = CGRectMake(-d / 2, -d / 2, d, d);
    // A stroke is centred on its path, so radius 20 with a width of 4 reaches out to 22.
    if (circleStrokeWidth > 0) {
        CGContextSetLineWidth(c, circleStrokeWidth);
        CGContextSetStrokeColorWithColor(c, circleColor->CGColor());
        CGContextStrokeEllipseInRect(c, square);
    } else {
        CGContextSetFillColorWithColor(c, circleColor->CGColor());
        CGContextFillEllipseInRect(c, square);
    }
}

void MQImageView::setImage(std::shared_ptr<UIImage> image) {
    if (!disableImplicitAnimations) {
        UIImageView::setImage(std::move(image));
        return;
    }
    // Actions are off only between begin and commit, so other layer changes keep their animations.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    UIImageView::setImage(std::move(image));
    CATransaction::commit();
}
