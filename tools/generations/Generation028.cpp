// Generation 028: version-3 styles in the blob modes 0 to 28, inked lines, paper blends. As
// the filter's owner, the run computes the spot palette on the OpenCV hook (kLineoPaletteEvery
// frames apart).
#include "LineoGenerations.h"

#include "app/generations/MQLineoGenerationStyleSets.h"
#include "app/generations/MQVideoLineoFilter028.h"
#include "app/rendering/MQLineoSettingsV3.h"

namespace {

std::optional<LineoGenerationRun> make028(CGSize size, const std::string& set, std::string& error) {
    // Its own set, or one of the app's.
    auto styles = set == "28" ? MQLineoGenerationStyleSets::build(MQLineoGenerationStyleSets::recipe028())
                              : lineoStyleSetStyles(set, error);
    if (styles.empty()) return std::nullopt;
    auto filter = MQVideoLineoFilter028::makeForSize(size);
    filter->setIgnoreTransitions(true);
    filter->performTransition(kMQLineoTransitionNone, 0);  // drawn as an export draws: no white-out
    LineoGenerationRun run = lineoStylesRun(filter, styles);
    run.palette = [filter](IplImage* frame) { filter->spotColor().processCVImage(frame); };
    run.ownerCVWork = lineoPaletteWork(run.palette);
    return run;
}

}  // namespace

WEMBLE_LINEO_GENERATION(g028,
                        {"028", "version-3 styles in the blob modes 0 to 28", "28", "1-9, 28 (its own)", make028});
