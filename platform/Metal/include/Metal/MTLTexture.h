#pragma once
// Textures: 2D pixel storage the device renders into. The CPU is the device
// here, so a texture's memory is ordinary memory, rows top to bottom. A
// BGRA8Unorm texture holds bytes B,G,R,A per pixel: the layout the
// compositor paints from, so a presented drawable reaches the window without
// a copy.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum MTLPixelFormat : unsigned {
    MTLPixelFormatInvalid = 0,
    MTLPixelFormatR8Unorm = 10,
    MTLPixelFormatRGBA8Unorm = 70,
    MTLPixelFormatBGRA8Unorm = 80,
};

/// Bytes per pixel of a supported format, 0 for others.
size_t MTLPixelFormatBytesPerPixel(MTLPixelFormat format);

using MTLTextureUsage = unsigned;
inline constexpr MTLTextureUsage MTLTextureUsageUnknown = 0;
inline constexpr MTLTextureUsage MTLTextureUsageShaderRead = 1;
inline constexpr MTLTextureUsage MTLTextureUsageShaderWrite = 2;
inline constexpr MTLTextureUsage MTLTextureUsageRenderTarget = 4;

struct MTLOrigin {
    size_t x = 0, y = 0, z = 0;
};
struct MTLSize {
    size_t width = 0, height = 0, depth = 1;
};
struct MTLRegion {
    MTLOrigin origin;
    MTLSize size;
};
inline MTLRegion MTLRegionMake2D(size_t x, size_t y, size_t width, size_t height) {
    return {{x, y, 0}, {width, height, 1}};
}

class MTLTextureDescriptor {
public:
    static std::shared_ptr<MTLTextureDescriptor> texture2DDescriptorWithPixelFormat(MTLPixelFormat format, size_t width,
                                                                                    size_t height, bool mipmapped);
    MTLPixelFormat pixelFormat() const { return pixelFormat_; }
    void setPixelFormat(MTLPixelFormat f) { pixelFormat_ = f; }
    size_t width() const { return width_; }
    void setWidth(size_t w) { width_ = w; }
    size_t height() const { return height_; }
    void setHeight(size_t h) { height_ = h; }
    MTLTextureUsage usage() const { return usage_; }
    void setUsage(MTLTextureUsage u) { usage_ = u; }

private:
    MTLPixelFormat pixelFormat_ = MTLPixelFormatBGRA8Unorm;
    size_t width_ = 1, height_ = 1;
    MTLTextureUsage usage_ = MTLTextureUsageShaderRead;
};

class MTLTexture {
public:
    /// nullptr for an unsupported format or an empty or oversized texture.
    static std::shared_ptr<MTLTexture> make(MTLPixelFormat format, size_t width, size_t height, MTLTextureUsage usage);

    MTLPixelFormat pixelFormat() const { return format_; }
    size_t width() const { return width_; }
    size_t height() const { return height_; }
    MTLTextureUsage usage() const { return usage_; }
    /// A drawable's texture made for rendering only (the layer's
    /// framebufferOnly): it cannot be read or written but by render passes.
    bool isFramebufferOnly() const { return framebufferOnly_; }
    const std::string& label() const { return label_; }
    void setLabel(const std::string& l) { label_ = l; }

    /// Copies bytes into a region (rows of bytesPerRow, top row first).
    void replaceRegion(MTLRegion region, size_t mipmapLevel, const void* bytes, size_t bytesPerRow);
    /// Copies a region out (rows of bytesPerRow, top row first).
    void getBytes(void* bytes, size_t bytesPerRow, MTLRegion region, size_t mipmapLevel) const;

    // Storage, for the renderers of this platform (render passes, Core
    // Image, the compositor): rows top to bottom, bytesPerRow apart.
    size_t bytesPerRow() const { return bytesPerRow_; }
    uint8_t* bytes() { return storage_.data(); }
    const uint8_t* bytes() const { return storage_.data(); }
    /// Fills every pixel with the colour components (0…1, in R,G,B,A order)
    /// written in the texture's format.
    void fill(double red, double green, double blue, double alpha);
    /// Marks a drawable's texture (see isFramebufferOnly).
    void setFramebufferOnly(bool f) { framebufferOnly_ = f; }

    MTLTexture(MTLPixelFormat format, size_t width, size_t height, MTLTextureUsage usage);

private:
    MTLPixelFormat format_;
    size_t width_, height_, bytesPerRow_;
    MTLTextureUsage usage_;
    bool framebufferOnly_ = false;
    std::string label_;
    std::vector<uint8_t> storage_;
};
using MTLTextureRef = std::shared_ptr<MTLTexture>;
