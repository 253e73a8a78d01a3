#pragma once
// The style set the app shows, built from the bundled plists as the filter
// manager builds it (the list styles, then every pack's styles), for the
// filter's tests.
#include "MQLineoStyleSets.h"

#include <Foundation/NSBundle.h>

#include <vector>

inline std::vector<MQLineoSettingsV3Ref> lineoBundledStyleSet(int number = 8) {
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    auto set = MQLineoStyleSets::build(number);
    std::vector<MQLineoSettingsV3Ref> styles = set.styles;
    for (const auto& pack : set.packs)
        styles.insert(styles.end(), pack->childStyles().begin(), pack->childStyles().end());
    return styles;
}
