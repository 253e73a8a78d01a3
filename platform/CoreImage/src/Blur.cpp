// Separable blurs whose cost per pixel does not depend on the radius.
//
// Gaussian: the Young–van Vliet recursive filter (a third-order causal pass
// and an anti-causal pass per axis, started from edge-replicating steady
// states) with the 1998 pole placement, see YvV below. Sigmas under 2, where
// the recursive form is least accurate, use a direct separable kernel.
// Box: running sums.
//
// Both work over the output rect grown by the filter's reach. When the input
// is a clamped image and the output lies inside the clamp rect, the work is
// cut to the clamp rect: edge replication there is exact, so a large radius
// does not widen the region processed.
//
// Grey inputs (r = g = b in every pixel) are blurred as one float plane, plus
// a plane for alpha only where alpha is not the same everywhere, and written
// back as RGBA: a quarter (or half) of the work of four channels, with the
// same result per channel.
//
// Rows are filtered sixteen signals at a time (four RGBA rows or sixteen grey
// rows, packed side by side); columns sixteen neighbouring floats at a time.
#include "Engine.h"
#include "FastPath.h"

#include <Foundation/MachineClones.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Hot loops are built for AVX-512 and AVX2 besides the baseline; the loader
// picks the clone the machine runs.
#define BLUR_CLONES WEMBLE_CLONES("avx512f", "avx2", "default")

namespace ci {

namespace {

/// Signals filtered side by side: a block of rows is packed so that each x
/// holds one sample of every signal (four RGBA rows or sixteen grey rows).
constexpr int kLanes = 16;
// The wide vectors never cross a non-inlined call, so their ABI does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float v16f __attribute__((vector_size(64)));

inline v16f load16(const float* p) {
    v16f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store16(float* p, v16f v) { std::memcpy(p, &v, sizeof v); }
typedef float v8f __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));
inline v8d widen8(const float* p) {
    v8f v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, v8d);
}
inline void narrow8(float* p, v8d v) {
    const v8f f = __builtin_convertvector(v, v8f);
    std::memcpy(p, &f, sizeof f);
}

/// Column passes step from row to row, which the hardware prefetchers do not
/// follow: they ask for the samples this many rows ahead themselves.
constexpr int kAhead = 6;
/// Sixteen floats at p + offset, which may straddle two cache lines. Only a
/// hint: the address may lie outside the buffer (so it is formed as an
/// integer, not by pointer arithmetic).
inline void prefetch16(const float* p, ptrdiff_t offset) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p) + uintptr_t(offset * ptrdiff_t(sizeof(float)));
    __builtin_prefetch(reinterpret_cast<const void*>(a));
    __builtin_prefetch(reinterpret_cast<const void*>(a + 15 * sizeof(float)));
}
/// A row segment of m floats.
inline void prefetchRow(const float* p, int m) {
    for (int i = 0; i < m; i += 16) __builtin_prefetch(p + i);
    __builtin_prefetch(p + m - 1);
}

/// A grey plane over `r` held where it lies (another blur's output) whose one alpha is a
/// number, else null: a NaN alpha takes the scan, which treats it as varying.
const float* heldGreyPlane(const EvalContext& ctx, const NodeRef& input, const IRect& r, size_t& stride, float& alpha) {
    const float* rows = fastPathsEnabled() ? greyPlaneInPlace(ctx, input, r, stride, alpha) : nullptr;
    return rows && alpha == alpha ? rows : nullptr;
}

/// Rows ahead that a row-by-row epilogue asks for (its plane is read cold).
constexpr int kReadAhead = 12;

/// Floats per vertical strip (32 RGBA pixels or 128 grey ones).
constexpr int kStripFloats = 128;

/// Pixels of one channel count (1: grey plane, 4: RGBA) over a rect.
struct Plane {
    float* data = nullptr;
    size_t stride = 0;  // floats per row
    IRect rect;
    int ch = 4;
    float* row(int y) const { return data + size_t(y - rect.y) * stride; }
    float* at(int x, int y) const { return row(y) + size_t(x - rect.x) * size_t(ch); }
};

enum class Emit {
    Copy,           // as it is: RGBA in and out, or a grey plane in and out
    Grey,           // grey in: r = g = b = v, alpha the constant
    GreyKeepAlpha,  // grey in: r = g = b = v, alpha left as written
    AlphaOnly,      // alpha plane in: alpha = v
    Sharpened,      // grey in and out: the source sharpened against v (sharpenedValue)
    Lines,          // grey in and out: the line value of v and a second blur (LineWeights)
};

/// Unsharp masking clamped to [0, 1]: the source s against its blur u with
/// the strength k, in this order of operations (a kernel writing
/// clamp((s − u)·k + s, 0, 1) rounds the same way).
inline float sharpenedValue(float s, float u, float k) { return std::min(std::max((s - u) * k + s, 0.0f), 1.0f); }

/// Loops that must round as the kernels they stand for: vectorised, but with
/// no multiply and add fused into one step.
#define EXACT_CLONES __attribute__((optimize("fp-contract=off"))) BLUR_CLONES

/// n sharpened values into o, each rounded as sharpenedValue's separate steps.
EXACT_CLONES void sharpenedRow(float* __restrict o, const float* __restrict s, const float* __restrict u, int n,
                               float k) {
    for (int i = 0; i < n; ++i) o[i] = sharpenedValue(s[i], u[i], k);
}

/// Line work from a lower and an upper blur: v = clamp(l·a + u·b + g, 0, 1),
/// and every v strictly inside (0, 1) made 0.5 (no line), so a value is 0 (a
/// dark line), 1 (a light line) or 0.5.
inline float lineValue(float l, float u, float a, float b, float g) {
    const float v = std::min(std::max(l * a + u * b + g, 0.0f), 1.0f);
    return (v > 0.0f && v < 1.0f) ? 0.5f : v;
}

/// The line value's weights, and the ground it is laid on (source-atop: the
/// value n with the lower blur's alpha α over the ground q gives
/// n·q.w + q·(1 − α) in each component).
struct LineWeights {
    float a = 0, b = 0, g = 0;
    cik::vec4 ground;
    float alpha = 1;  // α, on the grey path (one alpha throughout)
};

/// n grey line values laid on a grey ground into o, in the same order of
/// operations as lineValue and the source-atop of one component.
EXACT_CLONES void linesRow(float* __restrict o, const float* __restrict lower, const float* __restrict upper, int n,
                           const LineWeights& w) {
    const float q = w.ground.x, qa = w.ground.w, alpha = w.alpha;
    for (int i = 0; i < n; ++i) o[i] = lineValue(lower[i], upper[i], w.a, w.b, w.g) * qa + q * (1.0f - alpha);
}

/// The same for one RGBA pixel: the lower blur l, the upper u.
inline cik::vec4 linePixel(const float* l, const float* u, const LineWeights& w) {
    const float n = lineValue(l[0], u[0], w.a, w.b, w.g), lw = l[3];
    const cik::vec4& q = w.ground;
    return cik::vec4(n * q.w + q.x * (1.0f - lw), n * q.w + q.y * (1.0f - lw), n * q.w + q.z * (1.0f - lw),
                     lw * q.w + q.w * (1.0f - lw));
}

typedef int v16i __attribute__((vector_size(64)));

/// Sixteen values make four vectors of four pixels; indices ≥ 16 pick from
/// the second operand (the alpha, or the pixels already there).
template <Emit mode>
inline void emitPixels(float alpha, float* __restrict o, const float* __restrict v, int n) {
    static constexpr v16i kSpread[4] = {
        {0, 0, 0, 16, 1, 1, 1, 16, 2, 2, 2, 16, 3, 3, 3, 16},
        {4, 4, 4, 16, 5, 5, 5, 16, 6, 6, 6, 16, 7, 7, 7, 16},
        {8, 8, 8, 16, 9, 9, 9, 16, 10, 10, 10, 16, 11, 11, 11, 16},
        {12, 12, 12, 16, 13, 13, 13, 16, 14, 14, 14, 16, 15, 15, 15, 16},
    };
    static constexpr v16i kKeepAlpha = {0, 1, 2, 19, 4, 5, 6, 23, 8, 9, 10, 27, 12, 13, 14, 31};
    static constexpr v16i kAlphaOnly[4] = {
        {0, 1, 2, 16, 4, 5, 6, 17, 8, 9, 10, 18, 12, 13, 14, 19},
        {0, 1, 2, 20, 4, 5, 6, 21, 8, 9, 10, 22, 12, 13, 14, 23},
        {0, 1, 2, 24, 4, 5, 6, 25, 8, 9, 10, 26, 12, 13, 14, 27},
        {0, 1, 2, 28, 4, 5, 6, 29, 8, 9, 10, 30, 12, 13, 14, 31},
    };
    const v16f a = alpha - v16f{};
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const v16f g = load16(v + i);
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            float* p = o + 4 * i + 16 * q;
            if constexpr (mode == Emit::Grey)
                store16(p, __builtin_shuffle(g, a, kSpread[q]));
            else if constexpr (mode == Emit::GreyKeepAlpha)
                store16(p, __builtin_shuffle(__builtin_shuffle(g, a, kSpread[q]), load16(p), kKeepAlpha));
            else
                store16(p, __builtin_shuffle(load16(p), g, kAlphaOnly[q]));
        }
    }
    for (; i < n; ++i) {
        float* p = o + 4 * i;
        if constexpr (mode == Emit::AlphaOnly)
            p[3] = v[i];
        else
            p[0] = p[1] = p[2] = v[i];
        if constexpr (mode == Emit::Grey) p[3] = alpha;
    }
}

/// Writes n pixels at o from `v` (n·ch floats for Copy, n otherwise; RGBA
/// out but for a Copy of grey).
BLUR_CLONES void emitRow(Emit mode, float alpha, float* __restrict o, const float* __restrict v, int n, int ch) {
    switch (mode) {
    case Emit::Copy: std::memcpy(o, v, size_t(n) * size_t(ch) * sizeof(float)); break;
    case Emit::Grey: emitPixels<Emit::Grey>(alpha, o, v, n); break;
    case Emit::GreyKeepAlpha: emitPixels<Emit::GreyKeepAlpha>(alpha, o, v, n); break;
    case Emit::AlphaOnly: emitPixels<Emit::AlphaOnly>(alpha, o, v, n); break;
    case Emit::Sharpened:
    case Emit::Lines: break;  // Sink::emit writes these itself
    }
}

BLUR_CLONES void expandGreyRowClone(float alpha, float* __restrict o, const float* __restrict v, int n) {
    emitPixels<Emit::Grey>(alpha, o, v, n);
}

/// Copies the grey (red) channel of n RGBA pixels; answers bit 0 when some
/// pixel is not grey (r, g, b differ, or are NaN), bit 1 when some alpha
/// differs from `a0`.
BLUR_CLONES int greyRow(const float* __restrict s, float* __restrict g, int n, float a0) {
    int bad = 0, moved = 0;
    for (int x = 0; x < n; ++x) {
        const float cr = s[4 * x], cg = s[4 * x + 1], cb = s[4 * x + 2], ca = s[4 * x + 3];
        bad |= int(cr != cg) | int(cg != cb);
        moved |= int(ca != a0);
        g[x] = cr;
    }
    return bad | moved << 1;
}

/// Where the vertical pass puts finished rows of a strip.
struct Sink {
    const Buffer* out;
    Emit mode;
    float alpha = 1;
    const Buffer* source = nullptr;  // Sharpened: the grey plane sharpened; Lines: the upper blur (over out's rect)
    float strength = 0;              // Sharpened: its strength
    LineWeights lines{};             // Lines

    /// Row y, pixels [x0, x0 + n): `v` holds n·channels floats (Copy) or n.
    void emit(int y, int x0, const float* v, int n) const {
        if (mode == Emit::Sharpened || mode == Emit::Lines) {
            // The second plane is read down a column strip, row by row: the
            // rows ahead are asked for, as the column passes do.
            const int ahead = std::min(y + kReadAhead, out->rect.maxY() - 1);
            prefetchRow(source->at(x0, ahead), n);
            prefetchRow(out->at(x0, ahead), n);
        }
        if (mode == Emit::Sharpened)
            sharpenedRow(out->at(x0, y), source->at(x0, y), v, n, strength);
        else if (mode == Emit::Lines)
            linesRow(out->at(x0, y), v, source->at(x0, y), n, lines);
        else
            emitRow(mode, alpha, out->at(x0, y), v, n, out->channels);
    }
};

/// A float pointer at or after p on a 64-byte boundary (p from a buffer of
/// at least kLanes − 1 floats more than is used from there).
inline float* aligned64(float* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return p + ((64 - a % 64) % 64) / sizeof(float);
}

/// Per-thread room for two packed blocks of len × kLanes floats, each packed
/// sample on a cache line of its own.
float* laneScratch(int len) {
    thread_local std::vector<float> t;
    const size_t need = 2 * size_t(std::max(len, 1)) * kLanes + kLanes;
    if (t.size() < need) t.resize(need);
    return aligned64(t.data());
}

/// Rows of four in, columns of four out.
inline void transpose4(f4 a[4]) {
    const f4 t0 = __builtin_shuffle(a[0], a[1], i4{0, 4, 1, 5}), t1 = __builtin_shuffle(a[2], a[3], i4{0, 4, 1, 5});
    const f4 t2 = __builtin_shuffle(a[0], a[1], i4{2, 6, 3, 7}), t3 = __builtin_shuffle(a[2], a[3], i4{2, 6, 3, 7});
    a[0] = __builtin_shuffle(t0, t1, i4{0, 1, 4, 5}), a[1] = __builtin_shuffle(t0, t1, i4{2, 3, 6, 7});
    a[2] = __builtin_shuffle(t2, t3, i4{0, 1, 4, 5}), a[3] = __builtin_shuffle(t2, t3, i4{2, 3, 6, 7});
}

/// Sigmas under 2 reach at most this far (ceil(3 sigma)).
constexpr int kMaxDirectRadius = 6;

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
// The maskz forms with full masks: the plain ones start from an undefined value.
/// Per 128-bit lane, four floats of a and b: (a[i0], a[i1], b[i2], b[i3]) by `imm`.
template <int imm>
inline __m512 floats4(__m512 a, __m512 b) {
    return _mm512_maskz_shuffle_ps(0xFFFF, a, b, imm);
}
/// Two 128-bit lanes of a, then two of b, picked by `imm`.
template <int imm>
inline __m512 lanes4(__m512 a, __m512 b) {
    return _mm512_maskz_shuffle_f32x4(0xFFFF, a, b, imm);
}

/// Four registers of four 128-bit lanes: r[j] becomes lane j of each.
inline void transposeLanes(__m512& r0, __m512& r1, __m512& r2, __m512& r3) {
    const __m512 u0 = lanes4<0x44>(r0, r1), u1 = lanes4<0xEE>(r0, r1);
    const __m512 u2 = lanes4<0x44>(r2, r3), u3 = lanes4<0xEE>(r2, r3);
    r0 = lanes4<0x88>(u0, u2), r1 = lanes4<0xDD>(u0, u2);
    r2 = lanes4<0x88>(u1, u3), r3 = lanes4<0xDD>(u1, u3);
}

/// Sixteen rows of sixteen floats in, sixteen columns out: r[j] becomes
/// {r[0][j], r[1][j], …, r[15][j]}.
inline void transpose16(__m512 r[16]) {
    __m512 t[16];
    for (int i = 0; i < 16; i += 2)
        t[i] = _mm512_maskz_unpacklo_ps(0xFFFF, r[i], r[i + 1]),
        t[i + 1] = _mm512_maskz_unpackhi_ps(0xFFFF, r[i], r[i + 1]);
    // Then, in each 128-bit lane L of r[4i + k], rows 4i … 4i+3 of column 4L + k.
    for (int i = 0; i < 16; i += 4) {
        r[i] = floats4<0x44>(t[i], t[i + 2]), r[i + 1] = floats4<0xEE>(t[i], t[i + 2]);
        r[i + 2] = floats4<0x44>(t[i + 1], t[i + 3]), r[i + 3] = floats4<0xEE>(t[i + 1], t[i + 3]);
    }
    for (int k = 0; k < 4; ++k) transposeLanes(r[k], r[4 + k], r[8 + k], r[12 + k]);
}

/// pack for whole blocks of sixteen grey or four RGBA pixels; returns the pixels done.
int pack512(float* const* rows, int ch, int len, float* t) {
    int x = 0;
    if (ch == 4) {
        for (; x + 4 <= len; x += 4) {
            __m512 r[4];
            for (int k = 0; k < 4; ++k) r[k] = _mm512_loadu_ps(rows[k] + 4 * x);
            transposeLanes(r[0], r[1], r[2], r[3]);
            for (int j = 0; j < 4; ++j) _mm512_storeu_ps(t + (x + j) * kLanes, r[j]);
        }
        return x;
    }
    for (; x + 16 <= len; x += 16) {
        __m512 r[16];
        for (int k = 0; k < 16; ++k) r[k] = _mm512_loadu_ps(rows[k] + x);
        transpose16(r);
        for (int j = 0; j < 16; ++j) _mm512_storeu_ps(t + (x + j) * kLanes, r[j]);
    }
    return x;
}

/// unpack for whole blocks of sixteen grey or four RGBA pixels; returns the pixels done.
int unpack512(const float* t, float* const* rows, int n, int ch, int len) {
    int x = 0;
    if (ch == 4) {
        for (; x + 4 <= len; x += 4) {
            __m512 r[4];
            for (int j = 0; j < 4; ++j) r[j] = _mm512_loadu_ps(t + (x + j) * kLanes);
            transposeLanes(r[0], r[1], r[2], r[3]);
            for (int k = 0; k < n; ++k) _mm512_storeu_ps(rows[k] + 4 * x, r[k]);
        }
        return x;
    }
    for (; x + 16 <= len; x += 16) {
        __m512 r[16];
        for (int j = 0; j < 16; ++j) r[j] = _mm512_loadu_ps(t + (x + j) * kLanes);
        transpose16(r);
        for (int k = 0; k < n; ++k) _mm512_storeu_ps(rows[k] + x, r[k]);
    }
    return x;
}

/// The sums of symmetricTaps for four neighbouring outputs at once, each in
/// the same operations (the centre's product, then one fused multiply-add
/// per pair of taps): output q from the taps t[q] … t[q + 2R], each input
/// loaded once for the four. The last n mod 16 floats under a mask.
template <int R>
[[gnu::always_inline]] inline void symmetricTaps4x512(const float* k, const float* const* t, float* const* dst, int n) {
    __m512 kv[R + 1];
    for (int j = 0; j <= R; ++j) kv[j] = _mm512_set1_ps(k[j]);
    for (int i = 0; i < n; i += 16) {
        const __mmask16 m = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
        __m512 v[2 * R + 4], acc[4];
        for (int j = 0; j < 2 * R + 4; ++j) v[j] = _mm512_maskz_loadu_ps(m, t[j] + i);
        for (int q = 0; q < 4; ++q) acc[q] = _mm512_mul_ps(kv[0], v[R + q]);
        for (int j = 1; j <= R; ++j)
            for (int q = 0; q < 4; ++q)
                acc[q] = _mm512_fmadd_ps(kv[j], _mm512_add_ps(v[R + q - j], v[R + q + j]), acc[q]);
        for (int q = 0; q < 4; ++q) _mm512_mask_storeu_ps(dst[q] + i, m, acc[q]);
    }
}

/// Four output rows of the direct Gaussian of radius r (1 … kMaxDirectRadius)
/// from the 2r + 4 rows `taps`, n floats each.
void symmetricTapsRows512(const float* k, int r, const float* const* taps, float* const* dst, int n) {
    switch (r) {
    case 1: return symmetricTaps4x512<1>(k, taps, dst, n);
    case 2: return symmetricTaps4x512<2>(k, taps, dst, n);
    case 3: return symmetricTaps4x512<3>(k, taps, dst, n);
    case 4: return symmetricTaps4x512<4>(k, taps, dst, n);
    case 5: return symmetricTaps4x512<5>(k, taps, dst, n);
    default: return symmetricTaps4x512<6>(k, taps, dst, n);
    }
}

/// The direct Gaussian along packed samples: `p` holds len + 2R of them (R
/// edge copies at either end), `o` gets len.
template <int R>
[[gnu::always_inline]] inline void packedTaps512(const float* k, const float* p, int len, float* o) {
    int x = 0;
    for (; x + 4 <= len; x += 4) {
        const float* t[2 * R + 4];
        for (int j = 0; j < 2 * R + 4; ++j) t[j] = p + size_t(x + j) * kLanes;
        float* const d[4] = {o + size_t(x) * kLanes, o + size_t(x + 1) * kLanes, o + size_t(x + 2) * kLanes,
                             o + size_t(x + 3) * kLanes};
        symmetricTaps4x512<R>(k, t, d, kLanes);
    }
    for (; x < len; ++x) {
        const float* c = p + size_t(x + R) * kLanes;
        __m512 acc = _mm512_mul_ps(_mm512_set1_ps(k[0]), _mm512_loadu_ps(c));
        for (int j = 1; j <= R; ++j)
            acc = _mm512_fmadd_ps(
                _mm512_set1_ps(k[j]),
                _mm512_add_ps(_mm512_loadu_ps(c - size_t(j) * kLanes), _mm512_loadu_ps(c + size_t(j) * kLanes)), acc);
        _mm512_storeu_ps(o + size_t(x) * kLanes, acc);
    }
}

void packedTapsRows512(const float* k, int r, const float* p, int len, float* o) {
    switch (r) {
    case 1: return packedTaps512<1>(k, p, len, o);
    case 2: return packedTaps512<2>(k, p, len, o);
    case 3: return packedTaps512<3>(k, p, len, o);
    case 4: return packedTaps512<4>(k, p, len, o);
    case 5: return packedTaps512<5>(k, p, len, o);
    default: return packedTaps512<6>(k, p, len, o);
    }
}
#pragma GCC pop_options

/// Whether the AVX-512 transposes and direct Gaussian loops run.
inline bool wideLoops() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has && fastPathsEnabled();
}
#endif

/// Packs rows[0 … kLanes/ch) (len pixels of ch floats) into lanes.
void pack(float* const* rows, int ch, int len, float* t) {
    int x = 0;
#if defined(__x86_64__)
    if (wideLoops()) x = pack512(rows, ch, len, t);
#endif
    if (ch == 4) {
        for (; x < len; ++x)
            for (int k = 0; k < 4; ++k) std::memcpy(t + x * kLanes + 4 * k, rows[k] + 4 * x, 16);
        return;
    }
    for (; x + 4 <= len; x += 4)
        for (int g = 0; g < kLanes; g += 4) {
            f4 a[4];
            for (int i = 0; i < 4; ++i) a[i] = load4(rows[g + i] + x);
            transpose4(a);
            for (int j = 0; j < 4; ++j) store4(t + (x + j) * kLanes + g, a[j]);
        }
    for (; x < len; ++x)
        for (int k = 0; k < kLanes; ++k) t[x * kLanes + k] = rows[k][x];
}

/// Writes the first `n` packed rows back.
void unpack(const float* t, float* const* rows, int n, int ch, int len) {
    int x = 0;
#if defined(__x86_64__)
    if (wideLoops()) x = unpack512(t, rows, n, ch, len);
#endif
    if (ch == 4) {
        for (int k = 0; k < n; ++k)
            for (int i = x; i < len; ++i) std::memcpy(rows[k] + 4 * i, t + i * kLanes + 4 * k, 16);
        return;
    }
    for (; x + 4 <= len; x += 4)
        for (int g = 0; g < n; g += 4) {
            f4 a[4];
            for (int j = 0; j < 4; ++j) a[j] = load4(t + (x + j) * kLanes + g);
            transpose4(a);
            for (int i = 0; i < 4 && g + i < n; ++i) store4(rows[g + i] + x, a[i]);
        }
    for (; x < len; ++x)
        for (int k = 0; k < n; ++k) rows[k][x] = t[x * kLanes + k];
}

class SeparableNode : public Node {
public:
    Kind kind() const override { return Kind::Whole; }
    IRect roi(size_t, const IRect& out) const override { return workRect(out); }
    bool readsMaterializedInputs() const override { return false; }
    bool readsGreyPlanes() const override { return true; }

    IRect workRect(const IRect& out) const {
        IRect p = inset(out, -reach, -reach);
        const IRect a = inputs[0]->replicateArea();
        if (!a.empty() && intersect(out, a) == out) p = intersect(p, a);
        // A finite input is transparent outside: past a margin of zeros the
        // filters' edge treatment (a constant continuation) is exact, so the
        // work stays within the output and the image read, however wide the
        // kernel.
        if (a.empty() && !isInfiniteRect(inputs[0]->extent))
            p = intersect(p, unite(out, inset(enclosing(inputs[0]->extent), -2, -2)));
        return p;
    }

    void evalWhole(EvalContext& ctx, Buffer& out) const override {
        if (out.rect.empty()) return;
        if (upper) return evalLines(ctx, out);
        evalBlur(ctx, out);
    }

    /// This blur's output (sharpened when asked) into `out`.
    void evalBlur(EvalContext& ctx, Buffer& out) const {
        const IRect p = workRect(out.rect);
        Buffer w = Buffer::allocate(p);  // touched only for coloured input
        // One float per pixel (Buffer rows hold four per pixel).
        const IRect planeRect{0, 0, (p.w + 3) / 4, p.h};
        GreyScan scan(Plane{w.data, w.stride, p, 4}, Buffer::allocate(planeRect), Buffer::allocate(planeRect));
        // An input materialised as RGBA over the whole work area is read where it lies: the
        // scan only looks at it, and a coloured one is filtered from there into w, not
        // copied into w first.
        size_t inPlaceStride = 0;
        if (fastPathsEnabled()) scan.inPlace = pixelsInPlace(ctx, inputs[0], p, inPlaceStride);
        // So is a grey plane (another blur's output) when nothing sharpens against it: its rows are
        // filtered from where they lie into the scan's plane.
        float planeAlpha = 0;
        const float* greyRows =
            !sharpen && !scan.inPlace ? heldGreyPlane(ctx, inputs[0], p, inPlaceStride, planeAlpha) : nullptr;
        if (greyRows) {
            out = Buffer::allocateGrey(out.rect, planeAlpha);
            blur(Plane{const_cast<float*>(greyRows), inPlaceStride, p, 1},
                 Plane{scan.grey.data, scan.grey.stride, p, 1}, Sink{&out, Emit::Copy});
            return;
        }
        forEachTile(p, [&](const IRect& t) { scan.tile(ctx, inputs[0], t); });
        if (scan.coloured) {
            if (!scan.inPlace) scan.rebuildGreyTiles();
            const Plane src = scan.inPlace ? Plane{const_cast<float*>(scan.inPlace), inPlaceStride, p, 4} : scan.rgba;
            // Where the work area is the output's, the rows are filtered straight into the output
            // and the columns there in place (its lines are read before they are written, and no
            // buffer in between is written and read again).
            const bool intoOutput = fastPathsEnabled() && columnsInPlace() && p == out.rect && out.channels == 4;
            blur(src, intoOutput ? Plane{out.data, out.stride, p, 4} : scan.rgba, Sink{&out, Emit::Copy});
            sharpenRGBA(ctx, out);
            return;
        }
        auto plane = [&](const Buffer& b) { return Plane{b.data, b.stride, p, 1}; };
        if (!scan.alphaVaries) {
            // Grey with one alpha: the output stays a grey plane, spread to RGBA
            // only where a consumer reads it (a quarter of the memory written).
            if (fastPathsEnabled() && sharpen) {
                // The rows are filtered into a plane of their own, so the
                // scanned one keeps the source's values: each finished row of
                // the blur is sharpened against them as it is written.
                const float a = sharpenedValue(scan.alpha, scan.alpha, *sharpen);
                Buffer source = scan.grey;
                source.rect = p, source.channels = 1, source.greyAlpha = scan.alpha;
                const Buffer filtered = Buffer::allocate(planeRect);
                const Plane w = plane(filtered);
                out = Buffer::allocateGrey(out.rect, a);
                const Sink sink{&out, Emit::Sharpened, a, &source, *sharpen};
                rows(plane(scan.grey), w);
                columns(sink, 1, [&](int x0, int n) { vertical(w, sink, x0, n); });
            } else if (fastPathsEnabled()) {
                out = Buffer::allocateGrey(out.rect, scan.alpha);
                blur(plane(scan.grey), Sink{&out, Emit::Copy});
            } else {
                blur(plane(scan.grey), Sink{&out, Emit::Grey, scan.alpha});
                sharpenRGBA(ctx, out);
            }
            return;
        }
        scan.fillConstantAlphas();
        blur(plane(scan.alphas), Sink{&out, Emit::AlphaOnly});
        blur(plane(scan.grey), Sink{&out, Emit::GreyKeepAlpha});
        sharpenRGBA(ctx, out);
    }

    /// Filters rows y0 … y0+n-1 (n ≤ kLanes / ch) of `src` into the same
    /// rows of w (w may be src).
    virtual void horizontal(const Plane& src, const Plane& w, int y0, int n) const = 0;
    /// Filters pixels [x0, x0+n) of w vertically (n·ch ≤ kStripFloats) and
    /// hands the rows of the sink's output to it.
    virtual void vertical(const Plane& w, const Sink& s, int x0, int n) const = 0;
    /// Whether vertical may write a Copy sink's rows over w's own (each
    /// sample is read before its place is written, and none after).
    virtual bool columnsInPlace() const { return false; }

    int reach = 0;
    /// With a strength: the output is the input unsharp-masked against its
    /// blur and clamped to [0, 1] (sharpenedValue, on all four components).
    std::optional<float> sharpen;
    /// With an upper blur (of the same input): the output is the line value
    /// of this blur (the lower) and that one, laid on the ground (LineWeights).
    std::shared_ptr<SeparableNode> upper;
    LineWeights lines;

private:
    /// The line value from each blur made on its own, per RGBA pixel.
    void evalLinesApart(EvalContext& ctx, Buffer& out) const {
        Buffer lower = Buffer::allocate(out.rect), up = Buffer::allocate(out.rect);
        evalBlur(ctx, lower);
        upper->evalBlur(ctx, up);
        auto rgba = [&](Buffer& b) {
            if (b.channels == 4) return;
            Buffer spread = Buffer::allocate(b.rect);
            b.copyOut(b.rect, spread.data, spread.stride);
            b = spread;
        };
        rgba(lower), rgba(up);
        forEachTile(out.rect, [&](const IRect& t) {
            for (int y = t.y; y < t.maxY(); ++y)
                for (int x = t.x; x < t.maxX(); ++x) {
                    const cik::vec4 v = linePixel(lower.at(x, y), up.at(x, y), lines);
                    float* o = out.at(x, y);
                    o[0] = v.x, o[1] = v.y, o[2] = v.z, o[3] = v.w;
                }
        });
    }

    /// The line value. A grey input with one alpha is scanned once for both
    /// blurs, and the value is written in the lower blur's output pass (one
    /// grey plane out); otherwise each blur is made on its own and the value
    /// is worked out per RGBA pixel.
    void evalLines(EvalContext& ctx, Buffer& out) const {
        if (!fastPathsEnabled()) return evalLinesApart(ctx, out);
        const IRect pl = workRect(out.rect), pu = upper->workRect(out.rect), p = unite(pl, pu);
        Buffer w = Buffer::allocate(p);  // touched only for coloured input
        const IRect planeRect{0, 0, (p.w + 3) / 4, p.h};
        GreyScan scan(Plane{w.data, w.stride, p, 4}, Buffer::allocate(planeRect), Buffer::allocate(planeRect));
        // A grey plane (another blur's output) over the whole work area is read
        // where it lies: both blurs' rows are filtered from there, not from a copy.
        size_t heldStride = 0;
        float heldAlpha = 0;
        const float* held = heldGreyPlane(ctx, inputs[0], p, heldStride, heldAlpha);
        if (held)
            scan.alpha = heldAlpha;
        else
            forEachTile(p, [&](const IRect& t) { scan.tile(ctx, inputs[0], t); });
        const cik::vec4 q = lines.ground;
        if (scan.coloured || scan.alphaVaries || !(q.x == q.y && q.y == q.z)) return evalLinesApart(ctx, out);
        // The lower blur filters the scanned rows into a plane of its own
        // first; the upper one then filters the scanned plane in place (or the
        // held plane's rows into it).
        auto view = [&](const IRect& r) {
            return Plane{scan.grey.data + size_t(r.y - p.y) * scan.grey.stride + size_t(r.x - p.x), scan.grey.stride, r,
                         1};
        };
        auto source = [&](const IRect& r) {
            if (!held) return view(r);
            return Plane{const_cast<float*>(held) + size_t(r.y - p.y) * heldStride + size_t(r.x - p.x), heldStride, r,
                         1};
        };
        const Buffer lowerRows = Buffer::allocate({0, 0, (pl.w + 3) / 4, pl.h});
        const Plane lowerPlane{lowerRows.data, lowerRows.stride, pl, 1}, upperPlane = view(pu);
        Buffer up = Buffer::allocateGrey(out.rect, scan.alpha);
        const Sink upperSink{&up, Emit::Copy};
        Sink sink{&out, Emit::Lines};
        sink.source = &up;
        sink.lines = lines;
        sink.lines.alpha = scan.alpha;
        out = Buffer::allocateGrey(out.rect, scan.alpha * q.w + q.w * (1.0f - scan.alpha));
        // Both blurs' rows, then their columns strip by strip: the upper
        // blur's strip is still in cache when the lower one's values read it.
        rows(source(pl), lowerPlane);
        upper->rows(source(pu), upperPlane);
        columns(sink, 1, [&](int x0, int n) {
            upper->vertical(upperPlane, upperSink, x0, n);
            vertical(lowerPlane, sink, x0, n);
        });
    }

    /// The general form of the sharpening: the blurred RGBA pixels in `out`
    /// against the input evaluated again.
    void sharpenRGBA(EvalContext& ctx, Buffer& out) const {
        if (!sharpen) return;
        const float k = *sharpen;
        const IRect& o = out.rect;
        forEachTile(o, [&](const IRect& t) {
            const size_t st = size_t(t.w) * 4;
            Scratch source(st * size_t(t.h));
            ctx.eval(inputs[0], t, source.data(), st);
            for (int y = 0; y < t.h; ++y) {
                const float* s = source.data() + size_t(y) * st;
                float* u = out.at(t.x, t.y + y);
                for (int i = 0; i < 4 * t.w; ++i) u[i] = sharpenedValue(s[i], u[i], k);
            }
        });
    }

    void blur(const Plane& w, const Sink& s) const { blur(w, w, s); }
    /// The same, the horizontal pass reading src and writing w.
    void blur(const Plane& src, const Plane& w, const Sink& s) const {
        rows(src, w);
        columns(s, w.ch, [&](int x0, int n) { vertical(w, s, x0, n); });
    }

    /// The horizontal pass over every row of src, into w (src itself by default).
    void rows(const Plane& src, const Plane& w) const {
        const int rowsPerBlock = kLanes / w.ch;
        parallelFor(size_t((w.rect.h + rowsPerBlock - 1) / rowsPerBlock), [&](size_t i) {
            const int y0 = w.rect.y + int(i) * rowsPerBlock;
            horizontal(src, w, y0, std::min(rowsPerBlock, w.rect.maxY() - y0));
        });
    }
    void rows(const Plane& w) const { rows(w, w); }

    /// strip(x0, n) over the vertical strips of the sink's output.
    template <class Strip>
    static void columns(const Sink& s, int ch, const Strip& strip) {
        const IRect& o = s.out->rect;
        const int stripPx = kStripFloats / ch;
        parallelFor(size_t((o.w + stripPx - 1) / stripPx), [&](size_t i) {
            const int x0 = o.x + int(i) * stripPx;
            strip(x0, std::min(stripPx, o.maxX() - x0));
        });
    }

    /// Evaluates the input tile by tile, finding out whether it is grey
    /// (r = g = b in every pixel; NaNs are not) and whether alpha is one value
    /// throughout. Grey tiles are kept only as a grey plane (and an alpha
    /// plane where their alpha varies); once a tile shows colour, every tile
    /// goes to the RGBA buffer, and the grey ones seen before are rebuilt
    /// there from the planes.
    struct GreyScan {
        GreyScan(const Plane& rgba, Buffer grey, Buffer alphas)
            : rgba(rgba), grey(std::move(grey)), alphas(std::move(alphas)) {}

        Plane rgba;
        Buffer grey, alphas;
        /// The input's pixels over the whole work area where they lie materialised, else null:
        /// then coloured tiles are not copied into `rgba`.
        const float* inPlace = nullptr;
        std::atomic<bool> coloured{false}, greySeen{false};
        bool alphaVaries = false;
        float alpha = 0;

        void tile(EvalContext& ctx, const NodeRef& input, const IRect& t) {
            if (coloured.load(std::memory_order_relaxed)) {
                if (!inPlace) ctx.eval(input, t, rgba.at(t.x, t.y), rgba.stride);
                return;
            }
            // A grey plane (another blur's output, or grey pixels made for the
            // blurs), seen through crops and clamps, is grey by making: its rows
            // are copied as they are.
            size_t planeStride = 0;
            float planeAlpha = 0;
            if (const float* rows =
                    fastPathsEnabled() ? greyPlaneInPlace(ctx, input, t, planeStride, planeAlpha) : nullptr) {
                for (int y = 0; y < t.h; ++y)
                    std::memcpy(planeAt(grey, t.x, t.y + y), rows + size_t(y) * planeStride,
                                size_t(t.w) * sizeof(float));
                std::lock_guard<std::mutex> hold(lock);
                if (!tiles.empty() && !(planeAlpha == alpha)) alphaVaries = true;
                alpha = planeAlpha;
                tiles.push_back({t, planeAlpha, true});
                return;
            }
            // Once a tile was grey, point-wise kernels write their grey
            // straight into the plane (a tile that was not is evaluated again).
            float ta = 0;
            if (fastPathsEnabled() && greySeen.load(std::memory_order_relaxed) &&
                ctx.evalGrey(input, t, planeAt(grey, t.x, t.y), grey.stride, ta) == 0) {
                std::lock_guard<std::mutex> hold(lock);
                if (!tiles.empty() && !(ta == alpha)) alphaVaries = true;
                alpha = ta;
                tiles.push_back({t, ta, true});
                return;
            }
            // A materialised input is scanned where it lies; else the tile is
            // evaluated into scratch (leased, not thread-local: evaluating the
            // input may run other tiles of this kind on this thread).
            size_t st = 0;
            const float* px = fastPathsEnabled() ? pixelsInPlace(ctx, input, t, st) : nullptr;
            std::unique_ptr<Scratch> scratch;
            if (!px) {
                st = size_t(t.w) * 4;
                scratch = std::make_unique<Scratch>(st * size_t(t.h));
                ctx.eval(input, t, scratch->data(), st);
                px = scratch->data();
            }
            ta = px[3];
            int found = 0;
            for (int y = 0; y < t.h; ++y) found |= greyRow(px + size_t(y) * st, planeAt(grey, t.x, t.y + y), t.w, ta);
            if (found & 1) {
                coloured.store(true, std::memory_order_relaxed);
                if (inPlace) return;
                for (int y = 0; y < t.h; ++y)
                    std::memcpy(rgba.at(t.x, t.y + y), px + size_t(y) * st, size_t(t.w) * 4 * sizeof(float));
                return;
            }
            const bool constant = !(found & 2);
            if (!constant)
                for (int y = 0; y < t.h; ++y) {
                    float* a = planeAt(alphas, t.x, t.y + y);
                    const float* src = px + size_t(y) * st;
                    for (int x = 0; x < t.w; ++x) a[x] = src[4 * x + 3];
                }
            std::lock_guard<std::mutex> hold(lock);
            if (!constant || (!tiles.empty() && !(ta == alpha))) alphaVaries = true;
            alpha = ta;
            tiles.push_back({t, ta, constant});
            greySeen.store(true, std::memory_order_relaxed);
        }

        /// Alpha plane of the tiles whose alpha was one value.
        void fillConstantAlphas() {
            parallelFor(tiles.size(), [&](size_t i) {
                const GreyTile& g = tiles[i];
                if (!g.constant) return;
                for (int y = g.t.y; y < g.t.maxY(); ++y) std::fill_n(planeAt(alphas, g.t.x, y), g.t.w, g.alpha);
            });
        }

        void rebuildGreyTiles() {
            parallelFor(tiles.size(), [&](size_t i) {
                const GreyTile& g = tiles[i];
                const IRect& t = g.t;
                for (int y = t.y; y < t.maxY(); ++y) {
                    const float* __restrict v = planeAt(grey, t.x, y);
                    const float* __restrict a = planeAt(alphas, t.x, y);
                    float* __restrict d = rgba.at(t.x, y);
                    for (int x = 0; x < t.w; ++x)
                        d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = v[x], d[4 * x + 3] = g.constant ? g.alpha : a[x];
                }
            });
        }

    private:
        struct GreyTile {
            IRect t;
            float alpha;
            bool constant;  // alpha is `alpha` over the tile (the plane holds nothing)
        };
        std::mutex lock;
        std::vector<GreyTile> tiles;

        float* planeAt(const Buffer& b, int x, int y) const {
            return b.data + size_t(y - rgba.rect.y) * b.stride + size_t(x - rgba.rect.x);
        }
    };
};

/// Row pointers of the block y0 … y0+n-1, the last repeated to fill the lanes.
void blockRows(const Plane& w, int y0, int n, float** rows) {
    for (int k = 0; k < kLanes / w.ch; ++k) rows[k] = w.row(y0 + std::min(k, n - 1));
}

// Gaussian, recursive ---------------------------------------------------------

/// Third-order recursive Gaussian: y[n] = B x[n] + b1 y[n-1] + b2 y[n-2] +
/// b3 y[n-3], run forwards then backwards. Poles from van Vliet, Young &
/// Verbeek, "Recursive Gaussian derivative filters" (ICPR 1998): the base
/// poles are scaled until the cascade's variance, 2 Σ d/(d − 1)², equals
/// sigma², which keeps large sigmas exact where the 1995 linear fit drifts.
struct YvV {
    double B, b1, b2, b3;
    explicit YvV(double sigma) {
        using C = std::complex<double>;
        const C base[3] = {C(1.41650, 1.00829), C(1.41650, -1.00829), C(1.86543, 0)};
        auto poles = [&](double q, C d[3]) {
            for (int i = 0; i < 3; ++i) d[i] = std::polar(std::pow(std::abs(base[i]), 1 / q), std::arg(base[i]) / q);
        };
        auto variance = [&](double q) {
            C d[3];
            poles(q, d);
            C v = 0;
            for (auto& di : d) v += 2.0 * di / ((di - 1.0) * (di - 1.0));
            return v.real();
        };
        double q = sigma / 2;
        for (int it = 0; it < 50; ++it) {
            const double f = variance(q) - sigma * sigma;
            const double h = q * 1e-6, df = (variance(q + h) - variance(q - h)) / (2 * h);
            if (df == 0) break;
            const double next = std::max(q - f / df, q / 4);
            if (std::fabs(next - q) < 1e-12 * q) break;
            q = next;
        }
        C d[3];
        poles(q, d);
        const C p1 = 1.0 / d[0], p2 = 1.0 / d[1], p3 = 1.0 / d[2];
        b1 = (p1 + p2 + p3).real();
        b2 = -(p1 * p2 + p1 * p3 + p2 * p3).real();
        b3 = (p1 * p2 * p3).real();
        B = 1.0 - (b1 + b2 + b3);

        // Backward start-up for a signal that stays constant (u) past its
        // end: the backward states are u + M (last three forward outputs − u),
        // the boundary treatment of Triggs & Sdika (IEEE TSP 2006). M is
        // found by running both passes over the decaying continuation of a
        // unit deviation in each of the three forward states.
        const int L = int(std::ceil(12 * sigma)) + 64;
        std::vector<double> fw(size_t(L) + 3), bw(size_t(L) + 3);
        for (int k = 0; k < 3; ++k) {
            std::fill(fw.begin(), fw.end(), 0.0);
            fw[size_t(2 - k)] = 1;  // fw[0..2] = w[N-3], w[N-2], w[N-1]
            for (int n = 3; n < L + 3; ++n)
                fw[size_t(n)] = b1 * fw[size_t(n - 1)] + b2 * fw[size_t(n - 2)] + b3 * fw[size_t(n - 3)];
            std::fill(bw.begin(), bw.end(), 0.0);
            for (int n = L - 1; n >= 3; --n) {
                const double y1 = bw[size_t(n + 1)], y2 = n + 2 < L ? bw[size_t(n + 2)] : 0,
                             y3 = n + 3 < L ? bw[size_t(n + 3)] : 0;
                bw[size_t(n)] = B * fw[size_t(n)] + b1 * y1 + b2 * y2 + b3 * y3;
            }
            for (int i = 0; i < 3; ++i) M[i][k] = bw[size_t(3 + i)];
        }
    }
    double M[3][3];
};

/// The recursions keep their state in double precision: for large sigmas the
/// poles sit close to 1 and single-precision state would drift. Outputs are
/// stored as float (rounding them is not amplified by the anti-causal pass).
/// The newest state enters last, so each step waits on one multiply-add.
///
/// 8·halves signals side by side, sample x of them at t + x·step: the forward
/// pass in place, the backward pass writes samples [first, end) to
/// dst + (x − first)·dstStep. Before the first sample the state is the first
/// sample (the steady state of a constant edge); the backward pass starts
/// from YvV::M. More groups of eight give the processor more independent
/// recursions to overlap, and a column pass fewer trips down the plane;
/// each signal's arithmetic is the same whatever its group.
template <int halves>
[[gnu::always_inline]] inline void recursiveLanes(const YvV& c, float* t, size_t step, int len, float* dst,
                                                  size_t dstStep, int first, int end) {
    // Groups of eight lanes: vectors of the machine's width (or a multiple
    // of it) keep the state in registers.
    const v8d B = c.B - v8d{}, b1 = c.b1 - v8d{}, b2 = c.b2 - v8d{}, b3 = c.b3 - v8d{};
    v8d s1[halves], s2[halves], s3[halves], last[halves];
    const float* tail = t + size_t(len - 1) * step;
    for (int h = 0; h < halves; ++h) last[h] = widen8(tail + 8 * h), s1[h] = s2[h] = s3[h] = widen8(t + 8 * h);
    for (int x = 0; x < len; ++x) {
        float* p = t + size_t(x) * step;
        for (int q = 0; q < halves; q += 2) prefetch16(p + 8 * q, kAhead * ptrdiff_t(step));
#pragma GCC unroll 4
        for (int h = 0; h < halves; ++h) {
            const v8d v = B * widen8(p + 8 * h) + b3 * s3[h] + b2 * s2[h] + b1 * s1[h];
            s3[h] = s2[h], s2[h] = s1[h], s1[h] = v;
            narrow8(p + 8 * h, v);
        }
    }
    for (int h = 0; h < halves; ++h) {
        v8d e[3];
        for (int i = 0; i < 3; ++i) e[i] = widen8(t + size_t(std::max(len - 1 - i, 0)) * step + 8 * h) - last[h];
        s1[h] = last[h] + c.M[0][0] * e[0] + c.M[0][1] * e[1] + c.M[0][2] * e[2];
        s2[h] = last[h] + c.M[1][0] * e[0] + c.M[1][1] * e[1] + c.M[1][2] * e[2];
        s3[h] = last[h] + c.M[2][0] * e[0] + c.M[2][1] * e[1] + c.M[2][2] * e[2];
    }
    for (int x = len - 1; x >= 0; --x) {
        const float* p = t + size_t(x) * step;
        for (int q = 0; q < halves; q += 2) prefetch16(t + 8 * q, (ptrdiff_t(x) - kAhead) * ptrdiff_t(step));
        const bool keep = x >= first && x < end;
#pragma GCC unroll 4
        for (int h = 0; h < halves; ++h) {
            const v8d v = B * widen8(p + 8 * h) + b3 * s3[h] + b2 * s2[h] + b1 * s1[h];
            s3[h] = s2[h], s2[h] = s1[h], s1[h] = v;
            if (keep) narrow8(dst + size_t(x - first) * dstStep + 8 * h, v);
        }
    }
}

BLUR_CLONES void recursive16(const YvV& c, float* t, size_t step, int len, float* dst, size_t dstStep, int first,
                             int end) {
    recursiveLanes<2>(c, t, step, len, dst, dstStep, first, end);
}
BLUR_CLONES void recursive32(const YvV& c, float* t, size_t step, int len, float* dst, size_t dstStep, int first,
                             int end) {
    recursiveLanes<4>(c, t, step, len, dst, dstStep, first, end);
}

class RecursiveGaussianNode : public SeparableNode {
public:
    explicit RecursiveGaussianNode(double sigma) : c(sigma) {}

    void horizontal(const Plane& src, const Plane& w, int y0, int n) const override {
        float* rows[kLanes];
        float* t = laneScratch(w.rect.w);
        blockRows(src, y0, n, rows);
        pack(rows, w.ch, w.rect.w, t);
        recursive16(c, t, kLanes, w.rect.w, t, kLanes, 0, w.rect.w);
        blockRows(w, y0, n, rows);
        unpack(t, rows, n, w.ch, w.rect.w);
    }

    bool columnsInPlace() const override { return true; }

    /// Columns sixteen floats at a time (the ragged end through a packed
    /// copy). RGBA rows go straight to the output; grey rows are written back
    /// in place and spread to RGBA from there.
    void vertical(const Plane& w, const Sink& s, int x0, int n) const override {
        const int m = n * w.ch, h = w.rect.h;
        const IRect& o = s.out->rect;
        const int first = o.y - w.rect.y, end = first + o.h;
        const bool direct = s.mode == Emit::Copy;
        float* base = w.at(x0, w.rect.y);
        float* dst = direct ? s.out->at(x0, o.y) : w.at(x0, o.y);
        const size_t dstStride = direct ? s.out->stride : w.stride;
        int j = 0;
        for (; j + 2 * kLanes <= m; j += 2 * kLanes)
            recursive32(c, base + j, w.stride, h, dst + j, dstStride, first, end);
        for (; j + kLanes <= m; j += kLanes) recursive16(c, base + j, w.stride, h, dst + j, dstStride, first, end);
        if (j < m) {
            const size_t rest = size_t(m - j) * sizeof(float);
            float* t = laneScratch(h);
            for (int i = 0; i < h; ++i) std::memcpy(t + size_t(i) * kLanes, base + size_t(i) * w.stride + j, rest);
            recursive16(c, t, kLanes, h, t, kLanes, 0, h);
            for (int i = 0; i < o.h; ++i)
                std::memcpy(dst + size_t(i) * dstStride + j, t + size_t(first + i) * kLanes, rest);
        }
        if (!direct)
            for (int y = o.y; y < o.maxY(); ++y) s.emit(y, x0, w.at(x0, y), n);
    }

    YvV c;
};

// Gaussian, direct ---------------------------------------------------------------

/// dst[i] = k[0] c[i] + Σ_j k[j] (a_j[i] + b_j[i]) for the taps
/// taps[r − j] = a_j, taps[r] = c, taps[r + j] = b_j (j = 1 … r).
BLUR_CLONES void symmetricTaps(const float* k, int r, const float* const* taps, float* dst, int n) {
    const float* c = taps[r];
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        v16f acc = k[0] * load16(c + i);
        for (int j = 1; j <= r; ++j) acc += k[j] * (load16(taps[r - j] + i) + load16(taps[r + j] + i));
        store16(dst + i, acc);
    }
    for (; i < n; ++i) {
        float acc = k[0] * c[i];
        for (int j = 1; j <= r; ++j) acc += k[j] * (taps[r - j][i] + taps[r + j][i]);
        dst[i] = acc;
    }
}

class DirectGaussianNode : public SeparableNode {
public:
    explicit DirectGaussianNode(double sigma) {
        const int r = std::max(1, int(std::ceil(3 * sigma)));
        std::vector<double> g(size_t(r) + 1);
        double sum = 0;
        for (int i = 0; i <= r; ++i) sum += (i ? 2 : 1) * (g[size_t(i)] = std::exp(-0.5 * i * i / (sigma * sigma)));
        for (double v : g) k.push_back(float(v / sum));
        radius = r;
    }

    void horizontal(const Plane& src, const Plane& w, int y0, int n) const override {
#if defined(__x86_64__)
        if (wideLoops() && radius <= kMaxDirectRadius) return horizontalPacked(src, w, y0, n);
#endif
        const int len = w.rect.w, ch = w.ch, r = radius;
        thread_local std::vector<float> padded;
        padded.resize(size_t(len + 2 * r) * size_t(ch));
        std::vector<const float*> taps(size_t(2 * r + 1));
        for (int j = -r; j <= r; ++j) taps[size_t(j + r)] = padded.data() + size_t((r + j) * ch);
        const size_t px = size_t(ch) * sizeof(float);
        for (int row = 0; row < n; ++row) {
            const float* p = src.row(y0 + row);
            std::memcpy(padded.data() + size_t(r * ch), p, size_t(len) * px);
            for (int i = 0; i < r; ++i) {
                std::memcpy(padded.data() + size_t(i * ch), p, px);
                std::memcpy(padded.data() + size_t((r + len + i) * ch), p + size_t((len - 1) * ch), px);
            }
            symmetricTaps(k.data(), r, taps.data(), w.row(y0 + row), len * ch);
        }
    }

#if defined(__x86_64__)
    /// The rows packed side by side (edges repeated), filtered along the
    /// packed samples, and unpacked: aligned loads, each used for four outputs.
    void horizontalPacked(const Plane& src, const Plane& w, int y0, int n) const {
        const int len = w.rect.w, r = radius;
        thread_local std::vector<float> room;
        const size_t padded = size_t(len + 2 * r) * kLanes;
        room.resize(padded + size_t(len) * kLanes + kLanes);
        float* p = aligned64(room.data());
        float* o = p + padded;
        float* rows[kLanes];
        blockRows(src, y0, n, rows);
        pack(rows, w.ch, len, p + size_t(r) * kLanes);
        for (int i = 0; i < r; ++i) {
            std::memcpy(p + size_t(i) * kLanes, p + size_t(r) * kLanes, kLanes * sizeof(float));
            std::memcpy(p + size_t(r + len + i) * kLanes, p + size_t(r + len - 1) * kLanes, kLanes * sizeof(float));
        }
        packedTapsRows512(k.data(), r, p, len, o);
        blockRows(w, y0, n, rows);
        unpack(o, rows, n, w.ch, len);
    }
#endif

    void vertical(const Plane& w, const Sink& s, int x0, int n) const override {
        const int m = n * w.ch, r = radius;
        const IRect& p = w.rect;
        const bool copy = s.mode == Emit::Copy;
        std::vector<const float*> t(size_t(2 * r + 4));
        auto tapRows = [&](int y, int count) {
            for (int j = -r; j < r + count; ++j)
                t[size_t(j + r)] = w.at(x0, std::min(std::max(y + j, p.y), p.maxY() - 1));
        };
        float o[4][kStripFloats];
        int y = s.out->rect.y;
        const int end = s.out->rect.maxY();
#if defined(__x86_64__)
        if (wideLoops() && r <= kMaxDirectRadius)
            for (; y + 4 <= end; y += 4) {
                tapRows(y, 4);
                prefetchRow(w.at(x0, std::min(y + 3 + r + kAhead, p.maxY() - 1)), m);
                prefetchRow(w.at(x0, std::min(y + 2 + r + kAhead, p.maxY() - 1)), m);
                prefetchRow(w.at(x0, std::min(y + 1 + r + kAhead, p.maxY() - 1)), m);
                prefetchRow(w.at(x0, std::min(y + r + kAhead, p.maxY() - 1)), m);
                float* const d[4] = {copy ? s.out->at(x0, y) : o[0], copy ? s.out->at(x0, y + 1) : o[1],
                                     copy ? s.out->at(x0, y + 2) : o[2], copy ? s.out->at(x0, y + 3) : o[3]};
                symmetricTapsRows512(k.data(), r, t.data(), d, m);
                if (!copy)
                    for (int q = 0; q < 4; ++q) s.emit(y + q, x0, o[q], n);
            }
#endif
        for (; y < end; ++y) {
            tapRows(y, 1);
            prefetchRow(w.at(x0, std::min(y + r + kAhead, p.maxY() - 1)), m);
            if (copy) {
                symmetricTaps(k.data(), r, t.data(), s.out->at(x0, y), m);
            } else {
                symmetricTaps(k.data(), r, t.data(), o[0], m);
                s.emit(y, x0, o[0], n);
            }
        }
    }

    std::vector<float> k;  // k[0] centre, k[j] at ±j
    int radius = 0;
};

// Box -----------------------------------------------------------------------

/// Running sums over packed rows (edges replicated) from `src` into `t`.
BLUR_CLONES void boxLanes(const float* src, float* t, int len, int r) {
    const float inv = 1.0f / float(2 * r + 1);
    auto at = [&](int i) { return load16(src + size_t(std::min(std::max(i, 0), len - 1)) * kLanes); };
    v16f sum = {};
    for (int i = -r; i <= r; ++i) sum += at(i);
    for (int x = 0; x < len; ++x) {
        store16(t + size_t(x) * kLanes, sum * inv);
        sum += at(x + r + 1) - at(x - r);
    }
}

class BoxBlurNode : public SeparableNode {
public:
    void horizontal(const Plane& src, const Plane& w, int y0, int n) const override {
        float* rows[kLanes];
        float* t = laneScratch(w.rect.w);
        float* packed = t + size_t(w.rect.w) * kLanes;
        blockRows(src, y0, n, rows);
        pack(rows, w.ch, w.rect.w, packed);
        boxLanes(packed, t, w.rect.w, reach);
        blockRows(w, y0, n, rows);
        unpack(t, rows, n, w.ch, w.rect.w);
    }

    void vertical(const Plane& w, const Sink& s, int x0, int n) const override {
        const int m = n * w.ch, r = reach;
        const IRect& p = w.rect;
        const float inv = 1.0f / float(2 * r + 1);
        auto src = [&](int y) { return w.at(x0, std::min(std::max(y, p.y), p.maxY() - 1)); };
        float sum[kStripFloats] = {}, o[kStripFloats];
        const int y0 = s.out->rect.y;
        for (int i = -r; i <= r; ++i) {
            const float* a = src(y0 + i);
            for (int j = 0; j < m; ++j) sum[j] += a[j];
        }
        for (int y = y0; y < s.out->rect.maxY(); ++y) {
            for (int j = 0; j < m; ++j) o[j] = sum[j] * inv;
            s.emit(y, x0, o, n);
            prefetchRow(src(y + r + 1 + kAhead), m);
            const float* add = src(y + r + 1);
            const float* sub = src(y - r);
            for (int j = 0; j < m; ++j) sum[j] += add[j] - sub[j];
        }
    }
};

CGRect grow(CGRect e, double by) { return isInfiniteRect(e) ? e : CGRectInset(e, -by, -by); }

/// The widest a blur reaches over `input`. A clamped image repeats the rect it
/// reads: past that rect's larger side a wider kernel only averages the same
/// edge pixels again while its buffers and start-up grow. Nothing reaches past
/// kMaxBlurReach (a non-finite or absurd radius from outside input included).
constexpr double kMaxBlurReach = 4096;
double blurBound(const NodeRef& input) {
    if (IRect a = input->replicateArea(); a.w > 0 && a.h > 0)
        return std::min<double>(std::max(a.w, a.h), kMaxBlurReach);
    return kMaxBlurReach;
}

}  // namespace

void expandGreyRow(float alpha, float* out, const float* grey, int n) { expandGreyRowClone(alpha, out, grey, n); }
int greyOfRow(const float* rgba, float* grey, int n, float alpha) { return greyRow(rgba, grey, n, alpha); }

namespace {
std::shared_ptr<SeparableNode> gaussianNode(const NodeRef& input, double sigma) {
    sigma = std::min(sigma, blurBound(input));  // also catches an infinite sigma
    std::shared_ptr<SeparableNode> n;
    if (sigma < 2) {
        auto d = std::make_shared<DirectGaussianNode>(sigma);
        d->reach = d->radius;
        n = d;
    } else {
        n = std::make_shared<RecursiveGaussianNode>(sigma);
        n->reach = int(std::ceil(5 * sigma));
    }
    n->inputs = {input};
    n->extent = grow(input->extent, std::ceil(3 * sigma));
    return n;
}
}  // namespace

NodeRef makeGaussianBlur(const NodeRef& input, double sigma) {
    if (!(sigma > 0) || CGRectIsEmpty(input->extent) || CGRectIsNull(input->extent)) return input;
    return gaussianNode(input, sigma);
}

NodeRef makeGaussianLines(const NodeRef& input, double lowerSigma, double upperSigma, double a, double b, double g,
                          cik::vec4 ground) {
    const CGRect e = input->extent;
    if (CGRectIsEmpty(e) || CGRectIsNull(e)) return input;
    LineWeights w;
    w.a = float(a), w.b = float(b), w.g = float(g), w.ground = ground;
    const NodeRef source = isInfiniteRect(e) ? input : makeClamp(input, e);
    if (!(lowerSigma > 0) || !(upperSigma > 0)) {
        // A radius of 0 reads the image itself: the value per pixel over what there is.
        auto blurOrNot = [&](double sigma) { return makeCrop(makeGaussianBlur(source, sigma), e); };
        return makePointwiseOp(
            [w](const cik::KernelArgs&) {
                return [w](const cik::ColorPixel& px) {
                    const cik::vec4 l = px.sample(0), u = px.sample(1);
                    const float lf[4] = {l.x, l.y, l.z, l.w}, uf[4] = {u.x, u.y, u.z, u.w};
                    return linePixel(lf, uf, w);
                };
            },
            {blurOrNot(lowerSigma), blurOrNot(upperSigma)}, {}, e);
    }
    auto n = gaussianNode(source, lowerSigma);
    n->upper = gaussianNode(source, upperSigma);
    n->lines = w;
    n->extent = e;
    return n;
}

NodeRef makeSharpened(const NodeRef& input, double sigma, double strength) {
    const CGRect e = input->extent;
    if (CGRectIsEmpty(e) || CGRectIsNull(e)) return input;
    const float k = float(strength);
    if (!(sigma > 0)) {
        // No blur: every value is sharpened against itself, which only clamps it.
        return makePointwiseOp(
            [k](const cik::KernelArgs&) {
                return [k](const cik::ColorPixel& px) {
                    const cik::vec4 s = px.sample(0);
                    return cik::vec4(sharpenedValue(s.x, s.x, k), sharpenedValue(s.y, s.y, k),
                                     sharpenedValue(s.z, s.z, k), sharpenedValue(s.w, s.w, k));
                };
            },
            {input}, {}, e);
    }
    auto n = gaussianNode(isInfiniteRect(e) ? input : makeClamp(input, e), sigma);
    n->sharpen = k;
    n->extent = e;
    return n;
}

NodeRef makeBoxBlur(const NodeRef& input, int radius) {
    if (radius <= 0 || CGRectIsEmpty(input->extent) || CGRectIsNull(input->extent)) return input;
    radius = int(std::min(double(radius), blurBound(input)));
    auto n = std::make_shared<BoxBlurNode>();
    n->reach = radius;
    n->inputs = {input};
    n->extent = grow(input->extent, radius);
    return n;
}

}  // namespace ci
