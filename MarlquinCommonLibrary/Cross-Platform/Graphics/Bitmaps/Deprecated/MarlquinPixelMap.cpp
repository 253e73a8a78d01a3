/*
 * A 32-bit A, R, G, B bitmap is created, drawn into, read, blurred, scaled and exported here. The
 * factories and copying methods go through allocate, which makes one buffer and a Core Graphics
 * context over it, so Core Graphics drawing and direct pixel writes meet in the same memory. Pixel
 * operations work through pixelData_, which is that buffer until setPixelData installs another;
 * from then on they and the context can see different pixels. Shapes are reduced to single-pixel
 * plots or row fills that clip against the map, so callers may pass coordinates outside it.
 */
#include "MarlquinPixelMap.h"

#include <Foundation/NSData.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIImage.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Converts a requested side to whole pixels: 3.7 gives 3, while 0.9 gives 0, which allocate then
// refuses. The range test comes before the cast because converting an out-of-range double to an
// integer is undefined. Capping each side at kMaxPixels (2^28) also keeps the product of two sides
// within 2^56, so the area test in allocate cannot overflow for these sizes.
int64_t truncSide(double v) {
    if (!(v >= 1.0) || v > double(MarlquinPixelMap::kMaxPixels)) return 0;  // also rejects NaN
    return static_cast<int64_t>(v);
}

// The pixel area shared by copyRect and setRect, so that both walk the same rows and columns for
// the same rectangle.
struct Span {
    int64_t x0, y0, x1, y1;  // half-open
    bool empty() const { return x1 <= x0 && y1 <= y0; }
    int64_t w() const { return std::max<int64_t>(x1 - x0, 0); }
    int64_t h() const { return std::max<int64_t>(y1 - y0, 0); }
};

// Clips a rectangle to the map. CGRectIntersection standardizes negative sizes, and the clipped
// origin is never below 0, so truncation rounds it down. Origin and size are truncated separately:
// x = 1.5 with width 2.5 gives columns 1 and 2. The truncated end cannot pass the map's edge,
// because the untruncated end does not.
Span intersect(CGRect rect, int64_t width, int64_t height) {
    const CGRect r = CGRectIntersection(rect, CGRectMake(0, 0, double(width), double(height)));
    if (CGRectIsNull(r)) return {0, 0, 0, 0};
    const auto x0 = static_cast<int64_t>(r.origin.x);
    const auto y0 = static_cast<int64_t>(r.origin.y);
    return {x0, y0, x0 + static_cast<int64_t>(r.size.width), y0 + static_cast<int64_t>(r.size.height)};
}

}  // namespace

CGContextRef MarlquinPixelMap::newARGBBitmapContext(CGSize size, void* buffer) {
    const auto width = size.width >= 1 ? size_t(size.width) : 0;
    const auto height = size.height >= 1 ? size_t(size.height) : 0;
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    if (!space) {
        std::fprintf(stderr, "Error allocating color space\n");
        return nullptr;
    }
    // The area is multiplied as doubles so that two large sides cannot wrap around to a small
    // product and pass the limit.
    if (width == 0 || height == 0 || double(width) * double(height) > double(kMaxPixels)) {
        std::fprintf(stderr, "Context not created!\n");
        return nullptr;
    }
    // Without a buffer the context draws into memory of its own, freed with it. A
    // caller's buffer is never freed here, whatever happens.
    CGContextRef context =
        CGBitmapContextCreate(buffer, width, height, 8, width * 4, space, kCGImageAlphaPremultipliedFirst);
    if (!context) std::fprintf(stderr, "Context not created!\n");
    return context;
}

// Builds the buffer, context and colour space together or returns nullptr. The pixels are left
// uninitialised, so each caller has to clear or overwrite all of them before handing the map out.
MarlquinPixelMapRef MarlquinPixelMap::allocate(int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width * height > kMaxPixels) return nullptr;
    auto map = MarlquinPixelMapRef(new MarlquinPixelMap());
    map->buffer_ = static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height) * 4));
    if (!map->buffer_) return nullptr;
    map->pixelData_ = map->buffer_;
    map->width_ = width;
    map->height_ = height;
    map->capacity_ = width * height;
    map->cgctx_ = newARGBBitmapContext(CGSizeMake(double(width), double(height)), map->buffer_);
    map->colorSpace_ = CGColorSpaceCreateDeviceRGB();
    // An early return here drops the only reference to the map, and its destructor then releases
    // the buffer and whatever else was made.
    if (!map->cgctx_ || !map->colorSpace_) return nullptr;
    return map;
}

MarlquinPixelMapRef MarlquinPixelMap::initWithSize(CGSize size) {
    auto map = allocate(truncSide(size.width), truncSide(size.height));
    if (map) std::memset(map->pixelData_, 0, map->byteCount());
    return map;
}

MarlquinPixelMapRef MarlquinPixelMap::initWithImage(const CGImageRef& image) {
    if (!image) return nullptr;
    auto map = allocate(int64_t(image->width), int64_t(image->height));
    if (!map) return nullptr;
    // Drawing composites over what is already there, so without this clear the transparent parts
    // of the image would let uninitialised memory show through.
    std::memset(map->pixelData_, 0, map->byteCount());
    CGContextDrawImage(map->cgctx_, CGRectMake(0, 0, double(map->width_), double(map->height_)), image);
    return map;
}

MarlquinPixelMap::~MarlquinPixelMap() {
    cgctx_.reset();  // the context goes before the memory it draws into
    // buffer_ is freed, not pixelData_: a buffer installed with setPixelData stays the caller's to
    // release.
    std::free(buffer_);
}

// Snapshots the context rather than pixelData_, so pixels in a buffer installed with setPixelData
// do not appear here unless the context has been replaced as well.
CGImageRef MarlquinPixelMap::copyCGImage() const { return CGBitmapContextCreateImage(cgctx_); }

CGImageRef MarlquinPixelMap::CGImage(bool copy) const {
    const size_t bytes = byteCount();
    // With copy set, the provider owns a vector holding the bytes. Otherwise it points straight at
    // pixelData_ with no release callback, so later writes to the map can show in the image and
    // the image never frees the memory.
    CGDataProviderRef provider =
        copy ? std::make_shared<CGDataProvider>(std::vector<uint8_t>(pixelData_, pixelData_ + bytes))
             : CGDataProviderCreateWithData(nullptr, pixelData_, bytes, nullptr);
    return CGImageCreate(size_t(width_), size_t(height_), 8, 32, size_t(width_) * 4, CGColorSpaceCreateDeviceRGB(),
                         kCGImageAlphaPremultipliedFirst, provider, nullptr, false, kCGRenderingIntentDefault);
}

std::shared_ptr<UIImage> MarlquinPixelMap::copyUIImage() const {
    return UIImage::imageWithCGImage(copyCGImage(), 1, UIImageOrientationUp);
}

std::shared_ptr<UIImage> MarlquinPixelMap::copyUIImageAtScreenScale() const {
    return UIImage::imageWithCGImage(copyCGImage(), UIImage::screenScale(), UIImageOrientationUp);
}

// Keeps just the last component of the name, so "../x.png" is written as "x.png" inside the
// folder. Names that reduce to nothing, "." or ".." are refused because they do not name a file.
// The result is false as well when encoding gives no bytes or the write fails.
bool MarlquinPixelMap::saveToPath(const std::string& folder, const std::string& name) const {
    const std::string leaf = lastPathComponent(name);
    if (leaf.empty() || leaf == "." || leaf == "..") return false;
    const std::string path = stringByAppendingPathComponent(folder, leaf);
    LogDebug("%s(%d): Writing MarlquinPixelMap to file: %s", "MarlquinPixelMap", __LINE__, path.c_str());
    const NSData png = UIImagePNGRepresentation(copyMQImage());
    return !png.empty() && NSDataWriteToFile(png, path);
}

bool MarlquinPixelMap::debugDumpToTmp(const std::string& fileName) const {
    return saveToPath(NSTemporaryDirectory(), fileName);
}

// Switches pixel access to the caller's memory, which must stay alive while the map uses it. The
// flag also lifts the capacity check in setWidth and setHeight, since capacity_ describes only the
// map's own buffer. The context keeps drawing into the old buffer.
void MarlquinPixelMap::setPixelData(uint8_t* data) {
    pixelData_ = data;
    doNotFree_ = true;
}

MarlquinPixelMapRef MarlquinPixelMap::copy() const {
    auto map = allocate(width_, height_);
    if (map) std::memcpy(map->pixelData_, pixelData_, byteCount());
    return map;
}

MarlquinPixelMapRef MarlquinPixelMap::copyWithNewSize(CGSize size) const {
    auto map = allocate(truncSide(size.width), truncSide(size.height));
    if (!map) return nullptr;
    // Both matrices are headers over existing pixels, not copies. As dst already has the size and
    // type that resize is asked for, OpenCV writes directly into the new map instead of
    // allocating. Interpolating all four bytes alike is right for premultiplied colour.
    const cv::Mat src(int(height_), int(width_), CV_8UC4, pixelData_);
    cv::Mat dst(int(map->height_), int(map->width_), CV_8UC4, map->pixelData_);
    cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
    return map;
}

// Applies a 3 x 3 kernel formed from the products of one row of weights. For sigma 1 the raw
// weights 0.607, 1, 0.607 become 0.274, 0.452, 0.274 after division by their sum, so the centre
// pixel counts for about 0.204. The result goes to a separate map because neighbours still need
// the unblurred source.
MarlquinPixelMapRef MarlquinPixelMap::copyWithGaussianBlur(float sigma) const {
    // Written as a negated comparison so that NaN also takes the plain copy path.
    if (!(sigma > 0.0f)) return copy();
    auto map = allocate(width_, height_);
    if (!map) return nullptr;
    float w[3];
    for (int d = -1; d <= 1; ++d) w[d + 1] = static_cast<float>(std::exp(-0.5 * d * d / sigma / sigma));
    const float sum = w[0] + w[1] + w[2];
    for (float& v : w) v /= sum;
    const uint8_t* src = pixelData_;
    uint8_t* dst = map->pixelData_;
    for (int64_t y = 0; y < height_; ++y) {
        for (int64_t x = 0; x < width_; ++x) {
            float lanes[4] = {0, 0, 0, 0};
            for (int i = -1; i <= 1; ++i) {
                // Clamping the row, and the column below, repeats the border pixels, so the
                // weights still sum to 1 at the edges and the borders do not darken.
                const int64_t sy = std::clamp<int64_t>(y + i, 0, height_ - 1);
                for (int j = -1; j <= 1; ++j) {
                    const int64_t sx = std::clamp<int64_t>(x + j, 0, width_ - 1);
                    const uint8_t* p = src + (sy * width_ + sx) * 4;
                    const float k = w[i + 1] * w[j + 1];
                    for (int l = 0; l < 4; ++l) lanes[l] += k * p[l];
                }
            }
            uint8_t* q = dst + (y * width_ + x) * 4;
            // Rounding in the weights can carry a sum slightly past 255, which would not fit the
            // byte, so it is capped before the truncating cast.
            for (int l = 0; l < 4; ++l) q[l] = static_cast<uint8_t>(std::min(lanes[l], 255.0f));
        }
    }
    return map;
}

// A result of 0 is ambiguous: it is also the value of a transparent black pixel inside the map.
uint32_t MarlquinPixelMap::fastColorForPixelX(int64_t x, int64_t y) const {
    return inside(x, y) ? words()[y * width_ + x] : 0;
}

void MarlquinPixelMap::setPixelX(int64_t x, int64_t y, uint32_t fastColor) { plot(x, y, fastColor); }

void MarlquinPixelMap::setPixelX(int64_t x, int64_t y, int red, int green, int blue, int alpha) {
    plot(x, y, MQFastColor(uint8_t(alpha), uint8_t(red), uint8_t(green), uint8_t(blue)));
}

void MarlquinPixelMap::setPixelX(int64_t x, int64_t y, const CGColorRef& color) {
    if (color) plot(x, y, MQFastColorFromCGColor(color));
}

CGColorRef MarlquinPixelMap::CGColorForPixelX(int64_t x, int64_t y) const {
    if (!inside(x, y)) return nullptr;
    const uint8_t* p = pixelData_ + (y * width_ + x) * 4;
    // Reorders the stored A, R, G, B bytes into R, G, B, A components without undoing the
    // premultiplication: bytes 128, 64, 0, 0 give red 0.251 and alpha 0.502.
    const CGFloat components[4] = {p[1] / 255.0, p[2] / 255.0, p[3] / 255.0, p[0] / 255.0};
    return CGColorCreate(colorSpace_, components);
}

void MarlquinPixelMap::drawRasterCircleAtX(int64_t cx, int64_t cy, int64_t radius, const CGColorRef& color) {
    if (color) drawRasterCircleAtX(cx, cy, radius, MQFastColorFromCGColor(color));
}

void MarlquinPixelMap::fillRasterCircleAtX(int64_t cx, int64_t cy, int64_t radius, const CGColorRef& color) {
    if (color) fillRasterCircleAtX(cx, cy, radius, MQFastColorFromCGColor(color));
}

void MarlquinPixelMap::clearWithColor(uint32_t fastColor) { std::fill_n(words(), width_ * height_, fastColor); }

// Matches whole words, so a pixel with the same colour but another alpha is left alone.
void MarlquinPixelMap::replaceColor(uint32_t color, uint32_t withColor) {
    std::replace(words(), words() + width_ * height_, color, withColor);
}

void MarlquinPixelMap::fillRowXStart(int64_t xStart, int64_t xEnd, int64_t y, uint32_t fastColor) {
    if (y < 0 || y >= height_ || xStart > xEnd) return;
    const int64_t a = std::max<int64_t>(xStart, 0);
    const int64_t b = std::min<int64_t>(xEnd, width_ - 1);
    if (a > b) return;
    // The end pointer needs the + 1 because b is inclusive: in a map 10 wide, a request for -3 to
    // 4 fills the five pixels 0 to 4.
    std::fill(words() + y * width_ + a, words() + y * width_ + b + 1, fastColor);
}

void MarlquinPixelMap::fillRowXStart(int64_t xStart, int64_t xEnd, int64_t y, int red, int green, int blue, int alpha) {
    fillRowXStart(xStart, xEnd, y, MQFastColor(uint8_t(alpha), uint8_t(red), uint8_t(green), uint8_t(blue)));
}

namespace {

/// Midpoint circle stepping: calls step(i, r) for each octant step after the first,
/// with r already updated for that step.
template <class Step>
void midpointSteps(int64_t r, Step&& step) {
    if (r < 1) return;
    // e is the midpoint decision value, kept up to date by additions alone. For r = 3 it starts at
    // -2 and the steps are (1, 3) and (2, 2), where the loop ends because i has caught up with r.
    // Mirroring those points covers the other octants.
    int64_t e = 1 - r, increment = 3, ddy = -2 * r, i = 1;
    do {
        if (e >= 0) {
            --r;
            ddy += 2;
            e += ddy;
        }
        e += increment;
        increment += 2;
        step(i, r);
        ++i;
    } while (i - 1 < r);
}

}  // namespace

void MarlquinPixelMap::drawRasterCircleAtX(int64_t cx, int64_t cy, int64_t r, uint32_t c) {
    // The stepping starts at i = 1, so the four points on the axes are plotted separately. With
    // radius 0 they all fall on the centre.
    plot(cx, cy + r, c);
    plot(cx, cy - r, c);
    plot(cx + r, cy, c);
    plot(cx - r, cy, c);
    midpointSteps(r, [&](int64_t i, int64_t y) {
        plot(cx + i, cy + y, c);
        plot(cx - i, cy + y, c);
        plot(cx + i, cy - y, c);
        plot(cx - i, cy - y, c);
        plot(cx + y, cy + i, c);
        plot(cx - y, cy + i, c);
        plot(cx + y, cy - i, c);
        plot(cx - y, cy - i, c);
    });
}

void MarlquinPixelMap::fillRasterCircleAtX(int64_t cx, int64_t cy, int64_t r, uint32_t c) {
    // The middle row is filled first because the steps begin one row away from it. A negative
    // radius draws nothing: its start exceeds its end, and midpointSteps returns at once.
    fillRowXStart(cx - r, cx + r, cy, c);
    midpointSteps(r, [&](int64_t i, int64_t y) {
        // Rows may be filled more than once as the octants meet, which does no harm because a fill
        // overwrites and does not blend.
        fillRowXStart(cx - i, cx + i, cy + y, c);
        fillRowXStart(cx - i, cx + i, cy - y, c);
        fillRowXStart(cx - y, cx + y, cy + i, c);
        fillRowXStart(cx - y, cx + y, cy - i, c);
    });
}

void MarlquinPixelMap::fillAtX(int64_t x, int64_t y, const MarlquinPixelMap& mask, uint32_t fastColor) {
    uint8_t colour[4];
    // Splits the word into bytes in memory order, so that colour[l] and p[l] refer to the same
    // channel.
    std::memcpy(colour, &fastColor, 4);
    for (int64_t my = 0; my < mask.height_; ++my) {
        for (int64_t mx = 0; mx < mask.width_; ++mx) {
            if (!inside(x + mx, y + my)) continue;
            const unsigned m = mask.pixelData_[(my * mask.width_ + mx) * 4];
            uint8_t* p = pixelData_ + ((y + my) * width_ + (x + mx)) * 4;
            // Mixes by the mask byte m in integers: m = 128, colour 200 and pixel 100 give 38300 /
            // 255 = 150. A mask of 0 keeps the pixel and 255 stores the colour exactly. The alpha
            // byte is mixed in the same way.
            for (int l = 0; l < 4; ++l) p[l] = static_cast<uint8_t>((m * colour[l] + (255 - m) * p[l]) / 255);
        }
    }
}

std::optional<std::vector<uint8_t>> MarlquinPixelMap::copyRect(CGRect rect) const {
    const Span s = intersect(rect, width_, height_);
    if (s.empty()) return std::nullopt;
    const CGRect r = CGRectStandardize(rect);
    const double requested = std::trunc(r.size.width * r.size.height);
    // The negated test also rejects NaN and runs before the conversion to size_t, which would be
    // undefined for huge values.
    if (!(requested <= double(kMaxPixels))) return std::nullopt;
    // The buffer follows the requested area and not the clipped one: 2.5 x 2.5 gives 6 pixels, or
    // 24 bytes, though only 2 x 2 pixels are copied. The maximum guarantees room for the copied
    // rows.
    const size_t bytes = std::max(size_t(requested) * 4, size_t(s.w() * s.h() * 4));
    std::vector<uint8_t> out(bytes, 0);
    for (int64_t y = s.y0; y < s.y1; ++y)
        std::memcpy(out.data() + (y - s.y0) * s.w() * 4, pixelData_ + (y * width_ + s.x0) * 4, size_t(s.w()) * 4);
    return out;
}

void MarlquinPixelMap::setRect(CGRect rect, const std::vector<uint8_t>& data) {
    const Span s = intersect(rect, width_, height_);
    // The size is checked before the first row is written, so data that is too short leaves the
    // map unchanged instead of partly updated.
    if (s.empty() || data.size() < size_t(s.w() * s.h() * 4)) return;
    for (int64_t y = s.y0; y < s.y1; ++y)
        std::memcpy(pixelData_ + (y * width_ + s.x0) * 4, data.data() + (y - s.y0) * s.w() * 4, size_t(s.w()) * 4);
}

// The colour must not be null; the map's methods test for that before calling. Alpha stays 1 when
// the colour supplies none.
uint32_t MQFastColorFromCGColor(const CGColorRef& color) {
    // One component: grey; two: grey and alpha; three: RGB; four: RGBA.
    CGFloat c[4] = {0, 0, 0, 1};
    const size_t n = CGColorGetNumberOfComponents(color);
    const CGFloat* comps = CGColorGetComponents(color);
    if (n == 1 || n == 2) {
        c[0] = c[1] = c[2] = comps[0];
        if (n == 2) c[3] = comps[1];
    } else {
        for (size_t i = 0; i < n && i < 4; ++i) c[i] = comps[i];
    }
    // Clamping comes first because a component outside 0 to 1 would not fit a byte. The scaling
    // truncates, so 0.5 becomes 127.
    const auto byte = [](CGFloat v) { return uint8_t(std::clamp(v, 0.0, 1.0) * 255.0); };
    return MQFastColor(byte(c[3]), byte(c[0]), byte(c[1]), byte(c[2]));
}

extern "C" uint32_t fastColorForPixel(int64_t x, int64_t y, int64_t width, int64_t height, const uint32_t* pixels) {
    if (!pixels || x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[x + y * width];
}
