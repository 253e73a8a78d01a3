#pragma once
// What the registrations of generations 019 to 026 share: their style sets
// (folders of plists written by tools/make_styles.py), a wrapper that draws one
// of several single-style filters, and the tracker's overlay.

#include "LineoGenerations.h"

#include "app/rendering/MQLineoSettingsV1.h"
#include "app/generations/MQLineoStyleSetsV2.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class MQSparseOpticalFlowVideoFilter009_Contours;

namespace earlier {

/// The style files ("Settings/<folder>/<name>", sorted) of a set: "v1" (Settings/Generations V1),
/// "comic" (Settings/Comic) for version 1, "v2" (Settings/Generations V2) for version 2.
/// Empty with `error` set for another set or an empty folder.
std::vector<std::string> styleFiles(const std::string& set, bool version2, std::string& error);

/// A run over one filter per style, drawing the selected one.
LineoGenerationRun singleStyleRun(std::vector<std::shared_ptr<MQVideoAbstractFilterWrapper>> filters,
                                  std::vector<std::string> names);

/// Draws the tracker's mesh, motion, points and heat map (an inset, top left) over a BGRA drawing.
std::function<void(cv::Mat&)> trackerOverlay(std::shared_ptr<MQSparseOpticalFlowVideoFilter009_Contours> tracker);

/// The style's name: its filterName, else the file's own name.
std::string styleName(const std::string& filterName, const std::string& file);

/// A run of a style-list filter (023 to 026) over the styles of `set` (for version 2 also "027", generation
/// 027's own set); `Settings` is the
/// settings class the filter's list holds. nullopt with `error` set for an unknown set.
template <class Filter>
std::optional<LineoGenerationRun> listRun(const std::shared_ptr<Filter>& filter, const std::string& set,
                                          std::string& error) {
    using Settings = typename std::decay_t<decltype(filter->filterSettings())>::value_type::element_type;
    constexpr bool version2 = !std::is_same_v<Settings, MQLineoSettingsV1>;
    LineoGenerationRun run;
    run.filter = filter;
    if constexpr (version2) {
        // Generation 027's own set (recipes, not files) serves the version-2 list filters too.
        if (set == "027") {
            for (const auto& style : MQLineoStyleSetsV2::build(set)) {
                filter->filterSettings().push_back(style);
                run.styleNames.push_back(style->filterName());
            }
            if (run.styleNames.empty()) {
                error = "there is no version-2 style set " + set;
                return std::nullopt;
            }
            run.selectStyle = [filter](size_t i) { filter->setCurrentLineoSettings(filter->filterSettings().at(i)); };
            return run;
        }
    }
    const auto files = styleFiles(set, version2, error);
    if (files.empty()) return std::nullopt;
    for (const auto& file : files) {
        auto style = Settings::initWithSettingsFile(file);
        filter->filterSettings().push_back(style);
        run.styleNames.push_back(styleName(style->filterName(), file));
    }
    run.selectStyle = [filter](size_t i) { filter->setCurrentLineoSettings(filter->filterSettings().at(i)); };
    return run;
}

/// A run of single-style filters (019 to 022), one made by `make(file)` per style of `set`.
template <class Make>
std::optional<LineoGenerationRun> singleRun(const std::string& set, std::string& error, const Make& make) {
    const auto files = styleFiles(set, false, error);
    if (files.empty()) return std::nullopt;
    std::vector<std::shared_ptr<MQVideoAbstractFilterWrapper>> filters;
    std::vector<std::string> names;
    for (const auto& file : files) {
        auto filter = make(file);
        names.push_back(styleName(filter->lineoSettings()->filterName(), file));
        filters.push_back(filter);
    }
    return singleStyleRun(std::move(filters), std::move(names));
}

}  // namespace earlier
