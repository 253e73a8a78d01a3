#pragma once
// Images: immutable rasters over a data provider, described by size, bits
// per component and pixel, row bytes, colour space and bitmap info.
//
// Bitmap info = alpha info (low 5 bits) | byte order. With the default byte
// order 8-bit components are stored in the order the alpha info names:
//   kCGImageAlphaPremultipliedFirst            bytes A,R,G,B
//   kCGImageAlphaPremultipliedLast (1)         bytes R,G,B,A
//   kCGImageAlphaNoneSkipFirst / SkipLast      bytes x,R,G,B / R,G,B,x
// kCGBitmapByteOrder32Big is the same as the default; kCGBitmapByteOrder32Little
// reverses each 32-bit pixel:
//   PremultipliedFirst | 32Little (8194)       bytes B,G,R,A (Cairo's order on little-endian machines)
//   PremultipliedLast  | 32Little (8193)       bytes A,B,G,R
//   PremultipliedLast  | 32Big    (16385)      bytes R,G,B,A

#include <cstdint>
#include <memory>
#include <vector>

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreGraphics/CGGeometry.h>

enum CGImageAlphaInfo : uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
};

using CGBitmapInfo = uint32_t;
inline constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
inline constexpr CGBitmapInfo kCGBitmapFloatComponents = 1u << 8;
inline constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
inline constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Little = 1u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Big = 3u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 4u << 12;

enum CGColorRenderingIntent { kCGRenderingIntentDefault = 0 };

class CGImage {
public:
    size_t width = 0;
    size_t height = 0;
    size_t bitsPerComponent = 0;
    size_t bitsPerPixel = 0;
    size_t bytesPerRow = 0;
    CGColorSpaceRef colorSpace;  // nullptr for masks and alpha-only images
    CGBitmapInfo bitmapInfo = 0;
    CGDataProviderRef provider;
    bool isMask = false;
    bool shouldInterpolate = true;
    /// Decode array of a mask: {0,1} (default: sample 0 paints) or {1,0}.
    bool decodeInverted = false;
    /// Byte offset of the first pixel in the provider (set by crops that share bytes).
    size_t byteOffset = 0;
    /// The mask attached by CGImageCreateWithMask (nullptr when none).
    std::shared_ptr<const CGImage> mask;

    const uint8_t* bytes() const { return provider ? provider->bytes() + byteOffset : nullptr; }
};

using CGImageRef = std::shared_ptr<const CGImage>;

/// nullptr for an unsupported layout (8-bit components; 8-bit gray or alpha-only,
/// 32-bit RGB with or without alpha, 24-bit R,G,B without alpha) or a provider too small for height × bytesPerRow.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                         const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo, const CGDataProviderRef& provider,
                         const CGFloat* decode, bool shouldInterpolate, CGColorRenderingIntent intent);
/// A stencil mask of 1 or 8 bits per pixel: with the default decode a sample of 0
/// paints and the maximum sample masks out.
CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, const CGDataProviderRef& provider, const CGFloat* decode,
                             bool shouldInterpolate);
/// `image` masked by `mask`: an image mask (sample 0 paints) or a gray image
/// (its values are the alpha: white shows, black hides). nullptr when either is
/// nullptr, the image is itself a mask, or the mask is neither.
CGImageRef CGImageCreateWithMask(const CGImageRef& image, const CGImageRef& mask);
/// The part of the image inside `rect` (pixel coordinates, origin top-left),
/// intersected with the image bounds and made integral; nullptr when empty.
CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect);
CGImageRef CGImageCreateCopy(const CGImageRef& image);
CGImageRef CGImageCreateCopyWithColorSpace(const CGImageRef& image, const CGColorSpaceRef& space);
inline void CGImageRelease(const CGImageRef&) {}
inline CGImageRef CGImageRetain(const CGImageRef& image) { return image; }

size_t CGImageGetWidth(const CGImageRef& image);
size_t CGImageGetHeight(const CGImageRef& image);
size_t CGImageGetBitsPerComponent(const CGImageRef& image);
size_t CGImageGetBitsPerPixel(const CGImageRef& image);
size_t CGImageGetBytesPerRow(const CGImageRef& image);
CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& image);
CGBitmapInfo CGImageGetBitmapInfo(const CGImageRef& image);
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& image);
CGDataProviderRef CGImageGetDataProvider(const CGImageRef& image);
bool CGImageIsMask(const CGImageRef& image);
bool CGImageGetShouldInterpolate(const CGImageRef& image);

// Pixel access for the codecs and the image filters of this platform.

/// Straight (not premultiplied) RGBA bytes, width × 4 per row, of any supported
/// image; an attached mask multiplies the alpha. Gray expands to RGB; alpha-only
/// and masks give black with their coverage as alpha. Empty for nullptr.
std::vector<uint8_t> CGImageCopyRGBA(const CGImageRef& image);
/// An image over a copy of straight RGBA bytes (width × 4 per row), stored in
/// the layout decoded images have: device RGB, rows of width × 4 bytes, bytes
/// B,G,R,A premultiplied (kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little)
/// or, when `opaque`, B,G,R,x (kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little).
CGImageRef CGImageCreateWithRGBA(size_t width, size_t height, const std::vector<uint8_t>& rgba, bool opaque);
/// The same, taking the bytes over: an opaque picture is reordered where it
/// lies, without a copy.
CGImageRef CGImageCreateWithRGBA(size_t width, size_t height, std::vector<uint8_t>&& rgba, bool opaque);
/// Whether every pixel of the image is opaque.
bool CGImageIsOpaque(const CGImageRef& image);
