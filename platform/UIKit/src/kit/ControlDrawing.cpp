/*
 * Draws the shapes of controls in two ways: one helper fills a rounded rectangle straight into a
 * graphics context, the other keeps a shadowed thumb as a sublayer of the control.
 */
#include "ControlDrawing.h"

#include <UIKit/UIColor.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CATransaction.h>

#include <CoreGraphics/CGContextCairo.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kit {

void fillRounded(const CGContextRef& ctx, CGRect r, CGFloat radius, const std::shared_ptr<UIColor>& color) {
    if (!ctx || !color) return;
    // Each radius is capped at half its own side, as a larger one is invalid for the path: 40 × 10
    // with radius 8 gets corners 8 wide and 5 high.
    auto path = CGPathCreateWithRoundedRect(r, std::min(radius, r.size.width / 2), std::min(radius, r.size.height / 2),
                                            nullptr);
    CGContextAddPath(ctx, path);
    CGContextSetFillColorWithColor(ctx, color->CGColor());
    CGContextFillPath(ctx);
}

// The caller keeps `thumb` between calls: a null one is built and attached once, later calls only
// update its geometry, visibility and colour.
void placeThumb(CALayer& control, std::shared_ptr<CALayer>& thumb, CGRect frame,
                const std::shared_ptr<UIColor>& color) {
    // Without this, the changes below could animate implicitly and the thumb would trail its
    // control.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    if (!thumb) {
        thumb = CALayer::layer();
        thumb->setShadowColor(UIColor::blackColor()->CGColor());
        thumb->setShadowOpacity(0.25f);
        thumb->setShadowRadius(2.5);
        thumb->setShadowOffset(CGSizeMake(0, 2));
        // A hairline edge, as fine as the screen allows.
        thumb->setBorderColor(UIColor::colorWithWhite(0, 0.06)->CGColor());
        thumb->setBorderWidth(0.5);
        control.addSublayer(thumb);
    }
    thumb->setHidden(frame.size.width <= 0 || frame.size.height <= 0);
    thumb->setFrame(frame);
    // Half the shorter side: 28 × 28 gives a circle, 38 × 24 a capsule with radius 12.
    thumb->setCornerRadius(std::min(frame.size.width, frame.size.height) / 2);
    thumb->setBackgroundColor((color ? color : UIColor::whiteColor())->CGColor());
    CATransaction::commit();
}

}  // namespace kit
