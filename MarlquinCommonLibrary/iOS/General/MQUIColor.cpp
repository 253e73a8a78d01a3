/*
 * Turns colours into four RGBA doubles and back, so that the other code works on one shape
 * whatever the colour's own component count. RGBA is the hub: the string writers, the Core Image
 * conversions, colorWithAlpha and enforceRGBA read through it, and it widens grey or alpha-less
 * colours with fromComponents. The archive pair works on CGColorRef instead: encoding stores the
 * raw components, and decoding widens them by the same rule.
 */
#include "MQUIColor.h"

#include "MQColorFunctions.h"

#include <Foundation/NSKeyedArchiver.h>
#include <UIKit/UIColor.h>

#include <algorithm>
#include <cstdio>

namespace {

// Clamping comes first so that each component fits two hex digits, which with the terminator fit
// the buffer. For example 0.5 gives 127.5, cut to 127 and written 7F; 1.2 is clamped to 1 and
// gives FF.
std::string hexOf(const std::array<double, 4>& c, int count) {
    std::string out;
    char buffer[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02lX", static_cast<unsigned long>(std::clamp(c[i], 0.0, 1.0) * 255.0));
        out += buffer;
    }
    return out;
}

// The default case reads four values, so callers must rule out a count of zero first; RGBA and
// decodeCGColorRefForKey both do.
std::array<double, 4> fromComponents(const double* c, size_t n) {
    switch (n) {
    case 1: return {c[0], c[0], c[0], 1};
    case 2: return {c[0], c[0], c[0], c[1]};
    case 3: return {c[0], c[1], c[2], 1};
    default: return {c[0], c[1], c[2], c[3]};
    }
}

}  // namespace

MQUIColor::UIColorRef MQUIColor::colorFromString(const std::string& string) {
    const auto c = MQColorComponentsFromString(string);
    return UIColor::colorWithRed(c[0], c[1], c[2], c[3]);
}

std::string MQUIColor::colorToFloatString(const UIColorRef& color) {
    if (!color) return {};
    const auto c = RGBA(color);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%f,%f,%f,%f", c[0], c[1], c[2], c[3]);
    return buffer;
}

std::string MQUIColor::color3ToHexString(const UIColorRef& color) { return color ? hexOf(RGBA(color), 3) : ""; }

std::string MQUIColor::color4ToHexString(const UIColorRef& color) { return color ? hexOf(RGBA(color), 4) : ""; }

std::array<double, 4> MQUIColor::RGBA(const UIColorRef& color) {
    // A missing colour reads as transparent black, so colorWithAlpha on null gives black at the
    // requested alpha.
    if (!color || !color->CGColor()) return {0, 0, 0, 0};
    const size_t n = CGColorGetNumberOfComponents(color->CGColor());
    if (n == 0) return {0, 0, 0, 0};
    return fromComponents(CGColorGetComponents(color->CGColor()), n);
}

MQUIColor::UIColorRef MQUIColor::colorWithAlpha(const UIColorRef& color, double alpha) {
    const auto c = RGBA(color);
    return UIColor::colorWithRed(float(c[0]), float(c[1]), float(c[2]), alpha);
}

MQUIColor::UIColorRef MQUIColor::enforceRGBA(const UIColorRef& color) {
    if (!color) return nullptr;
    if (CGColorGetNumberOfComponents(color->CGColor()) == 4) return color;
    const auto c = RGBA(color);
    return UIColor::colorWithRed(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
}

CIVector MQUIColor::CIVectorOf(const UIColorRef& color) {
    const auto c = RGBA(color);
    return CIVector::vectorWithX(c[0], c[1], c[2], c[3]);
}

CIColor MQUIColor::CIColorOf(const UIColorRef& color) {
    const auto c = RGBA(color);
    return CIColor(c[0], c[1], c[2], c[3]);
}

void MQUIColor::encodeCGColorRef(NSCoder& coder, const CGColorRef& color, const std::string& key) {
    if (!color) return;
    Plist components = Plist::array();
    const CGFloat* c = CGColorGetComponents(color);
    // The component count is kept as it is, since decoding tells grey from RGB by it; the colour
    // space is not stored.
    for (size_t i = 0; i < CGColorGetNumberOfComponents(color); ++i) components.push_back(double(c[i]));
    coder.encodePlist(components, key);
}

CGColorRef MQUIColor::decodeCGColorRefForKey(const NSCoder& coder, const std::string& key) {
    const Plist value = coder.decodePlistForKey(key);
    if (!value.isArray()) return nullptr;
    std::array<double, 4> c{0, 0, 0, 0};
    const size_t n = value.count();
    if (n >= 1 && n <= 4) {
        double raw[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < n; ++i) raw[i] = double(value[i].floatValue());
        c = fromComponents(raw, n);
    }
    return CGColorCreateGenericRGB(c[0], c[1], c[2], c[3]);
}
