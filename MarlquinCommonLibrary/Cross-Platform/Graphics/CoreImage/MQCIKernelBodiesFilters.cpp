// Bodies of the kernel library's convolution filters: the Gaussian weight
// map and blur, the bilateral (edge-keeping) blurs and the iterated
// segmentation smoothing. Colour weights compare colours (rgb) with the
// centre pixel of the unfiltered image: exp(-|c - n|^2 / (2 sigma^2)).

#include "MQCIKernelBodies.h"

#include <algorithm>
#include <cmath>

namespace mqck {
namespace {

vec4 pixelAt(const GeneralPixel& p, int k, int dx, int dy) {
    const vec2 d = p.destCoord();
    return p.sampler(k).pixel(int(std::floor(d.x)) + dx, int(std::floor(d.y)) + dy);
}

float colorWeight(vec4 c, vec4 n, float sigma) {
    if (!(sigma > 0)) return 1.0f;
    const cik::vec3 d = c.rgb() - n.rgb();
    return std::exp(-cik::dot(d, d) / (2 * sigma * sigma));
}

/// The normal weight of an offset for a kernel of k taps.
float gaussian(float offset, float k) {
    const float sigma = std::max(0.3f * ((k - 1) * 0.5f - 1) + 0.8f, 0.1f);
    return std::exp(-offset * offset / (2 * sigma * sigma));
}

enum class Falloff { Gaussian, Tent, Box };

/// One axis of a separable bilateral pass. `src` is read along the axis,
/// `ref` (the unfiltered image) gives the centre colour; with `stopAtEdges`
/// the walk in each direction stops at the first dissimilar pixel.
vec4 bilateralLine(const GeneralPixel& p, int src, int ref, int radius, float sigma, int ax, int ay, Falloff falloff,
                   bool stopAtEdges, int stride = 1) {
    const vec4 centre = pixelAt(p, ref, 0, 0);
    vec4 sum = pixelAt(p, src, 0, 0);
    float weight = 1.0f;
    for (int dir = -1; dir <= 1; dir += 2) {
        for (int i = 1; i <= radius; ++i) {
            const int o = i * stride * dir;
            const vec4 n = pixelAt(p, src, o * ax, o * ay);
            const float cw = colorWeight(centre, pixelAt(p, ref, o * ax, o * ay), sigma);
            if (stopAtEdges && cw < 0.5f) break;
            float sw = 1.0f;
            if (falloff == Falloff::Gaussian) sw = gaussian(float(i), float(2 * radius + 1));
            if (falloff == Falloff::Tent) sw = 1.0f - float(i) / float(radius + 1);
            sum += n * (sw * cw);
            weight += sw * cw;
        }
    }
    return sum / weight;
}

int rounded(double radius) { return std::max(0, int(std::lround(radius))); }

/// The normalised Gaussian weight of the map pixel under the destination, for a k x k map.
vec4 gaussianMapAt(const GeneralPixel& p, float k) {
    const vec2 d = p.destCoord();
    const float c = (k - 1) * 0.5f;
    float total = 0;
    for (int y = 0; y < int(k); ++y)
        for (int x = 0; x < int(k); ++x) total += gaussian(float(x) - c, k) * gaussian(float(y) - c, k);
    const float w = gaussian(std::floor(d.x) - c, k) * gaussian(std::floor(d.y) - c, k) / total;
    return vec4(w, w, w, 1.0f);
}

/// (image, map, radius[, sigma]): the weighted mean over the square, weights
/// read from the map (and, for the bilateral blurs, the colour weights).
vec4 mapWeighted(const GeneralPixel& p, double radius, bool bilateral, float sigma, bool blurAlpha) {
    const int r = rounded(radius);
    const vec4 centre = pixelAt(p, 0, 0, 0);
    const auto& map = p.sampler(1);
    vec4 sum;
    float weight = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const vec4 n = pixelAt(p, 0, dx, dy);
            const float w = map.pixel(dx + r, dy + r).x * (bilateral ? colorWeight(centre, n, sigma) : 1.0f);
            sum += n * w;
            weight += w;
        }
    vec4 out = weight > 0 ? sum / weight : centre;
    if (bilateral && !blurAlpha) out.w = centre.w;
    return out;
}

/// The colour-weighted mean over the square of the rounded radius.
vec4 boxBilateral(const GeneralPixel& p, double radius, float sigma) {
    const int r = rounded(radius);
    const vec4 centre = pixelAt(p, 0, 0, 0);
    vec4 sum;
    float weight = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const vec4 n = pixelAt(p, 0, dx, dy);
            const float w = colorWeight(centre, n, sigma);
            sum += n * w;
            weight += w;
        }
    return sum / weight;
}

CIK_GENERAL_KERNEL(MQConvGaussianMap2D, (float size), { return gaussianMapAt(p, size); })

CIK_GENERAL_KERNEL(MQConvGaussianBlur, (Sampler image, Sampler map, double radius),
                   { return mapWeighted(p, radius, false, 0.0f, true); })
CIK_GENERAL_KERNEL(MQConvBilateralBlurGaussian, (Sampler image, Sampler map, double radius, float sigma),
                   { return mapWeighted(p, radius, true, sigma, false); })
CIK_GENERAL_KERNEL(MQConvBilateralBlurGaussianWithAlpha, (Sampler image, Sampler map, double radius, float sigma),
                   { return mapWeighted(p, radius, true, sigma, true); })
CIK_GENERAL_KERNEL(MQConvBilateralBlurBox, (Sampler image, double radius, float sigma),
                   { return boxBilateral(p, radius, sigma); })

// Separable passes: a first pass reads its image along one axis; the second
// reads the first's result and takes the centre colours from the image.
CIK_GENERAL_KERNEL(MQConvBilateralBlurGaussianSeparableXPass, (Sampler image, Sampler map, double radius, float sigma),
                   { return bilateralLine(p, 0, 0, rounded(radius), sigma, 1, 0, Falloff::Gaussian, false); })
CIK_GENERAL_KERNEL(MQConvBilateralBlurGaussianSeparableYPass,
                   (Sampler first, Sampler image, Sampler map, double radius, float sigma),
                   { return bilateralLine(p, 0, 1, rounded(radius), sigma, 0, 1, Falloff::Gaussian, false); })
CIK_GENERAL_KERNEL(MQConvBilateralBlurTentSeparableXPass, (Sampler image, double radius, float sigma),
                   { return bilateralLine(p, 0, 0, rounded(radius), sigma, 1, 0, Falloff::Tent, false); })
CIK_GENERAL_KERNEL(MQConvBilateralBlurTentSeparableYPass, (Sampler first, Sampler image, double radius, float sigma),
                   { return bilateralLine(p, 0, 1, rounded(radius), sigma, 0, 1, Falloff::Tent, false); })
CIK_GENERAL_KERNEL(MQConvBilateralBlurTentSeparableYPass_YX, (Sampler image, double radius, float sigma),
                   { return bilateralLine(p, 0, 0, rounded(radius), sigma, 0, 1, Falloff::Tent, false); })
CIK_GENERAL_KERNEL(MQConvBilateralBlurTentSeparableXPass_YX, (Sampler first, Sampler image, double radius, float sigma),
                   { return bilateralLine(p, 0, 1, rounded(radius), sigma, 1, 0, Falloff::Tent, false); })
CIK_GENERAL_KERNEL(MQConvBilateralBlurOcclusionSeparableXPass, (Sampler image, double radius, float sigma),
                   { return bilateralLine(p, 0, 0, rounded(radius), sigma, 1, 0, Falloff::Box, true); })
CIK_GENERAL_KERNEL(MQConvBilateralBlurOcclusionSeparableYPass,
                   (Sampler first, Sampler image, double radius, float sigma),
                   { return bilateralLine(p, 0, 1, rounded(radius), sigma, 0, 1, Falloff::Box, true); })

// Segmentation smoothing, every stride-th pixel: X (current, radius, stride,
// sigma); Y (x result, clamped input, radius, stride, sigma).
CIK_GENERAL_KERNEL(MQConvSegmentXPass, (Sampler current, double radius, double stride, float sigma), {
    return bilateralLine(p, 0, 0, rounded(radius), sigma, 1, 0, Falloff::Box, false, std::max(1, rounded(stride)));
})
CIK_GENERAL_KERNEL(MQConvSegmentYPass, (Sampler xResult, Sampler input, double radius, double stride, float sigma), {
    return bilateralLine(p, 0, 0, rounded(radius), sigma, 0, 1, Falloff::Box, false, std::max(1, rounded(stride)));
})

}  // namespace
}  // namespace mqck
