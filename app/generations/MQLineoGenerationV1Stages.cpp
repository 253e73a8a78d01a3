/*
 * Carries a composed image to a finished version-1 drawing, with the style choosing the branch at
 * each step. lineSource prepares the grey for the lines and blobSource the input for the blobs;
 * after the line and blob passes, cleanLines removes specks and drawing merges the lines over the
 * tones. blobSource and tones must be given the same style, since both branch on its blob mode.
 * The two kernel structs only forward, and differ in their band mask and multichannel merge.
 */
#include "MQLineoGenerationV1Stages.h"

#include "app/rendering/MQImageOperations.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQLineoKernels.h"

#include <CoreImage/CIKernelDefinition.h>

#include <algorithm>

namespace {

using cik::Sample;
using cik::vec4;

CIK_COLOR_KERNEL(lineogenMergeLinesKeepingAlpha, (Sample lines, Sample blobs), {
    const float a = lines.w;
    return vec4(std::min(1.0f, blobs.x + 2.0f * lines.x - 1.0f) * a,
                std::min(1.0f, blobs.y + 2.0f * lines.y - 1.0f) * a,
                std::min(1.0f, blobs.z + 2.0f * lines.z - 1.0f) * a, a);
})

}  // namespace

namespace lineogen::v1 {

CIImageRef Kernels::mergeLines(const CIImageRef& lines, const CIImageRef& blobs) {
    return imageops::mergeLines(lines, blobs);
}
CIImageRef Kernels::mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs) {
    return imageops::mergeMultichannelLines(lines, blobs);
}
CIImageRef Kernels::maskInRange(const CIImageRef& image, double lower, double upper, double value) {
    return imageops::maskInRangeStrict(image, lower, upper, value);
}
CIImageRef Kernels::thresholdImageDk(const CIImageRef& image, double t, double m) {
    return MQLineoKernels::thresholdImageDk(image, t, m);
}
CIImageRef Kernels::thresholdImageDkAndTransparent(const CIImageRef& image, double t, double m) {
    return MQLineoKernels::thresholdImageDkAndTransparent(image, t, m);
}
CIImageRef Kernels::copyImageRtoGB(const CIImageRef& image) { return MQLineoKernels::copyImageRtoGB(image); }
CIImageRef Kernels::clampGrayscaleImage(const CIImageRef& image, double lo, double hi) {
    return imageops::clampGrayscale(image, lo, hi);
}

CIImageRef AlphaKeepingKernels::maskInRange(const CIImageRef& image, double lower, double upper, double value) {
    return MQLineoKernels::maskInRange(image, lower, upper, value);
}
CIImageRef AlphaKeepingKernels::mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs) {
    return mergeLinesKeepingAlpha(lines, blobs);
}

CIImageRef preEnhance(const CIImageRef& grey, const MQLineoSettingsV1& style, double scale, bool withBilateral) {
    const int32_t mode = style.highFreqPreEnhanceMode();
    const bool hybrid = withBilateral && mode == kMQLineoPreEnhanceModeV1Hybrid;
    // Hybrid without `withBilateral` ends here too: the grey comes back unsharpened, not with the
    // mask alone.
    if (!hybrid && mode != kMQLineoPreEnhanceModeV1UnsharpMask) return grey;
    // Both radius and intensity grow with the scale: alpha 1.5 and beta 0.4 at scale 2 give 3 and
    // 0.8.
    const CIImageRef sharp = imageops::unsharpMask(grey, style.noiseReductionPreEnhanceAlpha() * scale,
                                                   style.noiseReductionPreEnhanceBeta() * scale);
    return hybrid ? app::MQCIKernels::bilateralBlurValue(sharp) : sharp;
}

CIImageRef blobSource(const CIImageRef& image, const MQLineoSettingsV1& style) {
    // ColorRGB has to keep its channels, because colorTones later compares them within each pixel.
    return style.blobThresholdMode() == kMQLineoBlobThresholdModeV1ColorRGB ? image : imageops::maximumComponent(image);
}

CIImageRef tones(const CIImageRef& blobs, const MQLineoSettingsV1& style) {
    if (style.blobThresholdMode() == kMQLineoBlobThresholdModeV1ColorRGB) return colorTones(blobs);
    // Here the style's delta is the number of levels, and false asks for plain quantising without
    // contrasting edges.
    if (style.blobThresholdMode() == kMQLineoBlobThresholdModeV1Levels)
        return levelTones(blobs, style.weightedResultThreshold(), style.blobThresholdModeDelta(), false,
                          style.blobThresholdModeAlpha(), style.blobThresholdModeBeta(),
                          style.blobThresholdModeGamma());
    // Modes other than ColorRGB and Levels end up here. The null check is needed only in this
    // branch, as colorTones and levelTones make their own.
    return blobs ? app::MQCIKernels::thresholdValueImage(blobs, 0.5) : nullptr;
}

CIImageRef mergeLinesKeepingAlpha(const CIImageRef& lines, const CIImageRef& blobs) {
    if (!lines || !blobs) return nullptr;
    return lineogenMergeLinesKeepingAlpha(lines, blobs);
}

CIImageRef lineSource(const CIImageRef& composed, const MQLineoSettingsV1& style, double scale, bool withBilateral) {
    return preEnhance(app::MQCIKernels::meanValue(composed), style, scale, withBilateral);
}

CIImageRef cleanLines(MQLineoDetailReduction& specks, const CIImageRef& lines, const MQLineoSettingsV1& style,
                      double scale) {
    if (!style.noiseReductionEnabled()) return lines;
    return removeSpecks(specks, lines, style.noiseReductionFactorLt(), style.noiseReductionFactorDk(), scale);
}

CIImageRef drawing(const CIImageRef& lines, const CIImageRef& blobs, const MQLineoSettingsV1& style, bool keepAlpha) {
    const CIImageRef toneLayer = tones(blobs, style);
    // A missing tone layer makes the alpha-keeping merge return nullptr.
    return keepAlpha ? mergeLinesKeepingAlpha(lines, toneLayer) : imageops::mergeMultichannelLines(lines, toneLayer);
}

}  // namespace lineogen::v1
