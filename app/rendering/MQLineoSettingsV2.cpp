#include "MQLineoSettingsV2.h"

#include "MQLineoSettingsFile.h"

namespace {

double initialNUM(double v) { return v; }
bool initialBOOL(bool v) { return v; }
std::string initialSTR(const char* v) { return v; }
UIColorRef initialCOLOR(const char* text) { return MQLineoSettingsV2::colorFromString(text); }
int32_t initialMODE_BLOB(int32_t v) { return v; }
int32_t initialMODE_PRE(int32_t v) { return v; }
}  // namespace

MQLineoSettingsV2::MQLineoSettingsV2() {
#define MQ_LINEO_V2_INIT(kind, name, Setter, def, ...) name##_ = initial##kind(def);
    MQ_LINEO_V2_SETTINGS_KEYS(MQ_LINEO_V2_INIT)
#undef MQ_LINEO_V2_INIT
}

std::span<const lineo_settings::Key<MQLineoSettingsV2>> MQLineoSettingsV2::keys() {
#define MQ_LINEO_V2_KEY(...) MQ_LINEO_FILE_KEY(MQLineoSettingsV2, __VA_ARGS__)
    static const lineo_settings::Key<MQLineoSettingsV2> table[] = {MQ_LINEO_V2_SETTINGS_KEYS(MQ_LINEO_V2_KEY)};
#undef MQ_LINEO_V2_KEY
    return table;
}
