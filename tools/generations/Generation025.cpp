// Generation 025: version-2 styles with the fade mask and the paper under every tone. The overlay shows the tracker's points, motion, heat map and mesh.
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter025.h"

namespace {

std::optional<LineoGenerationRun> make025(CGSize, const std::string& set, std::string& error) {
    auto filter = MQVideoLineoFilter025::make();
    auto run = earlier::listRun(filter, set, error);
    if (run) run->overlay = earlier::trackerOverlay(filter->opticalFlow());
    return run;
}

}  // namespace

WEMBLE_LINEO_GENERATION(g025, {"025", "version-2 styles with the fade mask and the paper under every tone", "v2", "v2",
                               make025});
