#pragma once
// Pixels a layer drew: premultiplied ARGB in native 32-bit words (Cairo's
// ARGB32), the layout of a bitmap context with premultiplied-first alpha and
// 32-bit little-endian byte order on this platform.

#include <cstddef>
#include <cstdint>

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class BackingStore {
public:
    BackingStore(int width, int height, double scale);
    ~BackingStore();
    BackingStore(const BackingStore&) = delete;
    BackingStore& operator=(const BackingStore&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return width_ * 4; }
    double scale() const { return scale_; }
    uint8_t* data() { return pixels_; }
    const uint8_t* data() const { return pixels_; }
    /// A Cairo surface over the pixels (created on first use).
    cairo_surface_t* surface();
    /// Call after writing pixels other than through surface().
    void markDirty();
    uint32_t pixelAt(int x, int y) const;

private:
    int width_, height_;
    double scale_;
    // Zeroed memory; a large store is mapped, so that pages no drawing touches (a view that draws
    // nothing, or little of a large area) cost neither clearing nor memory.
    uint8_t* pixels_ = nullptr;
    size_t bytes_ = 0;
    bool mapped_ = false;
    cairo_surface_t* surface_ = nullptr;
};

}  // namespace kit
