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
        "q7Lm#Vx2!Rk9@Tz4$Wp6%Yb8^Nd3&Hf5*Jg1(Cs0)Ue7-Ai2+Ol4=Kr6[Mt8]Qv1{Xw3}Bz5;Dn9:Ep0<Fy2>Gh4?";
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
    auto blurred = image->imageByClampingToExtent()->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, radius}});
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
    static auto k = colorKernelWithString(
        "kernel vec4 mqUnsharpMask(__sample s, __sample u, float k) { return (s - u) * k + s; }");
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
    static auto k = colorKernelWithString(
        "kernel vec4 mqPowerRGB(__sample s, float p) { return vec4(pow(s.rgb, vec3(p)), s.a); }");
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
        "kernel vec4 mqAreaAverage2x2(sampler src) { vec2 p = 2.0 * floor(destCoord()); /* mean of the 2 x 2 block */ }");
    return halfSize(k, image);
}

CIImageRef MQCIKernels::scaleDownMax(const CIImageRef& image) {
    static auto k = kernelWithString(
        "kernel vec4 mqScaleDownMax(sampler src) { vec2 p = 2.0 * floor(destCoord()); /* max of the 2 x 2 block */ }");
    return halfSize(k, image ? image->imageBySamplingNearest() : nullptr);
}
