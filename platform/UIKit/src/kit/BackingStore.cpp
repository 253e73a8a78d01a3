#include "BackingStore.h"

#include <cairo.h>

#include <cstring>

namespace kit {

BackingStore::BackingStore(int width, int height, double scale)
    : width_(width), height_(height), scale_(scale), pixels_(size_t(width) * size_t(height) * 4, 0) {}

BackingStore::~BackingStore() {
    if (surface_) cairo_surface_destroy(surface_);
}

cairo_surface_t* BackingStore::surface() {
    if (!surface_)
        surface_ = cairo_image_surface_create_for_data(pixels_.data(), CAIRO_FORMAT_ARGB32, width_, height_, stride());
    return surface_;
}

void BackingStore::markDirty() {
    if (surface_) cairo_surface_mark_dirty(surface_);
}

uint32_t BackingStore::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    uint32_t v;
    std::memcpy(&v, pixels_.data() + size_t(y) * size_t(stride()) + size_t(x) * 4, 4);
    return v;
}

}  // namespace kit
