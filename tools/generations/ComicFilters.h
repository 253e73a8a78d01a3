#pragma once
// The comic filters as the tools show them: each by name with the style it is drawn in
// (bench/comic times and sheets them; tools/render_lineo --comic draws photos with them).

#include <CoreImage/CIFilter.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/// A comic filter by name and the style it is shown with.
struct ComicFilter {
    std::string name;  // "comic001" … "comic018smooth", "blend"
    std::function<std::shared_ptr<CIFilter>()> make;
    bool speckPass;  // it runs the CPU speck pass
};

/// Every comic filter, in number order.
std::vector<ComicFilter> comicFilters();

/// The filters `which` names: a filter's name, or a number N for every filter named comicNNN…
/// (18: comic018 and its other styles); empty when none matches.
std::vector<ComicFilter> comicFiltersNamed(const std::string& which);
