#pragma once
// Small helpers for the engine tests: tiny float images in, floats or bytes out.
#include <CoreImage/CoreImage.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace citest {

using Px = std::array<float, 4>;

/// An image from rows of premultiplied RGBA given top row first.
inline CIImageRef image(int w, int h, const std::vector<Px>& topDown) {
    NSData bytes(topDown.size() * 16);
    std::memcpy(bytes.data(), topDown.data(), bytes.size());
    return CIImage::imageWithBitmapData(bytes, size_t(w) * 16, CGSizeMake(w, h), kCIFormatRGBAf);
}

/// Rendered floats of `r`, top row first.
inline std::vector<Px> floats(const CIImageRef& img, CGRect r) {
    std::vector<Px> out(size_t(r.size.width * r.size.height));
    CIContext::context()->render(img, out.data(), ptrdiff_t(r.size.width) * 16, r, kCIFormatRGBAf);
    return out;
}

inline Px pixel(const CIImageRef& img, double x, double y) { return floats(img, CGRectMake(x, y, 1, 1))[0]; }

inline std::vector<uint8_t> bytes(const CIImageRef& img, CGRect r, CIFormat f = kCIFormatRGBA8) {
    const size_t bpp = CIFormatBytesPerPixel(f);
    std::vector<uint8_t> out(size_t(r.size.width * r.size.height) * bpp, 0xEE);
    CIContext::context()->render(img, out.data(), ptrdiff_t(r.size.width * bpp), r, f);
    return out;
}

/// Seeded premultiplied pixels: every fifth transparent, every third opaque, the rest translucent.
inline std::vector<Px> noise(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<Px> px(size_t(w) * size_t(h));
    for (size_t i = 0; i < px.size(); ++i) {
        const float a = i % 5 == 0 ? 0.0f : i % 3 == 0 ? 1.0f : u(rng);
        px[i] = {u(rng) * a, u(rng) * a, u(rng) * a, a};
    }
    return px;
}

}  // namespace citest
