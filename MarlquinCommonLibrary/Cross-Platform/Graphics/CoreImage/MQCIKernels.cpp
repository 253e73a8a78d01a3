#include "MQCIKernels.h"

#include "KernelStrings.h"
#include "MQCIKernelBodies.h"
#include "MQCoreImageUtilities.h"

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIKernel.h>
#include <Foundation/NSData.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

using mqck::colorKernelWithString;
using mqck::kernelWithString;

CIImageRef applyColor(const std::shared_ptr<CIColorKernel>& kernel, const std::vector<CIValue>& args) {
    if (!kernel || args.empty() || !args[0].image()) return nullptr;
    return kernel->applyWithExtent(args[0].image()->extent(), args);
}

/// Region of interest of a kernel that reads `reach` pixels around the destination.
CIKernelROICallback reachROI(double reach) {
    return [reach](int, CGRect r) { return CGRectInset(r, -reach, -reach); };
}

CIImageRef applyGeneral(const std::shared_ptr<CIKernel>& kernel, CGRect extent, const CIKernelROICallback& roi,
                        const std::vector<CIValue>& args) {
    if (!kernel || args.empty() || !args[0].image()) return nullptr;
    return kernel->applyWithExtent(extent, roi, args);
}

CIImageRef applyNeighbourKernel(const std::shared_ptr<CIKernel>& kernel, const std::vector<CIValue>& args,
                                double reach = 1) {
    if (args.empty() || !args[0].image()) return nullptr;
    return applyGeneral(kernel, args[0].image()->extent(), reachROI(reach), args);
}

// ---- Kernel library and kernel files ---------------------------------------

std::mutex gLibraryMutex;
std::map<std::string, NSData>& libraryBytes() {
    static std::map<std::string, NSData> bytes;
    return bytes;
}
std::map<std::string, std::shared_ptr<CIKernel>>& appliedKernels() {
    static std::map<std::string, std::shared_ptr<CIKernel>> kernels;
    return kernels;
}
std::string cacheKey(const std::string& name, const NSBundleRef& bundle) {
    return (bundle ? bundle->bundlePath() : std::string()) + '\n' + name;
}

}  // namespace

std::shared_ptr<CIKernel> MQCIKernels::loadMetalCIKernel(const std::string& name) {
    return loadMetalCIKernel(name, MQCoreImageUtilities::frameworkBundle());
}

std::shared_ptr<CIKernel> MQCIKernels::loadMetalCIKernel(const std::string& name, const NSBundleRef& bundle) {
    if (!bundle) return nullptr;
    NSData data;
    {
        std::lock_guard<std::mutex> lock(gLibraryMutex);
        auto& bytes = libraryBytes()[bundle->bundlePath()];
        if (bytes.empty()) {
            const std::string path = bundle->pathForResource("default", "metallib");
            if (!path.empty())
                if (auto read = NSDataContentsOfFile(path)) bytes = std::move(*read);
        }
        data = bytes;
    }
    return MQCoreImageUtilities::kernelFromLibraryData(name, data);
}

CIImageRef MQCIKernels::applyMetalKernelNamed(const std::string& name, CGRect rect,
                                              const std::vector<CIValue>& arguments) {
    return applyMetalKernelNamed(name, rect, arguments, MQCoreImageUtilities::frameworkBundle());
}

CIImageRef MQCIKernels::applyMetalKernelNamed(const std::string& name, CGRect rect,
                                              const std::vector<CIValue>& arguments, const NSBundleRef& bundle) {
    const std::string key = cacheKey(name, bundle);
    std::shared_ptr<CIKernel> kernel;
    {
        std::lock_guard<std::mutex> lock(gLibraryMutex);
        auto it = appliedKernels().find(key);
        if (it != appliedKernels().end()) kernel = it->second;
    }
    if (!kernel) {
        kernel = loadMetalCIKernel(name, bundle);
        if (!kernel) return nullptr;
        std::lock_guard<std::mutex> lock(gLibraryMutex);
        appliedKernels()[key] = kernel;
    }
    return kernel->applyWithExtent(rect, nullptr, arguments);
}

bool MQCIKernels::hasCachedMetalKernel(const std::string& name, const NSBundleRef& bundle) {
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    return appliedKernels().count(cacheKey(name, bundle)) > 0;
}

const std::string& MQCIKernels::kernelFileKey() {
    static const std::string key =
        "q7Lm#Vx2!Rk9@Tz4$Wp6%Yb8^Nd3&Hf5*Jg1(Cs0)Ue7-Ai2+Ol4=Kr6[Mt8]Qv1{Xw3}Bz5;Dn9:Ep0<Fy2>Gh";
    return key;
}

std::optional<std::string> MQCIKernels::loadKernelSource(const std::string& name, const NSBundleRef& bundle) {
    if (!bundle) return std::nullopt;
    const std::string plain = bundle->pathForResource(name, "glsl");
    if (!plain.empty())
        if (auto data = NSDataContentsOfFile(plain)) return std::string(data->begin(), data->end());
    const std::string scrambled = bundle->pathForResource(name, "enc");
    if (scrambled.empty()) return std::nullopt;
    auto data = NSDataContentsOfFile(scrambled);
    if (!data) return std::nullopt;
    // The file's last byte is not part of the text.
    const int32_t n = data->empty() ? 0 : int32_t(data->size() - 1);
    const std::string& key = kernelFileKey();
    char* text = xorString(reinterpret_cast<const char*>(data->data()), n, key.data(), int32_t(key.size()));
    std::string out(text);  // up to the first zero byte
    std::free(text);
    return out;
}

std::shared_ptr<CIKernel> MQCIKernels::loadKernel(const std::string& name) {
    return loadKernel(name, MQCoreImageUtilities::frameworkBundle());
}

std::shared_ptr<CIKernel> MQCIKernels::loadKernel(const std::string& name, const NSBundleRef& bundle) {
    auto source = loadKernelSource(name, bundle);
    return source ? kernelWithString(*source) : nullptr;
}

// ---- Blend, blur and grey conversion ----------------------------------------

CIImageRef MQCIKernels::scaleRange(const CIImageRef& image, double sourceScale, double sourceShift) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqScaleRange(__sample s, float scale, float shift) { return vec4(s.rgb * scale + shift, s.a); }");
    return applyColor(k, {image, sourceScale, sourceShift});
}

CIImageRef MQCIKernels::addWeighted(const CIImageRef& image, const CIImageRef& secondImage, double alpha, double beta,
                                    double gamma) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqAddWeighted(__sample s, __sample t, float alpha, float beta, float gamma) "
        "{ return vec4(clamp(s.rgb * alpha + t.rgb * beta + gamma, 0.0, 1.0), s.a); }");
    return applyColor(k, {image, secondImage, alpha, beta, gamma});
}

CIImageRef MQCIKernels::addWeightedValueImage(const CIImageRef& image, const CIImageRef& secondImage, double alpha,
                                              double beta, double gamma) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqAddWeightedValueImage(__sample s, __sample t, float alpha, float beta, float gamma) "
        "{ float v = clamp(s.r * alpha + t.r * beta + gamma, 0.0, 1.0); return vec4(v, v, v, s.a); }");
    return applyColor(k, {image, secondImage, alpha, beta, gamma});
}

CIImageRef MQCIKernels::makeAlphaOpaque(const CIImageRef& image) {
    static auto k = colorKernelWithString("kernel vec4 mqMakeAlphaOpaque(__sample s) { return vec4(s.rgb, 1.0); }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::blurImage(const CIImageRef& image, double radius) {
    if (!image) return nullptr;
    auto blurred =
        image->imageByClampingToExtent()->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, radius}});
    return blurred ? blurred->imageByCroppingToRect(image->extent()) : nullptr;
}

CIImageRef MQCIKernels::differenceOfGaussians(const CIImageRef& image, double lowerRadius, double upperRadius,
                                              double weight, double gain) {
    if (!image) return nullptr;
    auto clamped = image->imageByClampingToExtent();
    auto a = clamped->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, lowerRadius}});
    auto b = clamped->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, upperRadius}});
    if (!a || !b) return nullptr;
    a = a->imageByCroppingToRect(image->extent());
    b = b->imageByCroppingToRect(image->extent());
    auto d = addWeighted(a, b, weight, -weight, gain + 0.5);
    return d ? d->imageByCroppingToRect(image->extent()) : nullptr;
}

CIImageRef MQCIKernels::differenceOfGaussians(const CIImageRef& image, double lowerRadius, double upperRadius) {
    return differenceOfGaussians(image, lowerRadius, upperRadius, 1, 0);
}

CIImageRef MQCIKernels::unsharpMaskWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                              double intensity) {
    static auto k =
        colorKernelWithString("kernel vec4 mqUnsharpMask(__sample s, __sample u, float k) { return (s - u) * k + s; }");
    return applyColor(k, {source, blurredSource, intensity});
}

CIImageRef MQCIKernels::highPassWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                           double intensity) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqHighPass(__sample s, __sample u, float k) "
        "{ return vec4(clamp((s.rgb - u.rgb) * k + 0.5, 0.0, 1.0), 1.0); }");
    return applyColor(k, {source, blurredSource, intensity});
}

CIImageRef MQCIKernels::powerMultichannelImageRGB(const CIImageRef& image, double power) {
    static auto k =
        colorKernelWithString("kernel vec4 mqPowerRGB(__sample s, float p) { return vec4(pow(s.rgb, vec3(p)), s.a); }");
    return applyColor(k, {image, power});
}

CIImageRef MQCIKernels::meanValue(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqMeanValue(__sample s) { float v = (s.r + s.g + s.b) * 0.333333; return vec4(v, v, v, s.a); }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::maxValue(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqMaxValue(__sample s) { float v = max(s.r, max(s.g, s.b)); return vec4(v, v, v, s.a); }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::grayscaleEnhanceLips(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqGrayscaleEnhanceLips(__sample s) { float v = s.g * max(s.g, max(s.r, s.b)) + "
        "(1.0 - s.g) * min(s.g, min(s.r, s.b)); return vec4(v, v, v, s.a); }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::mergeChannels(const CIImageRef& image, double weightR, double weightG, double weightB) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqMergeChannels(__sample s, float wr, float wg, float wb, float inv) "
        "{ float v = (s.r * wr + s.g * wg + s.b * wb) * inv; return vec4(v, v, v, s.a); }");
    const double sum = weightR + weightG + weightB;
    return applyColor(k, {image, weightR, weightG, weightB, sum != 0 ? 1.0 / sum : 0.0});
}

CIImageRef MQCIKernels::luminenceRG(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqLuminenceRG(__sample s) { float v = s.g * (0.587 / 0.299) + s.r; return vec4(v, v, v, s.a); }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::meanRG(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqMeanRG(__sample s) { float v = (s.r + s.g) * 0.5; return vec4(v, v, v, s.a); }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::bilateralBlurValue(const CIImageRef& image) {
    static auto k = kernelWithString(
        "kernel vec4 mqBilateralBlurValue(sampler src) { vec2 d = destCoord(); float sum = sample(src, "
        "samplerTransform(src, d)).r; float weight = 1.0; /* left, right, y - 1, y + 1: w = 1 - |sum - n| */ }");
    auto out = applyNeighbourKernel(k, {image});
    return out ? out->imageByCroppingToRect(image->extent()) : nullptr;
}

namespace {
CIImageRef halfSize(const std::shared_ptr<CIKernel>& k, const CIImageRef& image) {
    if (!k || !image) return nullptr;
    const CGRect e = image->extent();
    const CGRect half = CGRectMake(e.origin.x, e.origin.y, std::floor(e.size.width / 2), std::floor(e.size.height / 2));
    auto roi = [](int, CGRect r) {
        return CGRectMake(2 * r.origin.x, 2 * r.origin.y, 2 * r.size.width, 2 * r.size.height);
    };
    auto out = k->applyWithExtent(half, roi, {image});
    return out ? out->imageByCroppingToRect(e) : nullptr;
}
}  // namespace

CIImageRef MQCIKernels::areaAverage2x2(const CIImageRef& image) {
    static auto k = kernelWithString(
        "kernel vec4 mqAreaAverage2x2(sampler src) { vec2 p = 2.0 * floor(destCoord()); /* mean of the 2 x 2 block */ "
        "}");
    return halfSize(k, image);
}

CIImageRef MQCIKernels::scaleDownMax(const CIImageRef& image) {
    static auto k = kernelWithString(
        "kernel vec4 mqScaleDownMax(sampler src) { vec2 p = 2.0 * floor(destCoord()); /* max of the 2 x 2 block */ }");
    return halfSize(k, image ? image->imageBySamplingNearest() : nullptr);
}

// ---- Thresholds and transparency --------------------------------------------

CIImageRef MQCIKernels::thresholdValueImage(const CIImageRef& image, double threshold) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqThresholdValue(__sample s, float t) { float v = s.r > t ? 1.0 : 0.0; return vec4(v, v, v, s.a); "
        "}");
    return applyColor(k, {image, threshold});
}

CIImageRef MQCIKernels::thresholdValueImage(const CIImageRef& image, double lowerThreshold, double upperThreshold) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqThresholdValueLowerUpper(__sample s, float lo, float hi) { float v = s.r + s.g + s.b; "
        "float o = v < lo ? 0.0 : (v > hi ? 1.0 : 0.5); return vec4(o, o, o, s.a); }");
    return applyColor(k, {image, lowerThreshold, upperThreshold});
}

CIImageRef MQCIKernels::removeAlphaWithThresholdAndLeaveFadeValue(const CIImageRef& image, double threshold,
                                                                  double value) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqRemoveAlphaFade(__sample s, float t, float v) "
        "{ return s.a > t ? vec4(v, v, v, 1.0) : vec4(s.rgb + (1.0 - s.a), 1.0); }");
    return applyColor(k, {image, threshold, value});
}

CIImageRef MQCIKernels::removeAlphaWithThresholdAndLeaveHardValue(const CIImageRef& image, double threshold,
                                                                  double value) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqRemoveAlphaHard(__sample s, float t, float v) "
        "{ return (s.a < t || s.a <= 0.0) ? vec4(v, v, v, 1.0) : vec4(min(s.rgb / s.a, 1.0), 1.0); }");
    return applyColor(k, {image, threshold, value});
}

CIImageRef MQCIKernels::eraseLightColors(const CIImageRef& image, double aboveThreshold) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqEraseLightColors(__sample s, float t) { return s.r + s.g + s.b < t ? s : vec4(1.0); }");
    return applyColor(k, {image, aboveThreshold});
}

CIImageRef MQCIKernels::eraseDarkColors(const CIImageRef& image, double belowThreshold) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqEraseDarkColors(__sample s, float t) { return s.r + s.g + s.b > t ? s : vec4(1.0); }");
    return applyColor(k, {image, belowThreshold});
}

CIImageRef MQCIKernels::thresholdMultichannelImage(const CIImageRef& image, double threshold) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqThresholdMultichannel(__sample s, float t) { return vec4(step(vec3(t), s.rgb) /* above */, "
        "s.a); }");
    return applyColor(k, {image, threshold});
}

CIImageRef MQCIKernels::thresholdMultichannelImageToAlpha(const CIImageRef& image, double threshold) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqThresholdMultichannelToAlpha(__sample s, float t) { vec3 c = s.rgb > t; "
        "return vec4(c, t >= min(c.r, min(c.g, c.b)) ? 1.0 : 0.0); }");
    return applyColor(k, {image, threshold});
}

CIImageRef MQCIKernels::thresholdMultichannelImage(const CIImageRef& image, double redThreshold, double greenThreshold,
                                                   double blueThreshold) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqThresholdMultichannelRGB(__sample s, float r, float g, float b) "
        "{ return vec4(s.r > r, s.g > g, s.b > b, s.a); }");
    return applyColor(k, {image, redThreshold, greenThreshold, blueThreshold});
}

CIImageRef MQCIKernels::thresholdMultichannelImage(const CIImageRef& image, double redThresholdLower,
                                                   double redThresholdUpper, double greenThresholdLower,
                                                   double greenThresholdUpper, double blueThresholdLower,
                                                   double blueThresholdUpper) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqThresholdMultichannelLowerUpper(__sample s, float rl, float ru, float gl, float gu, float bl, "
        "float bu) { /* per channel: 0 below lower, 1 above upper, else 0.5 */ }");
    return applyColor(k, {image, redThresholdLower, redThresholdUpper, greenThresholdLower, greenThresholdUpper,
                          blueThresholdLower, blueThresholdUpper});
}

CIImageRef MQCIKernels::thresholdSpotColorChannels(const CIImageRef& image, double threshold) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqThresholdSpotColorChannels(__sample s, float t) { return vec4(s.rgb <= t, s.a); }");
    return applyColor(k, {image, threshold});
}

CIImageRef MQCIKernels::multiplyRGB(const CIImageRef& image, double redFactor, double greenFactor, double blueFactor) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqMultiplyRGB(__sample s, float r, float g, float b) "
        "{ return vec4(min(s.rgb * vec3(r, g, b), 1.0), s.a); }");
    return applyColor(k, {image, redFactor, greenFactor, blueFactor});
}

CIImageRef MQCIKernels::thresholdSaturation(const CIImageRef& image, double threshold) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqThresholdSaturation(__sample s, float t) { /* sat = length(uv) */ "
        "return sat > t ? vec4(1.0) : vec4(0.0, 0.0, 0.0, 1.0); }");
    return applyColor(k, {image, threshold});
}

CIImageRef MQCIKernels::thresholdSaturationAndLightness(const CIImageRef& image, double threshold, double power) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqThresholdSaturationLightness(__sample s, float t, float p) "
        "{ return vec4(vec3(pow(sat, p) * pow(lgt, p) > t), s.a); }");
    return applyColor(k, {image, threshold, power});
}

CIImageRef MQCIKernels::thresholdSaturationAndLightness02(const CIImageRef& image, double threshold, double power) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqThresholdSaturationLightness02(__sample s, float t, float p) "
        "{ return vec4(vec3(pow(sat, p) * lgt > t), s.a); }");
    return applyColor(k, {image, threshold, power});
}

CIImageRef MQCIKernels::thresholdSaturationAndLightness03(const CIImageRef& image, double threshold, double power) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqThresholdSaturationLightness03(__sample s, float t, float p) "
        "{ return vec4(vec3(sat * (1.0 - v) > t), s.a); }");
    return applyColor(k, {image, threshold, power});
}

CIImageRef MQCIKernels::thresholdSaturationAndLightness04(const CIImageRef& image, double threshold, double satThresh) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqThresholdSaturationLightness04(__sample s, float t, float satThresh) "
        "{ return vec4(vec3(lgt > t), s.a); }");
    return applyColor(k, {image, threshold, satThresh});
}

// ---- Colour-channel pickers --------------------------------------------------

CIImageRef MQCIKernels::maxChannelColor(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqMaxChannelColor(__sample s) { if (s.r > s.g && s.r > s.b) return vec4(s.r, 0.0, 0.0, 1.0); "
        "if (s.g > s.b) return vec4(0.0, s.g, 0.0, 1.0); return vec4(0.0, 0.0, s.b, 1.0); }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::minChannelColor(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqMinChannelColor(__sample s) { if (s.r < s.b && s.r < s.g) return vec4(s.r, 1.0, 1.0, 1.0); "
        "if (s.b < s.g && s.b < s.r) return vec4(1.0, 1.0, s.b, 1.0); return vec4(1.0, s.g, 1.0, 1.0); }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::minChannelSpotColor(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqMinChannelSpotColor(__sample s) { vec3 c = floor(50.0 * s.rgb); /* red, blue or green */ }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::maxTwoChannelsColor(const CIImageRef& image) {
    static auto k =
        colorKernelWithString("kernel vec4 mqMaxTwoChannelsColor(__sample s) { /* two strongest channels */ }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::maxChannelColor_prettyGreenCyanBathroomSink(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqMaxChannelColorGreenCyan(__sample s) { if (s.r > s.b) return vec4(s.r, 1.0, 1.0, 1.0); "
        "if (s.b > s.g) return vec4(0.0, s.g, 0.0, 1.0); return vec4(1.0, 1.0, s.b, 1.0); }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::purifyColors(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqPurifyColors(__sample s) { float m = min(s.r, min(s.g, s.b)); "
        "return m == 1.0 ? s : vec4(s.r == m ? 0.0 : s.r, s.g == m ? 0.0 : s.g, s.b == m ? 0.0 : s.b, s.a); }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::purifyColors02(const CIImageRef& image) { return purifyColors(image); }

CIImageRef MQCIKernels::invertValueIfNotWhite(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqInvertValueIfNotWhite(__sample s) "
        "{ return all(greaterThan(s.rgb, vec3(0.9))) ? s : vec4(1.0 - s.rgb, s.a); }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::darkenLightValues(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqDarkenLightValues(__sample s) { /* white stays, dark turns white, else below 1 goes to 0 */ }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::setFlatColorUnderlay01(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqFlatColorUnderlay01(__sample s) "
        "{ return all(greaterThan(s.rgb, vec3(0.9))) ? vec4(1.0) : vec4(0.5, 0.5, 0.5, 1.0); }");
    return applyColor(k, {image});
}

CIImageRef MQCIKernels::setFlatColorUnderlay02(const CIImageRef& image) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqFlatColorUnderlay02(__sample s) "
        "{ return all(lessThan(s.rgb, vec3(0.1))) ? vec4(0.75, 0.75, 0.75, 1.0) : vec4(1.0); }");
    return applyColor(k, {image});
}

// ---- Quantising ----------------------------------------------------------------

CIImageRef MQCIKernels::quantizeValueImage(const CIImageRef& image, double levels) {
    static auto k = loadMetalCIKernel("quantizeValueImage_levels");
    if (!k || !image) return nullptr;
    return k->applyWithExtent(image->extent(), nullptr, {image, levels});
}

CIImageRef MQCIKernels::quantizeRGBImage(const CIImageRef& image, double levels) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqQuantizeRGB(__sample s, float L) { return vec4(floor(s.rgb * L) / L, s.a); }");
    return applyColor(k, {image, levels});
}

CIImageRef MQCIKernels::quantizeValueImageWithOverlap(const CIImageRef& image, double levels) {
    return quantizeValueImage(image, levels, 0.5);
}

CIImageRef MQCIKernels::quantizeValueImage(const CIImageRef& image, double levels, double contrastingEdgesStrength) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqQuantizeValueOverlap(__sample s, float L, float k) { float q = floor(s.r * L) / L; "
        "float bump = (mod(s.r, 1.0 / L) - 0.5 / L) * k; float v = clamp(q - bump, 0.0, 1.0); return vec4(v, v, v, "
        "s.a); }");
    return applyColor(k, {image, levels, contrastingEdgesStrength});
}

CIImageRef MQCIKernels::quantizeValueImageWithOverlap_SOFT(const CIImageRef& image, double levels) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqQuantizeValueOverlapSoft(__sample s, float L, float k) { float c = s.r * L; "
        "float v = floor(c) / L + (c - floor(c)) * k; return vec4(v, v, v, s.a); }");
    return applyColor(k, {image, levels, 0.2});
}

CIImageRef MQCIKernels::quantizeValueImageWithOverlap_NEAT(const CIImageRef& image, double levels) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqQuantizeValueOverlapSoft(__sample s, float L, float k) { float c = s.r * L; "
        "float v = floor(c) / L + (c - floor(c)) * k; return vec4(v, v, v, s.a); }");
    return applyColor(k, {image, levels, 0.1});
}

CIImageRef MQCIKernels::quantizeValueImageWithOverlap_FirstTest(const CIImageRef& image, double levels) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqQuantizeValueOverlapFirstTest(__sample s, float L) { float c = s.r * L; "
        "float v = c - floor(c) < 0.1 ? floor(c) / L - 0.2 : floor(c) / L; return vec4(v, v, v, s.a); }");
    return applyColor(k, {image, levels});
}

CIImageRef MQCIKernels::bandImage(const CIImageRef& image, double slices) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqBandImage(__sample s, float f) { float v = mod(s.r, f) * (1.0 / f); return vec4(v, v, v, 1.0); "
        "}");
    return applyColor(k, {image, 1.0 / (slices >= 1 ? slices : 1.0)});
}

CIImageRef MQCIKernels::replaceNotColor(const CIColor& color, const CIImageRef& image, const CIColor& withColor) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqReplaceNotColor(__sample s, vec4 keep, vec4 other) { return s == keep ? keep : other; }");
    return applyColor(k, {image, color, withColor});
}

CIImageRef MQCIKernels::replaceNotColor(const CIColor& color, const CIImageRef& image, const CIColor& withColor,
                                        const CIImageRef& orElseWithImage) {
    static auto k = colorKernelWithString(
        "kernel vec4 mqReplaceNotColorWithImage(__sample s, vec4 keep, vec4 other, __sample t) "
        "{ return s == keep ? t : other; }");
    return applyColor(k, {image, color, withColor, orElseWithImage});
}

// ---- Normal maps, EPX and enlargement ----------------------------------------

CIImageRef MQCIKernels::convertValueToNormalMap(const CIImageRef& image, double amplitude) {
    static auto k = kernelWithString(
        "kernel vec4 mqValueToNormalMap(sampler src, float amplitude) "
        "{ /* (L - R, T - B) * 0.70921985815603 * amplitude + 0.5 */ }");
    return applyNeighbourKernel(k, {image, amplitude});
}

CIImageRef MQCIKernels::convertValueToNormalMap(const CIImageRef& image, double amplitude, double radius) {
    static auto k = kernelWithString(
        "kernel vec4 mqValueToNormalMapRadius(sampler src, float amplitude, float radius) "
        "{ /* neighbours radius pixels away; blue = own value */ }");
    return applyNeighbourKernel(k, {image, amplitude, radius}, std::ceil(std::fabs(radius)));
}

CIImageRef MQCIKernels::convertValueToNormalizedNormalMap(const CIImageRef& image) {
    static auto k = kernelWithString(
        "kernel vec4 mqValueToNormalizedNormalMap(sampler src) { /* normalize(L - R, T - B) + 0.5 */ }");
    return applyNeighbourKernel(k, {image});
}

CIImageRef MQCIKernels::antiAliasValueEPX2x(const CIImageRef& image) {
    static auto k =
        kernelWithString("kernel vec4 mqAntiAliasValueEPX2x(sampler src) { /* mean of the EPX sub-pixels */ }");
    return applyNeighbourKernel(k, {image});
}

CIImageRef MQCIKernels::antiAliasValueEPX2xLighten(const CIImageRef& image) {
    static auto k = kernelWithString(
        "kernel vec4 mqAntiAliasValueEPX2xLighten(sampler src) { /* max(c, mean of the EPX sub-pixels) */ }");
    return applyNeighbourKernel(k, {image});
}

CIImageRef MQCIKernels::upscaleValueEPX2x(const CIImageRef& image) {
    static auto k = kernelWithString("kernel vec4 mqUpscaleValueEPX2x(sampler src) { /* twofold EPX */ }");
    if (!k || !image) return nullptr;
    CIImageRef src = image;
    const CGRect e = image->extent();
    if (e.origin.x != 0 || e.origin.y != 0)
        src = image->imageByApplyingFilter(
            "CIAffineTransform", {{kCIInputTransformKey, CGAffineTransformMakeTranslation(-e.origin.x, -e.origin.y)}});
    if (!src) return nullptr;
    src = src->imageBySamplingNearest();
    const CGRect out = CGRectMake(0, 0, 2 * e.size.width, 2 * e.size.height);
    auto roi = [](int, CGRect r) {
        return CGRectMake(std::floor(r.origin.x / 2) - 1, std::floor(r.origin.y / 2) - 1, r.size.width / 2 + 3,
                          r.size.height / 2 + 3);
    };
    auto result = k->applyWithExtent(out, roi, {src});
    return result ? result->imageByCroppingToRect(out) : nullptr;
}

CIImageRef MQCIKernels::antiAliasValueFXAA(const CIImageRef& image) { return image; }

namespace {
/// The input clamped to its extent and sampled nearest, as the enlargers read it.
CIImageRef prepared(const CIImageRef& image) {
    const CGPoint o = image->extent().origin;
    auto atOrigin = image->imageByApplyingTransform(CGAffineTransformMakeTranslation(-o.x, -o.y));
    return atOrigin->imageByClampingToExtent()->imageBySamplingNearest();
}
/// An enlarger's output, computed at the origin, moved back to the input's origin.
CIImageRef backToOrigin(const CIImageRef& out, const CIImageRef& input) {
    if (!out) return nullptr;
    const CGPoint o = input->extent().origin;
    if (o.x == 0 && o.y == 0) return out;
    return out->imageByApplyingTransform(CGAffineTransformMakeTranslation(o.x, o.y));
}
}  // namespace

CIImageRef MQCIKernels::upscaleThresholdImageHAxis(const CIImageRef& image, double factor) {
    if (!image || factor <= 0) return nullptr;
    static auto k = loadMetalCIKernel("MQCIEdgeUpscale_VAxis");
    if (!k) return nullptr;
    const CGRect e = image->extent();
    const CGRect out = CGRectMake(0, 0, e.size.width, e.size.height * factor);
    auto roi = [factor](int, CGRect r) {
        return CGRectInset(CGRectMake(r.origin.x, r.origin.y, r.size.width, r.size.height / factor), 0, -16);
    };
    auto v = k->applyWithExtent(out, roi, {prepared(image), factor, 16.0});
    if (!v) return nullptr;
    return backToOrigin(v->imageByInsertingIntermediate()->imageBySamplingNearest()->imageByApplyingTransform(
                            CGAffineTransformMakeScale(factor, 1)),
                        image);
}

CIImageRef MQCIKernels::upscaleThresholdImage(const CIImageRef& image, unsigned factor) {
    if (!image || factor == 0) return nullptr;
    static auto k = loadMetalCIKernel("MQCIEdgeUpscaleSimple_OLD");
    if (!k) return nullptr;
    const double f = factor;
    const CGRect e = image->extent();
    const CGRect out = CGRectMake(0, 0, e.size.width * f, e.size.height * f);
    auto roi = [f](int, CGRect r) {
        return CGRectInset(CGRectMake(r.origin.x, r.origin.y, r.size.width / f, r.size.height / f), -8, -8);
    };
    auto result = k->applyWithExtent(out, roi, {prepared(image), f, 8.0});
    return result ? backToOrigin(result->imageByInsertingIntermediate(), image) : nullptr;
}

CIImageRef MQCIKernels::upscaleImage(const CIImageRef& image, unsigned factor) {
    if (!image || factor == 0) return nullptr;
    static auto k = loadMetalCIKernel("MQCIEdgeUpscaleInProgress");
    if (!k) return nullptr;
    const double f = factor;
    const CGRect e = image->extent();
    const CGRect out = CGRectMake(0, 0, e.size.width * f, e.size.height * f);
    auto roi = [f](int, CGRect r) {
        return CGRectInset(CGRectMake(r.origin.x, r.origin.y, r.size.width / f, r.size.height / f), -1, -1);
    };
    auto result = k->applyWithExtent(out, roi, {prepared(image), f});
    return result ? backToOrigin(result->imageByInsertingIntermediate(), image) : nullptr;
}

// ---- Textures, dither and scaling ----------------------------------------------

CIImageRef MQCIKernels::makeTile(const CIImageRef& tile, CGRect extent, bool withJitter) {
    return MQCoreImageUtilities::makeTileNoPadding(tile, extent, withJitter);
}

CIImageRef MQCIKernels::randomMapWithExtent(CGRect extent, bool withJitter) {
    auto texture = MQCoreImageUtilities::cachedMQCommonImageNamed("texture_random_rgb.png");
    return texture ? makeTile(texture, extent, withJitter) : nullptr;
}

CIImageRef MQCIKernels::PSDiffuse(const CIImageRef& image, bool jitter) {
    if (!image) return nullptr;
    auto map = randomMapWithExtent(image->extent(), jitter);
    if (!map) return nullptr;
    return applyMetalKernelNamed("PSDiffuse", image->extent(), {image->imageByClampingToExtent(), map});
}

CIImageRef MQCIKernels::PSDiffuse(const CIImageRef& image) { return PSDiffuse(image, true); }

CIImageRef MQCIKernels::CILanczosScaleImage(const CIImageRef& image, CGSize toSize) {
    return MQCoreImageUtilities::CILanczosScaleImage(image, toSize);
}

CIImageRef MQCIKernels::parametricImage(const CIImageRef& image, unsigned factor) {
    if (!image || factor == 0) return nullptr;
    static auto background = loadMetalCIKernel("MQCIParametricBitmapPrecomputeBackground");
    static auto edges = loadMetalCIKernel("MQCIParametricBitmapPrecomputeEdgeStrength");
    static auto initial = loadMetalCIKernel("MQCIParametricBitmapPrecomputeInitalizeCentermap");
    static auto relax = loadMetalCIKernel("MQCIParametricBitmapPrecomputeRelaxCentermap");
    static auto render = loadMetalCIKernel("MQCIParametricBitmapRenderImplicitPixels");
    if (!background || !edges || !initial || !relax || !render) return nullptr;
    const double f = factor;
    const CGRect e = image->extent();
    const CGRect at0 = CGRectMake(0, 0, e.size.width, e.size.height);
    auto p = prepared(image);
    const auto reach = reachROI(1);
    auto bg = background->applyWithExtent(at0, reach, {p});
    auto strength = edges->applyWithExtent(at0, reach, {p});
    auto centres = initial->applyWithExtent(at0, nullptr, {p});
    for (int i = 0; i < 5 && centres && strength; ++i)
        centres = relax->applyWithExtent(at0, reach, {centres, strength->imageBySamplingNearest()});
    if (!bg || !strength || !centres) return nullptr;
    const CGRect out = CGRectMake(0, 0, e.size.width * f, e.size.height * f);
    // Each destination rectangle reads its own source cells and their neighbours.
    auto roi = [f](int, CGRect r) {
        return CGRectInset(CGRectMake(r.origin.x / f, r.origin.y / f, r.size.width / f, r.size.height / f), -1, -1);
    };
    auto result = render->applyWithExtent(
        out, roi,
        {p, centres->imageBySamplingNearest(), strength->imageBySamplingNearest(), bg->imageBySamplingNearest(), f});
    return result ? backToOrigin(result->imageByInsertingIntermediate(), image) : nullptr;
}
