// The general-purpose functions of the kernel library: quantising, blending,
// EPX/Scale2x enlargement, median and extremum filters, downscaling, map
// merging, two-tone enlargers, the pixel-art super-resolution passes, the
// parametric enlargement and the diffusion dither.
#include "MQCIKernelBodies.h"

#include <algorithm>
#include <cmath>

namespace mqck {
namespace {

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

/// Scale2x rule on an image already enlarged twofold by nearest sampling: the
/// source pixel's neighbours sit two destination pixels away.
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

/// The mean of the 2 x 2 block of source pixels under the destination pixel (half-size passes).
vec4 blockMean2x2(const GeneralPixel& p, const cik::SamplerView& s) {
    const vec2 d = p.destCoord();
    const int x = 2 * int(std::floor(d.x)), y = 2 * int(std::floor(d.y));
    return (s.pixel(x, y) + s.pixel(x + 1, y) + s.pixel(x, y + 1) + s.pixel(x + 1, y + 1)) * 0.25f;
}

/// One-axis edge pass of the FX1D doubling (on an image enlarged by nearest
/// sampling): the EPX rule along y only, the x neighbours taken as unequal.
vec4 oneAxisEdge(const GeneralPixel& p, const cik::SamplerView& s, bool keepAlpha) {
    const vec2 d = p.destCoord();
    const int x = int(std::floor(d.x)), y = int(std::floor(d.y));
    const int by = y - (y & 1);
    const vec4 c = s.pixel(x, by), v = (y & 1) ? s.pixel(x, by + 2) : s.pixel(x, by - 2);
    const vec4 side = s.pixel(x + ((x & 1) ? 2 : -2), by);
    vec4 out = (v == side && !(v == c)) ? v : c;
    if (!keepAlpha) out.w = 1.0f;
    return out;
}

/// Two-dimensional two-tone enlargement: the source sampled at the
/// destination's source position, split at one half.
vec4 twoToneAt(const GeneralPixel& p, const cik::SamplerView& s, float f) {
    const vec2 d = p.destCoord();
    return cik::step(vec4(0.5f), s.sample(vec2(d.x / f, d.y / f)));
}

/// Each pixel taken from up to one pixel away in the direction the random map
/// gives; blended with its own when asked.
vec4 diffused(const GeneralPixel& p, bool blend) {
    const vec4 r = p.sampleHere(1);
    const int ox = int(std::lround((r.x - 0.5f) * 2)), oy = int(std::lround((r.y - 0.5f) * 2));
    const vec4 moved = at(p, 0, ox, oy);
    return blend ? (moved + at(p, 0, 0, 0)) * 0.5f : moved;
}

/// Minimum or maximum of the 2r + 1 samples along one axis (r the rounded radius).
vec4 extremumAt(const GeneralPixel& p, double radius, bool maximum, int ax, int ay) {
    const int r = std::max(0, int(std::lround(radius)));
    vec4 v = at(p, 0, 0, 0);
    for (int i = 1; i <= r; ++i) {
        const vec4 m = at(p, 0, -i * ax, -i * ay), n = at(p, 0, i * ax, i * ay);
        v = maximum ? cik::max(v, cik::max(m, n)) : cik::min(v, cik::min(m, n));
    }
    return v;
}

/// Minimum and maximum luma of the 3 x 3 neighbourhood, and their sum.
struct LumaRange {
    float lo = 1e9f, hi = -1e9f, sum = 0;
};
LumaRange lumaRange3x3(const GeneralPixel& p) {
    LumaRange r;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const float l = cik::luminance(at(p, 0, dx, dy).rgb());
            r.lo = std::min(r.lo, l), r.hi = std::max(r.hi, l), r.sum += l;
        }
    return r;
}

// ---- Quantising, blending, copying -------------------------------------------

CIK_COLOR_KERNEL(quantizeValueImage_levels, (Sample s, float levels), {
    const float L = atLeastOne(levels);
    return grey(quantized(s.x, L), s.w);
})

CIK_COLOR_KERNEL(addWeighted, (Sample s, Sample t, float alpha, float beta, float gamma),
                 { return vec4(s.rgb() * alpha + t.rgb() * beta + gamma, s.w); })

CIK_COLOR_KERNEL(precrop, (Sample s), { return s; })

// ---- Enlargers, median, extremum and half-size passes --------------------------

// (image enlarged twofold by nearest sampling, step limit).
CIK_GENERAL_KERNEL(enlargeEPX2x, (Sampler image, float limit), { return scale2xAt(p, true); })
CIK_GENERAL_KERNEL(enlargeScale2x, (Sampler image, float limit), { return scale2xAt(p, false); })
CIK_GENERAL_KERNEL(MQConvMedian, (Sampler image), { return median3x3At(p); })

CIK_GENERAL_KERNEL(MQConvMinXPass, (Sampler image, double radius), { return extremumAt(p, radius, false, 1, 0); })
CIK_GENERAL_KERNEL(MQConvMinYPass, (Sampler image, double radius), { return extremumAt(p, radius, false, 0, 1); })
CIK_GENERAL_KERNEL(MQConvMaxXPass, (Sampler image, double radius), { return extremumAt(p, radius, true, 1, 0); })
CIK_GENERAL_KERNEL(MQConvMaxYPass, (Sampler image, double radius), { return extremumAt(p, radius, true, 0, 1); })

CIK_GENERAL_KERNEL(downscaleAverage2x, (Sampler image), { return blockMean2x2(p, image); })

}  // namespace

// ---- Map merging ---------------------------------------------------------------

CIK_COLOR_KERNEL(merge2Maps, (Sample a, Sample b), { return (vec4() + a + b) / 2.0f; })
CIK_COLOR_KERNEL(merge3Maps, (Sample a, Sample b, Sample c), { return (vec4() + a + b + c) / 3.0f; })
CIK_COLOR_KERNEL(merge4Maps, (Sample a, Sample b, Sample c, Sample d), { return (vec4() + a + b + c + d) / 4.0f; })
CIK_COLOR_KERNEL(merge5Maps, (Sample a, Sample b, Sample c, Sample d, Sample e),
                 { return (vec4() + a + b + c + d + e) / 5.0f; })
CIK_COLOR_KERNEL(merge6Maps, (Sample a, Sample b, Sample c, Sample d, Sample e, Sample f),
                 { return (vec4() + a + b + c + d + e + f) / 6.0f; })
CIK_COLOR_KERNEL(merge7Maps, (Sample a, Sample b, Sample c, Sample d, Sample e, Sample f, Sample g),
                 { return (vec4() + a + b + c + d + e + f + g) / 7.0f; })
CIK_COLOR_KERNEL(merge8Maps, (Sample a, Sample b, Sample c, Sample d, Sample e, Sample f, Sample g, Sample h),
                 { return (vec4() + a + b + c + d + e + f + g + h) / 8.0f; })

namespace {

// ---- Two-tone enlargers ----------------------------------------------------------
// The source interpolated at the destination's source position (along y only
// for the vertical pass), then split at one half, so edges follow the
// interpolated contour instead of the pixel steps. The image's extent starts
// at the origin.

CIK_GENERAL_KERNEL(MQCIEdgeUpscale_VAxis, (Sampler image, float factor, float reach), {
    const vec2 d = p.destCoord();
    const float fy = d.y / factor - 0.5f;
    const int y = int(std::floor(fy)), x = int(std::floor(d.x));
    const vec4 v = cik::mix(image.pixel(x, y), image.pixel(x, y + 1), fy - float(y));
    return cik::step(vec4(0.5f), v);
})

CIK_GENERAL_KERNEL(MQCIEdgeUpscaleSimple_OLD, (Sampler image, float factor, float reach),
                   { return twoToneAt(p, image, factor); })
CIK_GENERAL_KERNEL(MQCIEdgeUpscaleInProgress, (Sampler image, float factor), { return twoToneAt(p, image, factor); })

// ---- Pixel-art super-resolution ----------------------------------------------------

// A twofold vertical enlargement of a two-tone image, interpolated between
// source rows and split at one half.
CIK_GENERAL_KERNEL(MQSuperResolutionMQFX0DScale2X, (Sampler image, float limit), {
    const vec2 d = p.destCoord();
    const float fy = d.y * 0.5f - 0.5f;
    const int y = int(std::floor(fy)), x = int(std::floor(d.x));
    const vec4 a = image.pixel(x, y), b = image.pixel(x, y + 1);
    const vec4 v = cik::mix(a, b, fy - float(y));
    return cik::step(vec4(0.5f), v) * cik::max(cik::max(a, b), vec4(0.0f)) +
           (vec4(1.0f) - cik::step(vec4(0.5f), v)) * cik::min(a, b);
})

CIK_GENERAL_KERNEL(MQSuperResolutionMQFX1DScale2X, (Sampler image, float limit),
                   { return oneAxisEdge(p, image, true); })
CIK_GENERAL_KERNEL(MQSuperResolutionMQFX1DScale2X_NO_TRANSPARENCY, (Sampler image, float limit),
                   { return oneAxisEdge(p, image, false); })

// FX2D: local contrast (r = max - min of the 3 x 3 luma, g = mean luma).
CIK_GENERAL_KERNEL(MQSuperResolutionMQFX2DLocalContrast, (Sampler image), {
    const LumaRange r = lumaRange3x3(p);
    return vec4(r.hi - r.lo, r.sum / 9, 0, 1);
})

// Edge orientation label in r (0 none, 0.25 horizontal, 0.5 vertical, 0.75
// and 1 the diagonals) where the local contrast is not zero.
CIK_GENERAL_KERNEL(MQSuperResolutionMQFX2DLabelEdgeOrientations03, (Sampler image, Sampler contrast), {
    auto l = [&](int dx, int dy) { return cik::luminance(at(p, 0, dx, dy).rgb()); };
    const float gx = l(1, 0) - l(-1, 0), gy = l(0, 1) - l(0, -1);
    float label = 0;
    if (p.sampleHere(1).x > 0 && (gx != 0 || gy != 0)) {
        const float ax = std::fabs(gx), ay = std::fabs(gy);
        label = ax > 2 * ay ? 0.5f : ay > 2 * ax ? 0.25f : (gx * gy > 0 ? 0.75f : 1.0f);
    }
    return vec4(label, 0, 0, 1);
})

// Run length of the pixel's label along its edge (g, as a fraction of the limit).
CIK_GENERAL_KERNEL(MQSuperResolutionMQFX2DFindEdgesLengths, (Sampler labels, Sampler contrast, double limit), {
    const int n = std::max(1, int(std::lround(limit)));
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
            for (int i = 1; i < n && at(p, 0, dir * i * sx, dir * i * sy).x == c.x; ++i) ++run;
    return vec4(c.x, std::min(1.0f, float(run) / float(n)), c.z, 1);
})

// A corner (a labelled pixel whose cross neighbours carry other labels)
// takes the label of its neighbour with the longest run.
CIK_GENERAL_KERNEL(MQSuperResolutionMQFX2DAssignCornersToDominantEdge03, (Sampler lengths, Sampler contrast), {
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
})

// Edge type in b: 1 for an edge longer than one pixel.
CIK_GENERAL_KERNEL(MQSuperResolutionMQFX2DFindEdgeTypes03, (Sampler lengths, Sampler contrast, double limit), {
    const float single = 1.0f / float(std::max(1L, std::lround(limit)));
    const vec4 c = p.sampleHere(0);
    return vec4(c.x, c.y, c.x != 0 && c.y > single ? 1.0f : 0.0f, 1);
})

// (edge types enlarged, image enlarged): the EPX rule where an edge runs.
CIK_GENERAL_KERNEL(MQSuperResolutionMQFX2DFinalPass03, (Sampler types, Sampler image),
                   { return p.sampleHere(0).z > 0.5f ? scale2xAt(p, true, 1) : p.sampleHere(1); })

// (doubled image, labels, contrast): the doubled image, with isolated
// sub-pixels on a labelled edge replaced by the majority of their cross neighbours.
CIK_GENERAL_KERNEL(MQSuperResolutionMQFX2DScale2X_Scale2x, (Sampler image, Sampler labels, Sampler contrast), {
    const vec4 c = p.sampleHere(0);
    if (p.sampleHere(1).x == 0) return c;
    const vec4 L = at(p, 0, -1, 0), R = at(p, 0, 1, 0), T = at(p, 0, 0, -1), B = at(p, 0, 0, 1);
    if (L == R && T == B && L == T && !(L == c)) return L;
    return c;
})

// FX3D: the Scale2x enlargement made transparent where it agrees with its own
// nearest enlargement, so the FX2D image shows through there.
CIK_GENERAL_KERNEL(MQSuperResolutionMQFX3DScale2X_Scale2x, (Sampler image), {
    const vec4 c = p.sampleHere(0);
    const vec4 s = scale2xAt(p, false);
    return s == c ? vec4() : s;
})

// ---- Parametric enlargement ----------------------------------------------------------
// Every source pixel is a cell with a centre (the centre map, offset from the
// pixel centre in r and g, 0.5 = no offset); the centres relax along edges,
// and each destination point takes the colour of the nearest centre around it.

CIK_GENERAL_KERNEL(MQCIParametricBitmapPrecomputeBackground, (Sampler image), { return median3x3At(p); })

CIK_GENERAL_KERNEL(MQCIParametricBitmapPrecomputeEdgeStrength, (Sampler image), {
    const LumaRange r = lumaRange3x3(p);
    return grey(r.hi - r.lo, 1.0f);
})

CIK_GENERAL_KERNEL(MQCIParametricBitmapPrecomputeInitalizeCentermap, (Sampler image),
                   { return vec4(0.5f, 0.5f, 0.0f, 1.0f); })

// Pull the centre a little towards the edge-weighted mean of the neighbours' centres.
CIK_GENERAL_KERNEL(MQCIParametricBitmapPrecomputeRelaxCentermap, (Sampler centres, Sampler strength), {
    const float e = p.sampleHere(1).x;
    const vec4 own = p.sampleHere(0);
    if (e <= 0) return own;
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
})

CIK_GENERAL_KERNEL(MQCIParametricBitmapRenderImplicitPixels,
                   (Sampler image, Sampler centres, Sampler strength, Sampler background, float factor), {
                       const vec2 d = p.destCoord();
                       const vec2 s(d.x / factor, d.y / factor);
                       const int qx = int(std::floor(s.x)), qy = int(std::floor(s.y));
                       if (strength.pixel(qx, qy).x <= 0) return image.pixel(qx, qy);
                       float best = 1e9f;
                       vec4 colour = background.pixel(qx, qy);
                       for (int dy = -1; dy <= 1; ++dy)
                           for (int dx = -1; dx <= 1; ++dx) {
                               const vec4 m = centres.pixel(qx + dx, qy + dy);
                               const vec2 c(float(qx + dx) + m.x, float(qy + dy) + m.y);
                               const float dist = cik::distance(c, s);
                               if (dist < best) best = dist, colour = image.pixel(qx + dx, qy + dy);
                           }
                       return colour;
                   })

// ---- Diffusion dither ---------------------------------------------------------------

CIK_GENERAL_KERNEL(PSDiffuse, (Sampler image, Sampler randomMap), { return diffused(p, false); })
CIK_GENERAL_KERNEL(PSDiffuseBlend, (Sampler image, Sampler randomMap), { return diffused(p, true); })

}  // namespace

int decodeIdentifier(float r, float g, float b) {
    const int lo = int(std::lround(r * 255)), mid = int(std::lround(g * 255)), hi = int(std::lround(b * 255));
    return lo | (mid << 8) | (hi << 16);
}

}  // namespace mqck
