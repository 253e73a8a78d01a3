#pragma once
// Small images and renders for the comic filters' tests.

#include <CoreImage/CIContext.h>
#include <CoreImage/CIImage.h>
#include <Foundation/NSBundle.h>

#include <cstring>
#include <functional>
#include <vector>

namespace comictest {

/// An opaque grey image of w × h whose pixel (x, y) (y from the bottom) is v(x, y),
/// with its extent at `origin`.
inline CIImageRef greyImage(int w, int h, const std::function<float(int, int)>& v, CGPoint origin = {0, 0}) {
    std::vector<float> px(size_t(w) * size_t(h) * 4);
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row;  // the first row of the bytes is the top
        for (int x = 0; x < w; ++x) {
            float* p = &px[(size_t(row) * size_t(w) + size_t(x)) * 4];
            p[0] = p[1] = p[2] = v(x, y);
            p[3] = 1;
        }
    }
    NSData data(px.size() * sizeof(float));
    std::memcpy(data.data(), px.data(), data.size());
    CIImageRef image = CIImage::imageWithBitmapData(data, size_t(w) * 16, CGSizeMake(w, h), kCIFormatRGBAf);
    if (origin.x != 0 || origin.y != 0)
        image = image->imageByApplyingTransform(CGAffineTransformMakeTranslation(origin.x, origin.y));
    return image;
}

/// RGBA floats of `rect` of the image; pixel (x, y) of the rect (y from the bottom) at
/// index ((rect height − 1 − y) × width + x) × 4.
struct Pixels {
    int w = 0, h = 0;
    std::vector<float> v;
    float at(int x, int y, int c = 0) const { return v[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4 + size_t(c)]; }
};
inline Pixels render(const CIImageRef& image, CGRect rect) {
    Pixels p;
    p.w = int(rect.size.width);
    p.h = int(rect.size.height);
    p.v.assign(size_t(p.w) * size_t(p.h) * 4, -99.0f);
    static const auto context = CIContext::contextWithOptions({});
    context->render(image, p.v.data(), ptrdiff_t(p.w) * 16, rect, kCIFormatRGBAf);
    return p;
}
inline Pixels render(const CIImageRef& image) { return render(image, image->extent()); }

/// The main bundle set to the app's resources (the authored styles and textures).
inline void useAppBundle() { NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR)); }

}  // namespace comictest
