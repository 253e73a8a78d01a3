#pragma once
// The app's own MQCIKernels: the operations its renderer and filters use.
// Every kernel is an inline kernel built once per process. Operations that
// compute as the framework's do are the framework's own (same kernels); three
// compute differently (unsharp mask, high pass and value quantising). One name
// is one operation here: the framework's quantising with contrasting edges is
// quantizeValueImageWithOverlap, never an overload of quantizeValueImage.

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/CoreImage/MQCIKernels.h"

#include <CoreImage/CIImage.h>

namespace app {

class MQCIKernels : private ::MQCIKernels {
public:
    using ::MQCIKernels::addWeighted;
    using ::MQCIKernels::addWeightedValueImage;
    using ::MQCIKernels::antiAliasValueEPX2x;
    using ::MQCIKernels::antiAliasValueEPX2xLighten;
    using ::MQCIKernels::antiAliasValueFXAA;
    using ::MQCIKernels::bandImage;
    using ::MQCIKernels::bilateralBlurValue;
    using ::MQCIKernels::blurImage;
    using ::MQCIKernels::convertValueToNormalizedNormalMap;
    using ::MQCIKernels::convertValueToNormalMap;
    using ::MQCIKernels::darkenLightValues;
    using ::MQCIKernels::eraseDarkColors;
    using ::MQCIKernels::eraseLightColors;
    using ::MQCIKernels::grayscaleEnhanceLips;
    using ::MQCIKernels::invertValueIfNotWhite;
    using ::MQCIKernels::luminenceRG;
    using ::MQCIKernels::makeAlphaOpaque;
    using ::MQCIKernels::maxChannelColor;
    using ::MQCIKernels::maxChannelColor_prettyGreenCyanBathroomSink;
    using ::MQCIKernels::maxTwoChannelsColor;
    using ::MQCIKernels::maxValue;
    using ::MQCIKernels::meanRG;
    using ::MQCIKernels::meanValue;
    using ::MQCIKernels::mergeChannels;
    using ::MQCIKernels::minChannelColor;
    using ::MQCIKernels::minChannelSpotColor;
    using ::MQCIKernels::multiplyRGB;
    using ::MQCIKernels::powerMultichannelImageRGB;
    using ::MQCIKernels::purifyColors;
    using ::MQCIKernels::purifyColors02;
    using ::MQCIKernels::quantizeRGBImage;
    using ::MQCIKernels::quantizeValueImageWithOverlap;
    using ::MQCIKernels::quantizeValueImageWithOverlap_FirstTest;
    using ::MQCIKernels::quantizeValueImageWithOverlap_NEAT;
    using ::MQCIKernels::quantizeValueImageWithOverlap_SOFT;
    using ::MQCIKernels::removeAlphaWithThresholdAndLeaveFadeValue;
    using ::MQCIKernels::removeAlphaWithThresholdAndLeaveHardValue;
    using ::MQCIKernels::scaleRange;
    using ::MQCIKernels::setFlatColorUnderlay01;
    using ::MQCIKernels::setFlatColorUnderlay02;
    using ::MQCIKernels::thresholdMultichannelImage;
    using ::MQCIKernels::thresholdMultichannelImageToAlpha;
    using ::MQCIKernels::thresholdSaturation;
    using ::MQCIKernels::thresholdSaturationAndLightness;
    using ::MQCIKernels::thresholdSaturationAndLightness02;
    using ::MQCIKernels::thresholdSaturationAndLightness03;
    using ::MQCIKernels::thresholdSaturationAndLightness04;
    using ::MQCIKernels::thresholdSpotColorChannels;
    using ::MQCIKernels::thresholdValueImage;
    using ::MQCIKernels::upscaleAndAntiAliasValueEPX2x;
    using ::MQCIKernels::upscaleValueEPX2x;

    // Computed differently from the framework's class.
    /// All four components clamp((s - u) * k + s, 0, 1).
    static CIImageRef unsharpMaskWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                            double intensity);
    /// High pass: rgb = (blurred - source) * k + 0.5, not clamped; alpha 1.
    static CIImageRef highPassWithSource(const CIImageRef& source, const CIImageRef& blurredSource, double intensity);
    /// Grey floor(r * L) / L, alpha kept (a level count below 1 counts as 1).
    static CIImageRef quantizeValueImage(const CIImageRef& image, double levels);
};

}  // namespace app
