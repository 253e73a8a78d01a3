/*
 * Keeps a texture as one zero-filled block of bytes, row 0 first and rows packed without padding,
 * and copies or fills pixels directly in it. make() rejects unsupported formats and sizes, and the
 * constructor relies on that, checking nothing itself. Region copies ignore the mipmap level and
 * refuse framebuffer-only textures, whereas fill() does not look at that flag, so clear passes
 * still reach them.
 */
#include <Metal/MTLTexture.h>

#include <Foundation/NSException.h>

#include <algorithm>
#include <cmath>
#include <cstring>

size_t MTLPixelFormatBytesPerPixel(MTLPixelFormat format) {
    switch (format) {
    case MTLPixelFormatR8Unorm: return 1;
    case MTLPixelFormatRGBA8Unorm:
    case MTLPixelFormatBGRA8Unorm: return 4;
    // Zero doubles as the mark of an unsupported format, which make() tests for.
    default: return 0;
    }
}

std::shared_ptr<MTLTextureDescriptor> MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormat format,
                                                                                               size_t width,
                                                                                               size_t height,
                                                                                               bool /*mipmapped*/) {
    auto d = std::make_shared<MTLTextureDescriptor>();
    d->setPixelFormat(format);
    d->setWidth(width);
    d->setHeight(height);
    return d;
}

namespace {
constexpr size_t kMaxTextureSide = 16384;
}

std::shared_ptr<MTLTexture> MTLTexture::make(MTLPixelFormat format, size_t width, size_t height,
                                             MTLTextureUsage usage) {
    // Checking both sides first also bounds the allocation: 16384 × 16384 at 4 bytes per pixel is
    // 1 GiB.
    if (MTLPixelFormatBytesPerPixel(format) == 0 || width == 0 || height == 0 || width > kMaxTextureSide ||
        height > kMaxTextureSide)
        return nullptr;
    return std::make_shared<MTLTexture>(format, width, height, usage);
}

// storage_ is sized from bytesPerRow_, so bytesPerRow_ must be declared before it in the class. A
// 4 × 2 BGRA texture gets 16 bytes per row and 32 in all.
MTLTexture::MTLTexture(MTLPixelFormat format, size_t width, size_t height, MTLTextureUsage usage)
    : format_(format),
      width_(width),
      height_(height),
      bytesPerRow_(width * MTLPixelFormatBytesPerPixel(format)),
      usage_(usage),
      storage_(bytesPerRow_ * height, 0) {}

namespace {

// Regions are accepted whole or not at all, never clipped. Touching the edge is fine: x 2 with
// width 2 fits a texture 4 wide, width 3 does not.
bool regionInside(const MTLTexture& t, const MTLRegion& r) {
    return r.size.width > 0 && r.size.height > 0 && r.origin.x + r.size.width <= t.width() &&
           r.origin.y + r.size.height <= t.height();
}

}  // namespace

void MTLTexture::replaceRegion(MTLRegion region, size_t, const void* bytes, size_t bytesPerRow) {
    if (framebufferOnly_) NSRaise("NSInternalInconsistencyException", "a framebuffer-only texture cannot be written");
    if (!bytes || !regionInside(*this, region)) return;
    size_t bpp = MTLPixelFormatBytesPerPixel(format_), rowLength = region.size.width * bpp;
    // The caller's stride may exceed the row length, as with padded rows, but not fall short of
    // it: 2 BGRA pixels need at least 8.
    if (bytesPerRow < rowLength) return;
    auto* src = static_cast<const uint8_t*>(bytes);
    // Each side advances by its own stride. In a BGRA texture 4 wide, a region at (1, 1) starts at
    // byte 1 × 16 + 1 × 4 = 20.
    for (size_t y = 0; y < region.size.height; ++y)
        std::memcpy(storage_.data() + (region.origin.y + y) * bytesPerRow_ + region.origin.x * bpp,
                    src + y * bytesPerRow, rowLength);
}

void MTLTexture::getBytes(void* bytes, size_t bytesPerRow, MTLRegion region, size_t) const {
    if (framebufferOnly_) NSRaise("NSInternalInconsistencyException", "a framebuffer-only texture cannot be read");
    // A refused read returns silently and leaves the caller's buffer as it was.
    if (!bytes || !regionInside(*this, region)) return;
    size_t bpp = MTLPixelFormatBytesPerPixel(format_), rowLength = region.size.width * bpp;
    if (bytesPerRow < rowLength) return;
    auto* dst = static_cast<uint8_t*>(bytes);
    for (size_t y = 0; y < region.size.height; ++y)
        std::memcpy(dst + y * bytesPerRow,
                    storage_.data() + (region.origin.y + y) * bytesPerRow_ + region.origin.x * bpp, rowLength);
}

void MTLTexture::fill(double red, double green, double blue, double alpha) {
    // NaN is turned into 0 first because clamp would let it through to lround. Halves round up:
    // 0.5 × 255 = 127.5 gives 128.
    auto byte = [](double v) { return uint8_t(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255)); };
    uint8_t r = byte(red), g = byte(green), b = byte(blue), a = byte(alpha);
    if (format_ == MTLPixelFormatR8Unorm) {
        std::fill(storage_.begin(), storage_.end(), r);
        return;
    }
    uint8_t px[4] = {r, g, b, a};
    // Only red and blue trade places: (1, 0.5, 0, 1) is stored as 0, 128, 255, 255.
    if (format_ == MTLPixelFormatBGRA8Unorm) px[0] = b, px[2] = r;
    uint32_t word;
    // Copying the bytes into a word keeps their memory order whatever the machine's endianness,
    // and lets whole pixels be filled at once.
    std::memcpy(&word, px, 4);
    auto* p = reinterpret_cast<uint32_t*>(storage_.data());
    std::fill(p, p + width_ * height_, word);
}
