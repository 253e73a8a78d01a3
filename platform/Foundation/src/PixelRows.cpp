#include <Foundation/MachineClones.h>
#include <Foundation/PixelRows.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#include <immintrin.h>
#define WEMBLE_PIXEL_ROWS_512 1
#endif

namespace wemble {

WEMBLE_CLONES("avx512f", "avx2", "default")
void blendBGRARows(const uint32_t* __restrict first, const uint32_t* __restrict second, uint32_t weight,
                   uint32_t* __restrict out, int count) {
    for (int i = 0; i < count; ++i) out[i] = lerpBGRA(first[i], second[i], weight);
}

WEMBLE_CLONES("avx512f", "avx2", "default")
void sampleBGRAAlongGeneral(const uint32_t* __restrict line, const int* __restrict left, const int* __restrict right,
                            const uint32_t* __restrict weight, uint32_t* __restrict out, int count) {
    for (int i = 0; i < count; ++i) out[i] = lerpBGRA(line[left[i]], line[right[i]], weight[i]);
}

#if WEMBLE_PIXEL_ROWS_512
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
namespace {

// Full masks on the shuffles: the unmasked forms leave a lane "undefined" that GCC warns of.

/// Sixteen samples at a time where their taps lie within 32 pixels of the line: the pixels are
/// loaded once (no further than the last tap) and picked out by permutes rather than gathered.
/// The blend is lerpBGRA's in 16-bit lanes: no sum there passes 65535, so no lane carries into
/// the next and the 32-bit arithmetic gives the same bits. Returns how many samples it wrote.
int sampleNear512(const uint32_t* __restrict line, const int* __restrict left, const int* __restrict right,
                  const uint32_t* __restrict weight, uint32_t* __restrict out, int count) {
    const __m512i lowBytes = _mm512_set1_epi32(0x00FF00FF), highBytes = _mm512_set1_epi32(int(0xFF00FF00u));
    const __m512i half = _mm512_set1_epi32(0x00800080), whole = _mm512_set1_epi32(0x01000100);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i l = _mm512_loadu_si512(left + i), r = _mm512_loadu_si512(right + i);
        // The taps' ends, if they run one way (as they do scaling, mirrored or not); every tap
        // is checked to lie between them.
        const int lo = std::min(std::min(left[i], left[i + 15]), std::min(right[i], right[i + 15]));
        const int hi = std::max(std::max(left[i], left[i + 15]), std::max(right[i], right[i + 15]));
        __m512i a, b;
        const __m512i base = _mm512_set1_epi32(lo), last = _mm512_set1_epi32(hi - lo);
        const __m512i dl = _mm512_sub_epi32(l, base), dr = _mm512_sub_epi32(r, base);
        if (hi - lo <= 31 && _mm512_cmple_epu32_mask(dl, last) == 0xFFFF &&
            _mm512_cmple_epu32_mask(dr, last) == 0xFFFF) {
            const int n = hi - lo + 1;  // pixels read: lo … hi
            const __mmask16 m0 = n >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << n) - 1);
            const __mmask16 m1 = n >= 32 ? __mmask16(0xFFFF) : n > 16 ? __mmask16((1u << (n - 16)) - 1) : __mmask16(0);
            const __m512i p0 = _mm512_maskz_loadu_epi32(m0, line + lo),
                          p1 = _mm512_maskz_loadu_epi32(m1, line + lo + 16);
            a = _mm512_permutex2var_epi32(p0, dl, p1);
            b = _mm512_permutex2var_epi32(p0, dr, p1);
        } else {
            a = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, l, line, 4);
            b = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, r, line, 4);
        }
        const __m512i w32 = _mm512_loadu_si512(weight + i);
        const __m512i w = _mm512_or_si512(w32, _mm512_maskz_slli_epi32(0xFFFF, w32, 16));  // the weight in both halves
        const __m512i v = _mm512_sub_epi16(whole, w);
        const __m512i rb =
            _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(a, lowBytes), v),
                                                                _mm512_mullo_epi16(_mm512_and_si512(b, lowBytes), w)),
                                               half),
                              8);
        const __m512i ag =
            _mm512_and_si512(_mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(a, 8), v),
                                                               _mm512_mullo_epi16(_mm512_srli_epi16(b, 8), w)),
                                              half),
                             highBytes);
        _mm512_storeu_si512(out + i, _mm512_or_si512(rb, ag));
    }
    return i;
}

/// The 16 × 16 block of pixels at `s` (rows `ss` apart), of which `rows` × `cols` are read, turned
/// into `d` (rows `ds` apart): d[j × ds + i] = s[i × ss + j] for i < rows, j < cols.
inline void transpose16(const uint32_t* s, size_t ss, uint32_t* d, size_t ds, int rows, int cols) {
    const __mmask16 colMask = __mmask16((1u << cols) - 1), rowMask = __mmask16((1u << rows) - 1);
    __m512i r[16];
    for (int i = 0; i < 16; ++i)
        r[i] = i < rows ? _mm512_maskz_loadu_epi32(colMask, s + size_t(i) * ss) : _mm512_setzero_si512();
    // Within each 128-bit lane: u[g][j] holds rows 4g … 4g + 3 of the lane's column j.
    __m512i u[4][4];
    for (int g = 0; g < 4; ++g) {
        const __m512i t0 = _mm512_maskz_unpacklo_epi32(0xFFFF, r[4 * g], r[4 * g + 1]),
                      t1 = _mm512_maskz_unpackhi_epi32(0xFFFF, r[4 * g], r[4 * g + 1]);
        const __m512i t2 = _mm512_maskz_unpacklo_epi32(0xFFFF, r[4 * g + 2], r[4 * g + 3]),
                      t3 = _mm512_maskz_unpackhi_epi32(0xFFFF, r[4 * g + 2], r[4 * g + 3]);
        u[g][0] = _mm512_maskz_unpacklo_epi64(0xFF, t0, t2), u[g][1] = _mm512_maskz_unpackhi_epi64(0xFF, t0, t2);
        u[g][2] = _mm512_maskz_unpacklo_epi64(0xFF, t1, t3), u[g][3] = _mm512_maskz_unpackhi_epi64(0xFF, t1, t3);
    }
    // Column 4k + j gathers lane k of u[0 … 3][j].
    for (int j = 0; j < 4; ++j) {
        const __m512i x0 = _mm512_maskz_shuffle_i32x4(0xFFFF, u[0][j], u[1][j], 0x88),
                      x1 = _mm512_maskz_shuffle_i32x4(0xFFFF, u[0][j], u[1][j], 0xDD);
        const __m512i y0 = _mm512_maskz_shuffle_i32x4(0xFFFF, u[2][j], u[3][j], 0x88),
                      y1 = _mm512_maskz_shuffle_i32x4(0xFFFF, u[2][j], u[3][j], 0xDD);
        const __m512i c[4] = {
            _mm512_maskz_shuffle_i32x4(0xFFFF, x0, y0, 0x88), _mm512_maskz_shuffle_i32x4(0xFFFF, x1, y1, 0x88),
            _mm512_maskz_shuffle_i32x4(0xFFFF, x0, y0, 0xDD), _mm512_maskz_shuffle_i32x4(0xFFFF, x1, y1, 0xDD)};
        for (int k = 0; k < 4; ++k)
            if (4 * k + j < cols) _mm512_mask_storeu_epi32(d + size_t(4 * k + j) * ds, rowMask, c[k]);
    }
}

void transpose512(const uint32_t* __restrict src, size_t stride, int cw, int ch, uint32_t* __restrict dst) {
    const size_t ds = size_t(ch);
    for (int r0 = 0; r0 < ch; r0 += 16)
        for (int c0 = 0; c0 < cw; c0 += 16)
            transpose16(src + size_t(r0) * stride + size_t(c0), stride, dst + size_t(c0) * ds + size_t(r0), ds,
                        std::min(16, ch - r0), std::min(16, cw - c0));
}

}  // namespace
#pragma GCC pop_options

namespace {

bool hasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

bool hasAvx512bw() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

}  // namespace
#endif

void sampleBGRAAlong(const uint32_t* line, const int* left, const int* right, const uint32_t* weight, uint32_t* out,
                     int count) {
    int done = 0;
#if WEMBLE_PIXEL_ROWS_512
    if (hasAvx512bw()) done = sampleNear512(line, left, right, weight, out, count);
#endif
    sampleBGRAAlongGeneral(line, left + done, right + done, weight + done, out + done, count - done);
}

#if defined(__SSE2__)
namespace {
/// A 4 × 4 block of pixels transposed: d[j × ds + i] = s[i × ss + j].
inline void transpose4(const uint32_t* s, size_t ss, uint32_t* d, size_t ds) {
    auto load = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto store = [](uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    const __m128i a = load(s), b = load(s + ss), c = load(s + 2 * ss), e = load(s + 3 * ss);
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ce0 = _mm_unpacklo_epi32(c, e);
    const __m128i ab2 = _mm_unpackhi_epi32(a, b), ce2 = _mm_unpackhi_epi32(c, e);
    store(d, _mm_unpacklo_epi64(ab0, ce0));
    store(d + ds, _mm_unpackhi_epi64(ab0, ce0));
    store(d + 2 * ds, _mm_unpacklo_epi64(ab2, ce2));
    store(d + 3 * ds, _mm_unpackhi_epi64(ab2, ce2));
}
}  // namespace
#endif

void transposeBGRAGeneral(const uint32_t* __restrict src, size_t stride, int cw, int ch, uint32_t* __restrict dst) {
    constexpr int kBlock = 16;
    const size_t ss = stride, ds = size_t(ch);
    for (int r0 = 0; r0 < ch; r0 += kBlock) {
        const int r1 = std::min(ch, r0 + kBlock);
        for (int c0 = 0; c0 < cw; c0 += kBlock) {
            const int c1 = std::min(cw, c0 + kBlock);
#if defined(__SSE2__)
            if (r1 - r0 == kBlock && c1 - c0 == kBlock) {
                for (int r = r0; r < r1; r += 4)
                    for (int c = c0; c < c1; c += 4)
                        transpose4(src + size_t(r) * ss + size_t(c), ss, dst + size_t(c) * ds + size_t(r), ds);
                continue;
            }
#endif
            for (int c = c0; c < c1; ++c)
                for (int r = r0; r < r1; ++r) dst[size_t(c) * ds + size_t(r)] = src[size_t(r) * ss + size_t(c)];
        }
    }
}

void transposeBGRA(const uint32_t* src, size_t stride, int cw, int ch, uint32_t* dst) {
#if WEMBLE_PIXEL_ROWS_512
    if (hasAvx512()) return transpose512(src, stride, cw, ch, dst);
#endif
    transposeBGRAGeneral(src, stride, cw, ch, dst);
}

}  // namespace wemble
