/*
 * Thin forwarders from plain kit functions to UIColor, the UIGraphics context stack and the main
 * screen, so callers need only KitBridge.h. They keep no state of their own.
 */
#include "KitBridge.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGraphics.h>

namespace kit {

void markDrewNothingImpl();

CGColorRef cgColor(const std::shared_ptr<UIColor>& color) { return color ? color->CGColor() : nullptr; }
// A null colour stays null in both directions, so "no colour set" survives the round trip between
// UIColor and CGColorRef.
std::shared_ptr<UIColor> colorFromCG(const CGColorRef& color) {
    return color ? UIColor::colorWithCGColor(color) : nullptr;
}
std::shared_ptr<UIColor> rgb(double r, double g, double b, double a) { return UIColor::colorWithRed(r, g, b, a); }
std::shared_ptr<UIColor> systemBlue() { return UIColor::systemBlueColor(); }
void pushContext(const CGContextRef& ctx) { UIGraphicsPushContext(ctx); }
void popContext() { UIGraphicsPopContext(); }
CGContextRef currentContext() { return UIGraphicsGetCurrentContext(); }
void markDrewNothing() { markDrewNothingImpl(); }
double screenScale() { return UIScreen::mainScreen()->scale(); }
UITraitCollection deviceTraits() { return UIScreen::mainScreen()->traitCollection(); }

}  // namespace kit
