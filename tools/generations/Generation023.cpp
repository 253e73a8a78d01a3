// Generation 023: a list of version-1 styles over the paper texture, feeding the point tracker. The overlay shows the tracker's points, motion, heat map and mesh.
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter023.h"

namespace {

std::optional<LineoGenerationRun> make023(CGSize, const std::string& set, std::string& error) {
    auto filter = MQVideoLineoFilter023::make();
    auto run = earlier::listRun(filter, set, error);
    if (run) run->overlay = earlier::trackerOverlay(filter->opticalFlow());
    return run;
}

}  // namespace

WEMBLE_LINEO_GENERATION(g023, {"023", "a list of version-1 styles over the paper texture, feeding the point tracker",
                               "v1", "v1, comic", make023});
