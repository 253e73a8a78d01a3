// Sources, geometry and kernel nodes.
#include "Engine.h"
#include "FastPath.h"

#include <CoreVideo/CVPixelBuffer.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace ci {

std::atomic<bool>& fastPathsFlag() {
    static std::atomic<bool> on{std::getenv("WEMBLE_CI_GENERAL_PATHS") == nullptr};
    return on;
}

namespace {

using cik::vec2;
using cik::vec4;

inline void store(float* p, vec4 v) { p[0] = v.x, p[1] = v.y, p[2] = v.z, p[3] = v.w; }

/// CGPointApplyAffineTransform of (x, y), written out (the same operations in
/// the same order) so the per-row positions need no call.
inline CGPoint applyTo(const CGAffineTransform& t, double x, double y) {
    return {t.a * x + t.c * y + t.tx, t.b * x + t.d * y + t.ty};
}

/// Bilinear blend of four pixels, in the order the kernel language's mix() takes.
inline void lerp4(const float* a, const float* b, const float* c, const float* d, float tx, float ty, float* out) {
    for (int k = 0; k < 4; ++k) {
        const float top = a[k] + (b[k] - a[k]) * tx, bottom = c[k] + (d[k] - c[k]) * tx;
        out[k] = top + (bottom - top) * ty;
    }
}

/// SamplerView::sample (bilinear) written out so it inlines in the hot loops.
inline void bilinear(const cik::SamplerView& v, float px, float py, float* out) {
    const float fx = px - 0.5f, fy = py - 0.5f;
    const float ix = std::floor(fx), iy = std::floor(fy);
    const float tx = fx - ix, ty = fy - iy;
    const int x = int(ix) - v.x0, y = int(iy) - v.y0;
    if (x >= 0 && y >= 0 && x + 1 < v.w && y + 1 < v.h) {
        const float* r0 = v.data + size_t(y) * v.stride + size_t(x) * 4;
        const float* r1 = r0 + v.stride;
        return lerp4(r0, r0 + 4, r1, r1 + 4, tx, ty, out);
    }
    static const float zero[4] = {0, 0, 0, 0};
    auto px4 = [&](int xx, int yy) -> const float* {
        if (xx < 0 || yy < 0 || xx >= v.w || yy >= v.h) return zero;
        return v.data + size_t(yy) * v.stride + size_t(xx) * 4;
    };
    lerp4(px4(x, y), px4(x + 1, y), px4(x, y + 1), px4(x + 1, y + 1), tx, ty, out);
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
/// a + (b − a)·t over four pixels a register (lane by lane the operations of
/// the four-float loops, without fused multiply-adds); `t` holds each pixel's
/// weight over its four lanes.
inline __m512 lerp512(__m512 a, __m512 b, __m512 t) { return _mm512_add_ps(a, _mm512_mul_ps(_mm512_sub_ps(b, a), t)); }

/// blendRows four pixels a step; returns the pixels done.
int blendRows512(const float* top, const float* bottom, float t, int n, float* out) {
    const __m512 w = _mm512_set1_ps(t);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm512_storeu_ps(out + 4 * i, lerp512(_mm512_loadu_ps(top + 4 * i), _mm512_loadu_ps(bottom + 4 * i), w));
    return i;
}

/// Four pixels at row + offs[0 … 3] in one register. The maskz form with a
/// full mask: the plain one starts from an undefined value.
inline __m512 gatherPixels512(const float* row, const int* offs) {
    __m512 v = _mm512_maskz_broadcast_f32x4(0xFFFF, _mm_loadu_ps(row + offs[0]));
    v = _mm512_insertf32x4(v, _mm_loadu_ps(row + offs[1]), 1);
    v = _mm512_insertf32x4(v, _mm_loadu_ps(row + offs[2]), 2);
    return _mm512_insertf32x4(v, _mm_loadu_ps(row + offs[3]), 3);
}

/// ColumnTaps::blendRow for the groups of four pixels whose taps all lie in
/// the row; `done[g]` says which groups were done. Returns the pixels looked at.
int blendColumns512(const float* row, const int* left, const int* right, const float* t, int n, float* out,
                    bool* done) {
    const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        const bool inside = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(l, r))) == 0;
        done[i / 4] = inside;
        if (!inside) continue;
        const __m512 w =
            _mm512_maskz_permutexvar_ps(0xFFFF, spread, _mm512_maskz_broadcast_f32x4(0xFFFF, _mm_loadu_ps(t + i)));
        __m512 a, b;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_add_epi32(l, _mm_set1_epi32(4)), r)) == 0xFFFF) {
            // Each right tap the pixel after the left one (scales and shifts, away from a wrap).
            const float* const at[4] = {row + left[i], row + left[i + 1], row + left[i + 2], row + left[i + 3]};
            loadPixelPairs512(at, a, b);
        } else {
            a = gatherPixels512(row, left + i), b = gatherPixels512(row, right + i);
        }
        _mm512_storeu_ps(out + 4 * i, lerp512(a, b, w));
    }
    return i;
}
#pragma GCC pop_options

inline bool hasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}
#endif

/// Bilinear sampling along rows that share their columns (scales and
/// shifts), done in two passes: each source row is blended across once into
/// a row cache, then output rows blend two cached rows. The operations are
/// those of lerp4, in the same order, so results match it exactly.
struct ColumnTaps {
    std::vector<int> left, right;  // float offsets of the two pixels in a row; -1: transparent black
    std::vector<float> t;          // weight of the right pixel
    int n = 0;

    explicit ColumnTaps(int count) : left(size_t(count)), right(size_t(count)), t(size_t(count)), n(count) {}
    /// Rows longer than this many groups of four take the four-float loop alone.
    static constexpr int kMaxGroups = 256;

    /// out[i] = a + (b − a)·t for the column pair of i in `row` (nullptr: a row of zeros).
    void blendRow(const float* row, float* out) const {
        if (!row) return std::memset(out, 0, size_t(n) * 16), void();
        const f4 zero = splat4(0);
        int first = 0;  // pixels before this one are done
#if defined(__x86_64__)
        bool done[kMaxGroups];
        if (hasAvx512() && n <= 4 * kMaxGroups)
            first = blendColumns512(row, left.data(), right.data(), t.data(), n, out, done);
#endif
        auto blend = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                const int l = left[size_t(i)], r = right[size_t(i)];
                const f4 a = l >= 0 ? load4(row + l) : zero, b = r >= 0 ? load4(row + r) : zero;
                store4(out + 4 * i, a + (b - a) * splat4(t[size_t(i)]));
            }
        };
#if defined(__x86_64__)
        for (int g = 0; 4 * g < first; ++g)
            if (!done[g]) blend(4 * g, 4 * g + 4);
#endif
        blend(first, n);
    }
};

/// out = top + (bottom − top)·t over n pixels.
inline void blendRows(const float* top, const float* bottom, float t, int n, float* out) {
    const f4 w = splat4(t);
    int i = 0;
#if defined(__x86_64__)
    if (hasAvx512()) i = blendRows512(top, bottom, t, n, out);
#endif
    for (; i < n; ++i) {
        const f4 a = load4(top + 4 * i), b = load4(bottom + 4 * i);
        store4(out + 4 * i, a + (b - a) * w);
    }
}

/// Two blended source rows kept across output rows: consecutive output rows
/// of a scale or shift mostly read the rows the previous one read.
class RowPairCache {
public:
    RowPairCache(const ColumnTaps& taps) : taps_(taps), rows_(size_t(taps.n) * 8) {}
    /// Rows `y` and `y + 1` blended across; `rowAt(k)` gives source row k or nullptr.
    template <class RowAt>
    void fetch(int y, RowAt rowAt, const float*& top, const float*& bottom) {
        if (y != topY_) {
            if (y == bottomY_) {
                std::swap(top_, bottom_);
                std::swap(topY_, bottomY_);
            } else {
                taps_.blendRow(rowAt(y), data(top_));
                topY_ = y;
            }
        }
        if (y + 1 != bottomY_) {
            taps_.blendRow(rowAt(y + 1), data(bottom_));
            bottomY_ = y + 1;
        }
        top = data(top_), bottom = data(bottom_);
    }

private:
    float* data(int slot) { return rows_.data() + size_t(slot) * size_t(taps_.n) * 4; }
    const ColumnTaps& taps_;
    std::vector<float> rows_;
    int top_ = 0, bottom_ = 1;
    int topY_ = INT_MIN, bottomY_ = INT_MIN;
};

#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
/// ColumnTaps::blendRow on a grey plane row: out[i] = a + (b − a)·t, taps as
/// plane offsets, all inside the row.
void blendGreyColumns(const float* row, const int* left, const float* t, int n, float* out) {
    for (int i = 0; i < n; ++i) {
        const float a = row[left[i]], b = row[left[i] + 1];
        out[i] = a + (b - a) * t[i];
    }
}

/// blendRows on grey rows; answers whether some result is NaN.
bool blendGreyRows(const float* top, const float* bottom, float t, int n, float* out) {
    bool nan = false;
    for (int i = 0; i < n; ++i) {
        const float v = top[i] + (bottom[i] - top[i]) * t;
        nan |= v != v;
        out[i] = v;
    }
    return nan;
}
#pragma GCC pop_options

// ---------------------------------------------------------------------------

class EmptyNode : public Node {
public:
    EmptyNode() { extent = CGRectNull; }
    Kind kind() const override { return Kind::Direct; }
};

class ConstantNode : public Node {
public:
    explicit ConstantNode(vec4 c) : color(c) { extent = CGRectInfinite; }
    Kind kind() const override { return Kind::Direct; }
    void evalTile(EvalContext&, const IRect& r, float* dst, size_t stride) const override {
        fillRect(dst, stride, r.w, r.h);
    }
    void fillRect(float* dst, size_t stride, int w, int h) const {
        const f4 c{color.x, color.y, color.z, color.w};
        for (int y = 0; y < h; ++y) {
            float* row = dst + size_t(y) * stride;
            for (int x = 0; x < w; ++x) store4(row + 4 * x, c);
        }
    }
    vec4 color;
};

/// Converts one row of source pixels to float RGBA.
void convertRow(const uint8_t* src, CIFormat format, int count, float* out) {
    constexpr float k = 1.0f / 255.0f;
    switch (format) {
    case kCIFormatRGBA8:
        for (int i = 0; i < count; ++i, src += 4) store(out + 4 * i, {src[0] * k, src[1] * k, src[2] * k, src[3] * k});
        break;
    case kCIFormatBGRA8:
        for (int i = 0; i < count; ++i, src += 4) store(out + 4 * i, {src[2] * k, src[1] * k, src[0] * k, src[3] * k});
        break;
    case kCIFormatARGB8:
        for (int i = 0; i < count; ++i, src += 4) store(out + 4 * i, {src[1] * k, src[2] * k, src[3] * k, src[0] * k});
        break;
    case kCIFormatABGR8:
        for (int i = 0; i < count; ++i, src += 4) store(out + 4 * i, {src[3] * k, src[2] * k, src[1] * k, src[0] * k});
        break;
    case kCIFormatR8:
        for (int i = 0; i < count; ++i) store(out + 4 * i, {src[i] * k, 0, 0, 1});
        break;
    case kCIFormatL8:
        for (int i = 0; i < count; ++i) store(out + 4 * i, {src[i] * k, src[i] * k, src[i] * k, 1});
        break;
    case kCIFormatA8:
        for (int i = 0; i < count; ++i) store(out + 4 * i, {0, 0, 0, src[i] * k});
        break;
    case kCIFormatRGBAf: std::memcpy(out, src, size_t(count) * 16); break;
    case kCIFormatRf:
        for (int i = 0; i < count; ++i) {
            float v;
            std::memcpy(&v, src + 4 * i, 4);
            store(out + 4 * i, {v, 0, 0, 1});
        }
        break;
    case kCIFormatRGBAh:
        for (int i = 0; i < count * 4; ++i) {
            uint16_t h;
            std::memcpy(&h, src + 2 * i, 2);
            out[i] = halfToFloat(h);
        }
        break;
    }
}

#if defined(__SSE2__)
/// Four-byte straight-alpha pixels to premultiplied float RGBA, as
/// convertRow and cik::premultiply give them (lanes moved into RGBA order by
/// the shuffle `S`); four pixels a step. (Plain conversion gains nothing
/// from this: the compiler's loop for it already runs as fast.)
template <int S>
void convertPremultiplied4(const uint8_t* src, int count, float* out) {
    const __m128i z = _mm_setzero_si128();
    const __m128 k = _mm_set1_ps(1.0f / 255.0f);
    const __m128 rgb = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)), alphaOne = _mm_set_ps(1, 0, 0, 0);
    auto pixel = [&](__m128i p, float* o) {
        __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(p), k);
        if constexpr (S != _MM_SHUFFLE(3, 2, 1, 0)) v = _mm_shuffle_ps(v, v, S);
        const __m128 a = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
        v = _mm_mul_ps(v, _mm_or_ps(_mm_and_ps(a, rgb), alphaOne));
        _mm_storeu_ps(o, v);
    };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        const __m128i lo = _mm_unpacklo_epi8(b, z), hi = _mm_unpackhi_epi8(b, z);
        pixel(_mm_unpacklo_epi16(lo, z), out + 4 * i);
        pixel(_mm_unpackhi_epi16(lo, z), out + 4 * i + 4);
        pixel(_mm_unpacklo_epi16(hi, z), out + 4 * i + 8);
        pixel(_mm_unpackhi_epi16(hi, z), out + 4 * i + 12);
    }
    for (; i < count; ++i)
        pixel(_mm_setr_epi32(src[4 * i], src[4 * i + 1], src[4 * i + 2], src[4 * i + 3]), out + 4 * i);
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
/// Sixteen bytes as floats scaled by 1/255, as convertRow gives them.
inline __m512 bytesToFloats512(const uint8_t* src) {
    const __m512i w = _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    return _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, w), _mm512_set1_ps(1.0f / 255.0f));
}

/// convertRow for the four-byte formats (lanes moved into RGBA order by the
/// shuffle `S`), premultiplied as convertPremultiplied4 does it when asked;
/// four pixels a register. The maskz forms with a full mask: the plain ones
/// start from an undefined value. Returns the pixels done.
template <int S, bool premultiplied>
int convertQuads512(const uint8_t* src, int count, float* out) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m512 v = bytesToFloats512(src + 4 * i);
        if constexpr (S != _MM_SHUFFLE(3, 2, 1, 0)) v = _mm512_maskz_permute_ps(0xFFFF, v, S);
        if constexpr (premultiplied) {
            const __m512 a = _mm512_maskz_permute_ps(0xFFFF, v, _MM_SHUFFLE(3, 3, 3, 3));
            v = _mm512_mul_ps(v, _mm512_mask_mov_ps(a, 0x8888, _mm512_set1_ps(1.0f)));
        }
        _mm512_storeu_ps(out + 4 * i, v);
    }
    return i;
}

/// convertRow for the one-byte formats: each value spread into the lanes of
/// `lanes`, the other lanes from `fill`; sixteen pixels a step. Returns the
/// pixels done.
int convertSingles512(const uint8_t* src, int count, __mmask16 lanes, __m512 fill, float* out) {
    const __m512i spread[4] = {
        _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3),
        _mm512_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7),
        _mm512_setr_epi32(8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11),
        _mm512_setr_epi32(12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15),
    };
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 v = bytesToFloats512(src + i);
        for (int q = 0; q < 4; ++q)
            _mm512_storeu_ps(out + 4 * i + 16 * q, _mm512_mask_permutexvar_ps(fill, lanes, spread[q], v));
    }
    return i;
}

/// convertQuads512 with premultiplying chosen at run time.
template <int S>
int convertQuads512(const uint8_t* src, int count, float* out, bool premultiplied) {
    return premultiplied ? convertQuads512<S, true>(src, count, out) : convertQuads512<S, false>(src, count, out);
}

int convertBytes512(const uint8_t* src, CIFormat format, int count, float* out, bool premultiplied) {
    const __m512 opaque = _mm512_setr_ps(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    switch (format) {
    case kCIFormatRGBA8: return convertQuads512<_MM_SHUFFLE(3, 2, 1, 0)>(src, count, out, premultiplied);
    case kCIFormatBGRA8: return convertQuads512<_MM_SHUFFLE(3, 0, 1, 2)>(src, count, out, premultiplied);
    case kCIFormatARGB8: return convertQuads512<_MM_SHUFFLE(0, 3, 2, 1)>(src, count, out, premultiplied);
    case kCIFormatABGR8: return convertQuads512<_MM_SHUFFLE(0, 1, 2, 3)>(src, count, out, premultiplied);
    case kCIFormatR8: return convertSingles512(src, count, 0x1111, opaque, out);
    case kCIFormatL8: return convertSingles512(src, count, 0x7777, opaque, out);
    case kCIFormatA8: return convertSingles512(src, count, 0x8888, _mm512_setzero_ps(), out);
    default: return 0;
    }
}
#pragma GCC pop_options
#endif

/// convertRow (and premultiplying, for straight alpha) for the byte formats:
/// AVX-512 where the machine has it, then SSE2 for what is left of a
/// straight-alpha row, else the compiler's loops. False for other formats.
bool convertBytesFast(const uint8_t* src, CIFormat format, int count, float* out, bool premultiplied) {
    const size_t bpp = CIFormatBytesPerPixel(format);
    if (bpp != 1 && !(bpp == 4 && format != kCIFormatRf)) return false;
    if (premultiplied && bpp != 4) return false;
    int done = 0;
#if defined(__x86_64__)
    if (hasAvx512()) done = convertBytes512(src, format, count, out, premultiplied);
#endif
    src += size_t(done) * bpp, out += size_t(done) * 4, count -= done;
    if (count <= 0) return true;
    if (!premultiplied) return convertRow(src, format, count, out), true;
    switch (format) {
    case kCIFormatRGBA8: convertPremultiplied4<_MM_SHUFFLE(3, 2, 1, 0)>(src, count, out); break;
    case kCIFormatBGRA8: convertPremultiplied4<_MM_SHUFFLE(3, 0, 1, 2)>(src, count, out); break;
    case kCIFormatARGB8: convertPremultiplied4<_MM_SHUFFLE(0, 3, 2, 1)>(src, count, out); break;
    default: convertPremultiplied4<_MM_SHUFFLE(0, 1, 2, 3)>(src, count, out); break;
    }
    return true;
}
#else
bool convertBytesFast(const uint8_t*, CIFormat, int, float*, bool) { return false; }
#endif

/// Float pixels of small bitmaps, kept across renders: a texture laid under every frame is
/// converted once. Known by format, size and bytes, compared in full on every lookup, so a
/// bitmap whose bytes change under the same pointer is converted afresh. Newest first, at most
/// kKeptBitmaps of them and kKeptBitmapFloats floats together.
constexpr size_t kKeptBitmaps = 4, kKeptBitmapFloats = size_t(2) << 20;
/// Larger bitmaps (photos, camera frames) are never kept.
constexpr size_t kMaxKeptBitmapPixels = 512 * 512;
struct KeptBitmap {
    CIFormat format;
    bool straightAlpha;
    int width, height;
    std::vector<uint8_t> bytes;  // the bitmap's rows, packed
    Buffer pixels;               // over (0, 0, width, height); never written once kept
};
struct KeptBitmaps {
    std::mutex lock;
    std::vector<std::shared_ptr<const KeptBitmap>> kept;
};
KeptBitmaps& keptBitmaps() {
    static auto* kept = new KeptBitmaps();  // never destroyed: renders may outlive static destruction
    return *kept;
}

class BitmapNode : public Node {
public:
    Kind kind() const override { return Kind::Direct; }
    void evalTile(EvalContext&, const IRect& r, float* dst, size_t stride) const override { convert(r, dst, stride); }
    bool keptPixels(const IRect& need, Buffer& out) const override {
        const IRect whole{0, 0, width, height};
        if (need.empty() || !(intersect(need, whole) == need) || size_t(width) * size_t(height) > kMaxKeptBitmapPixels)
            return false;
        const std::shared_ptr<const KeptBitmap> k = kept();
        out = k->pixels;
        out.rect = need;
        out.data = k->pixels.at(need.x, need.y);
        return true;
    }

private:
    bool sameBitmap(const KeptBitmap& k) const {
        const size_t row = size_t(width) * CIFormatBytesPerPixel(format);
        if (k.format != format || k.straightAlpha != straightAlpha || k.width != width || k.height != height)
            return false;
        for (int y = 0; y < height; ++y)
            if (std::memcmp(k.bytes.data() + size_t(y) * row, bytes + size_t(y) * bytesPerRow, row) != 0) return false;
        return true;
    }
    /// The kept pixels of these bytes, made now if none are kept.
    std::shared_ptr<const KeptBitmap> kept() const {
        KeptBitmaps& all = keptBitmaps();
        {
            std::lock_guard<std::mutex> hold(all.lock);
            for (size_t i = 0; i < all.kept.size(); ++i) {
                const auto k = all.kept[i];
                if (!sameBitmap(*k)) continue;
                all.kept.erase(all.kept.begin() + ptrdiff_t(i));
                all.kept.insert(all.kept.begin(), k);
                return k;
            }
        }
        auto k = std::make_shared<KeptBitmap>();
        k->format = format, k->straightAlpha = straightAlpha, k->width = width, k->height = height;
        const size_t row = size_t(width) * CIFormatBytesPerPixel(format);
        k->bytes.resize(row * size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(k->bytes.data() + size_t(y) * row, bytes + size_t(y) * bytesPerRow, row);
        k->pixels = Buffer::allocate({0, 0, width, height});
        convert(k->pixels.rect, k->pixels.data, k->pixels.stride);
        std::lock_guard<std::mutex> hold(all.lock);
        all.kept.insert(all.kept.begin(), k);
        auto floatsOf = [](const KeptBitmap& b) { return b.pixels.stride * size_t(b.height); };
        size_t floats = 0, n = 0;
        while (n < all.kept.size() && n < kKeptBitmaps &&
               (n == 0 || floats + floatsOf(*all.kept[n]) <= kKeptBitmapFloats))
            floats += floatsOf(*all.kept[n++]);
        all.kept.resize(n);
        return k;
    }

public:
    void convert(const IRect& r, float* dst, size_t stride) const {
        const size_t bpp = CIFormatBytesPerPixel(format);
        const bool fast = fastPathsEnabled();
        for (int y = r.y; y < r.maxY(); ++y) {
            const uint8_t* src = bytes + size_t(height - 1 - y) * bytesPerRow + size_t(r.x) * bpp;
            float* out = dst + size_t(y - r.y) * stride;
            // The next row lies a whole bitmap row away: fetch it ahead.
            if (fast && y + 1 < r.maxY())
                for (size_t b = 0; b < size_t(r.w) * bpp; b += 64) __builtin_prefetch(src - bytesPerRow + b);
            if (fast && convertBytesFast(src, format, r.w, out, straightAlpha)) continue;
            convertRow(src, format, r.w, out);
            if (straightAlpha)
                for (int i = 0; i < r.w; ++i)
                    store(out + 4 * i,
                          cik::premultiply(vec4{out[4 * i], out[4 * i + 1], out[4 * i + 2], out[4 * i + 3]}));
        }
    }
    bool straightAlpha = false;
    const uint8_t* bytes = nullptr;
    size_t bytesPerRow = 0;
    int width = 0, height = 0;
    CIFormat format = kCIFormatRGBA8;
    std::shared_ptr<const void> owner;
};

class PixelBufferNode : public Node {
public:
    Kind kind() const override { return Kind::Direct; }
    void evalTile(EvalContext&, const IRect& r, float* dst, size_t stride) const override {
        CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        const OSType f = buffer->pixelFormatType();
        const int h = int(buffer->height());
        if (buffer->isPlanar()) {
            evalBiPlanar(r, dst, stride, f == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
        } else {
            const auto& p = buffer->plane(0);
            CIFormat format = f == kCVPixelFormatType_32BGRA   ? kCIFormatBGRA8
                              : f == kCVPixelFormatType_32ARGB ? kCIFormatARGB8
                              : f == kCVPixelFormatType_32RGBA ? kCIFormatRGBA8
                                                               : kCIFormatL8;
            const size_t bpp = CIFormatBytesPerPixel(format);
            const bool fast = fastPathsEnabled();
            for (int y = r.y; y < r.maxY(); ++y) {
                const uint8_t* src = p.base + size_t(h - 1 - y) * p.bytesPerRow + size_t(r.x) * bpp;
                float* out = dst + size_t(y - r.y) * stride;
                if (!fast || !convertBytesFast(src, format, r.w, out, false)) convertRow(src, format, r.w, out);
            }
        }
        CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    }

    // BT.601 YCbCr to RGB, video range (Y 16-235, C 16-240) or full range.
    void evalBiPlanar(const IRect& r, float* dst, size_t stride, bool videoRange) const {
        const auto& yp = buffer->plane(0);
        const auto& cp = buffer->plane(1);
        const int h = int(buffer->height());
        const float ys = videoRange ? 255.0f / 219.0f : 1.0f, yo = videoRange ? 16.0f : 0.0f;
        const float cs = videoRange ? 255.0f / 224.0f : 1.0f;
        for (int y = r.y; y < r.maxY(); ++y) {
            const int row = h - 1 - y;
            const uint8_t* yr = yp.base + size_t(row) * yp.bytesPerRow;
            const uint8_t* cr = cp.base + size_t(row / 2) * cp.bytesPerRow;
            float* out = dst + size_t(y - r.y) * stride;
            for (int x = r.x; x < r.maxX(); ++x) {
                const float Y = (yr[x] - yo) * ys / 255.0f;
                const float Cb = (cr[(x / 2) * 2] - 128.0f) * cs / 255.0f;
                const float Cr = (cr[(x / 2) * 2 + 1] - 128.0f) * cs / 255.0f;
                store(out + 4 * (x - r.x), {Y + 1.402f * Cr, Y - 0.344136f * Cb - 0.714136f * Cr, Y + 1.772f * Cb, 1});
            }
        }
    }
    std::shared_ptr<CVPixelBuffer> buffer;
};

class FloatBufferNode : public Node {
public:
    Kind kind() const override { return Kind::Direct; }
    void evalTile(EvalContext&, const IRect& r, float* dst, size_t stride) const override {
        for (int y = r.y; y < r.maxY(); ++y)
            std::memcpy(dst + size_t(y - r.y) * stride, buffer.at(r.x, y), size_t(r.w) * 16);
    }
    /// The alpha of every pixel of an RGBA buffer, one float a pixel over its rect (rows
    /// upwards, `alphaStride()` floats apart), made on first asking: kept pixels read for no
    /// more than their alpha (a fade mask a frame is composited in every frame) are read
    /// from here, a quarter of the memory.
    const float* alphaPlane() const {
        std::call_once(alphaMade_, [this] {
            alpha_.reset(new float[size_t(buffer.rect.w) * size_t(buffer.rect.h)]);
            for (int y = buffer.rect.y; y < buffer.rect.maxY(); ++y) {
                const float* px = buffer.row(y);
                float* a = alpha_.get() + size_t(y - buffer.rect.y) * alphaStride();
                for (int x = 0; x < buffer.rect.w; ++x) a[x] = px[4 * x + 3];
            }
        });
        return alpha_.get();
    }
    size_t alphaStride() const { return size_t(buffer.rect.w); }
    Buffer buffer;

private:
    mutable std::once_flag alphaMade_;
    mutable std::unique_ptr<float[]> alpha_;
};

// Geometry --------------------------------------------------------------------

/// Pass-through: sampling mode wrappers, intermediates.
class PassNode : public Node {
public:
    Kind kind() const override { return Kind::Direct; }
    void evalTile(EvalContext& ctx, const IRect& r, float* dst, size_t stride) const override {
        ctx.eval(inputs[0], r, dst, stride);
    }
    bool forceMaterialize() const override { return intermediate; }
    bool passesGreyPlanes() const override { return true; }
    int evalGreyTile(EvalContext& ctx, const IRect& r, float* plane, size_t stride, float& alpha) const override {
        return ctx.evalGrey(inputs[0], r, plane, stride, alpha);
    }
    bool intermediate = false;
};

class ShiftNode : public Node {
public:
    Kind kind() const override { return Kind::Direct; }
    IRect roi(size_t, const IRect& out) const override { return offset(out, -dx, -dy); }
    void evalTile(EvalContext& ctx, const IRect& r, float* dst, size_t stride) const override {
        ctx.eval(inputs[0], offset(r, -dx, -dy), dst, stride);
    }
    bool passesGreyPlanes() const override { return true; }
    int evalGreyTile(EvalContext& ctx, const IRect& r, float* plane, size_t stride, float& alpha) const override {
        return ctx.evalGrey(inputs[0], offset(r, -dx, -dy), plane, stride, alpha);
    }
    int dx = 0, dy = 0;
};

class TransformNode : public Node {
public:
    Kind kind() const override { return Kind::Sampler; }
    IRect roi(size_t, const IRect& out) const override {
        CGRect src = CGRectApplyAffineTransform(toCG(out), inverse);
        return intersect(inset(enclosing(src), -1, -1), enclosing(inputs[0]->extent));
    }
    /// Axis-aligned scales that do not shrink much read a bounded patch of
    /// their input per tile: that patch is pulled tile by tile instead of
    /// materialising the whole input region first.
    bool readsMaterializedInputs() const override { return !pullsTiles(); }
    bool pullsTiles() const {
        return inverse.b == 0 && inverse.c == 0 && std::fabs(inverse.a) <= 4 && std::fabs(inverse.d) <= 4;
    }
    void evalTile(EvalContext& ctx, const IRect& r, float* dst, size_t stride) const override {
        cik::SamplerView v;
        std::unique_ptr<Scratch> patch;
        if (pullsTiles() && !ctx.has(inputs[0].get())) {
            const IRect src = roi(0, r);
            if (src.empty()) return zeroRect(dst, stride, r.w, r.h);
            Buffer b;
            b.rect = src;
            b.data = const_cast<float*>(fastPathsEnabled() ? pixelsInPlace(ctx, inputs[0], src, b.stride) : nullptr);
            if (!b.data) {
                b.stride = size_t(src.w) * 4;
                patch = std::make_unique<Scratch>(b.stride * size_t(src.h));
                ctx.eval(inputs[0], src, patch->data(), b.stride);
                b.data = patch->data();
            }
            v = b.view(inputs[0]->nearest, inputs[0]->extent);
        } else {
            v = ctx.view(inputs[0]);
        }
        if (inverse.b == 0 && inverse.c == 0 && !v.nearest) return axisAligned(v, r, dst, stride);
        for (int y = r.y; y < r.maxY(); ++y) {
            float* out = dst + size_t(y - r.y) * stride;
            CGPoint p = applyTo(inverse, r.x + 0.5, y + 0.5);
            for (int x = 0; x < r.w; ++x) {
                const float sx = float(p.x + inverse.a * x), sy = float(p.y + inverse.b * x);
                if (v.nearest)
                    store(out + 4 * x, v.pixel(int(std::floor(sx)), int(std::floor(sy))));
                else
                    bilinear(v, sx, sy, out + 4 * x);
            }
        }
    }
    /// Scales and shifts pulling their tiles, over an input that makes grey
    /// planes: the input's plane blended as axisAlignedRows blends each
    /// channel (a constant alpha blends to itself), so the plane is the red of
    /// what evalTile gives. Answers -1 where a tap would fall outside the
    /// input's patch (transparent black there: not grey).
    int evalGreyTile(EvalContext& ctx, const IRect& r, float* plane, size_t stride, float& alpha) const override {
        if (!fastPathsEnabled() || !pullsTiles() || inputs[0]->nearest || ctx.has(inputs[0].get())) return -1;
        const IRect src = roi(0, r);
        if (src.empty()) return -1;
        std::vector<int> left(size_t(r.w));
        std::vector<float> tx(size_t(r.w));
        const CGPoint p0 = applyTo(inverse, r.x + 0.5, r.y + 0.5);
        for (int i = 0; i < r.w; ++i) {
            const float fx = float(p0.x + inverse.a * i) - 0.5f, ix = std::floor(fx);
            const int x = int(ix) - src.x;
            if (x < 0 || x + 1 >= src.w) return -1;
            left[size_t(i)] = x;
            tx[size_t(i)] = fx - ix;
        }
        std::vector<int> rowOf(size_t(r.h));
        std::vector<float> ty(size_t(r.h));
        for (int y = r.y; y < r.maxY(); ++y) {
            const float sy = float(applyTo(inverse, r.x + 0.5, y + 0.5).y);
            const float fy = sy - 0.5f, iy = std::floor(fy);
            const int yy = int(iy) - src.y;
            if (yy < 0 || yy + 1 >= src.h) return -1;
            rowOf[size_t(y - r.y)] = yy;
            ty[size_t(y - r.y)] = fy - iy;
        }
        Scratch patch(size_t(src.w) * size_t(src.h));
        const int verdict = ctx.evalGrey(inputs[0], src, patch.data(), size_t(src.w), alpha);
        if (verdict != 0) return verdict;
        if (!std::isfinite(alpha)) return 2;
        // Two source rows blended across, kept while consecutive output rows read them.
        Scratch across(size_t(r.w) * 2);
        float* rows[2] = {across.data(), across.data() + r.w};
        int held[2] = {INT_MIN, INT_MIN};
        auto blended = [&](int yy) -> const float* {
            for (int k = 0; k < 2; ++k)
                if (held[k] == yy) return rows[k];
            const int k = held[0] == yy - 1 ? 1 : 0;
            blendGreyColumns(patch.data() + size_t(yy) * size_t(src.w), left.data(), tx.data(), r.w, rows[k]);
            held[k] = yy;
            return rows[k];
        };
        bool nan = false;
        for (int y = 0; y < r.h; ++y) {
            const int yy = rowOf[size_t(y)];
            const float* top = blended(yy);
            const float* bottom = blended(yy + 1);
            nan |= blendGreyRows(top, bottom, ty[size_t(y)], r.w, plane + size_t(y) * stride);
        }
        return nan ? 1 : 0;
    }
    CGAffineTransform inverse;

private:
    /// Scales and shifts: columns share their sample positions across rows,
    /// so positions and weights are worked out once per tile.
    void axisAligned(const cik::SamplerView& v, const IRect& r, float* dst, size_t stride) const {
        if (fastPathsEnabled()) return axisAlignedRows(v, r, dst, stride);
        std::vector<float> sxs(size_t(r.w)), txs(size_t(r.w));
        std::vector<int> xs(size_t(r.w));
        const CGPoint p0 = applyTo(inverse, r.x + 0.5, r.y + 0.5);
        for (int i = 0; i < r.w; ++i) {
            sxs[size_t(i)] = float(p0.x + inverse.a * i);
            const float fx = sxs[size_t(i)] - 0.5f, ix = std::floor(fx);
            txs[size_t(i)] = fx - ix;
            xs[size_t(i)] = int(ix) - v.x0;
        }
        for (int y = r.y; y < r.maxY(); ++y) {
            float* out = dst + size_t(y - r.y) * stride;
            const float sy = float(applyTo(inverse, r.x + 0.5, y + 0.5).y);
            const float fy = sy - 0.5f, iy = std::floor(fy), ty = fy - iy;
            const int yy = int(iy) - v.y0;
            const bool rowInside = yy >= 0 && yy + 1 < v.h;
            const float* r0 = rowInside ? v.data + size_t(yy) * v.stride : nullptr;
            for (int i = 0; i < r.w; ++i) {
                const int x = xs[size_t(i)];
                if (rowInside && x >= 0 && x + 1 < v.w) {
                    const float* a = r0 + size_t(x) * 4;
                    lerp4(a, a + 4, a + v.stride, a + v.stride + 4, txs[size_t(i)], ty, out + 4 * i);
                } else {
                    bilinear(v, sxs[size_t(i)], sy, out + 4 * i);
                }
            }
        }
    }

    /// axisAligned through the row cache: the same positions and weights,
    /// each source row blended across once.
    void axisAlignedRows(const cik::SamplerView& v, const IRect& r, float* dst, size_t stride) const {
        ColumnTaps taps(r.w);
        const CGPoint p0 = applyTo(inverse, r.x + 0.5, r.y + 0.5);
        for (int i = 0; i < r.w; ++i) {
            const float fx = float(p0.x + inverse.a * i) - 0.5f, ix = std::floor(fx);
            const int x = int(ix) - v.x0;
            taps.t[size_t(i)] = fx - ix;
            taps.left[size_t(i)] = x >= 0 && x < v.w ? 4 * x : -1;
            taps.right[size_t(i)] = x + 1 >= 0 && x + 1 < v.w ? 4 * (x + 1) : -1;
        }
        RowPairCache cache(taps);
        auto rowAt = [&](int yy) { return yy >= 0 && yy < v.h ? v.data + size_t(yy) * v.stride : nullptr; };
        for (int y = r.y; y < r.maxY(); ++y) {
            const float sy = float(applyTo(inverse, r.x + 0.5, y + 0.5).y);
            const float fy = sy - 0.5f, iy = std::floor(fy);
            const float *top, *bottom;
            cache.fetch(int(iy) - v.y0, rowAt, top, bottom);
            blendRows(top, bottom, fy - iy, r.w, dst + size_t(y - r.y) * stride);
        }
    }
};

/// Edge pixels repeated outward. Pulls its input straight into the tile
/// (through a scratch tile when the tile reaches past the clamp rect), so
/// clamping costs no frame-sized buffer.
class ClampNode : public Node {
public:
    Kind kind() const override { return Kind::Sampler; }
    bool readsMaterializedInputs() const override { return false; }
    IRect roi(size_t, const IRect& out) const override {
        auto cl = [](int v, int lo, int hi) { return std::min(std::max(v, lo), hi); };
        const int x0 = cl(out.x, area.x, area.maxX() - 1), x1 = cl(out.maxX(), area.x + 1, area.maxX());
        const int y0 = cl(out.y, area.y, area.maxY() - 1), y1 = cl(out.maxY(), area.y + 1, area.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    void evalTile(EvalContext& ctx, const IRect& r, float* dst, size_t stride) const override {
        const IRect src = roi(0, r);
        if (src == r) return ctx.eval(inputs[0], r, dst, stride);
        const bool fast = fastPathsEnabled();
        if (fast && intersect(r, area) == src) return evalAround(ctx, r, src, dst, stride);
        // The clamped source rows: a materialised input read where it lies,
        // else evaluated into a scratch tile.
        size_t sstride = 0;
        const float* first = fast ? pixelsInPlace(ctx, inputs[0], src, sstride) : nullptr;
        std::unique_ptr<Scratch> tile;
        if (!first) {
            sstride = size_t(src.w) * 4;
            tile = std::make_unique<Scratch>(sstride * size_t(src.h));
            ctx.eval(inputs[0], src, tile->data(), sstride);
            first = tile->data();
        }
        auto at = [&](int x, int y) { return first + size_t(y - src.y) * sstride + size_t(x - src.x) * 4; };
        // Per row: the clamped source row, its edge pixels repeated outward.
        const int inner0 = std::max(r.x, src.x), inner1 = std::min(r.maxX(), src.maxX());
        for (int y = r.y; y < r.maxY(); ++y) {
            const int sy = std::min(std::max(y, src.y), src.maxY() - 1);
            float* out = dst + size_t(y - r.y) * stride;
            const float* left = at(src.x, sy);
            const float* right = at(src.maxX() - 1, sy);
            int x = r.x;
            for (; x < std::min(r.maxX(), src.x); ++x) std::memcpy(out + 4 * (x - r.x), left, 16);
            if (inner1 > inner0) {
                std::memcpy(out + 4 * (inner0 - r.x), at(inner0, sy), size_t(inner1 - inner0) * 16);
                x = inner1;
            }
            for (x = std::max(x, src.maxX()); x < r.maxX(); ++x) std::memcpy(out + 4 * (x - r.x), right, 16);
        }
    }
    IRect replicateArea() const override { return area; }
    bool passesGreyPlanes() const override { return true; }
    int evalGreyTile(EvalContext& ctx, const IRect& r, float* plane, size_t stride, float& alpha) const override {
        const IRect src = roi(0, r);
        if (src == r) return ctx.evalGrey(inputs[0], r, plane, stride, alpha);
        if (!fastPathsEnabled() || !(intersect(r, area) == src)) return -1;
        // As evalAround: the input's plane in its place in the tile, its edges repeated outward.
        auto at = [&](int x, int y) { return plane + size_t(y - r.y) * stride + size_t(x - r.x); };
        const int verdict = ctx.evalGrey(inputs[0], src, at(src.x, src.y), stride, alpha);
        if (verdict != 0) return verdict;
        for (int y = src.y; y < src.maxY(); ++y) {
            const float l = *at(src.x, y), rt = *at(src.maxX() - 1, y);
            for (int x = r.x; x < src.x; ++x) *at(x, y) = l;
            for (int x = src.maxX(); x < r.maxX(); ++x) *at(x, y) = rt;
        }
        for (int y = r.y; y < src.y; ++y) std::memcpy(at(r.x, y), at(r.x, src.y), size_t(r.w) * sizeof(float));
        for (int y = src.maxY(); y < r.maxY(); ++y)
            std::memcpy(at(r.x, y), at(r.x, src.maxY() - 1), size_t(r.w) * sizeof(float));
        return 0;
    }
    IRect area;

private:
    /// A tile reaching past the clamp rect that overlaps it (`inner`): the
    /// input evaluated straight into its place in the tile, then its edge
    /// pixels repeated outward there.
    void evalAround(EvalContext& ctx, const IRect& r, const IRect& inner, float* dst, size_t stride) const {
        auto at = [&](int x, int y) { return dst + size_t(y - r.y) * stride + size_t(x - r.x) * 4; };
        ctx.eval(inputs[0], inner, at(inner.x, inner.y), stride);
        for (int y = inner.y; y < inner.maxY(); ++y) {
            const f4 left = load4(at(inner.x, y)), right = load4(at(inner.maxX() - 1, y));
            for (int x = r.x; x < inner.x; ++x) store4(at(x, y), left);
            for (int x = inner.maxX(); x < r.maxX(); ++x) store4(at(x, y), right);
        }
        for (int y = r.y; y < inner.y; ++y) std::memcpy(at(r.x, y), at(r.x, inner.y), size_t(r.w) * 16);
        for (int y = inner.maxY(); y < r.maxY(); ++y)
            std::memcpy(at(r.x, y), at(r.x, inner.maxY() - 1), size_t(r.w) * 16);
    }
};

/// The image continued past its rect by point reflection through the edge:
/// outside, each pixel is 2·e − m held to [0, 1], e the nearest pixel of the
/// rect and m the pixel mirrored across e (both axes at a corner); held so, an
/// extreme edge pixel (a speck on the edge) goes on no further than repeated. A ramp runs on as the same
/// ramp, so a blur near the edge sees what lies beside it, not a flat band.
class PointReflectNode : public Node {
public:
    Kind kind() const override { return Kind::Sampler; }
    bool readsMaterializedInputs() const override { return false; }
    IRect roi(size_t, const IRect& out) const override {
        const int x0 = std::min({clampX(out.x), clampX(out.maxX() - 1), mirrorX(out.x), mirrorX(out.maxX() - 1)});
        const int x1 = std::max({clampX(out.x), clampX(out.maxX() - 1), mirrorX(out.x), mirrorX(out.maxX() - 1)});
        const int y0 = std::min({clampY(out.y), clampY(out.maxY() - 1), mirrorY(out.y), mirrorY(out.maxY() - 1)});
        const int y1 = std::max({clampY(out.y), clampY(out.maxY() - 1), mirrorY(out.y), mirrorY(out.maxY() - 1)});
        return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    void evalTile(EvalContext& ctx, const IRect& r, float* dst, size_t stride) const override {
        const IRect src = roi(0, r);
        if (src == r) return ctx.eval(inputs[0], r, dst, stride);
        if (fastPathsEnabled() && intersect(r, area) == src) {
            // What the continuation reads lies in the tile: the input evaluated into its place.
            ctx.eval(inputs[0], src, dst + size_t(src.y - r.y) * stride + size_t(src.x - r.x) * 4, stride);
            return fill<4>(r, dst, stride, dst, stride, r, false);
        }
        const size_t sstride = size_t(src.w) * 4;
        Scratch tile(sstride * size_t(src.h));
        ctx.eval(inputs[0], src, tile.data(), sstride);
        fill<4>(r, dst, stride, tile.data(), sstride, src, true);
    }
    bool passesGreyPlanes() const override { return true; }
    int evalGreyTile(EvalContext& ctx, const IRect& r, float* plane, size_t stride, float& alpha) const override {
        const IRect src = roi(0, r);
        if (src == r) return ctx.evalGrey(inputs[0], r, plane, stride, alpha);
        if (!fastPathsEnabled() || !(intersect(r, area) == src)) return -1;
        const int verdict =
            ctx.evalGrey(inputs[0], src, plane + size_t(src.y - r.y) * stride + size_t(src.x - r.x), stride, alpha);
        if (verdict != 0) return verdict;
        fill<1>(r, plane, stride, plane, stride, r, false);
        return 0;
    }
    IRect area;

private:
    int clampX(int x) const { return std::min(std::max(x, area.x), area.maxX() - 1); }
    int clampY(int y) const { return std::min(std::max(y, area.y), area.maxY() - 1); }
    int mirrorX(int x) const {
        return clampX(x < area.x ? 2 * area.x - x : x >= area.maxX() ? 2 * (area.maxX() - 1) - x : x);
    }
    int mirrorY(int y) const {
        return clampY(y < area.y ? 2 * area.y - y : y >= area.maxY() ? 2 * (area.maxY() - 1) - y : y);
    }
    /// Fills r in `out` from the source pixels `in` over `in_rect` (C floats a pixel): the
    /// pixels outside the area continued, those inside copied when `copyInside`.
    template <int C>
    void fill(const IRect& r, float* out, size_t ostride, const float* in, size_t istride, const IRect& inRect,
              bool copyInside) const {
        auto src = [&](int x, int y) { return in + size_t(y - inRect.y) * istride + size_t(x - inRect.x) * size_t(C); };
        const int ix0 = std::max(r.x, area.x), ix1 = std::min(r.maxX(), area.maxX());
        for (int y = r.y; y < r.maxY(); ++y) {
            float* row = out + size_t(y - r.y) * ostride;
            const bool insideRow = y >= area.y && y < area.maxY();
            const int ey = clampY(y), my = mirrorY(y);
            for (int x = r.x; x < r.maxX(); ++x) {
                if (insideRow && x >= ix0 && x < ix1) {
                    if (!copyInside) {
                        x = ix1 - 1;
                        continue;
                    }
                    std::memcpy(row + size_t(x - r.x) * C, src(x, y), sizeof(float) * C);
                    continue;
                }
                const float* e = src(clampX(x), ey);
                const float* m = src(mirrorX(x), my);
                for (int c = 0; c < C; ++c)
                    row[size_t(x - r.x) * C + size_t(c)] = std::clamp(2 * e[c] - m[c], 0.0f, 1.0f);
            }
        }
    }
};

/// When `n` is a tile placed on whole pixels and `r` lies within one repeat
/// of its texture: the texture's rect that `r` shows (into r), its texture
/// node, and true.
bool tileShowsTexture(const Node* n, IRect& r, const Node*& texture);

/// Where the pixels of `node` over `r` lie as they are, seen through crops,
/// whole-pixel shifts, clamps and tiles that do not change them there: a
/// materialised buffer of this render, or kept float pixels (an
/// accumulator's), and the rect of it they are; neither when they must be
/// evaluated.
struct PixelsFound {
    const Buffer* materialised = nullptr;
    const FloatBufferNode* kept = nullptr;
    IRect rect;
};

PixelsFound findPixels(const EvalContext& ctx, const NodeRef& node, const IRect& r) {
    const Node* n = node.get();
    IRect rr = r;
    while (true) {
        for (const auto& [owner, b] : ctx.buffers)
            if (owner == n) return {&b, nullptr, rr};
        // Outside its extent a node reads as zeros, not as its input.
        if (!(intersect(rr, enclosing(n->extent)) == rr)) return {};
        if (auto pass = dynamic_cast<const PassNode*>(n)) {
            n = pass->inputs[0].get();
        } else if (auto shift = dynamic_cast<const ShiftNode*>(n)) {
            rr = shift->roi(0, rr);
            n = shift->inputs[0].get();
        } else if (auto clamp = dynamic_cast<const ClampNode*>(n)) {
            if (!(clamp->roi(0, rr) == rr)) return {};  // reaches past the clamped area
            n = clamp->inputs[0].get();
        } else if (const Node* texture = nullptr; tileShowsTexture(n, rr, texture)) {
            n = texture;
        } else if (auto kept = dynamic_cast<const FloatBufferNode*>(n)) {
            return {nullptr, kept, rr};
        } else {
            return {};
        }
    }
}

}  // namespace

const float* pixelsInPlace(const EvalContext& ctx, const NodeRef& node, const IRect& r, size_t& stride) {
    const PixelsFound found = findPixels(ctx, node, r);
    // Kept float pixels (an accumulator's) have rows upwards, as a materialised buffer.
    const Buffer* b = found.materialised ? found.materialised : found.kept ? &found.kept->buffer : nullptr;
    // A grey plane is no RGBA.
    if (!b || b->channels != 4 || !(intersect(found.rect, b->rect) == found.rect)) return nullptr;
    stride = b->stride;
    return b->at(found.rect.x, found.rect.y);
}

const float* alphaPlaneInPlace(const EvalContext& ctx, const NodeRef& node, const IRect& r, size_t& stride) {
    const PixelsFound found = findPixels(ctx, node, r);
    if (!found.kept) return nullptr;
    const Buffer& b = found.kept->buffer;
    if (b.channels != 4 || !(intersect(found.rect, b.rect) == found.rect)) return nullptr;
    stride = found.kept->alphaStride();
    return found.kept->alphaPlane() + size_t(found.rect.y - b.rect.y) * stride + size_t(found.rect.x - b.rect.x);
}

const float* greyPlaneInPlace(const EvalContext& ctx, const NodeRef& node, const IRect& r, size_t& stride,
                              float& alpha) {
    const Node* n = node.get();
    IRect rr = r;
    while (true) {
        if (const Buffer* b = ctx.find(n)) {
            if (b->channels != 1 || !(intersect(rr, b->rect) == rr)) return nullptr;
            stride = b->stride;
            alpha = b->greyAlpha;
            return b->at(rr.x, rr.y);
        }
        // Outside its extent a node reads as zeros, not as its input.
        if (!(intersect(rr, enclosing(n->extent)) == rr)) return nullptr;
        if (dynamic_cast<const PassNode*>(n)) {
        } else if (auto shift = dynamic_cast<const ShiftNode*>(n)) {
            rr = shift->roi(0, rr);
        } else if (auto clamp = dynamic_cast<const ClampNode*>(n)) {
            if (!(clamp->roi(0, rr) == rr)) return nullptr;  // reaches past the clamped area
        } else {
            return nullptr;
        }
        n = n->inputs[0].get();
    }
}

namespace {

/// The input's extent repeated over the plane, then transformed.
class TileNode : public Node {
public:
    Kind kind() const override { return Kind::Sampler; }
    IRect roi(size_t, const IRect&) const override { return area; }
    /// Wrapped index of v in [lo, lo + n).
    static int wrap(int v, int lo, int n) {
        int m = (v - lo) % n;
        return m < 0 ? m + n : m;
    }
    /// Placed on whole pixels: every pixel is one texture pixel (its
    /// neighbours weigh nothing), output (x, y) showing texture (x + ox, y + oy).
    bool wholePixels(int& ox, int& oy) const {
        if (!(inverse.a == 1 && inverse.d == 1 && inverse.b == 0 && inverse.c == 0 &&
              inverse.tx == std::floor(inverse.tx) && inverse.ty == std::floor(inverse.ty) &&
              std::fabs(inverse.tx) < 1e9 && std::fabs(inverse.ty) < 1e9))
            return false;
        ox = int(inverse.tx), oy = int(inverse.ty);
        return true;
    }
    void evalTile(EvalContext& ctx, const IRect& r, float* dst, size_t stride) const override {
        const Buffer& b = ctx.buffer(inputs[0]);
        if (b.rect.empty()) return zeroRect(dst, stride, r.w, r.h);
        const bool nearest = inputs[0]->nearest;
        int ox = 0, oy = 0;
        if (fastPathsEnabled() && wholePixels(ox, oy)) {
            // Copied in runs between the wraps.
            const size_t x0 = size_t(area.x - b.rect.x) * 4;
            for (int y = r.y; y < r.maxY(); ++y) {
                const float* row = b.row(area.y + wrap(y + oy, area.y, area.h)) + x0;
                float* out = dst + size_t(y - r.y) * stride;
                for (int x = 0, sx = wrap(r.x + ox, area.x, area.w); x < r.w; sx = 0) {
                    const int n = std::min(r.w - x, area.w - sx);
                    std::memcpy(out + 4 * x, row + 4 * sx, size_t(n) * 16);
                    x += n;
                }
            }
            return;
        }
        if (inverse.b == 0 && inverse.c == 0 && !nearest && fastPathsEnabled()) {
            // Scales and shifts through the row cache (wrapped rows and columns).
            ColumnTaps taps(r.w);
            const CGPoint q = applyTo(inverse, r.x + 0.5, r.y + 0.5);
            for (int i = 0; i < r.w; ++i) {
                const double fx = q.x + inverse.a * i - 0.5, flx = std::floor(fx);
                const int x0 = wrap(int(flx), area.x, area.w);
                taps.t[size_t(i)] = float(fx - flx);
                taps.left[size_t(i)] = 4 * x0;
                taps.right[size_t(i)] = 4 * (x0 + 1 == area.w ? 0 : x0 + 1);
            }
            RowPairCache cache(taps);
            // Row k of the wrapped texture, for k in [0, area.h].
            auto rowAt = [&](int k) { return b.row(area.y + (k == area.h ? 0 : k)) + size_t(area.x - b.rect.x) * 4; };
            for (int y = r.y; y < r.maxY(); ++y) {
                const double fy = applyTo(inverse, r.x + 0.5, y + 0.5).y - 0.5;
                const double fly = std::floor(fy);
                const float *top, *bottom;
                cache.fetch(wrap(int(fly), area.y, area.h), rowAt, top, bottom);
                blendRows(top, bottom, float(fy - fly), r.w, dst + size_t(y - r.y) * stride);
            }
            return;
        }
        if (inverse.b == 0 && inverse.c == 0 && !nearest) {
            // Scales and shifts: wrapped columns and weights once per tile.
            std::vector<int> x0s(size_t(r.w)), x1s(size_t(r.w));
            std::vector<float> txs(size_t(r.w));
            const CGPoint q = applyTo(inverse, r.x + 0.5, r.y + 0.5);
            for (int i = 0; i < r.w; ++i) {
                const double fx = q.x + inverse.a * i - 0.5, flx = std::floor(fx);
                txs[size_t(i)] = float(fx - flx);
                const int x0 = wrap(int(flx), area.x, area.w);
                x0s[size_t(i)] = 4 * x0;
                x1s[size_t(i)] = 4 * (x0 + 1 == area.w ? 0 : x0 + 1);
            }
            for (int y = r.y; y < r.maxY(); ++y) {
                float* out = dst + size_t(y - r.y) * stride;
                const double fy = applyTo(inverse, r.x + 0.5, y + 0.5).y - 0.5;
                const double fly = std::floor(fy);
                const float ty = float(fy - fly);
                const int y0 = wrap(int(fly), area.y, area.h), y1 = y0 + 1 == area.h ? 0 : y0 + 1;
                const float* r0 = b.row(area.y + y0) + size_t(area.x - b.rect.x) * 4;
                const float* r1 = b.row(area.y + y1) + size_t(area.x - b.rect.x) * 4;
                for (int i = 0; i < r.w; ++i) {
                    const int a = x0s[size_t(i)], c = x1s[size_t(i)];
                    lerp4(r0 + a, r0 + c, r1 + a, r1 + c, txs[size_t(i)], ty, out + 4 * i);
                }
            }
            return;
        }
        for (int y = r.y; y < r.maxY(); ++y) {
            float* out = dst + size_t(y - r.y) * stride;
            const CGPoint p0 = applyTo(inverse, r.x + 0.5, y + 0.5);
            for (int i = 0; i < r.w; ++i) {
                const double px = p0.x + inverse.a * i, py = p0.y + inverse.b * i;
                float* o = out + 4 * i;
                if (nearest) {
                    const float* s = b.at(area.x + wrap(int(std::floor(px)), area.x, area.w),
                                          area.y + wrap(int(std::floor(py)), area.y, area.h));
                    o[0] = s[0], o[1] = s[1], o[2] = s[2], o[3] = s[3];
                    continue;
                }
                const double fx = px - 0.5, fy = py - 0.5;
                const double flx = std::floor(fx), fly = std::floor(fy);
                const int ix = int(flx), iy = int(fly);
                const float tx = float(fx - flx), ty = float(fy - fly);
                const int x0 = wrap(ix, area.x, area.w), y0 = wrap(iy, area.y, area.h);
                const int x1 = x0 + 1 == area.w ? 0 : x0 + 1, y1 = y0 + 1 == area.h ? 0 : y0 + 1;
                const float* r0 = b.row(area.y + y0) + size_t(area.x - b.rect.x) * 4;
                const float* r1 = b.row(area.y + y1) + size_t(area.x - b.rect.x) * 4;
                lerp4(r0 + 4 * x0, r0 + 4 * x1, r1 + 4 * x0, r1 + 4 * x1, tx, ty, o);
            }
        }
    }
    IRect area;
    CGAffineTransform inverse;
};

// Kernels ---------------------------------------------------------------------

/// The constant behind `node` when every pixel of `r` is that constant
/// (through crops and sampling-mode wrappers), else nullptr.
const ConstantNode* constantOver(const EvalContext& ctx, const NodeRef& node, const IRect& r) {
    const Node* n = node.get();
    while (true) {
        if (ctx.has(n) || !(intersect(r, enclosing(n->extent)) == r)) return nullptr;
        if (auto c = dynamic_cast<const ConstantNode*>(n)) return c;
        auto pass = dynamic_cast<const PassNode*>(n);
        if (!pass) return nullptr;
        n = pass->inputs[0].get();
    }
}

bool tileShowsTexture(const Node* n, IRect& r, const Node*& texture) {
    auto tile = dynamic_cast<const TileNode*>(n);
    int ox = 0, oy = 0;
    if (!tile || !tile->wholePixels(ox, oy)) return false;
    const IRect& a = tile->area;
    const int sx = TileNode::wrap(r.x + ox, a.x, a.w), sy = TileNode::wrap(r.y + oy, a.y, a.h);
    if (sx + r.w > a.w || sy + r.h > a.h) return false;
    r = {a.x + sx, a.y + sy, r.w, r.h};
    texture = tile->inputs[0].get();
    return true;
}

class PointwiseNode : public Node {
public:
    Kind kind() const override { return Kind::Direct; }
    void evalTile(EvalContext& ctx, const IRect& r, float* dst, size_t stride) const override {
        run(ctx, r, dst, stride, nullptr, nullptr);
    }
    int evalGreyTile(EvalContext& ctx, const IRect& r, float* plane, size_t stride, float& alpha) const override {
        if (!form.greyOutput || !fastPathsEnabled()) return -1;
        int verdict = 0;
        run(ctx, r, plane, stride, &alpha, &verdict);
        return verdict;
    }
    PointFunction fn;
    std::vector<CIValue> args;
    cik::ColorForm form;
    /// Functions that read no more of input `alphaInput` than its alpha:
    /// `alphaFn` is `fn` taking that input as one float a pixel, its alpha,
    /// for where its alpha plane lies ready (alphaPlaneInPlace).
    int alphaInput = -1;
    PointFunction alphaFn;

private:
    /// Whether another input is input k's node.
    bool passedElsewhere(size_t k) const {
        for (size_t j = 0; j < inputs.size(); ++j)
            if (j != k && inputs[j].get() == inputs[k].get()) return true;
        return false;
    }
    /// Whether a later input is input k's node again. Such an input 0 goes to
    /// scratch rather than into the destination, so that no input the kernel
    /// reads twice is overwritten under it.
    bool passedAgain(size_t k) const {
        for (size_t j = k + 1; j < inputs.size(); ++j)
            if (inputs[j].get() == inputs[k].get()) return true;
        return false;
    }
    /// When input k is the node of an earlier input: its rows (or its memo
    /// mark) taken over, and true.
    bool repeatOf(size_t k, bool* memoed, const float** firstRows, size_t* strides) const {
        for (size_t j = 0; j < k; ++j) {
            if (inputs[j].get() != inputs[k].get()) continue;
            memoed[k] = memoed[j], firstRows[k] = firstRows[j], strides[k] = strides[j];
            return true;
        }
        return false;
    }
    /// The kernel over r into dst: RGBA rows, or with `greyAlpha` a grey plane
    /// (the first pixel's alpha to *greyAlpha, the verdict to *verdict).
    void run(EvalContext& ctx, const IRect& r, float* dst, size_t stride, float* greyAlpha, int* verdict) const {
        const size_t n = inputs.size();
        const bool greyOut = greyAlpha != nullptr;
        // Input 0 is evaluated straight into an RGBA destination and the kernel
        // runs in place over it; further inputs get scratch tiles. With the
        // fast paths, inputs materialised over the tile are read where they
        // lie, and a constant fills one row that serves every row.
        std::vector<std::unique_ptr<Scratch>> scratch;
        const size_t tstride = size_t(r.w) * 4;
        const float* firstRows[8] = {};
        size_t strides[8] = {};
        const bool fast = fastPathsEnabled();
        // Inputs several consumers share are read from the tile's memo, after
        // the others are evaluated (which could start new tiles on this thread).
        bool memoed[8] = {};
        bool alphaOnly = false;  // input alphaInput is its alpha plane
        for (size_t k = 0; k < n; ++k) {
            if (fast && int(k) == alphaInput && !greyOut && !passedElsewhere(k) &&
                (firstRows[k] = alphaPlaneInPlace(ctx, inputs[k], r, strides[k]))) {
                alphaOnly = true;
                continue;
            }
            // An image passed again (the lines as their own mask, say) reads the
            // pixels made for its first place: they are the same pixels.
            if (fast && repeatOf(k, memoed, firstRows, strides)) continue;
            if (fast && (firstRows[k] = pixelsInPlace(ctx, inputs[k], r, strides[k]))) continue;
            if (fast && ctx.isShared(inputs[k].get())) {
                memoed[k] = true;
                continue;
            }
            const ConstantNode* c = fast ? constantOver(ctx, inputs[k], r) : nullptr;
            if (!c && k == 0 && !greyOut && !(fast && passedAgain(0))) {
                ctx.eval(inputs[0], r, dst, stride), firstRows[0] = dst, strides[0] = stride;
                continue;
            }
            scratch.push_back(std::make_unique<Scratch>(tstride * size_t(c ? 1 : r.h)));
            if (c)
                c->fillRect(scratch.back()->data(), tstride, r.w, 1);
            else
                ctx.eval(inputs[k], r, scratch.back()->data(), tstride);
            firstRows[k] = scratch.back()->data(), strides[k] = c ? 0 : tstride;
        }
        for (size_t k = 0; k < n; ++k)
            if (memoed[k]) firstRows[k] = ctx.sharedPixels(inputs[k], r, strides[k]);
        cik::KernelArgs kargs(args);
        cik::ColorSpan span;
        span.inputs = firstRows;
        span.inputStrides = strides;
        span.imageCount = int(n);
        span.out = dst;
        span.outStride = stride;
        span.count = r.w;
        span.rows = r.h;
        span.x = float(r.x) + 0.5f;
        span.y = float(r.y) + 0.5f;
        span.args = &kargs;
        span.greyOutput = greyOut;
        span.greyAlpha = greyAlpha;
        span.greyVerdict = verdict;
        (alphaOnly ? alphaFn : fn)(span);
    }
};

/// A kernel that samples its inputs where it likes: the part of each input a tile needs comes from the
/// kernel's region callback (none: the tile itself).
class SamplingKernelNode : public Node {
public:
    Kind kind() const override { return Kind::Sampler; }
    IRect roi(size_t i, const IRect& out) const override {
        if (!callback) return out;
        return enclosing(callback(int(i), toCG(out)));
    }
    const cik::KernelBody* body = nullptr;
    std::vector<CIValue> args;
    CIKernelROICallback callback;
};

class GeneralKernelNode : public SamplingKernelNode {
public:
    void evalTile(EvalContext& ctx, const IRect& r, float* dst, size_t stride) const override {
        std::vector<cik::SamplerView> views;
        for (auto& in : inputs) views.push_back(ctx.view(in));
        cik::KernelArgs kargs(args);
        cik::GeneralSpan span;
        span.samplers = views.data();
        span.out = dst;
        span.outStride = stride;
        span.count = r.w;
        span.rows = r.h;
        span.x = float(r.x) + 0.5f;
        span.y = float(r.y) + 0.5f;
        span.args = &kargs;
        body->general(span);
    }
};

class WarpKernelNode : public SamplingKernelNode {
public:
    void evalTile(EvalContext& ctx, const IRect& r, float* dst, size_t stride) const override {
        const cik::SamplerView v = ctx.view(inputs[0]);
        cik::KernelArgs kargs(args);
        std::vector<float> coords(size_t(r.w) * 2);
        for (int y = 0; y < r.h; ++y) {
            cik::WarpSpan span;
            span.outCoords = coords.data();
            span.count = r.w;
            span.x = float(r.x) + 0.5f;
            span.y = float(r.y + y) + 0.5f;
            span.args = &kargs;
            body->warp(span);
            float* out = dst + size_t(y) * stride;
            for (int x = 0; x < r.w; ++x) store(out + 4 * x, v.sample({coords[2 * x], coords[2 * x + 1]}));
        }
    }
};

bool isIntegral(double v) { return std::fabs(v - std::round(v)) < 1e-9; }

}  // namespace

NodeRef makeEmpty() {
    static const NodeRef empty = std::make_shared<EmptyNode>();
    return empty;
}

NodeRef makeConstant(cik::vec4 c) { return std::make_shared<ConstantNode>(c); }

NodeRef makeBitmap(const void* bytes, size_t bytesPerRow, int width, int height, CIFormat format,
                   std::shared_ptr<const void> owner, bool straightAlpha) {
    auto n = std::make_shared<BitmapNode>();
    n->straightAlpha = straightAlpha;
    n->bytes = static_cast<const uint8_t*>(bytes);
    n->bytesPerRow = bytesPerRow;
    n->width = width;
    n->height = height;
    n->format = format;
    n->owner = std::move(owner);
    n->extent = CGRectMake(0, 0, width, height);
    return n;
}

NodeRef makePixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer) {
    auto n = std::make_shared<PixelBufferNode>();
    n->buffer = buffer;
    n->extent = CGRectMake(0, 0, double(buffer->width()), double(buffer->height()));
    return n;
}

NodeRef makeFloatBuffer(const Buffer& buffer) {
    if (buffer.rect.empty()) return makeEmpty();
    auto n = std::make_shared<FloatBufferNode>();
    n->buffer = buffer;
    n->extent = toCG(buffer.rect);
    return n;
}

NodeRef makeTransform(const NodeRef& input, const CGAffineTransform& t) {
    if (CGAffineTransformIsIdentity(t)) return input;
    const double det = t.a * t.d - t.b * t.c;
    if (!std::isfinite(det) || det == 0 || !std::isfinite(t.tx) || !std::isfinite(t.ty)) return makeEmpty();
    if (CGRectIsNull(input->extent) || CGRectIsEmpty(input->extent)) return makeEmpty();
    const bool infinite = isInfiniteRect(input->extent);
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && isIntegral(t.tx) && isIntegral(t.ty)) {
        auto n = std::make_shared<ShiftNode>();
        n->inputs = {input};
        n->dx = int(std::lround(t.tx));
        n->dy = int(std::lround(t.ty));
        n->nearest = input->nearest;
        n->extent = infinite ? CGRectInfinite : CGRectOffset(input->extent, t.tx, t.ty);
        return n;
    }
    // A tile placed on whole pixels and then transformed samples its input
    // once, straight from the repeated texture.
    if (auto tile = std::dynamic_pointer_cast<const TileNode>(input)) {
        const CGAffineTransform& u = tile->inverse;
        if (u.a == 1 && u.b == 0 && u.c == 0 && u.d == 1 && isIntegral(u.tx) && isIntegral(u.ty))
            return makeTile(tile->inputs[0], CGAffineTransformConcat(CGAffineTransformInvert(u), t));
    }
    auto n = std::make_shared<TransformNode>();
    n->inputs = {input};
    n->inverse = CGAffineTransformInvert(t);
    n->nearest = input->nearest;
    n->extent = infinite ? CGRectInfinite : CGRectApplyAffineTransform(input->extent, t);
    return n;
}

NodeRef makeCrop(const NodeRef& input, CGRect rect) {
    CGRect e = CGRectIntersection(input->extent, rect);
    if (CGRectIsNull(e) || CGRectIsEmpty(e)) return makeEmpty();
    auto n = std::make_shared<PassNode>();
    n->inputs = {input};
    n->nearest = input->nearest;
    n->extent = e;
    return n;
}

NodeRef makeClamp(const NodeRef& input, CGRect rect) {
    const IRect area = enclosing(CGRectIntersection(input->extent, rect));
    if (area.empty() || (isInfiniteRect(input->extent) && isInfiniteRect(rect))) return input;
    auto n = std::make_shared<ClampNode>();
    n->inputs = {input};
    n->area = area;
    n->nearest = input->nearest;
    n->extent = CGRectInfinite;
    return n;
}

NodeRef makePointReflect(const NodeRef& input) {
    const IRect area = enclosing(input->extent);
    if (area.empty() || isInfiniteRect(input->extent)) return input;
    auto n = std::make_shared<PointReflectNode>();
    n->inputs = {input};
    n->area = area;
    n->nearest = input->nearest;
    n->extent = CGRectInfinite;
    return n;
}

NodeRef makeSamplingMode(const NodeRef& input, bool nearest) {
    if (input->nearest == nearest) return input;
    auto n = std::make_shared<PassNode>();
    n->inputs = {input};
    n->nearest = nearest;
    n->extent = input->extent;
    return n;
}

NodeRef makeIntermediate(const NodeRef& input) {
    auto n = std::make_shared<PassNode>();
    n->inputs = {input};
    n->nearest = input->nearest;
    n->extent = input->extent;
    n->intermediate = true;
    return n;
}

NodeRef makeTile(const NodeRef& input, const CGAffineTransform& t) {
    const IRect area = enclosing(input->extent);
    const double det = t.a * t.d - t.b * t.c;
    if (area.empty() || isInfiniteRect(input->extent) || det == 0 || !std::isfinite(det)) return makeEmpty();
    auto n = std::make_shared<TileNode>();
    n->inputs = {input};
    n->area = area;
    n->inverse = CGAffineTransformInvert(t);
    n->nearest = input->nearest;
    n->extent = CGRectInfinite;
    return n;
}

namespace {
std::shared_ptr<PointwiseNode> pointwiseNode(PointFunction fn, std::vector<NodeRef> images, std::vector<CIValue> args,
                                             CGRect extent, cik::ColorForm form) {
    auto n = std::make_shared<PointwiseNode>();
    n->fn = std::move(fn);
    n->form = form;
    n->inputs = std::move(images);
    n->args = std::move(args);
    n->extent = extent;
    return n;
}
}  // namespace

NodeRef makePointwise(PointFunction fn, std::vector<NodeRef> images, std::vector<CIValue> args, CGRect extent,
                      cik::ColorForm form) {
    if (CGRectIsNull(extent) || CGRectIsEmpty(extent)) return makeEmpty();
    return pointwiseNode(std::move(fn), std::move(images), std::move(args), extent, form);
}

NodeRef makePointwiseReadingAlpha(PointFunction fn, PointFunction alphaFn, int alphaInput, std::vector<NodeRef> images,
                                  CGRect extent) {
    if (CGRectIsNull(extent) || CGRectIsEmpty(extent)) return makeEmpty();
    auto n = pointwiseNode(std::move(fn), std::move(images), {}, extent, {});
    n->alphaFn = std::move(alphaFn);
    n->alphaInput = alphaInput;
    return n;
}

NodeRef makeColorKernel(const cik::KernelBody* body, std::vector<NodeRef> images, std::vector<CIValue> args,
                        CGRect extent) {
    return makePointwise(body->color, std::move(images), std::move(args), extent, body->colorForm);
}

namespace {
template <class KernelNode>
NodeRef makeSamplingKernel(const cik::KernelBody* body, std::vector<NodeRef> images, std::vector<CIValue> args,
                           CGRect extent, CIKernelROICallback roi) {
    if (CGRectIsNull(extent) || CGRectIsEmpty(extent)) return makeEmpty();
    auto n = std::make_shared<KernelNode>();
    n->body = body;
    n->inputs = std::move(images);
    n->args = std::move(args);
    n->extent = extent;
    n->callback = std::move(roi);
    return n;
}
}  // namespace

NodeRef makeGeneralKernel(const cik::KernelBody* body, std::vector<NodeRef> images, std::vector<CIValue> args,
                          CGRect extent, CIKernelROICallback roi) {
    return makeSamplingKernel<GeneralKernelNode>(body, std::move(images), std::move(args), extent, std::move(roi));
}

NodeRef makeWarpKernel(const cik::KernelBody* body, NodeRef image, std::vector<CIValue> args, CGRect extent,
                       CIKernelROICallback roi) {
    return makeSamplingKernel<WarpKernelNode>(body, {std::move(image)}, std::move(args), extent, std::move(roi));
}

}  // namespace ci

size_t CIFormatBytesPerPixel(CIFormat format) {
    switch (format) {
    case kCIFormatRGBA8:
    case kCIFormatBGRA8:
    case kCIFormatARGB8:
    case kCIFormatABGR8:
    case kCIFormatRf: return 4;
    case kCIFormatR8:
    case kCIFormatL8:
    case kCIFormatA8: return 1;
    case kCIFormatRGBAf: return 16;
    case kCIFormatRGBAh: return 8;
    }
    return 0;
}
