/*
 * Maps version-3 settings between property-list values and typed members. The key table from
 * keys() pairs file keys with members, and the Kinds readers and writers convert single values:
 * colours through colorFromString, modes through one ModeTable per family. Those tables are built
 * on first use and then only read, so the public lookup accessors at the end return references
 * into the same data the mode converters use. toneModeKnobs stands apart from this: it only
 * supplies descriptive texts for the knobs of a tone mode.
 */
#include "MQLineoSettingsV3.h"

#include "MQLineoSettingsFile.h"

#include <cctype>
#include <string>

namespace {

/// A mode family: its prefix and rows, and the maps the screens and tests look names up in.
struct ModeTable {
    // Neither the prefix nor the rows are copied, so both must outlive the table. String literals
    // and static constexpr arrays do.
    const char* prefix;
    std::span<const lineo_settings::ModeName> rows;
    MQLineoSettingsV3::StringsToValues toValue;
    MQLineoSettingsV3::ValuesToStrings toName;
    std::vector<int32_t> values;

    // Names are stored in full, prefix plus row name, and values keeps the order of the rows. If
    // two rows shared a code, toName would keep the later name and values would list the code
    // twice.
    ModeTable(const char* prefix, std::span<const lineo_settings::ModeName> rows) : prefix(prefix), rows(rows) {
        for (const auto& row : rows) {
            const std::string name = std::string(prefix) + row.name;
            toValue[name] = row.code;
            toName[row.code] = name;
            values.push_back(row.code);
        }
    }
    /// The code of a mode name; 0 for any other text or a value that is not text.
    int32_t read(const Plist& v) const {
        // The fallback 0 is not a separate unknown code as in versions 1 and 2, so a misspelt name
        // cannot be told apart from a row whose code is 0.
        return lineo_settings::modeCode(lineo_settings::readText(v), prefix, rows, 0);
    }
    /// The name of a code; a code no row has is written as the number.
    Plist write(int32_t code) const {
        // An empty name is the sign that no row has this code. Writing the number then keeps the
        // value instead of dropping it.
        const std::string name = lineo_settings::modeName(code, prefix, rows);
        return name.empty() ? Plist(static_cast<long long>(code)) : Plist(name);
    }
};

// Being a function-local static, the table is built once, on the first call, even with several
// threads, and does not depend on the initialisation order of other files. The reference stays
// valid for later callers.
const ModeTable& blobThresholdTable() {
    static const ModeTable t("kMQLineoBlobThresholdMode", MQLineoSettingsV3::kBlobModeNames);
    return t;
}
const ModeTable& preEnhanceTable() {
    static const ModeTable t("kMQLineoPreEnhanceMode", MQLineoSettingsV3::kPreModeNames);
    return t;
}
// These arrays live at namespace scope because the tables below keep only a span over them.
constexpr lineo_settings::ModeName kAccentApplyNames[] = {MQ_LINEO_ACCENT_APPLY_MODES(MQ_LINEO_FILE_MODE_ROW)};
constexpr lineo_settings::ModeName kPaperCompositeNames[] = {MQ_LINEO_PAPER_COMPOSITE_MODES(MQ_LINEO_FILE_MODE_ROW)};
constexpr lineo_settings::ModeName kRemoveAlphaNames[] = {MQ_LINEO_REMOVE_ALPHA_MODES(MQ_LINEO_FILE_MODE_ROW)};
const ModeTable& accentApplyTable() {
    static const ModeTable t("kMQLineoAccentApplyMode", kAccentApplyNames);
    return t;
}
const ModeTable& paperCompositeTable() {
    static const ModeTable t("kMQLineoPaperCompositeMode", kPaperCompositeNames);
    return t;
}
const ModeTable& removeAlphaTable() {
    static const ModeTable t("kMQLineoPostBlobsRemoveAlphaMode", kRemoveAlphaNames);
    return t;
}

// The cast matters where char is signed: passing a negative value other than EOF to isxdigit is
// undefined.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string MQLineoSettingsV3::pathForSettingsFile(const std::string& name) {
    return lineo_settings::styleFilePath(name);
}

std::span<const lineo_settings::Key<MQLineoSettingsV3>> MQLineoSettingsV3::keys() {
#define MQ_LINEO_V3_KEY(...) MQ_LINEO_FILE_KEY(MQLineoSettingsV3, __VA_ARGS__)
    static const lineo_settings::Key<MQLineoSettingsV3> table[] = {MQ_LINEO_V3_KEYS(MQ_LINEO_V3_KEY)};
#undef MQ_LINEO_V3_KEY
    return table;
}

// A value that is not text gives nullopt, whereas malformed text after a '#' still gives a colour,
// opaque black.
std::optional<UIColorRef> MQLineoSettingsV3::Kinds::readCOLOR(const Plist& v) {
    if (!v.isString()) return std::nullopt;
    return colorFromString(v.stringValue());
}
int32_t MQLineoSettingsV3::Kinds::readMODE_PAPER(const Plist& v) { return paperCompositeTable().read(v); }
int32_t MQLineoSettingsV3::Kinds::readMODE_ALPHA(const Plist& v) { return removeAlphaTable().read(v); }
int32_t MQLineoSettingsV3::Kinds::readMODE_ACCENT(const Plist& v) { return accentApplyTable().read(v); }
std::optional<Plist> MQLineoSettingsV3::Kinds::writeMODE_BLOB(int32_t v) { return blobThresholdTable().write(v); }
std::optional<Plist> MQLineoSettingsV3::Kinds::writeMODE_PRE(int32_t v) { return preEnhanceTable().write(v); }
std::optional<Plist> MQLineoSettingsV3::Kinds::writeMODE_PAPER(int32_t v) { return paperCompositeTable().write(v); }
std::optional<Plist> MQLineoSettingsV3::Kinds::writeMODE_ALPHA(int32_t v) { return removeAlphaTable().write(v); }
std::optional<Plist> MQLineoSettingsV3::Kinds::writeMODE_ACCENT(int32_t v) { return accentApplyTable().write(v); }

// The five texts stand for α, β, γ, δ and T in that order, and an empty text marks a knob with
// nothing to describe. The same meaning can sit in different places: the number of tone levels is
// δ for Levels but α for Illustration06.
MQLineoSettingsV3::ToneModeKnobs MQLineoSettingsV3::toneModeKnobs(MQLineoBlobThresholdMode mode) {
    // As the tone modes read them (MQLineoStagesTones.cpp). Spot1, Flat15 and Flat16 also draw
    // accent marks, whose threshold is δ, scale γ and shift ε (blobThresholdModeEpsilon).
    constexpr const char* levels = "the darkest tone";
    // β is the midpoint of the range: with α 0.2 and β 0.5, the tones run from 0.2 to 0.8.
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
    // These modes are listed although all their texts are empty, because the default below would
    // otherwise describe T for them. A new mode without its own case gets that threshold text too.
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

// A leading '#' selects the hexadecimal form, six digits or eight with alpha last. Other non-empty
// text is read as separated numbers.
UIColorRef MQLineoSettingsV3::colorFromString(const std::string& text) {
    if (text.empty()) return UIColor::colorWithRed(0, 0, 0, 1);
    if (text[0] == '#') {
        std::string digits = text.substr(1);
        if (digits.size() != 6 && digits.size() != 8) return UIColor::colorWithRed(0, 0, 0, 1);
        // Every digit is checked first because stoul stops quietly at the first bad character,
        // reading "12G456" as 0x12, and throws when it finds no number at all.
        for (char c : digits) {
            if (!isHexDigit(c)) return UIColor::colorWithRed(0, 0, 0, 1);
        }
        // Padding with FF makes six-digit colours opaque and leaves eight digits for the shifts
        // below, which just fill 32 bits. "#FF8000" becomes FF8000FF: red 1, green 128/255 or
        // about 0.502, blue 0, alpha 1.
        if (digits.size() == 6) digits += "FF";
        const uint32_t v = uint32_t(std::stoul(digits, nullptr, 16));
        return UIColor::colorWithRed(double(v >> 24) / 255.0, double((v >> 16) & 255) / 255.0,
                                     double((v >> 8) & 255) / 255.0, double(v & 255) / 255.0);
    }
    // Numbers are separated by ";" (the bundled styles) or "," (styles written by earlier
    // versions of this program).
    return lineo_settings::colorFromText(text, ";,");
}

// The ';' must remain one of the separators colorFromString accepts, or written colours could not
// be read back.
std::string MQLineoSettingsV3::colorToString(const UIColorRef& color) {
    return lineo_settings::colorToText(color, ';');
}

// The table argument is pasted into each body as a call, so defining the accessors builds nothing;
// the first lookup does. Family becomes part of the method names, which must match the class
// declaration.
#define MQ_LINEO_TABLE_ACCESSORS(Family, table)                                                                      \
    const MQLineoSettingsV3::StringsToValues& MQLineoSettingsV3::Family##StringsToValues() { return table.toValue; } \
    const MQLineoSettingsV3::ValuesToStrings& MQLineoSettingsV3::Family##ValuesToStrings() { return table.toName; }  \
    const std::vector<int32_t>& MQLineoSettingsV3::Family##Values() { return table.values; }
MQ_LINEO_TABLE_ACCESSORS(kMQLineoBlobThresholdMode, blobThresholdTable())
MQ_LINEO_TABLE_ACCESSORS(kMQLineoPreEnhanceMode, preEnhanceTable())
MQ_LINEO_TABLE_ACCESSORS(kMQLineoAccentApplyMode, accentApplyTable())
MQ_LINEO_TABLE_ACCESSORS(kMQLineoPaperCompositeMode, paperCompositeTable())
MQ_LINEO_TABLE_ACCESSORS(kMQLineoPostBlobsRemoveAlphaMode, removeAlphaTable())
