#include "MQLineoSettingsV2.h"

#include "MQLineoSettingsFile.h"

namespace {

const char* const kBlobPrefix = "kMQLineoBlobThresholdMode";
const char* const kPrePrefix = "kMQLineoPreEnhanceMode";

#define MQ_LINEO_V2_ROW(name, code) {#name, code},
const lineo_settings::ModeName kBlobModes[] = {MQ_LINEO_V2_BLOB_THRESHOLD_MODES(MQ_LINEO_V2_ROW)};
const lineo_settings::ModeName kPreModes[] = {MQ_LINEO_V2_PRE_ENHANCE_MODES(MQ_LINEO_V2_ROW)};
#undef MQ_LINEO_V2_ROW

double initialNUM(double v) { return v; }
bool initialBOOL(bool v) { return v; }
std::string initialSTR(const char* v) { return v; }
UIColorRef initialCOLOR(const char* text) { return MQLineoSettingsV2::colorFromString(text); }
int32_t initialMODE_BLOB(int32_t v) { return v; }
int32_t initialMODE_PRE(int32_t v) { return v; }
}  // namespace

MQLineoSettingsV2::MQLineoSettingsV2()
    :
#define MQ_LINEO_V2_INIT(kind, name, Setter, def, ...) name##_(initial##kind(def)),
      MQ_LINEO_V2_SETTINGS_KEYS(MQ_LINEO_V2_INIT)
#undef MQ_LINEO_V2_INIT
          filterScale_(1.0) {
}

std::span<const lineo_settings::Key<MQLineoSettingsV2>> MQLineoSettingsV2::keys() {
#define MQ_LINEO_V2_KEY(...) MQ_LINEO_FILE_KEY(MQLineoSettingsV2, __VA_ARGS__)
    static const lineo_settings::Key<MQLineoSettingsV2> table[] = {MQ_LINEO_V2_SETTINGS_KEYS(MQ_LINEO_V2_KEY)};
#undef MQ_LINEO_V2_KEY
    return table;
}

void MQLineoSettingsV2::fromDictionary(const Plist& dictionary, const std::string& source) {
    lineo_settings::readKeys(*this, keys(), dictionary, source);
}

Plist MQLineoSettingsV2::toDictionary() const { return lineo_settings::writeKeys(*this, keys()); }

bool MQLineoSettingsV2::validRange(const std::string& key, double& lo, double& hi) {
    return lineo_settings::rangeOf(keys(), key, lo, hi);
}

const std::vector<std::string>& MQLineoSettingsV2::keyNames() {
    static const std::vector<std::string> names = lineo_settings::namesOf(keys());
    return names;
}

UIColorRef MQLineoSettingsV2::colorFromString(const std::string& text) {
    return lineo_settings::colorFromText(text, ';');
}

std::string MQLineoSettingsV2::colorToString(const UIColorRef& color) {
    return lineo_settings::colorToText(color, ';');
}

int32_t MQLineoSettingsV2::kMQLineoBlobThresholdModeFromString(const std::string& name) {
    return lineo_settings::modeCode(name, kBlobPrefix, kBlobModes, kMQLineoBlobThresholdModeV2Unknown);
}

std::string MQLineoSettingsV2::kMQLineoBlobThresholdModeToString(int32_t mode) {
    return lineo_settings::modeName(mode, kBlobPrefix, kBlobModes);
}

int32_t MQLineoSettingsV2::kMQLineoPreEnhanceModeFromString(const std::string& name) {
    return lineo_settings::modeCode(name, kPrePrefix, kPreModes, kMQLineoPreEnhanceModeV2Unknown);
}

std::string MQLineoSettingsV2::kMQLineoPreEnhanceModeToString(int32_t mode) {
    return lineo_settings::modeName(mode, kPrePrefix, kPreModes);
}
