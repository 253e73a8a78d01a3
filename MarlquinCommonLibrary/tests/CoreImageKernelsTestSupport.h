#pragma once
// Small float images for kernel tests, built and read in working coordinates
// (y grows upwards), rendered for real through a CIContext.

#include <CoreImage/CIContext.h>
#include <CoreImage/CIImage.h>
#include <CoreImage/CIKernelMath.h>

#include <cstring>
#include <functional>
#include <vector>

namespace kerneltest {

using cik::vec4;

inline CIImageRef imageOf(int w, int h, const std::function<vec4(int x, int y)>& at, CGPoint origin = {0, 0}) {
    std::vector<float> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const vec4 v = at(x, y);
            float* p = &px[(size_t(h - 1 - y) * w + x) * 4];  // first row is the top
            p[0] = v.x, p[1] = v.y, p[2] = v.z, p[3] = v.w;
        }
    NSData data(px.size() * sizeof(float));
    std::memcpy(data.data(), px.data(), data.size());
    auto image = CIImage::imageWithBitmapData(data, size_t(w) * 16, CGSizeMake(w, h), kCIFormatRGBAf);
    if (origin.x != 0 || origin.y != 0)
        image = image->imageByApplyingTransform(CGAffineTransformMakeTranslation(origin.x, origin.y));
    return image;
}

/// A w × h image of grey v, opaque.
inline CIImageRef flat(int w, int h, float v) {
    return imageOf(w, h, [v](int, int) { return vec4(v, v, v, 1); });
}

inline CIImageRef pixelImage(vec4 v) {
    return imageOf(1, 1, [v](int, int) { return v; });
}

/// Rendered pixels of a rectangle, readable in working coordinates.
class Pixels {
public:
    Pixels(const CIImageRef& image, CGRect rect) : rect_(rect) {
        w_ = int(rect.size.width), h_ = int(rect.size.height);
        data_.assign(size_t(w_) * h_ * 4, -99.0f);
        CIContext::context()->render(image, data_.data(), w_ * 16, rect, kCIFormatRGBAf);
    }
    explicit Pixels(const CIImageRef& image) : Pixels(image, image->extent()) {}
    vec4 at(int x, int y) const {
        const float* p = &data_[(size_t(h_ - 1 - (y - int(rect_.origin.y))) * w_ + (x - int(rect_.origin.x))) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

private:
    CGRect rect_;
    int w_ = 0, h_ = 0;
    std::vector<float> data_;
};

inline vec4 firstPixel(const CIImageRef& image) {
    const CGRect e = image->extent();
    return Pixels(image, CGRectMake(e.origin.x, e.origin.y, 1, 1)).at(int(e.origin.x), int(e.origin.y));
}

}  // namespace kerneltest
