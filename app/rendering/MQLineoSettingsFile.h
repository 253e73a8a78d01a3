#pragma once
// What the version-1 and version-2 style models share: the shape of a key table
// row and the one reader of it (a style file found in the main bundle, numbers
// through single precision and clamped into their range, switches, colour text).
// Each model keeps its own key table and mode tables.

#include <Foundation/Plist.h>
#include <UIKit/UIColor.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Property types of the kinds a version-1 or version-2 key table uses: NUM (double,
// read as float), BOOL, STR, NAME (text left out of a written dictionary when empty),
// COLOR (colour text), MODE_BLOB and MODE_PRE (32-bit codes from the model's name tables).
#define MQ_LINEO_FILE_TYPE_NUM double
#define MQ_LINEO_FILE_TYPE_BOOL bool
#define MQ_LINEO_FILE_TYPE_STR std::string
#define MQ_LINEO_FILE_TYPE_NAME std::string
#define MQ_LINEO_FILE_TYPE_COLOR UIColorRef
#define MQ_LINEO_FILE_TYPE_MODE_BLOB int32_t
#define MQ_LINEO_FILE_TYPE_MODE_PRE int32_t

// The line and tone keys version 1 and version 2 read alike, in their reading order, as
// rows of a key table (see MQLineoSettingsV1.h): radii in pixels at the base resolution up
// to where a blur still means something, size factors whose squares fit in a frame.
// clang-format off
#define MQ_LINEO_FILE_LINE_AND_TONE_KEYS(X) \
    X(NUM, noiseReductionFactorLt, NoiseReductionFactorLt, 0, R(0, 64), \
      "the side of the largest light region removed") \
    X(NUM, noiseReductionFactorDk, NoiseReductionFactorDk, 0, R(0, 64), \
      "the side of the largest dark region removed") \
    X(NUM, noiseReductionPreEnhanceAlpha, NoiseReductionPreEnhanceAlpha, 0, R(0, 64), \
      "the blur radius the line source is sharpened against") \
    X(NUM, noiseReductionPreEnhanceBeta, NoiseReductionPreEnhanceBeta, 0, R(0, 16), \
      "how strongly the line source is sharpened") \
    X(MODE_PRE, highFreqPreEnhanceMode, HighFreqPreEnhanceMode, 1, R_NONE, \
      "how the line source is sharpened") \
    X(NUM, highFreqBlurRadiusLower, HighFreqBlurRadiusLower, 0, R(0, 256), \
      "the smaller line blur's radius") \
    X(NUM, highFreqBlurRadiusUpper, HighFreqBlurRadiusUpper, 0, R(0, 256), \
      "the larger line blur's radius") \
    X(NUM, highFreqUnsharpMaskStrength, HighFreqUnsharpMaskStrength, 0, R(-1000, 1000), \
      "the weight of the line blurs' difference: more, more lines") \
    X(NUM, highFreqUnsharpMaskGain, HighFreqUnsharpMaskGain, 0, R(-255, 255), \
      "added to the larger line blur's weight") \
    X(NUM, lowFreqBlurRadiusLower, LowFreqBlurRadiusLower, 0, R(0, 512), \
      "the smaller tone blur's radius") \
    X(NUM, lowFreqBlurRadiusUpper, LowFreqBlurRadiusUpper, 0, R(0, 512), \
      "the larger tone blur's radius") \
    X(NUM, lowFreqUnsharpMaskStrength, LowFreqUnsharpMaskStrength, 0, R(-100, 100), \
      "the weight of the tone blurs' difference") \
    X(NUM, lowFreqUnsharpMaskGain, LowFreqUnsharpMaskGain, 0, R(-100, 100), \
      "added to the larger tone blur's weight: the tones' brightness") \
    X(NUM, lowFreqMidValue, LowFreqMidValue, 0, R(-10, 10), \
      "added to the tone value") \
    X(MODE_BLOB, blobThresholdMode, BlobThresholdMode, 0, R_NONE, \
      "the tone mode that turns the tone value into the fill") \
    X(NUM, blobThresholdModeAlpha, BlobThresholdModeAlpha, 0, R(-100, 100), \
      "the tone mode's first knob") \
    X(NUM, blobThresholdModeBeta, BlobThresholdModeBeta, 0, R(-100, 100), \
      "the tone mode's second knob") \
    X(NUM, blobThresholdModeGamma, BlobThresholdModeGamma, 0, R(-100, 100), \
      "the tone mode's third knob") \
    X(NUM, blobThresholdModeDelta, BlobThresholdModeDelta, 0, R(0, 256), \
      "the tone mode's fourth knob; the number of levels in the Levels modes")
// clang-format on

// The rows both versions have before their own noise keys, with the base resolution
// each measures radii at; and the weighted-result rows both keep without drawing by them.
// clang-format off
#define MQ_LINEO_FILE_HEAD_KEYS(X, baseResolution) \
    X(NUM, filterVersion, FilterVersion, 0.7, R(0, 100), \
      "the version of the style's file; not read when drawing") \
    X(NUM, filterBaseResolution, FilterBaseResolution, baseResolution, R(16, 8192), \
      "the frame's size, in pixels, that every radius is measured at (drawing divides by it)") \
    X(BOOL, noiseReductionEnabled, NoiseReductionEnabled, true, R_NONE, \
      "small light and dark regions are removed from the lines")
#define MQ_LINEO_FILE_WEIGHTED_RESULT_KEYS(X) \
    X(NUM, weightedResultHighFrequencyStrength, WeightedResultHighFrequencyStrength, 0, R(-100, 100), \
      "not read when drawing") \
    X(NUM, weightedResultLowFrequencyStrength, WeightedResultLowFrequencyStrength, 0, R(-100, 100), \
      "not read when drawing") \
    X(NUM, weightedResultHighAndLowFrequencyStrength, WeightedResultHighAndLowFrequencyStrength, 0, R(-100, 100), \
      "not read when drawing") \
    X(NUM, weightedResultThreshold, WeightedResultThreshold, 0, R(-10, 10), \
      "the tone threshold of the threshold tone modes")
// clang-format on

// A key table row's getter and setter: X(kind, name, SetterName, default, range, meaning).
#define MQ_LINEO_FILE_ACCESSORS(kind, name, Setter, ...)              \
    const MQ_LINEO_FILE_TYPE_##kind& name() const { return name##_; } \
    void set##Setter(MQ_LINEO_FILE_TYPE_##kind value) { name##_ = std::move(value); }

namespace lineo_settings {

struct ValueRange {
    double lo, hi;
};

/// The path of the main bundle's "<name without extension>.plist"; "" when missing.
std::string styleFilePath(const std::string& name);
/// The main bundle's "<name without extension>.plist" as a dictionary; a missing or
/// unreadable file is logged and gives nullopt. `path` receives the file's path.
std::optional<Plist> readStyleFile(const std::string& name, std::string& path);

/// Clamps into `r` (NaN goes to the lower end); the value it had when it was outside.
std::optional<double> clampInto(double& v, const ValueRange& r);
std::optional<double> clampInto(int64_t& v, const ValueRange& r);
template <class T>
std::optional<double> clampInto(T&, const ValueRange&) {
    return std::nullopt;
}

inline double readNumber(const Plist& v) { return double(v.floatValue()); }
inline std::string readText(const Plist& v) { return v.isString() ? v.stringValue() : std::string(); }

/// One key of a version's table: its name, valid range (when it has one) and meaning,
/// and how a style `S` stores the value read for it and gives it back for writing.
template <class S>
struct Key {
    const char* name;
    bool hasRange;
    double lo, hi;
    const char* meaning;
    /// Stores the value; the value read when it was outside the range and was clamped.
    std::optional<double> (*read)(S&, const Plist&, const ValueRange*);
    /// The value as written; nullopt leaves the key out.
    std::optional<Plist> (*write)(const S&);
};

/// How each kind is read and written; the colour and mode kinds go through `S`'s own
/// text forms (colorFromString, kMQLineo…FromString and …ToString).
template <class S>
struct Kinds {
    static double readNUM(const Plist& v) { return readNumber(v); }
    static bool readBOOL(const Plist& v) { return v.boolValue(); }
    static std::string readSTR(const Plist& v) { return readText(v); }
    static std::string readNAME(const Plist& v) { return readText(v); }
    static UIColorRef readCOLOR(const Plist& v) { return S::colorFromString(readText(v)); }
    static int32_t readMODE_BLOB(const Plist& v) { return S::kMQLineoBlobThresholdModeFromString(readText(v)); }
    static int32_t readMODE_PRE(const Plist& v) { return S::kMQLineoPreEnhanceModeFromString(readText(v)); }
    static std::optional<Plist> writeNUM(double v) { return Plist(v); }
    static std::optional<Plist> writeBOOL(bool v) { return Plist(v); }
    static std::optional<Plist> writeSTR(const std::string& v) { return Plist(v); }
    static std::optional<Plist> writeNAME(const std::string& v) {
        return v.empty() ? std::nullopt : std::optional<Plist>(Plist(v));
    }
    static std::optional<Plist> writeCOLOR(const UIColorRef& v) { return Plist(S::colorToString(v)); }
    static std::optional<Plist> writeMODE_BLOB(int32_t v) { return Plist(S::kMQLineoBlobThresholdModeToString(v)); }
    static std::optional<Plist> writeMODE_PRE(int32_t v) { return Plist(S::kMQLineoPreEnhanceModeToString(v)); }
};

// One Key<S> of a key table row; expanded inside a member function of S, which may
// reach the property name##_. The row's range is R(lo, hi) or R_NONE.
#define MQ_LINEO_FILE_R(lo, hi) true, lo, hi
#define MQ_LINEO_FILE_R_NONE false, 0, 0
#define MQ_LINEO_FILE_KEY(S, kind, name, Setter, def, range, meaning)                                         \
    lineo_settings::Key<S>{#name, MQ_LINEO_FILE_##range, meaning,                                             \
                           [](S& s, const Plist& v, const lineo_settings::ValueRange* r) {                    \
                               s.name##_ = lineo_settings::Kinds<S>::read##kind(v);                           \
                               return r ? lineo_settings::clampInto(s.name##_, *r) : std::optional<double>(); \
                           },                                                                                 \
                           [](const S& s) { return lineo_settings::Kinds<S>::write##kind(s.name##_); }},

/// Logs that `key` = `was` read from `source` was clamped into `r`.
void logClamped(const std::string& source, const std::string& key, double was, const ValueRange& r);

/// Applies each entry of `dictionary` (in its own order) whose key is in `keys`; other
/// entries are ignored. A value clamped into its key's range is logged once, naming the
/// key and `source`.
template <class S>
void readKeys(S& settings, std::span<const Key<S>> keys, const Plist& dictionary, const std::string& source) {
    if (!dictionary.isDictionary()) return;
    for (const auto& [name, value] : dictionary.entries()) {
        for (const Key<S>& key : keys) {
            if (name != key.name) continue;
            const ValueRange range{key.lo, key.hi};
            if (auto was = key.read(settings, value, key.hasRange ? &range : nullptr))
                logClamped(source, name, *was, range);
            break;
        }
    }
}

/// Every key `write` gives a value for, in table order.
template <class S>
Plist writeKeys(const S& settings, std::span<const Key<S>> keys) {
    Plist d = Plist::dictionary();
    for (const Key<S>& key : keys)
        if (auto value = key.write(settings)) d.setObject(*value, key.name);
    return d;
}

/// A new style at its defaults, then the keys of the main bundle's plist `name`.
template <class S>
std::shared_ptr<S> readStyle(const std::string& name) {
    auto settings = std::make_shared<S>();
    std::string path;
    if (auto dictionary = readStyleFile(name, path)) settings->fromDictionary(*dictionary, path);
    return settings;
}

/// The range of `name` in `keys`; false (and {0, 0}) for a key without one.
template <class S>
bool rangeOf(std::span<const Key<S>> keys, const std::string& name, double& lo, double& hi) {
    lo = hi = 0;
    for (const Key<S>& key : keys)
        if (key.hasRange && name == key.name) {
            lo = key.lo;
            hi = key.hi;
            return true;
        }
    return false;
}

/// The keys' names in table order.
template <class S>
std::vector<std::string> namesOf(std::span<const Key<S>> keys) {
    std::vector<std::string> names;
    for (const Key<S>& key : keys) names.emplace_back(key.name);
    return names;
}

/// A mode table's row: the name after the table's prefix and its code.
struct ModeName {
    const char* name;
    int32_t code;
};
/// The code of `prefix` + a row's name equal to `text` (exact comparison), else `fallback`.
int32_t modeCode(const std::string& text, const char* prefix, std::span<const ModeName> table, int32_t fallback);
/// `prefix` + the name of the row of `code`; "" for a code no row has.
std::string modeName(int32_t code, const char* prefix, std::span<const ModeName> table);

/// Spaces removed, split at any of `separators`; each part a single-precision number: one part
/// a grey, two a grey and alpha, three red, green, blue, four or more red, green, blue, alpha.
UIColorRef colorFromText(const std::string& text, const char* separators);
/// Red, green, blue and alpha with six decimals each, joined by `separator`.
std::string colorToText(const UIColorRef& color, char separator);

/// What a version-1 and a version-2 style declare alike, for the style class `S` that
/// derives from it. `S` gives its key table (keys()), its colour text separator
/// (kColorSeparator), its mode name tables (kBlobModeNames, kPreModeNames) and the codes of
/// a name no row has (kBlobModeUnknown, kPreModeUnknown).
template <class S>
class FileStyle {
public:
    static std::shared_ptr<S> make() { return std::make_shared<S>(); }
    /// Defaults, then the keys of the main bundle's plist of that name (the extension is
    /// removed first). A missing or unreadable file is logged and leaves the defaults.
    static std::shared_ptr<S> initWithSettingsFile(const std::string& name) { return readStyle<S>(name); }

    /// Applies the dictionary's known keys in its own order; absent keys keep their values.
    /// `source` names the file in the log line of a clamped value.
    void fromDictionary(const Plist& dictionary, const std::string& source = "") {
        readKeys(static_cast<S&>(*this), S::keys(), dictionary, source);
    }
    /// The keys in table order (a NAME only when set; modes by name, colours as text).
    Plist toDictionary() const { return writeKeys(static_cast<const S&>(*this), S::keys()); }
    /// Always false, the receiver itself included.
    bool isEqualToSettings(const std::shared_ptr<S>&) const { return false; }
    /// The valid range of a numeric key; false (and {0, 0}) for the others.
    static bool validRange(const std::string& key, double& lo, double& hi) { return rangeOf(S::keys(), key, lo, hi); }
    /// The file keys in reading order.
    static const std::vector<std::string>& keyNames() {
        static const std::vector<std::string> names = namesOf(S::keys());
        return names;
    }

    /// colorFromText and colorToText with the version's separator.
    static UIColorRef colorFromString(const std::string& text) {
        const char separators[] = {S::kColorSeparator, 0};
        return colorFromText(text, separators);
    }
    static std::string colorToString(const UIColorRef& color) { return colorToText(color, S::kColorSeparator); }

    /// Name → code by exact comparison; any other text (or a value that is not text) gives
    /// kBlobModeUnknown.
    static int32_t kMQLineoBlobThresholdModeFromString(const std::string& name) {
        return modeCode(name, "kMQLineoBlobThresholdMode", S::kBlobModeNames, S::kBlobModeUnknown);
    }
    /// A code of the table → its name; every other code gives "".
    static std::string kMQLineoBlobThresholdModeToString(int32_t mode) {
        return modeName(mode, "kMQLineoBlobThresholdMode", S::kBlobModeNames);
    }
    /// Name → code; any other text gives kPreModeUnknown.
    static int32_t kMQLineoPreEnhanceModeFromString(const std::string& name) {
        return modeCode(name, "kMQLineoPreEnhanceMode", S::kPreModeNames, S::kPreModeUnknown);
    }
    static std::string kMQLineoPreEnhanceModeToString(int32_t mode) {
        return modeName(mode, "kMQLineoPreEnhanceMode", S::kPreModeNames);
    }

    /// Not read from or written to a dictionary.
    double filterScale() const { return filterScale_; }
    void setFilterScale(double v) { filterScale_ = v; }

private:
    double filterScale_ = 1.0;
};

}  // namespace lineo_settings
