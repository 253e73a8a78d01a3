#pragma once
// MQLineoStyleSets: the style sets the filter manager can build from the
// bundled plists. Each style is a base plist and overlays applied in order
// (later keys win); the set's list styles are named by the set, pack children
// too, and the styles of the older sets 01-06 keep the name their plists give.
//
// Set 08 is the one the app loads; sets 01-07 and 09 are built the same way
// from files directly in "Settings" ("Lineo v029 …"), in "Settings/Variants"
// and in "Settings/Optic".
#include "MQLineoSettingsV3.h"
#include "MQLineoStylePackModel.h"

#include <string>
#include <vector>

class MQLineoStyleSets {
public:
    /// One style: its name ("" keeps the name its plists carry) and its plists, base first.
    struct Recipe {
        std::string name;
        std::vector<std::string> files;
    };
    struct PackRecipe {
        std::string name, key;
        std::vector<Recipe> styles;
    };
    struct SetRecipe {
        std::vector<Recipe> styles;
        std::vector<PackRecipe> packs;
        /// Sets 07-09 are stored as the manager's style list and packs; the older
        /// sets only go to the filters, with a short transition.
        bool storedAsStyleList = true;
    };
    struct Set {
        std::vector<MQLineoSettingsV3Ref> styles;
        std::vector<MQLineoStylePackModelRef> packs;
        bool storedAsStyleList = true;
    };

    /// The numbers of the sets there are (1 … 9).
    static std::vector<int> setNumbers();
    /// The recipe of a set; an empty recipe for a number with no set.
    static const SetRecipe& recipe(int number);
    /// A set built from the bundle's plists: the list styles, and the packs holding their own styles.
    static Set build(int number);
    /// One style: defaults, the base file, the overlays, then the recipe's name unless it is "".
    static MQLineoSettingsV3Ref buildStyle(const Recipe& recipe);
    /// Applies the bundle plist at `path` (extension optional); a missing file changes nothing.
    static void addSettingsFile(const std::string& path, const MQLineoSettingsV3Ref& settings);
};
