#pragma once
// Colour helpers over UIColor: parsing colours from strings, writing them as hex or float
// strings, reading their components as RGBA, and storing Core Graphics colours in keyed
// archives (as an array of their components).

#include <array>
#include <memory>
#include <string>

#include <CoreGraphics/CGColor.h>
#include <CoreImage/CIVector.h>

class NSCoder;
class UIColor;

class MQUIColor {
public:
    using UIColorRef = std::shared_ptr<UIColor>;

    /// See MQColorComponentsFromString; opaque black by default.
    static UIColorRef colorFromString(const std::string& string);
    /// "%f,%f,%f,%f" of R, G, B, A.
    static std::string colorToFloatString(const UIColorRef& color);
    /// "RRGGBB" (upper case) of the components x 255, truncated; "" for no colour.
    static std::string color3ToHexString(const UIColorRef& color);
    static std::string color4ToHexString(const UIColorRef& color);

    /// (r, g, b, a) by component count: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
    static std::array<double, 4> RGBA(const UIColorRef& color);
    static float red(const UIColorRef& color) { return float(RGBA(color)[0]); }
    static float green(const UIColorRef& color) { return float(RGBA(color)[1]); }
    static float blue(const UIColorRef& color) { return float(RGBA(color)[2]); }
    static float alpha(const UIColorRef& color) { return float(RGBA(color)[3]); }
    static UIColorRef colorWithAlpha(const UIColorRef& color, double alpha);
    /// The colour itself when it has four components, else an RGBA copy.
    static UIColorRef enforceRGBA(const UIColorRef& color);
    static CIVector CIVectorOf(const UIColorRef& color);
    static CIColor CIColorOf(const UIColorRef& color);

    /// Encodes the colour's components as an array under the key (nothing for no colour).
    static void encodeCGColorRef(NSCoder& coder, const CGColorRef& color, const std::string& key);
    /// The colour under the key (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA, other counts all
    /// zero); nullptr when the key holds no array.
    static CGColorRef decodeCGColorRefForKey(const NSCoder& coder, const std::string& key);
};
