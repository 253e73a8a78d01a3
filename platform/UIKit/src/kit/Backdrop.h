#pragma once
// Backdrop blur for visual-effect materials: what the compositor has drawn so
// far under a layer is blurred with the Core Image engine's Gaussian and
// painted back inside the layer's shape, before the layer itself draws.

#include <functional>

typedef struct _cairo cairo_t;

namespace kit {

/// Blurs the pixels of cr's target under `shape` (a path appended in user
/// space) by a Gaussian of `radius` user-space units, saturates them by
/// `saturation` (1 = unchanged) and paints them back with `alpha`. Does
/// nothing where the target is not an image surface.
void blurBackdrop(cairo_t* cr, const std::function<void(cairo_t*)>& shape, double radius, double saturation,
                  double alpha);

}  // namespace kit
