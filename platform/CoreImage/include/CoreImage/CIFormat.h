#pragma once
// Pixel formats for bitmaps read into or rendered out of Core Image.
// 8-bit formats hold premultiplied colour; R8 and L8 read as an opaque grey
// (R8: red only), A8 as alpha only.

#include <cstddef>

enum CIFormat : int {
    kCIFormatRGBA8 = 1,
    kCIFormatBGRA8,
    kCIFormatARGB8,
    kCIFormatABGR8,
    kCIFormatR8,
    kCIFormatL8,
    kCIFormatA8,
    kCIFormatRGBAf,
    kCIFormatRGBAh,
    kCIFormatRf,
};

/// Bytes per pixel of a format (0 for an unknown one).
size_t CIFormatBytesPerPixel(CIFormat format);
