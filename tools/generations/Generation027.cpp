// Generation 027: version-2 styles over the textured paper. As the filter's owner, the run
// computes the spot palette on the OpenCV hook (kLineoPaletteEvery frames apart).
#include "LineoGenerations.h"

#include "app/generations/MQLineoStyleSetsV2.h"
#include "app/generations/MQVideoLineoFilter027.h"

namespace {

std::optional<LineoGenerationRun> make027(CGSize, const std::string& set, std::string& error) {
    auto styles = MQLineoStyleSetsV2::build(set);
    if (styles.empty()) {
        error = "there is no version-2 style set " + set;
        return std::nullopt;
    }
    auto filter = MQVideoLineoFilter027::make();
    filter->setFilterSettings(styles);
    LineoGenerationRun run;
    run.filter = filter;
    for (const auto& style : styles) run.styleNames.push_back(style->filterName());
    run.selectStyle = [filter](size_t index) { filter->selectFilterIndex(int64_t(index)); };
    run.palette = [filter](IplImage* frame) { filter->spotColor().processCVImage(frame); };
    run.ownerCVWork = lineoPaletteWork(run.palette);
    return run;
}

}  // namespace

WEMBLE_LINEO_GENERATION(g027, {"027", "version-2 styles on textured paper", "027", "027", make027});
