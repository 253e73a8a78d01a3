#pragma once
// Shared pieces of the editing views' tests: small test movies written with
// the media layer, pictures made from bytes, and pixels read back.

#include "CommonUITestSupport.h"
#include "TestMovies.h"

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImage.h>

#include <array>
#include <string>

namespace editingtest {

/// A w × h picture whose left half is red and right half blue.
inline CGImageRef halvesImage(int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            const bool left = x < w / 2;
            p[0] = left ? 255 : 0;
            p[2] = left ? 0 : 255;
            p[3] = 255;
        }
    return CGImageCreateWithRGBA(size_t(w), size_t(h), rgba, true);
}

/// The RGBA bytes of the pixel at (x, y), the top row first.
inline std::array<uint8_t, 4> pixelAt(const CGImageRef& image, int x, int y) {
    const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
    auto c = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    CGContextDrawImage(c, CGRectMake(0, 0, double(w), double(h)), image);
    const auto* data = static_cast<const uint8_t*>(CGBitmapContextGetData(c));
    const uint8_t* p = data + size_t(y) * CGBitmapContextGetBytesPerRow(c) + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

/// A 160 × 120 movie of `frames` frames at `fps` (frame k drawn by drawTestFrame).
inline std::string writeMovie(const std::string& dir, const std::string& name, int frames, int fps = 30) {
    const std::string path = dir + "/" + name;
    TestMovie recipe;
    recipe.frames = frames;
    recipe.fps = fps;
    recipe.keyFrameInterval = 10;
    writeTestMovie(path, recipe);
    return path;
}

}  // namespace editingtest
