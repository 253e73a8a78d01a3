/*
 * Stores a bitmap in one malloc'd byte buffer and converts, copies, reads and draws its pixels.
 * New maps come from initWithSize, which obtains the buffer, builds the map and then wraps a Core
 * Graphics context round the same memory. Pixel loops and context drawing therefore share one
 * store, and what one writes the other sees. Operations on whole pixels fetch the buffer through
 * bitmapBufferARGB and do nothing when it returns nullptr. Rectangle operations first clip to the
 * map with intersectionSpan, and the image bridges hand the buffer to Core Graphics or Core Image.
 */
#include "MQPixelMap.h"

#include "MarlquinImageUtilities.h"

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreImage/CIContext.h>
#include <CoreImage/CIImage.h>
#include <UIKit/UIImage.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

MQPixelMap::MQPixelMap(CGSize size, uint64_t channelCount, uint8_t* buffer)
    : buffer_(buffer), channelCount_(channelCount), size_(size) {}

MQPixelMap::~MQPixelMap() {
    // The context draws into buffer_, so it goes before the memory does. The release uses free(),
    // which is why a buffer handed in must come from malloc.
    context_.reset();
    std::free(buffer_);
}

// Returns nullptr when the allocation fails. A buffer allocated here is left uninitialised, so
// callers clear or fill it before reading.
MQPixelMap::Ref MQPixelMap::initWithSize(CGSize size, uint64_t channelCount, uint8_t* buffer) {
    if (!buffer) {
        // The product is taken before truncation, so fractional sizes still cover byteCount(): 3.5
        // × 2 × 4 allocates 28 bytes while byteCount() is 3 × 2 × 4 = 24. An empty size asks for 1
        // byte, because malloc(0) may return null and would look like a failure.
        double bytes = size.width * size.height * double(channelCount);
        buffer = static_cast<uint8_t*>(std::malloc(bytes > 0 ? size_t(bytes) : 1));
        if (!buffer) return nullptr;
    }
    // std::make_shared cannot reach the private constructor. The shared owner is also what lets
    // shared_from_this work later.
    Ref map(new MQPixelMap(size, channelCount, buffer));
    map->createCGContext();
    return map;
}

MQPixelMap::Ref MQPixelMap::initWithCGImage(const CGImageRef& image) {
    if (!image) return nullptr;
    const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
    Ref map = initWithSize(CGSizeMake(CGFloat(w), CGFloat(h)), 4);
    // An image without pixels gets no context, and the map is returned with nothing drawn.
    if (!map || !map->context_) return map;
    CGRect all = CGRectMake(0, 0, CGFloat(w), CGFloat(h));
    // The new buffer holds arbitrary bytes, and drawing blends translucent pixels over what is
    // there, so it has to be zeroed first.
    CGContextClearRect(map->context_, all);
    CGContextDrawImage(map->context_, all, image);
    return map;
}

MQPixelMap::Ref MQPixelMap::emptyImageWithSameSizeAs(const MQPixelMap& map, uint64_t numberOfChannels) {
    return initWithSize(map.size_, numberOfChannels);
}

MQPixelMap::Ref MQPixelMap::sameSizeMap(uint64_t channels) const { return initWithSize(size_, channels); }

MQPixelMap::Ref MQPixelMap::ARGBFromGray(const MQPixelMap& map) {
    Ref out = emptyImageWithSameSizeAs(map, 4);
    const size_t n = map.width() * map.height();
    const uint8_t* g = map.buffer_;
    uint8_t* d = out->buffer_;
    for (size_t i = 0; i < n; ++i) {
        // Steps by the source's own channel count, so a map with several channels supplies its
        // channel 0. A value of 128 becomes the bytes 255, 128, 128, 128.
        const uint8_t v = g[i * map.channelCount_];
        d[i * 4] = 255;
        d[i * 4 + 1] = d[i * 4 + 2] = d[i * 4 + 3] = v;
    }
    return out;
}

// The copy has its own buffer and its own context, since it is made through initWithSize. A failed
// allocation comes back as nullptr.
MQPixelMap::Ref MQPixelMap::copy() const {
    Ref out = sameSizeMap(channelCount_);
    if (out) std::memcpy(out->buffer_, buffer_, byteCount());
    return out;
}

void MQPixelMap::createCGContext() {
    // An existing context is kept, as replacing it would lose its drawing state. Channel counts
    // other than 1 and 4 and empty maps stay without a context, so code that draws through
    // context_ tests it first.
    if (context_ || (channelCount_ != 1 && channelCount_ != 4)) return;
    const size_t w = width(), h = height();
    if (!w || !h) return;
    if (channelCount_ == 1) {
        colorSpace_ = CGColorSpaceCreateDeviceGray();
        context_ = CGBitmapContextCreate(buffer_, w, h, 8, w, colorSpace_, kCGImageAlphaNone);
    } else {
        colorSpace_ = CGColorSpaceCreateDeviceRGB();
        // Alpha first with the default byte order puts A, R, G, B in memory in that order, and
        // rows of w * 4 bytes have no padding. Both must hold for the context and the pixel loops
        // to address the same samples.
        context_ = CGBitmapContextCreate(buffer_, w, h, 8, w * 4, colorSpace_, kCGImageAlphaPremultipliedFirst);
    }
}

// Fractions are cut off (10.7 gives 10) and negative sizes count as 0, so loops over the map run
// no turns for them.
size_t MQPixelMap::width() const { return size_.width > 0 ? size_t(size_.width) : 0; }
size_t MQPixelMap::height() const { return size_.height > 0 ? size_t(size_.height) : 0; }
size_t MQPixelMap::byteCount() const { return width() * height() * size_t(channelCount_); }

// A word holds the bytes A, R, G, B in memory order, so its numeric value depends on the machine:
// opaque red is 0x0000FFFF on a little-endian one.
uint32_t* MQPixelMap::bitmapBufferARGB() const {
    return channelCount_ == 4 ? reinterpret_cast<uint32_t*>(buffer_) : nullptr;
}

NSData MQPixelMap::dataWithCopy() const { return NSData(buffer_, buffer_ + byteCount()); }

void MQPixelMap::clear() { std::memset(buffer_, 0, byteCount()); }

void MQPixelMap::clearWithPixelColor(uint32_t pixelColor) {
    uint32_t* words = bitmapBufferARGB();
    if (!words) return;
    std::fill(words, words + width() * height(), pixelColor);
}

void MQPixelMap::clearChannel(uint64_t channel, uint8_t value) {
    const size_t n = width() * height();
    for (size_t i = 0; i < n; ++i) buffer_[i * channelCount_ + channel] = value;
}

// Each map is stepped by its own channel count, so a one-channel mask can be copied into one
// channel of a four-channel map. Both channel numbers must lie below the count of their map.
void MQPixelMap::copyToChannel(uint64_t channel, const MQPixelMap& source, uint64_t fromChannel) {
    if (!source.buffer_ || source.width() != width() || source.height() != height()) return;
    const size_t n = width() * height();
    for (size_t i = 0; i < n; ++i)
        buffer_[i * channelCount_ + channel] = source.buffer_[i * source.channelCount_ + fromChannel];
}

namespace {

/// The integer rows and columns of `a` ∩ `b`; false when the intersection is empty.
bool intersectionSpan(CGRect a, CGRect b, CGRect* out) {
    CGRect r = CGRectIntersection(a, b);
    // CGRectIntersection gives the null rectangle for disjoint input. Rectangles that only share
    // an edge pass with one side 0, and at whole coordinates the callers' loops then run no turns.
    if (CGRectIsNull(r) || (r.size.width == 0 && r.size.height == 0)) return false;
    *out = r;
    return true;
}

}  // namespace

void MQPixelMap::drawPixelMap(const MQPixelMap& source, CGPoint point) {
    CGRect r;
    CGRect placed = CGRectMake(point.x, point.y, source.size_.width, source.size_.height);
    // Only the overlap is visited, so the point may be negative or the source may reach past the
    // far edges.
    if (!intersectionSpan(placed, CGRectMake(0, 0, size_.width, size_.height), &r)) return;
    const int64_t ox = int64_t(point.x), oy = int64_t(point.y), sw = int64_t(source.size_.width);
    const int64_t w = int64_t(width());
    const bool bytes = channelCount_ == 1;
    uint32_t* dst = bitmapBufferARGB();
    const uint32_t* src = source.bitmapBufferARGB();
    if (!bytes && (!dst || !src)) return;
    const double bottom = r.origin.y + r.size.height, right = r.origin.x + r.size.width;
    for (int64_t y = int64_t(r.origin.y); double(y) < bottom; ++y)
        for (int64_t x = int64_t(r.origin.x); double(x) < right; ++x) {
            // With a 3-wide source at (2, 1) on a 10-wide map, map pixel (3, 1) gives s = 3 × 0 +
            // 1 = 1 and d = 1 × 10 + 3 = 13. The pixel is replaced as it stands, without blending.
            const int64_t s = sw * (y - oy) + (x - ox), d = y * w + x;
            if (bytes)
                buffer_[d] = source.buffer_[s];
            else
                dst[d] = src[s];
        }
}

void MQPixelMap::fillWithPixelMap(const MQPixelMap& source, int64_t offsetX, int64_t offsetY) {
    const double w = source.size_.width, h = source.size_.height;
    const int64_t tw = int64_t(w), th = int64_t(h);
    // A zero tile side would divide by zero in the modulo below.
    if (tw <= 0 || th <= 0) return;
    int64_t cols = int64_t(std::ceil(size_.width / w)), rows = int64_t(std::ceil(size_.height / h));
    // The grid starts at the offset taken modulo the tile size, one tile earlier when that
    // is positive, so the pattern moves by the offset and the map stays covered.
    auto start = [](int64_t offset, int64_t tile, int64_t* count) {
        // The second addition and modulo bring negative offsets into 0 … tile − 1: −3 with a tile
        // of 10 gives 7. On a 25-wide map an offset of 3 starts at −7 and raises the count from 3
        // to 4, so the tiles at −7, 3, 13 and 23 cover it.
        int64_t s = ((offset % tile) + tile) % tile;
        if (s > 0) {
            s -= tile;
            ++*count;
        }
        return s;
    };
    const int64_t x0 = start(offsetX, tw, &cols), y0 = start(offsetY, th, &rows);
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < cols; ++j)
            drawPixelMap(source, CGPointMake(CGFloat(x0 + j * tw), CGFloat(y0 + i * th)));
}

MQPixelMap::Ref MQPixelMap::convertRGBToGrayscale() {
    // The result is then this very map and not a copy, so writing to it changes the receiver.
    // convertGrayscaleToARGB does the same for four channels.
    if (channelCount_ == 1) return shared_from_this();
    Ref out = sameSizeMap(1);
    const size_t n = width() * height();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = buffer_ + i * 4;
        // Alpha is ignored and the sum is truncated: pure red (255, 0, 0) gives 76.245, stored as
        // 76.
        out->buffer_[i] = uint8_t(double(p[3]) * 0.114 + (double(p[1]) * 0.299 + double(p[2]) * 0.587));
    }
    return out;
}

MQPixelMap::Ref MQPixelMap::convertGrayscaleToARGB() {
    if (channelCount_ == 4) return shared_from_this();
    Ref out = sameSizeMap(4);
    const size_t n = width() * height();
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = out->buffer_ + i * 4;
        p[0] = 255;
        p[1] = p[2] = p[3] = buffer_[i];
    }
    return out;
}

namespace {

/// Calls f(map word index, packed index) for every pixel of the intersection, rows from its
/// truncated top, packed at the intersection's width; stops when f returns false.
template <typename F>
void forEachRectPixel(CGRect r, int64_t mapWidth, F f) {
    // For a rectangle at (2, 1) of 3 × 2 on a 10-wide map, pixel (3, 2) has map index 2 × 10 + 3 =
    // 23 and packed index 1 × 3 + 1 = 4.
    const int64_t top = int64_t(r.origin.y), left = int64_t(r.origin.x), iw = int64_t(r.size.width);
    const double bottom = r.origin.y + r.size.height, right = r.origin.x + r.size.width;
    for (int64_t y = top; double(y) < bottom; ++y)
        for (int64_t x = left; double(x) < right; ++x)
            if (!f(size_t(y * mapWidth + x), size_t((y - top) * iw + (x - left)))) return;
}

}  // namespace

std::optional<NSData> MQPixelMap::copyRectARGB(CGRect rect) const {
    const uint32_t* words = bitmapBufferARGB();
    CGRect r;
    if (!words || !intersectionSpan(rect, CGRectMake(0, 0, size_.width, size_.height), &r)) return std::nullopt;
    const double requested = rect.size.width * rect.size.height;
    NSData out(4 * size_t(requested > 0 ? requested : 0), 0);
    forEachRectPixel(r, int64_t(width()), [&](size_t at, size_t packed) {
        // A fractional origin can visit one column more than the packed width. A rectangle at x =
        // 0.5, 2 wide and 1 high, visits columns 0, 1 and 2 but has room for 2 pixels, so the
        // third is dropped here.
        if (packed * 4 + 4 <= out.size()) std::memcpy(out.data() + packed * 4, &words[at], 4);
        return true;
    });
    return out;
}

// Expects the layout copyRectARGB writes, packed at the width of the clipped rectangle and not of
// the requested one. Passing the same rectangle and its data back restores the pixels.
void MQPixelMap::setRectARGB(CGRect rect, const NSData& data) {
    uint32_t* words = bitmapBufferARGB();
    CGRect r;
    if (!words || !intersectionSpan(rect, CGRectMake(0, 0, size_.width, size_.height), &r)) return;
    forEachRectPixel(r, int64_t(width()), [&](size_t at, size_t packed) {
        if (packed * 4 + 4 > data.size()) return false;  // short data: stop at its end
        std::memcpy(&words[at], data.data() + packed * 4, 4);
        return true;
    });
}

uint32_t MQPixelMap::pixelColorForPixelX(int64_t x, int64_t y) const {
    const uint32_t* words = bitmapBufferARGB();
    // Outside the map the answer is 0, which is also the value of a fully transparent pixel, so
    // callers cannot tell the two apart.
    if (!words || x < 0 || y < 0 || x >= int64_t(width()) || y >= int64_t(height())) return 0;
    return words[size_t(y) * width() + size_t(x)];
}

void MQPixelMap::setPixelX(int64_t x, int64_t y, uint32_t pixelColor) {
    uint32_t* words = bitmapBufferARGB();
    if (!words || x < 0 || y < 0 || x >= int64_t(width()) || y >= int64_t(height())) return;
    words[size_t(y) * width() + size_t(x)] = pixelColor;
}

uint8_t MQPixelMap::valueForPixelX(int64_t x, int64_t y, uint64_t channel) const {
    if (!buffer_ || x < 0 || y < 0 || x >= int64_t(width()) || y >= int64_t(height())) return 0;
    // Only the position is checked; the caller keeps channel below channelCount_.
    return buffer_[(size_t(y) * width() + size_t(x)) * channelCount_ + channel];
}

void MQPixelMap::setPixelX(int64_t x, int64_t y, uint64_t channel, uint8_t value) {
    if (!buffer_ || x < 0 || y < 0 || x >= int64_t(width()) || y >= int64_t(height())) return;
    buffer_[(size_t(y) * width() + size_t(x)) * channelCount_ + channel] = value;
}

CGColorRef MQPixelMap::CGColorForPixelX(int64_t x, int64_t y) const {
    if (channelCount_ != 4 || !colorSpace_ || x < 0 || y < 0 || x >= int64_t(width()) || y >= int64_t(height()))
        return nullptr;
    const uint8_t* p = buffer_ + (size_t(y) * width() + size_t(x)) * 4;
    // CGColorCreate takes alpha last while the buffer holds it first. A byte of 51 becomes 0.2.
    const CGFloat components[4] = {p[1] / 255.0, p[2] / 255.0, p[3] / 255.0, p[0] / 255.0};
    return CGColorCreate(colorSpace_, components);
}

CGImageRef MQPixelMap::CGImage() const { return context_ ? CGBitmapContextCreateImage(context_) : nullptr; }

CGImageRef MQPixelMap::CGImage(bool copy) const {
    if (!context_) return nullptr;
    const size_t w = width(), h = height(), bytes = byteCount();
    CGDataProviderRef provider;
    if (copy) {
        provider = CGDataProviderCreateWithCFData(dataWithCopy());
    } else {
        // The release callback holds a shared reference, so the buffer outlives this map's other
        // owners until the provider is done with it. Later writes to the map can show in such an
        // image.
        auto keep = std::const_pointer_cast<MQPixelMap>(shared_from_this());
        provider = CGDataProviderCreateWithData(nullptr, buffer_, bytes, [keep](void*, const void*, size_t) {});
    }
    CGColorSpaceRef space = channelCount_ == 1 ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB();
    // Taking the bitmap info from the context makes the image read the bytes in the same alpha
    // layout the context wrote.
    return CGImageCreate(w, h, 8, 8 * size_t(channelCount_), w * size_t(channelCount_), space,
                         CGBitmapContextGetBitmapInfo(context_), provider, nullptr, true, kCGRenderingIntentDefault);
}

std::shared_ptr<UIImage> MQPixelMap::MQImage() const {
    CGImageRef image = CGImage();
    return image ? UIImage::imageWithCGImage(image, 1) : nullptr;
}

std::shared_ptr<const ::CIImage> MQPixelMap::CIImage() const {
    const size_t w = width();
    if (channelCount_ == 4)
        return ::CIImage::imageWithBitmapDataNoCopy(buffer_, w * 4, size_, kCIFormatARGB8, shared_from_this());
    if (channelCount_ == 1)
        return ::CIImage::imageWithBitmapDataNoCopy(buffer_, w, size_, kCIFormatL8, shared_from_this());
    return nullptr;
}

void MQPixelMap::rasterizeCIImage(const std::shared_ptr<const ::CIImage>& image) {
    // Clearing comes before the checks, so a missing image leaves a zeroed map and not the old
    // picture.
    clear();
    if (!image || channelCount_ != 4) return;
    const CGRect extent = image->extent();
    // The render below covers a rectangle at (0, 0), so an image whose extent starts elsewhere has
    // to be shifted there first.
    auto moved = image->imageByApplyingTransform(CGAffineTransformMakeTranslation(-extent.origin.x, -extent.origin.y));
    MarlquinImageUtilities::sharedCIContext()->render(moved, buffer_, ptrdiff_t(width() * 4),
                                                      CGRectMake(0, 0, CGFloat(width()), CGFloat(height())),
                                                      kCIFormatARGB8, nullptr);
}

// ---- drawing ----------------------------------------------------------------------------------

void MQPixelMap::drawRasterLinePointX1(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t pixelColor) {
    uint32_t* words = bitmapBufferARGB();
    if (!words) return;
    const int64_t w = int64_t(width()), h = int64_t(height());
    const int64_t dx = std::llabs(x2 - x1), dy = std::llabs(y2 - y1);
    const int64_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    // Starts the error at half the longer axis, which spreads the steps of the shorter axis
    // evenly. From (0, 0) to (4, 2) it starts at 2 and plots (0, 0), (1, 0), (2, 1), (3, 1), (4,
    // 2).
    int64_t err = (dx > dy ? dx : -dy) / 2;
    int64_t x = x1, y = y1;
    for (;;) {
        // Clipping is done for each pixel while the walk goes on, so a line may leave the map and
        // come back.
        if (x >= 0 && y >= 0 && x < w && y < h) words[x + w * y] = pixelColor;
        // The test follows the plotting, so the end point is drawn and a line with equal ends
        // gives one pixel.
        if (x == x2 && y == y2) break;
        // Both tests must see the error from before this step, as the first one changes err.
        const int64_t e = err;
        if (e > -dx) {
            err -= dy;
            x += sx;
        }
        if (e < dy) {
            err += dx;
            y += sy;
        }
    }
}

void MQPixelMap::fillAtX(int64_t x, int64_t y, const MQPixelMap& mask, uint32_t pixelColor) {
    if (channelCount_ != 4 || mask.channelCount_ != 4) return;
    const int64_t w = int64_t(width()), h = int64_t(height());
    const int64_t mw = int64_t(mask.width()), mh = int64_t(mask.height());
    uint8_t colour[4];
    // Copying the word into bytes keeps memory order, so colour[c] matches p[c] on any byte order.
    std::memcpy(colour, &pixelColor, 4);
    for (int64_t my = 0; my < mh; ++my)
        for (int64_t mx = 0; mx < mw; ++mx) {
            const int64_t tx = x + mx, ty = y + my;
            if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
            const unsigned m = mask.buffer_[(size_t(my) * size_t(mw) + size_t(mx)) * 4];
            uint8_t* p = buffer_ + (size_t(ty) * size_t(w) + size_t(tx)) * 4;
            // Mixes all four bytes, alpha included. With m = 128, a colour byte of 200 over 100
            // gives (25600 + 12700) / 255 = 150; m = 0 keeps the pixel and 255 replaces it.
            for (int c = 0; c < 4; ++c) p[c] = uint8_t((m * colour[c] + (255 - m) * p[c]) / 255);
        }
}

void MQPixelMap::fillWithTiledImage(const MQPixelMap& tile) {
    if (!context_) return;
    CGImageRef image = tile.CGImage();
    if (!image) return;
    const double W = size_.width, H = size_.height, w = tile.size_.width, h = tile.size_.height;
    // A tile narrower than 1 would leave x at 0 after truncation, and the loop would not end.
    if (w < 1 || h < 1) return;
    CGContextSaveGState(context_);
    // Core Graphics counts y upward from the bottom, so the first tile is raised to the top edge
    // and later rows move down by e. With H = 100 and h = 30 the tiles' lower edges lie at 70, 40,
    // 10 and −20.
    CGContextTranslateCTM(context_, 0, H - h);
    for (int64_t x = 0; double(x) < W; x = int64_t(double(x) + w))
        for (double e = 0; e < H; e += h) {
            // Saving the state for each tile measures every translation from the grid's start
            // instead of adding it to the previous one.
            CGContextSaveGState(context_);
            CGContextTranslateCTM(context_, CGFloat(x), -e);
            CGContextDrawImage(context_, CGRectMake(0, 0, w, h), image);
            CGContextRestoreGState(context_);
        }
    CGContextRestoreGState(context_);
}
