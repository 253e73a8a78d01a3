#pragma once
// The style set the app shows, built from the bundled plists (a base file, then
// overlays), for the filter's tests and its benchmark.
#include "app/rendering/MQLineoSettingsV3.h"

#include <Foundation/NSBundle.h>

#include <string>
#include <utility>
#include <vector>

inline std::vector<MQLineoSettingsV3Ref> lineoBundledStyleSet() {
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    std::vector<std::pair<std::string, std::vector<std::string>>> recipes = {
        {"CEL", {"Default/Illustration", "Default/Illustration | Adjust", "Default/LUX Bright Less Flesh Tones"}},
        {"LUX", {"Default/Illustration", "Default/Illustration | Adjust", "Default/RAY"}},
        {"POOL", {"Default/Comics", "Default/POOL"}},
        {"SALT", {"Default/Basic"}},
        {"ECHO", {"Default/Photo", "Default/ECHO"}},
        {"METRO", {"Swiss/Illustration", "Swiss/Illustration | Adjust", "Swiss/METRO Alt"}},
        {"HEAT", {"Default/Gradient"}},
        {"GROUND", {"Default/Basic", "Default/GROUND", "Default/GROUND | Adjust"}},
    };
    for (const char* c : {"PLATINUM", "GOLD", "BRONZE", "SILVER"})
        recipes.push_back({c, {"Default/Photo", std::string("Cinema/") + c}});
    for (auto [name, file] : std::vector<std::pair<const char*, const char*>>{{"RUSSET", "ORANGE"},
                                                                              {"INDIGO", "BLUE"},
                                                                              {"PINE", "GREEN"},
                                                                              {"MAIZE", "YELLOW"},
                                                                              {"BERYL", "AQUA"},
                                                                              {"ROSE", "HOT"}})
        recipes.push_back({name, {"Mono/Topaz", "Mono/Topaz Adjust", std::string("Mono/Topaz ") + file}});
    for (auto [name, file] : std::vector<std::pair<const char*, const char*>>{
             {"MAX", "MAX"}, {"SOPHIE", "SOPHIE"}, {"LARS", "LARS Alt"}, {"TIPI", "TIPI"}})
        recipes.push_back({name, {"Swiss/Illustration", "Swiss/Illustration | Adjust", std::string("Swiss/") + file}});
    for (const char* m : {"PERRY", "LIDA", "OBIE", "ALMA"})
        recipes.push_back({m, {"Default/Comics", std::string("Mercury/") + m}});

    std::vector<MQLineoSettingsV3Ref> styles;
    for (const auto& [name, files] : recipes) {
        auto style = MQLineoSettingsV3::initWithSettingsFile("Settings/" + files[0] + ".plist");
        for (size_t i = 1; i < files.size(); ++i)
            if (auto overlay =
                    Plist::contentsOfFile(MQLineoSettingsV3::pathForSettingsFile("Settings/" + files[i] + ".plist")))
                style->fromDictionary(*overlay);
        style->setFilterName(name);
        styles.push_back(style);
    }
    return styles;
}
