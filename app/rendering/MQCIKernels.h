#pragma once
// The app's own MQCIKernels: the operations its renderer and filters use.
// Every kernel is an inline kernel built once per process; operations that
// compute as the framework's do share the framework's kernels, and three
// compute differently (unsharp mask, high pass and value quantising).

#include <CoreImage/CIImage.h>

namespace app {

class MQCIKernels {
public:
    static CIImageRef scaleRange(const CIImageRef& image, double sourceScale, double sourceShift);
    static CIImageRef addWeighted(const CIImageRef& image, const CIImageRef& secondImage, double alpha, double beta, double gamma);
    static CIImageRef addWeightedValueImage(const CIImageRef& image, const CIImageRef& secondImage, double alpha, double beta, double gamma);
    static CIImageRef makeAlphaOpaque(const CIImageRef& image);
    static CIImageRef blurImage(const CIImageRef& image, double radius);
    static CIImageRef bilateralBlurValue(const CIImageRef& image);
    static CIImageRef powerMultichannelImageRGB(const CIImageRef& image, double power);
    static CIImageRef meanValue(const CIImageRef& image);
    static CIImageRef maxValue(const CIImageRef& image);
    static CIImageRef grayscaleEnhanceLips(const CIImageRef& image);
    static CIImageRef mergeChannels(const CIImageRef& image, double weightR, double weightG, double weightB);
    static CIImageRef luminenceRG(const CIImageRef& image);
    static CIImageRef meanRG(const CIImageRef& image);
    static CIImageRef thresholdValueImage(const CIImageRef& image, double threshold);
    static CIImageRef thresholdValueImage(const CIImageRef& image, double lowerThreshold, double upperThreshold);
    static CIImageRef removeAlphaWithThresholdAndLeaveFadeValue(const CIImageRef& image, double threshold, double value);
    static CIImageRef removeAlphaWithThresholdAndLeaveHardValue(const CIImageRef& image, double threshold, double value);
    static CIImageRef eraseLightColors(const CIImageRef& image, double aboveThreshold);
    static CIImageRef eraseDarkColors(const CIImageRef& image, double belowThreshold);
    static CIImageRef thresholdMultichannelImage(const CIImageRef& image, double threshold);
    static CIImageRef thresholdMultichannelImageToAlpha(const CIImageRef& image, double threshold);
    static CIImageRef thresholdMultichannelImage(const CIImageRef& image, double redThreshold, double greenThreshold, double blueThreshold);
    static CIImageRef thresholdMultichannelImage(const CIImageRef& image, double redThresholdLower, double redThresholdUpper, double greenThresholdLower, double greenThresholdUpper, double blueThresholdLower, double blueThresholdUpper);
    static CIImageRef thresholdSpotColorChannels(const CIImageRef& image, double threshold);
    static CIImageRef multiplyRGB(const CIImageRef& image, double redFactor, double greenFactor, double blueFactor);
    static CIImageRef thresholdSaturation(const CIImageRef& image, double threshold);
    static CIImageRef thresholdSaturationAndLightness(const CIImageRef& image, double threshold, double power);
    static CIImageRef thresholdSaturationAndLightness02(const CIImageRef& image, double threshold, double power);
    static CIImageRef thresholdSaturationAndLightness03(const CIImageRef& image, double threshold, double power);
    static CIImageRef thresholdSaturationAndLightness04(const CIImageRef& image, double threshold, double satThresh);
    static CIImageRef maxChannelColor(const CIImageRef& image);
    static CIImageRef minChannelColor(const CIImageRef& image);
    static CIImageRef minChannelSpotColor(const CIImageRef& image);
    static CIImageRef maxTwoChannelsColor(const CIImageRef& image);
    static CIImageRef maxChannelColor_prettyGreenCyanBathroomSink(const CIImageRef& image);
    static CIImageRef purifyColors(const CIImageRef& image);
    static CIImageRef purifyColors02(const CIImageRef& image);
    static CIImageRef invertValueIfNotWhite(const CIImageRef& image);
    static CIImageRef darkenLightValues(const CIImageRef& image);
    static CIImageRef setFlatColorUnderlay01(const CIImageRef& image);
    static CIImageRef setFlatColorUnderlay02(const CIImageRef& image);
    static CIImageRef quantizeRGBImage(const CIImageRef& image, double levels);
    static CIImageRef quantizeValueImageWithOverlap(const CIImageRef& image, double levels);
    static CIImageRef quantizeValueImage(const CIImageRef& image, double levels, double contrastingEdgesStrength);
    static CIImageRef quantizeValueImageWithOverlap_SOFT(const CIImageRef& image, double levels);
    static CIImageRef quantizeValueImageWithOverlap_NEAT(const CIImageRef& image, double levels);
    static CIImageRef quantizeValueImageWithOverlap_FirstTest(const CIImageRef& image, double levels);
    static CIImageRef bandImage(const CIImageRef& image, double slices);
    static CIImageRef convertValueToNormalMap(const CIImageRef& image, double amplitude);
    static CIImageRef convertValueToNormalMap(const CIImageRef& image, double amplitude, double radius);
    static CIImageRef convertValueToNormalizedNormalMap(const CIImageRef& image);
    static CIImageRef antiAliasValueEPX2x(const CIImageRef& image);
    static CIImageRef antiAliasValueEPX2xLighten(const CIImageRef& image);
    static CIImageRef upscaleValueEPX2x(const CIImageRef& image);
    static CIImageRef antiAliasValueFXAA(const CIImageRef& image);

    // Computed differently from the framework's class.
    /// all four components clamp((s - u) * k + s, 0, 1).
    static CIImageRef unsharpMaskWithSource(const CIImageRef& source, const CIImageRef& blurredSource, double intensity);
    /// rgb (u - s) * k + 0.5, not clamped; alpha 1.
    static CIImageRef highPassWithSource(const CIImageRef& source, const CIImageRef& blurredSource, double intensity);
    /// grey floor(r * L) / L, alpha kept (a level count below 1 counts as 1).
    static CIImageRef quantizeValueImage(const CIImageRef& image, double levels);
};

}  // namespace app
