// Convolutions. The source window the destination needs is first copied into
// a padded block (edges extended or filled with the background), so that the
// inner loops run over contiguous memory without bounds tests.

#include "vImageInternal.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vimage;

// Where samples outside the source come from. kvImageTruncateKernel has no value here, so a call
// that names it gets kvImageInvalidEdgeStyle from edgeRule.
enum class Edge { Extend, Background, CopyInPlace };

// Masking with all four edge flags lets unrelated flags such as kvImageLeaveAlphaUnchanged pass,
// while two edge flags together, say 8 | 4 = 12, match no case in edgeRule and are refused.
constexpr vImage_Flags kEdgeFlags =
    kvImageEdgeExtend | kvImageBackgroundColorFill | kvImageCopyInPlace | kvImageTruncateKernel;

/// The edge rule the flags name, or an error for none, several or an unsupported one.
vImage_Error edgeRule(vImage_Flags flags, Edge* edge) {
    switch (flags & kEdgeFlags) {
    case kvImageEdgeExtend: *edge = Edge::Extend; return kvImageNoError;
    case kvImageBackgroundColorFill: *edge = Edge::Background; return kvImageNoError;
    case kvImageCopyInPlace: *edge = Edge::CopyInPlace; return kvImageNoError;
    default: return kvImageInvalidEdgeStyle;
    }
}

/// The source samples under every window of the destination: (dest height + kh − 1) rows of
/// (dest width + kw − 1) pixels of `channels` samples, outside the source extended or background.
/// Uninitialised storage (every element is written before it is read).
template <typename T>
struct Block {
    std::unique_ptr<T[]> storage;
    T* data() const { return storage.get(); }
};

// Padded row r holds source row roiY + r − kh / 2, and columns shift likewise by kw / 2, so the
// window of destination pixel (x, y) starts at padded pixel (x, y). A 5-wide destination with kw =
// 3 gives rows of 7 pixels. The source needs at least one row and one column, or the clamps have
// no valid range. The background is read only for Edge::Background; CopyInPlace is padded like
// Extend.
template <typename T>
Block<T> paddedWindow(const vImage_Buffer* src, const vImage_Buffer* dest, size_t channels, size_t roiX, size_t roiY,
                      size_t kh, size_t kw, Edge edge, const T* background) {
    const size_t pw = dest->width + kw - 1, ph = dest->height + kh - 1;
    Block<T> p{std::unique_ptr<T[]>(new T[pw * ph * channels])};
    const long sw = long(src->width), sh = long(src->height);
    for (size_t r = 0; r < ph; ++r) {
        // Signed, because a window may start before the source: roiY = 0 and kh = 3 give −1 for r
        // = 0, which the clamp below turns into row 0.
        long sy = long(roiY + r) - long(kh / 2);
        T* out = p.data() + r * pw * channels;
        bool rowInside = sy >= 0 && sy < sh;
        const T* in = reinterpret_cast<const T*>(row(src, size_t(std::clamp(sy, 0L, sh - 1))));
        for (size_t i = 0; i < pw; ++i) {
            long sx = long(roiX + i) - long(kw / 2);
            bool inside = rowInside && sx >= 0 && sx < sw;
            if (!inside && edge == Edge::Background) {
                for (size_t c = 0; c < channels; ++c) out[i * channels + c] = background[c];
            } else {
                const T* s = in + size_t(std::clamp(sx, 0L, sw - 1)) * channels;
                for (size_t c = 0; c < channels; ++c) out[i * channels + c] = s[c];
            }
        }
    }
    return p;
}

/// With CopyInPlace, destination pixels whose window leaves the source are the source's own.
template <typename T>
void copyEdgePixels(const vImage_Buffer* src, const vImage_Buffer* dest, size_t channels, size_t roiX, size_t roiY,
                    size_t kh, size_t kw) {
    // With a source 5 wide and kw = 3, columns 0 and 4 are copied (0 < 1, and 4 + 1 >= 5) while 1
    // to 3 keep their convolved value. A row too near the top or bottom is copied whole.
    for (size_t y = 0; y < dest->height; ++y) {
        size_t sy = roiY + y;
        bool rowEdge = sy < kh / 2 || sy + kh / 2 >= src->height;
        const T* s = reinterpret_cast<const T*>(row(src, sy));
        T* d = reinterpret_cast<T*>(row(dest, y));
        for (size_t x = 0; x < dest->width; ++x) {
            size_t sx = roiX + x;
            if (rowEdge || sx < kw / 2 || sx + kw / 2 >= src->width)
                std::memcpy(d + x * channels, s + sx * channels, sizeof(T) * channels);
        }
    }
}

// Odd sizes give the centre the same reach on both sides, which the padding and the edge tests
// count on; 0 is even and so refused too. The separable filter checks each of its kernels as a
// single row or column.
vImage_Error checkKernel(const void* kernel, size_t kh, size_t kw) {
    if (!kernel) return kvImageNullPointerArgument;
    if (!(kh & 1) || !(kw & 1)) return kvImageInvalidKernelSize;
    return kvImageNoError;
}

/// Sum over the window of kernel × sample for every sample of a destination row.
template <typename K, typename T, typename Acc>
void accumulateRow(const Block<T>& padded, size_t pw, size_t channels, size_t y, const K* kernel, size_t kh, size_t kw,
                   size_t width, Acc* __restrict acc) {
    // The kernel is applied as stored, not mirrored. Each weight runs along the whole row;
    // shifting the input by whole pixels (kx * channels) keeps the channels lined up with acc, so
    // they don't mix. The accumulator needs room for width * channels values and must not overlap
    // the padded block.
    const size_t n = width * channels;
    std::fill(acc, acc + n, Acc(0));
    for (size_t ky = 0; ky < kh; ++ky) {
        const T* prow = padded.data() + (y + ky) * pw * channels;
        for (size_t kx = 0; kx < kw; ++kx) {
            const Acc w = Acc(kernel[ky * kw + kx]);
            // Besides saving a pass for sparse kernels, this keeps an infinity or NaN under a zero
            // weight out of a float sum.
            if (w == Acc(0)) continue;
            const T* __restrict p = prow + kx * channels;
            for (size_t i = 0; i < n; ++i) acc[i] += w * Acc(p[i]);
        }
    }
}

/// round(a / d) with halves away from zero, for d > 0: the integer quotient through a double
/// estimate and one correction, so the loop has no integer division.
inline long roundedQuotient(long a, long d, double inverse) {
    // Adding d / 2 to the magnitude before dividing rounds halves away from zero: a = −7, d = 2
    // gives n = 8, q = 4 and the result −4.
    const long magnitude = a < 0 ? -a : a;
    const long n = magnitude + d / 2;
    long q = long(double(n) * inverse);
    // The cast truncates, so an estimate a hair under a whole number lands one too low: for n = 9,
    // d = 3 a q of 2 is raised to 3, because 3 * 3 <= 9.
    if ((q + 1) * d <= n)
        ++q;
    else if (q * d > n)
        --q;
    return a < 0 ? -q : q;
}

}  // namespace

vImage_Error vImageSepConvolve_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, void*,
                                       vImagePixelCount roiX, vImagePixelCount roiY, const float* kernelX, uint32_t kw,
                                       const float* kernelY, uint32_t kh, float bias, Pixel_8 background,
                                       vImage_Flags flags) {
    // The passes allocate their own storage, so the scratch size is 0, answered before the other
    // arguments are checked.
    if (flags & kvImageGetTempBufferSize) return 0;
    Edge edge;
    if (vImage_Error e = edgeRule(flags, &edge)) return e;
    if (vImage_Error e = checkRegion(src, dest, 1, roiX, roiY)) return e;
    if (vImage_Error e = checkKernel(kernelX, 1, kw)) return e;
    if (vImage_Error e = checkKernel(kernelY, kh, 1)) return e;

    // The vertical pass for row y reads horizontal rows y to y + kh − 1, so the first pass has to
    // cover all ph padded rows, not just the destination's height.
    const size_t pw = dest->width + kw - 1, ph = dest->height + kh - 1, w = dest->width;
    Block<uint8_t> padded = paddedWindow<uint8_t>(src, dest, 1, roiX, roiY, kh, kw, edge, &background);
    // Horizontal pass over every padded row, then the vertical pass per destination row.
    std::vector<float> horizontal(ph * w);
    for (size_t r = 0; r < ph; ++r) {
        float* __restrict h = horizontal.data() + r * w;
        std::fill(h, h + w, 0.0f);
        const uint8_t* __restrict p = padded.data() + r * pw;
        for (size_t k = 0; k < kw; ++k) {
            const float kv = kernelX[k];
            for (size_t x = 0; x < w; ++x) h[x] += kv * float(p[x + k]);
        }
    }
    std::vector<float> acc(w);
    for (size_t y = 0; y < dest->height; ++y) {
        // The bias is added once a pixel, as the starting value of the vertical sum, and is not
        // scaled by either kernel.
        std::fill(acc.begin(), acc.end(), bias);
        for (size_t k = 0; k < kh; ++k) {
            const float kv = kernelY[k];
            const float* __restrict h = horizontal.data() + (y + k) * w;
            float* __restrict a = acc.data();
            for (size_t x = 0; x < w; ++x) a[x] += kv * h[x];
        }
        uint8_t* d = row(dest, y);
        // Adding 0.5 and truncating rounds to nearest, 99.5 giving 100. The clamp must precede the
        // cast, since converting a float outside the range of uint8_t is undefined.
        for (size_t x = 0; x < w; ++x) d[x] = uint8_t(std::clamp(acc[x] + 0.5f, 0.0f, 255.0f));
    }
    if (edge == Edge::CopyInPlace) copyEdgePixels<uint8_t>(src, dest, 1, roiX, roiY, kh, kw);
    return kvImageNoError;
}

vImage_Error vImageConvolve_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, void*, vImagePixelCount roiX,
                                     vImagePixelCount roiY, const int16_t* kernel, uint32_t kh, uint32_t kw,
                                     int32_t divisor, const Pixel_8888 background, vImage_Flags flags) {
    if (flags & kvImageGetTempBufferSize) return 0;
    Edge edge;
    if (vImage_Error e = edgeRule(flags, &edge)) return e;
    if (vImage_Error e = checkRegion(src, dest, 4, roiX, roiY)) return e;
    if (vImage_Error e = checkKernel(kernel, kh, kw)) return e;
    if (edge == Edge::Background && !background) return kvImageNullPointerArgument;

    // Stands in for a null background under the other edge rules, where paddedWindow never reads
    // it.
    const uint8_t zero[4] = {0, 0, 0, 0};
    Block<uint8_t> padded =
        paddedWindow<uint8_t>(src, dest, 4, roiX, roiY, kh, kw, edge, background ? background : zero);
    const size_t pw = dest->width + kw - 1;
    // The quotient helper needs a positive divisor, so the sign moves to the sum: a sum of 10 with
    // divisor −4 becomes −10 over 4, which rounds to −3.
    const long d = divisor == 0 ? 1 : std::labs(long(divisor));
    const long sign = divisor < 0 ? -1 : 1;
    const double inverse = 1.0 / double(d);
    const bool keepAlpha = flags & kvImageLeaveAlphaUnchanged;
    std::vector<int32_t> acc(dest->width * 4);
    // Everything is read from the padded copy, so the destination may be the source.
    for (size_t y = 0; y < dest->height; ++y) {
        accumulateRow(padded, pw, 4, y, kernel, kh, kw, dest->width, acc.data());
        uint8_t* o = row(dest, y);
        // The source pixel under the window's centre, taken from the padded copy because the
        // source row may already be overwritten when working in place.
        const uint8_t* centre = padded.data() + ((y + kh / 2) * pw + kw / 2) * 4;
        for (size_t i = 0; i < acc.size(); ++i) {
            const long q = roundedQuotient(long(acc[i]) * sign, d, inverse);
            // Each pixel has four samples with alpha first, so i & 3 is 0 exactly for alpha.
            o[i] = (keepAlpha && (i & 3) == 0) ? centre[i] : saturate8(q);
        }
    }
    if (edge == Edge::CopyInPlace) copyEdgePixels<uint8_t>(src, dest, 4, roiX, roiY, kh, kw);
    return kvImageNoError;
}

vImage_Error vImageConvolve_PlanarF(const vImage_Buffer* src, const vImage_Buffer* dest, void*, vImagePixelCount roiX,
                                    vImagePixelCount roiY, const float* kernel, uint32_t kh, uint32_t kw,
                                    Pixel_F background, vImage_Flags flags) {
    if (flags & kvImageGetTempBufferSize) return 0;
    Edge edge;
    if (vImage_Error e = edgeRule(flags, &edge)) return e;
    // The region check is given the bytes of a pixel, whereas the padding and summing below count
    // samples, one a pixel.
    if (vImage_Error e = checkRegion(src, dest, sizeof(float), roiX, roiY)) return e;
    if (vImage_Error e = checkKernel(kernel, kh, kw)) return e;

    Block<float> padded = paddedWindow<float>(src, dest, 1, roiX, roiY, kh, kw, edge, &background);
    const size_t pw = dest->width + kw - 1;
    // The sums build up directly in the destination row, with no rounding, clamping or divisor.
    for (size_t y = 0; y < dest->height; ++y)
        accumulateRow(padded, pw, 1, y, kernel, kh, kw, dest->width, reinterpret_cast<float*>(row(dest, y)));
    if (edge == Edge::CopyInPlace) copyEdgePixels<float>(src, dest, 1, roiX, roiY, kh, kw);
    return kvImageNoError;
}
