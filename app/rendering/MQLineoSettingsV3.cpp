#include "MQLineoSettingsV3.h"

#include "MQLineoSettingsFile.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <cstdio>
#include <functional>
#include <unordered_map>

namespace {

struct ModeTable {
    MQLineoSettingsV3::StringsToValues toValue;
    MQLineoSettingsV3::ValuesToStrings toName;
    std::vector<int32_t> values;

    void add(const std::string& name, int32_t value) {
        toValue[name] = value;
        toName[value] = name;
        values.push_back(value);
    }
};

ModeTable tableOf(const std::string& prefix, std::initializer_list<std::pair<const char*, int32_t>> entries) {
    ModeTable t;
    for (const auto& [name, value] : entries) t.add(prefix + name, value);
    return t;
}

#define MQ_LINEO_TABLE_ENTRY(name, value) {#name, value},
const ModeTable& blobThresholdTable() {
    static const ModeTable t =
        tableOf("kMQLineoBlobThresholdMode", {MQ_LINEO_BLOB_THRESHOLD_MODES(MQ_LINEO_TABLE_ENTRY)});
    return t;
}
const ModeTable& preEnhanceTable() {
    static const ModeTable t = tableOf("kMQLineoPreEnhanceMode", {MQ_LINEO_PRE_ENHANCE_MODES(MQ_LINEO_TABLE_ENTRY)});
    return t;
}
const ModeTable& accentApplyTable() {
    static const ModeTable t = tableOf("kMQLineoAccentApplyMode", {MQ_LINEO_ACCENT_APPLY_MODES(MQ_LINEO_TABLE_ENTRY)});
    return t;
}
const ModeTable& paperCompositeTable() {
    static const ModeTable t =
        tableOf("kMQLineoPaperCompositeMode", {MQ_LINEO_PAPER_COMPOSITE_MODES(MQ_LINEO_TABLE_ENTRY)});
    return t;
}
const ModeTable& removeAlphaTable() {
    static const ModeTable t =
        tableOf("kMQLineoPostBlobsRemoveAlphaMode", {MQ_LINEO_REMOVE_ALPHA_MODES(MQ_LINEO_TABLE_ENTRY)});
    return t;
}
#undef MQ_LINEO_TABLE_ENTRY

#define MQ_LINEO_TABLE_MODE_PRE_ENHANCE preEnhanceTable()
#define MQ_LINEO_TABLE_MODE_BLOB_THRESHOLD blobThresholdTable()
#define MQ_LINEO_TABLE_MODE_PAPER_COMPOSITE paperCompositeTable()
#define MQ_LINEO_TABLE_MODE_REMOVE_ALPHA removeAlphaTable()
#define MQ_LINEO_TABLE_MODE_ACCENT_APPLY accentApplyTable()

int32_t modeValue(const ModeTable& table, const Plist& value) {
    if (!value.isString()) return 0;
    auto it = table.toValue.find(value.stringValue());
    return it == table.toValue.end() ? 0 : it->second;
}

Plist modeName(const ModeTable& table, int32_t value) {
    auto it = table.toName.find(value);
    if (it == table.toName.end()) return Plist(static_cast<long long>(value));
    return Plist(it->second);
}

// Readers and writers by kind.
double readNUM(const Plist& v, const double&) { return double(v.floatValue()); }
bool readBOOL(const Plist& v, const bool&) { return v.boolValue(); }
int64_t readINT(const Plist& v, const int64_t&) { return int64_t(v.integerValue()); }
std::string readSTR(const Plist& v, const std::string&) { return v.stringValue(); }
UIColorRef readCOLOR(const Plist& v, const UIColorRef& current) {
    // Only strings describe colours; any other value leaves the colour as it was.
    return v.isString() ? MQLineoSettingsV3::colorFromString(v.stringValue()) : current;
}
Plist writeNUM(double v) { return Plist(v); }
Plist writeBOOL(bool v) { return Plist(v); }
Plist writeINT(int64_t v) { return Plist(static_cast<long long>(v)); }
Plist writeSTR(const std::string& v) { return Plist(v); }
Plist writeCOLOR(const UIColorRef& v) { return Plist(MQLineoSettingsV3::colorToString(v)); }

#define MQ_LINEO_READ_NUM(name, v) readNUM(v, name##_)
#define MQ_LINEO_READ_BOOL(name, v) readBOOL(v, name##_)
#define MQ_LINEO_READ_INT(name, v) readINT(v, name##_)
#define MQ_LINEO_READ_STR(name, v) readSTR(v, name##_)
#define MQ_LINEO_READ_COLOR(name, v) readCOLOR(v, name##_)
#define MQ_LINEO_READ_MODE_PRE_ENHANCE(name, v) modeValue(preEnhanceTable(), v)
#define MQ_LINEO_READ_MODE_BLOB_THRESHOLD(name, v) modeValue(blobThresholdTable(), v)
#define MQ_LINEO_READ_MODE_PAPER_COMPOSITE(name, v) modeValue(paperCompositeTable(), v)
#define MQ_LINEO_READ_MODE_REMOVE_ALPHA(name, v) modeValue(removeAlphaTable(), v)
#define MQ_LINEO_READ_MODE_ACCENT_APPLY(name, v) modeValue(accentApplyTable(), v)

#define MQ_LINEO_WRITE_NUM(value) writeNUM(value)
#define MQ_LINEO_WRITE_BOOL(value) writeBOOL(value)
#define MQ_LINEO_WRITE_INT(value) writeINT(value)
#define MQ_LINEO_WRITE_STR(value) writeSTR(value)
#define MQ_LINEO_WRITE_COLOR(value) writeCOLOR(value)
#define MQ_LINEO_WRITE_MODE_PRE_ENHANCE(value) modeName(preEnhanceTable(), value)
#define MQ_LINEO_WRITE_MODE_BLOB_THRESHOLD(value) modeName(blobThresholdTable(), value)
#define MQ_LINEO_WRITE_MODE_PAPER_COMPOSITE(value) modeName(paperCompositeTable(), value)
#define MQ_LINEO_WRITE_MODE_REMOVE_ALPHA(value) modeName(removeAlphaTable(), value)
#define MQ_LINEO_WRITE_MODE_ACCENT_APPLY(value) modeName(accentApplyTable(), value)

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

using lineo_settings::ValueRange;

/// The ranges of the key table (MQLineoSettingsV3.h). Radii stay where a blur is
/// still a blur (and the divisions by the upper line radius and the threshold
/// never meet 0); the base resolution keeps the scale of every radius within a few
/// times the frame's.
const std::unordered_map<std::string, ValueRange>& valueRanges() {
    static const std::unordered_map<std::string, ValueRange> ranges = [] {
        std::unordered_map<std::string, ValueRange> out;
        for (const auto& key : MQLineoSettingsV3::keys())
            if (key.hasRange) out[key.name] = {key.lo, key.hi};
        return out;
    }();
    return ranges;
}

using lineo_settings::clampInto;

}  // namespace

MQLineoSettingsV3::MQLineoSettingsV3() = default;

std::string MQLineoSettingsV3::pathForSettingsFile(const std::string& name) {
    return lineo_settings::styleFilePath(name);
}

MQLineoSettingsV3Ref MQLineoSettingsV3::initWithSettingsFile(const std::string& name) {
    auto settings = make();
    const std::string path = pathForSettingsFile(name);
    if (!path.empty()) {
        if (auto dictionary = Plist::contentsOfFile(path)) settings->fromDictionary(*dictionary, path);
    }
    return settings;
}

void MQLineoSettingsV3::fromDictionary(const Plist& dictionary, const std::string& source) {
    if (!dictionary.isDictionary()) return;
    // Applies one value; the value it read when that was out of range.
    using Apply = std::optional<double> (*)(MQLineoSettingsV3&, const Plist&, const ValueRange*);
    static const std::unordered_map<std::string, Apply> appliers = {
#define MQ_LINEO_APPLIER(kind, name, Setter, ...)                           \
    {#name, [](MQLineoSettingsV3& s, const Plist& v, const ValueRange* r) { \
         auto& name##_ = s.name##_;                                         \
         name##_ = MQ_LINEO_READ_##kind(name, v);                           \
         return r ? clampInto(name##_, *r) : std::optional<double>();       \
     }},
        MQ_LINEO_SETTINGS_KEYS(MQ_LINEO_APPLIER)
#undef MQ_LINEO_APPLIER
    };
    const auto& ranges = valueRanges();
    for (const auto& [key, value] : dictionary.entries()) {
        auto it = appliers.find(key);
        if (it == appliers.end()) continue;
        auto range = ranges.find(key);
        const ValueRange* r = range == ranges.end() ? nullptr : &range->second;
        if (auto was = it->second(*this, value, r)) lineo_settings::logClamped(source, key, *was, *r);
    }
}

const std::vector<MQLineoSettingsV3::Key>& MQLineoSettingsV3::keys() {
#define R(lo, hi) true, lo, hi
#define R_NONE false, 0, 0
#define MQ_LINEO_KEY(kind, name, Setter, def, range, meaning) Key{#name, range, meaning},
    static const std::vector<Key> table = {MQ_LINEO_SETTINGS_KEYS(MQ_LINEO_KEY)};
#undef MQ_LINEO_KEY
#undef R_NONE
#undef R
    return table;
}

MQLineoSettingsV3::ToneModeKnobs MQLineoSettingsV3::toneModeKnobs(int32_t mode) {
    // As the tone modes read them (MQLineoStagesTones.cpp). Spot1, Flat15 and Flat16 also draw
    // accent marks, whose threshold is δ, scale γ and shift ε (blobThresholdModeEpsilon).
    constexpr const char* levels = "the darkest tone";
    constexpr const char* middle = "the middle tone: tones run from α to 2β − α";
    constexpr const char* count = "the number of tone levels";
    constexpr const char* cut = "tones lighter than T are left out";
    constexpr const char* saturation = "the saturation above which a colour counts as coloured";
    constexpr const char* lightness = "the lightness above which a colour counts as light";
    switch (mode) {
    case kMQLineoBlobThresholdModeLevels: return {levels, middle, "", count, cut};
    case kMQLineoBlobThresholdModeSmoothLevels:
        return {levels, middle, "the grey the tones are multiplied by", count, cut};
    case kMQLineoBlobThresholdModeSpot1:
        return {levels, middle, "the accent marks' scale", "the number of tone levels; the accent threshold", cut};
    case kMQLineoBlobThresholdModeFlat07:
        return {saturation, lightness, "the largest channel below which the fill darkens", "the blue channel's factor",
                ""};
    case kMQLineoBlobThresholdModeFlat10:
    case kMQLineoBlobThresholdModeFlat14: return {saturation, lightness, "", "", ""};
    case kMQLineoBlobThresholdModeFlat15:
    case kMQLineoBlobThresholdModeFlat16:
        return {saturation, lightness, "the accent marks' scale", "the accent threshold", ""};
    case kMQLineoBlobThresholdModeIllustration06: return {count, "", "", "", ""};
    case kMQLineoBlobThresholdModeIllustration10:
        return {"the shift of the posterised tones", "the scale of the posterised tones",
                "the lower end of the lines' light/dark mask", "its upper end", ""};
    case kMQLineoBlobThresholdModeIllustration11:
        return {count, "a gamma before posterising (none at 0)", "a gamma after it (none at 0)", "", ""};
    case kMQLineoBlobThresholdModeComics01:
        return {"the lower threshold of the ink", "its upper threshold", "", "", ""};
    case kMQLineoBlobThresholdModeComics03:
        return {"the lower threshold of the ink, less 0.5", "its upper threshold", "",
                "how far low light raises the lower threshold", ""};
    case kMQLineoBlobThresholdModeColorRGB:
    case kMQLineoBlobThresholdModeFlat02:
    case kMQLineoBlobThresholdModeFlat11:
    case kMQLineoBlobThresholdModeFlat17:
    case kMQLineoBlobThresholdModeFlat18:
    case kMQLineoBlobThresholdModeIllustration01:
    case kMQLineoBlobThresholdModeIllustration02:
    case kMQLineoBlobThresholdModeIllustration03:
    case kMQLineoBlobThresholdModeIllustration04:
    case kMQLineoBlobThresholdModeIllustration05:
    case kMQLineoBlobThresholdModeIllustration07:
    case kMQLineoBlobThresholdModeIllustration08:
    case kMQLineoBlobThresholdModeIllustration09: return {"", "", "", "", ""};
    default: return {"", "", "", "", "the threshold: tones darker than T are ink"};
    }
}

bool MQLineoSettingsV3::validRange(const std::string& key, double& lo, double& hi) {
    auto it = valueRanges().find(key);
    lo = hi = 0;
    if (it == valueRanges().end()) return false;
    lo = it->second.lo;
    hi = it->second.hi;
    return true;
}

Plist MQLineoSettingsV3::toDictionary() const {
    Plist d = Plist::dictionary();
#define MQ_LINEO_WRITER(kind, name, Setter, ...) d.setObject(MQ_LINEO_WRITE_##kind(name##_), #name);
    MQ_LINEO_SETTINGS_KEYS(MQ_LINEO_WRITER)
#undef MQ_LINEO_WRITER
    return d;
}

const std::vector<std::string>& MQLineoSettingsV3::keyNames() {
    static const std::vector<std::string> names = {
#define MQ_LINEO_NAME(kind, name, Setter, ...) #name,
        MQ_LINEO_SETTINGS_KEYS(MQ_LINEO_NAME)
#undef MQ_LINEO_NAME
    };
    return names;
}

UIColorRef MQLineoSettingsV3::colorFromString(const std::string& text) {
    if (text.empty()) return UIColor::colorWithRed(0, 0, 0, 1);
    if (text[0] == '#') {
        std::string digits = text.substr(1);
        if (digits.size() != 6 && digits.size() != 8) return UIColor::colorWithRed(0, 0, 0, 1);
        for (char c : digits) {
            if (!isHexDigit(c)) return UIColor::colorWithRed(0, 0, 0, 1);
        }
        if (digits.size() == 6) digits += "FF";
        const uint32_t v = uint32_t(std::stoul(digits, nullptr, 16));
        return UIColor::colorWithRed(double(v >> 24) / 255.0, double((v >> 16) & 255) / 255.0,
                                     double((v >> 8) & 255) / 255.0, double(v & 255) / 255.0);
    }
    // Numbers are separated by ";" (the bundled styles) or "," (styles written by earlier
    // versions of this program).
    return lineo_settings::colorFromText(text, ";,");
}

std::string MQLineoSettingsV3::colorToString(const UIColorRef& color) {
    return lineo_settings::colorToText(color, ';');
}

#define MQ_LINEO_TABLE_ACCESSORS(Family, table)                                                                      \
    const MQLineoSettingsV3::StringsToValues& MQLineoSettingsV3::Family##StringsToValues() { return table.toValue; } \
    const MQLineoSettingsV3::ValuesToStrings& MQLineoSettingsV3::Family##ValuesToStrings() { return table.toName; }  \
    const std::vector<int32_t>& MQLineoSettingsV3::Family##Values() { return table.values; }
MQ_LINEO_TABLE_ACCESSORS(kMQLineoBlobThresholdMode, blobThresholdTable())
MQ_LINEO_TABLE_ACCESSORS(kMQLineoPreEnhanceMode, preEnhanceTable())
MQ_LINEO_TABLE_ACCESSORS(kMQLineoAccentApplyMode, accentApplyTable())
MQ_LINEO_TABLE_ACCESSORS(kMQLineoPaperCompositeMode, paperCompositeTable())
MQ_LINEO_TABLE_ACCESSORS(kMQLineoPostBlobsRemoveAlphaMode, removeAlphaTable())
