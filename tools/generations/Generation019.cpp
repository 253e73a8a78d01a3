// Generation 019: the earliest filter: lines over flat tones, flattened, paper tint, optional doubling, one filter per version-1 style (the style is fixed for a filter's life).
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter019.h"

namespace {

std::optional<LineoGenerationRun> make019(CGSize, const std::string& set, std::string& error) {
    const auto files = earlier::styleFiles(set, false, error);
    if (files.empty()) return std::nullopt;
    std::vector<std::shared_ptr<MQVideoAbstractFilterWrapper>> filters;
    std::vector<std::string> names;
    for (const auto& file : files) {
        auto filter = MQVideoLineoFilter019::initWithSettingsFile(file);
        names.push_back(earlier::styleName(filter->lineoSettings()->filterName(), file));
        filters.push_back(filter);
    }
    return earlier::singleStyleRun(std::move(filters), std::move(names));
}

}  // namespace

WEMBLE_LINEO_GENERATION(g019, {"019", "the earliest filter: lines over flat tones, flattened, paper tint, optional doubling (version-1 styles)", "v1", "v1, comic", make019});
