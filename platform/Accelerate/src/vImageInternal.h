#pragma once
// Shared checks and row access of the vImage operations.

#include <Accelerate/vImage.h>

#include <algorithm>
#include <cstdint>

namespace vimage {

inline uint8_t* row(const vImage_Buffer* b, size_t y) { return static_cast<uint8_t*>(b->data) + y * b->rowBytes; }

/// A buffer with data, a size and rows long enough for `bytesPerPixel`.
inline vImage_Error checkBuffer(const vImage_Buffer* b, size_t bytesPerPixel) {
    if (!b || !b->data) return kvImageNullPointerArgument;
    if (b->rowBytes < b->width * bytesPerPixel) return kvImageInvalidParameter;
    return kvImageNoError;
}

/// Source and destination valid, and the destination's rectangle at the offset inside the source.
inline vImage_Error checkRegion(const vImage_Buffer* src, const vImage_Buffer* dest, size_t bytesPerPixel,
                                vImagePixelCount offsetX, vImagePixelCount offsetY) {
    if (vImage_Error e = checkBuffer(src, bytesPerPixel)) return e;
    if (vImage_Error e = checkBuffer(dest, bytesPerPixel)) return e;
    if (offsetX + dest->width > src->width || offsetY + dest->height > src->height)
        return kvImageRoiLargerThanInputBuffer;
    return kvImageNoError;
}

inline uint8_t saturate8(long v) { return uint8_t(std::clamp(v, 0L, 255L)); }

}  // namespace vimage
