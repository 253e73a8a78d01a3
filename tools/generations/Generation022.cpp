// Generation 022: the frame on a 480 x 480 grey square, one filter per version-1 style (the style is fixed for a filter's life).
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter022.h"

namespace {

std::optional<LineoGenerationRun> make022(CGSize, const std::string& set, std::string& error) {
    const auto files = earlier::styleFiles(set, false, error);
    if (files.empty()) return std::nullopt;
    std::vector<std::shared_ptr<MQVideoAbstractFilterWrapper>> filters;
    std::vector<std::string> names;
    for (const auto& file : files) {
        auto filter = MQVideoLineoFilter022::initWithSettingsFile(file);
        filter->setAspectRatio(MQVideoLineoFilter021::kAspectRatioSquare);
        names.push_back(earlier::styleName(filter->lineoSettings()->filterName(), file));
        filters.push_back(filter);
    }
    return earlier::singleStyleRun(std::move(filters), std::move(names));
}

}  // namespace

WEMBLE_LINEO_GENERATION(g022, {"022", "the frame on a 480 x 480 grey square (version-1 styles)", "v1", "v1, comic", make022});
