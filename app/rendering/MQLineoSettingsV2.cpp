/*
 * The version-2 key table, expanded from its key list once and shared by every later keys() call.
 */
#include "MQLineoSettingsV2.h"

#include "MQLineoSettingsFile.h"

std::span<const lineo_settings::Key<MQLineoSettingsV2>> MQLineoSettingsV2::keys() {
#define MQ_LINEO_V2_KEY(...) MQ_LINEO_FILE_KEY(MQLineoSettingsV2, __VA_ARGS__)
    static const lineo_settings::Key<MQLineoSettingsV2> table[] = {MQ_LINEO_V2_KEYS(MQ_LINEO_V2_KEY)};
#undef MQ_LINEO_V2_KEY
    return table;
}
