#include "MQCIKernels.h"

#include "MQCIKernelBodies.h"
#include "MQCIKernelsFramework.h"

#include <CoreImage/CIKernel.h>

namespace app {

namespace {
CIImageRef applyColor(const std::shared_ptr<CIColorKernel>& kernel, const std::vector<CIValue>& args) {
    if (!kernel || !args[0].image()) return nullptr;
    return kernel->applyWithExtent(args[0].image()->extent(), args);
}
}  // namespace

CIImageRef MQCIKernels::scaleRange(const CIImageRef& image, double sourceScale, double sourceShift) {
    return ::MQCIKernels::scaleRange(image, sourceScale, sourceShift);
}

CIImageRef MQCIKernels::addWeighted(const CIImageRef& image, const CIImageRef& secondImage, double alpha, double beta, double gamma) {
    return ::MQCIKernels::addWeighted(image, secondImage, alpha, beta, gamma);
}

CIImageRef MQCIKernels::addWeightedValueImage(const CIImageRef& image, const CIImageRef& secondImage, double alpha, double beta, double gamma) {
    return ::MQCIKernels::addWeightedValueImage(image, secondImage, alpha, beta, gamma);
}

CIImageRef MQCIKernels::makeAlphaOpaque(const CIImageRef& image) {
    return ::MQCIKernels::makeAlphaOpaque(image);
}

CIImageRef MQCIKernels::blurImage(const CIImageRef& image, double radius) {
    return ::MQCIKernels::blurImage(image, radius);
}

CIImageRef MQCIKernels::bilateralBlurValue(const CIImageRef& image) {
    return ::MQCIKernels::bilateralBlurValue(image);
}

CIImageRef MQCIKernels::powerMultichannelImageRGB(const CIImageRef& image, double power) {
    return ::MQCIKernels::powerMultichannelImageRGB(image, power);
}

CIImageRef MQCIKernels::meanValue(const CIImageRef& image) {
    return ::MQCIKernels::meanValue(image);
}

CIImageRef MQCIKernels::maxValue(const CIImageRef& image) {
    return ::MQCIKernels::maxValue(image);
}

CIImageRef MQCIKernels::grayscaleEnhanceLips(const CIImageRef& image) {
    return ::MQCIKernels::grayscaleEnhanceLips(image);
}

CIImageRef MQCIKernels::mergeChannels(const CIImageRef& image, double weightR, double weightG, double weightB) {
    return ::MQCIKernels::mergeChannels(image, weightR, weightG, weightB);
}

CIImageRef MQCIKernels::luminenceRG(const CIImageRef& image) {
    return ::MQCIKernels::luminenceRG(image);
}

CIImageRef MQCIKernels::meanRG(const CIImageRef& image) {
    return ::MQCIKernels::meanRG(image);
}

CIImageRef MQCIKernels::thresholdValueImage(const CIImageRef& image, double threshold) {
    return ::MQCIKernels::thresholdValueImage(image, threshold);
}

CIImageRef MQCIKernels::thresholdValueImage(const CIImageRef& image, double lowerThreshold, double upperThreshold) {
    return ::MQCIKernels::thresholdValueImage(image, lowerThreshold, upperThreshold);
}

CIImageRef MQCIKernels::removeAlphaWithThresholdAndLeaveFadeValue(const CIImageRef& image, double threshold, double value) {
    return ::MQCIKernels::removeAlphaWithThresholdAndLeaveFadeValue(image, threshold, value);
}

CIImageRef MQCIKernels::removeAlphaWithThresholdAndLeaveHardValue(const CIImageRef& image, double threshold, double value) {
    return ::MQCIKernels::removeAlphaWithThresholdAndLeaveHardValue(image, threshold, value);
}

CIImageRef MQCIKernels::eraseLightColors(const CIImageRef& image, double aboveThreshold) {
    return ::MQCIKernels::eraseLightColors(image, aboveThreshold);
}

CIImageRef MQCIKernels::eraseDarkColors(const CIImageRef& image, double belowThreshold) {
    return ::MQCIKernels::eraseDarkColors(image, belowThreshold);
}

CIImageRef MQCIKernels::thresholdMultichannelImage(const CIImageRef& image, double threshold) {
    return ::MQCIKernels::thresholdMultichannelImage(image, threshold);
}

CIImageRef MQCIKernels::thresholdMultichannelImageToAlpha(const CIImageRef& image, double threshold) {
    return ::MQCIKernels::thresholdMultichannelImageToAlpha(image, threshold);
}

CIImageRef MQCIKernels::thresholdMultichannelImage(const CIImageRef& image, double redThreshold, double greenThreshold, double blueThreshold) {
    return ::MQCIKernels::thresholdMultichannelImage(image, redThreshold, greenThreshold, blueThreshold);
}

CIImageRef MQCIKernels::thresholdMultichannelImage(const CIImageRef& image, double redThresholdLower, double redThresholdUpper, double greenThresholdLower, double greenThresholdUpper, double blueThresholdLower, double blueThresholdUpper) {
    return ::MQCIKernels::thresholdMultichannelImage(image, redThresholdLower, redThresholdUpper, greenThresholdLower, greenThresholdUpper, blueThresholdLower, blueThresholdUpper);
}

CIImageRef MQCIKernels::thresholdSpotColorChannels(const CIImageRef& image, double threshold) {
    return ::MQCIKernels::thresholdSpotColorChannels(image, threshold);
}

CIImageRef MQCIKernels::multiplyRGB(const CIImageRef& image, double redFactor, double greenFactor, double blueFactor) {
    return ::MQCIKernels::multiplyRGB(image, redFactor, greenFactor, blueFactor);
}

CIImageRef MQCIKernels::thresholdSaturation(const CIImageRef& image, double threshold) {
    return ::MQCIKernels::thresholdSaturation(image, threshold);
}

CIImageRef MQCIKernels::thresholdSaturationAndLightness(const CIImageRef& image, double threshold, double power) {
    return ::MQCIKernels::thresholdSaturationAndLightness(image, threshold, power);
}

CIImageRef MQCIKernels::thresholdSaturationAndLightness02(const CIImageRef& image, double threshold, double power) {
    return ::MQCIKernels::thresholdSaturationAndLightness02(image, threshold, power);
}

CIImageRef MQCIKernels::thresholdSaturationAndLightness03(const CIImageRef& image, double threshold, double power) {
    return ::MQCIKernels::thresholdSaturationAndLightness03(image, threshold, power);
}

CIImageRef MQCIKernels::thresholdSaturationAndLightness04(const CIImageRef& image, double threshold, double satThresh) {
    return ::MQCIKernels::thresholdSaturationAndLightness04(image, threshold, satThresh);
}

CIImageRef MQCIKernels::maxChannelColor(const CIImageRef& image) {
    return ::MQCIKernels::maxChannelColor(image);
}

CIImageRef MQCIKernels::minChannelColor(const CIImageRef& image) {
    return ::MQCIKernels::minChannelColor(image);
}

CIImageRef MQCIKernels::minChannelSpotColor(const CIImageRef& image) {
    return ::MQCIKernels::minChannelSpotColor(image);
}

CIImageRef MQCIKernels::maxTwoChannelsColor(const CIImageRef& image) {
    return ::MQCIKernels::maxTwoChannelsColor(image);
}

CIImageRef MQCIKernels::maxChannelColor_prettyGreenCyanBathroomSink(const CIImageRef& image) {
    return ::MQCIKernels::maxChannelColor_prettyGreenCyanBathroomSink(image);
}

CIImageRef MQCIKernels::purifyColors(const CIImageRef& image) {
    return ::MQCIKernels::purifyColors(image);
}

CIImageRef MQCIKernels::purifyColors02(const CIImageRef& image) {
    return ::MQCIKernels::purifyColors02(image);
}

CIImageRef MQCIKernels::invertValueIfNotWhite(const CIImageRef& image) {
    return ::MQCIKernels::invertValueIfNotWhite(image);
}

CIImageRef MQCIKernels::darkenLightValues(const CIImageRef& image) {
    return ::MQCIKernels::darkenLightValues(image);
}

CIImageRef MQCIKernels::setFlatColorUnderlay01(const CIImageRef& image) {
    return ::MQCIKernels::setFlatColorUnderlay01(image);
}

CIImageRef MQCIKernels::setFlatColorUnderlay02(const CIImageRef& image) {
    return ::MQCIKernels::setFlatColorUnderlay02(image);
}

CIImageRef MQCIKernels::quantizeRGBImage(const CIImageRef& image, double levels) {
    return ::MQCIKernels::quantizeRGBImage(image, levels);
}

CIImageRef MQCIKernels::quantizeValueImageWithOverlap(const CIImageRef& image, double levels) {
    return ::MQCIKernels::quantizeValueImageWithOverlap(image, levels);
}

CIImageRef MQCIKernels::quantizeValueImage(const CIImageRef& image, double levels, double contrastingEdgesStrength) {
    return ::MQCIKernels::quantizeValueImage(image, levels, contrastingEdgesStrength);
}

CIImageRef MQCIKernels::quantizeValueImageWithOverlap_SOFT(const CIImageRef& image, double levels) {
    return ::MQCIKernels::quantizeValueImageWithOverlap_SOFT(image, levels);
}

CIImageRef MQCIKernels::quantizeValueImageWithOverlap_NEAT(const CIImageRef& image, double levels) {
    return ::MQCIKernels::quantizeValueImageWithOverlap_NEAT(image, levels);
}

CIImageRef MQCIKernels::quantizeValueImageWithOverlap_FirstTest(const CIImageRef& image, double levels) {
    return ::MQCIKernels::quantizeValueImageWithOverlap_FirstTest(image, levels);
}

CIImageRef MQCIKernels::bandImage(const CIImageRef& image, double slices) {
    return ::MQCIKernels::bandImage(image, slices);
}

CIImageRef MQCIKernels::convertValueToNormalMap(const CIImageRef& image, double amplitude) {
    return ::MQCIKernels::convertValueToNormalMap(image, amplitude);
}

CIImageRef MQCIKernels::convertValueToNormalMap(const CIImageRef& image, double amplitude, double radius) {
    return ::MQCIKernels::convertValueToNormalMap(image, amplitude, radius);
}

CIImageRef MQCIKernels::convertValueToNormalizedNormalMap(const CIImageRef& image) {
    return ::MQCIKernels::convertValueToNormalizedNormalMap(image);
}

CIImageRef MQCIKernels::antiAliasValueEPX2x(const CIImageRef& image) {
    return ::MQCIKernels::antiAliasValueEPX2x(image);
}

CIImageRef MQCIKernels::antiAliasValueEPX2xLighten(const CIImageRef& image) {
    return ::MQCIKernels::antiAliasValueEPX2xLighten(image);
}

CIImageRef MQCIKernels::upscaleValueEPX2x(const CIImageRef& image) {
    return ::MQCIKernels::upscaleValueEPX2x(image);
}

CIImageRef MQCIKernels::antiAliasValueFXAA(const CIImageRef& image) {
    return ::MQCIKernels::antiAliasValueFXAA(image);
}

CIImageRef MQCIKernels::unsharpMaskWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                              double intensity) {
    static auto k = mqck::colorKernelWithString(
        "kernel vec4 mqUnsharpMaskClamped(__sample s, __sample u, float k) { return clamp((s - u) * k + s, 0.0, 1.0); }");
    return applyColor(k, {source, blurredSource, intensity});
}

CIImageRef MQCIKernels::highPassWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                           double intensity) {
    static auto k = mqck::colorKernelWithString(
        "kernel vec4 mqHighPassBlurredMinusSource(__sample s, __sample u, float k) "
        "{ return vec4((u.rgb - s.rgb) * k + 0.5, 1.0); }");
    return applyColor(k, {source, blurredSource, intensity});
}

CIImageRef MQCIKernels::quantizeValueImage(const CIImageRef& image, double levels) {
    static auto k = mqck::colorKernelWithString(
        "kernel vec4 mqQuantizeValue(__sample s, float L) { float v = floor(s.r * L) / L; return vec4(v, v, v, s.a); }");
    return applyColor(k, {image, levels});
}

}  // namespace app
