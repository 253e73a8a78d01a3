/*
 * Styles a shape layer as a bubble and turns a device orientation into a label's angle in radians.
 */
#include "MQControlUtilities.h"

#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>

#include <cmath>

void MQApplyBubbleOutlineStyle(CAShapeLayer& shape, const std::shared_ptr<UIColor>& fill,
                               const std::shared_ptr<UIColor>& borderColor, double borderWidth,
                               const std::shared_ptr<UIColor>& shadowColor, double shadowRadius, double shadowOpacity) {
    MQPerformWithoutLayerActions([&] {
        shape.setFillColor(fill ? fill->CGColor() : nullptr);
        if (borderWidth > 0) {
            shape.setStrokeColor(borderColor ? borderColor->CGColor() : nullptr);
            shape.setLineWidth(borderWidth);
        } else {
            // A zero width is enough to hide the stroke, so the old stroke colour may stay.
            shape.setLineWidth(0);
        }
        if (shadowOpacity > 0) {
            // The path is read at this moment; after the outline changes, call this again or the
            // shadow keeps the old shape.
            shape.setShadowPath(shape.path());
            shape.setShadowOffset(CGSizeMake(0, 0));
            shape.setShadowRadius(shadowRadius);
            shape.setShadowColor(shadowColor ? shadowColor->CGColor() : nullptr);
            shape.setShadowOpacity(float(shadowOpacity));
        } else {
            // Clears what an earlier call with a shadow left on the layer.
            shape.setShadowPath(nullptr);
            shape.setShadowColor(nullptr);
            shape.setShadowOpacity(0);
        }
    });
}

std::optional<double> MQLabelTurnForDeviceOrientation(int deviceOrientation) {
    switch (deviceOrientation) {
    case UIDeviceOrientationPortraitUpsideDown: return M_PI;
    case UIDeviceOrientationLandscapeRight: return -M_PI / 2;
    case UIDeviceOrientationLandscapeLeft: return M_PI / 2;
    // A full turn looks the same as none, but it is still a value, so callers can tell portrait
    // from the orientations that give nothing.
    case UIDeviceOrientationPortrait: return 2 * M_PI;
    default: return std::nullopt;
    }
}
