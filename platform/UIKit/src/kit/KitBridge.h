#pragma once
// The few places the view system meets the graphics target (UIColor and the
// UIGraphics context stack), kept in one file.

#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGContext.h>

#include <UIKit/UIGeometry.h>

#include <memory>

class UIColor;
class UIView;

namespace kit {

CGColorRef cgColor(const std::shared_ptr<UIColor>& color);
std::shared_ptr<UIColor> colorFromCG(const CGColorRef& color);
std::shared_ptr<UIColor> rgb(double r, double g, double b, double a = 1);
std::shared_ptr<UIColor> systemBlue();
void pushContext(const CGContextRef& ctx);
void popContext();
CGContextRef currentContext();
/// Tells the layer being displayed that its delegate drew nothing.
void markDrewNothing();
/// The main screen's scale (device profile).
double screenScale();
/// Traits from the device profile (idiom, scale, light style).
UITraitCollection deviceTraits();
/// While set, `view`'s transform (the screen behind a sheet, stepped back) is left out when it and the
/// views in it work out their safe areas, so nothing in that screen moves when it shrinks.
void setSafeAreaIgnoresTransform(const std::shared_ptr<UIView>& view, bool ignores);

}  // namespace kit
