#pragma once
// The version-2 style sets: each a named list of plists in the bundle's
// "Settings" folder, read one model per file (the file names its style).
#include "app/rendering/MQLineoSettingsV2.h"

#include <string>
#include <vector>

class MQLineoStyleSetsV2 {
public:
    /// The names of the sets there are.
    static std::vector<std::string> setNames();
    /// The plists of a set ("Settings/V2/….plist"); empty for a name with no set.
    static std::vector<std::string> files(const std::string& set);
    /// The set's styles, one model per plist, in order; empty for a name with no set.
    static std::vector<MQLineoSettingsV2Ref> build(const std::string& set);
};
