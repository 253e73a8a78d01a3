#include "KitImages.h"

#include <CoreGraphics/CGContextCairo.h>

#include <cairo.h>

#include <cstring>

#include <list>
#include <memory>
#include <vector>

namespace kit {

namespace {
struct Entry {
    std::weak_ptr<const CGImage> image;
    const CGImage* key;
    std::shared_ptr<cairo_surface_t> surface;
};
std::list<Entry>& cache() {
    static std::list<Entry> c;
    return c;
}

// A picture already held as Cairo's words (decoded pictures are: premultiplied B, G, R, A bytes, or
// B, G, R and an unused byte) is shown from its own bytes, with no conversion: the surface keeps the
// picture alive.
cairo_surface_t* surfaceOverBytes(const CGImageRef& image) {
    const CGImage& i = *image;
    const CGImageAlphaInfo alpha = CGImageGetAlphaInfo(image);
    const bool premultiplied = alpha == kCGImageAlphaPremultipliedFirst, opaque = alpha == kCGImageAlphaNoneSkipFirst;
    if (i.bitsPerComponent != 8 || i.bitsPerPixel != 32 || i.isMask || i.mask || i.decodeInverted ||
        (i.bitmapInfo & kCGBitmapFloatComponents) ||
        (i.bitmapInfo & kCGBitmapByteOrderMask) != kCGBitmapByteOrder32Little || !(premultiplied || opaque) ||
        CGColorSpaceGetNumberOfComponents(i.colorSpace) != 3 || !i.provider || !i.bytes() || i.width == 0 ||
        i.height == 0 || i.width > 32767 || i.height > 32767 || i.bytesPerRow % 4 != 0 || i.bytesPerRow < i.width * 4 ||
        i.provider->size() < i.byteOffset + i.bytesPerRow * (i.height - 1) + i.width * 4)
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<uint8_t*>(i.bytes()),
                                                             premultiplied ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                                             int(i.width), int(i.height), int(i.bytesPerRow));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    static cairo_user_data_key_t kImage;
    cairo_surface_set_user_data(s, &kImage, new CGImageRef(image), [](void* v) { delete static_cast<CGImageRef*>(v); });
    return s;
}
}  // namespace

std::shared_ptr<cairo_surface_t> imageSurface(const CGImageRef& image) {
    if (!image) return nullptr;
    auto& c = cache();
    for (auto it = c.begin(); it != c.end();) {
        if (it->image.expired()) {
            it = c.erase(it);
            continue;
        }
        if (it->key == image.get()) {
            c.splice(c.begin(), c, it);
            return c.front().surface;
        }
        ++it;
    }
    int w = int(CGImageGetWidth(image)), h = int(CGImageGetHeight(image));
    // A surface over the picture's own bytes costs nothing to make and holds the picture: it is not
    // kept, or the cache would keep every picture it ever showed alive.
    if (auto direct = surfaceOverBytes(image)) return std::shared_ptr<cairo_surface_t>(direct, cairo_surface_destroy);
    auto words = std::make_unique<std::vector<uint32_t>>(CGImageCopyCairoPixels(image));
    if (w <= 0 || h <= 0 || words->size() < size_t(w) * size_t(h)) return nullptr;
    // Cairo's rows of this format are the picture's rows packed: the surface shows the words themselves
    // and keeps them (no second copy of every picture a layer shows).
    cairo_surface_t* s;
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w) == w * 4) {
        s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(words->data()), CAIRO_FORMAT_ARGB32, w,
                                                h, w * 4);
        static cairo_user_data_key_t kWords;
        cairo_surface_set_user_data(s, &kWords, words.release(),
                                    [](void* v) { delete static_cast<std::vector<uint32_t>*>(v); });
    } else {
        s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_surface_flush(s);
        uint8_t* dst = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + size_t(y) * size_t(stride), words->data() + size_t(y) * size_t(w), size_t(w) * 4);
        cairo_surface_mark_dirty(s);
    }
    std::shared_ptr<cairo_surface_t> surface(s, cairo_surface_destroy);
    c.push_front({image, image.get(), surface});
    if (c.size() > 64) c.pop_back();
    return surface;
}

}  // namespace kit
