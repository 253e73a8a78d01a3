#pragma once
// Four-float vectors for the engine's hot loops (one RGBA pixel each), the
// switch that turns the specialised loops off so tests can hold them against
// the general code, and in-place access to materialised pixels.
//
// The vectors use the compiler's vector extension: element-wise operators
// compile to single SIMD instructions and give the same results, operation
// for operation, as the scalar code they replace.

#include "Engine.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ci {

typedef float f4 __attribute__((vector_size(16)));
typedef int32_t i4 __attribute__((vector_size(16)));

inline f4 load4(const float* p) {
    f4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, f4 v) { std::memcpy(p, &v, sizeof v); }
inline f4 splat4(float s) { return f4{s, s, s, s}; }
/// The alpha lane in every lane (a shuffle: reading v[3] may go through memory).
inline f4 alpha4(f4 v) { return __builtin_shuffle(v, i4{3, 3, 3, 3}); }
/// Lanes 0-2 of `rgb`, lane 3 of `a`.
inline f4 withAlpha4(f4 rgb, f4 a) { return __builtin_shuffle(rgb, a, i4{0, 1, 2, 7}); }
/// Lanes of `a` where `mask` is set, of `b` elsewhere.
inline f4 select4(i4 mask, f4 a, f4 b) { return mask ? a : b; }

/// Whether the specialised loops (row caches, vector blends, byte input and output)
/// run; the general code runs when off. On unless the environment sets
/// WEMBLE_CI_GENERAL_PATHS (for timing the two against each other).
std::atomic<bool>& fastPathsFlag();
inline bool fastPathsEnabled() { return fastPathsFlag().load(std::memory_order_relaxed); }

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
/// For AVX-512 loops that hold four RGBA pixels a register (one per 128-bit
/// lane): the pixels at p[0] … p[3] into `first` and the pixel after each
/// into `second`. The maskz forms with full masks: the plain ones start from
/// an undefined value.
inline void loadPixelPairs512(const float* const p[4], __m512& first, __m512& second) {
    __m512 h[2];  // eight floats at p[2k], then eight at p[2k + 1]
    for (int k = 0; k < 2; ++k) {
        const __m512d lo = _mm512_maskz_broadcast_f64x4(0xFF, _mm256_castps_pd(_mm256_loadu_ps(p[2 * k])));
        h[k] = _mm512_castpd_ps(_mm512_maskz_insertf64x4(0xFF, lo, _mm256_castps_pd(_mm256_loadu_ps(p[2 * k + 1])), 1));
    }
    const __m512 h0 = h[0], h1 = h[1];
    first = _mm512_permutex2var_ps(h0, _mm512_setr_epi32(0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27), h1);
    second =
        _mm512_permutex2var_ps(h0, _mm512_setr_epi32(4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31), h1);
}
#pragma GCC pop_options
#endif

/// Where the pixels of `node` over `r` already lie in memory, when they are
/// a materialised buffer's, seen through crops, whole-pixel shifts and clamps
/// that do not change them there: the first row (rows `stride` floats apart,
/// upwards), or nullptr when they must be evaluated. Lets a consumer read an
/// input without copying it into a tile first.
const float* pixelsInPlace(const EvalContext& ctx, const NodeRef& node, const IRect& r, size_t& stride);
/// The same for the alpha of kept float pixels (an accumulator's, which keep
/// an alpha plane beside them for this): the plane's first row of r and its
/// stride, one float a pixel; nullptr for anything else.
const float* alphaPlaneInPlace(const EvalContext& ctx, const NodeRef& node, const IRect& r, size_t& stride);
/// The same for a grey plane: the plane's first row of r, its stride (floats
/// per row) and its pixels' alpha, when `node` (through crops, shifts and
/// clamps that r stays inside) is a grey plane materialised over r; else nullptr.
const float* greyPlaneInPlace(const EvalContext& ctx, const NodeRef& node, const IRect& r, size_t& stride,
                              float& alpha);

}  // namespace ci
