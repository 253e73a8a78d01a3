#pragma once
// MQCIKernels: small GPU-style image operations on Core Image images. Each
// operation returns a lazily evaluated recipe; each kernel is built once per
// process on first use. An operation whose kernel is missing returns nullptr.
// Image arguments must not be null (a null image gives nullptr).

#include <CoreGraphics/CGGeometry.h>
#include <CoreImage/CIImage.h>
#include <Foundation/NSBundle.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CIKernel;

class MQCIKernels {
public:
    // Loading and applying kernels of the kernel library and kernel files.
    static std::shared_ptr<CIKernel> loadMetalCIKernel(const std::string& name);
    /// The function of the bundle's library ("default" of type "metallib");
    /// nullptr when the library or the function is missing. The library's
    /// bytes are read once per bundle, again while they are missing.
    static std::shared_ptr<CIKernel> loadMetalCIKernel(const std::string& name, const NSBundleRef& bundle);
    static CIImageRef applyMetalKernelNamed(const std::string& name, CGRect rect,
                                            const std::vector<CIValue>& arguments);
    /// Applies the cached (or newly loaded) function over rect; nullptr, and
    /// nothing cached, when it cannot be loaded.
    static CIImageRef applyMetalKernelNamed(const std::string& name, CGRect rect, const std::vector<CIValue>& arguments,
                                            const NSBundleRef& bundle);
    /// Whether applyMetalKernelNamed holds a kernel for the name and bundle.
    static bool hasCachedMetalKernel(const std::string& name, const NSBundleRef& bundle);
    /// Source text: the file "<name>.glsl", else "<name>.enc" descrambled; nullopt when neither reads.
    static std::optional<std::string> loadKernelSource(const std::string& name, const NSBundleRef& bundle);
    static std::shared_ptr<CIKernel> loadKernel(const std::string& name);
    static std::shared_ptr<CIKernel> loadKernel(const std::string& name, const NSBundleRef& bundle);
    /// The key of the "enc" kernel files (87 printable characters).
    static const std::string& kernelFileKey();

    // Blend, blur and grey conversion.
    static CIImageRef scaleRange(const CIImageRef& image, double sourceScale, double sourceShift);
    static CIImageRef addWeighted(const CIImageRef& image, const CIImageRef& secondImage, double alpha, double beta,
                                  double gamma);
    static CIImageRef addWeightedValueImage(const CIImageRef& image, const CIImageRef& secondImage, double alpha,
                                            double beta, double gamma);
    static CIImageRef makeAlphaOpaque(const CIImageRef& image);
    static CIImageRef blurImage(const CIImageRef& image, double radius);
    static CIImageRef differenceOfGaussians(const CIImageRef& image, double lowerRadius, double upperRadius,
                                            double weight, double gain);
    static CIImageRef differenceOfGaussians(const CIImageRef& image, double lowerRadius, double upperRadius);
    static CIImageRef unsharpMaskWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                            double intensity);
    static CIImageRef highPassWithSource(const CIImageRef& source, const CIImageRef& blurredSource, double intensity);
    static CIImageRef powerMultichannelImageRGB(const CIImageRef& image, double power);
    static CIImageRef meanValue(const CIImageRef& image);
    static CIImageRef maxValue(const CIImageRef& image);
    static CIImageRef grayscaleEnhanceLips(const CIImageRef& image);
    /// Weights summing to 0 give grey 0.
    static CIImageRef mergeChannels(const CIImageRef& image, double weightR, double weightG, double weightB);
    static CIImageRef luminenceRG(const CIImageRef& image);
    static CIImageRef meanRG(const CIImageRef& image);
    static CIImageRef bilateralBlurValue(const CIImageRef& image);
    static CIImageRef areaAverage2x2(const CIImageRef& image);
    static CIImageRef scaleDownMax(const CIImageRef& image);

    // Thresholds and transparency.
    static CIImageRef thresholdValueImage(const CIImageRef& image, double threshold);
    static CIImageRef thresholdValueImage(const CIImageRef& image, double lowerThreshold, double upperThreshold);
    static CIImageRef removeAlphaWithThresholdAndLeaveFadeValue(const CIImageRef& image, double threshold,
                                                                double value);
    static CIImageRef removeAlphaWithThresholdAndLeaveHardValue(const CIImageRef& image, double threshold,
                                                                double value);
    static CIImageRef eraseLightColors(const CIImageRef& image, double aboveThreshold);
    static CIImageRef eraseDarkColors(const CIImageRef& image, double belowThreshold);
    static CIImageRef thresholdMultichannelImage(const CIImageRef& image, double threshold);
    static CIImageRef thresholdMultichannelImageToAlpha(const CIImageRef& image, double threshold);
    static CIImageRef thresholdMultichannelImage(const CIImageRef& image, double redThreshold, double greenThreshold,
                                                 double blueThreshold);
    static CIImageRef thresholdMultichannelImage(const CIImageRef& image, double redThresholdLower,
                                                 double redThresholdUpper, double greenThresholdLower,
                                                 double greenThresholdUpper, double blueThresholdLower,
                                                 double blueThresholdUpper);
    static CIImageRef thresholdSpotColorChannels(const CIImageRef& image, double threshold);
    static CIImageRef multiplyRGB(const CIImageRef& image, double redFactor, double greenFactor, double blueFactor);
    static CIImageRef thresholdSaturation(const CIImageRef& image, double threshold);
    static CIImageRef thresholdSaturationAndLightness(const CIImageRef& image, double threshold, double power);
    static CIImageRef thresholdSaturationAndLightness02(const CIImageRef& image, double threshold, double power);
    static CIImageRef thresholdSaturationAndLightness03(const CIImageRef& image, double threshold, double power);
    static CIImageRef thresholdSaturationAndLightness04(const CIImageRef& image, double threshold, double satThresh);

    // Colour-channel pickers and clean-ups.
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

    // Quantising and banding (a level or slice count below 1 counts as 1).
    static CIImageRef quantizeValueImage(const CIImageRef& image, double levels);
    static CIImageRef quantizeRGBImage(const CIImageRef& image, double levels);
    static CIImageRef quantizeValueImageWithOverlap(const CIImageRef& image, double levels);
    static CIImageRef quantizeValueImage(const CIImageRef& image, double levels, double contrastingEdgesStrength);
    static CIImageRef quantizeValueImageWithOverlap_SOFT(const CIImageRef& image, double levels);
    static CIImageRef quantizeValueImageWithOverlap_NEAT(const CIImageRef& image, double levels);
    static CIImageRef quantizeValueImageWithOverlap_FirstTest(const CIImageRef& image, double levels);
    static CIImageRef bandImage(const CIImageRef& image, double slices);

    // Colour replacement (exact comparison of all four components).
    static CIImageRef replaceNotColor(const CIColor& color, const CIImageRef& image, const CIColor& withColor);
    static CIImageRef replaceNotColor(const CIColor& color, const CIImageRef& image, const CIColor& withColor,
                                      const CIImageRef& orElseWithImage);

    // Normal maps, EPX and enlargement.
    static CIImageRef convertValueToNormalMap(const CIImageRef& image, double amplitude);
    static CIImageRef convertValueToNormalMap(const CIImageRef& image, double amplitude, double radius);
    static CIImageRef convertValueToNormalizedNormalMap(const CIImageRef& image);
    static CIImageRef antiAliasValueEPX2x(const CIImageRef& image);
    static CIImageRef antiAliasValueEPX2xLighten(const CIImageRef& image);
    static CIImageRef upscaleValueEPX2x(const CIImageRef& image);
    /// upscaleValueEPX2x, then antiAliasValueEPX2xLighten (lighten) or antiAliasValueEPX2x,
    /// with the same bits, in one tiled pass: no frame at twice the size in between.
    static CIImageRef upscaleAndAntiAliasValueEPX2x(const CIImageRef& image, bool lighten);
    static CIImageRef antiAliasValueFXAA(const CIImageRef& image);
    static CIImageRef upscaleThresholdImageHAxis(const CIImageRef& image, double factor);
    static CIImageRef upscaleThresholdImage(const CIImageRef& image, unsigned factor);
    static CIImageRef upscaleImage(const CIImageRef& image, unsigned factor);
    /// Enlargement from a relaxed per-pixel centre map over a background estimate.
    static CIImageRef parametricImage(const CIImageRef& image, unsigned factor);

    // Textures, dither and scaling.
    static CIImageRef makeTile(const CIImageRef& tile, CGRect extent, bool withJitter);
    static CIImageRef randomMapWithExtent(CGRect extent, bool withJitter);
    static CIImageRef PSDiffuse(const CIImageRef& image, bool jitter);
    static CIImageRef PSDiffuse(const CIImageRef& image);
    static CIImageRef CILanczosScaleImage(const CIImageRef& image, CGSize toSize);
};
