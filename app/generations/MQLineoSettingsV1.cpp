/*
 * Converts a style between a property list and typed fields. One macro list of keys is expanded
 * into the loading table, the writer and the list of names, so a key added to that list reaches
 * all three. Loading goes from the file to a dictionary, then through a per-key function that
 * converts the value, stores it and clamps it where a range is given. Modes travel as text made of
 * a prefix and the mode's word.
 */
#include "MQLineoSettingsV1.h"

#include "MQLineoSettingsFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_map>

namespace {

// These prefixes are part of the text stored in style files, so changing one makes existing files
// load with the unknown mode.
const char* const kBlobPrefix = "kMQLineoBlobThresholdMode";
const char* const kPrePrefix = "kMQLineoPreEnhanceMode";

using lineo_settings::ValueRange;

/// What the comic filters and generations can take: radii in pixels at the base
/// resolution up to where a blur still means something (blob radii reach a few
/// hundred pixels), a positive base resolution (every filter divides by it),
/// size factors whose squares stay within a frame.
const lineo_settings::RangeTable& valueRanges() {
    // The keys must be spelled as in the settings list, since they are matched as text. Entries
    // matter for numeric fields alone, because clampInto does nothing for other types.
    static const lineo_settings::RangeTable ranges = {
        {"filterVersion", {0, 100}},
        {"filterBaseResolution", {16, 8192}},
        {"noiseReductionThresholdLt", {-10, 10}},
        {"noiseReductionThresholdDk", {-10, 10}},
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
        {"grayScaleContrast", {-100, 100}},
        {"grayScaleBrightness", {-100, 100}},
    };
    return ranges;
}

// The macros below paste the kind onto read and write, so kind NUM needs both readNUM and
// writeNUM, and a new kind in the key list needs its own pair. Numbers pass through single
// precision: 0.1 is stored as about 0.1000000015.
double readNUM(const Plist& v) { return lineo_settings::readNumber(v); }
bool readBOOL(const Plist& v) { return v.boolValue(); }
std::string readSTR(const Plist& v) { return lineo_settings::readText(v); }
int32_t readMODE_BLOB(const Plist& v) {
    // Unrecognised text stores the unknown mode; it does not keep the mode the field had before.
    return MQLineoSettingsV1::kMQLineoBlobThresholdModeFromString(lineo_settings::readText(v));
}
int32_t readMODE_PRE(const Plist& v) {
    return MQLineoSettingsV1::kMQLineoPreEnhanceModeFromString(lineo_settings::readText(v));
}
Plist writeNUM(double v) { return Plist(v); }
Plist writeBOOL(bool v) { return Plist(v); }
Plist writeSTR(const std::string& v) { return Plist(v); }
Plist writeMODE_BLOB(int32_t v) { return Plist(MQLineoSettingsV1::kMQLineoBlobThresholdModeToString(v)); }
Plist writeMODE_PRE(int32_t v) { return Plist(MQLineoSettingsV1::kMQLineoPreEnhanceModeToString(v)); }

}  // namespace

// When the file cannot be read, the settings come back as make() built them, so the result does
// not tell the caller that loading failed.
MQLineoSettingsV1Ref MQLineoSettingsV1::initWithSettingsFile(const std::string& name) {
    auto settings = make();
    std::string path;
    if (auto dictionary = lineo_settings::readStyleFile(name, path)) settings->fromDictionary(*dictionary, path);
    return settings;
}

// Keys absent from the dictionary keep their present values, so a second dictionary can be laid
// over a first.
void MQLineoSettingsV1::fromDictionary(const Plist& dictionary, const std::string& source) {
    using Apply = std::optional<double> (*)(MQLineoSettingsV1&, const Plist&, const ValueRange*);
    // Built once and shared by all instances. The lambdas therefore capture nothing and receive
    // the object as an argument, which also lets them convert to plain function pointers. For a
    // range of 0 to 256, a radius of 300 is stored as 256 and 300 is returned for the log.
    static const std::unordered_map<std::string, Apply> appliers = {
#define MQ_LINEO_V1_APPLIER(kind, name, Setter, def)                                    \
    {#name, [](MQLineoSettingsV1& s, const Plist& v, const ValueRange* r) {             \
         s.name##_ = read##kind(v);                                                     \
         return r ? lineo_settings::clampInto(s.name##_, *r) : std::optional<double>(); \
     }},
        MQ_LINEO_V1_SETTINGS_KEYS(MQ_LINEO_V1_APPLIER)
#undef MQ_LINEO_V1_APPLIER
    };
    lineo_settings::applyDictionary(
        dictionary, valueRanges(), source, [&](const std::string& key, const Plist& value, const ValueRange* r) {
            // An unknown key changes no field and reports no clamping.
            auto it = appliers.find(key);
            return it == appliers.end() ? std::optional<double>() : it->second(*this, value, r);
        });
}

Plist MQLineoSettingsV1::toDictionary() const {
    Plist d = Plist::dictionary();
// An empty filterName is left out of the dictionary; the test is expanded for each key but can
// fail just for that one.
#define MQ_LINEO_V1_WRITER(kind, name, Setter, def) \
    if (std::string(#name) != "filterName" || !filterName_.empty()) d.setObject(write##kind(name##_), #name);
    MQ_LINEO_V1_SETTINGS_KEYS(MQ_LINEO_V1_WRITER)
#undef MQ_LINEO_V1_WRITER
    return d;
}

// Uses the same table that loading clamps with, so the limits reported here cannot drift from
// those applied.
bool MQLineoSettingsV1::validRange(const std::string& key, double& lo, double& hi) {
    return lineo_settings::rangeOf(valueRanges(), key, lo, hi);
}

const std::vector<std::string>& MQLineoSettingsV1::keyNames() {
    static const std::vector<std::string> names = {
#define MQ_LINEO_V1_NAME(kind, name, Setter, def) #name,
        MQ_LINEO_V1_SETTINGS_KEYS(MQ_LINEO_V1_NAME)
#undef MQ_LINEO_V1_NAME
    };
    return names;
}

// Version 1 separates colour parts with commas and version 2 with semicolons, so colour text
// cannot be passed between them unchanged.
UIColorRef MQLineoSettingsV1::colorFromString(const std::string& text) {
    return lineo_settings::colorFromText(text, ',');
}

std::string MQLineoSettingsV1::colorToString(const UIColorRef& color) {
    return lineo_settings::colorToText(color, ',');
}

int32_t MQLineoSettingsV1::kMQLineoBlobThresholdModeFromString(const std::string& name) {
// Expands to one exact, case-sensitive comparison per mode, each against the prefix followed by
// the mode's word.
#define MQ_LINEO_V1_FROM(mode, code) \
    if (name == std::string(kBlobPrefix) + #mode) return code;
    MQ_LINEO_V1_BLOB_THRESHOLD_MODES(MQ_LINEO_V1_FROM)
#undef MQ_LINEO_V1_FROM
    return kMQLineoBlobThresholdModeV1Unknown;
}

// A code outside the list gives empty text, which the reverse function turns into the unknown
// mode.
std::string MQLineoSettingsV1::kMQLineoBlobThresholdModeToString(int32_t mode) {
#define MQ_LINEO_V1_TO(name, code) \
    if (mode == code) return std::string(kBlobPrefix) + #name;
    MQ_LINEO_V1_BLOB_THRESHOLD_MODES(MQ_LINEO_V1_TO)
#undef MQ_LINEO_V1_TO
    return "";
}

// Works like the blob lookup but with its own prefix, so the text of a blob mode is not accepted
// here.
int32_t MQLineoSettingsV1::kMQLineoPreEnhanceModeFromString(const std::string& name) {
#define MQ_LINEO_V1_FROM(mode, code) \
    if (name == std::string(kPrePrefix) + #mode) return code;
    MQ_LINEO_V1_PRE_ENHANCE_MODES(MQ_LINEO_V1_FROM)
#undef MQ_LINEO_V1_FROM
    return kMQLineoPreEnhanceModeV1Unknown;
}

std::string MQLineoSettingsV1::kMQLineoPreEnhanceModeToString(int32_t mode) {
#define MQ_LINEO_V1_TO(name, code) \
    if (mode == code) return std::string(kPrePrefix) + #name;
    MQ_LINEO_V1_PRE_ENHANCE_MODES(MQ_LINEO_V1_TO)
#undef MQ_LINEO_V1_TO
    return "";
}
