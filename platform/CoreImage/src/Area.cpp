// Area operations: reductions, Lanczos scaling, and the third-party
// collection's surface blur, contrast-limited adaptive histogram
// equalisation and FXAA, each from its published description.
#include "Engine.h"
#include "FastPath.h"
#include "SurfaceBlur.h"

#include <Foundation/MachineClones.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace ci {

namespace {

using cik::vec2;
using cik::vec4;

inline vec4 load(const float* p) { return {p[0], p[1], p[2], p[3]}; }
inline void store(float* p, vec4 v) { p[0] = v.x, p[1] = v.y, p[2] = v.z, p[3] = v.w; }

/// Pixel of a materialised input, edge pixels repeated beyond its rect.
inline const float* clampedAt(const Buffer& b, int x, int y) {
    x = std::min(std::max(x, b.rect.x), b.rect.maxX() - 1);
    y = std::min(std::max(y, b.rect.y), b.rect.maxY() - 1);
    return b.at(x, y);
}

// Area average / maximum --------------------------------------------------------

class ReduceNode : public Node {
public:
    Kind kind() const override { return Kind::Whole; }
    IRect roi(size_t, const IRect&) const override { return area; }
    void evalWhole(EvalContext& ctx, Buffer& out) const override {
        const Buffer& in = ctx.buffer(inputs[0]);
        const IRect r = intersect(area, in.rect);
        double acc[4] = {0, 0, 0, 0};
        if (maximum) {
            // Pixels of the area outside the input are transparent black.
            const bool partial = !(r == area);
            for (auto& a : acc) a = partial ? 0.0 : -INFINITY;
        }
        for (int y = r.y; y < r.maxY(); ++y) {
            const float* p = in.at(r.x, y);
            for (int x = 0; x < r.w; ++x, p += 4)
                for (int c = 0; c < 4; ++c) acc[c] = maximum ? std::max(acc[c], double(p[c])) : acc[c] + p[c];
        }
        if (!maximum && !area.empty())
            for (auto& a : acc) a /= double(area.w) * double(area.h);
        if (area.empty())
            for (auto& a : acc) a = 0;
        if (out.rect.empty()) return;
        store(out.data, {float(acc[0]), float(acc[1]), float(acc[2]), float(acc[3])});
    }
    IRect area;
    bool maximum = false;
};

// Lanczos -------------------------------------------------------------------------

/// Lanczos-3 resampling, widened by the scale when shrinking so it also
/// low-passes. Samples past the input's edge repeat the edge pixels.
class LanczosNode : public Node {
public:
    Kind kind() const override { return Kind::Whole; }

    struct Taps {
        int first = 0;
        std::vector<float> w;
    };

    static double lanczos(double x) {
        if (x == 0) return 1;
        if (std::fabs(x) >= 3) return 0;
        const double px = M_PI * x;
        return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
    }

    // Taps for destination index d (pixel units relative to the extents).
    static Taps taps(int d, double scale, int inOrigin, int inLen, int outOrigin) {
        const double f = std::max(1.0, 1.0 / scale);
        const double centre = inOrigin + (d - outOrigin + 0.5) / scale - 0.5;
        const int lo = int(std::floor(centre - 3 * f)), hi = int(std::ceil(centre + 3 * f));
        Taps t;
        t.first = lo;
        double sum = 0;
        for (int i = lo; i <= hi; ++i) {
            double w = lanczos((i - centre) / f);
            t.w.push_back(float(w));
            sum += w;
        }
        for (auto& w : t.w) w = float(w / sum);
        (void)inLen;
        return t;
    }

    IRect roi(size_t, const IRect& out) const override {
        const double fx = std::max(1.0, 1.0 / sx), fy = std::max(1.0, 1.0 / sy);
        const double x0 = src.x + (out.x - dst.x) / sx - 3 * fx - 1,
                     x1 = src.x + (out.maxX() - dst.x) / sx + 3 * fx + 1;
        const double y0 = src.y + (out.y - dst.y) / sy - 3 * fy - 1,
                     y1 = src.y + (out.maxY() - dst.y) / sy + 3 * fy + 1;
        return intersect(enclosing(CGRectMake(x0, y0, x1 - x0, y1 - y0)), src);
    }

    void evalWhole(EvalContext& ctx, Buffer& out) const override {
        const Buffer& in = ctx.buffer(inputs[0]);
        if (in.rect.empty()) return zeroRect(out.data, out.stride, out.rect.w, out.rect.h);
        const IRect& o = out.rect;
        std::vector<Taps> xt(size_t(o.w));
        for (int x = 0; x < o.w; ++x) xt[size_t(x)] = taps(o.x + x, sx, src.x, src.w, dst.x);
        // Horizontal pass into rows of the input's rect, then vertical.
        Buffer t = Buffer::allocate({o.x, in.rect.y, o.w, in.rect.h});
        parallelFor(size_t(in.rect.h), [&](size_t i) {
            const int y = in.rect.y + int(i);
            float* dstRow = t.row(y);
            for (int x = 0; x < o.w; ++x) {
                const Taps& tp = xt[size_t(x)];
                vec4 acc;
                for (size_t k = 0; k < tp.w.size(); ++k) acc += load(clampedAt(in, tp.first + int(k), y)) * tp.w[k];
                store(dstRow + 4 * x, acc);
            }
        });
        parallelFor(size_t(o.h), [&](size_t i) {
            const int y = o.y + int(i);
            const Taps tp = taps(y, sy, src.y, src.h, dst.y);
            float* dstRow = out.row(y);
            std::fill(dstRow, dstRow + size_t(o.w) * 4, 0.0f);
            for (size_t k = 0; k < tp.w.size(); ++k) {
                const int sy2 = std::min(std::max(tp.first + int(k), t.rect.y), t.rect.maxY() - 1);
                const float* s = t.row(sy2);
                const float w = tp.w[k];
                for (int j = 0; j < o.w * 4; ++j) dstRow[j] += w * s[j];
            }
        });
    }

    IRect src, dst;
    double sx = 1, sy = 1;
};

// Surface blur ------------------------------------------------------------------

/// Each channel: the mean over the (2r+1)² window weighted by
/// max(0, 1 − |x − x₀| / (2.5 t)), t the threshold on a 0…1 scale.
///
/// The input is pulled tile by tile (with the window's margin) rather than
/// materialised whole: a tile's pixels are read several times by the window,
/// and they stay in cache that way.
class SurfaceBlurNode : public Node {
public:
    Kind kind() const override { return Kind::Sampler; }
    IRect roi(size_t, const IRect& out) const override {
        return reduced ? reducedSurfaceInputRect(out, lowRadius()) : inset(out, -radius, -radius);
    }
    bool readsMaterializedInputs() const override { return false; }
    void evalTile(EvalContext& ctx, const IRect& r, float* dst, size_t stride) const override {
        Buffer in;
        in.rect = intersect(roi(0, r), enclosing(inputs[0]->extent));
        if (in.rect.empty()) return zeroRect(dst, stride, r.w, r.h);
        in.stride = size_t(in.rect.w) * 4;
        Scratch pixels(in.stride * size_t(in.rect.h));
        in.data = pixels.data();
        // Pulled in strips of rows, so that what the input's nodes hold for a strip stays in cache.
        for (int y = in.rect.y; y < in.rect.maxY(); y += kTileHeight) {
            const IRect strip = intersect({in.rect.x, y, in.rect.w, kTileHeight}, in.rect);
            ctx.eval(inputs[0], strip, in.at(strip.x, strip.y), in.stride);
        }
        // Each engine tile of r is blurred as if on its own; the input and the block means of
        // the tiles of r are made once, without the margin each tile alone would need.
        if (reduced)
            return surfaceBlurReducedParts(in, in.rect, r, kTileWidth, kTileHeight, lowRadius(), threshold, dst,
                                           stride);
        if (!surfaceBlurFast(in, in.rect, r, radius, threshold, dst, stride))
            surfaceBlurExact(in, in.rect, r, radius, threshold, dst, stride);
    }
    /// On the reduced grid a tile's input reaches a window's margin past it on every side:
    /// larger tiles make that margin once for several engine tiles.
    TileMultiple tileMultiple() const override { return reduced ? TileMultiple{1, 4} : TileMultiple{}; }
    /// The radius on the reduced grid: the same footprint.
    int lowRadius() const { return std::max(1, (radius + 1) / 2); }
    int radius = 1;
    double threshold = 0;
    bool reduced = false;  // on the grid of half the resolution (surfaceBlurReduced)
};

// CLAHE -------------------------------------------------------------------------

/// Zuiderveld's contrast-limited adaptive histogram equalisation on the
/// luminance: per-tile 256-bin histograms clipped at clipLimit × (tile
/// pixels / 256) with the excess spread evenly, mappings from their CDFs
/// blended bilinearly between tile centres; colour moves by the change in
/// luminance.
class ClaheNode : public Node {
public:
    Kind kind() const override { return Kind::Whole; }
    IRect roi(size_t, const IRect&) const override { return area; }
    void evalWhole(EvalContext& ctx, Buffer& out) const override {
        const Buffer& in = ctx.buffer(inputs[0]);
        if (in.rect.empty() || area.empty()) return zeroRect(out.data, out.stride, out.rect.w, out.rect.h);
        const int tx = std::max(1, std::min(tilesX, area.w)), ty = std::max(1, std::min(tilesY, area.h));
        auto lumaOf = [](const float* p) {
            const vec4 u = cik::unpremultiply(load(p));
            return std::min(std::max(cik::luminance(u.rgb()), 0.0f), 1.0f);
        };
        auto bin = [](float l) { return std::min(255, int(l * 255.0f + 0.5f)); };
        std::vector<std::array<float, 256>> lut(size_t(tx * ty));
        parallelFor(size_t(tx * ty), [&](size_t t) {
            const int cx = int(t) % tx, cy = int(t) / tx;
            const int x0 = area.x + cx * area.w / tx, x1 = area.x + (cx + 1) * area.w / tx;
            const int y0 = area.y + cy * area.h / ty, y1 = area.y + (cy + 1) * area.h / ty;
            std::array<double, 256> hist{};
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) hist[size_t(bin(lumaOf(clampedAt(in, x, y))))] += 1;
            const double count = double(x1 - x0) * double(y1 - y0);
            const double limit = std::max(1.0, clipLimit * count / 256.0);
            double excess = 0;
            for (auto& h : hist)
                if (h > limit) excess += h - limit, h = limit;
            for (auto& h : hist) h += excess / 256.0;
            double cdf = 0;
            for (size_t i = 0; i < 256; ++i) {
                cdf += hist[i];
                lut[t][i] = float(cdf / std::max(count, 1.0));
            }
        });
        const IRect o = out.rect;
        parallelFor(size_t(o.h), [&](size_t i) {
            const int y = o.y + int(i);
            // Tile-centre coordinates of this row.
            const double fy = (double(y - area.y) + 0.5) * ty / area.h - 0.5;
            const int ty0 = std::clamp(int(std::floor(fy)), 0, ty - 1), ty1 = std::min(ty0 + 1, ty - 1);
            const float wy = float(std::clamp(fy - ty0, 0.0, 1.0));
            float* dstRow = out.row(y);
            for (int x = o.x; x < o.maxX(); ++x) {
                const float* p = clampedAt(in, x, y);
                const vec4 c = load(p);
                const float l = lumaOf(p);
                const int b = bin(l);
                const double fx = (double(x - area.x) + 0.5) * tx / area.w - 0.5;
                const int tx0 = std::clamp(int(std::floor(fx)), 0, tx - 1), tx1 = std::min(tx0 + 1, tx - 1);
                const float wx = float(std::clamp(fx - tx0, 0.0, 1.0));
                const float top =
                    cik::mix(lut[size_t(ty0 * tx + tx0)][size_t(b)], lut[size_t(ty0 * tx + tx1)][size_t(b)], wx);
                const float bot =
                    cik::mix(lut[size_t(ty1 * tx + tx0)][size_t(b)], lut[size_t(ty1 * tx + tx1)][size_t(b)], wx);
                const float nl = cik::mix(top, bot, wy);
                vec4 u = cik::unpremultiply(c);
                u = vec4(u.rgb() + (nl - l), u.w);
                store(dstRow + 4 * (x - o.x), cik::premultiply(u));
            }
        });
    }
    IRect area;
    int tilesX = 8, tilesY = 8;
    double clipLimit = 1;
};

// Luminance -----------------------------------------------------------------------

// The per-pixel steps that need no pixel reads run over whole rows, where the
// compiler vectorises them (same float operations, in the same order, as one
// pixel at a time).
#define FXAA_CLONES WEMBLE_CLONES("avx2", "default")

FXAA_CLONES void luminanceRowClone(const float* __restrict p, float* __restrict l, int n) {
    for (int i = 0; i < n; ++i) l[i] = cik::luminance(cik::vec3(p[4 * i], p[4 * i + 1], p[4 * i + 2]));
}

/// Each pixel's luminance as an opaque grey plane. Its input is materialised,
/// and the pass that makes it writes the luminance beside its pixels while
/// each tile is still in cache (Buffer::luminance): this node only hands that
/// plane on. Without it (general paths, or a buffer made otherwise) the
/// luminance is worked out here from the buffer, the same values.
class LuminanceNode : public Node {
public:
    Kind kind() const override { return Kind::Whole; }
    bool readsInputLuminance() const override { return true; }
    /// A pixel-wise function of a clamped image is clamped the same way.
    IRect replicateArea() const override { return inputs[0]->replicateArea(); }
    double ownCost() const override { return 0.25; }
    void evalWhole(EvalContext& ctx, Buffer& out) const override {
        if (out.rect.empty()) return;
        if (const Buffer* kept = ctx.find(inputs[0].get()); kept && kept->luminance && fastPathsEnabled()) {
            const Buffer& plane = *kept->luminance;
            if (intersect(plane.rect, out.rect) == out.rect) {
                out = plane;  // shares its storage
                return;
            }
        }
        const Buffer& in = ctx.buffer(inputs[0]);
        Buffer plane = Buffer::allocateGrey(out.rect, 1.0f);
        const IRect inside = intersect(in.rect, out.rect);
        parallelFor(size_t(out.rect.h), [&](size_t i) {
            const int y = out.rect.y + int(i);
            float* row = plane.row(y);
            std::fill_n(row, out.rect.w, 0.0f);  // past the buffer: transparent black, luminance 0
            if (y < inside.y || y >= inside.maxY() || inside.empty()) return;
            luminanceRow(in.at(inside.x, y), row + (inside.x - out.rect.x), inside.w);
        });
        out = std::move(plane);
    }
};

// FXAA ----------------------------------------------------------------------------

constexpr float kFxaaSpanMax = 8, kFxaaReduceMul = 1.0f / 8, kFxaaReduceMin = 1.0f / 128;
/// Where along its direction each of a pixel's four taps lies: ±1/6, then ±1/2.
constexpr float kFxaaTapSteps[4] = {1.0f / 3 - 0.5f, 2.0f / 3 - 0.5f, -0.5f, 0.5f};

inline float fxaaLuma(float r, float g, float b) {
    float s = 0;
    s += r * 0.299f;
    s += g * 0.587f;
    s += b * 0.114f;
    return s;
}

/// Luma of n pixels of one row (4 floats each).
FXAA_CLONES void fxaaLumaRow(const float* __restrict p, float* __restrict l, int n) {
    for (int i = 0; i < n; ++i) l[i] = fxaaLuma(p[4 * i], p[4 * i + 1], p[4 * i + 2]);
}

/// Edge direction and the luma range of each pixel's neighbourhood, from the
/// luma rows above, at and below (each starting one pixel left of the row).
FXAA_CLONES void fxaaDirections(const float* __restrict up, const float* __restrict mid, const float* __restrict down,
                                int n, float* __restrict dxs, float* __restrict dys, float* __restrict lmins,
                                float* __restrict lmaxs) {
    for (int i = 0; i < n; ++i) {
        const float nw = up[i], ne = up[i + 2], sw = down[i], se = down[i + 2];
        const float lm = mid[i + 1];
        lmins[i] = std::min(lm, std::min(std::min(nw, ne), std::min(sw, se)));
        lmaxs[i] = std::max(lm, std::max(std::max(nw, ne), std::max(sw, se)));
        float dx = -((nw + ne) - (sw + se)), dy = (nw + sw) - (ne + se);
        const float reduce = std::max((nw + ne + sw + se) * 0.25f * kFxaaReduceMul, kFxaaReduceMin);
        const float rcp = 1.0f / (std::min(std::fabs(dx), std::fabs(dy)) + reduce);
        dxs[i] = std::min(std::max(dx * rcp, -kFxaaSpanMax), kFxaaSpanMax);
        dys[i] = std::min(std::max(dy * rcp, -kFxaaSpanMax), kFxaaSpanMax);
    }
}

/// Where the bilinear tap at (px + dx·k, py + dy·k) reads, for the n pixels of
/// a row starting at x: its top-left pixel relative to the view and weights.
FXAA_CLONES void fxaaTaps(int x, float py, const float* __restrict dxs, const float* __restrict dys, int n, float k,
                          int vx0, int vy0, int32_t* __restrict xs, int32_t* __restrict ys, float* __restrict txs,
                          float* __restrict tys) {
    for (int i = 0; i < n; ++i) {
        const float px = float(x + i) + 0.5f;
        const float fx = (px + dxs[i] * k) - 0.5f, fy = (py + dys[i] * k) - 0.5f;
        // floor, written so that it vectorises: truncate, then step down below zero.
        int32_t ix = int32_t(fx), iy = int32_t(fy);
        ix -= float(ix) > fx ? 1 : 0;
        iy -= float(iy) > fy ? 1 : 0;
        txs[i] = fx - float(ix);
        tys[i] = fy - float(iy);
        xs[i] = ix - vx0;
        ys[i] = iy - vy0;
    }
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx512f")
// AVX-512 brings fused multiply-adds: kept out, so each product is rounded as in the one-pixel loop.
#pragma GCC optimize("fp-contract=off")
/// Four floats, each over the four lanes of one pixel.
inline __m512 fxaaEach(__m512i spread, const float* p) {
    return _mm512_maskz_permutexvar_ps(0xFFFF, spread, _mm512_maskz_broadcast_f32x4(0xFFFF, _mm_loadu_ps(p)));
}
/// Channel c of sixteen pixels (64 floats in v). The maskz forms with a full
/// mask: the plain ones start from an undefined value.
inline __m512 fxaaChannel512(const __m512 v[4], int c) {
    const __m512i at = _mm512_add_epi32(_mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 0, 4, 8, 12, 16, 20, 24, 28),
                                        _mm512_set1_epi32(c));
    // Pixels 0-7 and 8-15 in the low halves, then side by side.
    const __m512 lo = _mm512_permutex2var_ps(v[0], at, v[1]), hi = _mm512_permutex2var_ps(v[2], at, v[3]);
    return _mm512_maskz_shuffle_f32x4(0xFFFF, lo, hi, _MM_SHUFFLE(1, 0, 1, 0));
}

/// luminanceRowClone sixteen pixels a step: lane by lane the products and
/// sums of cik::luminance, in its order. Returns the pixels done.
int luminanceRow512(const float* p, float* l, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 v[4] = {_mm512_loadu_ps(p + 4 * i), _mm512_loadu_ps(p + 4 * i + 16),
                             _mm512_loadu_ps(p + 4 * i + 32), _mm512_loadu_ps(p + 4 * i + 48)};
        __m512 s = _mm512_add_ps(_mm512_setzero_ps(),
                                 _mm512_mul_ps(fxaaChannel512(v, 0), _mm512_set1_ps(cik::kLumaWeights.x)));
        s = _mm512_add_ps(s, _mm512_mul_ps(fxaaChannel512(v, 1), _mm512_set1_ps(cik::kLumaWeights.y)));
        s = _mm512_add_ps(s, _mm512_mul_ps(fxaaChannel512(v, 2), _mm512_set1_ps(cik::kLumaWeights.z)));
        _mm512_storeu_ps(l + i, s);
    }
    return i;
}

/// fxaaLumaRow sixteen pixels a step: lane by lane the same products and
/// sums in the same order. With `planes`, each channel of the pixels is
/// stored there too, channel c from planes + c · channelStride on. Returns
/// the pixels done.
int fxaaLumaRow512(const float* p, float* l, int n, float* planes, size_t channelStride) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 v[4] = {_mm512_loadu_ps(p + 4 * i), _mm512_loadu_ps(p + 4 * i + 16),
                             _mm512_loadu_ps(p + 4 * i + 32), _mm512_loadu_ps(p + 4 * i + 48)};
        const __m512 r = fxaaChannel512(v, 0), g = fxaaChannel512(v, 1), b = fxaaChannel512(v, 2);
        __m512 s = _mm512_add_ps(_mm512_setzero_ps(), _mm512_mul_ps(r, _mm512_set1_ps(0.299f)));
        s = _mm512_add_ps(s, _mm512_mul_ps(g, _mm512_set1_ps(0.587f)));
        s = _mm512_add_ps(s, _mm512_mul_ps(b, _mm512_set1_ps(0.114f)));
        _mm512_storeu_ps(l + i, s);
        if (planes) {
            _mm512_storeu_ps(planes + i, r);
            _mm512_storeu_ps(planes + channelStride + i, g);
            _mm512_storeu_ps(planes + 2 * channelStride + i, b);
            _mm512_storeu_ps(planes + 3 * channelStride + i, fxaaChannel512(v, 3));
        }
    }
    return i;
}

/// The smaller and the larger of a and b lane by lane, b where either is NaN
/// (the maskz forms with a full mask: the plain ones start from an undefined value).
inline __m512 fxaaMin(__m512 a, __m512 b) { return _mm512_maskz_min_ps(0xFFFF, a, b); }
inline __m512 fxaaMax(__m512 a, __m512 b) { return _mm512_maskz_max_ps(0xFFFF, a, b); }

/// fxaaDirections sixteen pixels a step: lane by lane the same float
/// operations in the same order, std::min(a, b) and std::max(a, b) as
/// _mm512_min_ps(b, a) and _mm512_max_ps(b, a) (each gives its first operand
/// only where it is the smaller or the larger, as the std forms give b), and
/// the two sums whose operands the compiler swaps in the plain loop swapped
/// alike, so that a NaN comes out as there. Returns the pixels done.
int fxaaDirections512(const float* up, const float* mid, const float* down, int n, float* dxs, float* dys, float* lmins,
                      float* lmaxs) {
    const __m512i sign = _mm512_set1_epi32(int32_t(0x80000000u));
    const __m512 spanMax = _mm512_set1_ps(kFxaaSpanMax), spanMin = _mm512_set1_ps(-kFxaaSpanMax),
                 reduceMin = _mm512_set1_ps(kFxaaReduceMin);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 nw = _mm512_loadu_ps(up + i), ne = _mm512_loadu_ps(up + i + 2);
        const __m512 sw = _mm512_loadu_ps(down + i), se = _mm512_loadu_ps(down + i + 2);
        const __m512 lm = _mm512_loadu_ps(mid + i + 1);
        const __m512 lo = fxaaMin(fxaaMin(se, sw), fxaaMin(ne, nw));
        const __m512 hi = fxaaMax(fxaaMax(se, sw), fxaaMax(ne, nw));
        _mm512_storeu_ps(lmins + i, fxaaMin(lo, lm));
        _mm512_storeu_ps(lmaxs + i, fxaaMax(hi, lm));
        const __m512 north = _mm512_add_ps(nw, ne);
        const __m512 dx = _mm512_castsi512_ps(
            _mm512_xor_si512(_mm512_castps_si512(_mm512_sub_ps(north, _mm512_add_ps(sw, se))), sign));
        const __m512 dy = _mm512_sub_ps(_mm512_add_ps(nw, sw), _mm512_add_ps(ne, se));
        const __m512 sum = _mm512_add_ps(_mm512_add_ps(sw, north), se);
        const __m512 reduce = fxaaMax(
            reduceMin, _mm512_mul_ps(_mm512_mul_ps(sum, _mm512_set1_ps(0.25f)), _mm512_set1_ps(kFxaaReduceMul)));
        const __m512 shorter = fxaaMin(_mm512_abs_ps(dy), _mm512_abs_ps(dx));
        const __m512 rcp = _mm512_div_ps(_mm512_set1_ps(1.0f), _mm512_add_ps(reduce, shorter));
        _mm512_storeu_ps(dxs + i, fxaaMin(spanMax, fxaaMax(spanMin, _mm512_mul_ps(dx, rcp))));
        _mm512_storeu_ps(dys + i, fxaaMin(spanMax, fxaaMax(spanMin, _mm512_mul_ps(dy, rcp))));
    }
    return i;
}

/// The low (or high) float pairs of each 128-bit lane of x and y, interleaved.
inline __m512 fxaaPairs512(__m512 x, __m512 y, bool high) {
    const __m512d a = _mm512_castps_pd(x), b = _mm512_castps_pd(y);
    return _mm512_castpd_ps(high ? _mm512_maskz_unpackhi_pd(0xFF, a, b) : _mm512_maskz_unpacklo_pd(0xFF, a, b));
}

/// The channels of the pixels around a row of FXAA's output, one plane each:
/// rows y − 1, y and y + 1, each starting one pixel left of the row's first
/// pixel; channel c at rows[k] + c · channelStride.
struct FxaaPlanes {
    const float* rows[3];
    size_t channelStride;
};

/// Sixteen pixels of a row (from plane column `at` + 1 on) whose taps all
/// lie close by: every tap's top-left pixel is the pixel itself or its
/// neighbour to the left (`left[t]`), in its row or the row below (`low[t]`),
/// so all four corners of every tap lie among the 3 × 3 pixels around it.
/// The corners are then picked from the channel planes lane by lane, with no
/// loads per pixel, and the blends done one channel a register: lane by lane
/// the float operations of fxaaRow512's groups of four, in the same order.
/// `flat` marks the pixels with no direction (each is its own result).
/// `shared`: taps 0 and 2 have the same corners, and so have taps 1 and 3.
template <bool shared>
void fxaaNearBlock512(const FxaaPlanes& pl, size_t at, const __mmask16 left[4], const __mmask16 low[4],
                      const float (*txs)[16], const float (*tys)[16], __m512 lmin, __m512 lmax, __mmask16 flat,
                      float* o) {
    __m512 as[4], bs[4], centre[4];
    // Alpha first: where it is 1 in all 3 × 3 pixels around each of the
    // sixteen (an opaque drawing), every tap, both blends and the pixel
    // itself are exactly 1 too, and the alpha plane's blends are left out.
    for (size_t c : {size_t(3), size_t(0), size_t(1), size_t(2)}) {
        __m512 p[3][3];  // rows y − 1, y, y + 1; columns x − 1, x, x + 1
        for (size_t k = 0; k < 3; ++k)
            for (size_t j = 0; j < 3; ++j) p[k][j] = _mm512_loadu_ps(pl.rows[k] + c * pl.channelStride + at + j);
        centre[c] = p[1][1];
        if (c == 3) {
            const __m512 one = _mm512_set1_ps(1.0f);
            __mmask16 opaque = 0xFFFF;
            for (size_t k = 0; k < 3; ++k)
                for (size_t j = 0; j < 3; ++j) opaque &= _mm512_cmp_ps_mask(p[k][j], one, _CMP_EQ_OQ);
            if (opaque == 0xFFFF) {
                as[c] = bs[c] = one;
                continue;
            }
        }
        __m512 s[4];
        // Taps 0 and 2 lie on one side of the pixel, 1 and 3 on the other:
        // mostly each pair has the same corners, picked once for both.
        for (size_t t = 0; t < 4; ++t) {
            if (shared && t >= 2) break;
            __m512 u[3], d[3];  // the tap's rows: its top-left pixel's and the one after
            for (size_t j = 0; j < 3; ++j) {
                u[j] = _mm512_mask_blend_ps(low[t], p[1][j], p[0][j]);
                d[j] = _mm512_mask_blend_ps(low[t], p[2][j], p[1][j]);
            }
            const __m512 a = _mm512_mask_blend_ps(left[t], u[1], u[0]), b = _mm512_mask_blend_ps(left[t], u[2], u[1]);
            const __m512 e = _mm512_mask_blend_ps(left[t], d[1], d[0]), f = _mm512_mask_blend_ps(left[t], d[2], d[1]);
            const __m512 ba = _mm512_sub_ps(b, a), fe = _mm512_sub_ps(f, e);
            for (size_t k = t; k < 4; k += 2) {
                const __m512 tx = _mm512_load_ps(txs[k]), ty = _mm512_load_ps(tys[k]);
                const __m512 up = _mm512_add_ps(a, _mm512_mul_ps(ba, tx));
                const __m512 down = _mm512_add_ps(e, _mm512_mul_ps(fe, tx));
                s[k] = _mm512_add_ps(up, _mm512_mul_ps(_mm512_sub_ps(down, up), ty));
                if (!shared) break;
            }
        }
        as[c] = _mm512_mul_ps(_mm512_add_ps(s[0], s[1]), _mm512_set1_ps(0.5f));
        bs[c] = _mm512_add_ps(_mm512_mul_ps(as[c], _mm512_set1_ps(0.5f)),
                              _mm512_mul_ps(_mm512_add_ps(s[2], s[3]), _mm512_set1_ps(0.25f)));
    }
    __m512 lb = _mm512_add_ps(_mm512_setzero_ps(), _mm512_mul_ps(bs[0], _mm512_set1_ps(0.299f)));
    lb = _mm512_add_ps(lb, _mm512_mul_ps(bs[1], _mm512_set1_ps(0.587f)));
    lb = _mm512_add_ps(lb, _mm512_mul_ps(bs[2], _mm512_set1_ps(0.114f)));
    const __mmask16 outside = _mm512_cmp_ps_mask(lb, lmin, _CMP_LT_OQ) | _mm512_cmp_ps_mask(lb, lmax, _CMP_GT_OQ);
    // Back to four floats a pixel: lane 4k + j of each channel's register to
    // lane k + 4j, then a 4 × 4 transpose within each 128-bit lane.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m512 q[4];
    for (size_t c = 0; c < 4; ++c)
        q[c] = _mm512_maskz_permutexvar_ps(
            0xFFFF, order, _mm512_mask_blend_ps(flat, _mm512_mask_blend_ps(outside, bs[c], as[c]), centre[c]));
    const __m512 rg0 = _mm512_maskz_unpacklo_ps(0xFFFF, q[0], q[1]), rg1 = _mm512_maskz_unpackhi_ps(0xFFFF, q[0], q[1]);
    const __m512 ba0 = _mm512_maskz_unpacklo_ps(0xFFFF, q[2], q[3]), ba1 = _mm512_maskz_unpackhi_ps(0xFFFF, q[2], q[3]);
    _mm512_storeu_ps(o, fxaaPairs512(rg0, ba0, false));
    _mm512_storeu_ps(o + 16, fxaaPairs512(rg0, ba0, true));
    _mm512_storeu_ps(o + 32, fxaaPairs512(rg1, ba1, false));
    _mm512_storeu_ps(o + 48, fxaaPairs512(rg1, ba1, true));
}

/// The tap blends of a row, four pixels a step with one pixel in each 128-bit
/// lane: lane by lane the float operations of FxaaNode's one-pixel loop and of
/// fxaaTaps, in the same order. The row goes sixteen pixels at a time: sixteen
/// with no direction (flat paper, mostly) are copied at once; for the others
/// the taps' places and weights are worked out here, sixteen at once. A group
/// of four is done only when every tap of its pixels lies inside the view
/// (`done[g]` says so); the caller does the others. Returns how many groups
/// are left to it. With `planes` (the pixels around the row, a channel a
/// plane), sixteen whose taps all lie next to them are blended from those.
int fxaaRow512(const cik::SamplerView& v, int x, int y, int n, const float* dxs, const float* dys, const float* lmins,
               const float* lmaxs, const FxaaPlanes* planes, float* o, bool* done) {
    const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const __m128i zero = _mm_setzero_si128(), lastX = _mm_set1_epi32(v.w - 2), lastY = _mm_set1_epi32(v.h - 2);
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i viewX = _mm512_set1_epi32(v.x0), viewY = _mm512_set1_epi32(v.y0);
    const __m512 half = _mm512_set1_ps(0.5f), py = _mm512_set1_ps(y + 0.5f);
    const int cy = y - v.y0;
    const size_t centreRow = size_t(cy) * v.stride;
    const bool copies = !v.nearest && cy >= 0 && cy + 1 < v.h;
    // Places (relative to the view) and weights of the four taps of sixteen pixels.
    alignas(64) int32_t xs[4][16], ys[4][16];
    alignas(64) float txs[4][16], tys[4][16];
    // And where each tap's top-left pixel lies in the view's data, in floats.
    alignas(64) int64_t offsets[4][16];
    const __m512i rowFloats = _mm512_set1_epi64(int64_t(v.stride));
    int left = 0;
    for (int block = 0; block + 4 <= n; block += 16) {
        const int groups = std::min(16, n - block) / 4;
        const __mmask16 in = groups == 4 ? 0xFFFF : __mmask16((1u << (4 * groups)) - 1);
        const __m512 dx = _mm512_maskz_loadu_ps(in, dxs + block), dy = _mm512_maskz_loadu_ps(in, dys + block);
        const __mmask16 still = _mm512_mask_cmp_ps_mask(in, dx, _mm512_setzero_ps(), _CMP_EQ_OQ) &
                                _mm512_mask_cmp_ps_mask(in, dy, _mm512_setzero_ps(), _CMP_EQ_OQ);
        const int bx = x + block - v.x0;
        if (still == 0xFFFF && copies && bx >= 0 && bx + 16 < v.w) {
            // No direction in any of the sixteen: each pixel is its own result.
            const float* c = v.data + centreRow + size_t(bx) * 4;
            for (size_t k = 0; k < 64; k += 16) _mm512_storeu_ps(o + 4 * size_t(block) + k, _mm512_loadu_ps(c + k));
            std::fill_n(done + block / 4, 4, true);
            continue;
        }
        if (still != in) {
            // Each tap's top-left pixel, floored as fxaaTaps floors it, and its weights.
            const __m512 px = _mm512_add_ps(
                _mm512_maskz_cvtepi32_ps(0xFFFF, _mm512_add_epi32(_mm512_set1_epi32(x + block), lanes)), half);
            for (size_t t = 0; t < 4; ++t) {
                const __m512 k = _mm512_set1_ps(kFxaaTapSteps[t]);
                const __m512 fx = _mm512_sub_ps(_mm512_add_ps(px, _mm512_mul_ps(dx, k)), half);
                const __m512 fy = _mm512_sub_ps(_mm512_add_ps(py, _mm512_mul_ps(dy, k)), half);
                __m512i ix = _mm512_maskz_cvttps_epi32(0xFFFF, fx), iy = _mm512_maskz_cvttps_epi32(0xFFFF, fy);
                ix = _mm512_mask_sub_epi32(ix, _mm512_cmp_ps_mask(_mm512_maskz_cvtepi32_ps(0xFFFF, ix), fx, _CMP_GT_OQ),
                                           ix, _mm512_set1_epi32(1));
                iy = _mm512_mask_sub_epi32(iy, _mm512_cmp_ps_mask(_mm512_maskz_cvtepi32_ps(0xFFFF, iy), fy, _CMP_GT_OQ),
                                           iy, _mm512_set1_epi32(1));
                _mm512_store_ps(txs[t], _mm512_sub_ps(fx, _mm512_maskz_cvtepi32_ps(0xFFFF, ix)));
                _mm512_store_ps(tys[t], _mm512_sub_ps(fy, _mm512_maskz_cvtepi32_ps(0xFFFF, iy)));
                const __m512i rx = _mm512_sub_epi32(ix, viewX), ry = _mm512_sub_epi32(iy, viewY);
                _mm512_store_si512(xs[t], rx);
                _mm512_store_si512(ys[t], ry);
            }
            // Every tap close by (its top-left pixel the pixel or a neighbour
            // to the left, below or both) and the 3 × 3 pixels around each of
            // the sixteen inside the view: picked from the planes.
            if (planes && groups == 4 && !v.nearest && bx >= 1 && bx + 16 < v.w) {
                const __m512i mine = _mm512_add_epi32(_mm512_set1_epi32(bx - 1), lanes);
                const __m512i below = _mm512_set1_epi32(cy - 1), one = _mm512_set1_epi32(1);
                __mmask16 left[4], low[4], near = 0xFFFF;
                for (size_t t = 0; t < 4; ++t) {
                    const __m512i rx = _mm512_sub_epi32(_mm512_load_si512(xs[t]), mine);
                    const __m512i ry = _mm512_sub_epi32(_mm512_load_si512(ys[t]), below);
                    near &=
                        _mm512_cmp_epu32_mask(rx, one, _MM_CMPINT_LE) & _mm512_cmp_epu32_mask(ry, one, _MM_CMPINT_LE);
                    left[t] = _mm512_cmp_epi32_mask(rx, _mm512_setzero_si512(), _MM_CMPINT_EQ);
                    low[t] = _mm512_cmp_epi32_mask(ry, _mm512_setzero_si512(), _MM_CMPINT_EQ);
                }
                if (near == 0xFFFF) {
                    const __m512 lmin = _mm512_loadu_ps(lmins + block), lmax = _mm512_loadu_ps(lmaxs + block);
                    float* to = o + 4 * size_t(block);
                    if (left[0] == left[2] && low[0] == low[2] && left[1] == left[3] && low[1] == low[3])
                        fxaaNearBlock512<true>(*planes, size_t(block), left, low, txs, tys, lmin, lmax, still, to);
                    else
                        fxaaNearBlock512<false>(*planes, size_t(block), left, low, txs, tys, lmin, lmax, still, to);
                    std::fill_n(done + block / 4, 4, true);
                    continue;
                }
            }
        }
        if (still != in) {
            // Where each tap's top-left pixel lies in the view's data (the
            // planes' blocks go without): row times stride from the low 32
            // bits of each lane, signed, in 64-bit products.
            auto offsetsOf = [&](__m256i x8, __m256i y8) {
                const __m512i y64 = _mm512_maskz_cvtepi32_epi64(0xFF, y8);
                const __m512i x64 = _mm512_maskz_cvtepi32_epi64(0xFF, x8);
                return _mm512_maskz_add_epi64(0xFF, _mm512_maskz_mul_epi32(0xFF, y64, rowFloats),
                                              _mm512_maskz_slli_epi64(0xFF, x64, 2));
            };
            for (size_t t = 0; t < 4; ++t) {
                const __m512i rx = _mm512_load_si512(xs[t]), ry = _mm512_load_si512(ys[t]);
                _mm512_store_si512(offsets[t], offsetsOf(_mm512_maskz_extracti64x4_epi64(0xF, rx, 0),
                                                         _mm512_maskz_extracti64x4_epi64(0xF, ry, 0)));
                _mm512_store_si512(offsets[t] + 8, offsetsOf(_mm512_maskz_extracti64x4_epi64(0xF, rx, 1),
                                                             _mm512_maskz_extracti64x4_epi64(0xF, ry, 1)));
            }
        }
        for (int q = 0; q < groups; ++q) {
            const int g = block + 4 * q;
            const size_t gi = size_t(g), qi = size_t(4 * q);
            const int cx = x + g - v.x0;
            // No direction anywhere in the group: every tap of a pixel falls on
            // its centre (its top-left tap pixel), so the pixels themselves,
            // when those lie inside.
            const __mmask16 flat = _mm512_cmp_ps_mask(fxaaEach(spread, dxs + gi), _mm512_setzero_ps(), _CMP_EQ_OQ) &
                                   _mm512_cmp_ps_mask(fxaaEach(spread, dys + gi), _mm512_setzero_ps(), _CMP_EQ_OQ);
            if (flat == 0xFFFF && copies && cx >= 0 && cx + 4 < v.w) {
                _mm512_storeu_ps(o + 4 * gi, _mm512_loadu_ps(v.data + centreRow + size_t(cx) * 4));
                done[g / 4] = true;
                continue;
            }
            if (flat == 0xFFFF) {  // still, but past the view: the caller's
                done[g / 4] = false;
                ++left;
                continue;
            }
            // Every tap's top-left pixel in [0, w − 2] × [0, h − 2].
            __m128i away = _mm_setzero_si128();
            for (size_t t = 0; t < 4; ++t) {
                const __m128i tx = _mm_load_si128(reinterpret_cast<const __m128i*>(xs[t] + qi));
                const __m128i ty = _mm_load_si128(reinterpret_cast<const __m128i*>(ys[t] + qi));
                away = _mm_or_si128(away, _mm_or_si128(_mm_cmplt_epi32(tx, zero), _mm_cmpgt_epi32(tx, lastX)));
                away = _mm_or_si128(away, _mm_or_si128(_mm_cmplt_epi32(ty, zero), _mm_cmpgt_epi32(ty, lastY)));
            }
            const bool inside = !v.nearest && _mm_movemask_epi8(away) == 0;
            done[g / 4] = inside;
            if (!inside) {
                ++left;
                continue;
            }
            __m512 s[4];
            for (size_t t = 0; t < 4; ++t) {
                const float *upper[4], *lower[4];  // each tap's top-left pixel and the one above it
                for (size_t j = 0; j < 4; ++j) {
                    upper[j] = v.data + offsets[t][qi + j];
                    lower[j] = upper[j] + v.stride;
                }
                __m512 a, b, c, d;
                loadPixelPairs512(upper, a, b);
                loadPixelPairs512(lower, c, d);
                const __m512 tx = fxaaEach(spread, txs[t] + qi), ty = fxaaEach(spread, tys[t] + qi);
                const __m512 up = _mm512_add_ps(a, _mm512_mul_ps(_mm512_sub_ps(b, a), tx));
                const __m512 down = _mm512_add_ps(c, _mm512_mul_ps(_mm512_sub_ps(d, c), tx));
                s[t] = _mm512_add_ps(up, _mm512_mul_ps(_mm512_sub_ps(down, up), ty));
            }
            const __m512 a = _mm512_mul_ps(_mm512_add_ps(s[0], s[1]), _mm512_set1_ps(0.5f));
            const __m512 b = _mm512_add_ps(_mm512_mul_ps(a, _mm512_set1_ps(0.5f)),
                                           _mm512_mul_ps(_mm512_add_ps(s[2], s[3]), _mm512_set1_ps(0.25f)));
            __m512 lb = _mm512_add_ps(_mm512_setzero_ps(),
                                      _mm512_mul_ps(_mm512_maskz_permute_ps(0xFFFF, b, 0x00), _mm512_set1_ps(0.299f)));
            lb = _mm512_add_ps(lb, _mm512_mul_ps(_mm512_maskz_permute_ps(0xFFFF, b, 0x55), _mm512_set1_ps(0.587f)));
            lb = _mm512_add_ps(lb, _mm512_mul_ps(_mm512_maskz_permute_ps(0xFFFF, b, 0xAA), _mm512_set1_ps(0.114f)));
            const __mmask16 outside = _mm512_cmp_ps_mask(lb, fxaaEach(spread, lmins + gi), _CMP_LT_OQ) |
                                      _mm512_cmp_ps_mask(lb, fxaaEach(spread, lmaxs + gi), _CMP_GT_OQ);
            __m512 res = _mm512_mask_blend_ps(outside, b, a);
            // No direction: the pixel itself.
            if (flat) res = _mm512_mask_blend_ps(flat, res, _mm512_loadu_ps(v.data + centreRow + size_t(cx) * 4));
            _mm512_storeu_ps(o + 4 * gi, res);
        }
    }
    return left;
}
#pragma GCC pop_options
#endif

/// FXAA as published by T. Lottes (2009): edge direction from the luma of
/// the four diagonal neighbours, two- and four-tap blends along it, the wider
/// one kept unless its luma leaves the neighbourhood's range.
class FxaaNode : public Node {
public:
    Kind kind() const override { return Kind::Sampler; }
    /// Taps reach 4 pixels (half the longest span) and their right and upper
    /// neighbours one more; the luma ring one.
    IRect roi(size_t, const IRect& out) const override { return inset(out, -6, -6); }
    /// Luma, direction and four bilinear taps a pixel: pulled by two passes
    /// (a sharpening blur and the output, say), one buffer costs far less
    /// than computing it twice.
    double ownCost() const override { return 8; }
    void evalTile(EvalContext& ctx, const IRect& r, float* dst, size_t stride) const override {
        const cik::SamplerView v = ctx.view(inputs[0]);
#if defined(__x86_64__)
        static const bool has512 = __builtin_cpu_supports("avx512f");
        const bool wide = has512 && fastPathsEnabled();
#endif
        // Each pixel's luma is read five times: computed once per tile, with a
        // one-pixel ring, in the same order of operations as luma() below.
        const int lw = r.w + 2, lh = r.h + 2;
        Scratch lumaTile(size_t(lw) * size_t(lh));
        float* L = lumaTile.data();
#if defined(__x86_64__)
        // The same ring's pixels a channel a plane (rows inside the view
        // only), made in the same loads: where every tap of sixteen pixels
        // lies next to its pixel, the row loop picks the taps' corners there.
        const size_t channelStride = size_t(lw) * size_t(lh);
        Scratch planeTile(wide ? 4 * channelStride : 0);
        float* planes = wide ? planeTile.data() : nullptr;
        thread_local std::vector<uint8_t> planar;  // per ring row: its planes were made
        planar.assign(size_t(lh), 0);
#endif
        // The input is read a short segment a row (the tile's width and its
        // ring), too short for the hardware to see the stream: the segment
        // two rows ahead is asked for while this one is read.
        constexpr int kAheadRows = 2;
        for (int j = 0; j < lh; ++j) {
            float* l = L + size_t(j) * size_t(lw);
            const int ry = r.y - 1 + j - v.y0, rx = r.x - 1 - v.x0;
            if (j + kAheadRows < lh && ry + kAheadRows >= 0 && ry + kAheadRows < v.h && rx >= 0 && rx + lw <= v.w) {
                const float* ahead = v.data + size_t(ry + kAheadRows) * v.stride + size_t(rx) * 4;
                for (int i = 0; i < 4 * lw; i += 16) __builtin_prefetch(ahead + i);
                __builtin_prefetch(ahead + 4 * lw - 1);
            }
            if (ry >= 0 && ry < v.h && rx >= 0 && rx + lw <= v.w) {
                const float* p = v.data + size_t(ry) * v.stride + size_t(rx) * 4;
                int done = 0;
#if defined(__x86_64__)
                if (wide) {
                    float* row = planes + size_t(j) * size_t(lw);
                    done = fxaaLumaRow512(p, l, lw, row, channelStride);
                    for (int i = done; i < lw; ++i)
                        for (size_t c = 0; c < 4; ++c) row[c * channelStride + size_t(i)] = p[4 * i + int(c)];
                    planar[size_t(j)] = 1;
                }
#endif
                fxaaLumaRow(p + 4 * size_t(done), l + done, lw - done);
            } else {
                for (int i = 0; i < lw; ++i) l[i] = luma(v.pixel(r.x - 1 + i, r.y - 1 + j));
            }
        }
        // Per row: direction, range, and the four taps' places and weights.
        const size_t n = size_t(r.w);
        Scratch rowTile(n * 12);
        float* dxs = rowTile.data();
        float* dys = dxs + n;
        float* lmins = dys + n;
        float* lmaxs = lmins + n;
        float* txs = lmaxs + n;  // 4 taps × n
        float* tys = txs + 4 * n;
        thread_local std::vector<int32_t> places;
        if (places.size() < 9 * n) places.resize(9 * n);  // and a flag per four pixels
        int32_t* xs = places.data();
        int32_t* ys = xs + 4 * n;
        const float* ks = kFxaaTapSteps;
        for (int y = r.y; y < r.maxY(); ++y) {
            float* o = dst + size_t(y - r.y) * stride;
            const float* up = L + size_t(y - r.y) * size_t(lw);  // row y - 1, starting at x - 1
            const float* mid = up + lw;
            const float* down = mid + lw;
            const float py = y + 0.5f;
            int directed = 0;
#if defined(__x86_64__)
            if (wide) directed = fxaaDirections512(up, mid, down, r.w, dxs, dys, lmins, lmaxs);
#endif
            fxaaDirections(up + directed, mid + directed, down + directed, r.w - directed, dxs + directed,
                           dys + directed, lmins + directed, lmaxs + directed);
            // Pixels [from, to) one at a time: the taps' places and weights, then the blends.
            auto pixels = [&](int from, int to) {
                const size_t f = size_t(from);
                for (size_t t = 0; t < 4; ++t)
                    fxaaTaps(r.x + from, py, dxs + f, dys + f, to - from, ks[t], v.x0, v.y0, xs + t * n + f,
                             ys + t * n + f, txs + t * n + f, tys + t * n + f);
                for (int i = from; i < to; ++i) {
                    // No direction (a flat neighbourhood): all four taps fall on the
                    // pixel's centre and both blends give the pixel itself.
                    if (dxs[i] == 0 && dys[i] == 0 && !v.nearest) {
                        const int cx = r.x + i - v.x0, cy = y - v.y0;
                        if (cx >= 0 && cy >= 0 && cx + 1 < v.w && cy + 1 < v.h) {
                            Px::load(v.data + size_t(cy) * v.stride + size_t(cx) * 4).store(o + 4 * i);
                            continue;
                        }
                    }
                    Px s[4];
                    for (size_t t = 0; t < 4; ++t) {
                        const size_t at = t * n + size_t(i);
                        const int x = xs[at], yy = ys[at];
                        if (v.nearest || x < 0 || yy < 0 || x + 1 >= v.w || yy + 1 >= v.h) {
                            const float px = float(r.x + i) + 0.5f;
                            s[t] = Px::of(v.sample({px + dxs[i] * ks[t], py + dys[i] * ks[t]}));
                            continue;
                        }
                        const float tx = txs[at], ty = tys[at];
                        const float* r0 = v.data + size_t(yy) * v.stride + size_t(x) * 4;
                        const float* r1 = r0 + v.stride;
                        const Px a = Px::load(r0), b = Px::load(r0 + 4), c = Px::load(r1), d = Px::load(r1 + 4);
                        const Px top = a + (b - a) * tx, bottom = c + (d - c) * tx;
                        s[t] = top + (bottom - top) * ty;
                    }
                    const Px a = (s[0] + s[1]) * 0.5f;
                    const Px b = a * 0.5f + (s[2] + s[3]) * 0.25f;
                    const float lb = b.luma();
                    ((lb < lmins[i] || lb > lmaxs[i]) ? a : b).store(o + 4 * i);
                }
            };
            int first = 0;  // groups of four before this pixel are done unless done[] says otherwise
#if defined(__x86_64__)
            bool* done = reinterpret_cast<bool*>(places.data() + 8 * n);
            if (wide && r.w >= 4) {
                first = r.w / 4 * 4;
                const size_t j = size_t(y - r.y);  // ring rows j, j + 1, j + 2: rows y − 1, y, y + 1
                const bool around = planar[j] && planar[j + 1] && planar[j + 2];
                const FxaaPlanes near = {
                    {planes + j * size_t(lw), planes + (j + 1) * size_t(lw), planes + (j + 2) * size_t(lw)},
                    channelStride};
                if (fxaaRow512(v, r.x, y, r.w, dxs, dys, lmins, lmaxs, around ? &near : nullptr, o, done) > 0)
                    for (int g = 0; g < first; g += 4)
                        if (!done[g / 4]) pixels(g, g + 4);
            }
#endif
            pixels(first, r.w);
        }
    }

private:
    static float luma(vec4 c) { return fxaaLuma(c.x, c.y, c.z); }
#if defined(__SSE2__)
    /// Four channels in one register: lane by lane the same float operations as vec4's.
    struct Px {
        __m128 v;
        Px operator+(Px o) const { return {_mm_add_ps(v, o.v)}; }
        Px operator-(Px o) const { return {_mm_sub_ps(v, o.v)}; }
        Px operator*(float s) const { return {_mm_mul_ps(v, _mm_set1_ps(s))}; }
        static Px load(const float* p) { return {_mm_loadu_ps(p)}; }
        static Px of(vec4 c) { return {_mm_setr_ps(c.x, c.y, c.z, c.w)}; }
        void store(float* p) const { _mm_storeu_ps(p, v); }
        float luma() const {
            alignas(16) float c[4];
            _mm_store_ps(c, v);
            return fxaaLuma(c[0], c[1], c[2]);
        }
    };
#else
    struct Px {
        vec4 v;
        Px operator+(Px o) const { return {v + o.v}; }
        Px operator-(Px o) const { return {v - o.v}; }
        Px operator*(float s) const { return {v * s}; }
        static Px load(const float* p) { return {ci::load(p)}; }
        static Px of(vec4 c) { return {c}; }
        void store(float* p) const { ci::store(p, v); }
        float luma() const { return FxaaNode::luma(v); }
    };
#endif
};

}  // namespace

void luminanceRow(const float* rgba, float* luminance, int n) {
    int done = 0;
#if defined(__x86_64__)
    static const bool has512 = __builtin_cpu_supports("avx512f");
    if (has512 && fastPathsEnabled()) done = luminanceRow512(rgba, luminance, n);
#endif
    luminanceRowClone(rgba + 4 * size_t(done), luminance + done, n - done);
}

NodeRef makeLuminance(const NodeRef& input) {
    if (CGRectIsEmpty(input->extent) || CGRectIsNull(input->extent)) return makeEmpty();
    auto n = std::make_shared<LuminanceNode>();
    n->inputs = {input};
    n->extent = input->extent;
    return n;
}

NodeRef makeAreaReduce(const NodeRef& input, CGRect area, bool maximum) {
    const IRect a = enclosing(area);
    if (a.empty()) return makeEmpty();
    auto n = std::make_shared<ReduceNode>();
    n->inputs = {input};
    n->area = a;
    n->maximum = maximum;
    n->extent = CGRectMake(a.x, a.y, 1, 1);
    return n;
}

NodeRef makeLanczosScale(const NodeRef& input, double scaleX, double scaleY) {
    if (!(scaleX > 0) || !(scaleY > 0) || CGRectIsEmpty(input->extent) || CGRectIsNull(input->extent))
        return makeEmpty();
    if (isInfiniteRect(input->extent)) return makeTransform(input, CGAffineTransformMakeScale(scaleX, scaleY));
    const IRect src = enclosing(input->extent);
    const int w = std::max(1, int(std::lround(src.w * scaleX))), h = std::max(1, int(std::lround(src.h * scaleY)));
    auto n = std::make_shared<LanczosNode>();
    n->inputs = {input};
    n->src = src;
    n->dst = {int(std::lround(src.x * scaleX)), int(std::lround(src.y * scaleY)), w, h};
    n->sx = double(w) / src.w;
    n->sy = double(h) / src.h;
    n->extent = toCG(n->dst);
    return n;
}

NodeRef makeSurfaceBlur(const NodeRef& input, int radius, double threshold, bool reducedGrid) {
    if (radius <= 0 || CGRectIsEmpty(input->extent) || CGRectIsNull(input->extent)) return input;
    auto n = std::make_shared<SurfaceBlurNode>();
    n->reduced = reducedGrid;
    n->inputs = {input};
    n->radius = radius;
    n->threshold = threshold;
    n->extent = input->extent;
    return n;
}

NodeRef makeCLAHE(const NodeRef& input, int tilesX, int tilesY, double clipLimit) {
    const IRect a = enclosing(input->extent);
    if (a.empty() || isInfiniteRect(input->extent)) return input;
    auto n = std::make_shared<ClaheNode>();
    n->inputs = {input};
    n->area = a;
    n->tilesX = std::max(1, tilesX);
    n->tilesY = std::max(1, tilesY);
    n->clipLimit = clipLimit;
    n->extent = input->extent;
    return n;
}

NodeRef makeFXAA(const NodeRef& input) {
    if (CGRectIsEmpty(input->extent) || CGRectIsNull(input->extent)) return input;
    // Edge pixels repeat outward, so the border is not taken for an edge.
    auto n = std::make_shared<FxaaNode>();
    n->inputs = {makeClamp(input, input->extent)};
    n->extent = input->extent;
    return n;
}

}  // namespace ci
