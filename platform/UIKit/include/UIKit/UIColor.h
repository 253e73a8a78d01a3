#pragma once
// Colours: RGB (device RGB), white (device gray), HSB and Display P3
// constructors, component getters and the named and system colours (their
// light-appearance values). Immutable; passed as std::shared_ptr<UIColor>.

#include <memory>
#include <string>

#include <CoreGraphics/CGColor.h>
#include <Foundation/NSBundle.h>

class UIColor;
class UIImage;
using UIColorRef = std::shared_ptr<UIColor>;

class UIColor {
public:
    explicit UIColor(CGColorRef color) : color_(std::move(color)) {}

    static UIColorRef colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static UIColorRef colorWithHue(CGFloat hue, CGFloat saturation, CGFloat brightness, CGFloat alpha);
    static UIColorRef colorWithWhite(CGFloat white, CGFloat alpha);
    static UIColorRef colorWithDisplayP3Red(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    /// nullptr for a nullptr colour.
    static UIColorRef colorWithCGColor(const CGColorRef& color);
    /// A colour of the bundle's asset catalogue: "Assets.xcassets/<name>.colorset/Contents.json"
    /// (or "<name>.colorset/Contents.json"), its universal entry for the light
    /// appearance. Components may be 0…1 reals, 0…255 integers or "0xNN" strings;
    /// sRGB and extended sRGB become device RGB, display-p3 Display P3, gray spaces
    /// device gray. nullptr when the catalogue lacks the name or the entry is malformed.
    static UIColorRef colorNamed(const std::string& name, const NSBundleRef& bundle);
    static UIColorRef colorNamed(const std::string& name);
    /// A colour that paints the image tiled (a pattern CGColor at the image's scale);
    /// nullptr for an image without a CGImage.
    static UIColorRef colorWithPatternImage(const std::shared_ptr<UIImage>& image);

    const CGColorRef& CGColor() const { return color_; }
    /// A copy with another alpha.
    UIColorRef colorWithAlphaComponent(CGFloat alpha) const;

    /// RGB (or gray, as r = g = b) components; false for other colour spaces.
    bool getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const;
    /// Hue, saturation and brightness in 0…1; false when not RGB or gray.
    bool getHue(CGFloat* hue, CGFloat* saturation, CGFloat* brightness, CGFloat* alpha) const;
    /// Only for gray colours (as the platform answers).
    bool getWhite(CGFloat* white, CGFloat* alpha) const;
    CGFloat alpha() const { return CGColorGetAlpha(color_); }

    /// Same colour space and components.
    bool isEqual(const UIColorRef& other) const { return other && CGColorEqualToColor(color_, other->color_); }
    bool operator==(const UIColor& other) const { return CGColorEqualToColor(color_, other.color_); }

    // Named colours.
    static UIColorRef blackColor();
    static UIColorRef darkGrayColor();
    static UIColorRef lightGrayColor();
    static UIColorRef whiteColor();
    static UIColorRef grayColor();
    static UIColorRef redColor();
    static UIColorRef greenColor();
    static UIColorRef blueColor();
    static UIColorRef cyanColor();
    static UIColorRef yellowColor();
    static UIColorRef magentaColor();
    static UIColorRef orangeColor();
    static UIColorRef purpleColor();
    static UIColorRef brownColor();
    static UIColorRef clearColor();

    // System colours (light appearance).
    static UIColorRef systemRedColor();
    static UIColorRef systemOrangeColor();
    static UIColorRef systemYellowColor();
    static UIColorRef systemGreenColor();
    static UIColorRef systemMintColor();
    static UIColorRef systemTealColor();
    static UIColorRef systemCyanColor();
    static UIColorRef systemBlueColor();
    static UIColorRef systemIndigoColor();
    static UIColorRef systemPurpleColor();
    static UIColorRef systemPinkColor();
    static UIColorRef systemBrownColor();
    static UIColorRef systemGrayColor();
    static UIColorRef systemGray2Color();
    static UIColorRef systemGray3Color();
    static UIColorRef systemGray4Color();
    static UIColorRef systemGray5Color();
    static UIColorRef systemGray6Color();
    static UIColorRef labelColor();
    static UIColorRef secondaryLabelColor();
    static UIColorRef tertiaryLabelColor();
    static UIColorRef quaternaryLabelColor();
    static UIColorRef linkColor();
    static UIColorRef placeholderTextColor();
    static UIColorRef separatorColor();
    static UIColorRef opaqueSeparatorColor();
    static UIColorRef systemBackgroundColor();
    static UIColorRef secondarySystemBackgroundColor();
    static UIColorRef tertiarySystemBackgroundColor();
    static UIColorRef systemGroupedBackgroundColor();
    static UIColorRef secondarySystemGroupedBackgroundColor();
    static UIColorRef tertiarySystemGroupedBackgroundColor();
    static UIColorRef systemFillColor();
    static UIColorRef secondarySystemFillColor();
    static UIColorRef tertiarySystemFillColor();
    static UIColorRef quaternarySystemFillColor();

private:
    CGColorRef color_;
};
