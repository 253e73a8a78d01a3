/*
 * Points the main bundle at the app's resources before asking the shared filter manager for its
 * styles and packs.
 */
#include "StylesManagerStyleSet.h"

#include <MQLineoFilterManager.h>

#include <Foundation/NSBundle.h>

std::pair<std::vector<MQLineoSettingsV3Ref>, std::vector<MQLineoStylePackModelRef>> programStyleSet() {
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    auto filters = MQLineoFilterManager::sharedFilterManager();
    return {filters->filterSettings(), filters->filterPacks()};
}
