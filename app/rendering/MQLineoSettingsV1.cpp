#include "MQLineoSettingsV1.h"

#include "MQLineoSettingsFile.h"

namespace {

const char* const kBlobPrefix = "kMQLineoBlobThresholdMode";
const char* const kPrePrefix = "kMQLineoPreEnhanceMode";

#define MQ_LINEO_V1_ROW(name, code) {#name, code},
const lineo_settings::ModeName kBlobModes[] = {MQ_LINEO_V1_BLOB_THRESHOLD_MODES(MQ_LINEO_V1_ROW)};
const lineo_settings::ModeName kPreModes[] = {MQ_LINEO_V1_PRE_ENHANCE_MODES(MQ_LINEO_V1_ROW)};
#undef MQ_LINEO_V1_ROW

}  // namespace

std::span<const lineo_settings::Key<MQLineoSettingsV1>> MQLineoSettingsV1::keys() {
#define MQ_LINEO_V1_KEY(...) MQ_LINEO_FILE_KEY(MQLineoSettingsV1, __VA_ARGS__)
    static const lineo_settings::Key<MQLineoSettingsV1> table[] = {MQ_LINEO_V1_SETTINGS_KEYS(MQ_LINEO_V1_KEY)};
#undef MQ_LINEO_V1_KEY
    return table;
}

void MQLineoSettingsV1::fromDictionary(const Plist& dictionary, const std::string& source) {
    lineo_settings::readKeys(*this, keys(), dictionary, source);
}

Plist MQLineoSettingsV1::toDictionary() const { return lineo_settings::writeKeys(*this, keys()); }

bool MQLineoSettingsV1::validRange(const std::string& key, double& lo, double& hi) {
    return lineo_settings::rangeOf(keys(), key, lo, hi);
}

const std::vector<std::string>& MQLineoSettingsV1::keyNames() {
    static const std::vector<std::string> names = lineo_settings::namesOf(keys());
    return names;
}

UIColorRef MQLineoSettingsV1::colorFromString(const std::string& text) {
    return lineo_settings::colorFromText(text, ',');
}

std::string MQLineoSettingsV1::colorToString(const UIColorRef& color) {
    return lineo_settings::colorToText(color, ',');
}

int32_t MQLineoSettingsV1::kMQLineoBlobThresholdModeFromString(const std::string& name) {
    return lineo_settings::modeCode(name, kBlobPrefix, kBlobModes, kMQLineoBlobThresholdModeV1Unknown);
}

std::string MQLineoSettingsV1::kMQLineoBlobThresholdModeToString(int32_t mode) {
    return lineo_settings::modeName(mode, kBlobPrefix, kBlobModes);
}

int32_t MQLineoSettingsV1::kMQLineoPreEnhanceModeFromString(const std::string& name) {
    return lineo_settings::modeCode(name, kPrePrefix, kPreModes, kMQLineoPreEnhanceModeV1Unknown);
}

std::string MQLineoSettingsV1::kMQLineoPreEnhanceModeToString(int32_t mode) {
    return lineo_settings::modeName(mode, kPrePrefix, kPreModes);
}
