#pragma once
// The line filter's generations as the render tool (tools/render_lineo) and
// bench/lineo drive them: each generation registers itself from its own file in
// this folder (one `WEMBLE_LINEO_GENERATION` per generation), so adding one is a
// new file, not an edit of a shared list.
//
// A generation is driven as the pipeline drives a filter wrapper: per frame
// `processCVImage` with the 8-bit BGRA frame, then `processCIImage` with a
// Core Image image over the bytes that hook returned.

#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

#include <CoreGraphics/CGGeometry.h>
#include <CoreImage/CIImage.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cv {
class Mat;
}
struct MQLineoStillHolds;

/// One filter of a generation with the styles it was given.
struct LineoGenerationRun {
    std::shared_ptr<MQVideoAbstractFilterWrapper> filter;
    std::vector<std::string> styleNames;
    /// Makes style `index` current (transitions off, as an export draws).
    std::function<void(size_t index)> selectStyle;
    /// The owner's own work on the OpenCV hook before the filter's (027's and 028's
    /// palette); empty when the generation has none. Its time is reported apart (only for
    /// the frames it ran on).
    std::function<void(IplImage* frame)> ownerCVWork;
    /// The palette that owner work computes, called directly (bench/lineo times it per call);
    /// empty when the generation has none.
    std::function<void(IplImage* frame)> palette;
    /// What of style `index` moves by design within `frames` frames (" lines-texture/4"), for
    /// the steadiness figures; empty when nothing does or the generation does not say.
    std::function<std::string(size_t index, size_t frames)> movesByDesign;
    /// Draws what the generation can show of its own state over a drawing rendered to BGRA
    /// (the tracker's points, motion, heat map and mesh); empty when it has nothing to show.
    std::function<void(cv::Mat& bgra)> overlay;
    /// Keeps whatever else the run needs alive (the styles, helpers).
    std::shared_ptr<void> keepAlive;
};

struct LineoGeneration {
    std::string number;       // "029"
    std::string description;  // one line for --help
    std::string defaultSet;   // the set drawn when none is named
    std::string sets;         // the sets it knows, for --help ("8 (the app's), 1-7, 9")
    /// A filter for frames of `size` drawing the styles of `set`; nullopt with `error`
    /// set when the set is unknown or holds no style.
    std::function<std::optional<LineoGenerationRun>(CGSize size, const std::string& set, std::string& error)> make;
};

/// Adds a generation (a later one of the same number replaces it).
bool registerLineoGeneration(LineoGeneration generation);
/// Every registered generation by number.
const std::map<std::string, LineoGeneration>& lineoGenerations();
/// The generation of that number, nullptr when none is registered.
const LineoGeneration* lineoGeneration(const std::string& number);
/// "019, 027, 029" — the registered numbers.
std::string lineoGenerationNumbers();

/// Registers a generation when its file's objects are initialised.
#define WEMBLE_LINEO_GENERATION(tag, ...) \
    static const bool wembleLineoGeneration_##tag = registerLineoGeneration(__VA_ARGS__)

/// How often an owner computes a palette on the OpenCV hook: on the first frame a run draws
/// and then every this many frames (once a second at the pipeline's 15 frames a second).
inline constexpr int kLineoPaletteEvery = 15;
/// Owner work that runs `palette` on the first frame and every kLineoPaletteEvery-th after it.
std::function<void(IplImage*)> lineoPaletteWork(std::function<void(IplImage*)> palette);

/// One frame through a run as the pipeline passes it: the owner's work and the filter's
/// `processCVImage` on `bgra` (8-bit, 4 channels, changed in place if the filter does),
/// then `processCIImage` over the bytes `processCVImage` returned. `ownerSeconds`, when
/// given, receives the time of the owner's work. nullptr when the filter drew nothing. With
/// `holds`, the frame is one of a movie drawn in order, its still areas held from the movie's frame
/// before (MQVideoLineoFilterAbstract::processSequenceFrame; other filters draw it alone).
CIImageRef drawLineoFrame(LineoGenerationRun& run, cv::Mat& bgra, double* ownerSeconds = nullptr,
                          const std::shared_ptr<MQLineoStillHolds>& holds = nullptr);

class MQLineoSettingsV3;
using LineoStyles = std::vector<std::shared_ptr<MQLineoSettingsV3>>;

/// A run of a filter that takes version-3 styles (028 to 030): the styles given to it, named, and
/// one made current by its index.
template <class Filter, class Styles = LineoStyles>
LineoGenerationRun lineoStylesRun(const std::shared_ptr<Filter>& filter, const Styles& styles) {
    filter->setFilterSettings(styles);
    LineoGenerationRun run;
    run.filter = filter;
    for (const auto& style : styles) run.styleNames.push_back(style->filterName());
    run.selectStyle = [filter](size_t index) { filter->setCurrentFilterIndex(int64_t(index)); };
    return run;
}

/// What of a version-3 style moves by design (LineoGenerationRun::movesByDesign): a lines texture
/// or a blob texture that cycles within the frames; with `halftoneMoves`, a halftone screen too
/// (placed by the blob texture's cycle).
std::function<std::string(size_t index, size_t frames)> lineoTexturesMove(LineoStyles styles, bool halftoneMoves);

/// The styles of version-3 set `set` (a number of MQLineoStyleSets: its list styles, then
/// every pack's), as the app builds it; empty with `error` set when there is no such set.
std::vector<std::shared_ptr<MQLineoSettingsV3>> lineoStyleSetStyles(const std::string& set, std::string& error);

/// The photo at `path` turned upright by its EXIF orientation, as the app imports one;
/// nullptr when it cannot be read.
CIImageRef lineoReadPhoto(const std::string& path);
/// The image scaled to cover w × h and cut to its centre on whole pixels, at (0, 0).
CIImageRef lineoFrameFrom(const CIImageRef& photo, double w, double h);
/// A BGR picture scaled to cover w × h and cut to its centre (a clip's frame).
cv::Mat lineoFrameFromBGR(const cv::Mat& bgr, int w, int h);
