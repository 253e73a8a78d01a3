#pragma once
// A texture layer's picture brought to the window's device pixels once per
// presented texture. The compositor paints a renderer's texture (a camera
// preview of 1132 × 750 shown at a third of that) at every composite; when the
// texture shows whole device pixels turned by a multiple of a quarter turn (or
// not) and shrunk between 4/3 and 16 times, the picture is averaged over each
// device pixel's footprint here, as Cairo's good filter does, kept, and
// painted again unchanged until another texture is presented or the geometry
// changes. Anything else is left to Cairo.

#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class ScaledPicture {
public:
    ScaledPicture() = default;
    ~ScaledPicture();
    ScaledPicture(const ScaledPicture&) = delete;
    ScaledPicture& operator=(const ScaledPicture&) = delete;

    /// Paints the premultiplied BGRA picture (rows top first, `stride` bytes apart) into the user-space
    /// rectangle `dest` of cr, when its geometry suits (see above); false, having drawn nothing, when not.
    /// `picture` and `generation` name what the bytes hold: the same pair means the same pixels.
    bool paint(cairo_t* cr, const uint8_t* bytes, int width, int height, size_t stride, CGRect dest,
               const void* picture, uint64_t generation);

private:
    struct Key {
        const void* picture = nullptr;
        uint64_t generation = 0;
        double m[6] = {};
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Key& o) const;
    };
    Key key_;
    cairo_surface_t* surface_ = nullptr;
    std::vector<uint16_t> rows_;  // work space: the picture's rows shrunk along one axis
};

}  // namespace kit
