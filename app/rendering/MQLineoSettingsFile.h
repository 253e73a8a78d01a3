#pragma once
// What the three style versions share: the one reader of their key table
// (MQLineoSettingsTable.h): a style file found in the main bundle, numbers through
// single precision and clamped into their range, switches, colour text, mode names.
// Each version keeps its mode tables and how it reads a kind where it differs.

#include "MQLineoSettingsTable.h"

#include <Foundation/Plist.h>
#include <UIKit/UIColor.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Property types of the kinds of the key table (MQLineoSettingsTable.h).
#define MQ_LINEO_FILE_TYPE_NUM double
#define MQ_LINEO_FILE_TYPE_BOOL bool
#define MQ_LINEO_FILE_TYPE_INT int64_t
#define MQ_LINEO_FILE_TYPE_STR std::string
#define MQ_LINEO_FILE_TYPE_NAME std::string
#define MQ_LINEO_FILE_TYPE_COLOR UIColorRef
#define MQ_LINEO_FILE_TYPE_MODE_BLOB int32_t
#define MQ_LINEO_FILE_TYPE_MODE_PRE int32_t
#define MQ_LINEO_FILE_TYPE_MODE_PAPER int32_t
#define MQ_LINEO_FILE_TYPE_MODE_ALPHA int32_t
#define MQ_LINEO_FILE_TYPE_MODE_ACCENT int32_t

// A key table row's getter and setter, and its property at the row's default:
// F(kind, name, SetterName, default, range, meaning).
#define MQ_LINEO_FILE_ACCESSORS(kind, name, Setter, ...)              \
    const MQ_LINEO_FILE_TYPE_##kind& name() const { return name##_; } \
    void set##Setter(MQ_LINEO_FILE_TYPE_##kind value) { name##_ = std::move(value); }
#define MQ_LINEO_FILE_MEMBER(kind, name, Setter, def, ...) MQ_LINEO_FILE_TYPE_##kind name##_ = def;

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
/// text forms (colorFromString, kMQLineo…FromString and …ToString). A version reads a
/// kind its own way through `S::Kinds`, which derives from this; a reader that gives
/// nullopt leaves the property as it was.
template <class S>
struct Kinds {
    static double readNUM(const Plist& v) { return readNumber(v); }
    static bool readBOOL(const Plist& v) { return v.boolValue(); }
    static int64_t readINT(const Plist& v) { return int64_t(v.integerValue()); }
    static std::string readSTR(const Plist& v) { return readText(v); }
    static std::string readNAME(const Plist& v) { return readText(v); }
    static UIColorRef readCOLOR(const Plist& v) { return S::colorFromString(readText(v)); }
    static int32_t readMODE_BLOB(const Plist& v) { return S::kMQLineoBlobThresholdModeFromString(readText(v)); }
    static int32_t readMODE_PRE(const Plist& v) { return S::kMQLineoPreEnhanceModeFromString(readText(v)); }
    static std::optional<Plist> writeNUM(double v) { return Plist(v); }
    static std::optional<Plist> writeBOOL(bool v) { return Plist(v); }
    static std::optional<Plist> writeINT(int64_t v) { return Plist(static_cast<long long>(v)); }
    static std::optional<Plist> writeSTR(const std::string& v) { return Plist(v); }
    static std::optional<Plist> writeNAME(const std::string& v) {
        return v.empty() ? std::nullopt : std::optional<Plist>(Plist(v));
    }
    static std::optional<Plist> writeCOLOR(const UIColorRef& v) { return Plist(S::colorToString(v)); }
    static std::optional<Plist> writeMODE_BLOB(int32_t v) { return Plist(S::kMQLineoBlobThresholdModeToString(v)); }
    static std::optional<Plist> writeMODE_PRE(int32_t v) { return Plist(S::kMQLineoPreEnhanceModeToString(v)); }
};

template <class T>
void assign(T& property, T value) {
    property = std::move(value);
}
template <class T>
void assign(T& property, std::optional<T> value) {
    if (value) property = std::move(*value);
}

// One Key<S> of a key table row; expanded inside a member function of S, which may
// reach the property name##_. The row's range is R(lo, hi) or R_NONE.
#define MQ_LINEO_FILE_R(lo, hi) true, lo, hi
#define MQ_LINEO_FILE_R_NONE false, 0, 0
#define MQ_LINEO_FILE_KEY(S, kind, name, Setter, def, range, meaning)                                         \
    lineo_settings::Key<S>{#name, MQ_LINEO_FILE_##range, meaning,                                             \
                           [](S& s, const Plist& v, const lineo_settings::ValueRange* r) {                    \
                               lineo_settings::assign(s.name##_, S::Kinds::read##kind(v));                    \
                               return r ? lineo_settings::clampInto(s.name##_, *r) : std::optional<double>(); \
                           },                                                                                 \
                           [](const S& s) { return S::Kinds::write##kind(s.name##_); }},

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
// A ModeName of a mode list's X(name, code).
#define MQ_LINEO_FILE_MODE_ROW(name, code) {#name, code},
// The enumeration `Enum` of a mode list: ENUMERATOR(name, code) a row, then k<Enum>Unknown,
// the code a name no row has reads as.
#define MQ_LINEO_FILE_MODE_ENUM(Enum, MODES, ENUMERATOR, unknown) \
    enum Enum : int32_t { MODES(ENUMERATOR) k##Enum##Unknown = unknown }
// What a file style `Style` of the earlier versions declares: its key table (keys(): each key's
// name, range when it has one, and meaning, in reading order), the separator of its colour
// texts, the names of its blob and pre-enhance modes and the codes an unknown name reads as,
// then an accessor pair and a member a key.
#define MQ_LINEO_FILE_STYLE_DECLARATIONS(Style, KEYS, BLOB_MODES, PRE_MODES, separator, blobUnknown, preUnknown) \
public:                                                                                                          \
    static std::span<const lineo_settings::Key<Style>> keys();                                                   \
    static constexpr char kColorSeparator = separator;                                                           \
    static constexpr lineo_settings::ModeName kBlobModeNames[] = {BLOB_MODES(MQ_LINEO_FILE_MODE_ROW)};           \
    static constexpr lineo_settings::ModeName kPreModeNames[] = {PRE_MODES(MQ_LINEO_FILE_MODE_ROW)};             \
    static constexpr int32_t kBlobModeUnknown = blobUnknown, kPreModeUnknown = preUnknown;                       \
    KEYS(MQ_LINEO_FILE_ACCESSORS)                                                                                \
                                                                                                                 \
private:                                                                                                         \
    KEYS(MQ_LINEO_FILE_MEMBER)
/// The code of `prefix` + a row's name equal to `text` (exact comparison), else `fallback`.
int32_t modeCode(const std::string& text, const char* prefix, std::span<const ModeName> table, int32_t fallback);
/// `prefix` + the name of the row of `code`; "" for a code no row has.
std::string modeName(int32_t code, const char* prefix, std::span<const ModeName> table);

/// Spaces removed, split at any of `separators`; each part a single-precision number: one part
/// a grey, two a grey and alpha, three red, green, blue, four or more red, green, blue, alpha.
UIColorRef colorFromText(const std::string& text, const char* separators);
/// Red, green, blue and alpha with six decimals each, joined by `separator`.
std::string colorToText(const UIColorRef& color, char separator);

/// What the style versions declare alike, for the style class `S` that derives from it.
/// `S` gives its key table (keys()), its colour text separator (kColorSeparator) or its own
/// colour text forms, its mode name tables (kBlobModeNames, kPreModeNames) and the codes of
/// a name no row has (kBlobModeUnknown, kPreModeUnknown).
template <class S>
class FileStyle {
public:
    /// How `S` reads and writes each kind; a version with its own ways hides this.
    using Kinds = lineo_settings::Kinds<S>;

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
