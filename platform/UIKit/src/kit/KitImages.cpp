#include "KitImages.h"

#include <cairo.h>

#include <list>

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
    std::vector<uint8_t> rgba = CGImageCopyRGBA(image);
    if (w <= 0 || h <= 0 || rgba.size() < size_t(w) * size_t(h) * 4) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(s);
    uint8_t* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * size_t(stride));
        const uint8_t* src = rgba.data() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            uint32_t r = src[4 * x], g = src[4 * x + 1], b = src[4 * x + 2], a = src[4 * x + 3];
            r = (r * a + 127) / 255;
            g = (g * a + 127) / 255;
            b = (b * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    std::shared_ptr<cairo_surface_t> surface(s, cairo_surface_destroy);
    c.push_front({image, image.get(), surface});
    if (c.size() > 64) c.pop_back();
    return surface;
}

}  // namespace kit
