/*
 * Renders an image into memory the caller holds, or into a new CGImage. An entry point checks its
 * arguments, turns the bounds into a whole-pixel rectangle b and hands the image's node to the
 * engine, which calls back with finished tiles of float RGBA; writeRow then converts a tile row to
 * the target's format. Image rows count upward from the bottom while memory rows run from the top,
 * so the targets flip y. The vector row writers must give the same bytes as the scalar toByte
 * loops, since either may run. Bi-planar pixel buffers go another way: the whole region becomes
 * one float buffer, then YCbCr.
 */
#include "Engine.h"
#include "FastPath.h"

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGImage.h>
#include <CoreImage/CIContext.h>
#include <CoreVideo/CVPixelBuffer.h>

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

using ci::toByte;

#if defined(__SSE2__)
/// Bytes of one pixel's floats as toByte gives them, lanes first moved by
/// the shuffle `S`: max with 0 (NaN gives 0), min with 1, ·255 + 0.5, truncated.
template <int S>
inline __m128i pixelBytes(const float* px) {
    __m128 v = _mm_loadu_ps(px);
    if constexpr (S != _MM_SHUFFLE(3, 2, 1, 0)) v = _mm_shuffle_ps(v, v, S);
    // The operand order matters: the SSE max returns its second operand when either one is NaN, so
    // zero has to stand second for NaN to become 0.
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    // Adding 0.5 before truncating rounds to nearest, as the value is no longer negative: 0.5
    // gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to 255.
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

template <int S>
void writeRow4(const float* px, int count, uint8_t* out) {
    // Narrows 32-bit lanes to 16 and then 8 bits, four pixels a store. The saturating packs change
    // nothing here because pixelBytes has already limited each lane to 0…255.
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i lo = _mm_packs_epi32(pixelBytes<S>(px + 4 * i), pixelBytes<S>(px + 4 * i + 4));
        const __m128i hi = _mm_packs_epi32(pixelBytes<S>(px + 4 * i + 8), pixelBytes<S>(px + 4 * i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(lo, hi));
    }
    // The last zero to three pixels go one at a time with four-byte stores, so nothing is read or
    // written past the end of the row.
    for (; i < count; ++i) {
        const __m128i b =
            _mm_packus_epi16(_mm_packs_epi32(pixelBytes<S>(px + 4 * i), _mm_setzero_si128()), _mm_setzero_si128());
        const int32_t v = _mm_cvtsi128_si32(b);
        std::memcpy(out + 4 * i, &v, 4);
    }
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx512f")
// No fused multiply-adds: each product rounded as in pixelBytes.
#pragma GCC optimize("fp-contract=off")
/// pixelBytes four pixels a register; the bytes narrowed with unsigned
/// saturation (every value lies in [0, 255]). Returns the pixels done. The
/// maskz forms with a full mask: the plain ones start from an undefined value.
template <int S>
int writeRow512(const float* px, int count, uint8_t* out) {
    // One register holds four RGBA pixels. The permute works inside each 128-bit lane, which is
    // exactly one pixel, so the same S serves here as in pixelBytes.
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    const __m512 scale = _mm512_set1_ps(255.0f), half = _mm512_set1_ps(0.5f);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m512 v = _mm512_loadu_ps(px + 4 * i);
        if constexpr (S != _MM_SHUFFLE(3, 2, 1, 0)) v = _mm512_maskz_permute_ps(0xFFFF, v, S);
        v = _mm512_maskz_min_ps(0xFFFF, _mm512_maskz_max_ps(0xFFFF, v, zero), one);
        const __m512i q = _mm512_maskz_cvttps_epi32(0xFFFF, _mm512_add_ps(_mm512_mul_ps(v, scale), half));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm512_maskz_cvtusepi32_epi8(0xFFFF, q));
    }
    // A multiple of four: for a count of 10 this is 8, and the caller must finish the other two.
    return i;
}
#pragma GCC pop_options
#endif

template <int S>
void writeRowAny(const float* px, int count, uint8_t* out) {
    int done = 0;
#if defined(__x86_64__)
    // The processor is asked once for each S and the answer kept, as this runs for every row.
    static const bool has512 = __builtin_cpu_supports("avx512f");
    if (has512) done = writeRow512<S>(px, count, out);
#endif
    // Finishes what writeRow512 left, at most three pixels, or does the whole row when done is
    // still 0. Both pointers advance by four per pixel: floats in px, bytes in out.
    writeRow4<S>(px + 4 * done, count - done, out + 4 * done);
}

/// Bytes of lane `C` of n values `Step` floats apart (4: a channel of RGBA
/// pixels; 1: a grey plane's row) as toByte gives them; sixteen a step.
template <int Step, int C>
void writeLane(const float* px, int count, uint8_t* out) {
    static_assert(Step == 1 || Step == 4, "pixels or a plane");
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    // Four values: max with 0 (NaN gives 0), min with 1, ·255 + 0.5, truncated.
    auto four = [&](const float* p) {
        __m128 v;
        if constexpr (Step == 4) {
            // Collects lane C of four pixels. Each shuffle yields the lane twice per pixel, so a
            // is p0 p0 p1 p1 and b is p2 p2 p3 p3; taking elements 0 and 2 of both leaves p0 p1 p2
            // p3.
            const __m128 a = _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(C, C, C, C));
            const __m128 b = _mm_shuffle_ps(_mm_loadu_ps(p + 8), _mm_loadu_ps(p + 12), _MM_SHUFFLE(C, C, C, C));
            v = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        } else {
            v = _mm_loadu_ps(p + C);
        }
        v = _mm_min_ps(_mm_max_ps(v, zero), one);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
    };
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        // A step of four values is 4 · Step floats, so the same offsets fit a plane (4 floats) and
        // RGBA pixels (16 floats).
        const float* p = px + Step * i;
        const __m128i lo = _mm_packs_epi32(four(p), four(p + 4 * Step));
        const __m128i hi = _mm_packs_epi32(four(p + 8 * Step), four(p + 12 * Step));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    for (; i < count; ++i) out[i] = toByte(px[Step * i + C]);
}

/// Bytes of n grey values (each the red of a pixel spread from it) as
/// writeRow gives them for the one-byte formats.
void writeGreyRow(const float* v, int count, uint8_t* out) { writeLane<1, 0>(v, count, out); }

/// writeRow for the byte formats; false for the others.
bool writeRowFast(const float* px, int count, CIFormat format, uint8_t* out) {
    // _MM_SHUFFLE lists the source lanes from the last output byte to the first. For BGRA8, (3, 0,
    // 1, 2) puts lane 2 (blue) in byte 0, green in 1, red in 2 and alpha in 3.
    switch (format) {
    case kCIFormatR8:
    case kCIFormatL8: writeLane<4, 0>(px, count, out); return true;
    case kCIFormatA8: writeLane<4, 3>(px, count, out); return true;
    case kCIFormatRGBA8: writeRowAny<_MM_SHUFFLE(3, 2, 1, 0)>(px, count, out); return true;
    case kCIFormatBGRA8: writeRowAny<_MM_SHUFFLE(3, 0, 1, 2)>(px, count, out); return true;
    case kCIFormatARGB8: writeRowAny<_MM_SHUFFLE(2, 1, 0, 3)>(px, count, out); return true;
    case kCIFormatABGR8: writeRowAny<_MM_SHUFFLE(0, 1, 2, 3)>(px, count, out); return true;
    default: return false;
    }
}
#else
// Returning false sends writeRow on to its scalar switch.
bool writeRowFast(const float*, int, CIFormat, uint8_t*) { return false; }
void writeGreyRow(const float* v, int count, uint8_t* out) {
    for (int i = 0; i < count; ++i) out[i] = toByte(v[i]);
}
#endif

/// Converts one row of float RGBA into the output format.
void writeRow(const float* px, int count, CIFormat format, uint8_t* out) {
    // The fast path either writes the full row and returns true or touches nothing, so falling
    // through to the scalar code is always possible. A format added to one switch has to give the
    // same bytes in the other.
    if (ci::fastPathsEnabled() && writeRowFast(px, count, format, out)) return;
    switch (format) {
    case kCIFormatRGBA8:
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 4; ++c) out[4 * i + c] = toByte(px[4 * i + c]);
        break;
    case kCIFormatBGRA8:
        for (int i = 0; i < count; ++i) {
            out[4 * i] = toByte(px[4 * i + 2]), out[4 * i + 1] = toByte(px[4 * i + 1]);
            out[4 * i + 2] = toByte(px[4 * i]), out[4 * i + 3] = toByte(px[4 * i + 3]);
        }
        break;
    case kCIFormatARGB8:
        for (int i = 0; i < count; ++i) {
            out[4 * i] = toByte(px[4 * i + 3]);
            for (int c = 0; c < 3; ++c) out[4 * i + 1 + c] = toByte(px[4 * i + c]);
        }
        break;
    case kCIFormatABGR8:
        for (int i = 0; i < count; ++i) {
            out[4 * i] = toByte(px[4 * i + 3]), out[4 * i + 1] = toByte(px[4 * i + 2]);
            out[4 * i + 2] = toByte(px[4 * i + 1]), out[4 * i + 3] = toByte(px[4 * i]);
        }
        break;
    case kCIFormatR8:
    case kCIFormatL8:
        for (int i = 0; i < count; ++i) out[i] = toByte(px[4 * i]);
        break;
    case kCIFormatA8:
        for (int i = 0; i < count; ++i) out[i] = toByte(px[4 * i + 3]);
        break;
    case kCIFormatRGBAf: std::memcpy(out, px, size_t(count) * 16); break;
    case kCIFormatRf:
        // Keeps red alone, unclamped. The copy goes through memcpy because out is a byte pointer
        // with no promise of float alignment.
        for (int i = 0; i < count; ++i) std::memcpy(out + 4 * i, px + 4 * i, 4);
        break;
    case kCIFormatRGBAh:
        for (int i = 0; i < count * 4; ++i) {
            const uint16_t h = ci::floatToHalf(px[i]);
            std::memcpy(out + 2 * i, &h, 2);
        }
        break;
    }
}

bool usableBounds(CGRect b) {
    // Run before ci::enclosing so that it gets finite numbers; a NaN or infinity has no integer to
    // convert to.
    return !CGRectIsNull(b) && !CGRectIsEmpty(b) && !ci::isInfiniteRect(b) && std::isfinite(b.origin.x) &&
           std::isfinite(b.origin.y) && std::isfinite(b.size.width) && std::isfinite(b.size.height);
}

}  // namespace

std::shared_ptr<CIContext> CIContext::contextWithOptions(const CIContextOptions& options) {
    auto c = std::make_shared<CIContext>();
    // The other factories start from this one and add their device or context to the result.
    c->options_ = options;
    return c;
}

void CIContext::setThreadCount(int threads) { ci::setThreadCount(threads); }
// The engine's object lives as long as this scope. The destructor is defined here because
// unique_ptr needs the complete type to delete it.
CIContext::LowPriorityScope::LowPriorityScope() : scope_(std::make_unique<ci::LowPriorityRenders>()) {}
CIContext::LowPriorityScope::~LowPriorityScope() = default;

void CIContext::clearCaches() { ci::releaseCachedBuffers(); }
int CIContext::threadCount() { return ci::threadCount(); }

void CIContext::render(const CIImageRef& image, void* bitmap, ptrdiff_t rowBytes, CGRect bounds, CIFormat format,
                       const std::shared_ptr<CGColorSpace>&) const {
    const size_t bpp = CIFormatBytesPerPixel(format);
    if (!image || !bitmap || !bpp || !usableBounds(bounds)) return;
    const ci::IRect b = ci::enclosing(bounds);
    // The product is made signed so that a negative rowBytes compares as smaller and is refused,
    // instead of turning into a huge unsigned number. The width tested is that of b, not of the
    // caller's possibly fractional bounds.
    if (b.empty() || rowBytes < ptrdiff_t(size_t(b.w) * bpp)) return;
    auto* out = static_cast<uint8_t*>(bitmap);
    // Flips y: with b.y = 0 and b.h = 10, image row 9 goes to memory row 0 and image row 0 to
    // memory row 9.
    auto rowOf = [&](int y, int x) { return out + ptrdiff_t(b.maxY() - 1 - y) * rowBytes + size_t(x - b.x) * bpp; };
    const auto rgba = [&](const ci::IRect& t, const float* px, size_t stride) {
        // The stride counts floats, not bytes. Each tile writes only its own rectangle of the
        // bitmap.
        for (int y = t.y; y < t.maxY(); ++y) writeRow(px + size_t(y - t.y) * stride, t.w, format, rowOf(y, t.x));
    };
    if (format != kCIFormatR8 && format != kCIFormatL8 && format != kCIFormatA8)
        return ci::render(image->node(), b, rgba);
    // One byte a pixel: a grey plane's rows are written as they lie, not spread to RGBA first.
    ci::render(image->node(), b, rgba, [&](const ci::IRect& t, const float* grey, size_t stride, float alpha) {
        for (int y = t.y; y < t.maxY(); ++y) {
            uint8_t* row = rowOf(y, t.x);
            // With a grey plane alpha is one number for the tile, so an A8 row is a plain fill.
            if (format == kCIFormatA8)
                std::memset(row, toByte(alpha), size_t(t.w));
            else
                writeGreyRow(grey + size_t(y - t.y) * stride, t.w, row);
        }
    });
}

void CIContext::render(const CIImageRef& image, const std::shared_ptr<CVPixelBuffer>& buffer) const {
    if (!buffer) return;
    render(image, buffer, CGRectMake(0, 0, double(buffer->width()), double(buffer->height())));
}

void CIContext::render(const CIImageRef& image, const std::shared_ptr<CVPixelBuffer>& buffer, CGRect bounds,
                       const std::shared_ptr<CGColorSpace>&) const {
    if (!image || !buffer || !usableBounds(bounds)) return;
    ci::IRect b = ci::enclosing(bounds);
    const int W = int(buffer->width()), H = int(buffer->height());
    // The buffer's top-left corner takes the top-left of the bounds.
    b = {b.x, b.maxY() - std::min(b.h, H), std::min(b.w, W), std::min(b.h, H)};
    if (b.empty()) return;
    // The early returns all stand above the lock, so each lock meets the unlock at the end.
    CVPixelBufferLockBaseAddress(buffer, 0);
    const OSType f = buffer->pixelFormatType();
    if (!buffer->isPlanar()) {
        const CIFormat format = f == kCVPixelFormatType_32BGRA   ? kCIFormatBGRA8
                                : f == kCVPixelFormatType_32ARGB ? kCIFormatARGB8
                                : f == kCVPixelFormatType_32RGBA ? kCIFormatRGBA8
                                                                 : kCIFormatL8;
        const auto& p = buffer->plane(0);
        ci::render(image->node(), b, [&](const ci::IRect& t, const float* px, size_t stride) {
            for (int y = t.y; y < t.maxY(); ++y) {
                uint8_t* row = p.base + size_t(b.maxY() - 1 - y) * p.bytesPerRow +
                               size_t(t.x - b.x) * CIFormatBytesPerPixel(format);
                writeRow(px + size_t(y - t.y) * stride, t.w, format, row);
            }
        });
    } else {
        // RGB to BT.601 YCbCr; chroma from the top-left pixel of each 2×2 block.
        const bool video = f == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
        const auto& yp = buffer->plane(0);
        const auto& cp = buffer->plane(1);
        ci::Buffer full = ci::renderToBuffer(image->node(), b);
        for (int row = 0; row < b.h; ++row) {
            // Row 0 of the buffer is the highest image row, so the float rows are read from the
            // top down.
            const float* src = full.row(b.maxY() - 1 - row);
            uint8_t* yr = yp.base + size_t(row) * yp.bytesPerRow;
            uint8_t* cr = cp.base + size_t(row / 2) * cp.bytesPerRow;
            for (int x = 0; x < b.w; ++x) {
                const float r = src[4 * x], g = src[4 * x + 1], bl = src[4 * x + 2];
                const float Y = 0.299f * r + 0.587f * g + 0.114f * bl;
                const float Cb = (bl - Y) / 1.772f, Cr = (r - Y) / 1.402f;
                // Video range maps 0…1 to 16…235, full range to 0…255.
                yr[x] = video ? toByte((Y * 219.0f + 16.0f) / 255.0f) : toByte(Y);
                // One Cb, Cr pair serves two columns and two rows, so x is also the pair's byte
                // offset. With b.w = 5 the last pair fills bytes 4 and 5, one past the luma width.
                if (row % 2 == 0 && x % 2 == 0) {
                    const float s = video ? 224.0f / 255.0f : 1.0f;
                    // The offset centres chroma on 128, the value for any grey. Pure red has Y =
                    // 0.299 and Cr = 0.701 / 1.402 = 0.5, giving 112 + 128 = 240 in video range;
                    // in full range the sum passes 1 and toByte holds it at 255.
                    cr[x] = toByte(Cb * s + 128.0f / 255.0f);
                    cr[x + 1] = toByte(Cr * s + 128.0f / 255.0f);
                }
            }
        }
    }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
}

std::shared_ptr<const CGImage> CIContext::createCGImage(const CIImageRef& image, CGRect fromRect) const {
    if (!image || !usableBounds(fromRect)) return nullptr;
    const ci::IRect b = ci::enclosing(fromRect);
    if (b.empty()) return nullptr;
    // Sized from the same ci::enclosing result that render works out again from fromRect, so the
    // two agree. Widening to size_t first keeps the product out of int overflow.
    std::vector<uint8_t> bytes(size_t(b.w) * size_t(b.h) * 4);
    render(image, bytes.data(), ptrdiff_t(b.w) * 4, fromRect, kCIFormatRGBA8);
    // The pixels move into the provider, so bytes must not be used after this.
    auto provider = std::make_shared<CGDataProvider>(std::move(bytes));
    return CGImageCreate(size_t(b.w), size_t(b.h), 8, 32, size_t(b.w) * 4, CGColorSpaceCreateDeviceRGB(),
                         kCGImageAlphaPremultipliedLast, provider, nullptr, true, kCGRenderingIntentDefault);
}
