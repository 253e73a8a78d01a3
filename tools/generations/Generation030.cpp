// Generation 030, the live filter's twin with halftone and comic looks, drawn as an export
// filter (transitions off). Besides the version-3 sets it draws "030": the styles of the tone
// modes only this generation gives their meaning (Halftone1, Flat15, Flat16, Comics02).
#include "LineoGenerations.h"

#include "app/generations/MQVideoLineoFilter030.h"
#include "app/rendering/MQLineoSettingsV3.h"
#include "app/rendering/MQLineoStyleSets.h"

namespace {

std::vector<MQLineoSettingsV3Ref> ownStyles() {
    std::vector<MQLineoSettingsV3Ref> styles;
    for (const char* name : {"Halftone", "Flat15", "Flat16", "Comics02"})
        styles.push_back(MQLineoStyleSets::buildStyle({name, {std::string("Settings/Lineo v030 ") + name + ".plist"}}));
    return styles;
}

std::optional<LineoGenerationRun> make030(CGSize size, const std::string& set, std::string& error) {
    auto styles = set == "030" ? ownStyles() : lineoStyleSetStyles(set, error);
    if (styles.empty()) return std::nullopt;
    auto filter = MQVideoLineoFilter030::makeForSize(size);
    filter->setIgnoreTransitions(true);
    LineoGenerationRun run = lineoStylesRun(filter, styles);
    // The halftone screen is placed by the blob texture's cycle too.
    run.movesByDesign = lineoTexturesMove(styles, true);
    return run;
}

}  // namespace

WEMBLE_LINEO_GENERATION(g030, {"030", "the live filter's twin with halftone and comic looks (version-3 styles)", "8",
                               "1-9 (8: the app's), 030 (its own modes' styles)", make030});
