// Generation 029, the live filter, drawn as an export filter (transitions off).
#include "LineoGenerations.h"

#include "app/rendering/MQLineoSettingsV3.h"
#include "app/rendering/MQVideoLineoFilter029.h"

namespace {

std::optional<LineoGenerationRun> make029(CGSize size, const std::string& set, std::string& error) {
    auto styles = lineoStyleSetStyles(set, error);
    if (styles.empty()) return std::nullopt;
    auto filter = MQVideoLineoFilter029::makeForSize(size);
    filter->setIgnoreTransitions(true);
    filter->setFilterSettings(styles);
    LineoGenerationRun run;
    run.filter = filter;
    for (const auto& style : styles) run.styleNames.push_back(style->filterName());
    run.selectStyle = [filter](size_t index) { filter->setCurrentFilterIndex(int64_t(index)); };
    run.movesByDesign = [styles](size_t index, size_t frames) {
        const auto& st = *styles[index];
        std::string moves;
        if (st.linesAddBlobbyTexture() && st.linesAddBlobbyTextureCycle() < int64_t(frames))
            moves += " lines-texture/" + std::to_string(st.linesAddBlobbyTextureCycle());
        if (st.postBlobsAddTexture() && st.postBlobsAddTextureCycle() < int64_t(frames))
            moves += " blobs-texture/" + std::to_string(st.postBlobsAddTextureCycle());
        return moves;
    };
    return run;
}

}  // namespace

WEMBLE_LINEO_GENERATION(g029, {"029", "the live filter (version-3 styles)", "8", "1-9 (8: the app's)", make029});
