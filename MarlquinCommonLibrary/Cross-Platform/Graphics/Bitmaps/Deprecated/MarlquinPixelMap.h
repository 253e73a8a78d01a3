#pragma once
// MarlquinPixelMap: the library's CPU bitmap, width x height 32-bit pixels.
//
// Layout (the live renderer and the image utilities rely on it): 4 bytes a pixel in
// memory order A, R, G, B, colour premultiplied by alpha; rows packed at exactly
// 4 * width bytes; row 0 is the top row; pixel (x, y) starts at byte 4 * (y * width + x).
// A "fast colour" is one pixel's word read as a little-endian number: bits 0-7 A,
// 8-15 R, 16-23 G, 24-31 B (opaque white 0xFFFFFFFF, opaque red 0x0000FFFF).
//
// The pixels live inside a Core Graphics bitmap context (cgctx) in that layout, so the
// same memory can be drawn into, read pixel by pixel, wrapped by images or snapshotted.
// Readers return 0 for coordinates outside the map; writers ignore them.

#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGImage.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MarlquinPixelMap;
class UIImage;
using MarlquinPixelMapRef = std::shared_ptr<MarlquinPixelMap>;

class MarlquinPixelMap {
public:
    /// Largest pixel count a map may have (a 16384 x 16384 map).
    static constexpr int64_t kMaxPixels = int64_t(1) << 28;

    /// A map of the size (components truncated), cleared to transparent black; nullptr
    /// for a side below 1 or a size over kMaxPixels.
    static MarlquinPixelMapRef initWithSize(CGSize size);
    /// A context of A, R, G, B premultiplied bytes, rows of 4 x width, over `buffer` when
    /// given (it must hold 4 x width x height bytes and stays the caller's, also when the
    /// context cannot be made) or over memory of the context's own. nullptr for a side
    /// below 1 or a size over kMaxPixels, with a message on the standard error stream.
    static CGContextRef newARGBBitmapContext(CGSize size, void* buffer = nullptr);
    /// A map of the image's pixel size with the image drawn into it; nullptr for no image.
    static MarlquinPixelMapRef initWithImage(const CGImageRef& image);

    ~MarlquinPixelMap();
    MarlquinPixelMap(const MarlquinPixelMap&) = delete;
    MarlquinPixelMap& operator=(const MarlquinPixelMap&) = delete;

    MarlquinPixelMapRef copy() const;
    MarlquinPixelMapRef mutableCopy() const { return copy(); }
    /// This map stretched over a new size (bilinear).
    MarlquinPixelMapRef copyWithNewSize(CGSize size) const;
    /// A 3 x 3 Gaussian blur, lane by lane, edges repeated. A sigma that is not positive
    /// gives an unblurred copy (the weights would be undefined).
    MarlquinPixelMapRef copyWithGaussianBlur(float sigma) const;

    // Images (snapshots of the context, or images over the pixel words).
    CGImageRef copyCGImage() const;
    /// An image over the pixel words: copied, or (copy false) reading the map's buffer in
    /// place, so it must not outlive the map.
    CGImageRef CGImage(bool copy) const;
    std::shared_ptr<UIImage> copyUIImage() const;
    std::shared_ptr<UIImage> copyUIImageAtScreenScale() const;
    std::shared_ptr<UIImage> copyMQImage() const { return copyUIImage(); }
    std::shared_ptr<UIImage> copyMQImageAtScreenScale() const { return copyUIImageAtScreenScale(); }
    /// Writes the PNG of the map into the temporary folder under the name's last path
    /// component (a name cannot reach outside that folder).
    bool debugDumpToTmp(const std::string& fileName) const;
    bool saveToPath(const std::string& folder, const std::string& name) const;

    // Pixel access.
    uint32_t fastColorForPixelX(int64_t x, int64_t y) const;
    void setPixelX(int64_t x, int64_t y, uint32_t fastColor);
    /// Stores the low bytes as A, R, G, B, without conversion.
    void setPixelX(int64_t x, int64_t y, int red, int green, int blue, int alpha);
    /// Components R, G, B, A of the colour (0..1) times 255, truncated, not premultiplied.
    void setPixelX(int64_t x, int64_t y, const CGColorRef& color);
    /// A colour in the map's colour space with the stored bytes / 255; nullptr outside.
    CGColorRef CGColorForPixelX(int64_t x, int64_t y) const;

    // Fills and drawing.
    void clearWithColor(uint32_t fastColor);
    void replaceColor(uint32_t color, uint32_t withColor);
    /// Row y from max(xStart, 0) to min(xEnd, width - 1), both ends inclusive.
    void fillRowXStart(int64_t xStart, int64_t xEnd, int64_t y, uint32_t fastColor);
    void fillRowXStart(int64_t xStart, int64_t xEnd, int64_t y, int red, int green, int blue, int alpha);
    /// One-pixel midpoint circle outline / filled disc; pixels outside are skipped.
    void drawRasterCircleAtX(int64_t cx, int64_t cy, int64_t radius, uint32_t fastColor);
    void fillRasterCircleAtX(int64_t cx, int64_t cy, int64_t radius, uint32_t fastColor);
    void drawRasterCircleAtX(int64_t cx, int64_t cy, int64_t radius, const CGColorRef& color);
    void fillRasterCircleAtX(int64_t cx, int64_t cy, int64_t radius, const CGColorRef& color);
    /// Blends the colour into the map through the mask's A bytes, mask placed at (x, y).
    void fillAtX(int64_t x, int64_t y, const MarlquinPixelMap& mask, uint32_t fastColor);

    // Rectangles.
    /// The pixels of the rectangle's intersection with the map, packed at the
    /// intersection's width, in a buffer of 4 x trunc(rect width x rect height) bytes
    /// (zeros beyond the copied pixels); nullopt for an empty intersection or a request
    /// over kMaxPixels.
    std::optional<std::vector<uint8_t>> copyRect(CGRect rect) const;
    /// The reverse of copyRect; nothing happens when data holds fewer bytes than the
    /// intersection needs.
    void setRect(CGRect rect, const std::vector<uint8_t>& data);

    // Accessors.
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    /// Records a new dimension only (nothing is reallocated). Over the map's own buffer a
    /// dimension whose area would not fit the buffer is ignored; over a buffer installed
    /// with setPixelData the caller keeps width x height within it.
    void setWidth(int64_t w) {
        if (w >= 0 && (doNotFree_ || w * height_ <= capacity_)) width_ = w;
    }
    void setHeight(int64_t h) {
        if (h >= 0 && (doNotFree_ || width_ * h <= capacity_)) height_ = h;
    }
    CGSize size() const { return CGSize{double(width_), double(height_)}; }
    uint8_t* pixelData() const { return pixelData_; }
    const CGContextRef& cgctx() const { return cgctx_; }
    void setCgctx(CGContextRef context) { cgctx_ = std::move(context); }
    const CGColorSpaceRef& colorSpace() const { return colorSpace_; }
    /// Makes the caller's buffer the one every pixel operation uses; the map then frees
    /// no buffer (its own is kept until the map goes, for snapshots of the context).
    void setPixelData(uint8_t* data);
    bool doNotFree() const { return doNotFree_; }
    size_t byteCount() const { return size_t(width_) * size_t(height_) * 4; }

private:
    MarlquinPixelMap() = default;
    static MarlquinPixelMapRef allocate(int64_t width, int64_t height);
    uint32_t* words() const { return reinterpret_cast<uint32_t*>(pixelData_); }
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    void plot(int64_t x, int64_t y, uint32_t c) {
        if (inside(x, y)) words()[y * width_ + x] = c;
    }

    CGContextRef cgctx_;            // the bitmap context over buffer_
    CGColorSpaceRef colorSpace_;    // device RGB
    uint8_t* buffer_ = nullptr;     // the map's own allocation
    uint8_t* pixelData_ = nullptr;  // what pixel operations use
    bool doNotFree_ = false;
    int64_t width_ = 0;
    int64_t height_ = 0;
    int64_t capacity_ = 0;  // pixels in buffer_
};

/// The fast colour of a colour's components (R, G, B, A in 0..1, times 255 truncated).
uint32_t MQFastColorFromCGColor(const CGColorRef& color);

/// Packs bytes into a fast colour.
inline uint32_t MQFastColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(a) | (uint32_t(r) << 8) | (uint32_t(g) << 16) | (uint32_t(b) << 24);
}

extern "C" {
/// The word at x + y * width of a raw pixel array, 0 outside width x height.
uint32_t fastColorForPixel(int64_t x, int64_t y, int64_t width, int64_t height, const uint32_t* pixels);
}
