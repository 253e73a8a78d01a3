/*
 * Provides the version-2 steps from grey source to lines and from blob source to level tones. For
 * the lines, preEnhance comes first, then linePass, then withoutSpecks; blobPass feeds levelTones.
 * Radii are given in style units and multiplied by the scale, while strengths and gains are passed
 * on unscaled.
 */
#include "MQLineoGenerationV2Stages.h"

#include "app/rendering/MQImageOperations.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQLineoKernels.h"
#include "app/rendering/MQSpeckPass.h"

#include <algorithm>

namespace lineogen::v2 {

CIImageRef preEnhance(const CIImageRef& grey, const MQLineoSettingsV2& style, double scale) {
    if (style.highFreqPreEnhanceMode() != kMQLineoPreEnhanceModeV2UnsharpMask) return grey;
    // Only the radius follows the scale; the version-1 step scales the intensity as well.
    return imageops::unsharpMask(grey, style.noiseReductionPreEnhanceAlpha() * scale,
                                 style.noiseReductionPreEnhanceBeta());
}

CIImageRef linePass(const CIImageRef& grey, const MQLineoSettingsV2& style, double scale) {
    if (!grey) return nullptr;
    const double lowerRadius = style.highFreqBlurRadiusLower() * scale;
    const CIImageRef fine = lowerRadius > 0 ? app::MQCIKernels::blurImage(grey, lowerRadius) : grey;
    // A negative upper radius is raised to 0.
    const CIImageRef coarse = app::MQCIKernels::blurImage(grey, std::max(style.highFreqBlurRadiusUpper() * scale, 0.0));
    const double strength = style.highFreqUnsharpMaskStrength();
    // Opposite weights cancel where the two blurs agree, leaving just the offset. The gain counts
    // in byte steps: 3 moves the offset from 127/255 to 130/255.
    return MQLineoKernels::lineValue(fine, coarse, strength, -strength,
                                     style.highFreqUnsharpMaskGain() * (1.0 / 255.0) + 127.0 / 255.0);
}

CIImageRef withoutSpecks(const CIImageRef& lines, const MQLineoSettingsV2& style, double scale,
                         MQLineoDetailReduction& specks) {
    if (!style.noiseReductionEnabled()) return lines;
    return removeSpecks(specks, lines, style.noiseReductionFactorLt(), style.noiseReductionFactorDk(), scale);
}

CIImageRef blobPass(const CIImageRef& source, const MQLineoSettingsV2& style, double scale) {
    return blobs(source, style.lowFreqBlurRadiusLower(), style.lowFreqBlurRadiusUpper(),
                 style.lowFreqUnsharpMaskStrength(), style.lowFreqUnsharpMaskGain(), style.lowFreqMidValue(), scale);
}

CIImageRef levelTones(const CIImageRef& blobs, const MQLineoSettingsV2& style) {
    // The namespace must be written out, since this function's own name hides the outer
    // levelTones. Modes other than SmoothLevels get plain quantising.
    return lineogen::levelTones(blobs, style.weightedResultThreshold(), style.blobThresholdModeDelta(),
                                style.blobThresholdMode() == kMQLineoBlobThresholdModeV2SmoothLevels,
                                style.blobThresholdModeAlpha(), style.blobThresholdModeBeta(),
                                style.blobThresholdModeGamma());
}

bool isSpot(int32_t mode) {
    // Each mode is compared by name, so the test does not depend on their values being
    // consecutive.
    return mode == kMQLineoBlobThresholdModeV2Spot1 || mode == kMQLineoBlobThresholdModeV2Spot2 ||
           mode == kMQLineoBlobThresholdModeV2Spot3;
}

}  // namespace lineogen::v2
