#pragma once
// What tools/render_lineo does, as functions its tests call: photos and clips
// through one generation's styles into PNG files or movies.

#include "ComicFilters.h"
#include "LineoGenerations.h"

#include <string>
#include <vector>

struct LineoRenderOptions {
    const LineoGeneration* generation = nullptr;
    std::string set;                      // the generation's set
    std::vector<std::string> onlyStyles;  // empty: every style of the set
    std::string outDir;
    CGSize size{1132, 750};  // the frame inputs are cut to
    int maxFrames = 90;      // of a clip
    bool movie = false;      // a clip as one movie per style instead of PNGs
    bool overlay = false;    // the generation's own overlay (the tracker's) over each drawing
};

struct LineoRenderReport {
    int written = 0;
    int skipped = 0;  // inputs, styles and drawings named on stderr and left out
    std::vector<std::string> files;
};

/// Every input through every chosen style. An input that cannot be read, a style the
/// set does not hold and a drawing the filter does not make are named on stderr and
/// skipped; files appear complete or not at all (written aside, then renamed).
LineoRenderReport renderLineoInputs(const LineoRenderOptions& options, const std::vector<std::string>& inputs);

/// Every input through each comic filter: <input>_<filter>.png for a photo, one PNG per frame
/// (or, with `options.movie`, one movie) for a clip, at `options.size`; skipped and named as
/// renderLineoInputs does. The options' generation, set and styles are not read.
LineoRenderReport renderComicInputs(const LineoRenderOptions& options, const std::vector<ComicFilter>& filters,
                                    const std::vector<std::string>& inputs);

/// Writes `bytes` to `path` through a temporary file beside it that is renamed when
/// complete; false (and nothing at `path`) when that fails.
bool writeFileWhole(const std::string& path, const std::vector<uint8_t>& bytes);
