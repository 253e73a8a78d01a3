#include "MQCINormalMaps_old.h"

#include "MQCIKernelBodies.h"
#include "MQCIKernels.h"

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIKernel.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace {

CIImageRef mergeAll(const std::vector<CIImageRef>& images) {
    static const char* const kTexts[] = {
        nullptr,
        nullptr,
        "kernel vec4 merge2Maps(__sample a, __sample b) { return (a + b) * 0.5; }",
        nullptr,
        "kernel vec4 merge4Maps(__sample a, __sample b, __sample c, __sample d) { return (a + b + c + d) * 0.25; }",
        "kernel vec4 merge5Maps(__sample a, __sample b, __sample c, __sample d, __sample e) "
        "{ return (a + b + c + d + e) * 0.2; }",
        "kernel vec4 merge6Maps(__sample a, __sample b, __sample c, __sample d, __sample e, __sample f) "
        "{ return (a + b + c + d + e + f) / 6.0; }",
        nullptr,
        "kernel vec4 merge8Maps(__sample a, __sample b, __sample c, __sample d, __sample e, __sample f, __sample g, "
        "__sample h) { return (a + b + c + d + e + f + g + h) * 0.125; }",
    };
    static std::shared_ptr<CIColorKernel> kernels[9];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int n = 0; n < 9; ++n)
            if (kTexts[n]) kernels[n] = mqck::colorKernelWithString(kTexts[n]);
    });
    const size_t n = images.size();
    if (n > 8 || !kernels[n]) return nullptr;
    std::vector<CIValue> args;
    for (const auto& i : images) {
        if (!i) return nullptr;
        args.emplace_back(i);
    }
    return kernels[n]->applyWithExtent(images[0]->extent(), args);
}

CIImageRef pointKernel(const std::shared_ptr<CIKernel>& k, const CIImageRef& image) {
    if (!k || !image) return nullptr;
    return k->applyWithExtent(image->extent(), nullptr, {image});
}

}  // namespace

CIImageRef MQCINormalMaps_old::merge(const CIImageRef& a, const CIImageRef& b) { return mergeAll({a, b}); }
CIImageRef MQCINormalMaps_old::merge(const CIImageRef& a, const CIImageRef& b, const CIImageRef& c,
                                     const CIImageRef& d) {
    return mergeAll({a, b, c, d});
}
CIImageRef MQCINormalMaps_old::merge(const CIImageRef& a, const CIImageRef& b, const CIImageRef& c, const CIImageRef& d,
                                     const CIImageRef& e) {
    return mergeAll({a, b, c, d, e});
}
CIImageRef MQCINormalMaps_old::merge(const CIImageRef& a, const CIImageRef& b, const CIImageRef& c, const CIImageRef& d,
                                     const CIImageRef& e, const CIImageRef& f) {
    return mergeAll({a, b, c, d, e, f});
}
CIImageRef MQCINormalMaps_old::merge(const CIImageRef& a, const CIImageRef& b, const CIImageRef& c, const CIImageRef& d,
                                     const CIImageRef& e, const CIImageRef& f, const CIImageRef& g,
                                     const CIImageRef& h) {
    return mergeAll({a, b, c, d, e, f, g, h});
}

CIImageRef MQCINormalMaps_old::blurImage(const CIImageRef& image, double radius) {
    return MQCIKernels::blurImage(image, radius);
}

CIImageRef MQCINormalMaps_old::convertValueToNormalMap(const CIImageRef& image, double amplitude) {
    static auto k = mqck::kernelWithString(
        "kernel vec4 mqOldValueToNormalMap(sampler src, float amplitude) "
        "{ /* (R - L, B - T) * 0.70921985815603 * amplitude + 0.5 */ }");
    if (!k || !image) return nullptr;
    return k->applyWithExtent(image->extent(), [](int, CGRect r) { return CGRectInset(r, -1, -1); },
                              {image, amplitude});
}

CIImageRef MQCINormalMaps_old::encodeNormalMapMagnitudeInBlueChannel(const CIImageRef& image) {
    static auto k = mqck::kernelWithString(
        "kernel vec4 mqOldNormalMagnitude(sampler src) { vec4 s = sample(src, samplerCoord(src)); "
        "return vec4(s.rg, length(2.0 * s.rg - 1.0) * 0.707106781186548, 1.0); }");
    return pointKernel(k, image);
}

CIImageRef MQCINormalMaps_old::debugMagnitudeChannelToValueMap(const CIImageRef& image) {
    static auto k = mqck::kernelWithString(
        "kernel vec4 mqOldMagnitudeToValue(sampler src) { float b = sample(src, samplerCoord(src)).b; "
        "return vec4(b, b, b, 1.0); }");
    return pointKernel(k, image);
}

CIImageRef MQCINormalMaps_old::debugMagnitudeChannelToInvertedValueMap(const CIImageRef& image) {
    static auto k = mqck::kernelWithString(
        "kernel vec4 mqOldMagnitudeToInvertedValue(sampler src) { float b = 1.0 - sample(src, samplerCoord(src)).b; "
        "return vec4(b, b, b, 1.0); }");
    return pointKernel(k, image);
}

CIImageRef MQCINormalMaps_old::normalMapPyramid(const CIImageRef& image, int levels, double ratio, bool clampBlur,
                                                bool convertTwice) {
    if (!image) return nullptr;
    const CGRect e = image->extent();
    auto blur = [&](const CIImageRef& i, double r) -> CIImageRef {
        if (clampBlur) return MQCIKernels::blurImage(i, r);
        auto b = i->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, r}});
        return b ? b->imageByCroppingToRect(e) : nullptr;
    };
    std::vector<CIImageRef> list;
    double r = 0.5;
    for (int level = 0; level < levels; ++level, r *= ratio) {
        const double f = std::max(1.0, std::trunc(2 * r));
        auto current = blur(image, r);
        if (!current) return nullptr;
        current = current->imageByApplyingTransform(CGAffineTransformMakeScale(1 / f, 1 / f));
        current = convertValueToNormalMap(current, 1);
        if (current && convertTwice) current = convertValueToNormalMap(current, 1);
        if (!current) return nullptr;
        current = current->imageBySamplingNearest()->imageByApplyingTransform(CGAffineTransformMakeScale(f, f));
        current = blur(current->imageByCroppingToRect(e), r);
        if (!current) return nullptr;
        list.push_back(current);
    }
    return mergeAll(list);
}

CIImageRef MQCINormalMaps_old::normalMap2Double(const CIImageRef& image) {
    return normalMapPyramid(image, 2, 2, true, false);
}
CIImageRef MQCINormalMaps_old::normalMap6Double(const CIImageRef& image) {
    return normalMapPyramid(image, 6, 2, true, false);
}
CIImageRef MQCINormalMaps_old::normalMap4Triple(const CIImageRef& image) {
    return normalMapPyramid(image, 4, 3, true, false);
}
CIImageRef MQCINormalMaps_old::normalMap6Triple(const CIImageRef& image) {
    return normalMapPyramid(image, 6, 3, true, false);
}
CIImageRef MQCINormalMaps_old::normalMap4Quad(const CIImageRef& image) {
    return normalMapPyramid(image, 4, 4, true, false);
}
CIImageRef MQCINormalMaps_old::normalNormalMap4Quad(const CIImageRef& image) {
    return normalMapPyramid(image, 4, 4, false, true);
}
CIImageRef MQCINormalMaps_old::normalMap5Quad(const CIImageRef& image) {
    return normalMapPyramid(image, 5, 4, true, false);
}
CIImageRef MQCINormalMaps_old::normalMap6Quad(const CIImageRef& image) {
    return normalMapPyramid(image, 6, 4, true, false);
}
CIImageRef MQCINormalMaps_old::normalMap8Quad(const CIImageRef& image) {
    return normalMapPyramid(image, 8, 4, true, false);
}
