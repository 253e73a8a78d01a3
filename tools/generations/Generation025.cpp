// Generation 025: version-2 styles with the fade mask and the paper under every tone. The overlay shows the tracker's points, motion, heat map and mesh.
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter025.h"

namespace {

std::optional<LineoGenerationRun> make025(CGSize, const std::string& set, std::string& error) {
    const auto files = earlier::styleFiles(set, true, error);
    if (files.empty()) return std::nullopt;
    auto filter = MQVideoLineoFilter025::make();
    LineoGenerationRun run;
    run.filter = filter;
    for (const auto& file : files) {
        auto style = MQLineoSettingsV2::initWithSettingsFile(file);
        filter->filterSettings().push_back(style);
        run.styleNames.push_back(earlier::styleName(style->filterName(), file));
    }
    run.selectStyle = [filter](size_t i) { filter->setCurrentLineoSettings(filter->filterSettings().at(i)); };
    run.overlay = earlier::trackerOverlay(filter->opticalFlow());
    return run;
}

}  // namespace

WEMBLE_LINEO_GENERATION(g025, {"025", "version-2 styles with the fade mask and the paper under every tone", "v2", "v2", make025});
