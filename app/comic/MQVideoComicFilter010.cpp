/*
 * Measures edges in the blobs image by comparing it with a smaller normal map made from it.
 * outputImage derives the shrink from the frame height and the style, builds the normal map from
 * the shrunk blobs and hands both to findEdges. That helper serves three kernels, which share one
 * way of sampling the two maps and differ only in how they mix the samples.
 */
#include "MQVideoComicFilter010.h"

#include "app/rendering/MQCIKernels.h"

#include <CoreImage/CIKernelDefinition.h>

#include <cmath>

using cik::Sampler;
using cik::vec2;
using cik::vec4;

namespace {

/// The value map's pixel here and the normal map's sample at the scaled point.
struct EdgeSamples {
    vec4 v, n;
};
// The value map is read at the exact pixel, while the normal map is interpolated because a scaled
// point seldom falls on a pixel centre: with a scale of 0.125, x = 800.5 reads the normal map at
// 100.0625.
inline EdgeSamples samples(const cik::GeneralPixel& p, float sx, float sy) {
    const vec2 d = p.destCoord();
    return {p.sampler(0).pixel(int(cik::floor(d.x)), int(cik::floor(d.y))),
            p.sampler(1).sample(vec2(d.x * sx, d.y * sy))};
}

CIK_GENERAL_KERNEL(comic010_findEdgesWithValueMap, (Sampler s1, Sampler s2, float s2scaleX, float s2scaleY), {
    const float a = std::fabs(samples(p, s2scaleX, s2scaleY).n.x);
    return vec4(a, a, a, 1.0f);
})
CIK_GENERAL_KERNEL(comic010_findEdgesWithValueMap_1, (Sampler s1, Sampler s2, float s2scaleX, float s2scaleY), {
    const EdgeSamples e = samples(p, s2scaleX, s2scaleY);
    return (e.v + e.n) * 0.5f;
})
CIK_GENERAL_KERNEL(comic010_findEdgesWithValueMap_2, (Sampler s1, Sampler s2, float s2scaleX, float s2scaleY), {
    const EdgeSamples e = samples(p, s2scaleX, s2scaleY);
    return vec4(e.n.x, e.n.y, e.v.x, 1.0f);
})

CIImageRef findEdges(const cik::GeneralKernelDefinition& def, const CIImageRef& valueMap, const CIImageRef& normalMap) {
    if (!valueMap || !normalMap) return nullptr;
    // With both maps at the origin, a plain multiplication takes a point of one to the matching
    // point of the other.
    const CIImageRef values = imageops::moveToOrigin(valueMap), normals = imageops::moveToOrigin(normalMap);
    const CGRect ve = values->extent(), ne = normals->extent();
    // An empty value map would make the ratios below divide by zero.
    if (ve.size.width <= 0 || ve.size.height <= 0) return nullptr;
    const double sx = ne.size.width / ve.size.width, sy = ne.size.height / ve.size.height;
    // The value map is read under the destination, the normal map around the scaled
    // destination (one pixel more for the bilinear reads).
    auto roi = [sx, sy](int i, CGRect r) {
        // Input 0 is the value map, in the order of the argument list passed to
        // applyGeneralKernel.
        if (i == 0) return r;
        const CGRect scaled = CGRectMake(r.origin.x * sx, r.origin.y * sy, r.size.width * sx, r.size.height * sy);
        return CGRectIntegral(CGRectInset(scaled, -1, -1));
    };
    return imageops::applyGeneralKernel(def, ve, roi, {values, normals, sx, sy});
}

}  // namespace

MQVideoComicFilter010::MQVideoComicFilter010(const std::string& settingsFile)
    : MQComicSettingsFilter("MQVideoComicFilter010", settingsFile,
                            {.lines = Variant::Lines::Rounded, .ownBlobOperations = true}) {}

CIImageRef MQVideoComicFilter010::findEdgesWithValueMap(const CIImageRef& valueMap, const CIImageRef& normalMap) const {
    return findEdges(comic010_findEdgesWithValueMap, valueMap, normalMap);
}
CIImageRef MQVideoComicFilter010::findEdgesWithValueMap_1(const CIImageRef& valueMap,
                                                          const CIImageRef& normalMap) const {
    return findEdges(comic010_findEdgesWithValueMap_1, valueMap, normalMap);
}
CIImageRef MQVideoComicFilter010::findEdgesWithValueMap_2(const CIImageRef& valueMap,
                                                          const CIImageRef& normalMap) const {
    return findEdges(comic010_findEdgesWithValueMap_2, valueMap, normalMap);
}

CIImageRef MQVideoComicFilter010::outputImage() const {
    const CIImageRef input = inputImage();
    if (!input || !lineoSettings_) return nullptr;
    const MQLineoSettingsV1& st = *lineoSettings_;
    const double base = st.filterBaseResolution();
    if (!(base > 0)) return nullptr;
    const double scale = double(float(input->extent().size.height)) / base;
    filterScale_.store(scale);
    // The shrink divides by the lower blob radius at this scale: without a positive,
    // finite product there is no normal map to read.
    const double reach = scale * st.lowFreqBlurRadiusLower();
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // products.
    if (!(reach > 0) || !std::isfinite(reach)) return nullptr;
    // A scale of 2 and a lower radius of 4 give a reach of 8, so the blobs shrink to an eighth.
    const double k = 1.0 / reach;
    const CIImageRef blobs = processBlobsForImage(imageops::maximumComponent(input));
    if (!blobs) return nullptr;
    const CIImageRef shrunk =
        blobs->imageByApplyingFilter("CIAffineTransform", {{kCIInputTransformKey, CGAffineTransformMakeScale(k, k)}});
    // The shrink factor is not passed on: findEdges recovers it from the two extents, which also
    // absorbs a shrunk size that is not exactly k times the original.
    return findEdgesWithValueMap(blobs, app::MQCIKernels::convertValueToNormalizedNormalMap(shrunk));
}
