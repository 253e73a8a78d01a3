// Erosion and dilation: per element position a shifted run of the source row
// is folded into the destination row with min or max (contiguous, so the
// compiler vectorises it); positions outside the source take no part.

#include "vImageInternal.h"

#include <cstring>
#include <vector>

namespace {

using namespace vimage;

// Each kernel value works as a weight: 255 folds the source in unchanged, 0 leaves that position
// out, and a value between moves the source towards the neutral end first. All argument checks
// come before the first write, so a rejected call leaves the destination untouched.
template <bool Erode>
vImage_Error morphology(const vImage_Buffer* src, const vImage_Buffer* dest, size_t channels, size_t roiX, size_t roiY,
                        const unsigned char* kernel, size_t kh, size_t kw, vImage_Flags flags) {
    if (vImage_Error e = checkRegion(src, dest, channels, roiX, roiY)) return e;
    if (!kernel) return kvImageNullPointerArgument;
    // Odd sides give the kernel a centre element, at kh / 2 and kw / 2. A side of 0 is even and is
    // rejected here too.
    if (!(kh & 1) || !(kw & 1)) return kvImageInvalidKernelSize;

    // Reading from a copy when the destination is the source; otherwise straight into it.
    vImage_Buffer copy = *src;
    // Must outlive both loops below, since src may point into it through copy.
    std::vector<uint8_t> copied;
    // In place, the memset below would wipe a row before it is read, and later rows would fold
    // already filtered neighbours.
    if (src->data == dest->data) {
        copied.assign(static_cast<const uint8_t*>(src->data),
                      static_cast<const uint8_t*>(src->data) + src->rowBytes * src->height);
        copy.data = copied.data();
        src = &copy;
    }
    const size_t w = dest->width;
    for (size_t y = 0; y < dest->height; ++y) {
        uint8_t* o = row(dest, y);
        // 255 is neutral for min and 0 for max, so the first sample folded in replaces it. Bytes
        // past w * channels in a row are not written.
        std::memset(o, Erode ? 255 : 0, w * channels);
        for (size_t ky = 0; ky < kh; ++ky) {
            // Signed, because the top of the kernel can lie above the source: y = 0, ky = 0, kh =
            // 3 and roiY = 0 give -1, which is skipped.
            const long sy = long(roiY + y + ky) - long(kh / 2);
            if (sy < 0 || sy >= long(src->height)) continue;
            const uint8_t* s = row(src, size_t(sy));
            for (size_t kx = 0; kx < kw; ++kx) {
                const unsigned k = kernel[ky * kw + kx];
                if (k == 0) continue;
                const long shift = long(roiX + kx) - long(kw / 2);  // source column of destination column 0
                // Keeps x + shift within the source row. With both widths 10, kw = 3 and roiX = 0,
                // kx = 0 gives shift -1 and columns 1 to 9, kx = 2 gives shift 1 and columns 0 to
                // 8.
                const long x0 = std::max(0L, -shift), x1 = std::min(long(w), long(src->width) - shift);
                if (x0 >= x1) continue;
                const uint8_t* __restrict in = s + (x0 + shift) * long(channels);
                uint8_t* __restrict dst = o + x0 * long(channels);
                const size_t n = size_t(x1 - x0) * channels;
                // For k = 200 the penalty is 55: a source byte of 100 counts as 155 in erosion and
                // as 45 in dilation. Results are held to 0 and 255, so they cannot wrap around.
                const unsigned penalty = 255 - k;
                if (penalty == 0) {
                    for (size_t i = 0; i < n; ++i) dst[i] = Erode ? std::min(dst[i], in[i]) : std::max(dst[i], in[i]);
                } else {
                    for (size_t i = 0; i < n; ++i) {
                        if constexpr (Erode)
                            dst[i] = uint8_t(std::min<unsigned>(dst[i], std::min(255u, in[i] + penalty)));
                        else
                            dst[i] = uint8_t(std::max<int>(dst[i], std::max(0, int(in[i]) - int(penalty))));
                    }
                }
            }
        }
    }
    // Byte 0 of each pixel was filtered with the rest and is now put back from the source at the
    // region's offset. In place, src is the copy, so the original alpha is still there.
    if (channels == 4 && (flags & kvImageLeaveAlphaUnchanged))
        for (size_t y = 0; y < dest->height; ++y) {
            uint8_t* o = row(dest, y);
            const uint8_t* s = row(src, roiY + y) + roiX * 4;
            for (size_t x = 0; x < w; ++x) o[x * 4] = s[x * 4];
        }
    return kvImageNoError;
}

}  // namespace

vImage_Error vImageErode_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, vImagePixelCount roiX,
                                 vImagePixelCount roiY, const unsigned char* kernel, vImagePixelCount kh,
                                 vImagePixelCount kw, vImage_Flags flags) {
    return morphology<true>(src, dest, 1, roiX, roiY, kernel, kh, kw, flags);
}

vImage_Error vImageErode_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImagePixelCount roiX,
                                  vImagePixelCount roiY, const unsigned char* kernel, vImagePixelCount kh,
                                  vImagePixelCount kw, vImage_Flags flags) {
    // Four channels only lengthen the runs; each byte is still compared with bytes of its own
    // channel.
    return morphology<true>(src, dest, 4, roiX, roiY, kernel, kh, kw, flags);
}

vImage_Error vImageDilate_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, vImagePixelCount roiX,
                                  vImagePixelCount roiY, const unsigned char* kernel, vImagePixelCount kh,
                                  vImagePixelCount kw, vImage_Flags flags) {
    return morphology<false>(src, dest, 1, roiX, roiY, kernel, kh, kw, flags);
}

vImage_Error vImageDilate_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImagePixelCount roiX,
                                   vImagePixelCount roiY, const unsigned char* kernel, vImagePixelCount kh,
                                   vImagePixelCount kw, vImage_Flags flags) {
    return morphology<false>(src, dest, 4, roiX, roiY, kernel, kh, kw, flags);
}
