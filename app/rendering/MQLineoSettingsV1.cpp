/*
 * Builds, on first use, the table that pairs version-1 file keys with members, and hands out a
 * view.
 */
#include "MQLineoSettingsV1.h"

#include "MQLineoSettingsFile.h"

std::span<const lineo_settings::Key<MQLineoSettingsV1>> MQLineoSettingsV1::keys() {
#define MQ_LINEO_V1_KEY(...) MQ_LINEO_FILE_KEY(MQLineoSettingsV1, __VA_ARGS__)
    static const lineo_settings::Key<MQLineoSettingsV1> table[] = {MQ_LINEO_V1_KEYS(MQ_LINEO_V1_KEY)};
#undef MQ_LINEO_V1_KEY
    return table;
}
