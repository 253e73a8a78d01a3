/*
 * Loads a style's plist from the main bundle, clamps its numbers and converts mode names and
 * colour texts in both directions. readStyleFile hands the dictionary and its path to the
 * readStyle template, whose readKeys step passes ranged values to clampInto and reports a change
 * through logClamped. The functions share no state, and a failed load comes back as nullopt, which
 * leaves the new style at its defaults.
 */
#include "MQLineoSettingsFile.h"

#include <CoreGraphics/CGColor.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace lineo_settings {

namespace {
// A dot counts only after the last slash, so "a.b/Ink.plist" becomes "a.b/Ink" and "a.b/Ink" stays
// whole.
std::string withoutExtension(const std::string& name) {
    std::string base = name;
    const size_t slash = base.find_last_of('/');
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
    return base;
}
}  // namespace

std::string styleFilePath(const std::string& name) {
    return NSBundle::mainBundle() ? NSBundle::mainBundle()->pathForResource(withoutExtension(name), "plist")
                                  : std::string();
}

std::optional<Plist> readStyleFile(const std::string& name, std::string& path) {
    path = styleFilePath(name);
    if (path.empty()) {
        NSLog("Style file %s.plist not found; using the defaults", withoutExtension(name).c_str());
        return std::nullopt;
    }
    auto dictionary = Plist::contentsOfFile(path);
    if (!dictionary || !dictionary->isDictionary()) {
        NSLog("Style file %s is not a readable dictionary; using the defaults", path.c_str());
        return std::nullopt;
    }
    return *dictionary;
}

std::optional<double> clampInto(double& v, const ValueRange& r) {
    if (v >= r.lo && v <= r.hi) return std::nullopt;
    const double was = v;
    // NaN fails both comparisons above and std::clamp would hand it back unchanged, so it needs
    // its own branch.
    v = std::isnan(v) ? r.lo : std::clamp(v, r.lo, r.hi);
    return was;
}

std::optional<double> clampInto(int64_t& v, const ValueRange& r) {
    double d = double(v);
    auto was = clampInto(d, r);
    // Written back only after a clamp, so an integer in range is never replaced by its rounded
    // double. With the range 1 to 100000, 0 becomes 1 and 0 is returned.
    if (was) v = int64_t(d);
    return was;
}

// Works out the value used by the same rule as clampInto, so the two have to change together.
void logClamped(const std::string& source, const std::string& key, double was, const ValueRange& r) {
    NSLog("Style %s: %s = %g is outside %g to %g; using %g", source.empty() ? "(no file)" : source.c_str(), key.c_str(),
          was, r.lo, r.hi, std::isnan(was) ? r.lo : std::clamp(was, r.lo, r.hi));
}

int32_t modeCode(const std::string& text, const char* prefix, std::span<const ModeName> table, int32_t fallback) {
    for (const ModeName& row : table)
        if (text == std::string(prefix) + row.name) return row.code;
    return fallback;
}

std::string modeName(int32_t code, const char* prefix, std::span<const ModeName> table) {
    for (const ModeName& row : table)
        if (row.code == code) return std::string(prefix) + row.name;
    return "";
}

UIColorRef colorFromText(const std::string& text, const char* separators) {
    std::string compact;
    for (char c : text) {
        if (c != ' ') compact += c;
    }
    std::vector<double> numbers;
    size_t start = 0;
    // The last part is stored before the loop ends, so even an empty text gives one number and the
    // default case below means four or more. "0.2; 0.4; 0.6" split at ';' gives three, hence alpha
    // 1.
    while (true) {
        const size_t end = compact.find_first_of(separators, start);
        numbers.push_back(double(Plist(compact.substr(start, end - start)).floatValue()));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    switch (numbers.size()) {
    case 1: return UIColor::colorWithRed(numbers[0], numbers[0], numbers[0], 1);
    case 2: return UIColor::colorWithRed(numbers[0], numbers[0], numbers[0], numbers[1]);
    case 3: return UIColor::colorWithRed(numbers[0], numbers[1], numbers[2], 1);
    default: return UIColor::colorWithRed(numbers[0], numbers[1], numbers[2], numbers[3]);
    }
}

std::string colorToText(const UIColorRef& color, char separator) {
    CGColorRGBA c;
    if (color) c = CGColorGetRGBA(color->CGColor());
    char text[160];
    std::snprintf(text, sizeof text, "%f%c%f%c%f%c%f", c.r, separator, c.g, separator, c.b, separator, c.a);
    return text;
}

}  // namespace lineo_settings
