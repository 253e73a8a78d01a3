#pragma once
// Draws a layer tree with Cairo: presentation values of every layer,
// transforms, opacity, corner radii, borders, shadows, masks, contents and
// backing stores, shape and gradient layers, and transitions.

#include <CoreGraphics/CGGeometry.h>

#include <memory>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
class CALayer;

namespace kit {

/// Adds to cr's path the rectangle `r` with the `corners` (layer corner mask bits; all by default)
/// rounded by `radius`, circular or continuous (easing out of each edge over 1.5 × the radius).
void addRoundedRect(cairo_t* cr, CGRect r, double radius, unsigned corners = 15, bool continuous = false);

/// Displays every layer of the tree that needs it (drawRect and friends).
void displayTree(CALayer& root);
/// Before a composite of a window: displays what needs it, lets texture layers that pull their picture
/// (a player's) take the current one, and answers whether an animation of the tree moves at or after
/// `since` (the last composite's media time): then the next composite differs even if no layer changed.
bool prepareComposite(CALayer& root, double since);
/// Draws `layer` and its sublayers into cr, whose user space is the layer's
/// superlayer's coordinates.
void renderLayer(cairo_t* cr, CALayer& layer);
/// Draws the layer's own content and sublayers in its own coordinates
/// (ignoring its position, transform and opacity).
void renderLayerContent(cairo_t* cr, CALayer& layer);
/// A picture of the layer (own coordinates, model values) at scale, for
/// transitions; holds a cairo_surface_t.
std::shared_ptr<void> snapshotLayer(CALayer& layer, double scale);

}  // namespace kit
