/*
 * Keeps the table of generations and carries single frames through a run, with helpers that build
 * style lists, fit pictures to a frame and pace an owner's palette work. The table fills while
 * static objects are initialised; a caller then looks up a generation, makes a run, selects a
 * style and calls drawLineoFrame once per frame. Pixels travel as views on the caller's bytes, so
 * the caller's matrix has to outlive the rendering of the image it gets back.
 */
#include "LineoGenerations.h"

#include "app/rendering/MQLineoSettingsV3.h"
#include "app/rendering/MQVideoLineoFilterAbstract.h"
#include "app/rendering/MQLineoStyleSets.h"

#include <UIKit/UIImage.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/core/types_c.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

// A function-local static is built on first use. Registrations run from static initialisers in
// other files, whose order is not fixed, so a plain global map might not exist yet when the first
// one arrives.
std::map<std::string, LineoGeneration>& registry() {
    static std::map<std::string, LineoGeneration> generations;
    return generations;
}

}  // namespace

bool registerLineoGeneration(LineoGeneration generation) {
    // Copied out first, because the move on the next line empties the string that serves as the
    // key.
    const std::string number = generation.number;
    registry()[number] = std::move(generation);
    return true;
}

const std::map<std::string, LineoGeneration>& lineoGenerations() { return registry(); }

// The pointer leads into the map's own node: adding other generations leaves it valid, and
// registering the same number again changes what it points to.
const LineoGeneration* lineoGeneration(const std::string& number) {
    auto it = registry().find(number);
    return it == registry().end() ? nullptr : &it->second;
}

std::string lineoGenerationNumbers() {
    std::string numbers;
    for (const auto& [number, generation] : registry()) numbers += (numbers.empty() ? "" : ", ") + number;
    return numbers;
}

CIImageRef drawLineoFrame(LineoGenerationRun& run, cv::Mat& bgra, double* ownerSeconds,
                          const std::shared_ptr<MQLineoStillHolds>& holds) {
    if (bgra.type() != CV_8UC4 || bgra.empty()) return nullptr;
    // Only a header over the matrix's pixels, so whatever the owner or the filter changes in place
    // shows up in `bgra`.
    IplImage frame = cvIplImage(bgra);
    if (run.ownerCVWork) {
        const auto t0 = std::chrono::steady_clock::now();
        run.ownerCVWork(&frame);  // a hook that did nothing this frame takes no measurable time
        if (ownerSeconds) *ownerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } else if (ownerSeconds) {
        *ownerSeconds = 0;
    }
    IplImage* out = run.filter->processCVImage(&frame);
    if (!out || !out->imageData) return nullptr;
    // The bytes are wrapped, not copied, as the pipeline does; the caller keeps them alive
    // until the drawing is rendered.
    const CIImageRef image = CIImage::imageWithBitmapDataNoCopy(
        out->imageData, size_t(out->widthStep), CGSizeMake(out->width, out->height), kCIFormatBGRA8, nullptr);
    // A filter that is not a MQVideoLineoFilterAbstract fails the cast and falls through to the
    // plain call, which draws the frame without holds.
    if (holds)
        if (auto lineo = std::dynamic_pointer_cast<MQVideoLineoFilterAbstract>(run.filter))
            return lineo->processSequenceFrame(image, holds);
    return run.filter->processCIImage(image);
}

std::vector<MQLineoSettingsV3Ref> lineoStyleSetStyles(const std::string& set, std::string& error) {
    char* end = nullptr;
    const long number = std::strtol(set.c_str(), &end, 10);
    std::vector<MQLineoSettingsV3Ref> styles;
    // The whole text has to be a number: "8" passes, while "8a" stops at the 'a' and ends as an
    // unknown set, like the empty string.
    if (!set.empty() && end && *end == 0) {
        auto built = MQLineoStyleSets::build(int(number));
        styles = built.styles;
        for (const auto& pack : built.packs)
            styles.insert(styles.end(), pack->childStyles().begin(), pack->childStyles().end());
    }
    if (styles.empty()) error = "there is no style set " + set;
    return styles;
}

CIImageRef lineoReadPhoto(const std::string& path) {
    auto ui = UIImage::imageWithContentsOfFile(path);
    if (!ui) return nullptr;
    CIImageOptions upright;
    upright.applyOrientationProperty = true;
    return CIImage::imageWithUIImage(ui, upright);
}

// The scale is nudged up until the scaled photo covers every pixel of the frame:
// w / width × width can come out a hair under w (902 × 938/902 = 937.999…), and a cut
// at x = −1 would leave a column outside the photo.
CIImageRef lineoFrameFrom(const CIImageRef& photo, double w, double h) {
    const CGRect e = photo->extent();
    // The larger ratio makes the photo cover the frame: 4000 x 3000 into 640 x 640 gives max(0.16,
    // 0.2133), so about 853 x 640 with the surplus in width.
    double s = std::max(w / e.size.width, h / e.size.height);
    while (e.size.width * s < w || e.size.height * s < h) s = std::nextafter(s, HUGE_VAL);
    // Scaled with its edge pixels repeated outward, so the pixels along the cut are the photo's
    // own, not blended with the transparent outside.
    CIImageRef scaled = photo->imageByClampingToExtent()->imageByApplyingTransform(CGAffineTransformMakeScale(s, s));
    const CGRect se = CGRectApplyAffineTransform(e, CGAffineTransformMakeScale(s, s));
    // Half the surplus is cut from each side, floored to a whole pixel so the crop does not
    // resample: (853.33 - 640) / 2 = 106.67 becomes 106. The max keeps a surplus below zero from
    // moving the cut outside.
    const double x = std::floor(se.origin.x + std::max(0.0, (se.size.width - w) / 2)),
                 y = std::floor(se.origin.y + std::max(0.0, (se.size.height - h) / 2));
    return scaled->imageByCroppingToRect(CGRectMake(x, y, w, h))
        ->imageByApplyingTransform(CGAffineTransformMakeTranslation(-x, -y));
}

cv::Mat lineoFrameFromBGR(const cv::Mat& bgr, int w, int h) {
    const double s = std::max(double(w) / bgr.cols, double(h) / bgr.rows);
    // Rounded up and never below the frame, so the centred cut below always lies inside the scaled
    // picture.
    const int sw = std::max(w, int(std::ceil(bgr.cols * s))), sh = std::max(h, int(std::ceil(bgr.rows * s)));
    cv::Mat scaled;
    cv::resize(bgr, scaled, cv::Size(sw, sh), 0, 0, s < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    // The clone gives the cut its own tightly packed pixels instead of a view into the larger
    // scaled picture.
    return scaled(cv::Rect((sw - w) / 2, (sh - h) / 2, w, h)).clone();
}

std::function<void(IplImage*)> lineoPaletteWork(std::function<void(IplImage*)> palette) {
    // The counter sits behind a shared pointer because std::function copies its closure: all
    // copies of this work count the same frames.
    auto frames = std::make_shared<int64_t>(0);
    return [palette = std::move(palette), frames](IplImage* frame) {
        // The count is tested before it is raised, so the palette runs on frames 0, 15, 30 and so
        // on.
        if ((*frames)++ % kLineoPaletteEvery == 0) palette(frame);
    };
}

std::function<std::string(size_t index, size_t frames)> lineoTexturesMove(LineoStyles styles, bool halftoneMoves) {
    return [styles = std::move(styles), halftoneMoves](size_t index, size_t frames) {
        const auto& st = *styles[index];
        std::string moves;
        // A cycle counts only when it is shorter than the run: a cycle of 4 is reported for 5
        // frames, but not for 4.
        if (st.linesAddBlobbyTexture() && st.linesAddBlobbyTextureCycle() < int64_t(frames))
            moves += " lines-texture/" + std::to_string(st.linesAddBlobbyTextureCycle());
        const bool halftone = halftoneMoves && st.blobThresholdMode() == kMQLineoBlobThresholdModeHalftone1;
        if ((st.postBlobsAddTexture() || halftone) && st.postBlobsAddTextureCycle() < int64_t(frames))
            moves += " blobs-texture/" + std::to_string(st.postBlobsAddTextureCycle());
        return moves;
    };
}
