/*
 * Turns the pixel formats of images and bitmap contexts into premultiplied 0xAARRGGBB words and
 * back. A format description is first checked and reduced to a Layout, and the row converters then
 * follow that Layout without checking it again. A whole image is converted row by row into a
 * tightly packed buffer, and an attached mask goes through the same path before its coverage is
 * multiplied in. No state is kept between calls.
 */
#include "PixelLayout.h"

#include <algorithm>
#include <cmath>

namespace cgpixels {

// The checks run from general to specific: float and non-8-bit components go first, then the
// colour space decides which alpha and pixel sizes remain. Byte order is examined for 32-bit
// pixels only, since the other formats are read byte by byte in fixed order.
std::optional<Layout> layoutFor(size_t bitsPerComponent, size_t bitsPerPixel, const CGColorSpaceRef& space,
                                CGBitmapInfo info, bool forContext) {
    if (info & kCGBitmapFloatComponents) return std::nullopt;
    if (bitsPerComponent != 8) return std::nullopt;
    auto alpha = static_cast<CGImageAlphaInfo>(info & kCGBitmapAlphaInfoMask);
    CGBitmapInfo order = info & kCGBitmapByteOrderMask;
    Layout l;
    if (!space) {
        if (alpha != kCGImageAlphaOnly || bitsPerPixel != 8) return std::nullopt;
        l.kind = Layout::Alpha8;
        return l;
    }
    if (space->model() == kCGColorSpaceModelMonochrome) {
        if (bitsPerPixel != 8 || alpha != kCGImageAlphaNone) return std::nullopt;
        l.kind = Layout::Gray8;
        return l;
    }
    if (space->model() != kCGColorSpaceModelRGB) return std::nullopt;
    if (bitsPerPixel == 24) {
        // Packed R,G,B without alpha: images only.
        if (forContext || alpha != kCGImageAlphaNone) return std::nullopt;
        l.kind = Layout::RGB24;
        return l;
    }
    if (bitsPerPixel != 32) return std::nullopt;
    if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big && order != kCGBitmapByteOrder32Little)
        return std::nullopt;
    bool first;
    switch (alpha) {
    case kCGImageAlphaPremultipliedFirst:
    case kCGImageAlphaNoneSkipFirst:
    case kCGImageAlphaFirst: first = true; break;
    case kCGImageAlphaPremultipliedLast:
    case kCGImageAlphaNoneSkipLast:
    case kCGImageAlphaLast: first = false; break;
    default: return std::nullopt;
    }
    // Images may have straight alpha because rowToCairo multiplies it in. rowFromCairo has no step
    // that divides it out again, so a context must not get such a layout.
    if (forContext && (alpha == kCGImageAlphaFirst || alpha == kCGImageAlphaLast)) return std::nullopt;
    // Logical order in a big-endian word, then reversed for 32Little.
    int idx[4];  // a, r, g, b
    if (first) {
        idx[0] = 0;
        idx[1] = 1;
        idx[2] = 2;
        idx[3] = 3;
    } else {
        idx[1] = 0;
        idx[2] = 1;
        idx[3] = 2;
        idx[0] = 3;
    }
    // Mirroring the indices reverses the word: alpha-first a,r,g,b = 0,1,2,3 becomes 3,2,1,0,
    // which is B,G,R,A in memory.
    if (order == kCGBitmapByteOrder32Little)
        for (int& i : idx) i = 3 - i;
    l.kind = Layout::RGB32;
    l.a = idx[0];
    l.r = idx[1];
    l.g = idx[2];
    l.b = idx[3];
    // This must follow the reversal, which expects indices 0 to 3. The extra 1 keeps byte 0
    // distinguishable: it becomes -1, while plain negation would leave 0, a real alpha index.
    if (alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast) l.a = -(l.a + 1);  // skip byte
    // Skip formats count as premultiplied, so their colours pass through unscaled.
    l.premultiplied = !(alpha == kCGImageAlphaFirst || alpha == kCGImageAlphaLast);
    return l;
}

// The caller guarantees that src holds a full row in this layout and dst has room for width words;
// neither is checked here.
void rowToCairo(const Layout& l, const uint8_t* src, uint32_t* dst, size_t width) {
    switch (l.kind) {
    case Layout::RGB32:
        for (size_t x = 0; x < width; ++x, src += 4) {
            // A skipped byte is never read. Alpha becomes 255, so the clamp below cannot alter an
            // opaque pixel.
            unsigned a = l.a >= 0 ? src[l.a] : 255;
            unsigned r = src[l.r], g = src[l.g], b = src[l.b];
            if (!l.premultiplied) {
                // For example, red 200 at alpha 128 gives (25600 + 127) / 255 = 100.
                r = mulDiv255(r, a);
                g = mulDiv255(g, a);
                b = mulDiv255(b, a);
            } else if (r > a || g > a || b > a) {  // keep invalid premultiplied data in range
                r = std::min(r, a);
                g = std::min(g, a);
                b = std::min(b, a);
            }
            dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
        break;
    case Layout::RGB24:
        for (size_t x = 0; x < width; ++x, src += 3)
            dst[x] = 0xFF000000u | (uint32_t(src[0]) << 16) | (uint32_t(src[1]) << 8) | src[2];
        break;
    case Layout::Gray8:
        for (size_t x = 0; x < width; ++x) {
            uint32_t v = src[x];
            dst[x] = 0xFF000000u | (v << 16) | (v << 8) | v;
        }
        break;
    case Layout::Alpha8:
        // Only alpha is set; the colour bits stay 0, which is valid premultiplied black.
        for (size_t x = 0; x < width; ++x) dst[x] = uint32_t(src[x]) << 24;
        break;
    case Layout::Mask8:
        for (size_t x = 0; x < width; ++x) {
            // By default sample 0 paints, so 0 becomes alpha 255 and 255 becomes 0.
            uint32_t v = l.maskInverted ? src[x] : 255u - src[x];
            dst[x] = v << 24;
        }
        break;
    case Layout::Mask1:
        for (size_t x = 0; x < width; ++x) {
            // Bits are taken from the most significant end: pixel 9 is bit 6 of byte 1.
            bool bit = (src[x / 8] >> (7 - x % 8)) & 1;
            dst[x] = (bit == l.maskInverted) ? 0xFF000000u : 0;
        }
        break;
    }
}

// Colours are written as they are, still premultiplied.
void rowFromCairo(const Layout& l, const uint32_t* src, uint8_t* dst, size_t width) {
    switch (l.kind) {
    case Layout::RGB32:
        for (size_t x = 0; x < width; ++x, dst += 4) {
            uint32_t p = src[x];
            unsigned a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (l.a >= 0) {
                dst[l.a] = static_cast<uint8_t>(a);
            } else {
                // Undoes the skip encoding: -4 gives byte 3.
                dst[-l.a - 1] = 0xFF;
                // No alpha channel: the colour as composited over black.
            }
            dst[l.r] = static_cast<uint8_t>(r);
            dst[l.g] = static_cast<uint8_t>(g);
            dst[l.b] = static_cast<uint8_t>(b);
        }
        break;
    case Layout::RGB24:
        for (size_t x = 0; x < width; ++x, dst += 3) {
            dst[0] = static_cast<uint8_t>(src[x] >> 16);
            dst[1] = static_cast<uint8_t>(src[x] >> 8);
            dst[2] = static_cast<uint8_t>(src[x]);
        }
        break;
    case Layout::Gray8:
        for (size_t x = 0; x < width; ++x) {
            uint32_t p = src[x];
            unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // The weights add up to 256, so the shift divides by their sum and 128 rounds. White
            // gives 65408 >> 8 = 255, and (255, 128, 64) gives 40819 >> 8 = 159.
            dst[x] = static_cast<uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8);
        }
        break;
    case Layout::Alpha8:
    case Layout::Mask8:
    case Layout::Mask1:
        for (size_t x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(src[x] >> 24);
        break;
    }
}

namespace {

// Masks bypass layoutFor, which would refuse 1-bit samples. Passing false for other images admits
// straight alpha and packed 24-bit pixels.
std::optional<Layout> imageLayout(const CGImage& image) {
    if (image.isMask) {
        Layout l;
        l.kind = image.bitsPerComponent == 1 ? Layout::Mask1 : Layout::Mask8;
        l.maskInverted = image.decodeInverted;
        return l;
    }
    return layoutFor(image.bitsPerComponent, image.bitsPerPixel, image.colorSpace, image.bitmapInfo, false);
}

}  // namespace

std::vector<uint32_t> imageToCairo(const CGImage& image) {
    auto layout = imageLayout(image);
    // The vector starts zeroed, so an unsupported layout or missing bytes yields a fully
    // transparent image of the right size, not an error.
    std::vector<uint32_t> out(image.width * image.height);
    if (!layout || !image.bytes()) return out;
    const uint8_t* base = image.bytes();
    // Source rows advance by bytesPerRow, which skips padding; output rows advance by width.
    for (size_t y = 0; y < image.height; ++y)
        rowToCairo(*layout, base + y * image.bytesPerRow, out.data() + y * image.width, image.width);
    if (image.mask && !image.isMask) {
        // The mask's coverage (its alpha in Cairo words, or gray value for gray
        // masks) scales each pixel; masks of another size are sampled to fit.
        const CGImage& m = *image.mask;
        // The recursive call also applies a mask that a gray mask image may itself carry.
        std::vector<uint32_t> mw = imageToCairo(m);
        bool grayMask = !m.isMask;
        for (size_t y = 0; y < image.height; ++y) {
            // Scales by integer division: a mask 2 rows high over an image of 4 rows uses rows 0,
            // 0, 1, 1.
            size_t my = std::min(m.height - 1, y * m.height / image.height);
            for (size_t x = 0; x < image.width; ++x) {
                size_t mx = std::min(m.width - 1, x * m.width / image.width);
                uint32_t mp = mw[my * m.width + mx];
                // Gray pixels have equal colour bytes, so the lowest one is the gray value.
                unsigned cov = grayMask ? (mp & 0xFF) : (mp >> 24);
                uint32_t& p = out[y * image.width + x];
                // Alpha and colour are scaled by the same coverage, which keeps the pixel
                // premultiplied: 255 at coverage 128 becomes 128.
                p = (uint32_t(mulDiv255(p >> 24, cov)) << 24) | (uint32_t(mulDiv255((p >> 16) & 0xFF, cov)) << 16) |
                    (uint32_t(mulDiv255((p >> 8) & 0xFF, cov)) << 8) | mulDiv255(p & 0xFF, cov);
            }
        }
    }
    return out;
}

}  // namespace cgpixels
