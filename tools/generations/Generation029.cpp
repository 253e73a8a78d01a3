// Generation 029, the live filter, drawn as an export filter (transitions off).
#include "LineoGenerations.h"

#include "app/rendering/MQLineoSettingsV3.h"
#include "app/rendering/MQVideoLineoFilter029.h"

namespace {

std::optional<LineoGenerationRun> make029(CGSize size, const std::string& set, std::string& error) {
    // An unknown set comes back empty with the reason already in `error`, so the check below only
    // has to return nullopt.
    auto styles = lineoStyleSetStyles(set, error);
    if (styles.empty()) return std::nullopt;
    auto filter = MQVideoLineoFilter029::makeForSize(size);
    filter->setIgnoreTransitions(true);
    LineoGenerationRun run = lineoStylesRun(filter, styles);
    // False leaves the halftone screen out: only cycling line and blob textures count as movement
    // here, unlike in generation 030.
    run.movesByDesign = lineoTexturesMove(styles, false);
    return run;
}

}  // namespace

WEMBLE_LINEO_GENERATION(g029, {"029", "the live filter (version-3 styles)", "8", "1-9 (8: the app's)", make029});
