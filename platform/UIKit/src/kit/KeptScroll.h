#pragma once
// A window's kept picture of the scroll view it shows largest. While that view scrolls, a composite
// that only has its content moved and some of its rows changed shifts the kept picture by whole device
// pixels, draws the rows that came into view and those that changed, and puts it back over what lies
// under the view (kept too), then draws again only what lies above the view there. Everything else of
// the window keeps the pixels of the last composite.
//
// It is used when what lies under the view is one opaque colour wherever the view is not cut by an
// ancestor's clip (the picture then holds that colour and the view drawn over it, so that a blur inside
// the view reads what it would read in the window), nothing else of the window changed, and no layer
// anywhere moves by an animation or shows a presented texture. Offsets that are not whole device pixels
// are rounded to the nearest one while moving; the window composites once more, exactly, when it stops.

#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <memory>
#include <vector>

class CALayer;

namespace kit {

class KeptScroll {
public:
    KeptScroll();
    ~KeptScroll();
    KeptScroll(const KeptScroll&) = delete;
    KeptScroll& operator=(const KeptScroll&) = delete;

    /// Before a whole composite of root into `pixels` (w × h, device scale): the layer to keep (nullptr:
    /// none). While the composite runs, drawing that layer goes through the kept picture.
    void beginComposite(CALayer* layer, std::vector<uint32_t>& pixels, int w, int h, double scale);
    /// After it.
    void endComposite();
    /// Brings `pixels` (w × h at `scale`, the window's bounds `windowBounds`, composited when the change
    /// count was `since`) up to date when only the kept layer's tree changed since then, what lies above
    /// the view drawn again; false when it cannot (the window then composites whole).
    bool update(CALayer& root, CGRect windowBounds, std::vector<uint32_t>& pixels, int w, int h, double scale,
                uint64_t since);
    /// The device-pixel rectangle the last update redrew (in the window's pixels).
    CGRect updatedRect() const;
    /// True when the window shows the kept layer at a rounded offset: compose again, exactly.
    bool inexact() const;
    /// Forgets the picture.
    void reset();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace kit
