#pragma once
// Style sets of the earlier generations that read version-3 styles, as recipes of
// MQLineoStyleSets (a base plist and overlays per style). The app's own sets (1 to 9)
// stay with MQLineoStyleSets; these are the generations' own.
#include "app/rendering/MQLineoStyleSets.h"

#include <vector>

class MQLineoGenerationStyleSets {
public:
    /// Generation 028's set: one style in each blob mode 0 to 28, named after its mode.
    static MQLineoStyleSets::SetRecipe recipe028();
    /// The set's styles built from the bundle's plists.
    static std::vector<MQLineoSettingsV3Ref> build(const MQLineoStyleSets::SetRecipe& recipe);
};
