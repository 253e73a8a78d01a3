#include "MQCIKernelBodies.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using cik::ColorPixel;
using cik::GeneralPixel;
using cik::KernelArgs;
using cik::vec2;
using cik::vec3;
using cik::vec4;

namespace mqck {
namespace {

constexpr vec4 grey(float v, float a) { return {v, v, v, a}; }
inline float max3(vec4 s) { return std::max({s.x, s.y, s.z}); }
inline float min3(vec4 s) { return std::min({s.x, s.y, s.z}); }

/// The k-th input's pixel at the destination pixel plus an offset (exact
/// pixel read; transparent black outside what was materialised).
inline vec4 at(const GeneralPixel& p, int k, int dx, int dy) {
    const vec2 d = p.destCoord();
    return p.sampler(k).pixel(int(std::floor(d.x)) + dx, int(std::floor(d.y)) + dy);
}
inline float redAt(const GeneralPixel& p, int k, int dx, int dy) { return at(p, k, dx, dy).x; }

/// A count given by a style (levels, slices): below 1 it counts as 1, so
/// no kernel divides by zero.
inline float atLeastOne(float n) { return n >= 1.0f ? n : 1.0f; }

// ---- Tone, blend and grey conversion --------------------------------------

void registerToneKernels() {
    cik::registerColorKernel("mqScaleRange", [](const KernelArgs& a) {
        const float scale = a.f(1), shift = a.f(2);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return vec4(s.rgb() * scale + shift, s.w);
        };
    });
    cik::registerColorKernel("mqAddWeighted", [](const KernelArgs& a) {
        const float al = a.f(2), be = a.f(3), ga = a.f(4);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0), t = p.sample(1);
            return vec4(cik::clamp(s.rgb() * al + t.rgb() * be + ga, 0.0f, 1.0f), s.w);
        };
    });
    cik::registerColorKernel("mqAddWeightedValueImage", [](const KernelArgs& a) {
        const float al = a.f(2), be = a.f(3), ga = a.f(4);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0), t = p.sample(1);
            return grey(cik::clamp(s.x * al + t.x * be + ga, 0.0f, 1.0f), s.w);
        };
    });
    cik::registerColorKernel("mqMakeAlphaOpaque", [](const KernelArgs&) {
        return [](const ColorPixel& p) { return vec4(p.sample(0).rgb(), 1.0f); };
    });
    cik::registerColorKernel("mqUnsharpMask", [](const KernelArgs& a) {
        const float k = a.f(2);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0), u = p.sample(1);
            return (s - u) * k + s;
        };
    });
    cik::registerColorKernel("mqUnsharpMaskClamped", [](const KernelArgs& a) {
        const float k = a.f(2);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0), u = p.sample(1);
            return cik::clamp((s - u) * k + s, 0.0f, 1.0f);
        };
    });
    cik::registerColorKernel("mqHighPass", [](const KernelArgs& a) {
        const float k = a.f(2);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0), u = p.sample(1);
            return vec4(cik::clamp((s.rgb() - u.rgb()) * k + 0.5f, 0.0f, 1.0f), 1.0f);
        };
    });
    cik::registerColorKernel("mqHighPassBlurredMinusSource", [](const KernelArgs& a) {
        const float k = a.f(2);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0), u = p.sample(1);
            return vec4((u.rgb() - s.rgb()) * k + 0.5f, 1.0f);
        };
    });
    cik::registerColorKernel("mqPowerRGB", [](const KernelArgs& a) {
        const float e = a.f(1);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return vec4(cik::pow(s.rgb(), e), s.w);
        };
    });
    cik::registerColorKernel("mqMeanValue", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return grey((s.x + s.y + s.z) * 0.333333f, s.w);
        };
    });
    cik::registerColorKernel("mqMaxValue", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return grey(max3(s), s.w);
        };
    });
    cik::registerColorKernel("mqGrayscaleEnhanceLips", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return grey(s.y * max3(s) + (1.0f - s.y) * min3(s), s.w);
        };
    });
    cik::registerColorKernel("mqMergeChannels", [](const KernelArgs& a) {
        const float wr = a.f(1), wg = a.f(2), wb = a.f(3), inv = a.f(4);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return grey((s.x * wr + s.y * wg + s.z * wb) * inv, s.w);
        };
    });
    cik::registerColorKernel("mqLuminenceRG", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return grey(s.y * (0.587f / 0.299f) + s.x, s.w);
        };
    });
    cik::registerColorKernel("mqMeanRG", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return grey((s.x + s.y) * 0.5f, s.w);
        };
    });
    cik::registerGeneralKernel("mqBilateralBlurValue", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            float sum = redAt(p, 0, 0, 0), weight = 1.0f;
            const int offsets[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (auto& o : offsets) {
                const float n = redAt(p, 0, o[0], o[1]);
                const float w = 1.0f - std::fabs(sum - n);
                weight += w;
                sum += w * n;
            }
            return grey(sum / weight, 1.0f);
        };
    });
    // Half-size passes: the 2 x 2 block of source pixels under the destination pixel.
    cik::registerGeneralKernel("mqAreaAverage2x2", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            const vec2 d = p.destCoord();
            const int x = 2 * int(std::floor(d.x)), y = 2 * int(std::floor(d.y));
            const auto& s = p.sampler(0);
            return (s.pixel(x, y) + s.pixel(x + 1, y) + s.pixel(x, y + 1) + s.pixel(x + 1, y + 1)) * 0.25f;
        };
    });
    cik::registerGeneralKernel("mqScaleDownMax", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            const vec2 d = p.destCoord();
            const int x = 2 * int(std::floor(d.x)), y = 2 * int(std::floor(d.y));
            const auto& s = p.sampler(0);
            return cik::max(cik::max(s.pixel(x, y), s.pixel(x + 1, y)),
                            cik::max(s.pixel(x, y + 1), s.pixel(x + 1, y + 1)));
        };
    });
}

// ---- Thresholds, quantising and colour channels ---------------------------

vec4 saturationMask(bool white, float a) { return white ? vec4(1, 1, 1, a) : vec4(0, 0, 0, a); }
struct Chroma {
    float lgt, u, v, sat;
};
Chroma chroma(vec4 s) {
    Chroma c;
    c.lgt = 0.299f * s.x + 0.587f * s.y + 0.114f * s.z;
    c.u = -0.1471376975169300226f * s.x - 0.2888623024830699774f * s.y + 0.436f * s.z;
    c.v = 0.615f * s.x - 0.514985734664764622f * s.y - 0.100014265335235378f * s.z;
    c.sat = std::sqrt(c.u * c.u + c.v * c.v);
    return c;
}

float quantized(float r, float levels) { return std::floor(r * levels) / levels; }

void registerThresholdKernels() {
    cik::registerColorKernel("mqThresholdValue", [](const KernelArgs& a) {
        const float t = a.f(1);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return grey(s.x > t ? 1.0f : 0.0f, s.w);
        };
    });
    cik::registerColorKernel("mqThresholdValueLowerUpper", [](const KernelArgs& a) {
        const float lo = a.f(1), hi = a.f(2);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            const float v = s.x + s.y + s.z;
            return grey(v < lo ? 0.0f : v > hi ? 1.0f : 0.5f, s.w);
        };
    });
    cik::registerColorKernel("mqRemoveAlphaFade", [](const KernelArgs& a) {
        const float t = a.f(1), value = a.f(2);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            if (s.w > t) return grey(value, 1.0f);
            return vec4(s.rgb() + (1.0f - s.w), 1.0f);
        };
    });
    cik::registerColorKernel("mqRemoveAlphaHard", [](const KernelArgs& a) {
        const float t = a.f(1), value = a.f(2);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            // A fully transparent pixel has no colour to recover: it takes the value.
            if (s.w < t || s.w <= 0.0f) return grey(value, 1.0f);
            return vec4(cik::min(s.rgb() / s.w, 1.0f), 1.0f);
        };
    });
    cik::registerColorKernel("mqEraseLightColors", [](const KernelArgs& a) {
        const float t = a.f(1);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return s.x + s.y + s.z < t ? s : vec4(1.0f);
        };
    });
    cik::registerColorKernel("mqEraseDarkColors", [](const KernelArgs& a) {
        const float t = a.f(1);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return s.x + s.y + s.z > t ? s : vec4(1.0f);
        };
    });
    cik::registerColorKernel("mqThresholdMultichannel", [](const KernelArgs& a) {
        const float t = a.f(1);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return vec4(s.x > t ? 1.f : 0.f, s.y > t ? 1.f : 0.f, s.z > t ? 1.f : 0.f, s.w);
        };
    });
    cik::registerColorKernel("mqThresholdMultichannelToAlpha", [](const KernelArgs& a) {
        const float t = a.f(1);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            vec3 c(s.x > t ? 1.f : 0.f, s.y > t ? 1.f : 0.f, s.z > t ? 1.f : 0.f);
            return vec4(c, t >= std::min({c.x, c.y, c.z}) ? 1.0f : 0.0f);
        };
    });
    cik::registerColorKernel("mqThresholdMultichannelRGB", [](const KernelArgs& a) {
        const float tr = a.f(1), tg = a.f(2), tb = a.f(3);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return vec4(s.x > tr ? 1.f : 0.f, s.y > tg ? 1.f : 0.f, s.z > tb ? 1.f : 0.f, s.w);
        };
    });
    cik::registerColorKernel("mqThresholdMultichannelLowerUpper", [](const KernelArgs& a) {
        const float rl = a.f(1), ru = a.f(2), gl = a.f(3), gu = a.f(4), bl = a.f(5), bu = a.f(6);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            auto band = [](float c, float lo, float hi) { return c < lo ? 0.0f : c > hi ? 1.0f : 0.5f; };
            return vec4(band(s.x, rl, ru), band(s.y, gl, gu), band(s.z, bl, bu), s.w);
        };
    });
    cik::registerColorKernel("mqThresholdSpotColorChannels", [](const KernelArgs& a) {
        const float t = a.f(1);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return vec4(s.x <= t ? 1.f : 0.f, s.y <= t ? 1.f : 0.f, s.z <= t ? 1.f : 0.f, s.w);
        };
    });
    cik::registerColorKernel("mqMultiplyRGB", [](const KernelArgs& a) {
        const vec3 f(a.f(1), a.f(2), a.f(3));
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return vec4(cik::min(s.rgb() * f, 1.0f), s.w);
        };
    });
    cik::registerColorKernel("mqThresholdSaturation", [](const KernelArgs& a) {
        const float t = a.f(1);
        return [=](const ColorPixel& p) { return saturationMask(chroma(p.sample(0)).sat > t, 1.0f); };
    });
    cik::registerColorKernel("mqThresholdSaturationLightness", [](const KernelArgs& a) {
        const float t = a.f(1), e = a.f(2);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            Chroma c = chroma(s);
            return saturationMask(std::pow(c.sat, e) * std::pow(c.lgt, e) > t, s.w);
        };
    });
    cik::registerColorKernel("mqThresholdSaturationLightness02", [](const KernelArgs& a) {
        const float t = a.f(1), e = a.f(2);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            Chroma c = chroma(s);
            return saturationMask(std::pow(c.sat, e) * c.lgt > t, s.w);
        };
    });
    cik::registerColorKernel("mqThresholdSaturationLightness03", [](const KernelArgs& a) {
        const float t = a.f(1);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            Chroma c = chroma(s);
            return saturationMask(c.sat * (1.0f - c.v) > t, s.w);
        };
    });
    cik::registerColorKernel("mqThresholdSaturationLightness04", [](const KernelArgs& a) {
        const float t = a.f(1);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return saturationMask(chroma(s).lgt > t, s.w);
        };
    });
    // The brightest channel alone, in its own primary.
    cik::registerColorKernel("mqMaxChannelColor", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            if (s.x > s.y && s.x > s.z) return vec4(s.x, 0, 0, 1);
            if (s.y > s.z) return vec4(0, s.y, 0, 1);
            return vec4(0, 0, s.z, 1);
        };
    });
    cik::registerColorKernel("mqMinChannelColor", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            if (s.x < s.z && s.x < s.y) return vec4(s.x, 1, 1, 1);
            if (s.z < s.y && s.z < s.x) return vec4(1, 1, s.z, 1);
            return vec4(1, s.y, 1, 1);
        };
    });
    cik::registerColorKernel("mqMinChannelSpotColor", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            const float R = std::floor(50 * s.x), G = std::floor(50 * s.y), B = std::floor(50 * s.z);
            if (R < std::max(B, G)) return vec4(1, 0, 0, 1);
            if (B < std::max(G, R)) return vec4(0, 0, 1, 1);
            return vec4(0, 1, 0, 1);
        };
    });
    cik::registerColorKernel("mqMaxTwoChannelsColor", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            if (s.x > s.z) return s.z > s.y ? vec4(s.x, 1, 0, 1) : vec4(s.x, 0, 1, 1);
            if (s.z > s.y) return s.w > s.y ? vec4(1, s.y, 0, 1) : vec4(0, s.y, 1, 1);
            return s.w > s.z ? vec4(1, 0, s.z, 1) : vec4(1, 1, s.z, 1);
        };
    });
    cik::registerColorKernel("mqMaxChannelColorGreenCyan", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            if (s.x > s.z) return vec4(s.x, 1, 1, 1);
            if (s.z > s.y) return vec4(0, s.y, 0, 1);
            return vec4(1, 1, s.z, 1);
        };
    });
    cik::registerColorKernel("mqPurifyColors", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            const float m = min3(s);
            if (m == 1.0f) return s;
            return vec4(s.x == m ? 0 : s.x, s.y == m ? 0 : s.y, s.z == m ? 0 : s.z, s.w);
        };
    });
    cik::registerColorKernel("mqInvertValueIfNotWhite", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            if (s.x > 0.9f && s.y > 0.9f && s.z > 0.9f) return s;
            return vec4(1 - s.x, 1 - s.y, 1 - s.z, s.w);
        };
    });
    cik::registerColorKernel("mqDarkenLightValues", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            if (s.x > 0.9f && s.y > 0.9f && s.z > 0.9f) return s;
            if (s.x < 0.75f && s.y < 0.75f && s.z < 0.75f) return vec4(1.0f);
            return vec4(s.x < 1 ? 0 : s.x, s.y < 1 ? 0 : s.y, s.z < 1 ? 0 : s.z, s.w);
        };
    });
    cik::registerColorKernel("mqFlatColorUnderlay01", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return s.x > 0.9f && s.y > 0.9f && s.z > 0.9f ? vec4(1.0f) : vec4(0.5f, 0.5f, 0.5f, 1.0f);
        };
    });
    cik::registerColorKernel("mqFlatColorUnderlay02", [](const KernelArgs&) {
        return [](const ColorPixel& p) {
            vec4 s = p.sample(0);
            if (s.x < 0.1f && s.y < 0.1f && s.z < 0.1f) return vec4(0.75f, 0.75f, 0.75f, 1.0f);
            return vec4(1.0f);
        };
    });
    // Quantising: a level count below 1 counts as one level.
    cik::registerColorKernel("mqQuantizeValue", [](const KernelArgs& a) {
        const float L = atLeastOne(a.f(1));
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return grey(quantized(s.x, L), s.w);
        };
    });
    cik::registerColorKernel("mqQuantizeRGB", [](const KernelArgs& a) {
        const float L = atLeastOne(a.f(1));
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return vec4(quantized(s.x, L), quantized(s.y, L), quantized(s.z, L), s.w);
        };
    });
    cik::registerColorKernel("mqQuantizeValueOverlap", [](const KernelArgs& a) {
        const float L = atLeastOne(a.f(1));
        const float k = a.count() > 2 ? a.f(2) : 0.5f;
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            const float bump = (cik::mod(s.x, 1.0f / L) - 0.5f / L) * k;
            return grey(cik::clamp(quantized(s.x, L) - bump, 0.0f, 1.0f), s.w);
        };
    });
    cik::registerColorKernel("mqQuantizeValueOverlapSoft", [](const KernelArgs& a) {
        const float L = atLeastOne(a.f(1)), k = a.f(2);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            const float c = s.x * L, f = std::floor(c);
            return grey(f / L + (c - f) * k, s.w);
        };
    });
    cik::registerColorKernel("mqQuantizeValueOverlapFirstTest", [](const KernelArgs& a) {
        const float L = atLeastOne(a.f(1));
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            const float c = s.x * L, f = std::floor(c);
            return grey(c - f < 0.1f ? f / L - 0.2f : f / L, s.w);
        };
    });
    cik::registerColorKernel("mqBandImage", [](const KernelArgs& a) {
        const float f = a.f(1);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return grey(cik::mod(s.x, f) * (1.0f / f), 1.0f);
        };
    });
    cik::registerColorKernel("mqReplaceNotColor", [](const KernelArgs& a) {
        const vec4 keep = a.color(1), other = a.color(2);
        return [=](const ColorPixel& p) { return p.sample(0) == keep ? keep : other; };
    });
    cik::registerColorKernel("mqReplaceNotColorWithImage", [](const KernelArgs& a) {
        const vec4 keep = a.color(1), other = a.color(2);
        return [=](const ColorPixel& p) { return p.sample(0) == keep ? p.sample(1) : other; };
    });
}

// ---- Normal maps and EPX ---------------------------------------------------

void registerNeighbourKernels() {
    cik::registerGeneralKernel("mqValueToNormalMap", [](const KernelArgs& a) {
        const float k = 0.70921985815603f * a.f(1);
        return [=](const GeneralPixel& p) {
            const float L = redAt(p, 0, -1, 0), R = redAt(p, 0, 1, 0), T = redAt(p, 0, 0, -1), B = redAt(p, 0, 0, 1);
            return vec4((L - R) * k + 0.5f, (T - B) * k + 0.5f, 0.0f, 1.0f);
        };
    });
    cik::registerGeneralKernel("mqValueToNormalMapRadius", [](const KernelArgs& a) {
        const float k = 0.70921985815603f * a.f(1);
        const int r = int(std::lround(a.number(2)));
        return [=](const GeneralPixel& p) {
            const float L = redAt(p, 0, -r, 0), R = redAt(p, 0, r, 0), T = redAt(p, 0, 0, -r), B = redAt(p, 0, 0, r);
            return vec4((L - R) * k + 0.5f, (T - B) * k + 0.5f, redAt(p, 0, 0, 0), 1.0f);
        };
    });
    cik::registerGeneralKernel("mqValueToNormalizedNormalMap", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            // A flat neighbourhood has no direction: it maps to the flat normal.
            const vec2 n =
                cik::normalize(vec2(redAt(p, 0, -1, 0) - redAt(p, 0, 1, 0), redAt(p, 0, 0, -1) - redAt(p, 0, 0, 1)));
            return vec4(n.x + 0.5f, n.y + 0.5f, 0.0f, 1.0f);
        };
    });
    cik::registerGeneralKernel("mqOldValueToNormalMap", [](const KernelArgs& a) {
        const float k = 0.70921985815603f * a.f(1);
        return [=](const GeneralPixel& p) {
            const float L = redAt(p, 0, -1, 0), R = redAt(p, 0, 1, 0), T = redAt(p, 0, 0, -1), B = redAt(p, 0, 0, 1);
            return vec4((R - L) * k + 0.5f, (B - T) * k + 0.5f, 0.0f, 1.0f);
        };
    });
    cik::registerGeneralKernel("mqOldNormalMagnitude", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            const vec4 s = p.sampleHere(0);
            const vec2 slope(2 * s.x - 1, 2 * s.y - 1);
            return vec4(s.x, s.y, cik::length(slope) * 0.707106781186548f, 1.0f);
        };
    });
    cik::registerGeneralKernel("mqOldMagnitudeToValue", [](const KernelArgs&) {
        return [](const GeneralPixel& p) { return grey(p.sampleHere(0).z, 1.0f); };
    });
    cik::registerGeneralKernel("mqOldMagnitudeToInvertedValue", [](const KernelArgs&) {
        return [](const GeneralPixel& p) { return grey(1.0f - p.sampleHere(0).z, 1.0f); };
    });
    auto epxMean = [](const GeneralPixel& p) {
        const float c = redAt(p, 0, 0, 0);
        const float L = redAt(p, 0, -1, 0), R = redAt(p, 0, 1, 0), T = redAt(p, 0, 0, -1), B = redAt(p, 0, 0, 1);
        float A = c, Bq = c, C = c, D = c;
        if (L == T && L != B && T != R) A = T;
        if (T == R && T != L && R != B) Bq = R;
        if (R == B && R != T && B != L) D = B;
        if (B == L && B != R && L != T) C = L;
        return (A + Bq + C + D) * 0.25f;
    };
    cik::registerGeneralKernel("mqAntiAliasValueEPX2x", [epxMean](const KernelArgs&) {
        return [epxMean](const GeneralPixel& p) { return grey(epxMean(p), 1.0f); };
    });
    cik::registerGeneralKernel("mqAntiAliasValueEPX2xLighten", [epxMean](const KernelArgs&) {
        return [epxMean](const GeneralPixel& p) { return grey(std::max(redAt(p, 0, 0, 0), epxMean(p)), 1.0f); };
    });
    cik::registerGeneralKernel("mqUpscaleValueEPX2x", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            const vec2 d = p.destCoord();
            const int dx = int(std::floor(d.x)), dy = int(std::floor(d.y));
            const int sx = int(std::floor(d.x * 0.5f)), sy = int(std::floor(d.y * 0.5f));
            static const int kOffsets[4][4][2] = {
                {{-1, 0}, {0, -1}, {0, 1}, {1, 0}},  // x even, y even
                {{0, -1}, {1, 0}, {-1, 0}, {0, 1}},  // x odd, y even
                {{0, 1}, {-1, 0}, {1, 0}, {0, -1}},  // x even, y odd
                {{1, 0}, {0, 1}, {0, -1}, {-1, 0}},  // x odd, y odd
            };
            const auto& o = kOffsets[(dx & 1) + 2 * (dy & 1)];
            const auto& s = p.sampler(0);
            auto v = [&](int i) { return s.pixel(sx + o[i][0], sy + o[i][1]).x; };
            const float P = v(0), Q = v(1), S = v(2), U = v(3);
            return grey(P == Q && P != S && Q != U ? Q : s.pixel(sx, sy).x, 1.0f);
        };
    });
}

// ---- Kernel library functions ----------------------------------------------

/// Scale2x rule on an image already enlarged twofold by nearest sampling: the
/// source pixel's neighbours sit two destination pixels away.
/// Per-channel median of the 3 x 3 neighbourhood of the first input.
vec4 median3x3At(const GeneralPixel& p) {
    vec4 out;
    for (int c = 0; c < 4; ++c) {
        float v[9];
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) v[n++] = at(p, 0, dx, dy)[c];
        std::nth_element(v, v + 4, v + 9);
        out[c] = v[4];
    }
    return out;
}

vec4 scale2xAt(const GeneralPixel& p, bool epx, int input = 0) {
    const vec2 d = p.destCoord();
    const int x = int(std::floor(d.x)), y = int(std::floor(d.y));
    const auto& s = p.sampler(input);
    const int bx = x - (x & 1), by = y - (y & 1);  // top-left of the 2 x 2 copy
    const vec4 c = s.pixel(bx, by);
    const vec4 L = s.pixel(bx - 2, by), R = s.pixel(bx + 2, by), T = s.pixel(bx, by - 2), B = s.pixel(bx, by + 2);
    const bool right = x & 1, lower = y & 1;
    const vec4 h = right ? R : L, v = lower ? B : T, ho = right ? L : R, vo = lower ? T : B;
    if (epx) return (h == v && !(h == vo) && !(v == ho)) ? v : c;
    return (h == v && !(T == B) && !(L == R)) ? v : c;
}

void registerLibraryFunctions() {
    cik::registerColorKernel("quantizeValueImage_levels", [](const KernelArgs& a) {
        const float L = atLeastOne(a.f(1));
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0);
            return grey(quantized(s.x, L), s.w);
        };
    });
    cik::registerColorKernel("addWeighted", [](const KernelArgs& a) {
        const float al = a.f(2), be = a.f(3), ga = a.f(4);
        return [=](const ColorPixel& p) {
            vec4 s = p.sample(0), t = p.sample(1);
            return vec4(s.rgb() * al + t.rgb() * be + ga, s.w);
        };
    });
    cik::registerColorKernel("precrop",
                             [](const KernelArgs&) { return [](const ColorPixel& p) { return p.sample(0); }; });
    cik::registerGeneralKernel(
        "enlargeEPX2x", [](const KernelArgs&) { return [](const GeneralPixel& p) { return scale2xAt(p, true); }; });
    cik::registerGeneralKernel(
        "enlargeScale2x", [](const KernelArgs&) { return [](const GeneralPixel& p) { return scale2xAt(p, false); }; });
    cik::registerGeneralKernel("MQConvMedian",
                               [](const KernelArgs&) { return [](const GeneralPixel& p) { return median3x3At(p); }; });
    cik::registerGeneralKernel("downscaleAverage2x", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            const vec2 d = p.destCoord();
            const int x = 2 * int(std::floor(d.x)), y = 2 * int(std::floor(d.y));
            const auto& s = p.sampler(0);
            return (s.pixel(x, y) + s.pixel(x + 1, y) + s.pixel(x, y + 1) + s.pixel(x + 1, y + 1)) * 0.25f;
        };
    });
    // Enlargers of two-tone images: the source interpolated at the destination's
    // source position (along y only for the vertical pass), then split at one
    // half, so edges follow the interpolated contour instead of the pixel steps.
    // The image's extent starts at the origin.
    cik::registerGeneralKernel("MQCIEdgeUpscale_VAxis", [](const KernelArgs& a) {
        const float f = a.f(1);
        return [=](const GeneralPixel& p) {
            const vec2 d = p.destCoord();
            const auto& s = p.sampler(0);
            const float fy = d.y / f - 0.5f;
            const int y = int(std::floor(fy)), x = int(std::floor(d.x));
            const vec4 v = cik::mix(s.pixel(x, y), s.pixel(x, y + 1), fy - float(y));
            return cik::step(vec4(0.5f), v);
        };
    });
    // (image, step limit): a twofold vertical enlargement of a two-tone image,
    // interpolated between source rows and split at one half.
    cik::registerGeneralKernel("MQSuperResolutionMQFX0DScale2X", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            const vec2 d = p.destCoord();
            const auto& s = p.sampler(0);
            const float fy = d.y * 0.5f - 0.5f;
            const int y = int(std::floor(fy)), x = int(std::floor(d.x));
            const vec4 a = s.pixel(x, y), b = s.pixel(x, y + 1);
            const vec4 v = cik::mix(a, b, fy - float(y));
            return cik::step(vec4(0.5f), v) * cik::max(cik::max(a, b), vec4(0.0f)) +
                   (vec4(1.0f) - cik::step(vec4(0.5f), v)) * cik::min(a, b);
        };
    });
    // One-axis edge pass of the FX1D doubling (on an image enlarged by nearest
    // sampling): the EPX rule along y only, the x neighbours taken as unequal.
    auto oneAxis = [](bool keepAlpha) {
        return [keepAlpha](const KernelArgs&) {
            return [keepAlpha](const GeneralPixel& p) {
                const vec2 d = p.destCoord();
                const int x = int(std::floor(d.x)), y = int(std::floor(d.y));
                const auto& s = p.sampler(0);
                const int by = y - (y & 1);
                const vec4 c = s.pixel(x, by), v = (y & 1) ? s.pixel(x, by + 2) : s.pixel(x, by - 2);
                const vec4 side = s.pixel(x + ((x & 1) ? 2 : -2), by);
                vec4 out = (v == side && !(v == c)) ? v : c;
                if (!keepAlpha) out.w = 1.0f;
                return out;
            };
        };
    };
    cik::registerGeneralKernel("MQSuperResolutionMQFX1DScale2X", oneAxis(true));
    cik::registerGeneralKernel("MQSuperResolutionMQFX1DScale2X_NO_TRANSPARENCY", oneAxis(false));
    // FX2D: local contrast (r = max - min of the 3 x 3 luma, g = mean luma).
    cik::registerGeneralKernel("MQSuperResolutionMQFX2DLocalContrast", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            float lo = 1e9f, hi = -1e9f, sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const float l = cik::luminance(at(p, 0, dx, dy).rgb());
                    lo = std::min(lo, l), hi = std::max(hi, l), sum += l;
                }
            return vec4(hi - lo, sum / 9, 0, 1);
        };
    });
    // Edge orientation label in r (0 none, 0.25 horizontal, 0.5 vertical,
    // 0.75 and 1 the diagonals) where the local contrast is not zero.
    cik::registerGeneralKernel("MQSuperResolutionMQFX2DLabelEdgeOrientations03", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            auto l = [&](int dx, int dy) { return cik::luminance(at(p, 0, dx, dy).rgb()); };
            const float gx = l(1, 0) - l(-1, 0), gy = l(0, 1) - l(0, -1);
            float label = 0;
            if (p.sampleHere(1).x > 0 && (gx != 0 || gy != 0)) {
                const float ax = std::fabs(gx), ay = std::fabs(gy);
                label = ax > 2 * ay ? 0.5f : ay > 2 * ax ? 0.25f : (gx * gy > 0 ? 0.75f : 1.0f);
            }
            return vec4(label, 0, 0, 1);
        };
    });
    // Run length of the pixel's label along its edge (g, as a fraction of the limit).
    cik::registerGeneralKernel("MQSuperResolutionMQFX2DFindEdgesLengths", [](const KernelArgs& a) {
        const int limit = std::max(1, int(std::lround(a.number(2))));
        return [=](const GeneralPixel& p) {
            const vec4 c = p.sampleHere(0);
            int sx = 0, sy = 0;
            if (c.x == 0.25f)
                sx = 1;
            else if (c.x == 0.5f)
                sy = 1;
            else if (c.x == 0.75f)
                sx = 1, sy = -1;
            else if (c.x == 1.0f)
                sx = 1, sy = 1;
            int run = 1;
            if (sx || sy)
                for (int dir = -1; dir <= 1; dir += 2)
                    for (int i = 1; i < limit && at(p, 0, dir * i * sx, dir * i * sy).x == c.x; ++i) ++run;
            return vec4(c.x, std::min(1.0f, float(run) / float(limit)), c.z, 1);
        };
    });
    // A corner (a labelled pixel whose cross neighbours carry other labels)
    // takes the label of its neighbour with the longest run.
    cik::registerGeneralKernel("MQSuperResolutionMQFX2DAssignCornersToDominantEdge03", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            const vec4 c = p.sampleHere(0);
            if (c.x == 0) return c;
            vec4 best = c;
            bool corner = true;
            const int cross[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (auto& o : cross) {
                const vec4 n = at(p, 0, o[0], o[1]);
                if (n.x == c.x) corner = false;
                if (n.x != 0 && n.y > best.y) best = n;
            }
            return corner ? vec4(best.x, c.y, c.z, 1) : c;
        };
    });
    // Edge type in b: 1 for an edge longer than one pixel.
    cik::registerGeneralKernel("MQSuperResolutionMQFX2DFindEdgeTypes03", [](const KernelArgs& a) {
        const float single = 1.0f / float(std::max(1L, std::lround(a.number(2))));
        return [=](const GeneralPixel& p) {
            const vec4 c = p.sampleHere(0);
            return vec4(c.x, c.y, c.x != 0 && c.y > single ? 1.0f : 0.0f, 1);
        };
    });
    // (edge types enlarged, image enlarged): the EPX rule where an edge runs.
    cik::registerGeneralKernel("MQSuperResolutionMQFX2DFinalPass03", [](const KernelArgs&) {
        return [](const GeneralPixel& p) { return p.sampleHere(0).z > 0.5f ? scale2xAt(p, true, 1) : p.sampleHere(1); };
    });
    // (doubled image, labels, contrast): the doubled image, with isolated
    // sub-pixels on a labelled edge replaced by the majority of their cross neighbours.
    cik::registerGeneralKernel("MQSuperResolutionMQFX2DScale2X_Scale2x", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            const vec4 c = p.sampleHere(0);
            if (p.sampleHere(1).x == 0) return c;
            const vec4 L = at(p, 0, -1, 0), R = at(p, 0, 1, 0), T = at(p, 0, 0, -1), B = at(p, 0, 0, 1);
            if (L == R && T == B && L == T && !(L == c)) return L;
            return c;
        };
    });
    // FX3D: the Scale2x enlargement made transparent where it agrees with its
    // own nearest enlargement, so the FX2D image shows through there.
    cik::registerGeneralKernel("MQSuperResolutionMQFX3DScale2X_Scale2x", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            const vec4 c = p.sampleHere(0);
            const vec4 s = scale2xAt(p, false);
            return s == c ? vec4() : s;
        };
    });
    // Parametric enlargement: every source pixel is a cell with a centre (the
    // centre map, offset from the pixel centre in r and g, 0.5 = no offset);
    // the centres relax along edges, and each destination point takes the
    // colour of the nearest centre around it.
    cik::registerGeneralKernel("MQCIParametricBitmapPrecomputeBackground",
                               [](const KernelArgs&) { return [](const GeneralPixel& p) { return median3x3At(p); }; });
    cik::registerGeneralKernel("MQCIParametricBitmapPrecomputeEdgeStrength", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            float lo = 1e9f, hi = -1e9f;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const float l = cik::luminance(at(p, 0, dx, dy).rgb());
                    lo = std::min(lo, l), hi = std::max(hi, l);
                }
            return grey(hi - lo, 1.0f);
        };
    });
    cik::registerGeneralKernel("MQCIParametricBitmapPrecomputeInitalizeCentermap", [](const KernelArgs&) {
        return [](const GeneralPixel&) { return vec4(0.5f, 0.5f, 0.0f, 1.0f); };
    });
    cik::registerGeneralKernel("MQCIParametricBitmapPrecomputeRelaxCentermap", [](const KernelArgs&) {
        return [](const GeneralPixel& p) {
            const float e = p.sampleHere(1).x;
            const vec4 own = p.sampleHere(0);
            if (e <= 0) return own;
            // Pull the centre a little towards the edge-weighted mean of the neighbours' centres.
            vec2 sum(0, 0);
            float weight = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!dx && !dy) continue;
                    const float w = at(p, 1, dx, dy).x;
                    const vec4 m = at(p, 0, dx, dy);
                    sum += vec2(float(dx) + m.x - 0.5f, float(dy) + m.y - 0.5f) * w;
                    weight += w;
                }
            if (weight <= 0) return own;
            const vec2 target = sum / weight;
            const float ox = cik::clamp(own.x + 0.25f * target.x, 0.1f, 0.9f);
            const float oy = cik::clamp(own.y + 0.25f * target.y, 0.1f, 0.9f);
            return vec4(ox, oy, 0.0f, 1.0f);
        };
    });
    // (image, centres, edge strength, background, factor).
    cik::registerGeneralKernel("MQCIParametricBitmapRenderImplicitPixels", [](const KernelArgs& a) {
        const float f = a.f(4);
        return [=](const GeneralPixel& p) {
            const vec2 d = p.destCoord();
            const vec2 s(d.x / f, d.y / f);
            const int qx = int(std::floor(s.x)), qy = int(std::floor(s.y));
            const auto& image = p.sampler(0);
            if (p.sampler(2).pixel(qx, qy).x <= 0) return image.pixel(qx, qy);
            float best = 1e9f;
            vec4 colour = p.sampler(3).pixel(qx, qy);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const vec4 m = p.sampler(1).pixel(qx + dx, qy + dy);
                    const vec2 c(float(qx + dx) + m.x, float(qy + dy) + m.y);
                    const float dist = cik::distance(c, s);
                    if (dist < best) best = dist, colour = image.pixel(qx + dx, qy + dy);
                }
            return colour;
        };
    });
    auto twoDimensional = [](const KernelArgs& a) {
        const float f = a.f(1);
        return [=](const GeneralPixel& p) {
            const vec2 d = p.destCoord();
            return cik::step(vec4(0.5f), p.sampler(0).sample(vec2(d.x / f, d.y / f)));
        };
    };
    cik::registerGeneralKernel("MQCIEdgeUpscaleSimple_OLD", twoDimensional);
    cik::registerGeneralKernel("MQCIEdgeUpscaleInProgress", twoDimensional);
    // (image, random map): each pixel taken from up to one pixel away in the
    // direction the random map gives; the blend variant mixes it with its own.
    auto diffuse = [](bool blend) {
        return [blend](const KernelArgs&) {
            return [blend](const GeneralPixel& p) {
                const vec4 r = p.sampleHere(1);
                const int ox = int(std::lround((r.x - 0.5f) * 2)), oy = int(std::lround((r.y - 0.5f) * 2));
                const vec4 moved = at(p, 0, ox, oy);
                return blend ? (moved + at(p, 0, 0, 0)) * 0.5f : moved;
            };
        };
    };
    cik::registerGeneralKernel("PSDiffuse", diffuse(false));
    cik::registerGeneralKernel("PSDiffuseBlend", diffuse(true));
    // (input, integer radius r): minimum or maximum of the 2r + 1 samples along one axis.
    auto extremum = [](bool maximum, int ax, int ay) {
        return [=](const KernelArgs& a) {
            const int r = std::max(0, int(std::lround(a.number(1))));
            return [=](const GeneralPixel& p) {
                vec4 v = at(p, 0, 0, 0);
                for (int i = 1; i <= r; ++i) {
                    const vec4 m = at(p, 0, -i * ax, -i * ay), n = at(p, 0, i * ax, i * ay);
                    v = maximum ? cik::max(v, cik::max(m, n)) : cik::min(v, cik::min(m, n));
                }
                return v;
            };
        };
    };
    cik::registerGeneralKernel("MQConvMinXPass", extremum(false, 1, 0));
    cik::registerGeneralKernel("MQConvMinYPass", extremum(false, 0, 1));
    cik::registerGeneralKernel("MQConvMaxXPass", extremum(true, 1, 0));
    cik::registerGeneralKernel("MQConvMaxYPass", extremum(true, 0, 1));
    static const char* const kMergeNames[] = {"merge2Maps", "merge3Maps", "merge4Maps", "merge5Maps",
                                              "merge6Maps", "merge7Maps", "merge8Maps"};
    for (int n = 2; n <= 8; ++n) {
        cik::registerColorKernel(kMergeNames[n - 2], [n](const KernelArgs&) {
            return [n](const ColorPixel& p) {
                vec4 sum;
                for (int k = 0; k < n; ++k) sum += p.sample(k);
                return sum / float(n);
            };
        });
    }
}

}  // namespace

void registerComponentKernels();  // MQCIKernelBodiesComponents.cpp
void registerFieldKernels();      // MQCIKernelBodiesFields.cpp
void registerFilterKernels();     // MQCIKernelBodiesFilters.cpp

void registerKernelBodies() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerToneKernels();
        registerThresholdKernels();
        registerNeighbourKernels();
        registerLibraryFunctions();
        registerComponentKernels();
        registerFieldKernels();
        registerFilterKernels();
    });
}

std::shared_ptr<CIColorKernel> colorKernelWithString(const std::string& text) {
    registerKernelBodies();
    return CIColorKernel::kernelWithString(text);
}

std::shared_ptr<CIKernel> kernelWithString(const std::string& text) {
    registerKernelBodies();
    return CIKernel::kernelWithString(text);
}

int decodeIdentifier(float r, float g, float b) {
    const int lo = int(std::lround(r * 255)), mid = int(std::lround(g * 255)), hi = int(std::lround(b * 255));
    return lo | (mid << 8) | (hi << 16);
}

}  // namespace mqck
