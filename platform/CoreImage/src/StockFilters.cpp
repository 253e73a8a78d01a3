// Stock filters. Colour adjustments work on unpremultiplied colour and
// premultiply the result; blends and compositing take the premultiplied
// source (inputImage) over the backdrop (inputBackgroundImage):
//  - compositing: Porter & Duff, "Compositing Digital Images" (1984);
//  - blend modes: W3C Compositing and Blending Level 1, section 10, in its
//    premultiplied form co = cs(1 − ab) + cb(1 − as) + as·ab·B(Cb, Cs),
//    ao = as + ab(1 − as), with B the mode's blend function of the
//    unpremultiplied colours (linear burn B = max(0, Cb + Cs − 1) and
//    subtract B = max(0, Cb − Cs), which W3C does not list, have the same form).
#include "StockFilters.h"

#include "FastPath.h"
#include "WidePow.h"

#include <CoreImage/CIBlendFormulas.h>
#include <CoreImage/CIFilter.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ci {

namespace {

using cik::ColorPixel;
using cik::KernelArgs;
using cik::vec2;
using cik::vec3;
using cik::vec4;

CIImageRef wrap(NodeRef n) { return CIImage::imageWithNode(std::move(n)); }

NodeRef inputNode(const CIParameters& p, const char* key = kCIInputImageKey) {
    auto it = p.find(key);
    if (it == p.end()) return nullptr;
    CIImageRef img = it->second.image();
    return img ? img->node() : nullptr;
}

double num(const CIParameters& p, const char* key, double fallback = 0) {
    auto it = p.find(key);
    return it == p.end() ? fallback : it->second.number();
}

CIValue val(const CIParameters& p, const char* key) {
    auto it = p.find(key);
    return it == p.end() ? CIValue() : it->second;
}

CIVector vec(const CIParameters& p, const char* key) {
    auto it = p.find(key);
    return it == p.end() ? CIVector() : it->second.vector();
}

/// A colour adjustment: f(unpremultiplied colour, args) premultiplied again.
/// `fast`, when given, turns the general span function into the one that runs.
template <class F, class Fast = std::nullptr_t>
StockFilterRecipe adjust(std::vector<std::pair<std::string, CIValue>> params, F make, Fast fast = nullptr) {
    StockFilterRecipe s;
    params.insert(params.begin(), {kCIInputImageKey, CIValue()});
    s.inputs = params;
    s.apply = [make, params, fast](const CIParameters& p) -> CIImageRef {
        NodeRef in = inputNode(p);
        if (!in) return nullptr;
        std::vector<CIValue> args;
        args.push_back(CIValue());
        for (size_t i = 1; i < params.size(); ++i) {
            auto it = p.find(params[i].first);
            args.push_back(it == p.end() ? params[i].second : it->second);
        }
        PointFunction general = cik::colorSpanFunction([make](const KernelArgs& a) {
            auto f = make(a);
            return [f](const ColorPixel& px) __attribute__((always_inline)) { return cik::adjusted(f, px.sample(0)); };
        });
        PointFunction f = general;
        if constexpr (!std::is_same_v<Fast, std::nullptr_t>) f = fast(std::move(general));
        return wrap(makePointwise(std::move(f), {in}, std::move(args), in->extent, cik::ColorForm{true}));
    };
    return s;
}

// Blend functions on unpremultiplied colour (backdrop b, source s).
using cik::blendfn::lum;
using cik::blendfn::setLum;
inline float sat(vec3 c) { return std::max(c.x, std::max(c.y, c.z)) - std::min(c.x, std::min(c.y, c.z)); }
inline vec3 setSat(vec3 c, float s) {
    // Mid component scaled into [0, s]; max becomes s, min 0.
    float* v[3] = {&c.x, &c.y, &c.z};
    std::sort(v, v + 3, [](float* a, float* b) { return *a < *b; });
    float &mn = *v[0], &md = *v[1], &mx = *v[2];
    if (mx > mn) {
        md = (md - mn) * s / (mx - mn);
        mx = s;
    } else {
        md = mx = 0;
    }
    mn = 0;
    return c;
}

/// cik::unpremultiply on a vector (its alpha lane is not used); opaque
/// pixels skip the division, which would give the same colour.
inline f4 unpremultiply4(f4 c) {
    const f4 a = alpha4(c);
    if (a[0] == 1) return c;
    if (a[0] == 0) return splat4(0);
    return c * (1.0f / a);
}

/// cik::blended on vectors, `fn` taking and giving f4.
template <class F>
f4 blendPixel4(const F& fn, f4 s, f4 b) {
    const f4 as = alpha4(s), ab = alpha4(b);
    const f4 co = s * (1.0f - ab) + b * (1.0f - as) + fn(unpremultiply4(b), unpremultiply4(s)) * (as * ab);
    return withAlpha4(co, as + ab * (1.0f - as));
}

/// Lane k of v in every lane.
template <int k>
inline f4 lane4(f4 v) {
    return __builtin_shuffle(v, i4{k, k, k, k});
}

/// A two-image point function: `pixel(source, backdrop)` over the span's
/// rows, four channels at a time.
template <class Pixel>
PointFunction pairSpan(Pixel pixel) {
    return [pixel](const cik::ColorSpan& s) {
        for (int r = 0; r < s.rows; ++r) {
            const float* a = s.inputs[0] + size_t(r) * s.inputStrides[0];
            const float* b = s.inputs[1] + size_t(r) * s.inputStrides[1];
            float* out = s.out + size_t(r) * s.outStride;
            for (int i = 0; i < s.count; ++i) store4(out + 4 * i, pixel(load4(a + 4 * i), load4(b + 4 * i)));
        }
    };
}

/// A one-image point function: `pixel(colour)` over the span's rows.
template <class Pixel>
PointFunction singleSpan(Pixel pixel) {
    return [pixel](const cik::ColorSpan& s) {
        for (int r = 0; r < s.rows; ++r) {
            const float* a = s.inputs[0] + size_t(r) * s.inputStrides[0];
            float* out = s.out + size_t(r) * s.outStride;
            for (int i = 0; i < s.count; ++i) store4(out + 4 * i, pixel(load4(a + 4 * i)));
        }
    };
}

/// The cell of an n³ colour cube holding an unpremultiplied colour, and
/// the colour's place inside it. Components are clamped to [0, 1]; NaN
/// counts as 0 (it would otherwise index outside the cube).
struct CubeCell {
    template <class C>
    CubeCell(const C& c, int n) : n(n) {
        const float m = float(n - 1);
        auto scaled = [m](float v) { return (v > 0 ? std::min(v, 1.0f) : 0.0f) * m; };
        const float fr = scaled(c[0]), fg = scaled(c[1]), fb = scaled(c[2]);
        r0 = std::min(int(fr), n - 2), g0 = std::min(int(fg), n - 2), b0 = std::min(int(fb), n - 2);
        tr = fr - float(r0), tg = fg - float(g0), tb = fb - float(b0);
    }
    /// Index of the corner (r0 + dr, g0 + dg, b0 + db), blue slowest.
    size_t index(int dr, int dg, int db) const {
        return (size_t(b0 + db) * size_t(n) + size_t(g0 + dg)) * size_t(n) + size_t(r0 + dr);
    }
    int n, r0, g0, b0;
    float tr, tg, tb;
};

/// CubeCell and the blends on vectors, without branches: the clamps are
/// selects, one vector operation per lerp (`lut`: n³ RGBA entries).
inline f4 cubePixel(const float* lut, int n, f4 p) {
    const f4 c = unpremultiply4(p);
    const f4 clamped = select4(c > 0.0f, select4(1.0f < c, splat4(1), c), splat4(0));
    const f4 f = clamped * float(n - 1);
    const i4 top{n - 2, n - 2, n - 2, n - 2}, i = __builtin_convertvector(f, i4);
    const i4 cell = i > top ? top : i;
    const f4 t = f - __builtin_convertvector(cell, f4);
    const float* c000 = lut + 4 * ((size_t(cell[2]) * size_t(n) + size_t(cell[1])) * size_t(n) + size_t(cell[0]));
    const size_t dg = 4 * size_t(n), db = dg * size_t(n);
    const f4 tr = lane4<0>(t), tg = lane4<1>(t), tb = lane4<2>(t);
    auto lerp = [](f4 x, f4 y, f4 w) { return x + (y - x) * w; };
    auto row = [&](size_t o) { return lerp(load4(c000 + o), load4(c000 + o + 4), tr); };
    const f4 c00 = row(0), c10 = row(dg), c01 = row(db), c11 = row(db + dg);
    return lerp(lerp(c00, c10, tg), lerp(c01, c11, tg), tb) * alpha4(p);
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx512f")
// No fused multiply-adds: each product rounded as in cubePixel.
#pragma GCC optimize("fp-contract=off")
inline __m512 cubeLerp(__m512 x, __m512 y, __m512 w) { return _mm512_add_ps(x, _mm512_mul_ps(_mm512_sub_ps(y, x), w)); }
/// cubePixel four pixels a register (one per 128-bit lane), lane for lane
/// its operations, over every row of the span; returns how many pixels of
/// each row it did. The maskz forms with full masks: the plain ones start
/// from an undefined value.
int cubeRows512(const float* lut, int n, const cik::ColorSpan& s) {
    const int done = s.count / 4 * 4;
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f), scale = _mm512_set1_ps(float(n - 1));
    const __m512i top = _mm512_set1_epi32(n - 2);
    const size_t dg = 4 * size_t(n), db = dg * size_t(n);
    for (int r = 0; r < s.rows; ++r) {
        const float* a = s.inputs[0] + size_t(r) * s.inputStrides[0];
        float* out = s.out + size_t(r) * s.outStride;
        for (int i = 0; i < done; i += 4) {
            const __m512 p = _mm512_loadu_ps(a + 4 * i);
            const __m512 alpha = _mm512_maskz_permute_ps(0xFFFF, p, 0xFF);
            // unpremultiply4: opaque as it is, transparent as zero. Four
            // opaque pixels (a camera's) are their own colours: no division.
            __m512 c = p;
            if (_mm512_cmp_ps_mask(alpha, one, _CMP_NEQ_UQ)) {
                c = _mm512_mul_ps(p, _mm512_div_ps(one, alpha));
                c = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(alpha, one, _CMP_EQ_OQ), c, p);
                c = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(alpha, zero, _CMP_NEQ_UQ), c);
            }
            const __m512 upper = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(one, c, _CMP_LT_OQ), c, one);
            const __m512 clamped = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(c, zero, _CMP_GT_OQ), upper);
            const __m512 f = _mm512_mul_ps(clamped, scale);
            const __m512i cell = _mm512_maskz_min_epi32(0xFFFF, _mm512_maskz_cvttps_epi32(0xFFFF, f), top);
            const __m512 t = _mm512_sub_ps(f, _mm512_maskz_cvtepi32_ps(0xFFFF, cell));
            // Each pixel's first corner, (b·n + g)·n + r entries in, worked
            // out in its red lane (at most 128³ · 4 floats: int32 holds it).
            const __m512i nn = _mm512_set1_epi32(n);
            const __m512i bg = _mm512_maskz_add_epi32(
                0xFFFF, _mm512_maskz_mullo_epi32(0xFFFF, _mm512_maskz_shuffle_epi32(0xFFFF, cell, _MM_PERM_CCCC), nn),
                _mm512_maskz_shuffle_epi32(0xFFFF, cell, _MM_PERM_BBBB));
            const __m512i corner = _mm512_maskz_slli_epi32(
                0xFFFF, _mm512_maskz_add_epi32(0xFFFF, _mm512_maskz_mullo_epi32(0xFFFF, bg, nn), cell), 2);
            alignas(64) int32_t corners[16];
            _mm512_store_si512(corners, corner);
            const float* c000[4];
            for (int j = 0; j < 4; ++j) c000[j] = lut + corners[4 * j];
            const __m512 tr = _mm512_maskz_permute_ps(0xFFFF, t, 0x00);
            const __m512 tg = _mm512_maskz_permute_ps(0xFFFF, t, 0x55);
            const __m512 tb = _mm512_maskz_permute_ps(0xFFFF, t, 0xAA);
            __m512 rows[4];  // offsets 0, dg, db, db + dg
            for (size_t k = 0; k < 4; ++k) {
                const size_t o = (k & 1 ? dg : 0) + (k & 2 ? db : 0);
                const float* at[4] = {c000[0] + o, c000[1] + o, c000[2] + o, c000[3] + o};
                __m512 lo, hi;
                loadPixelPairs512(at, lo, hi);
                rows[k] = cubeLerp(lo, hi, tr);
            }
            const __m512 mixed = cubeLerp(cubeLerp(rows[0], rows[1], tg), cubeLerp(rows[2], rows[3], tg), tb);
            _mm512_storeu_ps(out + 4 * i, _mm512_mul_ps(mixed, alpha));
        }
    }
    return done;
}
#pragma GCC pop_options
#endif

/// The fast function while fast paths are on, the general one otherwise.
PointFunction either(PointFunction fast, PointFunction general) {
    return [fast = std::move(fast), general = std::move(general)](const cik::ColorSpan& s) {
        return fastPathsEnabled() ? fast(s) : general(s);
    };
}

/// For a fast function of one pixel a vector (`fast4`): the general colour
/// kernel where its row loop is the AVX-512 one (which evaluates sixteen pixels
/// at a time, to the same bits), `fast4` on other machines while fast paths are
/// on (the AVX2 loop leaves the blends' selects scalar, slower than `fast4`),
/// the general one otherwise.
PointFunction eitherNarrow(PointFunction fast4, PointFunction general) {
    return [fast4 = std::move(fast4), general = std::move(general)](const cik::ColorSpan& s) {
        return fastPathsEnabled() && cik::colorRowLoop() != cik::RowLoop::AVX512 ? fast4(s) : general(s);
    };
}

/// A blend mode: `fn` on vec3; `fast` the same on f4 lanes, or nullptr.
template <class B, class Fast = std::nullptr_t>
StockFilterRecipe blend(B fn, Fast fast = nullptr) {
    StockFilterRecipe s;
    s.inputs = {{kCIInputImageKey, CIValue()}, {kCIInputBackgroundImageKey, CIValue()}};
    s.apply = [fn, fast](const CIParameters& p) -> CIImageRef {
        NodeRef src = inputNode(p), dst = inputNode(p, kCIInputBackgroundImageKey);
        if (!src || !dst) return nullptr;
        PointFunction general = cik::colorSpanFunction([fn](const KernelArgs&) {
            return [fn](const ColorPixel& px) __attribute__((always_inline)) {
                return cik::blended(fn, px.sample(0), px.sample(1));
            };
        });
        PointFunction f = general;
        if constexpr (!std::is_same_v<Fast, std::nullptr_t>)
            f = eitherNarrow(pairSpan([fast](f4 a, f4 b) { return blendPixel4(fast, a, b); }), std::move(general));
        return wrap(makePointwise(std::move(f), {src, dst}, {}, CGRectUnion(src->extent, dst->extent)));
    };
    return s;
}

/// Per-channel values for the separable blend functions below, which are
/// written once for float and for f4 lanes.
inline float sel(bool m, float a, float b) { return m ? a : b; }
inline f4 sel(i4 m, f4 a, f4 b) { return select4(m, a, b); }
template <class T>
std::remove_cv_t<T> all(float v) {
    if constexpr (std::is_same_v<std::remove_cv_t<T>, float>)
        return v;
    else
        return splat4(v);
}

template <class F>
StockFilterRecipe separable(F f) {
    return blend([f](vec3 b, vec3 s) { return vec3(f(b.x, s.x), f(b.y, s.y), f(b.z, s.z)); },
                 [f](f4 b, f4 s) { return f(b, s); });
}

enum class Porter { Over, In, Atop };

template <Porter op, class T, class A>
[[gnu::always_inline]] inline T porter(T a, T b, A aw, A bw) {
    if constexpr (op == Porter::Over) return a + b * (1.0f - aw);
    if constexpr (op == Porter::In) return a * bw;
    return a * bw + b * (1.0f - aw);
}

/// Colour cube tables made from cube data, newest first, at most kCubeTablesKept
/// of them and kCubeTableBytesKept bytes together (the newest is kept whatever
/// its size): a style's cube filter is applied to every frame with the same data.
constexpr size_t kCubeTablesKept = 4, kCubeTableBytesKept = size_t(4) << 20;
struct CubeTables {
    std::mutex lock;
    std::vector<std::shared_ptr<const std::vector<vec4>>> tables;
};
CubeTables& keptCubeTables() {
    static auto* kept = new CubeTables();  // never destroyed: renders may outlive static destruction
    return *kept;
}

/// The table of cube data (n³ RGBA floats), made once for the same bytes.
std::shared_ptr<const std::vector<vec4>> cubeTable(const NSData& data) {
    CubeTables& k = keptCubeTables();
    std::lock_guard<std::mutex> hold(k.lock);
    auto& cubeTables = k.tables;
    for (size_t i = 0; i < cubeTables.size(); ++i) {
        const auto t = cubeTables[i];
        if (t->size() * sizeof(vec4) != data.size() || std::memcmp(t->data(), data.data(), data.size()) != 0) continue;
        cubeTables.erase(cubeTables.begin() + ptrdiff_t(i));
        cubeTables.insert(cubeTables.begin(), t);
        return t;
    }
    auto t = std::make_shared<std::vector<vec4>>(data.size() / sizeof(vec4));
    std::memcpy(t->data(), data.data(), data.size());
    cubeTables.insert(cubeTables.begin(), t);
    size_t bytes = 0, kept = 0;
    while (kept < cubeTables.size() && kept < kCubeTablesKept &&
           (kept == 0 || bytes + cubeTables[kept]->size() * sizeof(vec4) <= kCubeTableBytesKept))
        bytes += cubeTables[kept++]->size() * sizeof(vec4);
    cubeTables.resize(kept);
    return t;
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx512f")
/// sourceInAlphaRow sixteen pixels a step: their alphas loaded at once and spread four
/// pixels a register; the last pixels under masks. The maskz permute with a full mask:
/// the plain one starts from an undefined value.
void sourceInAlphaRow512(const float* src, const float* alpha, float* out, int n) {
    const __m512i spread[4] = {_mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3),
                               _mm512_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7),
                               _mm512_setr_epi32(8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11),
                               _mm512_setr_epi32(12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15)};
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 a = _mm512_loadu_ps(alpha + i);
        for (int q = 0; q < 4; ++q) {
            float* o = out + 4 * size_t(i + 4 * q);
            _mm512_storeu_ps(o, _mm512_mul_ps(_mm512_loadu_ps(src + 4 * size_t(i + 4 * q)),
                                              _mm512_maskz_permutexvar_ps(0xFFFF, spread[q], a)));
        }
    }
    if (i == n) return;
    const int left = n - i;
    const __m512 a = _mm512_maskz_loadu_ps(__mmask16((1u << left) - 1), alpha + i);
    for (int q = 0; 4 * q < left; ++q) {
        const int pixels = std::min(4, left - 4 * q);
        const __mmask16 lanes = __mmask16((1u << (4 * pixels)) - 1);
        float* o = out + 4 * size_t(i + 4 * q);
        _mm512_mask_storeu_ps(o, lanes,
                              _mm512_maskz_mul_ps(lanes, _mm512_maskz_loadu_ps(lanes, src + 4 * size_t(i + 4 * q)),
                                                  _mm512_maskz_permutexvar_ps(0xFFFF, spread[q], a)));
    }
}
#pragma GCC pop_options
#endif

/// Source-in over n pixels of a row given the backdrop's alpha alone (one
/// float a pixel): each component times that alpha, as porter<Porter::In>.
/// `out` may be `src`.
void sourceInAlphaRow(const float* src, const float* alpha, float* out, int n) {
#if defined(__x86_64__)
    static const bool has512 = __builtin_cpu_supports("avx512f");
    if (has512) return sourceInAlphaRow512(src, alpha, out, n);
#endif
    for (int i = 0; i < n; ++i) store4(out + 4 * size_t(i), load4(src + 4 * size_t(i)) * splat4(alpha[i]));
}

template <Porter op>
StockFilterRecipe composite() {
    StockFilterRecipe s;
    s.inputs = {{kCIInputImageKey, CIValue()}, {kCIInputBackgroundImageKey, CIValue()}};
    s.apply = [](const CIParameters& p) -> CIImageRef {
        NodeRef src = inputNode(p), dst = inputNode(p, kCIInputBackgroundImageKey);
        if (!src || !dst) return nullptr;
        CGRect extent = op == Porter::Over ? CGRectUnion(src->extent, dst->extent)
                        : op == Porter::In ? CGRectIntersection(src->extent, dst->extent)
                                           : dst->extent;
        PointFunction general = cik::colorSpanFunction([](const KernelArgs&) {
            return [](const ColorPixel& px) __attribute__((always_inline)) {
                const vec4 a = px.sample(0), b = px.sample(1);
                return porter<op>(a, b, a.w, b.w);
            };
        });
        PointFunction fast = pairSpan([](f4 a, f4 b) { return porter<op>(a, b, alpha4(a), alpha4(b)); });
        PointFunction f = eitherNarrow(std::move(fast), std::move(general));
        if constexpr (op == Porter::In) {
            // Only the backdrop's alpha counts: a backdrop kept with an alpha plane (a
            // fade mask) is read from that.
            PointFunction alphaOnly = [](const cik::ColorSpan& s) {
                for (int r = 0; r < s.rows; ++r)
                    sourceInAlphaRow(s.inputs[0] + size_t(r) * s.inputStrides[0],
                                     s.inputs[1] + size_t(r) * s.inputStrides[1], s.out + size_t(r) * s.outStride,
                                     s.count);
            };
            return wrap(makePointwiseReadingAlpha(std::move(f), std::move(alphaOnly), 1, {src, dst}, extent));
        }
        return wrap(makePointwise(std::move(f), {src, dst}, {}, extent));
    };
    return s;
}

// White point of a colour temperature (kelvin) and tint, as linear RGB gains
// (a fit to the Planckian locus, normalised to green).
vec3 whiteOf(double kelvin, double tint) {
    const double t = std::clamp(kelvin, 1000.0, 40000.0) / 100.0;
    double r, g, b;
    if (t <= 66) {
        r = 255;
        g = 99.4708025861 * std::log(t) - 161.1195681661;
        b = t <= 19 ? 0 : 138.5177312231 * std::log(t - 10) - 305.0447927307;
    } else {
        r = 329.698727446 * std::pow(t - 60, -0.1332047592);
        g = 288.1221695283 * std::pow(t - 60, -0.0755148492);
        b = 255;
    }
    r = std::clamp(r, 1.0, 255.0) / 255.0, g = std::clamp(g, 1.0, 255.0) / 255.0, b = std::clamp(b, 1.0, 255.0) / 255.0;
    g *= 1.0 - tint / 300.0;  // positive tint: towards magenta
    return {float(r / g), 1.0f, float(b / g)};
}

CGRect rectOf(const CIVector& v) { return CGRectMake(v.X(), v.Y(), v.Z(), v.W()); }

/// The gamma adjustment's power of one channel: odd around zero.
inline float signedPower(float v, float e) { return v < 0 ? -std::pow(-v, e) : std::pow(v, e); }

/// Runs `pixels(in, out, n)` (n RGBA pixels in, n out) over the span's rows;
/// for a grey plane through a short RGBA row of its own, keeping the plane's
/// red and its verdict as the general loop does (cik::ColorSpan::greyOutput).
template <class Pixels>
void rgbaRows(const cik::ColorSpan& s, const Pixels& pixels) {
    if (!s.greyOutput) {
        for (int r = 0; r < s.rows; ++r)
            pixels(s.inputs[0] + size_t(r) * s.inputStrides[0], s.out + size_t(r) * s.outStride, s.count);
        return;
    }
    constexpr int kChunk = 64;
    alignas(64) float rgba[4 * kChunk];
    float a0 = 0;
    int colour = 0, moved = 0;
    for (int r = 0; r < s.rows; ++r) {
        const float* in = s.inputs[0] + size_t(r) * s.inputStrides[0];
        float* out = s.out + size_t(r) * s.outStride;
        for (int i = 0; i < s.count; i += kChunk) {
            const int n = std::min(kChunk, s.count - i);
            pixels(in + 4 * size_t(i), rgba, n);
            if (r == 0 && i == 0) {
                a0 = rgba[3];
                colour = int(rgba[3] != rgba[3]) << 1;
            }
            for (int j = 0; j < n; ++j) {
                const float* v = rgba + 4 * j;
                out[i + j] = v[0];
                colour |= int(v[0] != v[1]) | int(v[1] != v[2]);
                moved |= int(v[3] != a0);
            }
        }
    }
    *s.greyAlpha = a0;
    *s.greyVerdict = colour | moved << 1;
}

#if defined(CI_WIDE_POW)
/// signedPower of the lanes set in `rest`, those the wide power leaves to std::pow.
inline void powerOfLanes(const float* cs, float* vs, unsigned rest, float e) {
    for (unsigned m = rest; m; m &= m - 1) {
        const int lane = __builtin_ctz(m);
        vs[lane] = signedPower(cs[lane], e);
    }
}

#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl")
#pragma GCC optimize("fp-contract=off")
/// The gamma adjustment of n RGBA pixels, four a register, lane for lane the
/// general body's operations: unpremultiplied unless opaque, the signed power
/// of each colour channel (widepow::pow16, std::pow for the lanes it leaves),
/// premultiplied again.
void gammaPixels512(const float* in, float* out, int n, float e) {
    const __m512 one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps(), sign = _mm512_set1_ps(-0.0f);
    for (int i = 0; i < n; i += 4) {
        const __mmask16 live = n - i >= 4 ? __mmask16(0xFFFF) : __mmask16((1u << (4 * (n - i))) - 1);
        const __m512 p = _mm512_maskz_loadu_ps(live, in + 4 * i);
        const __m512 a = _mm512_maskz_permute_ps(0xFFFF, p, 0xFF);
        // Opaque pixels as they are; others by cik::unpremultiply: colour over
        // alpha, alpha kept, all zero when alpha is. (Lanes past the row count as opaque.)
        const __mmask16 opaque = _mm512_cmp_ps_mask(a, one, _CMP_EQ_OQ);
        __m512 c = p;
        if (__mmask16(opaque | ~live) != 0xFFFF) {
            c = _mm512_mask_blend_ps(0x8888, _mm512_mul_ps(p, _mm512_div_ps(one, a)), p);
            c = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(a, zero, _CMP_NEQ_UQ), c);
            c = _mm512_mask_blend_ps(opaque, c, p);
        }
        const __mmask16 negative = _mm512_cmp_ps_mask(c, zero, _CMP_LT_OQ) & 0x7777;
        __mmask16 ordinary;
        __m512 v = widepow::pow16(_mm512_mask_xor_ps(c, negative, c, sign), e, ordinary);
        v = _mm512_mask_xor_ps(v, negative, v, sign);
        if (const unsigned rest = live & 0x7777 & ~unsigned(ordinary)) {
            alignas(64) float cs[16], vs[16];
            _mm512_store_ps(cs, c);
            _mm512_store_ps(vs, v);
            powerOfLanes(cs, vs, rest, e);
            v = _mm512_load_ps(vs);
        }
        const __m512 w = _mm512_maskz_permute_ps(0xFFFF, c, 0xFF);
        _mm512_mask_storeu_ps(out + 4 * i, live, _mm512_mask_blend_ps(0x8888, _mm512_mul_ps(v, w), c));
    }
}
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,fma")
#pragma GCC optimize("fp-contract=off")
/// gammaPixels512 two pixels a register (widepow::pow8).
void gammaPixels256(const float* in, float* out, int n, float e) {
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps(), sign = _mm256_set1_ps(-0.0f);
    const __m256 colourLanes = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
    for (int i = 0; i < n; i += 2) {
        const bool two = n - i >= 2;
        alignas(32) float last[8] = {};
        if (!two) std::memcpy(last, in + 4 * i, 16);
        const __m256 p = two ? _mm256_loadu_ps(in + 4 * i) : _mm256_load_ps(last);
        const __m256 a = _mm256_permute_ps(p, 0xFF);
        // Opaque pixels as they are; others by cik::unpremultiply: colour over
        // alpha, alpha kept, all zero when alpha is.
        const __m256 opaque = _mm256_cmp_ps(a, one, _CMP_EQ_OQ);
        __m256 c = p;
        if (_mm256_movemask_ps(opaque) != (two ? 0xFF : 0x0F)) {  // the last pixel alone: its lanes only
            c = _mm256_blend_ps(_mm256_mul_ps(p, _mm256_div_ps(one, a)), p, 0x88);
            c = _mm256_and_ps(c, _mm256_cmp_ps(a, zero, _CMP_NEQ_UQ));
            c = _mm256_blendv_ps(c, p, opaque);
        }
        const __m256 negative = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(c, zero, _CMP_LT_OQ), colourLanes), sign);
        int ordinary;
        __m256 v = _mm256_xor_ps(widepow::pow8(_mm256_xor_ps(c, negative), e, ordinary), negative);
        if (const unsigned rest = (two ? 0x77u : 0x07u) & ~unsigned(ordinary)) {
            alignas(32) float cs[8], vs[8];
            _mm256_store_ps(cs, c);
            _mm256_store_ps(vs, v);
            powerOfLanes(cs, vs, rest, e);
            v = _mm256_load_ps(vs);
        }
        const __m256 result = _mm256_blend_ps(_mm256_mul_ps(v, _mm256_permute_ps(c, 0xFF)), c, 0x88);
        if (two)
            _mm256_storeu_ps(out + 4 * i, result);
        else
            _mm_storeu_ps(out + 4 * i, _mm256_castps256_ps128(result));
    }
}
#pragma GCC pop_options
#endif

/// CIGammaAdjust's span function: the powers sixteen or eight lanes at a time
/// (widepow) in the wide row loops while fast paths are on, to the general
/// loop's bits; the general one otherwise, and for exponents the lanes do not take.
PointFunction gammaSpan(PointFunction general) {
    return [general = std::move(general)](const cik::ColorSpan& s) {
#if defined(CI_WIDE_POW)
        const float e = s.args->f(1);
        if (fastPathsEnabled() && widepow::widePowExponent(e)) {
            static const bool fma = __builtin_cpu_supports("fma");
            switch (cik::colorRowLoop()) {
            case cik::RowLoop::AVX512:
                return rgbaRows(s, [e](const float* in, float* out, int n) { gammaPixels512(in, out, n, e); });
            case cik::RowLoop::AVX2:
                if (fma) return rgbaRows(s, [e](const float* in, float* out, int n) { gammaPixels256(in, out, n, e); });
                break;
            case cik::RowLoop::Plain: break;
            }
        }
#endif
        general(s);
    };
}

std::map<std::string, StockFilterRecipe> buildTable() {
    std::map<std::string, StockFilterRecipe> t;
    const CIValue none;

    // Geometry -------------------------------------------------------------------
    t["CIAffineTransform"] = {{{kCIInputImageKey, none}, {kCIInputTransformKey, CGAffineTransformIdentity}},
                              [](const CIParameters& p) -> CIImageRef {
                                  NodeRef in = inputNode(p);
                                  if (!in) return nullptr;
                                  return wrap(makeTransform(in, val(p, kCIInputTransformKey).transform()));
                              }};
    t["CIAffineClamp"] = {
        {{kCIInputImageKey, none}, {kCIInputTransformKey, CGAffineTransformIdentity}},
        [](const CIParameters& p) -> CIImageRef {
            NodeRef in = inputNode(p);
            if (!in) return nullptr;
            return wrap(makeTransform(makeClamp(in, in->extent), val(p, kCIInputTransformKey).transform()));
        }};
    t["CIAffineTile"] = {{{kCIInputImageKey, none}, {kCIInputTransformKey, CGAffineTransformIdentity}},
                         [](const CIParameters& p) -> CIImageRef {
                             NodeRef in = inputNode(p);
                             if (!in) return nullptr;
                             return wrap(makeTile(in, val(p, kCIInputTransformKey).transform()));
                         }};
    t["CICrop"] = {{{kCIInputImageKey, none}, {"inputRectangle", CIVector::vectorWithCGRect(CGRectInfinite)}},
                   [](const CIParameters& p) -> CIImageRef {
                       NodeRef in = inputNode(p);
                       if (!in) return nullptr;
                       return wrap(makeCrop(in, rectOf(vec(p, "inputRectangle"))));
                   }};
    t["CILanczosScaleTransform"] = {{{kCIInputImageKey, none}, {kCIInputScaleKey, 1.0}, {kCIInputAspectRatioKey, 1.0}},
                                    [](const CIParameters& p) -> CIImageRef {
                                        NodeRef in = inputNode(p);
                                        if (!in) return nullptr;
                                        const double s = num(p, kCIInputScaleKey, 1),
                                                     a = num(p, kCIInputAspectRatioKey, 1);
                                        return wrap(makeLanczosScale(in, s * a, s));
                                    }};

    // Generators ---------------------------------------------------------------------
    t["CIConstantColorGenerator"] = {{{kCIInputColorKey, CIColor::blackColor()}}, [](const CIParameters& p) {
                                         return CIImage::imageWithColor(val(p, kCIInputColorKey).color());
                                     }};
    t["CICheckerboardGenerator"] = {
        {{kCIInputCenterKey, CIVector::vectorWithX(150, 150)},
         {"inputColor0", CIColor::whiteColor()},
         {"inputColor1", CIColor::blackColor()},
         {kCIInputWidthKey, 80.0},
         {kCIInputSharpnessKey, 1.0}},
        [](const CIParameters& p) -> CIImageRef {
            std::vector<CIValue> args = {val(p, kCIInputCenterKey), val(p, "inputColor0"), val(p, "inputColor1"),
                                         val(p, kCIInputWidthKey), val(p, kCIInputSharpnessKey)};
            if (!(args[3].number() > 0)) return CIImage::emptyImage();
            return wrap(makePointwiseOp(
                [](const KernelArgs& a) {
                    const vec2 c = a.v2(0);
                    const vec4 c0 = a.color(1), c1 = a.color(2);
                    const float w = a.f(3), sharp = std::clamp(a.f(4), 0.0f, 1.0f);
                    return [=](const ColorPixel& px) {
                        const vec2 d = (px.destCoord() - c) / w;
                        const vec2 f = cik::fract(d);
                        const bool odd = (int(std::floor(d.x)) + int(std::floor(d.y))) & 1;
                        // Soft edges of width (1 − sharpness) square widths.
                        const float soft = (1 - sharp) * 0.5f;
                        float k = 1;
                        if (soft > 0) {
                            const float ex = std::min(f.x, 1 - f.x), ey = std::min(f.y, 1 - f.y);
                            k = 0.5f + 0.5f * std::min(1.0f, std::min(ex, ey) / soft);
                        }
                        const vec4 a0 = odd ? c1 : c0, a1 = odd ? c0 : c1;
                        return cik::mix(a1, a0, k);
                    };
                },
                {}, std::move(args), CGRectInfinite));
        }};

    // Colour adjustments ----------------------------------------------------------------
    t["CIColorInvert"] = adjust({}, [](const KernelArgs&) {
        return [](vec4 c) __attribute__((always_inline)) { return vec4(vec3(1.0f) - c.rgb(), c.w); };
    });
    t["CIColorClamp"] = adjust({{"inputMinComponents", CIVector::vectorWithX(0, 0, 0, 0)},
                                {"inputMaxComponents", CIVector::vectorWithX(1, 1, 1, 1)}},
                               [](const KernelArgs& a) {
                                   const vec4 lo = a.v4(1), hi = a.v4(2);
                                   return [=](vec4 c) __attribute__((always_inline)) { return cik::clamp(c, lo, hi); };
                               });
    t["CIColorControls"] =
        adjust({{kCIInputSaturationKey, 1.0}, {kCIInputBrightnessKey, 0.0}, {kCIInputContrastKey, 1.0}},
               [](const KernelArgs& a) {
                   const float s = a.f(1), b = a.f(2), k = a.f(3);
                   return [=](vec4 c) __attribute__((always_inline)) {
                       vec3 v = cik::mix(vec3(cik::luminance(c.rgb())), c.rgb(), s);
                       v = (v + b - 0.5f) * k + 0.5f;
                       return vec4(v, c.w);
                   };
               });
    t["CIColorMatrix"] =
        adjust({{"inputRVector", CIVector::vectorWithX(1, 0, 0, 0)},
                {"inputGVector", CIVector::vectorWithX(0, 1, 0, 0)},
                {"inputBVector", CIVector::vectorWithX(0, 0, 1, 0)},
                {"inputAVector", CIVector::vectorWithX(0, 0, 0, 1)},
                {"inputBiasVector", CIVector::vectorWithX(0, 0, 0, 0)}},
               [](const KernelArgs& a) {
                   const vec4 r = a.v4(1), g = a.v4(2), b = a.v4(3), al = a.v4(4), bias = a.v4(5);
                   return [=](vec4 c) __attribute__((always_inline)) {
                       return vec4(cik::dot(c, r), cik::dot(c, g), cik::dot(c, b), cik::dot(c, al)) + bias;
                   };
               });
    t["CIColorPosterize"] = adjust({{"inputLevels", 6.0}}, [](const KernelArgs& a) {
        const float n = a.f(1);
        return [=](vec4 c) __attribute__((always_inline)) { return cik::posterized(c, n); };
    });
    t["CIGammaAdjust"] = adjust(
        {{"inputPower", 1.0}},
        [](const KernelArgs& a) {
            const float e = a.f(1);
            return [=](vec4 c) __attribute__((always_inline)) {
                return vec4(cik::map(c.rgb(), [e](float v) { return signedPower(v, e); }), c.w);
            };
        },
        gammaSpan);
    t["CIMaximumComponent"] = adjust({}, [](const KernelArgs&) {
        return [](vec4 c) __attribute__((always_inline)) { return vec4(vec3(std::max(c.x, std::max(c.y, c.z))), c.w); };
    });
    t["CIMaskToAlpha"] = adjust({}, [](const KernelArgs&) {
        return [](vec4 c) __attribute__((always_inline)) { return vec4(1, 1, 1, cik::luminance(c.rgb()) * c.w); };
    });
    t["CIPhotoEffectTonal"] = adjust({}, [](const KernelArgs&) {
        return [](vec4 c) __attribute__((always_inline)) {
            // Grey from luminance with a gentle contrast curve.
            const float l = cik::luminance(c.rgb());
            const float k = std::clamp(l, 0.0f, 1.0f);
            return vec4(vec3(cik::mix(l, k * k * (3 - 2 * k), 0.25f)), c.w);
        };
    });
    t["CITemperatureAndTint"] = adjust(
        {{"inputNeutral", CIVector::vectorWithX(6500, 0)}, {"inputTargetNeutral", CIVector::vectorWithX(6500, 0)}},
        [](const KernelArgs& a) {
            const vec2 from = a.v2(1), to = a.v2(2);
            const vec3 gain = whiteOf(to.x, to.y) / whiteOf(from.x, from.y);
            return [=](vec4 c) __attribute__((always_inline)) { return vec4(c.rgb() * gain, c.w); };
        });
    t["CIColorCube"] = {
        {{kCIInputImageKey, none}, {"inputCubeDimension", 2.0}, {"inputCubeData", none}},
        [](const CIParameters& p) -> CIImageRef {
            NodeRef in = inputNode(p);
            if (!in) return nullptr;
            const int n = int(num(p, "inputCubeDimension", 2));
            auto it = p.find("inputCubeData");
            const NSData* data = it == p.end() ? nullptr : it->second.data();
            if (n < 2 || n > 128 || !data || data->size() != size_t(n) * n * n * 16) return nullptr;
            const std::shared_ptr<const std::vector<vec4>> cube = cubeTable(*data);
            PointFunction general = cik::colorSpanFunction([cube, n](const KernelArgs&) {
                const vec4* lut = cube->data();
                return [lut, n](const ColorPixel& px) {
                    const vec4 c = cik::unpremultiply(px.sample(0));
                    const CubeCell k(c.rgb(), n);
                    auto at = [&](int dr, int dg, int db) { return lut[k.index(dr, dg, db)]; };
                    // mix() written out: it stays a call in this hot loop otherwise.
                    auto lerp = [](const vec4& a, const vec4& b, float t) {
                        return vec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                                    a.w + (b.w - a.w) * t);
                    };
                    const vec4 c00 = lerp(at(0, 0, 0), at(1, 0, 0), k.tr);
                    const vec4 c10 = lerp(at(0, 1, 0), at(1, 1, 0), k.tr);
                    const vec4 c01 = lerp(at(0, 0, 1), at(1, 0, 1), k.tr);
                    const vec4 c11 = lerp(at(0, 1, 1), at(1, 1, 1), k.tr);
                    return lerp(lerp(c00, c10, k.tg), lerp(c01, c11, k.tg), k.tb) * c.w;
                };
            });
            // CubeCell and the blends on vectors, without branches: the
            // clamps are selects, one vector operation per lerp.
            PointFunction fast = [cube, n](const cik::ColorSpan& s) {
                const float* lut = &cube->data()->x;
                int done = 0;  // pixels of each row done four at a time
#if defined(__x86_64__)
                static const bool has512 = __builtin_cpu_supports("avx512f");
                if (has512) done = cubeRows512(lut, n, s);
#endif
                for (int r = 0; r < s.rows; ++r) {
                    const float* a = s.inputs[0] + size_t(r) * s.inputStrides[0];
                    float* out = s.out + size_t(r) * s.outStride;
                    for (int i = done; i < s.count; ++i) store4(out + 4 * i, cubePixel(lut, n, load4(a + 4 * i)));
                }
            };
            return wrap(makePointwise(either(std::move(fast), std::move(general)), {in}, {}, in->extent));
        }};

    // Blurs and sharpening ----------------------------------------------------------------
    t["CIGaussianBlur"] = {{{kCIInputImageKey, none}, {kCIInputRadiusKey, 10.0}},
                           [](const CIParameters& p) -> CIImageRef {
                               NodeRef in = inputNode(p);
                               if (!in) return nullptr;
                               return wrap(makeGaussianBlur(in, num(p, kCIInputRadiusKey, 10)));
                           }};
    t["CIBoxBlur"] = {{{kCIInputImageKey, none}, {kCIInputRadiusKey, 10.0}}, [](const CIParameters& p) -> CIImageRef {
                          NodeRef in = inputNode(p);
                          if (!in) return nullptr;
                          const double r = num(p, kCIInputRadiusKey, 10);  // NaN and huge radii stay in int range
                          return wrap(makeBoxBlur(in, r > 0 ? int(std::lround(std::min(r, 1e6))) : 0));
                      }};
    t["CIUnsharpMask"] = {{{kCIInputImageKey, none}, {kCIInputRadiusKey, 2.5}, {kCIInputIntensityKey, 0.5}},
                          [](const CIParameters& p) -> CIImageRef {
                              NodeRef in = inputNode(p);
                              if (!in) return nullptr;
                              NodeRef blurred =
                                  makeGaussianBlur(makeClamp(in, in->extent), num(p, kCIInputRadiusKey, 2.5));
                              return wrap(makePointwiseOp(
                                  [](const KernelArgs& a) {
                                      const float k = a.f(0);
                                      return [k](const ColorPixel& px) {
                                          const vec4 c = px.sample(0), b = px.sample(1);
                                          return vec4(c.rgb() + (c.rgb() - b.rgb()) * k, c.w);
                                      };
                                  },
                                  {in, blurred}, {num(p, kCIInputIntensityKey, 0.5)}, in->extent));
                          }};
    t["CISharpenLuminance"] = {{{kCIInputImageKey, none}, {kCIInputSharpnessKey, 0.4}, {kCIInputRadiusKey, 1.69}},
                               [](const CIParameters& p) -> CIImageRef {
                                   NodeRef in = inputNode(p);
                                   if (!in) return nullptr;
                                   NodeRef blurred =
                                       makeGaussianBlur(makeClamp(in, in->extent), num(p, kCIInputRadiusKey, 1.69));
                                   return wrap(makePointwiseOp(
                                       [](const KernelArgs& a) {
                                           const float k = a.f(0);
                                           return [k](const ColorPixel& px) {
                                               const vec4 c = px.sample(0), b = px.sample(1);
                                               const float d = cik::luminance(c.rgb()) - cik::luminance(b.rgb());
                                               return vec4(c.rgb() + d * k, c.w);
                                           };
                                       },
                                       {in, blurred}, {num(p, kCIInputSharpnessKey, 0.4)}, in->extent));
                               }};

    // Reductions -------------------------------------------------------------------------
    for (bool maximum : {false, true}) {
        t[maximum ? "CIAreaMaximum" : "CIAreaAverage"] = {
            {{kCIInputImageKey, none}, {kCIInputExtentKey, none}}, [maximum](const CIParameters& p) -> CIImageRef {
                NodeRef in = inputNode(p);
                if (!in) return nullptr;
                auto it = p.find(kCIInputExtentKey);
                const CGRect area = it == p.end() ? in->extent : rectOf(it->second.vector());
                if (isInfiniteRect(area)) return nullptr;
                return wrap(makeAreaReduce(in, area, maximum));
            }};
    }

    // Compositing and blending ------------------------------------------------------------
    t["CISourceOverCompositing"] = composite<Porter::Over>();
    t["CISourceInCompositing"] = composite<Porter::In>();
    t["CISourceAtopCompositing"] = composite<Porter::Atop>();
    // std::min(x, y) is sel(y < x, y, x) and std::max(x, y) is sel(x < y, y, x), NaN included.
    t["CIMultiplyBlendMode"] = separable([](auto b, auto s) { return b * s; });
    t["CIScreenBlendMode"] = separable([](auto b, auto s) { return b + s - b * s; });
    t["CIOverlayBlendMode"] = separable([](auto b, auto s) {
        // Hard light with the roles swapped.
        return sel(b <= 0.5f, s * 2.0f * b, s + (2.0f * b - 1.0f) - s * (2.0f * b - 1.0f));
    });
    t["CIDarkenBlendMode"] = separable([](auto b, auto s) { return sel(s < b, s, b); });
    t["CILightenBlendMode"] = separable([](auto b, auto s) { return sel(b < s, s, b); });
    t["CIColorBurnBlendMode"] = separable([](auto b, auto s) {
        using T = decltype(b);
        const T q = (1.0f - b) / s;
        return sel(b >= 1.0f, all<T>(1), sel(s <= 0.0f, all<T>(0), 1.0f - sel(q < 1.0f, q, all<T>(1))));
    });
    t["CILinearBurnBlendMode"] = separable([](auto b, auto s) {
        const auto d = b + s - 1.0f;
        return sel(0.0f < d, d, all<decltype(d)>(0));
    });
    t["CISubtractBlendMode"] = separable([](auto b, auto s) {
        const auto d = b - s;
        return sel(0.0f < d, d, all<decltype(d)>(0));
    });
    t["CIHueBlendMode"] = blend([](vec3 b, vec3 s) { return setLum(setSat(s, sat(b)), lum(b)); });
    t["CISaturationBlendMode"] = blend([](vec3 b, vec3 s) { return setLum(setSat(b, sat(s)), lum(b)); });
    t["CIColorBlendMode"] =
        blend([](vec3 b, vec3 s) __attribute__((always_inline)) { return cik::blendfn::color(b, s); });

    // The third-party collection -----------------------------------------------------------
    t[kWMSurfaceBlurFilterName] = {
        {{kCIInputImageKey, none}, {kCIInputRadiusKey, 10.0}, {"inputThreshold", 10.0}, {"inputReducedGrid", 0.0}},
        [](const CIParameters& p) -> CIImageRef {
            NodeRef in = inputNode(p);
            if (!in) return nullptr;
            return wrap(makeSurfaceBlur(in, int(std::lround(num(p, kCIInputRadiusKey, 10))),
                                        num(p, "inputThreshold", 10) / 255.0, num(p, "inputReducedGrid", 0) != 0));
        }};
    t[kWMCLAHEFilterName] = {
        {{kCIInputImageKey, none}, {"inputTileGridSize", CIVector::vectorWithX(8, 8)}, {"inputClipLimit", 1.0}},
        [](const CIParameters& p) -> CIImageRef {
            NodeRef in = inputNode(p);
            if (!in) return nullptr;
            const CIVector g = vec(p, "inputTileGridSize");
            return wrap(makeCLAHE(in, int(g.X()), int(g.Y()), num(p, "inputClipLimit", 1)));
        }};
    t[kWMFXAAFilterName] = {{{kCIInputImageKey, none}}, [](const CIParameters& p) -> CIImageRef {
                                NodeRef in = inputNode(p);
                                if (!in) return nullptr;
                                return wrap(makeFXAA(in));
                            }};
    t[kWMLuminanceFilterName] = {{{kCIInputImageKey, none}}, [](const CIParameters& p) -> CIImageRef {
                                     NodeRef in = inputNode(p);
                                     if (!in) return nullptr;
                                     return wrap(makeLuminance(in));
                                 }};
    t[kWMSharpenedFilterName] = {
        {{kCIInputImageKey, none}, {kCIInputRadiusKey, 2.5}, {kCIInputIntensityKey, 0.5}},
        [](const CIParameters& p) -> CIImageRef {
            NodeRef in = inputNode(p);
            if (!in) return nullptr;
            return wrap(makeSharpened(in, num(p, kCIInputRadiusKey, 2.5), num(p, kCIInputIntensityKey, 0.5)));
        }};
    t[kWMPointReflectedFilterName] = {{{kCIInputImageKey, none}}, [](const CIParameters& p) -> CIImageRef {
                                          NodeRef in = inputNode(p);
                                          if (!in) return nullptr;
                                          return wrap(makePointReflect(in));
                                      }};
    t[kWMGaussianLinesFilterName] = {
        {{kCIInputImageKey, none},
         {"inputLowerRadius", 1.0},
         {"inputUpperRadius", 3.0},
         {"inputLowerWeight", 1.0},
         {"inputUpperWeight", -1.0},
         {"inputBias", 0.5},
         {"inputGroundColor", CIColor(0.5, 0.5, 0.5, 1)}},
        [](const CIParameters& p) -> CIImageRef {
            NodeRef in = inputNode(p);
            if (!in) return nullptr;
            // The ground premultiplied as a kernel's colour argument is.
            const std::vector<CIValue> ground = {val(p, "inputGroundColor")};
            const cik::vec4 q = cik::KernelArgs(ground).color(0);
            return wrap(makeGaussianLines(in, num(p, "inputLowerRadius", 1), num(p, "inputUpperRadius", 3),
                                          num(p, "inputLowerWeight", 1), num(p, "inputUpperWeight", -1),
                                          num(p, "inputBias", 0.5), q));
        }};
    return t;
}

const std::map<std::string, StockFilterRecipe>& table() {
    // Kept for the whole process: filters are built on detached worker threads,
    // which may still look a recipe up while static objects are destroyed at exit.
    static const auto& t = *new const std::map<std::string, StockFilterRecipe>(buildTable());
    return t;
}

}  // namespace

const StockFilterRecipe* stockFilter(const std::string& name) {
    auto it = table().find(name);
    return it == table().end() ? nullptr : &it->second;
}

std::vector<std::string> stockFilterNames() {
    std::vector<std::string> names;
    for (auto& [k, v] : table()) names.push_back(k);
    return names;
}

}  // namespace ci
