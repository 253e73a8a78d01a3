// Generation 026: version-2 styles with spot colours from the frame's hue palette. Its owner computes the hue palette on the OpenCV hook, so the spot modes show colour.
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter026.h"

namespace {

std::optional<LineoGenerationRun> make026(CGSize, const std::string& set, std::string& error) {
    const auto files = earlier::styleFiles(set, true, error);
    if (files.empty()) return std::nullopt;
    auto filter = MQVideoLineoFilter026::make();
    LineoGenerationRun run;
    run.filter = filter;
    for (const auto& file : files) {
        auto style = MQLineoSettingsV2::initWithSettingsFile(file);
        filter->filterSettings().push_back(style);
        run.styleNames.push_back(earlier::styleName(style->filterName(), file));
    }
    run.selectStyle = [filter](size_t i) { filter->setCurrentLineoSettings(filter->filterSettings().at(i)); };
    run.ownerCVWork = [filter](IplImage* frame) { filter->spotColor()->processCVImage(frame); };
    return run;
}

}  // namespace

WEMBLE_LINEO_GENERATION(g026, {"026", "version-2 styles with spot colours from the frame's hue palette", "v2", "v2", make026});
