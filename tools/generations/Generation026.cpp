// Generation 026: version-2 styles with spot colours from the frame's hue palette. Its owner computes the hue palette on the OpenCV hook, so the spot modes show colour.
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter026.h"

namespace {

std::optional<LineoGenerationRun> make026(CGSize, const std::string& set, std::string& error) {
    auto filter = MQVideoLineoFilter026::make();
    auto run = earlier::listRun(filter, set, error);
    if (run) run->ownerCVWork = [filter](IplImage* frame) { filter->spotColor()->processCVImage(frame); };
    return run;
}

}  // namespace

WEMBLE_LINEO_GENERATION(g026, {"026", "version-2 styles with spot colours from the frame's hue palette", "v2", "v2",
                               make026});
