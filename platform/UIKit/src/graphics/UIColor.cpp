/*
 * Builds colours as shared UIColor objects around a CGColor and reads their components back. The
 * factories pack components into an array, colour channels first and alpha last, and hand it to
 * Core Graphics; the hue form and the fixed palettes reduce to the RGB or gray factories. Named
 * colours are parsed from a bundle's colour set JSON on each call, with nothing cached. The
 * getters go the other way: they return false and leave the outputs untouched when the colour
 * space's model does not fit.
 */
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>

#include <Foundation/NSJSONSerialization.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Channels are on the 0 to 255 scale, alpha already on 0 to 1. Dividing by 255.0 keeps the
// arithmetic in floating point, so 59 gives about 0.231; an integer division would give 0.
UIColorRef rgb255(int r, int g, int b, CGFloat a = 1) {
    return UIColor::colorWithRed(r / 255.0, g / 255.0, b / 255.0, a);
}

}  // namespace

UIColorRef UIColor::colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    CGFloat c[] = {red, green, blue, alpha};
    return std::make_shared<UIColor>(CGColorCreate(CGColorSpaceCreateDeviceRGB(), c));
}

UIColorRef UIColor::colorWithWhite(CGFloat white, CGFloat alpha) {
    // Gray has a single channel, so alpha sits at index 1, where getWhite reads it back.
    CGFloat c[] = {white, alpha};
    return std::make_shared<UIColor>(CGColorCreate(CGColorSpaceCreateDeviceGray(), c));
}

UIColorRef UIColor::colorWithDisplayP3Red(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    CGFloat c[] = {red, green, blue, alpha};
    // The same numbers as in colorWithRed name a different colour here, because they are read in
    // the Display P3 space.
    return std::make_shared<UIColor>(CGColorCreate(CGColorSpaceCreateWithName(kCGColorSpaceDisplayP3), c));
}

UIColorRef UIColor::colorWithHue(CGFloat hue, CGFloat saturation, CGFloat brightness, CGFloat alpha) {
    // Subtracting the floor handles negative hues too: -0.25 becomes 0.75.
    CGFloat h = hue - std::floor(hue);  // hue wraps around
    CGFloat s = std::clamp(saturation, CGFloat(0), CGFloat(1));
    CGFloat v = std::clamp(brightness, CGFloat(0), CGFloat(1));
    CGFloat sector = h * 6;
    // A tiny negative hue can round to h = 1 and so to sector 6. The modulo sends it back to
    // sector 0, red; without it the default branch would return magenta.
    int i = static_cast<int>(std::floor(sector)) % 6;
    CGFloat f = sector - std::floor(sector);
    CGFloat p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    CGFloat r = v, g = v, b = v;
    switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    return colorWithRed(r, g, b, alpha);
}

// A null CGColor gives a null result, so a UIColor is not built around nothing.
UIColorRef UIColor::colorWithCGColor(const CGColorRef& color) {
    return color ? std::make_shared<UIColor>(color) : nullptr;
}

namespace {

// A component as asset catalogues write it: 0…1 real, 0…255 integer, or "0xNN".
std::optional<CGFloat> catalogueComponent(const Plist* value) {
    if (!value) return std::nullopt;
    if (value->isInteger()) {
        long v = value->integerValue();
        // An integer 1 is read as full intensity, not as 1/255. From 2 upward the 255 scale
        // applies, so 51 gives 0.2.
        return v > 1 ? CGFloat(v) / 255 : CGFloat(v);
    }
    if (value->isReal()) return value->doubleValue();
    if (!value->isString()) return std::nullopt;
    const std::string& text = value->stringValue();
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
        // Parsing starts after the prefix and has to reach the end of the string, so "0xFFG" is
        // refused. The hex form is divided by 255 throughout: "0xFF" gives 1 and "0x01" gives
        // 1/255, unlike a decimal "1".
        long v = std::strtol(text.c_str() + 2, &end, 16);
        if (*end || v < 0 || v > 255) return std::nullopt;
        return CGFloat(v) / 255;
    }
    double v = std::strtod(text.c_str(), &end);
    if (*end || !std::isfinite(v)) return std::nullopt;
    // A decimal point marks a value that is already on the 0 to 1 scale. "128" becomes about
    // 0.502, while "0.500" and "1.000" stay as written.
    bool integral = text.find('.') == std::string::npos;
    return integral && v > 1 ? v / 255 : v;
}

}  // namespace

UIColorRef UIColor::colorNamed(const std::string& name) { return colorNamed(name, NSBundle::mainBundle()); }

// Looks for the colour set inside the asset catalogue first, then directly in the bundle. The
// first universal entry without appearances supplies the colour. A missing set, unreadable JSON or
// a colour channel that cannot be parsed gives null.
UIColorRef UIColor::colorNamed(const std::string& name, const NSBundleRef& bundle) {
    if (!bundle || name.empty()) return nullptr;
    std::string path = bundle->pathForResource("Assets.xcassets/" + name + ".colorset/Contents.json", "");
    if (path.empty()) path = bundle->pathForResource(name + ".colorset/Contents.json", "");
    if (path.empty()) return nullptr;
    auto data = NSDataContentsOfFile(path);
    // The data is dereferenced only if the file was read; a failed read or parse leaves json
    // empty, which the checks below turn into a null result.
    auto json = data ? NSJSONSerialization::JSONObjectWithData(*data) : std::nullopt;
    const Plist* colors = json ? json->objectForKey("colors") : nullptr;
    if (!colors || !colors->isArray()) return nullptr;
    for (const Plist& entry : colors->arrayValue()) {
        const Plist* idiom = entry.objectForKey("idiom");
        // An entry without an idiom counts as universal. Entries tied to an appearance are
        // skipped, so a variant listed first does not replace the general colour.
        if ((idiom && idiom->stringValue() != "universal") || entry.objectForKey("appearances")) continue;
        const Plist* color = entry.objectForKey("color");
        const Plist* components = color ? color->objectForKey("components") : nullptr;
        // The first entry that passes the filter decides: if it is malformed the lookup ends here,
        // and later entries are not tried.
        if (!components || !components->isDictionary()) return nullptr;
        const Plist* spaceName = color->objectForKey("color-space");
        std::string space = spaceName ? spaceName->stringValue() : "srgb";
        auto alpha = catalogueComponent(components->objectForKey("alpha"));
        // A missing or unparsable alpha means opaque, whereas a missing colour channel fails the
        // whole lookup.
        if (!alpha) alpha = 1.0;
        // A substring match, so any space name containing "gray" takes the one-channel path and
        // needs a "white" component.
        if (space.find("gray") != std::string::npos) {
            auto white = catalogueComponent(components->objectForKey("white"));
            return white ? colorWithWhite(*white, *alpha) : nullptr;
        }
        auto r = catalogueComponent(components->objectForKey("red"));
        auto g = catalogueComponent(components->objectForKey("green"));
        auto b = catalogueComponent(components->objectForKey("blue"));
        if (!r || !g || !b) return nullptr;
        // Names other than "display-p3" end up in device RGB, including the "srgb" assumed when
        // the entry gives no space.
        return space == "display-p3" ? colorWithDisplayP3Red(*r, *g, *b, *alpha) : colorWithRed(*r, *g, *b, *alpha);
    }
    return nullptr;
}

UIColorRef UIColor::colorWithPatternImage(const std::shared_ptr<UIImage>& image) {
    if (!image || !image->CGImage()) return nullptr;
    // A CGImage knows its pixels but not their scale, so the scale is passed alongside.
    return std::make_shared<UIColor>(CGColorCreateWithPatternImage(image->CGImage(), image->scale()));
}

// Makes a new colour from a copy; the receiver keeps its own alpha.
UIColorRef UIColor::colorWithAlphaComponent(CGFloat alpha) const {
    return std::make_shared<UIColor>(CGColorCreateCopyWithAlpha(color_, alpha));
}

// Accepts gray colours as well as RGB, taking the channels from CGColorGetRGBA. Other models, such
// as patterns, return false. Each output pointer may be null if the caller does not need that
// value.
bool UIColor::getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const {
    auto model = CGColorSpaceGetModel(CGColorGetColorSpace(color_));
    if (model != kCGColorSpaceModelRGB && model != kCGColorSpaceModelMonochrome) return false;
    CGColorRGBA c = CGColorGetRGBA(color_);
    if (red) *red = c.r;
    if (green) *green = c.g;
    if (blue) *blue = c.b;
    if (alpha) *alpha = c.a;
    return true;
}

// Reverses colorWithHue, starting from the RGB values. For (0.5, 0, 0.5) the maximum is red and
// delta is 0.5, so h is -1, then -1/6, then about 0.833 after wrapping; saturation is 1 and
// brightness 0.5.
bool UIColor::getHue(CGFloat* hue, CGFloat* saturation, CGFloat* brightness, CGFloat* alpha) const {
    CGFloat r, g, b, a;
    if (!getRed(&r, &g, &b, &a)) return false;
    CGFloat maxC = std::max({r, g, b}), minC = std::min({r, g, b}), delta = maxC - minC;
    CGFloat h = 0;
    // Grays have a delta of 0; skipping the block avoids dividing by it and leaves their hue at 0.
    if (delta > 0) {
        if (maxC == r)
            h = std::fmod((g - b) / delta, 6.0);
        else if (maxC == g)
            h = (b - r) / delta + 2;
        else
            h = (r - g) / delta + 4;
        h /= 6;
        // fmod keeps the sign of its first argument, so hues between magenta and red come out
        // negative and need a full turn added.
        if (h < 0) h += 1;
    }
    if (hue) *hue = h;
    // Black has a maximum of 0, so its saturation is set to 0 instead of dividing by it.
    if (saturation) *saturation = maxC > 0 ? delta / maxC : 0;
    if (brightness) *brightness = maxC;
    if (alpha) *alpha = a;
    return true;
}

// Stricter than getRed: nothing is converted, so an RGB colour returns false even when its three
// channels are equal.
bool UIColor::getWhite(CGFloat* white, CGFloat* alpha) const {
    if (CGColorSpaceGetModel(CGColorGetColorSpace(color_)) != kCGColorSpaceModelMonochrome) return false;
    const CGFloat* c = CGColorGetComponents(color_);
    if (white) *white = c[0];
    if (alpha) *alpha = c[1];
    return true;
}

// The neutral constants use the gray space, so getWhite works on them. The chromatic ones are RGB
// and getWhite refuses them.
UIColorRef UIColor::blackColor() { return colorWithWhite(0, 1); }
UIColorRef UIColor::darkGrayColor() { return colorWithWhite(1.0 / 3.0, 1); }
UIColorRef UIColor::lightGrayColor() { return colorWithWhite(2.0 / 3.0, 1); }
UIColorRef UIColor::whiteColor() { return colorWithWhite(1, 1); }
UIColorRef UIColor::grayColor() { return colorWithWhite(0.5, 1); }
UIColorRef UIColor::redColor() { return colorWithRed(1, 0, 0, 1); }
UIColorRef UIColor::greenColor() { return colorWithRed(0, 1, 0, 1); }
UIColorRef UIColor::blueColor() { return colorWithRed(0, 0, 1, 1); }
UIColorRef UIColor::cyanColor() { return colorWithRed(0, 1, 1, 1); }
UIColorRef UIColor::yellowColor() { return colorWithRed(1, 1, 0, 1); }
UIColorRef UIColor::magentaColor() { return colorWithRed(1, 0, 1, 1); }
UIColorRef UIColor::orangeColor() { return colorWithRed(1, 0.5, 0, 1); }
UIColorRef UIColor::purpleColor() { return colorWithRed(0.5, 0, 0.5, 1); }
UIColorRef UIColor::brownColor() { return colorWithRed(0.6, 0.4, 0.2, 1); }
// Zero alpha over black, so getRed reports 0 for its colour channels too.
UIColorRef UIColor::clearColor() { return colorWithWhite(0, 0); }

// The system palette consists of fixed numbers: no appearance is consulted, so labels stay black
// and backgrounds white. Each call creates a new object, so two results of the same method have
// different pointers.
UIColorRef UIColor::systemRedColor() { return rgb255(255, 59, 48); }
UIColorRef UIColor::systemOrangeColor() { return rgb255(255, 149, 0); }
UIColorRef UIColor::systemYellowColor() { return rgb255(255, 204, 0); }
UIColorRef UIColor::systemGreenColor() { return rgb255(52, 199, 89); }
UIColorRef UIColor::systemMintColor() { return rgb255(0, 199, 190); }
UIColorRef UIColor::systemTealColor() { return rgb255(48, 176, 199); }
UIColorRef UIColor::systemCyanColor() { return rgb255(50, 173, 230); }
UIColorRef UIColor::systemBlueColor() { return rgb255(0, 122, 255); }
UIColorRef UIColor::systemIndigoColor() { return rgb255(88, 86, 214); }
UIColorRef UIColor::systemPurpleColor() { return rgb255(175, 82, 222); }
UIColorRef UIColor::systemPinkColor() { return rgb255(255, 45, 85); }
UIColorRef UIColor::systemBrownColor() { return rgb255(162, 132, 94); }
UIColorRef UIColor::systemGrayColor() { return rgb255(142, 142, 147); }
UIColorRef UIColor::systemGray2Color() { return rgb255(174, 174, 178); }
UIColorRef UIColor::systemGray3Color() { return rgb255(199, 199, 204); }
UIColorRef UIColor::systemGray4Color() { return rgb255(209, 209, 214); }
UIColorRef UIColor::systemGray5Color() { return rgb255(229, 229, 234); }
UIColorRef UIColor::systemGray6Color() { return rgb255(242, 242, 247); }
UIColorRef UIColor::labelColor() { return rgb255(0, 0, 0); }
// This label colour and the next two share one base and differ only in alpha, 0.6, 0.3 and 0.18,
// so they blend with what lies beneath.
UIColorRef UIColor::secondaryLabelColor() { return rgb255(60, 60, 67, 0.6); }
UIColorRef UIColor::tertiaryLabelColor() { return rgb255(60, 60, 67, 0.3); }
UIColorRef UIColor::quaternaryLabelColor() { return rgb255(60, 60, 67, 0.18); }
UIColorRef UIColor::linkColor() { return rgb255(0, 122, 255); }
UIColorRef UIColor::placeholderTextColor() { return rgb255(60, 60, 67, 0.3); }
UIColorRef UIColor::separatorColor() { return rgb255(60, 60, 67, 0.29); }
// Alpha is 1 here, so unlike separatorColor it hides the content under it.
UIColorRef UIColor::opaqueSeparatorColor() { return rgb255(198, 198, 200); }
UIColorRef UIColor::systemBackgroundColor() { return rgb255(255, 255, 255); }
UIColorRef UIColor::secondarySystemBackgroundColor() { return rgb255(242, 242, 247); }
UIColorRef UIColor::tertiarySystemBackgroundColor() { return rgb255(255, 255, 255); }
// The grouped backgrounds run gray, white, gray, the reverse of the plain white, gray, white, so
// adjacent levels still contrast.
UIColorRef UIColor::systemGroupedBackgroundColor() { return rgb255(242, 242, 247); }
UIColorRef UIColor::secondarySystemGroupedBackgroundColor() { return rgb255(255, 255, 255); }
UIColorRef UIColor::tertiarySystemGroupedBackgroundColor() { return rgb255(242, 242, 247); }
// The four fills fade from 0.2 down to 0.08 alpha.
UIColorRef UIColor::systemFillColor() { return rgb255(120, 120, 128, 0.2); }
UIColorRef UIColor::secondarySystemFillColor() { return rgb255(120, 120, 128, 0.16); }
UIColorRef UIColor::tertiarySystemFillColor() { return rgb255(118, 118, 128, 0.12); }
UIColorRef UIColor::quaternarySystemFillColor() { return rgb255(116, 116, 128, 0.08); }
