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

/// Where the pixels of `node` over `r` already lie in memory, when they are
/// a materialised buffer's, seen through crops, whole-pixel shifts and clamps
/// that do not change them there: the first row (rows `stride` floats apart,
/// upwards), or nullptr when they must be evaluated. Lets a consumer read an
/// input without copying it into a tile first.
const float* pixelsInPlace(const EvalContext& ctx, const NodeRef& node, const IRect& r, size_t& stride);

}  // namespace ci
