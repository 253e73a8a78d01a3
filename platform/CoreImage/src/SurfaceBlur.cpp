// Surface blur kernels: the float reference and a 16-bit fixed-point version
// for AVX2 and AVX-512.
#include "SurfaceBlur.h"

#include "FastPath.h"

#include <Foundation/MachineClones.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define WEMBLE_SURFACE_AVX2 1
#endif

#define SURFACE_CLONES WEMBLE_CLONES("avx2", "default")

namespace ci {

namespace {

using cik::vec4;

inline vec4 load(const float* p) { return {p[0], p[1], p[2], p[3]}; }
inline void store(float* p, vec4 v) { p[0] = v.x, p[1] = v.y, p[2] = v.z, p[3] = v.w; }

typedef float v8 __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));

/// Two neighbouring pixels at once: their windows are one pixel apart, so one
/// 8-float load serves both. Pixels x and x+1 of row y; both windows must lie
/// inside the valid rect horizontally. Built for AVX2 where the machine has it.
SURFACE_CLONES void surfacePair(const Buffer& in, int x, int y, int y0, int y1, int radius, float k, float* out) {
    v8 c;
    std::memcpy(&c, in.at(x, y), 32);
    const v8 one = {1, 1, 1, 1, 1, 1, 1, 1}, zero = {};
    const v8 kk = {k, k, k, k, k, k, k, k};
    v8 num = zero, den = zero;
    for (int yy = y0; yy <= y1; ++yy) {
        const float* p = in.at(x - radius, yy);
        for (int d = 0; d <= 2 * radius; ++d, p += 4) {
            v8 v;
            std::memcpy(&v, p, 32);
            v8 diff = v - c;
            diff = (v8)((v8i)diff & 0x7fffffff);  // |v − c|
            v8 w = one - diff * kk;
            w = w > zero ? w : zero;
            num += w * v;
            den += w;
        }
    }
    const v8 res = den > zero ? num / den : c;
    std::memcpy(out, &res, 32);
}

}  // namespace

void surfaceBlurExact(const Buffer& in, const IRect& ir, const IRect& r, int radius, double threshold, float* dst,
                      size_t stride) {
    const float k = threshold > 0 ? 1.0f / (2.5f * float(threshold)) : 1e30f;
    for (int y = r.y; y < r.maxY(); ++y) {
        float* o = dst + size_t(y - r.y) * stride;
        const int y0 = std::max(y - radius, ir.y), y1 = std::min(y + radius, ir.maxY() - 1);
        for (int x = r.x; x < r.maxX();) {
            if (x + 1 < r.maxX() && x - radius >= ir.x && x + 1 + radius < ir.maxX() && y >= ir.y && y < ir.maxY()) {
                surfacePair(in, x, y, y0, y1, radius, k, o + 4 * (x - r.x));
                x += 2;
                continue;
            }
            const int cx = std::min(std::max(x, in.rect.x), in.rect.maxX() - 1);
            const int cy = std::min(std::max(y, in.rect.y), in.rect.maxY() - 1);
            const vec4 c = load(in.at(cx, cy));
            vec4 num, den;
            const int x0 = std::max(x - radius, ir.x), x1 = std::min(x + radius, ir.maxX() - 1);
            for (int yy = y0; yy <= y1; ++yy) {
                const float* p = in.at(x0, yy);
                for (int xx = x0; xx <= x1; ++xx, p += 4) {
                    const vec4 v = load(p);
                    const vec4 w = cik::max(vec4(1.0f) - cik::abs(v - c) * k, 0.0f);
                    num += w * v;
                    den += w;
                }
            }
            vec4 res = c;
            for (int i = 0; i < 4; ++i)
                if (den[i] > 0) res[i] = num[i] / den[i];
            store(o + 4 * (x - r.x), res);
            ++x;
        }
    }
}

#ifdef WEMBLE_SURFACE_AVX2

namespace {

// Fixed point: a channel's values become v' = round((v − lo)·S) ≤ kMaxValue
// and a weight is max(0, T' − |v' − c'|) with T' = 2.5 t·S ≤ kMaxWeight, so
// products of a weight and a value fit pmaddwd, and sixteen steps of two
// taps fit the 32-bit sums (and the 16-bit weight sums) before they are
// moved into floats. Pixels outside the valid rect hold a value more than T'
// below every real one: their weight is zero.
constexpr int kMaxValue = 30000;
constexpr int kMaxWeight = 2047;
constexpr int kMinWeight = 64;  // below this the weights get too coarse
constexpr int kStepsPerFlush = 16;
// Levels: where a channel's values lie on the 8-bit grid (k/255) and the
// weight's spread 2.5 t is a whole number T of levels, the weight
// max(0, T − |Δ|) of levels is exact and fits a byte, and so does the
// difference Δ wherever the weight is not zero: four taps a 32-bit lane. A
// level is stored as level + T − 127 (a signed byte), so a pixel outside the
// valid rect, stored as −128, lies more than T below every real one; the
// channel's levels may then span at most 254 − T.
constexpr int kMaxLevelWeight = 127;
constexpr float kGridTolerance = 1e-3f;          // how far from a whole level a value on the grid may lie
constexpr float kGridLimit = 1000;               // beyond this the grid test's rounding does not hold
constexpr size_t kMaxScratch = size_t(1) << 20;  // int32 entries per plane (kept per thread)

// The operations the kernel needs, per instruction set.
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
constexpr int kLanes = 8;
using V = __m256i;
using F = __m256;
inline V zeroI() { return _mm256_setzero_si256(); }
inline F zeroF() { return _mm256_setzero_ps(); }
inline V load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline V set16(short v) { return _mm256_set1_epi16(v); }
inline V centres(V q) {
    const V c = _mm256_and_si256(q, _mm256_set1_epi32(0xFFFF));
    return _mm256_or_si256(c, _mm256_slli_epi32(c, 16));
}
inline V weights(V v, V c, V t) { return _mm256_subs_epu16(t, _mm256_abs_epi16(_mm256_sub_epi16(v, c))); }
inline V dot(V acc, V w, V v) { return _mm256_add_epi32(acc, _mm256_madd_epi16(w, v)); }
inline V add16(V a, V b) { return _mm256_add_epi16(a, b); }
inline F toFloat(V a) { return _mm256_cvtepi32_ps(a); }
inline F pairSums(V a) { return toFloat(_mm256_madd_epi16(a, set16(1))); }
inline F addF(F a, F b) { return _mm256_add_ps(a, b); }
inline void finish(F num, F den, float scale, float lo, float* out) {
    _mm256_store_ps(out,
                    _mm256_add_ps(_mm256_mul_ps(_mm256_div_ps(num, den), _mm256_set1_ps(scale)), _mm256_set1_ps(lo)));
}
inline V set8(char v) { return _mm256_set1_epi8(v); }
inline V set32(int32_t v) { return _mm256_set1_epi32(v); }
inline V spreadFirstByte(V q) {
    return _mm256_shuffle_epi8(q, _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4,
                                                   4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
}
inline V differences(V v, V c) { return _mm256_subs_epi8(v, c); }
inline V levelWeights(V d, V t) { return _mm256_subs_epu8(t, _mm256_abs_epi8(d)); }
// Unsigned levels: the difference wraps (exact wherever the weight is not zero), the distance does not.
inline V wideDifferences(V v, V c) { return _mm256_sub_epi8(v, c); }
inline V wideWeights(V v, V c, V t) {
    return _mm256_subs_epu8(t, _mm256_sub_epi8(_mm256_max_epu8(v, c), _mm256_min_epu8(v, c)));
}
// Pairs of taps into 16-bit sums: |w·d| < t², so a pair stays below 2t² ≤ 32767.
inline V levelDot(V acc, V w, V d) { return _mm256_add_epi16(acc, _mm256_maddubs_epi16(w, d)); }
inline V levelCount(V acc, V w) { return _mm256_add_epi16(acc, _mm256_maddubs_epi16(w, set8(1))); }
inline F levelSums(V a) { return pairSums(a); }
inline int levelStepsPerFlush(int t) { return std::max(1, 32767 / (2 * t * t)); }
/// A level plane row: `bytes` (at least n + 16 of them, a multiple of 16)
/// become level + bias from the 16-bit row `t` (as many entries), and out[i]
/// for i < n the four bytes from i on. Writes up to 7 entries past n. With
/// `wide` the bytes are unsigned (levels 0 … 255, no bias).
inline void levelQuads(const int16_t* t, int bias, size_t n, int8_t* bytes, int32_t* out, bool wide) {
    const __m128i b = _mm_set1_epi16(short(bias));
    for (size_t i = 0; i < n + 16; i += 16) {
        const __m128i lo = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i)), b);
        const __m128i hi = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 8)), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i),
                         wide ? _mm_packus_epi16(lo, hi) : _mm_packs_epi16(lo, hi));
    }
    // Eight quads from sixteen bytes, four in each half.
    const __m256i pattern = _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6, 4, 5, 6, 7, 5, 6, 7, 8, 6,
                                             7, 8, 9, 7, 8, 9, 10);
    for (size_t i = 0; i < n; i += 8) {
        const __m256i src = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(src, pattern));
    }
}
inline void finishLevels(F num, F den, V q, int bias, float scale, float lo, float* out, bool wide) {
    const V centre = wide ? _mm256_and_si256(q, set32(0xFF)) : _mm256_srai_epi32(_mm256_slli_epi32(q, 24), 24);
    const F level = _mm256_sub_ps(toFloat(centre), _mm256_set1_ps(float(bias)));
    _mm256_store_ps(out,
                    _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(level, _mm256_div_ps(num, den)), _mm256_set1_ps(scale)),
                                  _mm256_set1_ps(lo)));
}
#include "SurfaceKernel.inc"
}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vnni")
namespace avx512 {
constexpr int kLanes = 16;
using V = __m512i;
using F = __m512;
inline V zeroI() { return _mm512_setzero_si512(); }
inline F zeroF() { return _mm512_setzero_ps(); }
inline V load(const int32_t* p) { return _mm512_loadu_si512(p); }
inline V set16(short v) { return _mm512_set1_epi16(v); }
inline V centres(V q) {
    const V c = _mm512_and_si512(q, _mm512_set1_epi32(0xFFFF));
    return _mm512_or_si512(c, _mm512_maskz_slli_epi32(0xFFFF, c, 16));  // maskz: no undefined start value
}
inline V weights(V v, V c, V t) { return _mm512_subs_epu16(t, _mm512_abs_epi16(_mm512_sub_epi16(v, c))); }
inline V dot(V acc, V w, V v) { return _mm512_dpwssd_epi32(acc, w, v); }
inline V add16(V a, V b) { return _mm512_add_epi16(a, b); }
inline F toFloat(V a) { return _mm512_maskz_cvtepi32_ps(0xFFFF, a); }
inline F pairSums(V a) { return toFloat(_mm512_madd_epi16(a, set16(1))); }
inline F addF(F a, F b) { return _mm512_add_ps(a, b); }
// One rounding for the scale and the offset: as avx512y's tails make it.
inline void finish(F num, F den, float scale, float lo, float* out) {
    _mm512_store_ps(out, _mm512_fmadd_ps(_mm512_div_ps(num, den), _mm512_set1_ps(scale), _mm512_set1_ps(lo)));
}
inline V set8(char v) { return _mm512_set1_epi8(v); }
inline V set32(int32_t v) { return _mm512_set1_epi32(v); }
inline V spreadFirstByte(V q) {
    return _mm512_shuffle_epi8(
        q, _mm512_set4_epi64(0x0C0C0C0C08080808, 0x0404040400000000, 0x0C0C0C0C08080808, 0x0404040400000000));
}
inline V differences(V v, V c) { return _mm512_subs_epi8(v, c); }
inline V levelWeights(V d, V t) { return _mm512_subs_epu8(t, _mm512_abs_epi8(d)); }
inline V wideDifferences(V v, V c) { return _mm512_sub_epi8(v, c); }
inline V wideWeights(V v, V c, V t) {
    return _mm512_subs_epu8(t, _mm512_sub_epi8(_mm512_max_epu8(v, c), _mm512_min_epu8(v, c)));
}
// Four taps into 32-bit sums: |w·d| < t², so a step adds less than 4t².
inline V levelDot(V acc, V w, V d) { return _mm512_dpbusd_epi32(acc, w, d); }
inline V levelCount(V acc, V w) { return _mm512_dpbusd_epi32(acc, w, set8(1)); }
inline F levelSums(V a) { return toFloat(a); }
inline int levelStepsPerFlush(int t) { return std::max(1, 0x7FFFFFFF / (4 * t * t)); }
inline void finishLevels(F num, F den, V q, int bias, float scale, float lo, float* out, bool wide) {
    const V centre = wide ? _mm512_and_si512(q, set32(0xFF))
                          : _mm512_maskz_srai_epi32(0xFFFF, _mm512_maskz_slli_epi32(0xFFFF, q, 24), 24);
    const F level = _mm512_sub_ps(toFloat(centre), _mm512_set1_ps(float(bias)));
    _mm512_store_ps(out,
                    _mm512_add_ps(_mm512_mul_ps(_mm512_add_ps(level, _mm512_div_ps(num, den)), _mm512_set1_ps(scale)),
                                  _mm512_set1_ps(lo)));
}
/// Sixteen pixels a step of an RGBA row of n pixels: (v − base)·scale + ½ truncated, each
/// channel into its 16-bit row t[c] (as the four-pixel loop makes them); answers how many
/// pixels it made (a multiple of sixteen).
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
inline int quantiseRow(const float* p, int n, const float base[4], const float scale[4], int16_t* const t[4]) {
    const __m512 b = _mm512_maskz_broadcast_f32x4(0xFFFF, _mm_loadu_ps(base)),
                 s = _mm512_maskz_broadcast_f32x4(0xFFFF, _mm_loadu_ps(scale));
    const __m512 half = _mm512_set1_ps(0.5f);
    // Four pixels' channels in a register made channel after channel.
    const __m512i transpose = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m512i q[4];
        for (int k = 0; k < 4; ++k) {
            const __m512 v = _mm512_loadu_ps(p + 4 * (i + 4 * k));
            const __m512 x = _mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(v, b), s), half);
            q[k] = _mm512_maskz_permutexvar_epi32(0xFFFF, transpose, _mm512_maskz_cvttps_epi32(0xFFFF, x));
        }
        const __m512i lo01 = _mm512_maskz_shuffle_i32x4(0xFFFF, q[0], q[1], 0x44),
                      lo23 = _mm512_maskz_shuffle_i32x4(0xFFFF, q[2], q[3], 0x44);
        const __m512i hi01 = _mm512_maskz_shuffle_i32x4(0xFFFF, q[0], q[1], 0xEE),
                      hi23 = _mm512_maskz_shuffle_i32x4(0xFFFF, q[2], q[3], 0xEE);
        const __m512i channel[4] = {
            _mm512_maskz_shuffle_i32x4(0xFFFF, lo01, lo23, 0x88), _mm512_maskz_shuffle_i32x4(0xFFFF, lo01, lo23, 0xDD),
            _mm512_maskz_shuffle_i32x4(0xFFFF, hi01, hi23, 0x88), _mm512_maskz_shuffle_i32x4(0xFFFF, hi01, hi23, 0xDD)};
        for (int c = 0; c < 4; ++c)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(t[c] + i), _mm512_maskz_cvtsepi32_epi16(0xFFFF, channel[c]));
    }
    return i;
}
#pragma GCC pop_options

/// A channel's plane row from its 16-bit row `t` (n + 16 entries read, rounded up to sixteen):
/// pairs[i] = (t[i], t[i+1]) and singles[i] = (t[i], sentinel) for i < n, sixteen a step.
inline void pairRow(const int16_t* t, int16_t sentinel, size_t n, int32_t* pairs, int32_t* singles) {
    const __m512i high = _mm512_set1_epi32(int32_t(uint32_t(uint16_t(sentinel)) << 16));
    for (size_t i = 0; i < n; i += 16) {
        const __mmask16 m = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
        const __m512i a =
            _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i)));
        const __m512i next =
            _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + 1)));
        _mm512_mask_storeu_epi32(pairs + i, m, _mm512_or_si512(a, _mm512_maskz_slli_epi32(0xFFFF, next, 16)));
        _mm512_mask_storeu_epi32(singles + i, m, _mm512_or_si512(a, high));
    }
}
#include "SurfaceKernel.inc"
}  // namespace avx512
#pragma GCC pop_options

// Eight lanes with AVX-512's rounding of the result (one fused multiply-add), for the rows'
// last few pixels when the rest of the row goes sixteen lanes a step: every pixel comes out
// as on sixteen lanes, at half the work.
#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512bw,avx512vl,avx512vnni")
namespace avx512y {
constexpr int kLanes = 8;
using V = __m256i;
using F = __m256;
using avx2::add16, avx2::addF, avx2::centres, avx2::differences, avx2::finishLevels, avx2::levelCount, avx2::levelDot,
    avx2::levelStepsPerFlush, avx2::levelSums, avx2::levelWeights, avx2::load, avx2::pairSums, avx2::set16, avx2::set32,
    avx2::set8, avx2::spreadFirstByte, avx2::toFloat, avx2::weights, avx2::wideDifferences, avx2::wideWeights,
    avx2::zeroF, avx2::zeroI;
inline V dot(V acc, V w, V v) { return _mm256_dpwssd_epi32(acc, w, v); }
inline void finish(F num, F den, float scale, float lo, float* out) {
    _mm256_store_ps(out, _mm256_fmadd_ps(_mm256_div_ps(num, den), _mm256_set1_ps(scale), _mm256_set1_ps(lo)));
}
#include "SurfaceKernel.inc"
}  // namespace avx512y
#pragma GCC pop_options

struct Planes {
    std::vector<int32_t> pairs, singles;
};

typedef float f4 __attribute__((vector_size(16)));
typedef int i4 __attribute__((vector_size(16)));

/// Each channel's lowest and highest value over `area` of `in`, whether a
/// value is not a number, and (with `grid`) how far a value lies at most from
/// a whole 8-bit level (v · 255 from the nearest whole number).
struct AreaScan {
    f4 lo, hi, off;
    bool nan;
};

SURFACE_CLONES AreaScan scanArea(const Buffer& in, const IRect& area, bool grid) {
    const float inf = INFINITY;
    v8 lo = {inf, inf, inf, inf, inf, inf, inf, inf}, hi = -lo, off = {};
    v8i nan = {};
    const v8 levels = {255, 255, 255, 255, 255, 255, 255, 255};
    const float m = 12582912;  // 1.5 · 2²³: adding and taking it away rounds to a whole number
    const v8 round = {m, m, m, m, m, m, m, m};
    auto take = [&](v8 v, bool checkGrid) {
        nan |= v != v;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        if (checkGrid) {
            const v8 x = v * levels, d = x - ((x + round) - round);
            const v8 a = (v8)((v8i)d & 0x7fffffff);
            off = a > off ? a : off;
        }
    };
    for (int y = area.y; y < area.maxY(); ++y) {
        const float* p = in.at(area.x, y);
        int i = 0;  // two pixels a step
        if (grid)
            for (; i + 2 <= area.w; i += 2) {
                v8 v;
                std::memcpy(&v, p + 4 * i, 32);
                take(v, true);
            }
        else
            for (; i + 2 <= area.w; i += 2) {
                v8 v;
                std::memcpy(&v, p + 4 * i, 32);
                take(v, false);
            }
        if (i < area.w) {  // the last pixel in both halves
            v8 v;
            std::memcpy(&v, p + 4 * i, 16);
            std::memcpy(reinterpret_cast<float*>(&v) + 4, p + 4 * i, 16);
            take(v, grid);
        }
    }
    AreaScan s{};
    for (int c = 0; c < 4; ++c) {
        s.lo[c] = std::min(lo[c], lo[c + 4]);
        s.hi[c] = std::max(hi[c], hi[c + 4]);
        s.off[c] = std::max(off[c], off[c + 4]);
        s.nan = s.nan || nan[c] || nan[c + 4];
    }
    return s;
}

}  // namespace

bool surfaceBlurFast(const Buffer& in, const IRect& ir, const IRect& r, int radius, double threshold, float* dst,
                     size_t stride, bool wide) {
    static const bool has512 = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni");
    static const bool has256 = __builtin_cpu_supports("avx2");
    const int lanes = wide && has512 ? avx512::kLanes : has256 ? avx2::kLanes : 0;
    if (!lanes || !(threshold > 0) || radius < 1 || r.empty()) return false;
    if (!(intersect(r, ir) == r)) return false;
    const int w = r.w, h = r.h;
    const size_t pitch = size_t((w + lanes - 1) / lanes * lanes + 2 * radius + 1);
    const size_t rows = size_t(h + 2 * radius);
    if (pitch * rows > kMaxScratch) return false;

    // The valid part of the plane, each channel's range there and, where the
    // spread is a whole number of levels, how far its values lie off the grid.
    const IRect area = intersect(inset(r, -radius, -radius), ir);
    const double spread = 2.5 * threshold;  // where the weight reaches zero
    const int levelWeight = int(std::lround(spread * 255));
    const bool levelsPossible =
        levelWeight >= 1 && levelWeight <= kMaxLevelWeight && std::fabs(spread * 255 - levelWeight) < 1e-6;
    const AreaScan scan = scanArea(in, area, levelsPossible);
    const f4 lo4 = scan.lo, off4 = scan.off;
    const float lo[4] = {scan.lo[0], scan.lo[1], scan.lo[2], scan.lo[3]};
    const float hi[4] = {scan.hi[0], scan.hi[1], scan.hi[2], scan.hi[3]};
    if (scan.nan) return false;
    int weight[4];
    double scale[4];
    bool level[4], wideLevel[4];
    // Where every pixel of the plane is valid, no stored value has to lie below
    // every real one: levels may be unsigned bytes spanning all 256.
    const bool planeValid = area == inset(r, -radius, -radius);
    for (int c = 0; c < 4; ++c) {
        if (!std::isfinite(lo[c]) || !std::isfinite(hi[c])) return false;
        const double range = double(hi[c]) - double(lo[c]);
        const bool onGrid =
            levelsPossible && range > 0 && off4[c] <= kGridTolerance && lo[c] >= -kGridLimit && hi[c] <= kGridLimit;
        level[c] = onGrid && std::lround(range * 255) <= 254 - levelWeight;
        wideLevel[c] = onGrid && !level[c] && planeValid && std::lround(range * 255) <= 255 && fastPathsEnabled();
        level[c] = level[c] || wideLevel[c];
        if (level[c]) {
            weight[c] = levelWeight;
            scale[c] = 255;
            continue;
        }
        weight[c] = range > 0 ? int(std::min(double(kMaxWeight), std::floor(spread * kMaxValue / range))) : 0;
        if (range > 0 && weight[c] < kMinWeight) return false;
        scale[c] = weight[c] / spread;
    }

    // Every varying channel's plane in one pass over the input rows.
    thread_local Planes planes[4];
    thread_local std::vector<int16_t> rowBuffer;
    for (int c = 0; c < 4; ++c) {
        if (weight[c] == 0) continue;
        // Grown only: tiles of other sizes follow. A level channel needs one
        // plane (and room for the last row's quads written past its end).
        if (planes[c].pairs.size() < pitch * rows + 8) planes[c].pairs.resize(pitch * rows + 8);
        if (!level[c] && planes[c].singles.size() < pitch * rows) planes[c].singles.resize(pitch * rows);
    }
    const size_t rowLength = (pitch + 31) / 16 * 16;  // what levelQuads reads
    if (rowBuffer.size() < 4 * rowLength) rowBuffer.resize(4 * rowLength);
    thread_local std::vector<int8_t> levelBytes;
    if (levelBytes.size() < rowLength) levelBytes.resize(rowLength);
    const int x0 = r.x - radius, y0 = r.y - radius;
    int16_t sentinel[4];
    for (int c = 0; c < 4; ++c) sentinel[c] = int16_t(-weight[c] - 1);
    const f4 base4 = lo4;
    const f4 scale4 = {float(scale[0]), float(scale[1]), float(scale[2]), float(scale[3])};
    const f4 half4 = {0.5f, 0.5f, 0.5f, 0.5f};
    // The planes' rows sixteen values a step where the machine has AVX-512.
    const bool wideRows = lanes == avx512::kLanes && fastPathsEnabled();
    const float quantum[4] = {scale4[0], scale4[1], scale4[2], scale4[3]};
    for (size_t pr = 0; pr < rows; ++pr) {
        const int y = y0 + int(pr);
        int16_t* t[4];
        const bool inside = y >= area.y && y < area.maxY();
        const size_t off = size_t(area.x - x0), end = inside ? off + size_t(area.w) : off;
        for (int c = 0; c < 4; ++c) {  // the sentinel where the row has no valid pixel
            t[c] = rowBuffer.data() + size_t(c) * rowLength;
            if (!weight[c]) continue;
            std::fill(t[c], t[c] + off, sentinel[c]);
            std::fill(t[c] + end, t[c] + rowLength, sentinel[c]);
        }
        if (inside) {
            const float* p = in.at(area.x, y);
            auto quantise = [&](int i) {
                f4 v;
                std::memcpy(&v, p + 4 * i, 16);
                const i4 q = __builtin_convertvector((v - base4) * scale4 + half4, i4);
                __m128i m;
                std::memcpy(&m, &q, 16);
                return m;
            };
            int i = 0;
            if (wideRows) {
                int16_t* const at[4] = {t[0] + off, t[1] + off, t[2] + off, t[3] + off};
                i = avx512::quantiseRow(p, area.w, lo, quantum, at);
            }
            // Four pixels a step: their channels transposed into one register
            // each, narrowed to 16 bits (every value lies in [0, kMaxValue]).
            for (; i + 4 <= area.w; i += 4) {
                const __m128i q0 = quantise(i), q1 = quantise(i + 1), q2 = quantise(i + 2), q3 = quantise(i + 3);
                const __m128i lo01 = _mm_unpacklo_epi32(q0, q1), hi01 = _mm_unpackhi_epi32(q0, q1);
                const __m128i lo23 = _mm_unpacklo_epi32(q2, q3), hi23 = _mm_unpackhi_epi32(q2, q3);
                const __m128i channel[4] = {_mm_unpacklo_epi64(lo01, lo23), _mm_unpackhi_epi64(lo01, lo23),
                                            _mm_unpacklo_epi64(hi01, hi23), _mm_unpackhi_epi64(hi01, hi23)};
                for (int c = 0; c < 4; ++c)
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(t[c] + off + size_t(i)),
                                     _mm_packs_epi32(channel[c], channel[c]));
            }
            for (; i < area.w; ++i) {
                f4 v;
                std::memcpy(&v, p + 4 * i, 16);
                const i4 q = __builtin_convertvector((v - base4) * scale4 + half4, i4);
                t[0][off + size_t(i)] = int16_t(q[0]);
                t[1][off + size_t(i)] = int16_t(q[1]);
                t[2][off + size_t(i)] = int16_t(q[2]);
                t[3][off + size_t(i)] = int16_t(q[3]);
            }
        }
        for (int c = 0; c < 4; ++c) {
            if (weight[c] == 0) continue;
            const int16_t* tc = t[c];
            int32_t* pp = planes[c].pairs.data() + pr * pitch;
            if (level[c]) {
                avx2::levelQuads(tc, wideLevel[c] ? 0 : weight[c] - 127, pitch, levelBytes.data(), pp, wideLevel[c]);
                continue;
            }
            int32_t* sp = planes[c].singles.data() + pr * pitch;
            if (wideRows) {
                avx512::pairRow(tc, sentinel[c], pitch, pp, sp);
                continue;
            }
            const uint32_t high = uint32_t(uint16_t(sentinel[c])) << 16;
            for (size_t i = 0; i < pitch; ++i) {
                pp[i] = int32_t(uint32_t(uint16_t(tc[i])) | uint32_t(uint16_t(tc[i + 1])) << 16);
                sp[i] = int32_t(uint32_t(uint16_t(tc[i])) | high);
            }
        }
    }
    for (int c = 0; c < 4; ++c) {
        if (weight[c] == 0) {  // one value throughout: the mean of equal values
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) dst[size_t(y) * stride + size_t(4 * x + c)] = lo[c];
            continue;
        }
        if (level[c]) {
            const int bias = wideLevel[c] ? 0 : weight[c] - 127;
            const auto levels = lanes == avx512::kLanes
                                    ? (wideLevel[c] ? avx512::surfaceLevels<true> : avx512::surfaceLevels<false>)
                                    : (wideLevel[c] ? avx2::surfaceLevels<true> : avx2::surfaceLevels<false>);
            levels(planes[c].pairs.data(), pitch, w, h, radius, weight[c], bias, float(1.0 / scale[c]), lo[c], dst,
                   stride, c);
            continue;
        }
        // A row's last lone block: the blocks of several rows together, on eight lanes where
        // that covers it (AVX-512 on 256-bit registers).
        static const bool has512y = __builtin_cpu_supports("avx512vl");
        const bool rowTails = fastPathsEnabled();
        if (lanes == avx512::kLanes)
            avx512::surfaceChannel(planes[c].pairs.data(), planes[c].singles.data(), pitch, w, h, radius, weight[c],
                                   float(1.0 / scale[c]), lo[c], dst, stride, c,
                                   {rowTails ? (has512y ? avx512y::channelTail : avx512::channelTail) : nullptr,
                                    has512y ? avx512y::kLanes : avx512::kLanes});
        else
            avx2::surfaceChannel(planes[c].pairs.data(), planes[c].singles.data(), pitch, w, h, radius, weight[c],
                                 float(1.0 / scale[c]), lo[c], dst, stride, c,
                                 {rowTails ? avx2::channelTail : nullptr, avx2::kLanes});
    }
    return true;
}

#else

bool surfaceBlurFast(const Buffer&, const IRect&, const IRect&, int, double, float*, size_t, bool) { return false; }

#endif

// Reduced grid ------------------------------------------------------------------

namespace {

int floorHalf(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

/// The blocks whose blurred values the pixels of `r` read: for pixel x, blocks
/// floor(x/2 − 1/4) and the one after.
IRect blocksRead(const IRect& r) {
    const int x0 = floorHalf(r.x - 1), y0 = floorHalf(r.y - 1);
    const int x1 = floorHalf(r.maxX() - 2) + 1, y1 = floorHalf(r.maxY() - 2) + 1;
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

typedef float v16 __attribute__((vector_size(64)));
typedef int v16i __attribute__((vector_size(64)));

}  // namespace

#define UPSAMPLE_QUADS upsampleQuads
#define UPSAMPLE_QUAD_PAIRS upsampleQuadPairs
#include "UpsampleQuads.inc"
#undef UPSAMPLE_QUAD_PAIRS
#undef UPSAMPLE_QUADS

// The same with every product rounded before it is added, as the pixel loop
// does: for the rows of rects whose border pixels take the pixel loop, so that
// their inner pixels come out as they always have.
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#define UPSAMPLE_QUADS upsampleQuadsRounded
#define UPSAMPLE_QUAD_PAIRS upsampleQuadPairsRounded
#include "UpsampleQuads.inc"
#undef UPSAMPLE_QUAD_PAIRS
#undef UPSAMPLE_QUADS
#pragma GCC pop_options

namespace {

/// The blocks with at least one pixel in `r`.
IRect blocksOf(const IRect& r) {
    if (r.empty()) return {};
    const int x0 = floorHalf(r.x), y0 = floorHalf(r.y);
    const int x1 = floorHalf(r.maxX() - 1), y1 = floorHalf(r.maxY() - 1);
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace

IRect reducedSurfaceInputRect(const IRect& r, int lowRadius) {
    const IRect b = inset(blocksRead(r), -lowRadius, -lowRadius);
    return {2 * b.x, 2 * b.y, 2 * b.w, 2 * b.h};
}

namespace {

/// What one rect of the reduced blur reads: the blocks its pixels take (`want`) and
/// the block means their blur reads (`low`).
struct ReducedPart {
    IRect r, want, low;
};

ReducedPart reducedPart(const IRect& r, const IRect& blocksValid, int lowRadius) {
    ReducedPart p{r, intersect(blocksRead(r), blocksValid), {}};
    if (!p.want.empty()) p.low = intersect(inset(p.want, -lowRadius, -lowRadius), blocksValid);
    return p;
}

/// The means of `blocks` whole 2 × 2 blocks side by side, their top pixels in row `a` and
/// their bottom ones in row `b`: ((a0 + a1) + (b0 + b1)) / 4 per channel, four blocks a step.
WEMBLE_CLONES("avx512f", "avx2", "default")
void wholeBlockMeans(const float* a, const float* b, float* out, int blocks) {
    const v16i left = {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27};
    const v16i right = left + 4;
    int i = 0;
    for (; i + 4 <= blocks; i += 4) {
        v16 a0, a1, b0, b1;
        std::memcpy(&a0, a + 8 * size_t(i), sizeof a0);
        std::memcpy(&a1, a + 8 * size_t(i) + 16, sizeof a1);
        std::memcpy(&b0, b + 8 * size_t(i), sizeof b0);
        std::memcpy(&b1, b + 8 * size_t(i) + 16, sizeof b1);
        const v16 top = __builtin_shuffle(a0, a1, left) + __builtin_shuffle(a0, a1, right);
        const v16 bottom = __builtin_shuffle(b0, b1, left) + __builtin_shuffle(b0, b1, right);
        const v16 mean = (top + bottom) * 0.25f;
        std::memcpy(out + 4 * size_t(i), &mean, sizeof mean);
    }
    for (; i < blocks; ++i) {
        typedef float q4 __attribute__((vector_size(16)));
        q4 p0, p1, q0, q1;
        std::memcpy(&p0, a + 8 * size_t(i), sizeof p0);
        std::memcpy(&p1, a + 8 * size_t(i) + 4, sizeof p1);
        std::memcpy(&q0, b + 8 * size_t(i), sizeof q0);
        std::memcpy(&q1, b + 8 * size_t(i) + 4, sizeof q1);
        const q4 mean = ((p0 + p1) + (q0 + q1)) * 0.25f;
        std::memcpy(out + 4 * size_t(i), &mean, sizeof mean);
    }
}

}  // namespace

void surfaceBlockMeans(const Buffer& in, const IRect& inValid, Buffer& low) {
    typedef float q4 __attribute__((vector_size(16)));
    auto get = [](const float* p) {
        q4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    // The blocks whose four pixels all lie in inValid.
    const int wholeFrom = std::max(low.rect.x, -floorHalf(-inValid.x));
    const int wholeTo = std::max(wholeFrom, std::min(low.rect.maxX(), floorHalf(inValid.maxX())));
    for (int by = low.rect.y; by < low.rect.maxY(); ++by) {
        const int ya = std::max(2 * by, inValid.y), yb = std::min(2 * by + 2, inValid.maxY());
        float* out = low.row(by);
        int bx = low.rect.x;
        for (; bx < low.rect.maxX(); ++bx, out += 4) {
            if (bx == wholeFrom && yb - ya == 2 && wholeTo > wholeFrom && fastPathsEnabled()) {
                wholeBlockMeans(in.at(2 * bx, ya), in.at(2 * bx, ya + 1), out, wholeTo - wholeFrom);
                out += 4 * (wholeTo - wholeFrom - 1);
                bx = wholeTo - 1;
                continue;
            }
            const int xa = std::max(2 * bx, inValid.x), xb = std::min(2 * bx + 2, inValid.maxX());
            q4 mean;
            if (xb - xa == 2 && yb - ya == 2) {  // a whole block
                const float *p = in.at(xa, ya), *p1 = in.at(xa, ya + 1);
                mean = ((get(p) + get(p + 4)) + (get(p1) + get(p1 + 4))) * 0.25f;
            } else {
                q4 sum = {};
                for (int y = ya; y < yb; ++y)
                    for (int x = xa; x < xb; ++x) sum += get(in.at(x, y));
                mean = sum * (1.0f / float((yb - ya) * (xb - xa)));
            }
            std::memcpy(out, &mean, sizeof mean);
        }
    }
}

namespace {

/// One part: its blocks blurred from the means in `low` (which covers part.low), each
/// pixel of part.r then upsampled from them into dst.
void blurPart(const Buffer& in, const ReducedPart& part, const Buffer& low, int lowRadius, double threshold, float* dst,
              size_t stride) {
    const IRect& r = part.r;
    const IRect& want = part.want;
    typedef float q4 __attribute__((vector_size(16)));
    auto get = [](const float* p) {
        q4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    // The blocks blurred.
    const size_t blurStride = size_t(want.w) * 4;
    Scratch blurred(blurStride * size_t(want.h));
    if (!surfaceBlurFast(low, low.rect, want, lowRadius, threshold, blurred.data(), blurStride))
        surfaceBlurExact(low, low.rect, want, lowRadius, threshold, blurred.data(), blurStride);
    auto clampX = [&](int bx) { return std::min(std::max(bx, want.x), want.maxX() - 1); };
    auto clampY = [&](int by) { return std::min(std::max(by, want.y), want.maxY() - 1); };
    // Each pixel from the four blocks around it: for pixel x, block floor(x/2 − 1/4)
    // weighs 3/4 at an even x and 1/4 at an odd one.
    std::vector<int> cols(2 * size_t(r.w));
    std::vector<float> colWeight(2 * size_t(r.w));
    for (int x = r.x; x < r.maxX(); ++x) {
        const int bx = floorHalf(x - 1);
        const float fx = (x & 1) ? 0.25f : 0.75f;
        const size_t i = 2 * size_t(x - r.x);
        cols[i] = clampX(bx), cols[i + 1] = clampX(bx + 1);
        colWeight[i] = 1 - fx, colWeight[i + 1] = fx;
    }
    const float kf = threshold > 0 ? 1.0f / (2.5f * float(threshold)) : 1e30f;
    const q4 k = {kf, kf, kf, kf}, one = {1, 1, 1, 1}, zero = {};
    // The pixel itself weighs as the centre of the full grid's window does among the pixels
    // like it: its value is what is left where no block is like it, and it fades in
    // smoothly as the blocks become unlike it.
    const float self = 1.0f / float((4 * lowRadius + 1) * (4 * lowRadius + 1));
    // The quads start at the first even x; quad q reads blocks firstBlock + 2q … firstBlock + 2q + 3.
    // Where all of them lie inside `want` (no clamping) every row goes four pixels a step.
    // Otherwise (rects at the valid rect's left or right border) the quads whose blocks
    // lie inside go four pixels a step with the pixel loop's rounding, the rest one at a time.
    const int lead = r.x & 1;
    const int quadCount = (r.w - lead) / 4;
    const int firstBlock = floorHalf(r.x + lead - 1), lastBlock = firstBlock + 2 * quadCount + 1;
    const bool vectorRows = quadCount > 0 && fastPathsEnabled() && firstBlock >= want.x && lastBlock < want.maxX();
    const int quadFrom = vectorRows ? 0 : std::min(quadCount, std::max(0, (want.x - firstBlock + 1) / 2));
    const int quadTo =
        vectorRows ? quadCount : std::max(quadFrom, std::min(quadCount, floorHalf(want.maxX() - 4 - firstBlock) + 1));
    const bool roundedRows = !vectorRows && quadTo > quadFrom && fastPathsEnabled();
    // A row's blocks: for row y, block rows floor(y/2 − 1/4) and the one after, the first
    // weighing 3/4 at an even y and 1/4 at an odd one.
    struct Row {
        const float* means[2];
        const float* blurs[2];
        float wy[2];
        const float* src;
        float* o;
    };
    auto rowAt = [&](int y) {
        const int by = floorHalf(y - 1);
        const float fy = (y & 1) ? 0.25f : 0.75f;
        const int rows[2] = {clampY(by), clampY(by + 1)};
        return Row{{low.row(rows[0]), low.row(rows[1])},
                   {blurred.data() + size_t(rows[0] - want.y) * blurStride,
                    blurred.data() + size_t(rows[1] - want.y) * blurStride},
                   {1 - fy, fy},
                   in.at(r.x, y),
                   dst + size_t(y - r.y) * stride};
    };
    auto scalarPixels = [&](const Row& row, int from, int to) {
        for (int x = from; x < to; ++x) {
            const q4 c = get(row.src + 4 * x);
            q4 num = c * self, den = zero + self;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const int b = cols[2 * size_t(x) + size_t(i)];
                    const q4 m = get(row.means[j] + 4 * size_t(b - low.rect.x));
                    const q4 v = get(row.blurs[j] + 4 * size_t(b - want.x));
                    q4 d = m - c;
                    d = d < zero ? -d : d;
                    q4 w = one - d * k;
                    w = (w > zero ? w : zero) * (colWeight[2 * size_t(x) + size_t(i)] * row.wy[j]);
                    num += w * v;
                    den += w;
                }
            const q4 res = num / den;
            std::memcpy(row.o + 4 * x, &res, sizeof res);
        }
    };
    // Whole quads where their blocks need no clamping; the rest pixel by pixel. An odd row
    // and the row below it read the same block rows: their quads go together.
    const bool quads = vectorRows || roundedRows;
    const int from = lead + 4 * quadFrom, firstQuadBlock = firstBlock + 2 * quadFrom;
    const size_t meanAt = 4 * size_t(firstQuadBlock - low.rect.x), blurAt = 4 * size_t(firstQuadBlock - want.x);
    for (int y = r.y; y < r.maxY();) {
        const Row a = rowAt(y);
        if (quads && (y & 1) && y + 1 < r.maxY()) {
            const Row b = rowAt(y + 1);
            (vectorRows ? upsampleQuadPairs : upsampleQuadPairsRounded)(
                a.src + 4 * from, b.src + 4 * from, a.means[0] + meanAt, a.means[1] + meanAt, a.blurs[0] + blurAt,
                a.blurs[1] + blurAt, a.wy, b.wy, kf, self, a.o + 4 * from, b.o + 4 * from, quadTo - quadFrom);
            for (const Row& row : {a, b}) {
                scalarPixels(row, 0, from);
                scalarPixels(row, lead + 4 * quadTo, r.w);
            }
            y += 2;
            continue;
        }
        int x = 0;
        if (quads) {
            (vectorRows ? upsampleQuads : upsampleQuadsRounded)(
                a.src + 4 * from, a.means[0] + meanAt, a.means[1] + meanAt, a.blurs[0] + blurAt, a.blurs[1] + blurAt,
                a.wy[0], a.wy[1], kf, self, a.o + 4 * from, quadTo - quadFrom);
            scalarPixels(a, 0, from);
            x = lead + 4 * quadTo;
        }
        scalarPixels(a, x, r.w);
        ++y;
    }
}

}  // namespace

void surfaceBlurReduced(const Buffer& in, const IRect& valid, const IRect& r, int lowRadius, double threshold,
                        float* dst, size_t stride) {
    surfaceBlurReducedParts(in, valid, r, r.w, r.h, lowRadius, threshold, dst, stride);
}

void surfaceBlurReducedParts(const Buffer& in, const IRect& valid, const IRect& r, int partW, int partH, int lowRadius,
                             double threshold, float* dst, size_t stride) {
    if (r.empty()) return;
    partW = std::max(1, partW), partH = std::max(1, partH);
    const IRect inValid = intersect(in.rect, valid);
    const IRect blocksValid = blocksOf(inValid);
    std::vector<ReducedPart> parts;
    IRect lows;
    for (int y = r.y; y < r.maxY(); y += partH)
        for (int x = r.x; x < r.maxX(); x += partW) {
            parts.push_back(reducedPart(intersect({x, y, partW, partH}, r), blocksValid, lowRadius));
            const IRect& low = parts.back().low;
            if (!low.empty()) lows = lows.empty() ? low : unite(lows, low);
        }
    // The means of every block a part reads, once: a block's mean does not depend on the part.
    Buffer low;
    low.rect = lows;
    low.stride = size_t(lows.w) * 4;
    Scratch lowPixels(std::max<size_t>(1, low.stride * size_t(std::max(lows.h, 0))));
    low.data = lowPixels.data();
    if (lowRadius >= 1 && !lows.empty()) surfaceBlockMeans(in, inValid, low);
    for (const ReducedPart& part : parts) {
        float* out = dst + size_t(part.r.y - r.y) * stride + size_t(part.r.x - r.x) * 4;
        if (part.want.empty() || lowRadius < 1) {
            for (int y = part.r.y; y < part.r.maxY(); ++y)
                std::memcpy(out + size_t(y - part.r.y) * stride, in.at(part.r.x, y),
                            size_t(part.r.w) * 4 * sizeof(float));
            continue;
        }
        Buffer view = low;
        view.rect = part.low;
        view.data = low.at(part.low.x, part.low.y);
        blurPart(in, part, view, lowRadius, threshold, out, stride);
    }
}

}  // namespace ci
