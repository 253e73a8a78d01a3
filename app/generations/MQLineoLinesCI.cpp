/*
 * Every radius is multiplied by one scale, taken from the frame's size in createLines and passed
 * down the whole chain, so a style looks alike at different resolutions. The line pass is static
 * and keeps nothing between calls. Only the speck remover is a member that lives from one call to
 * the next, and it runs last, on the finished lines.
 */
#include "MQLineoLinesCI.h"

#include "MQLineoGenerationStages.h"
#include "app/rendering/MQImageOperations.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQLineoKernels.h"

#include <algorithm>

CIImageRef MQLineoLinesCI::maskInRange(const CIImageRef& image, double lower, double upper, double value) {
    return MQLineoKernels::maskInRange(image, lower, upper, value);
}

CIImageRef MQLineoLinesCI::copyImageRtoGB(const CIImageRef& image) { return MQLineoKernels::copyImageRtoGB(image); }

CIImageRef MQLineoLinesCI::linePass(const CIImageRef& grey, const MQLineoSettingsV1& s, double scale) {
    if (!grey) return nullptr;
    const double lower = s.highFreqBlurRadiusLower() * scale;
    // A lower radius of 0 takes the grey image itself as the finer input.
    const CIImageRef first = lower > 0 ? app::MQCIKernels::blurImage(grey, lower) : grey;
    const CIImageRef second = app::MQCIKernels::blurImage(grey, std::max(s.highFreqBlurRadiusUpper() * scale, 0.0));
    const double strength = s.highFreqUnsharpMaskStrength();
    // The weights cancel where both blurs agree, leaving just the offset. With strength 10 and
    // gain 0, a finer blur brighter by 0.02 gives 0.498 + 0.2 = 0.698.
    const CIImageRef difference = app::MQCIKernels::addWeightedValueImage(
        first, second, strength, -strength, s.highFreqUnsharpMaskGain() * (1.0 / 255.0) + 127.0 / 255.0);
    return maskInRange(difference, s.noiseReductionThresholdDk(), s.noiseReductionThresholdLt(), 0.5);
}

CIImageRef MQLineoLinesCI::createLines(const CIImageRef& frame, const MQLineoSettingsV1Ref& settings) {
    if (!frame || !settings) return nullptr;
    const MQLineoSettingsV1& s = *settings;
    const CGRect extent = frame->extent();
    // A 1080 × 1920 frame with a base resolution of 540 gives 2, so a radius of 3 becomes 6.
    const double scale = std::min(extent.size.width, extent.size.height) / s.filterBaseResolution();
    CIImageRef grey = app::MQCIKernels::meanValue(frame);
    if (s.highFreqPreEnhanceMode() == kMQLineoPreEnhanceModeV1UnsharpMask)
        grey = imageops::unsharpMask(grey, s.noiseReductionPreEnhanceAlpha() * scale, s.noiseReductionPreEnhanceBeta());
    const CIImageRef lines = processPipelineLineoRender_LinesForImage(grey, s, scale);
    if (!s.noiseReductionEnabled() || !lines) return lines;
    return lineogen::removeSpecks(specks_, lines, s.noiseReductionFactorLt(), s.noiseReductionFactorDk(), scale);
}
