/*
 * Keeps a tree of layers with their geometry, look, drawn pixels and running animations. An
 * animatable setter calls willChange to capture the old value, writes the field, then calls
 * changed, which stamps the layer and may add an animation that starts from the old value. Drawing
 * and layout are deferred through flags that displayIfNeeded and layoutIfNeeded consume. Parents
 * own their sublayers through shared pointers, while superlayer_ is a plain back pointer that the
 * tree methods must keep in step. Copies that carry a model_ take new values without stamping or
 * animating.
 */
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CATransaction.h>

#include <CoreGraphics/CGContextCairo.h>

#include "BackingStore.h"
#include "Compositor.h"
#include "KitEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>

const std::string kCAGravityCenter = "center", kCAGravityTop = "top", kCAGravityBottom = "bottom",
                  kCAGravityLeft = "left", kCAGravityRight = "right", kCAGravityTopLeft = "topLeft",
                  kCAGravityTopRight = "topRight", kCAGravityBottomLeft = "bottomLeft",
                  kCAGravityBottomRight = "bottomRight", kCAGravityResize = "resize",
                  kCAGravityResizeAspect = "resizeAspect", kCAGravityResizeAspectFill = "resizeAspectFill";
const std::string kCAFilterLinear = "linear", kCAFilterNearest = "nearest", kCAFilterTrilinear = "trilinear";
const std::string kCACornerCurveCircular = "circular", kCACornerCurveContinuous = "continuous";

namespace {

// The pointer test comes first and also covers two null colors. Otherwise colors match by value,
// so an equal color in another object starts no change.
bool sameColor(const CGColorRef& a, const CGColorRef& b) { return a == b || CGColorEqualToColor(a, b); }

// One counter for the whole process. Layers take their change stamps from it, so stamps from
// different layers can be compared.
std::atomic<uint64_t> gChangeCount{0};

// True while the base drawInContext ran without anyone to draw.
thread_local bool tDrewNothing = false;

}  // namespace

namespace kit {
// Sets the flag for the calling thread only, so it has an effect only when called inside the
// drawInContext that display runs on that thread.
void markDrewNothingImpl() { tDrewNothing = true; }
}  // namespace kit

uint64_t CALayer::changeCount() { return gChangeCount.load(std::memory_order_acquire); }

void CALayer::countChange() { gChangeCount.fetch_add(1, std::memory_order_acq_rel); }

// fetch_add returns the count before the increment, so 1 is added to get the number this change
// produced. With the counter at 41, the layer is stamped 42, and no other stamp gets that number.
void CALayer::stamp() {
    changedAt_.store(gChangeCount.fetch_add(1, std::memory_order_acq_rel) + 1, std::memory_order_release);
}

CALayer::CALayer() = default;

// Copies the look of a layer but not its place or activity: sublayers, superlayer, delegate and
// animations are left out. The backing store and the mask are shared with the source, not
// duplicated. model_ comes from modelLayer(), and once it is set, willChange, changed and
// addAnimation do nothing on the copy.
CALayer::CALayer(const CALayer& o)
    : std::enable_shared_from_this<CALayer>(),
      bounds_(o.bounds_),
      position_(o.position_),
      anchorPoint_(o.anchorPoint_),
      zPosition_(o.zPosition_),
      transform_(o.transform_),
      sublayerTransform_(o.sublayerTransform_),
      opacity_(o.opacity_),
      hidden_(o.hidden_),
      masksToBounds_(o.masksToBounds_),
      opaque_(o.opaque_),
      backgroundColor_(o.backgroundColor_),
      borderColor_(o.borderColor_),
      shadowColor_(o.shadowColor_),
      cornerRadius_(o.cornerRadius_),
      borderWidth_(o.borderWidth_),
      shadowRadius_(o.shadowRadius_),
      cornerCurve_(o.cornerCurve_),
      maskedCorners_(o.maskedCorners_),
      shadowOpacity_(o.shadowOpacity_),
      shadowOffset_(o.shadowOffset_),
      shadowPath_(o.shadowPath_),
      mask_(o.mask_),
      name_(o.name_),
      contents_(o.contents_),
      contentsCenter_(o.contentsCenter_),
      contentsGravity_(o.contentsGravity_),
      contentsScale_(o.contentsScale_),
      backdropRadius_(o.backdropRadius_),
      backdropSaturation_(o.backdropSaturation_),
      magnificationFilter_(o.magnificationFilter_),
      minificationFilter_(o.minificationFilter_),
      needsDisplayOnBoundsChange_(o.needsDisplayOnBoundsChange_),
      custom_(o.custom_),
      model_(o.modelLayer()),
      backing_(o.backing_) {}

CALayer::~CALayer() {
    // Sublayers may be held elsewhere and outlive this layer, so their back pointers are cleared
    // before they dangle.
    for (auto& s : sublayers_) s->superlayer_ = nullptr;
    // The list is moved out first, so a stop callback that looks at this layer finds no animations
    // left. False reports that they did not run to their end.
    auto entries = std::move(animations_);
    for (auto& e : entries) e.animation->notifyDidStop(false);
}

// ---- geometry ----

void CALayer::setBounds(CGRect b) {
    if (b == bounds_) return;
    // Compared before bounds_ is overwritten. A change of origin alone, as in scrolling, asks for
    // neither redraw nor layout here.
    bool sizeChanged = b.size != bounds_.size;
    // The order matters: willChange must read the old value before the write, and changed must run
    // after it, since the animation it adds ends at the value now stored.
    willChange("bounds");
    bounds_ = b;
    changed("bounds");
    if (sizeChanged) {
        if (needsDisplayOnBoundsChange_) setNeedsDisplay();
        setNeedsLayout();
    }
}

void CALayer::setPosition(CGPoint p) {
    if (p == position_) return;
    willChange("position");
    position_ = p;
    changed("position");
}

void CALayer::setAnchorPoint(CGPoint a) {
    if (a == anchorPoint_) return;
    willChange("anchorPoint");
    anchorPoint_ = a;
    changed("anchorPoint");
}

void CALayer::setZPosition(CGFloat z) {
    if (z == zPosition_) return;
    willChange("zPosition");
    zPosition_ = z;
    changed("zPosition");
}

void CALayer::setTransform(const CATransform3D& t) {
    if (t == transform_) return;
    willChange("transform");
    transform_ = t;
    changed("transform");
}

namespace kit {
// Moves the anchor point to the origin, applies the layer's own transform there, then moves the
// result to position. With bounds 100 by 50 at zero, anchor (0.5, 0.5), position (200, 100) and no
// transform, the corner (0, 0) goes to (-50, -25) and then to (150, 75).
CGAffineTransform layerToSuperlayer(const CALayer& l) {
    CGRect b = l.bounds();
    CGPoint a = l.anchorPoint(), p = l.position();
    CGAffineTransform t =
        CGAffineTransformMakeTranslation(-b.origin.x - a.x * b.size.width, -b.origin.y - a.y * b.size.height);
    t = CGAffineTransformConcat(t, l.affineTransform());
    return CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(p.x, p.y));
}
}  // namespace kit

namespace {
// Concatenates from the layer upwards, and the topmost layer's own mapping is included. The result
// is therefore the space around the root, not the root's bounds space.
CGAffineTransform toRootTransform(const CALayer* l) {
    CGAffineTransform t = CGAffineTransformIdentity;
    for (; l; l = l->superlayer()) {
        t = CGAffineTransformConcat(t, kit::layerToSuperlayer(*l));
    }
    return t;
}
}  // namespace

// Gives the box around the transformed bounds. A 100 by 50 layer centered at (200, 100) and turned
// by 90 degrees has the frame (175, 50, 50, 100).
CGRect CALayer::frame() const { return CGRectApplyAffineTransform(bounds_, kit::layerToSuperlayer(*this)); }

void CALayer::setFrame(CGRect f) {
    f = CGRectStandardize(f);
    // The size is taken over only without a transform. With one, the bounds stay as they are and
    // only the position moves.
    if (CATransform3DIsIdentity(transform_)) {
        setBounds({bounds_.origin, f.size});
    }
    // Puts the anchor at its share of the frame: a frame at (10, 20) of 100 by 40 with anchor
    // (0.5, 0.5) gives position (60, 40).
    setPosition({f.origin.x + anchorPoint_.x * f.size.width, f.origin.y + anchorPoint_.y * f.size.height});
}

// ---- appearance ----

void CALayer::setOpacity(float o) {
    if (o == opacity_) return;
    willChange("opacity");
    opacity_ = o;
    changed("opacity");
}

// Goes past willChange and changed, so hiding asks for no action and takes effect at once.
void CALayer::setHidden(bool h) {
    if (h == hidden_) return;
    hidden_ = h;
    touched();
}

void CALayer::setBackgroundColor(CGColorRef c) {
    if (sameColor(c, backgroundColor_)) return;
    willChange("backgroundColor");
    backgroundColor_ = std::move(c);
    changed("backgroundColor");
}

void CALayer::setCornerRadius(CGFloat r) {
    if (r == cornerRadius_) return;
    willChange("cornerRadius");
    cornerRadius_ = r;
    changed("cornerRadius");
}

void CALayer::setBorderWidth(CGFloat w) {
    if (w == borderWidth_) return;
    willChange("borderWidth");
    borderWidth_ = w;
    changed("borderWidth");
}

void CALayer::setBorderColor(CGColorRef c) {
    if (sameColor(c, borderColor_)) return;
    willChange("borderColor");
    borderColor_ = std::move(c);
    changed("borderColor");
}

void CALayer::setShadowColor(CGColorRef c) {
    if (sameColor(c, shadowColor_)) return;
    willChange("shadowColor");
    shadowColor_ = std::move(c);
    changed("shadowColor");
}

void CALayer::setShadowOpacity(float o) {
    if (o == shadowOpacity_) return;
    willChange("shadowOpacity");
    shadowOpacity_ = o;
    changed("shadowOpacity");
}

void CALayer::setShadowOffset(CGSize s) {
    if (s == shadowOffset_) return;
    willChange("shadowOffset");
    shadowOffset_ = s;
    changed("shadowOffset");
}

void CALayer::setShadowRadius(CGFloat r) {
    if (r == shadowRadius_) return;
    willChange("shadowRadius");
    shadowRadius_ = r;
    changed("shadowRadius");
}

void CALayer::setMask(std::shared_ptr<CALayer> m) {
    // A layer that masked itself would hold a shared pointer to itself and never be freed.
    if (m.get() == this) return;
    mask_ = std::move(m);
    touched();
}

void CALayer::setContents(CGImageRef image) {
    contents_ = std::move(image);
    // A given image replaces the drawn pixels. Setting null leaves an existing backing store in
    // place.
    if (contents_) backing_.reset();
    touched();
}

void CALayer::setContentsScale(CGFloat s) {
    if (s <= 0 || s == contentsScale_) return;
    contentsScale_ = s;
    touched();
    // The stored pixels were drawn for the old scale. A layer without a store has nothing to
    // redraw.
    if (backing_) setNeedsDisplay();
}

// ---- drawing ----

void CALayer::setNeedsDisplay() { needsDisplay_ = true; }

void CALayer::displayIfNeeded() {
    if (!needsDisplay_) return;
    // Cleared before drawing, so a setNeedsDisplay made while drawing is kept for the next pass.
    needsDisplay_ = false;
    display();
}

// Produces the layer's pixels. The delegate may take over by returning true from displayLayer.
// Otherwise a new store is drawn through drawInContext and swapped in at the end, so the old one
// stays in place until then.
void CALayer::display() {
    touched();
    if (delegate_ && delegate_->displayLayer(this)) return;
    // Rounds up so that a partly covered pixel is kept: 10.5 points at scale 3 are 31.5, hence 32
    // pixels. The small subtraction keeps floating-point noise just above a whole number, such as
    // 30.0000000001, from adding a pixel.
    int w = int(std::ceil(bounds_.size.width * contentsScale_ - 1e-6));
    int h = int(std::ceil(bounds_.size.height * contentsScale_ - 1e-6));
    // An empty or oversized layer ends up with no store, and its earlier pixels are dropped too.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        backing_.reset();
        return;
    }
    auto store = std::make_shared<kit::BackingStore>(w, h, contentsScale_);
    // The context draws straight into the store's memory, so no copy follows. Its row stride must
    // be the store's own.
    CGContextRef ctx = CGBitmapContextCreate(store->data(), size_t(w), size_t(h), 8, size_t(store->stride()),
                                             CGColorSpaceCreateDeviceRGB(),
                                             kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!ctx) {
        backing_.reset();
        return;
    }
    // Flip to the top-left origin layers draw in, in points.
    CGContextTranslateCTM(ctx, 0, h);
    CGContextScaleCTM(ctx, contentsScale_, -contentsScale_);
    // Shifts by the bounds origin, so drawing code works in bounds coordinates and the visible
    // part lands at the bitmap's top left corner.
    CGContextTranslateCTM(ctx, -bounds_.origin.x, -bounds_.origin.y);
    // Reset before the call because the flag outlives it, and read right after. An override that
    // never reaches the base drawInContext leaves it false, and its drawing is kept.
    tDrewNothing = false;
    drawInContext(ctx);
    bool nothing = tDrewNothing;
    tDrewNothing = false;
    // Nobody drew, so the blank bitmap is discarded rather than kept as the layer's picture.
    if (nothing) {
        backing_.reset();
        return;
    }
    store->markDirty();
    backing_ = std::move(store);
}

void CALayer::drawInContext(CGContextRef ctx) {
    if (delegate_) {
        delegate_->drawLayerInContext(this, ctx);
    } else {
        tDrewNothing = true;
    }
}

void CALayer::renderInContext(CGContextRef ctx) {
    if (!ctx) return;
    // Runs before the Cairo section is opened, so the layers' own drawing is done before their
    // content is rendered into ctx.
    kit::displayTree(*this);
    cairo_t* cr = CGContextBeginCairoDrawing(ctx);
    if (!cr) return;
    kit::renderLayerContent(cr, *this);
    CGContextEndCairoDrawing(ctx);
}

bool CALayer::needsDisplayForKey(const std::string&) const { return false; }

// ---- tree ----

void CALayer::attach(std::shared_ptr<CALayer> layer, size_t index) {
    if (!layer || layer.get() == this) return;
    for (CALayer* a = this; a; a = a->superlayer_)
        if (a == layer.get()) return;  // would make a cycle
    auto keep = layer;
    // Leaves the old parent first, so that a layer is in one sublayer list at a time and
    // superlayer_ matches it.
    if (layer->superlayer_) layer->superlayer_->detach(layer.get());
    // Clamped after the detach, which may have shortened this very list. Index 9 in a list of
    // three becomes 3, which appends.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + long(index), layer);
    layer->superlayer_ = this;
    touched();
    setNeedsLayout();
}

void CALayer::detach(CALayer* layer) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& s) { return s.get() == layer; });
    if (it == sublayers_.end()) return;
    (*it)->superlayer_ = nullptr;
    // This can release the last reference and destroy the layer, which is why its back pointer is
    // cleared beforehand and layer is not used afterwards.
    sublayers_.erase(it);
    touched();
}

void CALayer::setSublayers(std::vector<std::shared_ptr<CALayer>> layers) {
    // removeFromSuperlayer erases from sublayers_, so the loop needs its own copy.
    auto old = sublayers_;
    for (auto& s : old) s->removeFromSuperlayer();
    for (auto& l : layers) addSublayer(l);
}

void CALayer::addSublayer(std::shared_ptr<CALayer> layer) {
    // An existing child is taken out first, so that the size passed below is the end of the
    // shortened list. Adding a child again thus moves it to the front.
    if (layer && layer->superlayer_ == this) detach(layer.get());
    attach(std::move(layer), sublayers_.size());
}

// The index counts positions after the layer has been taken out. In [A, B, C], inserting A at 1
// first leaves [B, C] and then gives [B, A, C].
void CALayer::insertSublayerAtIndex(std::shared_ptr<CALayer> layer, unsigned index) {
    if (layer && layer->superlayer_ == this) detach(layer.get());
    attach(std::move(layer), index);
}

void CALayer::insertSublayerBelow(std::shared_ptr<CALayer> layer, CALayer* sibling) {
    if (layer && layer->superlayer_ == this) detach(layer.get());
    // Searched after the detach, which shifts positions. In [A, B, C], putting C below B finds B
    // at 1 and gives [A, C, B]. An unknown sibling sends the layer to the back.
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& s) { return s.get() == sibling; });
    attach(std::move(layer), it == sublayers_.end() ? 0 : size_t(it - sublayers_.begin()));
}

void CALayer::insertSublayerAbove(std::shared_ptr<CALayer> layer, CALayer* sibling) {
    if (layer && layer->superlayer_ == this) detach(layer.get());
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& s) { return s.get() == sibling; });
    // One past the sibling places the layer directly over it. An unknown sibling puts it at the
    // very front.
    attach(std::move(layer), it == sublayers_.end() ? sublayers_.size() : size_t(it - sublayers_.begin()) + 1);
}

void CALayer::replaceSublayer(CALayer* old, std::shared_ptr<CALayer> replacement) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& s) { return s.get() == old; });
    if (it == sublayers_.end()) return;
    // Noted as a number because detach invalidates the iterator. A null replacement just removes
    // old, since attach ignores null.
    size_t index = size_t(it - sublayers_.begin());
    detach(old);
    attach(std::move(replacement), index);
}

void CALayer::removeFromSuperlayer() {
    if (!superlayer_) return;
    // The parent may hold the last reference. Without this one the layer could be destroyed while
    // its own method is still running.
    auto keep = shared_from_this();
    superlayer_->detach(this);
}

// ---- layout ----

void CALayer::setNeedsLayout() { needsLayout_ = true; }

// Lays out from the top down, so that sizes a parent gives its sublayers are in place before they
// lay out themselves. Sublayers are visited even when this layer's own flag is clear, as theirs
// may be set.
void CALayer::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared first, so a setNeedsLayout during layoutSublayers survives until the next pass.
        needsLayout_ = false;
        layoutSublayers();
    }
    // A copy, because layout callbacks may add or remove sublayers. It also keeps them alive
    // during the loop.
    auto subs = sublayers_;
    for (auto& s : subs) s->layoutIfNeeded();
}

void CALayer::layoutSublayers() {
    if (delegate_) delegate_->layoutSublayersOfLayer(this);
}

// ---- coordinates and hit testing ----

CGPoint CALayer::convertPointToLayer(CGPoint p, const CALayer* layer) const {
    // Goes up to the root space and back down into the target. Both layers must share a root for
    // the result to mean anything. A null target stops at the root space.
    CGPoint root = CGPointApplyAffineTransform(p, toRootTransform(this));
    if (!layer) return root;
    return CGPointApplyAffineTransform(root, CGAffineTransformInvert(toRootTransform(layer)));
}

CGPoint CALayer::convertPointFromLayer(CGPoint p, const CALayer* layer) const {
    if (!layer) return CGPointApplyAffineTransform(p, CGAffineTransformInvert(toRootTransform(this)));
    return layer->convertPointToLayer(p, this);
}

CGRect CALayer::convertRectToLayer(CGRect r, const CALayer* layer) const {
    CGAffineTransform t = toRootTransform(this);
    // The matrices are joined before the rectangle is touched, because each application to a
    // rectangle yields a bounding box. Between two siblings both turned by 45 degrees, a 10 by 10
    // square stays 10 wide, where two separate steps would grow it to about 20.
    if (layer) t = CGAffineTransformConcat(t, CGAffineTransformInvert(toRootTransform(layer)));
    return CGRectApplyAffineTransform(r, t);
}

CGRect CALayer::convertRectFromLayer(CGRect r, const CALayer* layer) const {
    if (!layer) return CGRectApplyAffineTransform(r, CGAffineTransformInvert(toRootTransform(this)));
    return layer->convertRectToLayer(r, this);
}

bool CALayer::containsPoint(CGPoint p) const { return CGRectContainsPoint(bounds_, p); }

// Takes the point in the superlayer's coordinates and returns the frontmost layer under it, or
// null. A layer that is hidden or does not contain the point rules out its whole subtree, even
// sublayers that reach beyond its bounds.
CALayer* CALayer::hitTest(CGPoint p) {
    if (hidden_) return nullptr;
    CGPoint local = CGPointApplyAffineTransform(p, CGAffineTransformInvert(kit::layerToSuperlayer(*this)));
    if (!containsPoint(local)) return nullptr;
    auto subs = sublayers_;
    // The stable sort keeps list order among equal zPosition values, and the reverse walk then
    // starts at the front. With A and B at 0 and C at -1, the order tried is B, A, C.
    std::stable_sort(subs.begin(), subs.end(), [](auto& a, auto& b) { return a->zPosition() < b->zPosition(); });
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (CALayer* hit = (*it)->hitTest(local)) return hit;
    return this;
}

// ---- animations ----

void CALayer::addAnimation(const CAAnimationRef& animation, const std::string& key) {
    if (!animation || model_) return;
    // The layer runs its own copy, so the caller's object can be reused for other layers.
    CAAnimationRef copy = animation->copy();
    // A begin time of 0 stands for now.
    if (copy->beginTime() == 0) copy->setBeginTime(CACurrentMediaTime());
    if (auto transition = std::dynamic_pointer_cast<CATransition>(copy)) {
        // Taken when the transition is added, so it holds the look the layer has at this moment.
        transition->snapshot = kit::snapshotLayer(*this, contentsScale_);
    }
    // Animations without a key never replace one another, so several can run side by side.
    if (!key.empty()) {
        auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& e) { return e.key == key; });
        if (it != animations_.end()) {
            auto old = it->animation;
            animations_.erase(it);
            // Told only after the erase, so its callback no longer finds the old animation under
            // the key. The local old keeps it alive until then.
            old->notifyDidStop(false);
        }
    }
    animations_.push_back({key, copy});
    touched();
    CATransaction::registerAnimation(copy.get());
    // lock gives null when no shared pointer owns the layer, where shared_from_this would throw.
    // The animation is still stored then, but the engine is not asked to watch the layer.
    if (auto self = weak_from_this().lock()) kit::Engine::shared().watchLayer(self);
}

CAAnimationRef CALayer::animationForKey(const std::string& key) const {
    for (auto& e : animations_)
        if (e.key == key) return e.animation;
    return nullptr;
}

void CALayer::removeAnimationForKey(const std::string& key) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& e) { return e.key == key; });
    if (it == animations_.end()) return;
    // Holds the animation past the erase, so it can be notified once the layer no longer lists it.
    auto a = it->animation;
    animations_.erase(it);
    touched();
    a->notifyDidStop(false);
}

void CALayer::removeAllAnimations() {
    // Moved out so that callbacks may add new animations without disturbing the loop below.
    auto entries = std::move(animations_);
    animations_.clear();
    if (!entries.empty()) touched();
    for (auto& e : entries) e.animation->notifyDidStop(false);
}

std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& e : animations_)
        if (!e.key.empty()) keys.push_back(e.key);
    return keys;
}

std::vector<CAAnimationRef> CALayer::animations() const {
    std::vector<CAAnimationRef> all;
    for (auto& e : animations_) all.push_back(e.animation);
    return all;
}

std::shared_ptr<CALayer> CALayer::presentationLayer() const {
    auto p = clone();
    double now = CACurrentMediaTime();
    // Applied in list order, so each animation works on the values that the earlier ones left.
    for (auto& e : animations_) e.animation->applyTo(*p, now);
    return p;
}

// Reports starts and ends for the given time. It walks a copy of the list, because the callbacks
// may add or remove animations.
void CALayer::updateAnimations(double now) {
    auto entries = animations_;
    for (auto& e : entries) {
        auto& a = e.animation;
        if (!a->hasStarted() && now >= a->beginTime()) a->notifyDidStart();
        double end = a->endTime();
        // An animation with an infinite end never finishes here and has to be removed explicitly.
        if (std::isfinite(end) && now >= end) {
            if (a->isRemovedOnCompletion()) {
                auto it =
                    std::find_if(animations_.begin(), animations_.end(), [&](auto& x) { return x.animation == a; });
                // The start callback may already have removed it, hence the check. The search goes
                // by object, since keys can be empty or already belong to a newer animation.
                if (it != animations_.end()) {
                    animations_.erase(it);
                    touched();
                }
            }
            a->notifyDidStop(true);
        }
    }
}

// Only the topmost layer's flag counts, so a subtree stops being live as soon as it is detached.
bool CALayer::isInLiveTree() const {
    const CALayer* l = this;
    while (l->superlayer_) l = l->superlayer_;
    return l->liveRoot_;
}

namespace {
// Matches whole names only. A path such as position.x still animates, because setValueForKeyPath
// sends it through setPosition, which reports the key position.
bool isAnimatableKey(const std::string& key) {
    static const char* keys[] = {"position",     "bounds",       "opacity",      "transform",   "backgroundColor",
                                 "borderColor",  "borderWidth",  "cornerRadius", "shadowColor", "shadowOpacity",
                                 "shadowOffset", "shadowRadius", "zPosition",    "anchorPoint", "strokeEnd",
                                 "strokeStart",  "path",         "fillColor",    "strokeColor", "lineWidth",
                                 "startPoint",   "endPoint"};
    for (auto k : keys)
        if (key == k) return true;
    return false;
}
}  // namespace

CAAnimationRef CALayer::defaultActionForKey(const std::string& key) {
    if (!isAnimatableKey(key)) return nullptr;
    auto a = CABasicAnimation::animationWithKeyPath(key);
    // Duration and curve come from the current transaction. From, to and by are left unset here,
    // which lets changed fill in the start value.
    a->setDuration(CATransaction::animationDuration());
    auto tf = CATransaction::animationTimingFunction();
    a->setTimingFunction(tf ? tf : CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionDefault));
    return a;
}

CAAnimationRef CALayer::actionForKey(const std::string& key) {
    if (delegate_) {
        auto r = delegate_->actionForLayer(this, key);
        // An answer from the delegate is final: a null action in it means no animation, and a real
        // one runs even when actions are disabled or the layer is not live. Only an empty optional
        // goes on to the defaults.
        if (r.has_value()) return *r;
    }
    if (CATransaction::disableActions() || !isInLiveTree()) return nullptr;
    return defaultActionForKey(key);
}

void CALayer::willChange(const std::string& key) {
    if (model_) return;
    // With no delegate and no live tree, no default action would be chosen, so the cost of reading
    // the old value is spared. The empty value tells changed to stop after stamping.
    if (!delegate_ && !isInLiveTree()) {
        pendingOld_ = CAValue();
        return;
    }
    // With animations running, the start is what is on screen and not the stored value. If opacity
    // is halfway from 0 to 1 and is set back to 0, the new animation starts at 0.5 and does not
    // jump.
    pendingOld_ = animations_.empty() ? valueForKeyPath(key) : presentationLayer()->valueForKeyPath(key);
}

void CALayer::changed(const std::string& key) {
    if (model_) return;
    stamp();
    if (needsDisplayForKey(key)) setNeedsDisplay();
    // Also the case when a custom key had no value before, so its first write runs no action.
    if (std::holds_alternative<std::monostate>(pendingOld_)) return;
    // Emptied before the action lookup, since a delegate called there may set properties that use
    // pendingOld_ themselves.
    CAValue old = std::move(pendingOld_);
    pendingOld_ = CAValue();
    auto action = actionForKey(key);
    if (!action) return;
    if (auto basic = std::dynamic_pointer_cast<CABasicAnimation>(action)) {
        // The old value is filled in only if the action names no value at all. The property
        // already holds the new value, so the animation runs from old to current.
        if (std::holds_alternative<std::monostate>(basic->fromValue()) &&
            std::holds_alternative<std::monostate>(basic->toValue()) &&
            std::holds_alternative<std::monostate>(basic->byValue()))
            basic->setFromValue(old);
        if (basic->keyPath().empty()) basic->setKeyPath(key);
    }
    // Stored under the property's key, so a later change to the same property replaces this
    // animation.
    addAnimation(action, key);
}

// ---- key-value access ----

CAValue CALayer::valueForKeyPath(const std::string& k) const {
    if (k == "position") return position_;
    if (k == "position.x") return position_.x;
    if (k == "position.y") return position_.y;
    if (k == "bounds") return bounds_;
    if (k == "bounds.size") return bounds_.size;
    if (k == "bounds.size.width") return bounds_.size.width;
    if (k == "bounds.size.height") return bounds_.size.height;
    if (k == "bounds.origin") return bounds_.origin;
    if (k == "bounds.origin.x") return bounds_.origin.x;
    if (k == "bounds.origin.y") return bounds_.origin.y;
    if (k == "anchorPoint") return anchorPoint_;
    if (k == "zPosition") return zPosition_;
    if (k == "transform") return transform_;
    if (k == "sublayerTransform") return sublayerTransform_;
    if (k.rfind("transform.", 0) == 0) {
        // Parts are computed from the matrix on each read, not stored. A uniform scale is reported
        // as the mean, so 2 across and 4 down read as 3.
        CATransformPlaneParts d = CATransform3DPlaneParts(transform_);
        std::string sub = k.substr(10);
        if (sub == "scale") return (d.sx + d.sy) / 2;
        if (sub == "scale.x") return d.sx;
        if (sub == "scale.y") return d.sy;
        if (sub == "scale.z") return transform_.m33;
        if (sub == "rotation" || sub == "rotation.z") return d.angle;
        if (sub == "translation.x") return d.tx;
        if (sub == "translation.y") return d.ty;
        if (sub == "translation") return CGSize{d.tx, d.ty};
    }
    if (k == "opacity") return double(opacity_);
    if (k == "hidden") return hidden_ ? 1.0 : 0.0;
    if (k == "cornerRadius") return cornerRadius_;
    if (k == "borderWidth") return borderWidth_;
    if (k == "borderColor") return borderColor_;
    if (k == "backgroundColor") return backgroundColor_;
    if (k == "shadowColor") return shadowColor_;
    if (k == "shadowOpacity") return double(shadowOpacity_);
    if (k == "shadowRadius") return shadowRadius_;
    if (k == "shadowOffset") return shadowOffset_;
    if (k == "shadowPath") return shadowPath_;
    if (k == "contentsScale") return contentsScale_;
    auto it = custom_.find(k);
    // An unknown key yields the empty value, which willChange and changed treat as nothing to
    // animate from.
    return it == custom_.end() ? CAValue() : it->second;
}

void CALayer::setValueForKeyPath(const CAValue& v, const std::string& k) {
    // Callers mostly pass the current value as fallback, so a value that is not a number leaves
    // the property as it was. Typed values are likewise ignored when they hold another type.
    auto num = [&](double fallback) { return CAValueNumber(v, fallback); };
    if (k == "position") {
        if (auto p = std::get_if<CGPoint>(&v)) setPosition(*p);
    } else if (k == "position.x") {
        setPosition({num(position_.x), position_.y});
    } else if (k == "position.y") {
        setPosition({position_.x, num(position_.y)});
    } else if (k == "bounds") {
        if (auto r = std::get_if<CGRect>(&v)) setBounds(*r);
    } else if (k == "bounds.size") {
        if (auto s = std::get_if<CGSize>(&v)) setBounds({bounds_.origin, *s});
    } else if (k == "bounds.size.width") {
        setBounds({bounds_.origin, {num(bounds_.size.width), bounds_.size.height}});
    } else if (k == "bounds.size.height") {
        setBounds({bounds_.origin, {bounds_.size.width, num(bounds_.size.height)}});
    } else if (k == "bounds.origin") {
        if (auto p = std::get_if<CGPoint>(&v)) setBounds({*p, bounds_.size});
    } else if (k == "bounds.origin.x") {
        setBounds({{num(bounds_.origin.x), bounds_.origin.y}, bounds_.size});
    } else if (k == "bounds.origin.y") {
        setBounds({{bounds_.origin.x, num(bounds_.origin.y)}, bounds_.size});
    } else if (k == "anchorPoint") {
        if (auto p = std::get_if<CGPoint>(&v)) setAnchorPoint(*p);
    } else if (k == "zPosition") {
        setZPosition(num(zPosition_));
    } else if (k == "transform") {
        if (auto t = std::get_if<CATransform3D>(&v)) setTransform(*t);
    } else if (k == "sublayerTransform") {
        if (auto t = std::get_if<CATransform3D>(&v)) setSublayerTransform(*t);
    } else if (k.rfind("transform.", 0) == 0) {
        // Splits the transform, changes one part and rebuilds it. Setting translation.x to 30 on a
        // layer scaled by 2 keeps the scale. The depth scale lives in base.m33, outside the plane
        // parts.
        CATransformPlaneParts d = CATransform3DPlaneParts(transform_);
        std::string sub = k.substr(10);
        CATransform3D base = transform_;
        if (sub == "scale") {
            d.sx = d.sy = num(1);
        } else if (sub == "scale.x") {
            d.sx = num(d.sx);
        } else if (sub == "scale.y") {
            d.sy = num(d.sy);
        } else if (sub == "scale.z") {
            base.m33 = num(base.m33);
        } else if (sub == "rotation" || sub == "rotation.z") {
            d.angle = num(d.angle);
        } else if (sub == "translation.x") {
            d.tx = num(d.tx);
        } else if (sub == "translation.y") {
            d.ty = num(d.ty);
        } else if (sub == "translation") {
            if (auto s = std::get_if<CGSize>(&v)) {
                d.tx = s->width;
                d.ty = s->height;
            }
        } else {
            // An unknown part is dropped here and does not reach the custom values.
            return;
        }
        // A single setTransform call, so the change is stamped and animated under the key
        // transform.
        setTransform(CATransform3DWithPlaneParts(base, d));
    } else if (k == "opacity") {
        setOpacity(float(num(opacity_)));
    } else if (k == "hidden") {
        // Reading gives 1 or 0, and a number in between counts as hidden from 0.5 upwards.
        setHidden(num(hidden_) >= 0.5);
    } else if (k == "cornerRadius") {
        setCornerRadius(num(cornerRadius_));
    } else if (k == "borderWidth") {
        setBorderWidth(num(borderWidth_));
    } else if (k == "borderColor") {
        if (auto c = std::get_if<CGColorRef>(&v)) setBorderColor(*c);
    } else if (k == "backgroundColor") {
        if (auto c = std::get_if<CGColorRef>(&v)) setBackgroundColor(*c);
    } else if (k == "shadowColor") {
        if (auto c = std::get_if<CGColorRef>(&v)) setShadowColor(*c);
    } else if (k == "shadowOpacity") {
        setShadowOpacity(float(num(shadowOpacity_)));
    } else if (k == "shadowRadius") {
        setShadowRadius(num(shadowRadius_));
    } else if (k == "shadowOffset") {
        if (auto s = std::get_if<CGSize>(&v)) setShadowOffset(*s);
    } else if (k == "shadowPath") {
        if (auto p = std::get_if<CGPathRef>(&v)) setShadowPath(*p);
    } else if (k == "contentsScale") {
        setContentsScale(num(contentsScale_));
    } else {
        // Custom keys have no equality check, so writing the same value again still counts as a
        // change and can run an action.
        willChange(k);
        custom_[k] = v;
        changed(k);
    }
}
