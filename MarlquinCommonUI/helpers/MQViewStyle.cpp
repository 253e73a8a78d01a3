/*
 * Supplies the values behind the shared look: bundle colours held in function-local statics,
 * gradient anchors turned into unit-square points, and two conversions to Core Image and ImageIO
 * types.
 */
#include "MQViewStyle.h"

#include "MQFrameworkBundle.h"

#include <CoreImage/CIVector.h>
#include <UIKit/UIColor.h>

std::shared_ptr<UIColor> MQColors::brand() {
    // The static keeps the first lookup's result for the whole process, including a null one when
    // the name is missing.
    static const auto color = UIColor::colorNamed("BrandColor", MQFrameworkBundle::bundle());
    return color;
}

std::shared_ptr<UIColor> MQColors::settingsBG() {
    static const auto color = UIColor::colorNamed("SettingsBG", MQFrameworkBundle::bundle());
    return color;
}

std::shared_ptr<UIColor> MQColors::Button::transparency01() {
    static const auto color = UIColor::colorNamed("ButtonBGTransparency01", MQFrameworkBundle::bundle());
    return color;
}

std::optional<MQGradientPointLocation> MQGradientPointLocation::fromRawValue(long raw) {
    // The bounds match the eight entries that point() indexes, so 7 gives bottomRight while 8 and
    // -1 give nothing.
    if (raw < 0 || raw > 7) return std::nullopt;
    return MQGradientPointLocation(Value(raw));
}

CGPoint MQGradientPointLocation::point() const {
    // Indexed by raw value, so the order must follow the enum. The y axis grows downwards:
    // bottomLeft, raw 6, gives (0, 1).
    static const CGPoint points[] = {{0.0, 0.5}, {0.5, 0.0}, {1.0, 0.5}, {0.5, 1.0},
                                     {0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}};
    return points[value_];
}

CIColor MQCIColorWithWhite(CGFloat white, CGFloat alpha) { return CIColor(white, white, white, alpha); }

CGImagePropertyOrientation MQCGImagePropertyOrientation(UIImageOrientation orientation) {
    switch (orientation) {
    case UIImageOrientationUp: return kCGImagePropertyOrientationUp;
    case UIImageOrientationDown: return kCGImagePropertyOrientationDown;
    case UIImageOrientationLeft: return kCGImagePropertyOrientationLeft;
    case UIImageOrientationRight: return kCGImagePropertyOrientationRight;
    case UIImageOrientationUpMirrored: return kCGImagePropertyOrientationUpMirrored;
    case UIImageOrientationDownMirrored: return kCGImagePropertyOrientationDownMirrored;
    case UIImageOrientationLeftMirrored: return kCGImagePropertyOrientationLeftMirrored;
    case UIImageOrientationRightMirrored: return kCGImagePropertyOrientationRightMirrored;
    }
    // Reached only by a value outside the named cases.
    return kCGImagePropertyOrientationUp;
}
