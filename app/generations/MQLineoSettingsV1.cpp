#include "MQLineoSettingsV1.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_map>

namespace {

const char* const kBlobPrefix = "kMQLineoBlobThresholdMode";
const char* const kPrePrefix = "kMQLineoPreEnhanceMode";

struct ValueRange {
    double lo, hi;
};

/// What the comic filters and generations can take: radii in pixels at the base
/// resolution up to where a blur still means something (blob radii reach a few
/// hundred pixels), a positive base resolution (every filter divides by it),
/// size factors whose squares stay within a frame.
const std::unordered_map<std::string, ValueRange>& valueRanges() {
    static const std::unordered_map<std::string, ValueRange> ranges = {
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

/// Clamps into `r` (NaN goes to the lower end); the value it had when it was outside.
std::optional<double> clampInto(double& v, const ValueRange& r) {
    if (v >= r.lo && v <= r.hi) return std::nullopt;
    const double was = v;
    v = std::isnan(v) ? r.lo : std::clamp(v, r.lo, r.hi);
    return was;
}
template <class T>
std::optional<double> clampInto(T&, const ValueRange&) {
    return std::nullopt;
}

double readNUM(const Plist& v) { return double(v.floatValue()); }
bool readBOOL(const Plist& v) { return v.boolValue(); }
std::string readSTR(const Plist& v) { return v.isString() ? v.stringValue() : std::string(); }
int32_t readMODE_BLOB(const Plist& v) {
    return MQLineoSettingsV1::kMQLineoBlobThresholdModeFromString(v.isString() ? v.stringValue() : std::string());
}
int32_t readMODE_PRE(const Plist& v) {
    return MQLineoSettingsV1::kMQLineoPreEnhanceModeFromString(v.isString() ? v.stringValue() : std::string());
}
Plist writeNUM(double v) { return Plist(v); }
Plist writeBOOL(bool v) { return Plist(v); }
Plist writeSTR(const std::string& v) { return Plist(v); }
Plist writeMODE_BLOB(int32_t v) { return Plist(MQLineoSettingsV1::kMQLineoBlobThresholdModeToString(v)); }
Plist writeMODE_PRE(int32_t v) { return Plist(MQLineoSettingsV1::kMQLineoPreEnhanceModeToString(v)); }

}  // namespace

MQLineoSettingsV1Ref MQLineoSettingsV1::initWithSettingsFile(const std::string& name) {
    auto settings = make();
    std::string base = name;
    const size_t slash = base.find_last_of('/');
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
    const std::string path = NSBundle::mainBundle()->pathForResource(base, "plist");
    if (path.empty()) {
        NSLog("Style file %s.plist not found; using the defaults", base.c_str());
        return settings;
    }
    auto dictionary = Plist::contentsOfFile(path);
    if (!dictionary || !dictionary->isDictionary()) {
        NSLog("Style file %s is not a readable dictionary; using the defaults", path.c_str());
        return settings;
    }
    settings->fromDictionary(*dictionary, path);
    return settings;
}

void MQLineoSettingsV1::fromDictionary(const Plist& dictionary, const std::string& source) {
    if (!dictionary.isDictionary()) return;
    using Apply = std::optional<double> (*)(MQLineoSettingsV1&, const Plist&, const ValueRange*);
    static const std::unordered_map<std::string, Apply> appliers = {
#define MQ_LINEO_V1_APPLIER(kind, name, Setter, def)                        \
    {#name, [](MQLineoSettingsV1& s, const Plist& v, const ValueRange* r) { \
         s.name##_ = read##kind(v);                                         \
         return r ? clampInto(s.name##_, *r) : std::optional<double>();     \
     }},
        MQ_LINEO_V1_SETTINGS_KEYS(MQ_LINEO_V1_APPLIER)
#undef MQ_LINEO_V1_APPLIER
    };
    const auto& ranges = valueRanges();
    for (const auto& [key, value] : dictionary.entries()) {
        auto it = appliers.find(key);
        if (it == appliers.end()) continue;
        auto range = ranges.find(key);
        const ValueRange* r = range == ranges.end() ? nullptr : &range->second;
        if (auto was = it->second(*this, value, r))
            NSLog("Style %s: %s = %g is outside %g to %g; using %g", source.empty() ? "(no file)" : source.c_str(),
                  key.c_str(), *was, r->lo, r->hi, std::isnan(*was) ? r->lo : std::clamp(*was, r->lo, r->hi));
    }
}

Plist MQLineoSettingsV1::toDictionary() const {
    Plist d = Plist::dictionary();
#define MQ_LINEO_V1_WRITER(kind, name, Setter, def) \
    if (std::string(#name) != "filterName" || !filterName_.empty()) d.setObject(write##kind(name##_), #name);
    MQ_LINEO_V1_SETTINGS_KEYS(MQ_LINEO_V1_WRITER)
#undef MQ_LINEO_V1_WRITER
    return d;
}

bool MQLineoSettingsV1::validRange(const std::string& key, double& lo, double& hi) {
    auto it = valueRanges().find(key);
    lo = hi = 0;
    if (it == valueRanges().end()) return false;
    lo = it->second.lo;
    hi = it->second.hi;
    return true;
}

const std::vector<std::string>& MQLineoSettingsV1::keyNames() {
    static const std::vector<std::string> names = {
#define MQ_LINEO_V1_NAME(kind, name, Setter, def) #name,
        MQ_LINEO_V1_SETTINGS_KEYS(MQ_LINEO_V1_NAME)
#undef MQ_LINEO_V1_NAME
    };
    return names;
}

UIColorRef MQLineoSettingsV1::colorFromString(const std::string& text) {
    std::string compact;
    for (char c : text) {
        if (c != ' ') compact += c;
    }
    std::vector<double> numbers;
    size_t start = 0;
    while (true) {
        const size_t end = compact.find(',', start);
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

std::string MQLineoSettingsV1::colorToString(const UIColorRef& color) {
    CGColorRGBA c;
    if (color) c = CGColorGetRGBA(color->CGColor());
    char text[128];
    std::snprintf(text, sizeof text, "%f,%f,%f,%f", c.r, c.g, c.b, c.a);
    return text;
}

int32_t MQLineoSettingsV1::kMQLineoBlobThresholdModeFromString(const std::string& name) {
#define MQ_LINEO_V1_FROM(mode, code) \
    if (name == std::string(kBlobPrefix) + #mode) return code;
    MQ_LINEO_V1_BLOB_THRESHOLD_MODES(MQ_LINEO_V1_FROM)
#undef MQ_LINEO_V1_FROM
    return kMQLineoBlobThresholdModeV1Unknown;
}

std::string MQLineoSettingsV1::kMQLineoBlobThresholdModeToString(int32_t mode) {
#define MQ_LINEO_V1_TO(name, code) \
    if (mode == code) return std::string(kBlobPrefix) + #name;
    MQ_LINEO_V1_BLOB_THRESHOLD_MODES(MQ_LINEO_V1_TO)
#undef MQ_LINEO_V1_TO
    return "";
}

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
