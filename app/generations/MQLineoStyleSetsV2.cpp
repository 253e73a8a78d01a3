/*
 * Maps a set name to a fixed list of plist paths and builds one settings model per path, in list
 * order.
 */
#include "MQLineoStyleSetsV2.h"

#include <map>

namespace {

// "Ink" becomes "Settings/V2/Ink.plist".
std::vector<std::string> inV2(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const char* n : names) out.push_back(std::string("Settings/V2/") + n + ".plist");
    return out;
}

// Built on first use and shared afterwards. The map is sorted, so setNames() returns names in
// alphabetical order.
const std::map<std::string, std::vector<std::string>>& recipes() {
    static const std::map<std::string, std::vector<std::string>> sets = {
        // Generation 027's set: one style in each version-2 blob mode.
        {"027", inV2({"Ink", "Levels", "Smooth", "Colour", "Print", "Outline", "Spot One", "Spot Two", "Spot Three"})},
    };
    return sets;
}

}  // namespace

std::vector<std::string> MQLineoStyleSetsV2::setNames() {
    std::vector<std::string> out;
    for (const auto& [name, files] : recipes()) out.push_back(name);
    return out;
}

std::vector<std::string> MQLineoStyleSetsV2::files(const std::string& set) {
    auto it = recipes().find(set);
    return it == recipes().end() ? std::vector<std::string>() : it->second;
}

// files() returns an empty list for an unknown set, so the loop does not run and the result is
// empty.
std::vector<MQLineoSettingsV2Ref> MQLineoStyleSetsV2::build(const std::string& set) {
    std::vector<MQLineoSettingsV2Ref> out;
    for (const auto& file : files(set)) out.push_back(MQLineoSettingsV2::initWithSettingsFile(file));
    return out;
}
