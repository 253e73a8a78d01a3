/*
 * Turns the red channel of an image into a map of its slopes, and averages such maps taken at
 * several scales. normalMapPyramid carries the main path: each level blurs the input, shrinks it,
 * converts it, enlarges the result and blurs again, and mergeAll joins the levels. The named
 * variants below it only fix the level count, the ratio and two flags. Inline kernels are built
 * once, in function-local statics on first use, and are the only state kept between calls. A step
 * that fails gives nullptr, which ends the whole chain.
 */
#include "MQCINormalMaps_old.h"

#include "MQCIKernelBodies.h"
#include "MQCIKernels.h"

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIKernel.h>
#include <CoreImage/CIKernelDefinition.h>

#include <cmath>
#include <vector>

using cik::Sampler;
using cik::vec2;
using cik::vec4;
using mqck::grey;
using mqck::redAt;

namespace {

/// The average of the maps (the pyramids merge 2, 4, 5, 6 or 8); nullptr for another count or a
/// missing map.
CIImageRef mergeAll(const std::vector<CIImageRef>& m) {
    for (const auto& i : m)
        if (!i) return nullptr;
    // The size picks a kernel with that many inputs, so a pyramid of 3 or 7 levels computes all
    // its maps and still ends in nullptr here.
    switch (m.size()) {
    case 2: return mqck::merge2Maps(m[0], m[1]);
    case 4: return mqck::merge4Maps(m[0], m[1], m[2], m[3]);
    case 5: return mqck::merge5Maps(m[0], m[1], m[2], m[3], m[4]);
    case 6: return mqck::merge6Maps(m[0], m[1], m[2], m[3], m[4], m[5]);
    case 8: return mqck::merge8Maps(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]);
    default: return nullptr;
    }
}

// Passes no region function, so it suits kernels whose output pixel depends on the same input
// pixel alone, as the ones below that read by sampleHere do.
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

// Differences are taken between the neighbours on both sides of the pixel, and 0.5 stands for no
// slope. With amplitude 1, L = 0.2 and R = 0.6, red is 0.4 * 0.7092 + 0.5, about 0.784; a fall of
// the same size gives about 0.216.
CIK_GENERAL_KERNEL(mqOldValueToNormalMap, (Sampler src, float amplitude), {
    const float k = 0.70921985815603f * amplitude;
    const float L = redAt(p, 0, -1, 0), R = redAt(p, 0, 1, 0), T = redAt(p, 0, 0, -1), B = redAt(p, 0, 0, 1);
    return vec4((R - L) * k + 0.5f, (B - T) * k + 0.5f, 0.0f, 1.0f);
})

CIImageRef MQCINormalMaps_old::convertValueToNormalMap(const CIImageRef& image, double amplitude) {
    static auto k = CIKernel::kernelWithString(mqOldValueToNormalMap.text);
    if (!k || !image) return nullptr;
    // The kernel reads one pixel to each side, so the negative inset grows the requested region by
    // one. Without it, a tile would lack the neighbours along its border.
    return k->applyWithExtent(image->extent(), [](int, CGRect r) { return CGRectInset(r, -1, -1); },
                              {image, amplitude});
}

// Undoes the 0.5 offset to get a slope from -1 to 1 on both axes. The longest such slope, (1, 1),
// has length 1.414, and the factor 1/sqrt(2) brings that to 1, so blue stays within 0 to 1; red =
// green = 0.5 gives 0.
CIK_GENERAL_KERNEL(mqOldNormalMagnitude, (Sampler src), {
    const vec4 s = p.sampleHere(0);
    const vec2 slope(2 * s.x - 1, 2 * s.y - 1);
    return vec4(s.x, s.y, cik::length(slope) * 0.707106781186548f, 1.0f);
})

CIImageRef MQCINormalMaps_old::encodeNormalMapMagnitudeInBlueChannel(const CIImageRef& image) {
    static auto k = CIKernel::kernelWithString(mqOldNormalMagnitude.text);
    return pointKernel(k, image);
}

CIK_GENERAL_KERNEL(mqOldMagnitudeToValue, (Sampler src), { return grey(p.sampleHere(0).z, 1.0f); })

CIImageRef MQCINormalMaps_old::debugMagnitudeChannelToValueMap(const CIImageRef& image) {
    static auto k = CIKernel::kernelWithString(mqOldMagnitudeToValue.text);
    return pointKernel(k, image);
}

CIK_GENERAL_KERNEL(mqOldMagnitudeToInvertedValue, (Sampler src), { return grey(1.0f - p.sampleHere(0).z, 1.0f); })

CIImageRef MQCINormalMaps_old::debugMagnitudeChannelToInvertedValueMap(const CIImageRef& image) {
    static auto k = CIKernel::kernelWithString(mqOldMagnitudeToInvertedValue.text);
    return pointKernel(k, image);
}

CIImageRef MQCINormalMaps_old::normalMapPyramid(const CIImageRef& image, int levels, double ratio, bool clampBlur,
                                                bool convertTwice) {
    if (!image) return nullptr;
    const CGRect e = image->extent();
    // The plain branch does not extend the edges first, so transparency from outside the image
    // mixes into its border before the crop back to e.
    auto blur = [&](const CIImageRef& i, double r) -> CIImageRef {
        if (clampBlur) return MQCIKernels::blurImage(i, r);
        auto b = i->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, r}});
        return b ? b->imageByCroppingToRect(e) : nullptr;
    };
    std::vector<CIImageRef> list;
    double r = 0.5;
    for (int level = 0; level < levels; ++level, r *= ratio) {
        // The shrink factor follows the blur radius: ratio 4 gives r = 0.5, 2, 8, 32 and f = 1, 4,
        // 16, 64. The blur comes before the shrink, so fine detail is smoothed out and does not
        // alias.
        const double f = std::max(1.0, std::trunc(2 * r));
        auto current = blur(image, r);
        if (!current) return nullptr;
        current = current->imageByApplyingTransform(CGAffineTransformMakeScale(1 / f, 1 / f));
        current = convertValueToNormalMap(current, 1);
        // The second conversion reads the red of the first result, so it yields the change of the
        // horizontal slope.
        if (current && convertTwice) current = convertValueToNormalMap(current, 1);
        if (!current) return nullptr;
        // Scaling by 1/f and then by f about the same origin puts the map back in place. Nearest
        // sampling turns a small pixel into an f by f block, and the blur that follows smooths the
        // block edges.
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
// Unlike normalMap4Quad, it blurs without extended edges and converts each level twice.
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
