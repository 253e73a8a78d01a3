#pragma once
// What the version-1 and version-2 style models read alike: a style file found
// in the main bundle, numbers through single precision and clamped into their
// range, switches, colour text. Each model keeps its own key list and mode tables.

#include <Foundation/Plist.h>
#include <UIKit/UIColor.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace lineo_settings {

struct ValueRange {
    double lo, hi;
};
using RangeTable = std::unordered_map<std::string, ValueRange>;

/// The main bundle's "<name without extension>.plist" as a dictionary; a missing or
/// unreadable file is logged and gives nullopt. `path` receives the file's path.
std::optional<Plist> readStyleFile(const std::string& name, std::string& path);

/// Clamps into `r` (NaN goes to the lower end); the value it had when it was outside.
std::optional<double> clampInto(double& v, const ValueRange& r);
template <class T>
std::optional<double> clampInto(T&, const ValueRange&) {
    return std::nullopt;
}

/// Applies each entry of `dictionary` (in its own order) through `apply`, which stores
/// the value and returns the value it had when it was clamped into `r` (r may be null).
/// A clamped value is logged once, naming the key and `source`.
using ApplyKey = std::function<std::optional<double>(const std::string& key, const Plist& value, const ValueRange* r)>;
void applyDictionary(const Plist& dictionary, const RangeTable& ranges, const std::string& source,
                     const ApplyKey& apply);

bool rangeOf(const RangeTable& ranges, const std::string& key, double& lo, double& hi);

inline double readNumber(const Plist& v) { return double(v.floatValue()); }
inline std::string readText(const Plist& v) { return v.isString() ? v.stringValue() : std::string(); }

/// Spaces removed, split at `separator`; each part a single-precision number: one part a
/// grey, two a grey and alpha, three red, green, blue, four or more red, green, blue, alpha.
UIColorRef colorFromText(const std::string& text, char separator);
/// Red, green, blue and alpha with six decimals each, joined by `separator`.
std::string colorToText(const UIColorRef& color, char separator);

}  // namespace lineo_settings
