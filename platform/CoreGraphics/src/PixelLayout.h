#pragma once
// Byte layouts of images and bitmap contexts, and conversion of rows to and
// from Cairo's native pixels (32-bit words 0xAARRGGBB, premultiplied).

#include <cstddef>
#include <cstdint>
#include <optional>

#include <CoreGraphics/CGImage.h>

namespace cgpixels {

struct Layout {
    enum Kind { RGB32, RGB24, Gray8, Alpha8, Mask1, Mask8 } kind = RGB32;
    // RGB32: byte index of each channel within the 4-byte pixel; a negative alpha
    // index -(i+1) marks a skipped byte at i. RGB24 (images only): bytes R,G,B.
    int r = 0, g = 1, b = 2, a = 3;
    bool premultiplied = true;
    bool maskInverted = false;  // masks: a sample of 1 paints
    size_t bytesPerPixel() const { return kind == RGB32 ? 4 : kind == RGB24 ? 3 : 1; }
};

/// The layout for an image or context description; nullopt when unsupported.
/// `forContext` rejects non-premultiplied alpha, which contexts cannot draw into.
std::optional<Layout> layoutFor(size_t bitsPerComponent, size_t bitsPerPixel, const CGColorSpaceRef& space,
                                CGBitmapInfo info, bool forContext);

/// One row of `width` pixels into Cairo words.
void rowToCairo(const Layout& l, const uint8_t* src, uint32_t* dst, size_t width);
/// One row of Cairo words back into the layout (gray by luminance; alpha-only keeps alpha).
void rowFromCairo(const Layout& l, const uint32_t* src, uint8_t* dst, size_t width);

/// The whole image (with its attached mask applied) as Cairo words, width × height.
std::vector<uint32_t> imageToCairo(const CGImage& image);

inline uint8_t mulDiv255(unsigned a, unsigned b) { return static_cast<uint8_t>((a * b + 127) / 255); }

}  // namespace cgpixels
