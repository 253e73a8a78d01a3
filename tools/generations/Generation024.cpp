// Generation 024: generation 023 with lines made on the OpenCV hook. The overlay shows the tracker's points, motion, heat map and mesh.
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter024.h"

namespace {

std::optional<LineoGenerationRun> make024(CGSize, const std::string& set, std::string& error) {
    auto filter = MQVideoLineoFilter024::make();
    auto run = earlier::listRun(filter, set, error);
    if (run) run->overlay = earlier::trackerOverlay(filter->opticalFlow());
    return run;
}

}  // namespace

WEMBLE_LINEO_GENERATION(g024, {"024", "generation 023 with lines made on the OpenCV hook", "v1", "v1, comic", make024});
