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
/// The transform from the layer's own coordinates to its superlayer's (model values).
CGAffineTransform layerToSuperlayer(const CALayer& layer);
/// Adds the layer's outline (bounds, corner radius, masked corners, corner curve) to cr's path.
void addLayerOutline(cairo_t* cr, const CALayer& layer);
/// What the layer's tree can draw on, in its superlayer's coordinates (model values; a layer with
/// animations may draw anywhere, a hidden one nowhere: CGRectNull).
CGRect layerDrawnExtent(const CALayer& layer);

/// Draws one layer's tree in place of the compositor.
class LayerStandIn {
public:
    virtual ~LayerStandIn() = default;
    /// cr as renderLayer has it for `layer` (its superlayer's coordinates); true when it drew the layer.
    virtual bool draw(cairo_t* cr, CALayer& layer) = 0;
};
/// While set on this thread, renderLayer asks `standIn` to draw `layer` first (nullptr: none).
void setLayerStandIn(CALayer* layer, LayerStandIn* standIn);
/// Draws what renderLayerContent(cr, root) draws after `after` in drawing order: `after`'s tree and all
/// drawn before it are left out, its ancestors' own backgrounds and contents too (their borders, drawn
/// after their sublayers, are not). False when that redraw is not whole inside cr's clip (a backdrop
/// blur drawn outside the clip reads pixels inside it) or `after` was not reached.
bool renderLayerContentAfter(cairo_t* cr, CALayer& root, CALayer& after);
/// Draws model's content and sublayers in its own coordinates with the look of `look` (a copy of model
/// with other values, such as another bounds origin).
void renderLayerContentAs(cairo_t* cr, CALayer& model, const CALayer& look);

/// Internal (tests): whether composites take their shortcuts, which draw the same pixels within
/// rounding: a group clipped to what its layer draws, a faded layer that draws only its background
/// filled without a group, kept shadow masks. On by default; off, every layer is drawn the long way.
void setCompositeShortcuts(bool on);

/// How many blurred shadow masks of shadow paths this thread has made (kept ones are not counted again).
unsigned long shadowMasksMade();
/// Forgets this thread's kept shadow masks: the next shadow is blurred afresh.
void forgetKeptShadowMasks();

/// A picture of the layer (own coordinates, model values) at scale, for
/// transitions; holds a cairo_surface_t.
std::shared_ptr<void> snapshotLayer(CALayer& layer, double scale);

}  // namespace kit
