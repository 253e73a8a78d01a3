// Bodies of the kernel library's convolution filters: the Gaussian weight
// map and blur, the bilateral (edge-keeping) blurs and the iterated
// segmentation smoothing. Colour weights compare colours (rgb) with the
// centre pixel of the unfiltered image: exp(-|c - n|^2 / (2 sigma^2)).

#include "MQCIKernelBodies.h"

#include <algorithm>
#include <cmath>

using cik::GeneralPixel;
using cik::KernelArgs;
using cik::vec2;
using cik::vec4;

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

int radiusOf(const KernelArgs& a, size_t i) { return std::max(0, int(std::lround(a.number(i)))); }

}  // namespace

void registerFilterKernels() {
    cik::registerGeneralKernel("MQConvGaussianMap2D", [](const KernelArgs& a) {
        const float k = a.f(0);
        return [=](const GeneralPixel& p) {
            const vec2 d = p.destCoord();
            const float c = (k - 1) * 0.5f;
            float total = 0;
            for (int y = 0; y < int(k); ++y)
                for (int x = 0; x < int(k); ++x) total += gaussian(float(x) - c, k) * gaussian(float(y) - c, k);
            const float w = gaussian(std::floor(d.x) - c, k) * gaussian(std::floor(d.y) - c, k) / total;
            return vec4(w, w, w, 1.0f);
        };
    });
    // (image, map, radius): the weighted mean over the square, weights read from the map.
    auto mapWeighted = [](bool bilateral, bool blurAlpha) {
        return [=](const KernelArgs& a) {
            const int r = radiusOf(a, 2);
            const float sigma = bilateral ? a.f(3) : 0.0f;
            return [=](const GeneralPixel& p) {
                const vec4 centre = pixelAt(p, 0, 0, 0);
                const auto& map = p.sampler(1);
                vec4 sum;
                float weight = 0;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        const vec4 n = pixelAt(p, 0, dx, dy);
                        const float w =
                            map.pixel(dx + r, dy + r).x * (bilateral ? colorWeight(centre, n, sigma) : 1.0f);
                        sum += n * w;
                        weight += w;
                    }
                vec4 out = weight > 0 ? sum / weight : centre;
                if (bilateral && !blurAlpha) out.w = centre.w;
                return out;
            };
        };
    };
    cik::registerGeneralKernel("MQConvGaussianBlur", mapWeighted(false, true));
    cik::registerGeneralKernel("MQConvBilateralBlurGaussian", mapWeighted(true, false));
    cik::registerGeneralKernel("MQConvBilateralBlurGaussianWithAlpha", mapWeighted(true, true));
    cik::registerGeneralKernel("MQConvBilateralBlurBox", [](const KernelArgs& a) {
        const int r = radiusOf(a, 1);
        const float sigma = a.f(2);
        return [=](const GeneralPixel& p) {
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
        };
    });
    // Separable passes. First passes: (image, [map,] radius, sigma); second
    // passes: (first result, image, [map,] radius, sigma).
    struct Pass {
        const char* name;
        bool second;
        bool hasMap;
        int ax, ay;
        Falloff falloff;
        bool stop;
    };
    static const Pass kPasses[] = {
        {"MQConvBilateralBlurGaussianSeparableXPass", false, true, 1, 0, Falloff::Gaussian, false},
        {"MQConvBilateralBlurGaussianSeparableYPass", true, true, 0, 1, Falloff::Gaussian, false},
        {"MQConvBilateralBlurTentSeparableXPass", false, false, 1, 0, Falloff::Tent, false},
        {"MQConvBilateralBlurTentSeparableYPass", true, false, 0, 1, Falloff::Tent, false},
        {"MQConvBilateralBlurTentSeparableYPass_YX", false, false, 0, 1, Falloff::Tent, false},
        {"MQConvBilateralBlurTentSeparableXPass_YX", true, false, 1, 0, Falloff::Tent, false},
        {"MQConvBilateralBlurOcclusionSeparableXPass", false, false, 1, 0, Falloff::Box, true},
        {"MQConvBilateralBlurOcclusionSeparableYPass", true, false, 0, 1, Falloff::Box, true},
    };
    for (const Pass& pass : kPasses) {
        cik::registerGeneralKernel(pass.name, [pass](const KernelArgs& a) {
            const size_t first = (pass.second ? 2 : 1) + (pass.hasMap ? 1 : 0);
            const int r = radiusOf(a, first);
            const float sigma = a.f(first + 1);
            return [=](const GeneralPixel& p) {
                return bilateralLine(p, 0, pass.second ? 1 : 0, r, sigma, pass.ax, pass.ay, pass.falloff, pass.stop);
            };
        });
    }
    // Segmentation smoothing: X (current, radius, stride, sigma); Y (x result,
    // clamped input, radius, stride, sigma), every stride-th pixel.
    cik::registerGeneralKernel("MQConvSegmentXPass", [](const KernelArgs& a) {
        const int r = radiusOf(a, 1), stride = std::max(1, radiusOf(a, 2));
        const float sigma = a.f(3);
        return
            [=](const GeneralPixel& p) { return bilateralLine(p, 0, 0, r, sigma, 1, 0, Falloff::Box, false, stride); };
    });
    cik::registerGeneralKernel("MQConvSegmentYPass", [](const KernelArgs& a) {
        const int r = radiusOf(a, 2), stride = std::max(1, radiusOf(a, 3));
        const float sigma = a.f(4);
        return
            [=](const GeneralPixel& p) { return bilateralLine(p, 0, 0, r, sigma, 0, 1, Falloff::Box, false, stride); };
    });
}

}  // namespace mqck
