/*
 * Owns a layer's zero-filled pixel block, from mmap or calloc depending on size, and lends it to a
 * Cairo surface that is created on demand and works directly on the same memory.
 */
#include "BackingStore.h"

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace kit {

namespace {
// In bytes: a 512 × 512 store is exactly this big and is already mapped.
constexpr size_t kMappedFrom = size_t(1) << 20;
}

BackingStore::BackingStore(int width, int height, double scale)
    : width_(width), height_(height), scale_(scale), bytes_(size_t(width) * size_t(height) * 4) {
    if (bytes_ >= kMappedFrom) {
        void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            pixels_ = static_cast<uint8_t*>(p);
            mapped_ = true;
            return;
        }
    }
    // Also the fallback when mmap fails. An empty store still asks for one byte, since calloc(0)
    // may return null and look like exhausted memory.
    pixels_ = static_cast<uint8_t*>(std::calloc(bytes_ ? bytes_ : 1, 1));
    if (!pixels_) throw std::bad_alloc();
}

BackingStore::~BackingStore() {
    // The surface only borrows the pixels, so it goes before they are released.
    if (surface_) cairo_surface_destroy(surface_);
    if (mapped_)
        munmap(pixels_, bytes_);
    else
        std::free(pixels_);
}

cairo_surface_t* BackingStore::surface() {
    if (!surface_)
        surface_ = cairo_image_surface_create_for_data(pixels_, CAIRO_FORMAT_ARGB32, width_, height_, stride());
    return surface_;
}

void BackingStore::markDirty() {
    if (surface_) cairo_surface_mark_dirty(surface_);
}

uint32_t BackingStore::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    uint32_t v;
    std::memcpy(&v, pixels_ + size_t(y) * size_t(stride()) + size_t(x) * 4, 4);
    return v;
}

}  // namespace kit
