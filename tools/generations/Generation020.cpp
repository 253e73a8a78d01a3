// Generation 020: the frame on a fixed 640 x 640 white canvas, one filter per version-1 style (the style is fixed for a filter's life).
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter020.h"

namespace {

std::optional<LineoGenerationRun> make020(CGSize, const std::string& set, std::string& error) {
    const auto files = earlier::styleFiles(set, false, error);
    if (files.empty()) return std::nullopt;
    std::vector<std::shared_ptr<MQVideoAbstractFilterWrapper>> filters;
    std::vector<std::string> names;
    for (const auto& file : files) {
        auto filter = MQVideoLineoFilter020::initWithSettingsFile(file);
        names.push_back(earlier::styleName(filter->lineoSettings()->filterName(), file));
        filters.push_back(filter);
    }
    return earlier::singleStyleRun(std::move(filters), std::move(names));
}

}  // namespace

WEMBLE_LINEO_GENERATION(g020, {"020", "the frame on a fixed 640 x 640 white canvas (version-1 styles)", "v1", "v1, comic", make020});
