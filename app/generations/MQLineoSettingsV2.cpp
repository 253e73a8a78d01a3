/*
 * Holds the version 2 style, whose fields, defaults, loading table, writer and key names are all
 * expanded from one macro list. The constructor sets the defaults, and a style file is then
 * applied over them key by key, with numbers clamped where a range exists. Unlike version 1, it
 * has a colour kind, whose defaults are written as text and go through the same parser as colours
 * from a file.
 */
#include "MQLineoSettingsV2.h"

#include "MQLineoSettingsFile.h"

#include <optional>
#include <unordered_map>

namespace {

// The prefixes equal those of version 1, but the mode words and codes come from version 2's own
// lists, so a mode text is valid here only if its word is listed for this version.
const char* const kBlobPrefix = "kMQLineoBlobThresholdMode";
const char* const kPrePrefix = "kMQLineoPreEnhanceMode";

using lineo_settings::ValueRange;

/// What generations 025 to 027 can take: radii in pixels at the base resolution up to
/// where a blur still means something, a positive base resolution (the filters divide
/// by it), size factors whose squares stay within a frame.
const lineo_settings::RangeTable& valueRanges() {
    // Compared with version 1, the noise reduction thresholds and the grey scale keys are gone and
    // two accent mark keys are added. A numeric key left out of this table is stored without
    // clamping.
    static const lineo_settings::RangeTable ranges = {
        {"filterVersion", {0, 100}},
        {"filterBaseResolution", {16, 8192}},
        {"noiseReductionFactorLt", {0, 64}},
        {"noiseReductionFactorDk", {0, 64}},
        {"noiseReductionPreEnhanceAlpha", {0, 64}},
        {"noiseReductionPreEnhanceBeta", {0, 16}},
        {"highFreqBlurRadiusLower", {0, 256}},
        {"highFreqBlurRadiusUpper", {0, 256}},
        {"highFreqUnsharpMaskStrength", {-1000, 1000}},
        {"highFreqUnsharpMaskGain", {-255, 255}},
        {"lowFreqBlurRadiusLower", {0, 512}},
        {"lowFreqBlurRadiusUpper", {0, 512}},
        {"lowFreqUnsharpMaskStrength", {-100, 100}},
        {"lowFreqUnsharpMaskGain", {-100, 100}},
        {"lowFreqMidValue", {-10, 10}},
        {"blobThresholdModeAlpha", {-100, 100}},
        {"blobThresholdModeBeta", {-100, 100}},
        {"blobThresholdModeGamma", {-100, 100}},
        {"blobThresholdModeDelta", {0, 256}},
        {"weightedResultHighFrequencyStrength", {-100, 100}},
        {"weightedResultLowFrequencyStrength", {-100, 100}},
        {"weightedResultHighAndLowFrequencyStrength", {-100, 100}},
        {"weightedResultThreshold", {-10, 10}},
        {"accentMarksStrength", {-100, 100}},
        {"accentMarksGain", {-100, 100}},
    };
    return ranges;
}

double readNUM(const Plist& v) { return lineo_settings::readNumber(v); }
bool readBOOL(const Plist& v) { return v.boolValue(); }
std::string readSTR(const Plist& v) { return lineo_settings::readText(v); }
// A value that is not text reaches the colour parser as empty text.
UIColorRef readCOLOR(const Plist& v) { return MQLineoSettingsV2::colorFromString(lineo_settings::readText(v)); }
int32_t readMODE_BLOB(const Plist& v) {
    return MQLineoSettingsV2::kMQLineoBlobThresholdModeFromString(lineo_settings::readText(v));
}
int32_t readMODE_PRE(const Plist& v) {
    return MQLineoSettingsV2::kMQLineoPreEnhanceModeFromString(lineo_settings::readText(v));
}
// The constructor pastes the kind onto initial, so each kind needs one of these beside its read
// and write functions. They turn the default as written in the key list into the field's type,
// which is real work just for text and colours.
double initialNUM(double v) { return v; }
bool initialBOOL(bool v) { return v; }
std::string initialSTR(const char* v) { return v; }
UIColorRef initialCOLOR(const char* text) { return MQLineoSettingsV2::colorFromString(text); }
int32_t initialMODE_BLOB(int32_t v) { return v; }
int32_t initialMODE_PRE(int32_t v) { return v; }
Plist writeNUM(double v) { return Plist(v); }
Plist writeBOOL(bool v) { return Plist(v); }
Plist writeSTR(const std::string& v) { return Plist(v); }
Plist writeCOLOR(const UIColorRef& v) { return Plist(MQLineoSettingsV2::colorToString(v)); }
Plist writeMODE_BLOB(int32_t v) { return Plist(MQLineoSettingsV2::kMQLineoBlobThresholdModeToString(v)); }
Plist writeMODE_PRE(int32_t v) { return Plist(MQLineoSettingsV2::kMQLineoPreEnhanceModeToString(v)); }

}  // namespace

// Each expanded entry ends with a comma, so filterScale_ has to follow the macro to close the
// initialiser list. It is not part of the key list, so a style file neither sets nor receives it.
MQLineoSettingsV2::MQLineoSettingsV2()
    :
#define MQ_LINEO_V2_INIT(kind, name, Setter, def) name##_(initial##kind(def)),
      MQ_LINEO_V2_SETTINGS_KEYS(MQ_LINEO_V2_INIT)
#undef MQ_LINEO_V2_INIT
          filterScale_(1.0) {
}

// An unreadable file leaves the defaults from the constructor in place, and the caller still gets
// a settings object.
MQLineoSettingsV2Ref MQLineoSettingsV2::initWithSettingsFile(const std::string& name) {
    auto settings = make();
    std::string path;
    if (auto dictionary = lineo_settings::readStyleFile(name, path)) settings->fromDictionary(*dictionary, path);
    return settings;
}

// Entries are applied over the present values, so fields whose keys are missing from the
// dictionary stay as they were.
void MQLineoSettingsV2::fromDictionary(const Plist& dictionary, const std::string& source) {
    using Apply = std::optional<double> (*)(MQLineoSettingsV2&, const Plist&, const ValueRange*);
    // The table outlives any single object, so each function takes the settings to change as its
    // first argument. The value is stored before it is clamped, and clampInto then corrects the
    // field in place and returns the old number for the log.
    static const std::unordered_map<std::string, Apply> appliers = {
#define MQ_LINEO_V2_APPLIER(kind, name, Setter, def)                                    \
    {#name, [](MQLineoSettingsV2& s, const Plist& v, const ValueRange* r) {             \
         s.name##_ = read##kind(v);                                                     \
         return r ? lineo_settings::clampInto(s.name##_, *r) : std::optional<double>(); \
     }},
        MQ_LINEO_V2_SETTINGS_KEYS(MQ_LINEO_V2_APPLIER)
#undef MQ_LINEO_V2_APPLIER
    };
    lineo_settings::applyDictionary(
        dictionary, valueRanges(), source, [&](const std::string& key, const Plist& value, const ValueRange* r) {
            // A key that is not in the list is skipped, and the empty result means no clamping is
            // logged for it.
            auto it = appliers.find(key);
            return it == appliers.end() ? std::optional<double>() : it->second(*this, value, r);
        });
}

Plist MQLineoSettingsV2::toDictionary() const {
    Plist d = Plist::dictionary();
// Each listed key is written, without version 1's exception for an empty filterName.
#define MQ_LINEO_V2_WRITER(kind, name, Setter, def) d.setObject(write##kind(name##_), #name);
    MQ_LINEO_V2_SETTINGS_KEYS(MQ_LINEO_V2_WRITER)
#undef MQ_LINEO_V2_WRITER
    return d;
}

bool MQLineoSettingsV2::validRange(const std::string& key, double& lo, double& hi) {
    return lineo_settings::rangeOf(valueRanges(), key, lo, hi);
}

const std::vector<std::string>& MQLineoSettingsV2::keyNames() {
    // The names come in the order of the macro list, not in the order of a loaded file.
    static const std::vector<std::string> names = {
#define MQ_LINEO_V2_NAME(kind, name, Setter, def) #name,
        MQ_LINEO_V2_SETTINGS_KEYS(MQ_LINEO_V2_NAME)
#undef MQ_LINEO_V2_NAME
    };
    return names;
}

// With semicolons, "1;0.5;0" is red 1, green 0.5 and blue 0. Version 1's comma form would not be
// split at all.
UIColorRef MQLineoSettingsV2::colorFromString(const std::string& text) {
    return lineo_settings::colorFromText(text, ';');
}

std::string MQLineoSettingsV2::colorToString(const UIColorRef& color) {
    return lineo_settings::colorToText(color, ';');
}

int32_t MQLineoSettingsV2::kMQLineoBlobThresholdModeFromString(const std::string& name) {
// The macro is undefined again after use because the pre-enhance lookup below defines the same
// name with the other prefix.
#define MQ_LINEO_V2_FROM(mode, code) \
    if (name == std::string(kBlobPrefix) + #mode) return code;
    MQ_LINEO_V2_BLOB_THRESHOLD_MODES(MQ_LINEO_V2_FROM)
#undef MQ_LINEO_V2_FROM
    return kMQLineoBlobThresholdModeV2Unknown;
}

// Reversing a listed mode works because both directions expand the same list; a code outside it
// becomes empty text.
std::string MQLineoSettingsV2::kMQLineoBlobThresholdModeToString(int32_t mode) {
#define MQ_LINEO_V2_TO(name, code) \
    if (mode == code) return std::string(kBlobPrefix) + #name;
    MQ_LINEO_V2_BLOB_THRESHOLD_MODES(MQ_LINEO_V2_TO)
#undef MQ_LINEO_V2_TO
    return "";
}

// Text with the blob prefix, a different case or surrounding spaces matches nothing and gives the
// unknown mode.
int32_t MQLineoSettingsV2::kMQLineoPreEnhanceModeFromString(const std::string& name) {
#define MQ_LINEO_V2_FROM(mode, code) \
    if (name == std::string(kPrePrefix) + #mode) return code;
    MQ_LINEO_V2_PRE_ENHANCE_MODES(MQ_LINEO_V2_FROM)
#undef MQ_LINEO_V2_FROM
    return kMQLineoPreEnhanceModeV2Unknown;
}

// Empty text stands for an unlisted code, so saving and reloading such a value ends in the unknown
// mode.
std::string MQLineoSettingsV2::kMQLineoPreEnhanceModeToString(int32_t mode) {
#define MQ_LINEO_V2_TO(name, code) \
    if (mode == code) return std::string(kPrePrefix) + #name;
    MQ_LINEO_V2_PRE_ENHANCE_MODES(MQ_LINEO_V2_TO)
#undef MQ_LINEO_V2_TO
    return "";
}
