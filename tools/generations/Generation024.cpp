// Generation 024: generation 023 with lines made on the OpenCV hook. The overlay shows the tracker's points, motion, heat map and mesh.
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter024.h"

namespace {

std::optional<LineoGenerationRun> make024(CGSize, const std::string& set, std::string& error) {
    const auto files = earlier::styleFiles(set, false, error);
    if (files.empty()) return std::nullopt;
    auto filter = MQVideoLineoFilter024::make();
    LineoGenerationRun run;
    run.filter = filter;
    for (const auto& file : files) {
        auto style = MQLineoSettingsV1::initWithSettingsFile(file);
        filter->filterSettings().push_back(style);
        run.styleNames.push_back(earlier::styleName(style->filterName(), file));
    }
    run.selectStyle = [filter](size_t i) { filter->setCurrentLineoSettings(filter->filterSettings().at(i)); };
    run.overlay = earlier::trackerOverlay(filter->opticalFlow());
    return run;
}

}  // namespace

WEMBLE_LINEO_GENERATION(g024, {"024", "generation 023 with lines made on the OpenCV hook", "v1", "v1, comic", make024});
