/*
 * Builds lines and blobs from the difference of two blurs of one image, weighted and shifted by
 * the style's settings. The radii grow with the filter scale, while the weights do not. blobPass()
 * only unpacks a style's values for blobs(), which can also be called with explicit numbers.
 */
#include "MQLineoV1Passes.h"

#include "MQCIKernels.h"
#include "MQImageOperations.h"

#include <algorithm>
#include <cmath>

namespace lineov1 {

CIImageRef linePass(const CIImageRef& grey, const MQLineoSettingsV1& style, double scale) {
    if (!grey) return nullptr;
    const double lowerRadius = style.highFreqBlurRadiusLower() * scale,
                 upperRadius = style.highFreqBlurRadiusUpper() * scale;
    const CIImageRef fine = lowerRadius > 0 ? app::MQCIKernels::blurImage(grey, lowerRadius) : grey;
    const CIImageRef coarse = app::MQCIKernels::blurImage(grey, std::max(upperRadius, 0.0));
    const double strength = style.highFreqUnsharpMaskStrength();
    // The two weights cancel, so a flat area ends at gain / 255 + 127 / 255 whatever its
    // brightness; with a gain of 0 that is about 0.498. Detail moves away from this level in
    // proportion to the strength.
    const CIImageRef difference = app::MQCIKernels::addWeighted(
        fine, coarse, strength, -strength, style.highFreqUnsharpMaskGain() * (1.0 / 255.0) + 127.0 / 255.0);
    return imageops::maskInRangeStrict(difference, style.noiseReductionThresholdDk(), style.noiseReductionThresholdLt(),
                                       0.5);
}

CIImageRef blobs(const CIImageRef& source, double lower, double upper, double strength, double gain, double mid,
                 double scale) {
    if (!source) return nullptr;
    auto radius = [&](double r) {
        // A radius of 2.7 at scale 1.5 is 4.05 and becomes 4.
        const double v = std::trunc(r * scale);
        return std::isfinite(v) ? std::max(v, 0.0) : 0.0;
    };
    const CIImageRef fine = app::MQCIKernels::blurImage(source, radius(lower));
    const CIImageRef coarse = app::MQCIKernels::blurImage(source, radius(upper));
    return app::MQCIKernels::addWeighted(fine, coarse, strength, gain - strength, mid);
}

CIImageRef blobPass(const CIImageRef& source, const MQLineoSettingsV1& style, double scale) {
    return blobs(source, style.lowFreqBlurRadiusLower(), style.lowFreqBlurRadiusUpper(),
                 style.lowFreqUnsharpMaskStrength(), style.lowFreqUnsharpMaskGain(), style.lowFreqMidValue(), scale);
}

}  // namespace lineov1
