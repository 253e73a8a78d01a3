#pragma once
// Packed 32-bit pictures into the planes the H.264 encoder takes, without
// swscale: its BGRA → 4:2:0 path is single-threaded and far slower than the
// simple fixed-point arithmetic below, which runs in parallel bands of rows.

#include <cstddef>
#include <cstdint>

namespace avmedia {

/// The planes of an 8-bit 4:2:0 picture: luma, then the two chroma planes at
/// half size (rounded up), each with its own bytes per row.
struct YUV420Planes {
    uint8_t* data[3] = {nullptr, nullptr, nullptr};
    int linesize[3] = {0, 0, 0};
    int width = 0, height = 0;  // of the luma plane
};

/// Converts `width` × `height` packed pixels (B,G,R,x bytes, or x,R,G,B with
/// `argb`) into `out` (BT.601 studio range, chroma the mean of each 2 × 2
/// block). `out` may be larger than the source by up to one column and one row
/// (even sizes for an odd source): the last source column and row are repeated
/// there. Reads no byte outside the source rows and writes none outside the
/// planes' `width` × `height` (chroma: half, rounded up).
void convertPackedToYUV420(const uint8_t* pixels, size_t stride, int width, int height, bool argb,
                           const YUV420Planes& out);

}  // namespace avmedia
