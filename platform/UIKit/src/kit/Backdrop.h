#pragma once
// Backdrop blur for visual-effect materials: what the compositor has drawn so
// far under a layer is blurred with the Core Image engine's Gaussian and
// painted back inside the layer's shape, before the layer itself draws.
//
// A wide Gaussian keeps no detail finer than a fraction of its radius, so the
// backdrop is first averaged down by a whole factor (≈ an eighth of the blur's
// sigma) and blurred at that scale, then drawn back smoothly enlarged. Only
// the part of the backdrop the shape reads through the blur is taken (all of
// it when that is most). The blurred picture is kept: while what lies behind
// does not change (a sheet sliding or a picture fading over a still screen),
// each composite only crops another part of it.

#include <functional>

typedef struct _cairo cairo_t;

namespace kit {

/// Blurs the pixels of cr's target under `shape` (a path appended in user
/// space) by a Gaussian of `radius` user-space units, saturates them by
/// `saturation` (1 = unchanged) and paints them back with `alpha`. Does
/// nothing where the target is not an image surface.
void blurBackdrop(cairo_t* cr, const std::function<void(cairo_t*)>& shape, double radius, double saturation,
                  double alpha);

/// How many backdrops have been blurred so far (kept ones are not counted again).
unsigned long backdropBlursMade();
/// Forgets the kept blurs: the next backdrop is blurred afresh.
void forgetKeptBackdropBlurs();

}  // namespace kit
