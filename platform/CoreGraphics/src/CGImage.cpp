/*
 * Builds and converts bitmap images whose pixels live in a reference-counted data provider.
 * Creation checks the pixel layout and that the rows fit in the provider before an image is made.
 * Derived images, such as plain crops and masked or recoloured versions, start as a copy of the
 * image record that goes on sharing the same provider. Reading yields either Cairo words or
 * straight RGBA bytes, with direct loops for common 32-bit layouts and cgpixels::imageToCairo for
 * the rest. Where a mask or bit-packed pixels must be resolved first, the code makes a round trip
 * through CGImageCopyRGBA and CGImageCreateWithRGBA.
 */
#include <CoreGraphics/CGImage.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PixelLayout.h"

#include <CoreGraphics/CGContextCairo.h>

// data_ and size_ are read from owned_ after the move, so the class must declare owned_ ahead of
// both: members are initialised in declaration order, whatever the order written here.
CGDataProvider::CGDataProvider(std::vector<uint8_t> bytes)
    : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}

// Borrows the caller's memory without copying it, so the block must stay valid until the
// destructor hands it to the release callback.
CGDataProvider::CGDataProvider(void* info, const void* data, size_t size, ReleaseCallback release)
    : data_(static_cast<const uint8_t*>(data)), size_(size), info_(info), release_(std::move(release)) {}

CGDataProvider::~CGDataProvider() {
    // Providers over owned bytes are built without a callback, and a caller may pass an empty one,
    // hence the test.
    if (release_) release_(info_, data_, size_);
}

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback release) {
    // A null block is accepted when its size is zero. On this failure no provider exists, so the
    // release callback is not run and the caller keeps responsibility for `info`.
    if (!data && size > 0) return nullptr;
    return std::make_shared<CGDataProvider>(info, data, size, std::move(release));
}

CGDataProviderRef CGDataProviderCreateWithCFData(const NSData& data) { return std::make_shared<CGDataProvider>(data); }

NSData CGDataProviderCopyData(const CGDataProviderRef& provider) {
    if (!provider || !provider->bytes()) return {};
    return NSData(provider->bytes(), provider->bytes() + provider->size());
}

namespace {

// Rounds up to whole bytes, so a row of 10 one-bit pixels takes (10 + 7) / 8 = 2 bytes.
size_t minimumRowBytes(size_t width, size_t bitsPerPixel) { return (width * bitsPerPixel + 7) / 8; }

bool providerHolds(const CGDataProviderRef& provider, size_t offset, size_t height, size_t bytesPerRow,
                   size_t rowBytes) {
    // Height zero has to be refused before the next line, where height - 1 would wrap around.
    if (!provider || height == 0) return false;
    // The last row needs just its pixels, not its padding: 3 rows of 10 bytes at a stride of 16
    // need 2 * 16 + 10 = 42 bytes, not 48.
    size_t needed = offset + (height - 1) * bytesPerRow + rowBytes;
    return provider->size() >= needed;
}

}  // namespace

namespace {

// An image over `provider` once its rows are known to fit in it.
std::shared_ptr<CGImage> makeImage(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                                   size_t bytesPerRow, const CGDataProviderRef& provider, bool shouldInterpolate) {
    // bytesPerRow may exceed this minimum, which leaves padding at the end of a row, but may not
    // fall below it, or rows would overlap.
    size_t rowBytes = minimumRowBytes(width, bitsPerPixel);
    if (width == 0 || height == 0 || bytesPerRow < rowBytes ||
        !providerHolds(provider, 0, height, bytesPerRow, rowBytes))
        return nullptr;
    auto image = std::make_shared<CGImage>();
    image->width = width;
    image->height = height;
    image->bitsPerComponent = bitsPerComponent;
    image->bitsPerPixel = bitsPerPixel;
    image->bytesPerRow = bytesPerRow;
    image->provider = provider;
    image->shouldInterpolate = shouldInterpolate;
    return image;
}

}  // namespace

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                         const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo, const CGDataProviderRef& provider,
                         const CGFloat* /*decode*/, bool shouldInterpolate, CGColorRenderingIntent /*intent*/) {
    // Refuses formats the pixel code has no layout for, so that an image made here can later be
    // read by the same layoutFor lookup.
    if (!cgpixels::layoutFor(bitsPerComponent, bitsPerPixel, space, bitmapInfo, false)) return nullptr;
    auto image = makeImage(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, provider, shouldInterpolate);
    if (!image) return nullptr;
    image->colorSpace = space;
    image->bitmapInfo = bitmapInfo;
    return image;
}

CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, const CGDataProviderRef& provider, const CGFloat* decode,
                             bool shouldInterpolate) {
    // Masks hold one sample per pixel, either packed one bit each or one byte each. They get no
    // colour space, which is why the recolouring function turns them away.
    if (!((bitsPerComponent == 1 && bitsPerPixel == 1) || (bitsPerComponent == 8 && bitsPerPixel == 8))) return nullptr;
    auto image = makeImage(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, provider, shouldInterpolate);
    if (!image) return nullptr;
    image->bitmapInfo = kCGImageAlphaNone;
    image->isMask = true;
    // Just the order of the two decode values counts: {1, 0} inverts the mask, while {0, 1} or a
    // null array leaves it as it is.
    image->decodeInverted = decode && decode[0] > decode[1];
    return image;
}

CGImageRef CGImageCreateWithMask(const CGImageRef& image, const CGImageRef& mask) {
    if (!image || !mask || image->isMask) return nullptr;
    bool grayMask = mask->colorSpace && mask->colorSpace->model() == kCGColorSpaceModelMonochrome;
    // Two kinds of mask are taken: a real image mask, or an ordinary image in a monochrome colour
    // space.
    if (!mask->isMask && !grayMask) return nullptr;
    // The mask is set on a copy of the record, so the caller's image is left unchanged while both
    // share the pixel bytes.
    auto out = std::make_shared<CGImage>(*image);
    if (image->mask) {
        // Already masked: bake the first mask in, then attach the new one.
        auto baked = CGImageCreateWithRGBA(image->width, image->height, CGImageCopyRGBA(image), false);
        out = std::make_shared<CGImage>(*baked);
    }
    out->mask = mask;
    return out;
}

CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect) {
    if (!image) return nullptr;
    CGRect bounds = CGRectMake(0, 0, CGFloat(image->width), CGFloat(image->height));
    // Rounding outward comes before clipping, so partly covered pixels are kept: x = 1.5 with
    // width 3 becomes x = 1 with width 4. Clipping then keeps the values non-negative and within
    // the image, as the casts to size_t and the row arithmetic below require.
    CGRect r = CGRectIntersection(CGRectIntegral(rect), bounds);
    if (CGRectIsNull(r) || CGRectIsEmpty(r)) return nullptr;
    size_t x = static_cast<size_t>(r.origin.x), y = static_cast<size_t>(r.origin.y);
    size_t w = static_cast<size_t>(r.size.width), h = static_cast<size_t>(r.size.height);
    // The cheap crop moves only a byte offset. That cannot point into the middle of a byte, nor
    // would it shift an attached mask along with the pixels.
    if (image->mask || image->bitsPerPixel % 8 != 0) {
        // Masked or bit-packed images: crop a baked copy.
        auto rgba = CGImageCopyRGBA(image);
        std::vector<uint8_t> part(w * h * 4);
        // The baked copy is packed with no row padding, so its stride is image->width pixels and
        // not bytesPerRow.
        for (size_t row = 0; row < h; ++row)
            std::copy_n(rgba.begin() + ((y + row) * image->width + x) * 4, w * 4, part.begin() + row * w * 4);
        return CGImageCreateWithRGBA(w, h, part, false);
    }
    auto out = std::make_shared<CGImage>(*image);
    out->width = w;
    out->height = h;
    // The crop keeps the parent's bytesPerRow and provider, and just its first pixel moves. At x =
    // 3, y = 2 with a stride of 64 and 32-bit pixels, the offset grows by 2 * 64 + 3 * 4 = 140
    // bytes. Adding to the existing offset lets a crop be cropped again.
    out->byteOffset = image->byteOffset + y * image->bytesPerRow + x * (image->bitsPerPixel / 8);
    return out;
}

CGImageRef CGImageCreateCopy(const CGImageRef& image) {
    if (!image) return nullptr;
    auto out = std::make_shared<CGImage>(*image);
    // A copy owns its bytes so later changes to a borrowed buffer do not reach it.
    size_t size = (image->height - 1) * image->bytesPerRow + minimumRowBytes(image->width, image->bitsPerPixel);
    // The copied range begins at the image's own first pixel, so a crop takes along none of the
    // rows above it, and the old offset must be reset to zero. The stride is unchanged, so padding
    // between rows is copied too.
    out->provider = std::make_shared<CGDataProvider>(std::vector<uint8_t>(image->bytes(), image->bytes() + size));
    out->byteOffset = 0;
    return out;
}

CGImageRef CGImageCreateCopyWithColorSpace(const CGImageRef& image, const CGColorSpaceRef& space) {
    if (!image || !space || image->isMask || !image->colorSpace) return nullptr;
    // The sample values are kept and merely read in the new space, so both spaces must have the
    // same number of components for the pixel layout to remain valid.
    if (space->numberOfComponents() != image->colorSpace->numberOfComponents()) return nullptr;
    auto out = std::make_shared<CGImage>(*image);
    out->colorSpace = space;
    return out;
}

size_t CGImageGetWidth(const CGImageRef& image) { return image ? image->width : 0; }
size_t CGImageGetHeight(const CGImageRef& image) { return image ? image->height : 0; }
size_t CGImageGetBitsPerComponent(const CGImageRef& image) { return image ? image->bitsPerComponent : 0; }
size_t CGImageGetBitsPerPixel(const CGImageRef& image) { return image ? image->bitsPerPixel : 0; }
size_t CGImageGetBytesPerRow(const CGImageRef& image) { return image ? image->bytesPerRow : 0; }
CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& image) { return image ? image->colorSpace : nullptr; }
CGBitmapInfo CGImageGetBitmapInfo(const CGImageRef& image) { return image ? image->bitmapInfo : 0; }
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& image) {
    return image ? static_cast<CGImageAlphaInfo>(image->bitmapInfo & kCGBitmapAlphaInfoMask) : kCGImageAlphaNone;
}
CGDataProviderRef CGImageGetDataProvider(const CGImageRef& image) { return image ? image->provider : nullptr; }
bool CGImageIsMask(const CGImageRef& image) { return image && image->isMask; }
bool CGImageGetShouldInterpolate(const CGImageRef& image) { return image && image->shouldInterpolate; }

namespace {

// One run of opaque 32-bit pixels to bytes R,G,B,0xFF, taking red, green and
// blue from bytes r, g and b of each source pixel. Whole pixels are moved as
// little-endian words, with shifts the same for every pixel, so the loop
// vectorises.
void reorderOpaqueRow(const uint8_t* src, uint8_t* dst, size_t pixels, int r, int g, int b) {
    // Byte positions become shift counts. With r, g, b = 2, 1, 0, source bytes 11 22 33 00 (hex)
    // load as 0x00332211 and leave as 0xFF112233, which is stored as 33 22 11 FF.
    const unsigned rs = unsigned(r) * 8, gs = unsigned(g) * 8, bs = unsigned(b) * 8;
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t w;
        std::memcpy(&w, src + i * 4, 4);
        const uint32_t o = ((w >> rs) & 0xFFu) | (((w >> gs) & 0xFFu) << 8) | (((w >> bs) & 0xFFu) << 16) | 0xFF000000u;
        // Each pixel is loaded in full before its result is stored at the same index, so src and
        // dst may be the same buffer. The rvalue overload of CGImageCreateWithRGBA relies on this.
        std::memcpy(dst + i * 4, &o, 4);
    }
}

// One row of premultiplied 32-bit pixels in `l` to straight bytes R,G,B,A. Colour above alpha
// (invalid premultiplied data) is held to alpha first, as when drawing.
void unpremultiplyRow(const uint8_t* src, uint8_t* dst, size_t pixels, const cgpixels::Layout& l) {
    for (size_t i = 0; i < pixels; ++i, src += 4, dst += 4) {
        const unsigned a = src[l.a];
        if (a == 255) {
            dst[0] = src[l.r], dst[1] = src[l.g], dst[2] = src[l.b], dst[3] = 255;
            continue;
        }
        dst[3] = uint8_t(a);
        // Zero alpha is handled apart because the division below would divide by zero. Such pixels
        // come out as transparent black.
        if (a == 0) {
            dst[0] = dst[1] = dst[2] = 0;
            continue;
        }
        const unsigned c[3] = {std::min<unsigned>(src[l.r], a), std::min<unsigned>(src[l.g], a),
                               std::min<unsigned>(src[l.b], a)};
        // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (64 * 255 + 64) / 128 =
        // 128. Holding the colour to alpha beforehand keeps the quotient within 255.
        for (int k = 0; k < 3; ++k) dst[k] = uint8_t((c[k] * 255 + a / 2) / a);
    }
}

// Input is straight R,G,B,A and output is B,G,R,A, so red and blue change places while each colour
// is scaled by alpha.
void premultiplyToBGRA(const uint8_t* rgba, uint8_t* bytes, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* s = &rgba[i * 4];
        uint8_t* d = &bytes[i * 4];
        uint8_t a = s[3];
        d[0] = cgpixels::mulDiv255(s[2], a);
        d[1] = cgpixels::mulDiv255(s[1], a);
        d[2] = cgpixels::mulDiv255(s[0], a);
        d[3] = a;
    }
}

}  // namespace

std::vector<uint32_t> CGImageCopyCairoPixels(const CGImageRef& image) {
    return image ? cgpixels::imageToCairo(*image) : std::vector<uint32_t>();
}

// Returns straight, not premultiplied, R,G,B,A bytes with width * 4 bytes per row and no padding,
// or an empty vector for a null image.
std::vector<uint8_t> CGImageCopyRGBA(const CGImageRef& image) {
    if (!image) return {};
    if (!image->mask && !image->isMask && image->bytes()) {
        // Opaque 32-bit pixels need no premultiplication undone: the channels
        // are only reordered, straight from the image's bytes.
        auto layout = cgpixels::layoutFor(image->bitsPerComponent, image->bitsPerPixel, image->colorSpace,
                                          image->bitmapInfo, false);
        // A negative alpha position means the layout has no alpha channel, so the fourth source
        // byte is ignored and 0xFF is written.
        if (layout && layout->kind == cgpixels::Layout::RGB32 && layout->a < 0) {
            std::vector<uint8_t> out(image->width * image->height * 4);
            for (size_t y = 0; y < image->height; ++y)
                reorderOpaqueRow(image->bytes() + y * image->bytesPerRow, &out[y * image->width * 4], image->width,
                                 layout->r, layout->g, layout->b);
            return out;
        }
        // Premultiplied 32-bit pixels: one pass from the image's bytes, full-alpha pixels only
        // reordered (the same values the route through Cairo words gives).
        if (layout && layout->kind == cgpixels::Layout::RGB32 && layout->premultiplied) {
            std::vector<uint8_t> out(image->width * image->height * 4);
            for (size_t y = 0; y < image->height; ++y)
                unpremultiplyRow(image->bytes() + y * image->bytesPerRow, &out[y * image->width * 4], image->width,
                                 *layout);
            return out;
        }
    }
    // The general route covers masked images, image masks and the remaining layouts. Its words
    // carry alpha in the top byte, then red, green and blue, with the colours premultiplied.
    std::vector<uint32_t> words = cgpixels::imageToCairo(*image);
    std::vector<uint8_t> out(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
        uint32_t p = words[i];
        unsigned a = p >> 24;
        uint8_t* d = &out[i * 4];
        d[3] = static_cast<uint8_t>(a);
        if (a == 0) {
            d[0] = d[1] = d[2] = 0;
        } else {
            d[0] = static_cast<uint8_t>((((p >> 16) & 0xFF) * 255 + a / 2) / a);
            d[1] = static_cast<uint8_t>((((p >> 8) & 0xFF) * 255 + a / 2) / a);
            d[2] = static_cast<uint8_t>(((p & 0xFF) * 255 + a / 2) / a);
        }
    }
    return out;
}

CGImageRef CGImageCreateWithRGBA(size_t width, size_t height, const std::vector<uint8_t>& rgba, bool opaque) {
    // A buffer longer than needed is accepted and its tail ignored; a shorter one would be read
    // past its end.
    if (width == 0 || height == 0 || rgba.size() < width * height * 4) return nullptr;
    // Stored as the platform stores decoded images: 32-bit little-endian words
    // with alpha first, i.e. bytes B,G,R,A (premultiplied) or B,G,R,x (opaque).
    std::vector<uint8_t> bytes(width * height * 4);
    if (opaque) {
        // Swapping the first and third bytes turns R,G,B into B,G,R. The source alpha is not
        // consulted, so an opaque image is opaque whatever its fourth bytes hold.
        reorderOpaqueRow(rgba.data(), bytes.data(), width * height, 2, 1, 0);
    } else {
        premultiplyToBGRA(rgba.data(), bytes.data(), width * height);
    }
    CGBitmapInfo info =
        (opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Little;
    return CGImageCreate(width, height, 8, 32, width * 4, CGColorSpaceCreateDeviceRGB(), info,
                         std::make_shared<CGDataProvider>(std::move(bytes)), nullptr, true, kCGRenderingIntentDefault);
}

CGImageRef CGImageCreateWithRGBA(size_t width, size_t height, std::vector<uint8_t>&& rgba, bool opaque) {
    // The buffer is reused just for opaque pixels of exactly the right size. Other cases,
    // including the failing ones, go to the copying overload, which does the checks.
    if (!opaque || width == 0 || height == 0 || rgba.size() != width * height * 4)
        return CGImageCreateWithRGBA(width, height, static_cast<const std::vector<uint8_t>&>(rgba), opaque);
    reorderOpaqueRow(rgba.data(), rgba.data(), width * height, 2, 1, 0);
    return CGImageCreate(width, height, 8, 32, width * 4, CGColorSpaceCreateDeviceRGB(),
                         kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little,
                         std::make_shared<CGDataProvider>(std::move(rgba)), nullptr, true, kCGRenderingIntentDefault);
}

bool CGImageIsOpaque(const CGImageRef& image) {
    if (!image || image->isMask) return false;
    if (!image->mask) {
        auto alpha = CGImageGetAlphaInfo(image);
        if (alpha == kCGImageAlphaNone || alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast)
            return true;
    }
    // With a mask or an alpha channel the pixels decide, so an image that has alpha still counts
    // as opaque when each converted value is 255. This converts the whole image, so it costs far
    // more than the test above.
    for (uint32_t p : cgpixels::imageToCairo(*image))
        if ((p >> 24) != 0xFF) return false;
    return true;
}
