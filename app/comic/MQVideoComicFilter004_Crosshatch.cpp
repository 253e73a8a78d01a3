/*
 * Draws the picture as hatching: the shared stages give blobs and lines, the blobs' tone becomes
 * strokes, and drawStrokes sums strokes and lines and thresholds the sum. The stages have to run
 * first, because the stroke spacing is taken from the filter scale they set. The remaining methods
 * are single kernels over the red channel that outputImage does not call.
 */
#include "MQVideoComicFilter004_Crosshatch.h"

#include "MQComicCrosshatchKernels.h"

using namespace comic::crosshatch;

namespace {

// Red left of the pixel minus red right of it gives the horizontal slope, so flat areas sit at
// 0.5. Left 0.6 and right 0.4 give 0.709 × 0.2 + 0.5 ≈ 0.642; a full step of 1 leaves the 0 to 1
// range.
CIK_GENERAL_KERNEL(comic004_convertValueToNormal, (Sampler s), {
    return vec4(kSlope * (red(p, -1, 0) - red(p, 1, 0)) + 0.5f, kSlope * (red(p, 0, -1) - red(p, 0, 1)) + 0.5f, 0.0f,
                1.0f);
})
CIK_GENERAL_KERNEL(comic004_convertValueToNormalAngle, (Sampler s), {
    const vec2 n = cik::normalize(vec2(red(p, -1, 0) - red(p, 1, 0), red(p, 0, -1) - red(p, 0, 1)));
    return grey(std::fabs(n.x));
})
CIK_COLOR_KERNEL(comic004_convertNormalMapToValue, (Sample s), { return grey(200.0f * cik::mod(s.x, 0.05f)); })
CIK_COLOR_KERNEL(comic004_bandImage, (Sample s), { return grey(10.0f * cik::mod(s.x, 0.1f)); })
CIK_COLOR_KERNEL(comic004_bugShadedGrid, (Sample s), { return grey(20.0f * cik::mod(s.x, 0.1f)); })
CIK_COLOR_KERNEL(comic004_bandImageByValue, (Sample s), {
    const float minV = std::max(s.x, 0.1f);
    return grey(cik::fract(1.0f / minV));
})

}  // namespace

CIImageRef MQVideoComicFilter004_Crosshatch::convertValueToNormalMap(const CIImageRef& image) const {
    return neighbours(comic004_convertValueToNormal, image, {}, 1);
}
CIImageRef MQVideoComicFilter004_Crosshatch::convertNormalMapToValue(const CIImageRef& image) const {
    return comic004_convertNormalMapToValue(image);
}
CIImageRef MQVideoComicFilter004_Crosshatch::convertNormalMapToValue_old(const CIImageRef& image) const {
    return comic004_convertNormalMapToValue(image);
}
// Taking the absolute value drops the sign, so slopes facing left and right look alike: a purely
// horizontal slope gives 1, a vertical one 0, a diagonal one about 0.71.
CIImageRef MQVideoComicFilter004_Crosshatch::convertValueToNormalAngle(const CIImageRef& image) const {
    return neighbours(comic004_convertValueToNormalAngle, image, {}, 1);
}
CIImageRef MQVideoComicFilter004_Crosshatch::bandImage(const CIImageRef& image) const {
    return comic004_bandImage(image);
}
CIImageRef MQVideoComicFilter004_Crosshatch::bug_shadedGrid(const CIImageRef& image) const {
    return comic004_bugShadedGrid(image);
}
// The lower limit of 0.1 avoids dividing by zero and gives all darker values one tone. One band
// spans 0.5 to 1, the next 1/3 to 0.5; a value of 0.4 gives fract(2.5) = 0.5.
CIImageRef MQVideoComicFilter004_Crosshatch::bandImageByValue(const CIImageRef& image) const {
    return comic004_bandImageByValue(image);
}

CIImageRef MQVideoComicFilter004_Crosshatch::drawStrokes(const CIImageRef& strokes, const CIImageRef& lines) const {
    if (!strokes || !lines) return nullptr;
    CIImageRef cleaned = lines;
    if (doNoiseReduction()) {
        // The map and component buffer are members, so they carry over from one call to the next.
        cleaned = speck::removeSpecks(*ciContext_, lines, lines->extent(), linesMap_, &linesComponents_,
                                      speck::Removal::ZeroCrossing, lightMinArea(), darkMinArea());
        if (!cleaned) return nullptr;
    }
    // The offset of −0.5 × lf cancels a neutral line of 0.5, leaving the strokes as they were.
    // With both strengths 1, a dark line of 0 takes paper from 1 to 0.5, and a light line of 1
    // lifts a stroke from 0.1 to 0.6.
    const double hf = weightedResultHighFrequencyStrength(), lf = weightedResultLowFrequencyStrength();
    return thresholdImage(addWeighted(strokes, cleaned, hf, lf, -0.5 * lf), threshold(), 1.0);
}

CIImageRef MQVideoComicFilter004_Crosshatch::outputImage() const {
    Stages st;
    if (!buildStages(st, false)) return nullptr;
    // The shaded areas are hatched by their tone. Folding the blobs' slope (bandImage of
    // convertNormalMapToValue of the normal map) cycles once every 0.0007 of slope, finer than
    // the pixels on all but the flattest areas, and carries no tone: it drew a moiré.
    const CIImageRef result = drawStrokes(comic::hatch(st.blobs, nullptr, hatchPeriod(filterScale())), st.lines);
    makePixelMapOnce(st.input->extent().size);
    return result;
}
