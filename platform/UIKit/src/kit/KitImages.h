#pragma once
// Cairo surfaces for CGImages (premultiplied ARGB32), cached per image while
// the image lives.

#include <CoreGraphics/CGImage.h>

#include <memory>

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

std::shared_ptr<cairo_surface_t> imageSurface(const CGImageRef& image);

}  // namespace kit
