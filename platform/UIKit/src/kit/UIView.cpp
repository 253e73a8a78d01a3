/*
 * Keeps a tree of views in step with a tree of layers: geometry, opacity and the layout and
 * display flags live in the layer, while the view holds its subviews, window pointer, tint, trait
 * override and gesture recognizers. The shown ways of adding a subview end in
 * insertSubviewInternal, which orders subviews and sublayers alike and then passes the window down
 * the subtree. Layout and drawing come back as calls from the layer, which run layoutSubviews and
 * drawRect. Superview and window are plain pointers, so removal and destruction have to clear
 * them.
 */
#include <UIKit/UIView.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIWindow.h>
#include <UIKit/UIViewController.h>

#include "Compositor.h"
#include "KitBridge.h"

#include <map>
#include "LayoutSolver.h"
#include "ViewAnimation.h"

#include <Foundation/NSLog.h>

#include <algorithm>
#include <cmath>

// The frame is just stored here; layer() applies it when it first creates the layer.
UIView::UIView(CGRect frame) : initialFrame_(frame) {}

UIView::~UIView() {
    // Others may still hold the layer, whose delegate would otherwise point at a destroyed view.
    if (layer_) layer_->setDelegate(nullptr);
    // Views that outlive the window they were in (kept by their controllers) no longer point at it: a
    // layout or an animation's completion after the window is gone must not reach through a freed window.
    if (window_ == this) {
        std::function<void(UIView&)> leave = [&](UIView& v) {
            for (auto& s : v.subviews_) {
                // A subview that no longer names this window is passed over together with its
                // subtree.
                if (s->window_ != this) continue;
                s->window_ = nullptr;
                leave(*s);
            }
        };
        leave(*this);
    }
    // Subviews may be held elsewhere and live on, so their plain superview pointer is cleared.
    for (auto& s : subviews_) s->superview_ = nullptr;
    detachInteractions();
}

// The layer is created at the first request, even through a const view. A subclass can supply its
// own through makeBackingLayer, and a null result falls back to a plain CALayer. The new layer
// starts out needing display, so its content is drawn once without a further request.
const std::shared_ptr<CALayer>& UIView::layer() const {
    if (!layer_) {
        layer_ = makeBackingLayer();
        if (!layer_) layer_ = CALayer::layer();
        layer_->setDelegate(const_cast<UIView*>(this));
        layer_->setContentsScale(kit::screenScale());
        layer_->setNeedsDisplayOnBoundsChange(true);
        layer_->setFrame(initialFrame_);
        layer_->setNeedsDisplay();
    }
    return layer_;
}

// ---- geometry ----

CGRect UIView::frame() const { return layer()->frame(); }

void UIView::setFrame(CGRect f) {
    // Bounds sizes are compared, not frame sizes, because under a transform the two differ. A move
    // without a change of size leaves the subviews alone.
    CGSize old = bounds().size;
    layer()->setFrame(f);
    if (old != bounds().size) {
        autoresizeSubviews(old);
        boundsSizeDidChange();
    }
}

CGRect UIView::bounds() const { return layer()->bounds(); }

void UIView::setBounds(CGRect b) {
    CGSize old = bounds().size;
    layer()->setBounds(b);
    // A change of the bounds origin alone, as in scrolling, does not resize the subviews.
    if (old != b.size) {
        autoresizeSubviews(old);
        boundsSizeDidChange();
    }
}

CGPoint UIView::center() const { return layer()->position(); }
void UIView::setCenter(CGPoint c) { layer()->setPosition(c); }
CGAffineTransform UIView::transform() const { return layer()->affineTransform(); }
void UIView::setTransform(CGAffineTransform t) { layer()->setAffineTransform(t); }

void UIView::setContentScaleFactor(CGFloat s) {
    layer()->setContentsScale(s);
    setNeedsDisplay();
}

void UIView::setAlpha(CGFloat a) { layer()->setOpacity(float(std::clamp(a, 0.0, 1.0))); }
void UIView::setHidden(bool h) { layer()->setHidden(h); }

void UIView::setBackgroundColor(std::shared_ptr<UIColor> color) {
    backgroundColor_ = color;
    layer()->setBackgroundColor(kit::cgColor(color));
}

// The nearest tint set on this view or an ancestor wins, with system blue when none of them has
// one.
std::shared_ptr<UIColor> UIView::tintColor() const {
    for (const UIView* v = this; v; v = v->superview_)
        if (v->tintColor_) return v->tintColor_;
    return kit::systemBlue();
}

void UIView::setTintColor(std::shared_ptr<UIColor> color) {
    tintColor_ = std::move(color);
    // The walk stops at a subview with a tint of its own, since nothing below it inherits the
    // changed colour. The view itself is told first, then its subviews.
    std::function<void(UIView*)> tell = [&](UIView* v) {
        v->tintColorDidChange();
        v->setNeedsDisplay();
        for (auto& s : v->subviews_)
            if (!s->tintColor_) tell(s.get());
    };
    tell(this);
}

void UIView::setContentMode(UIViewContentMode mode) {
    contentMode_ = mode;
    setNeedsDisplay();
}

// ---- traits ----

void UIView::setOverrideUserInterfaceStyle(UIUserInterfaceStyle s) {
    // The old traits must be resolved before overrideStyle_ changes, or there would be nothing to
    // compare with.
    auto previous = traitCollection();
    overrideStyle_ = s;
    propagateTraits(previous);
}

UITraitCollection UIView::traitCollection() const {
    UITraitCollection t = kit::deviceTraits();
    // The search goes upwards and ends at the first override. On one level the view's own style
    // beats its controller's, and without any override the device's style stands.
    for (const UIView* v = this; v; v = v->superview_) {
        if (v->overrideStyle_ != UIUserInterfaceStyleUnspecified) {
            t.userInterfaceStyle = v->overrideStyle_;
            break;
        }
        if (v->controller_ && v->controller_->overrideUserInterfaceStyle() != UIUserInterfaceStyleUnspecified) {
            t.userInterfaceStyle = v->controller_->overrideUserInterfaceStyle();
            break;
        }
    }
    return t;
}

// Called after a change with the traits from before it. The walk goes on into the subviews even
// when this view saw no difference.
void UIView::propagateTraits(const UITraitCollection& previous) {
    auto now = traitCollection();
    if (now != previous) {
        traitCollectionDidChange(previous);
        setNeedsDisplay();
    }
    for (auto& s : subviews_) s->propagateTraits(previous);
}

// ---- hierarchy ----

std::shared_ptr<UIView> UIView::superviewRef() const { return superview_ ? superview_->sharedView() : nullptr; }

UIWindow* UIView::window() const { return window_; }

void UIView::setWindowInternal(UIWindow* w) {
    // Setting the same window again sends no callbacks, so a move between two superviews in one
    // window goes unreported here.
    if (window_ == w) return;
    willMoveToWindow(w);
    window_ = w;
    // The subviews get the window before didMoveToWindow runs, so that callback finds the whole
    // subtree moved. The controller hears last, as it may start an appearance transition in
    // response.
    for (auto& s : subviews_) s->setWindowInternal(w);
    didMoveToWindow();
    if (controller_) controller_->viewDidMoveToWindow(w != nullptr);
}

// Places view at index, either as a newcomer or as a reorder of an existing subview. The index
// counts positions before the view is taken out of its old place. A reorder sends none of the
// superview or window callbacks but still asks for layout.
void UIView::insertSubviewInternal(std::shared_ptr<UIView> view, size_t index) {
    if (!view || view.get() == this) return;
    // If view is an ancestor of this view, adding it would close a loop that the upward walks
    // elsewhere would never leave.
    for (UIView* a = this; a; a = a->superview_)
        if (a == view.get()) {
            NSLog("UIView: cannot add a view to its own subtree");
            return;
        }
    auto keep = view;
    std::shared_ptr<UIColor> inheritedTint;
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t old = size_t(it - subviews_.begin());
        subviews_.erase(it);
        // Removing an earlier entry shifts the target down by one. In [A, B, C], moving A to index
        // 3 erases position 0, lowers the index to 2 and gives [B, C, A].
        if (old < index) --index;
    } else {
        // The tint it inherits now, to tell its subtree when the new superview gives another.
        inheritedTint = view->tintColor_ ? nullptr : view->tintColor();
        view->willMoveToSuperview(this);
        // The old superview is left without going through removeFromSuperview, so the view's
        // window is not set to null in between; it changes straight from the old one to the new
        // one, if at all.
        if (view->superview_) {
            UIView* oldParent = view->superview_;
            oldParent->willRemoveSubview(view.get());
            auto& siblings = oldParent->subviews_;
            siblings.erase(std::find(siblings.begin(), siblings.end(), view));
            view->superview_ = nullptr;
        }
    }
    // Callers may pass an index past the end, and it then means the front.
    index = std::min(index, subviews_.size());
    // The layer goes just above the layer of the subview below it.
    CALayer* below = index > 0 ? subviews_[index - 1]->layer().get() : nullptr;
    subviews_.insert(subviews_.begin() + long(index), view);
    bool moved = view->superview_ != this;
    view->superview_ = this;
    // Layers are placed relative to a neighbouring view's layer, not by index, because the layer
    // may also hold sublayers that belong to no view, which would throw the positions off.
    if (below)
        layer()->insertSublayerAbove(view->layer(), below);
    else if (index + 1 < subviews_.size())
        layer()->insertSublayerBelow(view->layer(), subviews_[index + 1]->layer().get());
    else
        layer()->addSublayer(view->layer());
    // Newcomers get the window first, then the superview callbacks. In the tint step the view has
    // no tint of its own, so setTintColor(nullptr) changes no value and serves to notify the
    // subtree.
    if (moved) {
        view->setWindowInternal(window_);
        view->didMoveToSuperview();
        didAddSubview(view.get());
        // Template images and tinted controls anywhere below take the tint of their new place.
        if (inheritedTint && !inheritedTint->isEqual(view->tintColor())) view->setTintColor(nullptr);
    }
    setNeedsLayout();
}

void UIView::addSubview(std::shared_ptr<UIView> view) { insertSubviewInternal(std::move(view), subviews_.size()); }

void UIView::insertSubviewAtIndex(std::shared_ptr<UIView> view, long index) {
    // Negative indices become 0; those too large are cut to the end by insertSubviewInternal.
    insertSubviewInternal(std::move(view), size_t(std::max(0L, index)));
}

void UIView::insertSubviewAboveSubview(std::shared_ptr<UIView> view, UIView* sibling) {
    // A sibling that is not a subview here sends the view to the front.
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
    insertSubviewInternal(std::move(view),
                          it == subviews_.end() ? subviews_.size() : size_t(it - subviews_.begin()) + 1);
}

void UIView::insertSubviewBelowSubview(std::shared_ptr<UIView> view, UIView* sibling) {
    // Here an unknown sibling sends the view to the back, the opposite of
    // insertSubviewAboveSubview.
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
    insertSubviewInternal(std::move(view), it == subviews_.end() ? 0 : size_t(it - subviews_.begin()));
}

void UIView::bringSubviewToFront(UIView* view) {
    if (!view || view->superview_ != this) return;
    if (subviews_.back().get() == view) return;  // already in front: nothing changes, nothing to lay out
    // The size counts the view itself; insertSubviewInternal lowers it by one after taking the
    // view out.
    insertSubviewInternal(view->sharedView(), subviews_.size());
}

void UIView::sendSubviewToBack(UIView* view) {
    if (!view || view->superview_ != this) return;
    if (subviews_.front().get() == view) return;  // already at the back
    insertSubviewInternal(view->sharedView(), 0);
}

void UIView::exchangeSubviewAtIndex(long a, long b) {
    if (a < 0 || b < 0 || size_t(a) >= subviews_.size() || size_t(b) >= subviews_.size() || a == b) return;
    auto va = subviews_[size_t(a)], vb = subviews_[size_t(b)];
    if (a > b) std::swap(a, b), std::swap(va, vb);
    insertSubviewInternal(vb, size_t(a));
    insertSubviewInternal(va, size_t(b));
}

void UIView::removeFromSuperview() {
    if (!superview_) return;
    // The superview's list may hold the last reference, so without this one the erase below could
    // destroy the view in the middle of its own method.
    auto keep = sharedView();
    UIView* parent = superview_;
    // The "will" callbacks run while the view is still attached, and the "did" callbacks after
    // both superview and window are gone.
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    auto& siblings = parent->subviews_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), keep));
    superview_ = nullptr;
    layer()->removeFromSuperlayer();
    setWindowInternal(nullptr);
    didMoveToSuperview();
    parent->setNeedsLayout();
}

bool UIView::isDescendantOfView(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

UIView* UIView::viewWithTag(long tag) {
    // Depth first, starting with the view itself, so the first match in subview order is returned.
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (UIView* v = s->viewWithTag(tag)) return v;
    return nullptr;
}

// ---- layout ----

void UIView::setNeedsLayout() { layer()->setNeedsLayout(); }

void UIView::layoutIfNeeded() { layer()->layoutIfNeeded(); }

// The layer calls this when it needs layout. The controller's hooks enclose layoutSubviews, so the
// second one sees the subviews in place.
void UIView::layoutSublayersOfLayer(CALayer*) {
    if (controller_) controller_->viewWillLayoutSubviews();
    layoutSubviews();
    if (controller_) controller_->viewDidLayoutSubviews();
}

// Constraints are solved in the base method, so an override has to call it to keep them working,
// as UIToolbar does before it places its items.
void UIView::layoutSubviews() { kit::solveConstraints(this); }

CGSize UIView::sizeThatFits(CGSize) const {
    CGSize s = intrinsicContentSize();
    // A negative width or height stands for no natural size in that direction; one of them is
    // enough to fall back to the current size.
    if (s.width < 0 || s.height < 0) return bounds().size;
    return s;
}

void UIView::sizeToFit() {
    CGSize s = sizeThatFits(bounds().size);
    CGRect f = frame();
    setFrame({f.origin, s});
}

void UIView::invalidateIntrinsicContentSize() {
    // The superview is the one to lay out again, since it solves the constraints that place this
    // view.
    if (superview_) superview_->setNeedsLayout();
}

void UIView::setTranslatesAutoresizingMaskIntoConstraints(bool t) {
    translatesMask_ = t;
    if (superview_) superview_->setNeedsLayout();
}

// Moves and resizes the subviews after this view's size changed from oldSize. Subviews with an
// empty mask, or placed by constraints instead of their mask, keep their frames.
void UIView::autoresizeSubviews(CGSize oldSize) {
    if (!autoresizesSubviews_) return;
    CGSize now = bounds().size;
    double dw = now.width - oldSize.width, dh = now.height - oldSize.height;
    for (auto& s : subviews_) {
        unsigned m = s->autoresizingMask_;
        if (!m || !s->translatesMask_) continue;
        CGRect f = s->frame();
        // Shares delta among the flexible parts in proportion to their present lengths. With left
        // 50, width 150, right 100 and a growth of 100, flexible left and width total 200, so left
        // gains 25 and width 75, while right stays 100. The third part needs no output, as it
        // follows from the other two.
        auto distribute = [](double delta, bool flexA, double a, bool flexB, double b, bool flexC, double c,
                             double& outA, double& outB) {
            double total = (flexA ? a : 0) + (flexB ? b : 0) + (flexC ? c : 0);
            int n = int(flexA) + int(flexB) + int(flexC);
            outA = outB = 0;
            if (n == 0) return;
            // Flexible parts that add up to nothing have no proportions, so they share delta
            // equally, which also avoids dividing by zero.
            if (total <= 0) {
                outA = flexA ? delta / n : 0;
                outB = flexB ? delta / n : 0;
            } else {
                outA = flexA ? delta * a / total : 0;
                outB = flexB ? delta * b / total : 0;
            }
        };
        // The far margin is measured against the old size, because the subview's frame still fits
        // that size.
        double left = f.origin.x, right = oldSize.width - f.origin.x - f.size.width;
        double dl, dwid;
        distribute(dw, m & UIViewAutoresizingFlexibleLeftMargin, left, m & UIViewAutoresizingFlexibleWidth,
                   f.size.width, m & UIViewAutoresizingFlexibleRightMargin, right, dl, dwid);
        double top = f.origin.y, bottom = oldSize.height - f.origin.y - f.size.height;
        double dt, dhei;
        distribute(dh, m & UIViewAutoresizingFlexibleTopMargin, top, m & UIViewAutoresizingFlexibleHeight,
                   f.size.height, m & UIViewAutoresizingFlexibleBottomMargin, bottom, dt, dhei);
        // When this changes the subview's size, its setFrame runs the same step for its own
        // subviews.
        s->setFrame(CGRectMake(f.origin.x + dl, f.origin.y + dt, f.size.width + dwid, f.size.height + dhei));
    }
}

namespace {
// Views whose transform the safe area leaves out (kit::setSafeAreaIgnoresTransform).
std::map<const UIView*, std::weak_ptr<UIView>>& untransformedForSafeArea() {
    static std::map<const UIView*, std::weak_ptr<UIView>> views;
    return views;
}
bool ignoresTransformForSafeArea(const UIView* v) {
    auto& views = untransformedForSafeArea();
    auto it = views.find(v);
    // The map is keyed by address, which a new view can reuse after an old one dies. Comparing the
    // weak reference with v keeps a stale entry from matching.
    return it != views.end() && it->second.lock().get() == v;
}
}  // namespace

void kit::setSafeAreaIgnoresTransform(const std::shared_ptr<UIView>& view, bool ignores) {
    if (!view) return;
    if (ignores)
        untransformedForSafeArea()[view.get()] = view;
    else
        untransformedForSafeArea().erase(view.get());
}

// Adds to the view's own insets the part of the window's insets that reaches into its bounds. The
// window itself reports just its own.
UIEdgeInsets UIView::safeAreaInsets() const {
    UIEdgeInsets out = localSafeArea_;
    UIView* win = window_;
    if (win && win != this) {
        UIEdgeInsets w = win->localSafeArea_;
        CGRect safe = UIEdgeInsetsInsetRect(win->bounds(), w);
        // Through a view whose transform is left out: the safe rectangle in its superview, then in the
        // view as it stands untransformed (its centre and bounds), then down to this view.
        const UIView* outer = nullptr;
        // The walk is skipped while no view is registered. Otherwise it runs to the top, so of
        // several registered views the outermost is used.
        if (!untransformedForSafeArea().empty())
            for (const UIView* v = this; v && v != win; v = v->superview_)
                if (ignoresTransformForSafeArea(v)) outer = v;
        CGRect mine;
        if (outer) {
            CGRect inSuper = outer->superview_ ? outer->superview_->convertRectFromView(safe, win) : safe;
            const CGPoint c = outer->center();
            const CGRect ob = outer->bounds();
            // Shifts from superview coordinates into those the view would have without its
            // transform. With centre y 450 and height 800 its untransformed top is at 50, so a
            // safe edge at 60 lands at 10.
            CGRect inOuter = CGRectOffset(inSuper, ob.origin.x - (c.x - ob.size.width / 2),
                                          ob.origin.y - (c.y - ob.size.height / 2));
            mine = outer == this ? inOuter : convertRectFromView(inOuter, const_cast<UIView*>(outer));
        } else {
            mine = convertRectFromView(safe, win);
        }
        CGRect b = bounds();
        // A side counts as far as the view reaches past the safe rectangle. A view starting 20
        // below the window's top under an inset of 59 gets 39; one that lies clear of the edge
        // gets 0.
        out.top += std::max(0.0, CGRectGetMinY(mine) - CGRectGetMinY(b));
        out.left += std::max(0.0, CGRectGetMinX(mine) - CGRectGetMinX(b));
        out.bottom += std::max(0.0, CGRectGetMaxY(b) - CGRectGetMaxY(mine));
        out.right += std::max(0.0, CGRectGetMaxX(b) - CGRectGetMaxX(mine));
    }
    return out;
}

void UIView::setLocalSafeAreaInsets(UIEdgeInsets i) {
    if (i == localSafeArea_) return;
    localSafeArea_ = i;
    // Descendants are told as well, because a window's insets enter the result of every view
    // inside it.
    std::function<void(UIView*)> tell = [&](UIView* v) {
        v->safeAreaInsetsDidChange();
        v->setNeedsLayout();
        for (auto& s : v->subviews_) tell(s.get());
    };
    tell(this);
}

std::shared_ptr<UILayoutGuide> UIView::safeAreaLayoutGuide() {
    // Created on first use and then kept, so constraints made at different times refer to the same
    // guide.
    if (!safeAreaGuide_) {
        safeAreaGuide_ = std::make_shared<UILayoutGuide>(UILayoutGuide::Kind::SafeArea);
        safeAreaGuide_->setOwningView(this);
        safeAreaGuide_->setIdentifier("UIViewSafeAreaLayoutGuide");
    }
    return safeAreaGuide_;
}

std::shared_ptr<UILayoutGuide> UIView::layoutMarginsGuide() {
    if (!marginsGuide_) {
        marginsGuide_ = std::make_shared<UILayoutGuide>(UILayoutGuide::Kind::Margins);
        marginsGuide_->setOwningView(this);
        marginsGuide_->setIdentifier("UIViewLayoutMarginsGuide");
    }
    return marginsGuide_;
}

void UIView::addLayoutGuide(std::shared_ptr<UILayoutGuide> guide) {
    if (!guide) return;
    guide->setOwningView(this);
    guides_.push_back(std::move(guide));
}

std::vector<NSLayoutConstraintRef> UIView::constraints() const { return kit::constraintsOwnedBy(this); }

void UIView::addConstraint(const NSLayoutConstraintRef& c) {
    // Adding a constraint means activating it. The view stores no list itself; constraints() asks
    // the kit which ones it owns.
    if (c) c->setActive(true);
}
void UIView::addConstraints(const std::vector<NSLayoutConstraintRef>& cs) {
    NSLayoutConstraint::activateConstraints(cs);
}
void UIView::removeConstraint(const NSLayoutConstraintRef& c) {
    if (c) c->setActive(false);
}
void UIView::removeConstraints(const std::vector<NSLayoutConstraintRef>& cs) {
    NSLayoutConstraint::deactivateConstraints(cs);
}

// ---- drawing ----

void UIView::setNeedsDisplay() { layer()->setNeedsDisplay(); }
// The rectangle is ignored and the whole layer is marked for redrawing.
void UIView::setNeedsDisplayInRect(CGRect) { layer()->setNeedsDisplay(); }

// Tells drawLayerInContext that the view has no content. An override that draws should not call
// it, or its drawing is reported as nothing.
void UIView::drawRect(CGRect) { drawsNothing_ = true; }

void UIView::drawLayerInContext(CALayer*, CGContextRef ctx) {
    // The flag is cleared before each drawing pass, so it reflects this pass alone.
    drawsNothing_ = false;
    kit::pushContext(ctx);
    drawRect(bounds());
    kit::popContext();
    if (drawsNothing_) kit::markDrewNothing();
}

bool UIView::drawViewHierarchyInRect(CGRect rect, bool) {
    CGContextRef ctx = kit::currentContext();
    // Drawing goes to the kit's current context, so a call made outside any drawing context
    // returns false.
    if (!ctx) return false;
    // Layout and display are brought up to date first, because rendering uses the contents the
    // layers already have.
    layoutIfNeeded();
    kit::displayTree(*layer());
    CGContextSaveGState(ctx);
    CGRect b = bounds();
    CGContextTranslateCTM(ctx, rect.origin.x, rect.origin.y);
    // The view is stretched to fill rect: bounds of 100 by 50 drawn into 200 by 100 scale by 2.
    // Empty bounds skip the division.
    if (b.size.width > 0 && b.size.height > 0)
        CGContextScaleCTM(ctx, rect.size.width / b.size.width, rect.size.height / b.size.height);
    layer()->renderInContext(ctx);
    CGContextRestoreGState(ctx);
    return true;
}

std::shared_ptr<UIView> UIView::snapshotViewAfterScreenUpdates(bool) {
    auto snapshot = std::make_shared<UIView>(frame());
    CGRect b = bounds();
    CGFloat scale = contentScaleFactor();
    // Rounded up so a partial pixel is kept: 33.5 points at scale 3 make 100.5, hence 101 pixels.
    int w = int(std::ceil(b.size.width * scale)), h = int(std::ceil(b.size.height * scale));
    // An empty view still yields a snapshot with the right frame, just without contents.
    if (w <= 0 || h <= 0) return snapshot;
    CGContextRef ctx = CGBitmapContextCreate(nullptr, size_t(w), size_t(h), 8, 0, CGColorSpaceCreateDeviceRGB(),
                                             kCGImageAlphaPremultipliedLast);
    if (!ctx) return snapshot;
    // Bitmap contexts have their origin at the bottom left, so the y axis is flipped to match the
    // view's. The last shift brings a scrolled bounds origin to the corner of the image.
    CGContextTranslateCTM(ctx, 0, h);
    CGContextScaleCTM(ctx, scale, -scale);
    CGContextTranslateCTM(ctx, -b.origin.x, -b.origin.y);
    layoutIfNeeded();
    layer()->renderInContext(ctx);
    snapshot->layer()->setContents(CGBitmapContextCreateImage(ctx));
    snapshot->layer()->setContentsScale(scale);
    return snapshot;
}

// ---- hit testing ----

bool UIView::pointInside(CGPoint p, UIEvent*) const { return CGRectContainsPoint(bounds(), p); }

UIView* UIView::hitTest(CGPoint p, UIEvent* event) {
    // A hidden, nearly transparent or disabled view takes its whole subtree out of hit testing.
    if (isHidden() || !userInteraction_ || alpha() < 0.01) return nullptr;
    if (!pointInside(p, event)) return nullptr;
    // Subviews are tried from front to back, so the one drawn on top wins. Since the point has
    // already passed pointInside, the parts of subviews beyond this view's area receive nothing by
    // default.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto sub = *it;
        CGPoint q = sub->convertPointFromView(p, this);
        if (UIView* hit = sub->hitTest(q, event)) return hit;
    }
    return this;
}

CGPoint UIView::convertPointToView(CGPoint p, const UIView* view) const {
    return layer()->convertPointToLayer(p, view ? view->layer().get() : nullptr);
}
CGPoint UIView::convertPointFromView(CGPoint p, const UIView* view) const {
    return layer()->convertPointFromLayer(p, view ? view->layer().get() : nullptr);
}
CGRect UIView::convertRectToView(CGRect r, const UIView* view) const {
    return layer()->convertRectToLayer(r, view ? view->layer().get() : nullptr);
}
CGRect UIView::convertRectFromView(CGRect r, const UIView* view) const {
    return layer()->convertRectFromLayer(r, view ? view->layer().get() : nullptr);
}

// ---- gestures ----

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& r) {
    if (!r) return;
    // A recognizer belongs to one view at a time, so its former view gives it up first. Adding it
    // again to the same view makes no second entry.
    if (r->view() && r->view() != this) r->view()->removeGestureRecognizer(r);
    if (std::find(recognizers_.begin(), recognizers_.end(), r) == recognizers_.end()) recognizers_.push_back(r);
    r->setView(this);
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& r) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), r);
    if (it == recognizers_.end()) return;
    recognizers_.erase(it);
    r->setView(nullptr);
}

// ---- layer delegate, responder ----

std::optional<CAAnimationRef> UIView::actionForLayer(CALayer* layer, const std::string& key) {
    return kit::viewActionForKey(layer, key);
}

UIResponder* UIView::nextResponder() const {
    // The controller comes between its view and the superview; its own nextResponder then carries
    // on from the view's superview.
    if (controller_) return controller_;
    return superview_;
}
