// Generation 023: a list of version-1 styles over the paper texture, feeding the point tracker. The overlay shows the tracker's points, motion, heat map and mesh.
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter023.h"

namespace {

std::optional<LineoGenerationRun> make023(CGSize, const std::string& set, std::string& error) {
    const auto files = earlier::styleFiles(set, false, error);
    if (files.empty()) return std::nullopt;
    auto filter = MQVideoLineoFilter023::make();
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

WEMBLE_LINEO_GENERATION(g023, {"023", "a list of version-1 styles over the paper texture, feeding the point tracker", "v1", "v1, comic", make023});
