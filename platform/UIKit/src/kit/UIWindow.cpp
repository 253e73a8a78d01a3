/*
 * Carries a window's input from the host to recognizers and views, and turns its layer tree into a
 * pixel buffer. Touches are tracked by id from press to release: a press picks the view and
 * recognizers, and later phases go to those same ones, recognizers first. Key commands start at
 * the first responder, or at the controller on top, and climb the responder chain. For drawing,
 * layoutAndDisplay keeps the last composite along with the change count, scale, status bar and
 * texture generations it was made from, and compares them with the present state to redraw as
 * little as it can. Screenshots and colour queries read that same buffer.
 */
#include <UIKit/UIWindow.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIScrollView.h>
#include <UIKit/UIViewController.h>

#include <QuartzCore/CATextureLayer.h>

#include "Compositor.h"
#include "HostInput.h"
#include "KeptScroll.h"
#include "KitEngine.h"
#include "KitText.h"
#include "StatusBar.h"

#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>

namespace {
// Built at first use, so it is ready whenever the first window is constructed. The pointers own
// nothing: the constructor adds a window and the destructor takes it out.
std::vector<UIWindow*>& windows() {
    static std::vector<UIWindow*> w;
    return w;
}
// Not owned; the destructor clears it when the key window goes away, so it does not dangle.
UIWindow* gKeyWindow = nullptr;
// One switch shared by all windows, not a setting of each.
bool gDrawsStatusBar = false;

// Two looks with equal keys count as the same bar. A light bar at 9:41 gives "light 9:41", while a
// hidden one gives an empty key whatever the time, so a passing minute causes no redraw then.
std::string statusBarKey(const kit::StatusBarLook& look) {
    return look.hidden ? std::string() : (look.light ? "light " : "dark ") + look.time;
}

/// The texture layers of a tree whose picture is new since `shown` (their presentations' generations
/// when last composited), with those generations, in `fresh`; `shown` becomes what the tree shows
/// now. False where something else may have changed since the change count `since`: a layer
/// changed, or one reads what lies behind it (a backdrop blur).
bool onlyTexturesChanged(CALayer& layer, uint64_t since, std::map<const void*, uint64_t>& shown,
                         std::map<const void*, uint64_t>& now, std::vector<CATextureLayer*>& fresh) {
    // Tested before the hidden check, so a layer that has changed and is now hidden still rules
    // the shortcut out. On false, `now` and `fresh` are only partly filled and must be thrown
    // away.
    if (layer.changedAt() > since || layer.backdropBlurRadius() > 0) return false;
    if (layer.isHidden()) return true;
    if (auto textured = dynamic_cast<CATextureLayer*>(&layer)) {
        textured->updatePresentedTexture();
        const auto& presentation = textured->presentation();
        uint64_t generation;
        {
            // Another thread may present a new picture at this moment, so the generation is read
            // under the presentation's lock.
            std::lock_guard<std::mutex> lock(presentation->mutex);
            generation = presentation->generation;
        }
        now[presentation.get()] = generation;
        auto it = shown.find(presentation.get());
        // A presentation absent from the last composite counts as new, just like one whose
        // generation has moved on.
        if (it == shown.end() || it->second != generation) fresh.push_back(textured);
    }
    if (auto m = layer.mask(); m && !onlyTexturesChanged(*m, since, shown, now, fresh)) return false;
    for (auto& s : layer.sublayers())
        if (!onlyTexturesChanged(*s, since, shown, now, fresh)) return false;
    return true;
}

/// The generations of the presentations of a tree's texture layers.
void noteTextures(CALayer& layer, std::map<const void*, uint64_t>& shown) {
    // Unlike onlyTexturesChanged, this walk also enters hidden layers and does not ask them to
    // update their texture.
    if (auto textured = dynamic_cast<CATextureLayer*>(&layer)) {
        const auto& presentation = textured->presentation();
        std::lock_guard<std::mutex> lock(presentation->mutex);
        shown[presentation.get()] = presentation->generation;
    }
    if (auto m = layer.mask()) noteTextures(*m, shown);
    for (auto& s : layer.sublayers()) noteTextures(*s, shown);
}

// The scroll view shown largest (at least a quarter of the window), whose picture the window keeps.
void largestScrollView(UIView& v, CGFloat& best, UIView*& found) {
    // Ends the walk for the whole subtree, so a scroll view inside a hidden or practically
    // transparent parent is not chosen.
    if (v.isHidden() || v.alpha() <= 0.001) return;
    if (dynamic_cast<UIScrollView*>(&v)) {
        const CGFloat area = v.bounds().size.width * v.bounds().size.height;
        // `best` starts as a quarter of the window's area. In a 400 by 800 window that is 80000,
        // so a 400 by 200 scroll view just qualifies. With equal areas the one visited later wins,
        // which for nested views is the inner one.
        if (area >= best) best = area, found = &v;
    }
    for (auto& s : v.subviews()) largestScrollView(*s, best, found);
}

UIEdgeInsets deviceSafeArea() {
    auto& p = UIDevice::profile();
    return UIInterfaceOrientationIsLandscape(UIInterfaceOrientationCurrent()) ? p.safeAreaLandscape
                                                                              : p.safeAreaPortrait;
}
}  // namespace

UIWindow::UIWindow() : UIWindow(UIScreen::mainScreen()->bounds()) {}

UIWindow::UIWindow(CGRect frame) : UIView(frame) {
    kit::Engine::shared().adoptCurrentThreadAsUI();
    // A window shows text sooner or later; its set-up starts now, off this thread.
    kit::warmUpText();
    layer()->setLiveRoot(true);
    setWindowInternal(this);
    // Only a window exactly as large and placed as the screen gets the device's insets here,
    // chosen by the orientation at the time of construction.
    if (frame == UIScreen::mainScreen()->bounds()) setLocalSafeAreaInsets(deviceSafeArea());
    windows().push_back(this);
}

UIWindow::~UIWindow() {
    keptScroll_.reset();
    auto& w = windows();
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
    if (gKeyWindow == this) gKeyWindow = nullptr;
}

// Returned by value, so windows made or destroyed while a caller loops do not upset its iteration.
// The pointers do not keep the windows alive, though.
std::vector<UIWindow*> UIWindow::allWindows() { return windows(); }

UIScreen* UIWindow::screen() const { return UIScreen::mainScreen(); }

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    if (controller == root_) return;
    // This copy keeps the outgoing controller alive until the function returns, even after root_
    // is replaced.
    auto old = root_;
    if (old) {
        // The loaded check matters because asking for view() could load a view merely to remove
        // it. Appearance calls go out only for a visible window, and they bracket the removal.
        if (visible_ && old->isViewLoaded()) old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        if (visible_ && old->isViewLoaded()) old->endAppearanceTransition();
    }
    root_ = std::move(controller);
    if (!root_) return;
    auto& v = root_->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    if (visible_) root_->beginAppearanceTransition(true, false);
    // Index 0 puts the root view beneath whatever subviews the window already has.
    insertSubviewAtIndex(v, 0);
    if (visible_) root_->endAppearanceTransition();
}

void UIWindow::makeKeyAndVisible() {
    makeKeyWindow();
    // A repeated call only makes the window key again. A root controller set while visible_ was
    // still false got no appearance calls from setRootViewController, so it receives them below.
    if (visible_) return;
    visible_ = true;
    setHidden(false);
    if (root_) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
    layoutIfNeeded();
}

void UIWindow::makeKeyWindow() { gKeyWindow = this; }
bool UIWindow::isKeyWindow() const { return gKeyWindow == this; }

// ---- input ----

void UIWindow::tap(CGPoint point) {
    // Both calls leave the touch id at its default, so the second ends the very touch the first
    // began.
    sendTouch(UITouchPhaseBegan, point);
    sendTouch(UITouchPhaseEnded, point);
}

void UIWindow::sendTouch(UITouchPhase phase, CGPoint point, int touchId) { sendTouches(phase, {{touchId, point}}); }

namespace {

/// The popover at the top of the window's presentations, when one shows and is not on its way out.
UIViewController* topPopover(const UIWindow& window) {
    auto top = UITopMostController(&window);
    if (!top) return nullptr;
    if (top->effectivePresentationStyle() != UIModalPresentationPopover || top->isBeingDismissed() ||
        !top->isViewLoaded() || top->view()->window() != &window)
        return nullptr;
    // The plain pointer does not hold the controller; it is meant for use at once, not for
    // keeping.
    return top.get();
}

}  // namespace

// Updates the tracked touches for one phase, delivers them, then forgets those that ended. The
// whole list shares one phase and one timestamp. Entries that are skipped do not reach `changed`,
// and if nothing is left there, nothing is delivered.
void UIWindow::sendTouches(UITouchPhase phase, const std::vector<std::pair<int, CGPoint>>& list) {
    // A mouse's press or release is dated by the desktop's own times; everything else happens now.
    double now = kit::hostTouchTime().value_or(ProcessClock::mediaTime());
    UITouchSet changed;
    for (auto& [id, point] : list) {
        std::shared_ptr<UITouch> t;
        if (phase == UITouchPhaseBegan) {
            if (active_.count(id)) continue;  // a finger cannot go down twice
            // A touch outside a popover closes it (when its delegate lets it) and reaches nothing under it.
            if (UIViewController* popover = active_.empty() ? topPopover(*this) : nullptr)
                if (!CGRectContainsPoint(popover->view()->convertRectToView(popover->view()->bounds(), nullptr),
                                         point)) {
                    // Checked only while no other finger is down. Since the press is not entered
                    // in active_, the later moves and release of this id are ignored as well.
                    popover->presentationController()->dismissInteractively();
                    continue;
                }
            t = std::make_shared<UITouch>();
            t->window_ = this;
            t->location_ = t->previous_ = point;
            // With no view hit, the touch is still tracked, but it has no view and gathers no
            // recognizers.
            UIView* hit = hitTest(point, nullptr);
            if (hit) t->view_ = hit->sharedView();
            // The time runs from the last release to this press. A press 0.3 s later, 9 across and
            // 12 down, lies 15 away and raises the count; at 12 across and 16 down the distance is
            // 20, which is no longer under the limit, so the count starts at 1 again.
            bool again = lastTapTime_ >= 0 && now - lastTapTime_ <= 0.35 &&
                         std::hypot(point.x - lastTapPoint_.x, point.y - lastTapPoint_.y) < 20;
            t->tapCount_ = again ? lastTapCount_ + 1 : 1;
            // Climbs from the hit view to the window, so inner views' recognizers come first in
            // the touch's list.
            for (UIView* v = hit; v; v = v->superview())
                for (auto& r : v->gestureRecognizers()) {
                    if (!r->isEnabled()) continue;
                    if (auto d = r->delegate())
                        if (!d->shouldReceiveTouch(r.get(), t.get())) continue;
                    t->recognizers_.push_back(r);
                    bool known = false;
                    // The sequence list holds weak pointers and takes each recognizer once,
                    // however many fingers it follows.
                    for (auto& w : sequenceRecognizers_)
                        if (w.lock() == r) known = true;
                    if (!known) sequenceRecognizers_.push_back(r);
                }
            active_[id] = t;
        } else {
            auto it = active_.find(id);
            if (it == active_.end()) continue;  // not down: ignore
            t = it->second;
            // The old location must be saved before the new one overwrites it.
            t->previous_ = t->location_;
            t->location_ = point;
        }
        t->phase_ = phase;
        t->timestamp_ = now;
        changed.push_back(t);
    }
    if (changed.empty()) return;
    // Repeated on each delivery, because a further finger may have brought new recognizers into
    // the sequence.
    for (auto& w : sequenceRecognizers_)
        if (auto r = w.lock()) r->setPeers(sequenceRecognizers_);
    // The event lists each finger that is down, while `changed` has just those this call touched.
    // It lives on the stack, so its address holds only during delivery.
    UIEvent event;
    event.timestamp_ = now;
    for (auto& [id, t] : active_) event.touches_.push_back(t);
    deliverPhase(phase, changed, &event);
    // Ended touches are removed after delivery, so the event above still included them. A
    // cancelled touch leaves the last tap's time, place and count as they were.
    if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled) {
        for (auto& [id, point] : list) {
            auto it = active_.find(id);
            if (it == active_.end()) continue;
            if (phase == UITouchPhaseEnded) {
                lastTapTime_ = now;
                lastTapPoint_ = point;
                lastTapCount_ = it->second->tapCount_;
            }
            active_.erase(it);
        }
        finishSequenceIfIdle();
    }
}

// Whether a touch still goes to its view is read after the recognizers have run. If
// cancelTouchesInViews clears deliverToView_ during that time, the view does not get this phase
// either.
void UIWindow::deliverPhase(UITouchPhase phase, const UITouchSet& touches, UIEvent* event) {
    // Recognizers first, each with the touches it tracks.
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers;
    // Gathered up front as shared pointers, so a handler that drops a recognizer or alters a
    // view's list cannot disturb the loop.
    for (auto& t : touches)
        for (auto& r : t->recognizers_)
            if (std::find(recognizers.begin(), recognizers.end(), r) == recognizers.end()) recognizers.push_back(r);
    for (auto& r : recognizers) {
        UITouchSet mine;
        for (auto& t : touches)
            if (std::find(t->recognizers_.begin(), t->recognizers_.end(), r) != t->recognizers_.end())
                mine.push_back(t);
        r->deliver(phase, mine, event);
    }
    // Then the views, grouped by view.
    std::vector<std::shared_ptr<UIView>> views;
    // The strong references keep the views alive while their handlers run, even if one removes
    // another from the tree.
    for (auto& t : touches)
        if (t->deliverToView_)
            if (auto v = t->viewRef())
                if (std::find(views.begin(), views.end(), v) == views.end()) views.push_back(v);
    for (auto& v : views) {
        UITouchSet mine;
        for (auto& t : touches)
            if (t->deliverToView_ && t->view() == v.get()) mine.push_back(t);
        switch (phase) {
        case UITouchPhaseBegan: v->touchesBegan(mine, event); break;
        case UITouchPhaseMoved:
        case UITouchPhaseStationary: v->touchesMoved(mine, event); break;
        case UITouchPhaseEnded: v->touchesEnded(mine, event); break;
        case UITouchPhaseCancelled: v->touchesCancelled(mine, event); break;
        }
    }
}

void UIWindow::finishSequenceIfIdle() {
    // The sequence lasts until the last finger is up; with two fingers down, lifting one ends
    // nothing yet.
    if (!active_.empty()) return;
    // Taken out before anyone is told, so a touch started from within sequenceEnded collects into
    // a fresh list. The clear is needed because a moved-from vector has no guaranteed content.
    auto recognizers = std::move(sequenceRecognizers_);
    sequenceRecognizers_.clear();
    for (auto& w : recognizers)
        if (auto r = w.lock()) r->sequenceEnded();
}

void UIWindow::cancelTouchesInViews(const UITouchSet& touches) {
    std::vector<std::shared_ptr<UIView>> views;
    for (auto& t : touches) {
        if (!t->deliverToView_) continue;
        // Cleared before any view is told, so a nested call for the same touches finds nothing
        // left to cancel, and deliverPhase passes them by from now on.
        t->deliverToView_ = false;
        if (auto v = t->viewRef())
            if (std::find(views.begin(), views.end(), v) == views.end()) views.push_back(v);
    }
    for (auto& v : views) {
        UITouchSet mine;
        for (auto& t : touches)
            if (t->view() == v.get()) mine.push_back(t);
        UIEvent e;
        e.timestamp_ = ProcessClock::mediaTime();
        e.touches_ = mine;
        v->touchesCancelled(mine, &e);
    }
}

// Replays an event through the same path as host input. An event without touches gives an empty
// list, on which sendTouches does nothing.
void UIWindow::sendEvent(UIEvent* event) {
    if (!event) return;
    std::vector<std::pair<int, CGPoint>> list;
    int id = 0;
    UITouchPhase phase = UITouchPhaseBegan;
    for (auto& t : event->allTouches()) {
        list.push_back({id++, t->location_});
        phase = t->phase();
    }
    sendTouches(phase, list);
}

// Offers the key to the starting responder and then up its chain. The first command that matches
// is performed and ends the search; false means nobody took it.
bool UIWindow::sendKeyCommand(const std::string& input, unsigned modifierFlags) {
    UIResponder* start = UIResponder::currentFirstResponder();
    // A first responder whose screen has left this window (a sheet closed after a pick) takes no keys: they go to
    // what is on screen now.
    if (auto* view = dynamic_cast<UIView*>(start); view && view->window() != this) start = nullptr;
    if (auto* vc = dynamic_cast<UIViewController*>(start); vc && (!vc->isViewLoaded() || vc->view()->window() != this))
        start = nullptr;
    if (!start && root_) {
        // root_ is set here, so the topmost controller cannot be null and is at least the root
        // itself.
        UIViewController* top = UITopMostController(this).get();
        start = top;
        // Descend into the visible child of containers (navigation).
        while (!top->childViewControllers().empty()) {
            top = top->childViewControllers().back().get();
            // A last child that is not on screen ends the descent, and its parent stays the
            // starting point.
            if (!top->isViewLoaded() || !top->view()->window()) break;
            start = top;
        }
    }
    if (!start) start = this;
    for (UIResponder* r = start; r; r = r->nextResponder()) {
        for (auto& k : r->allKeyCommands()) {
            // Modifiers must be equal, not merely included: a command for Command alone does not
            // answer to Command with Shift.
            if (k->input() == input && k->modifierFlags() == modifierFlags) {
                k->perform();
                // Leaves at once, since the action may have changed the commands or the chain
                // being looped over.
                return true;
            }
        }
    }
    return false;
}

// ---- drawing ----

bool UIWindow::drawsStatusBar() { return gDrawsStatusBar; }
void UIWindow::setDrawsStatusBar(bool draws) { gDrawsStatusBar = draws; }

// Zero or less means no scale of its own: the screen's is used.
CGFloat UIWindow::renderScale() const { return renderScale_ > 0 ? renderScale_ : UIScreen::mainScreen()->scale(); }

// Brings pixels_ up to date by the cheapest way that will do, tried in this order: leave them,
// redraw where new textures lie, shift the kept scroll picture, draw everything. Returns true if
// pixels were drawn, false if they stand as they were or the window has no usable size.
bool UIWindow::layoutAndDisplay() {
    // Layout can itself change layers, so it comes before the change count is read; those changes
    // then belong to this composite.
    layoutIfNeeded();
    const double compositeTime = ProcessClock::mediaTime();
    const bool moving = kit::prepareComposite(*layer(), compositedAt_);
    // What changes from here on (a texture presented by another thread while this composite reads the
    // last one) counts for the next composite.
    const uint64_t changes = CALayer::changeCount();
    CGFloat scale = renderScale();
    CGRect b = bounds();
    // Rounded up so that a partial pixel at the edge is covered: 375.5 points at scale 3 are
    // 1126.5 pixels and become 1127.
    int w = int(std::ceil(b.size.width * scale)), h = int(std::ceil(b.size.height * scale));
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        // The emptied buffer makes showsAll false, so the next usable size is drawn in full.
        pixels_.clear();
        pixelWidth_ = pixelHeight_ = 0;
        return false;
    }
    // The scale is compared apart from the size, because rounding up can give two slightly
    // different scales the same pixel size.
    const bool showsAll = !pixels_.empty() && w == pixelWidth_ && h == pixelHeight_ && scale == compositedScale_;
    // The status bar as it would show over the last composite (its time changes every minute).
    const std::string time = gDrawsStatusBar ? kit::statusBarTime() : std::string();
    kit::StatusBarLook bar;
    if (gDrawsStatusBar && showsAll) bar = kit::statusBarLook(*this, time, pixels_, w, h, scale);
    if (!keptScroll_) keptScroll_ = std::make_unique<kit::KeptScroll>();
    // While the kept picture is inexact, both leaving the pixels alone and redrawing just the
    // textures are ruled out, which leaves the scroll update or a full draw.
    const bool exact = !keptScroll_->inexact();
    if (showsAll && !moving && changes == compositedChangeCount_ && statusBarKey(bar) == statusBarShown_ && exact)
        return false;
    // Draws into the pixels in the window's own coordinates, clipped to `clip` (device pixels) if given.
    auto drawIntoPixels = [&](const CGRect* clip, const std::function<void(cairo_t*, cairo_surface_t*)>& draw) {
        // Cairo draws straight into pixels_ with no copy, so the vector must not be resized until
        // the surface is destroyed.
        cairo_surface_t* surf = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels_.data()),
                                                                    CAIRO_FORMAT_ARGB32, w, h, w * 4);
        cairo_t* cr = cairo_create(surf);
        // Set before scaling and translating, which is what keeps the clip in device pixels.
        if (clip) {
            cairo_rectangle(cr, clip->origin.x, clip->origin.y, clip->size.width, clip->size.height);
            cairo_clip(cr);
        }
        cairo_scale(cr, scale, scale);
        // A point p lands at (p - origin) * scale. With the bounds' origin at (0, 100) and scale
        // 2, the point (10, 110) falls on pixel (20, 20).
        cairo_translate(cr, -b.origin.x, -b.origin.y);
        draw(cr, surf);
        cairo_destroy(cr);
        cairo_surface_flush(surf);
        cairo_surface_destroy(surf);
    };
    // Only new pictures presented to texture layers (a live preview): the tree is drawn again where
    // they lie, the rest of the pixels stays.
    if (showsAll && !moving && changes != compositedChangeCount_ && statusBarKey(bar) == statusBarShown_ && exact) {
        std::map<const void*, uint64_t> now;
        std::vector<CATextureLayer*> fresh;
        if (onlyTexturesChanged(*layer(), compositedChangeCount_, shownTextures_, now, fresh)) {
            // Where each one draws, in the window's coordinates: its bounds where the picture fills
            // them or is clipped to them; else (a shadow, a picture that may reach past them) anywhere.
            CGRect dirty = CGRectNull;
            for (CATextureLayer* t : fresh) {
                const std::string& gravity = t->contentsGravity();
                const bool inBounds =
                    t->shadowOpacity() <= 0 && (t->masksToBounds() || gravity.empty() || gravity == kCAGravityResize);
                dirty = CGRectUnion(dirty, inBounds ? t->convertRectToLayer(t->bounds(), layer().get()) : b);
            }
            dirty = CGRectIntersection(dirty, b);
            const bool drawn = !CGRectIsNull(dirty) && !CGRectIsEmpty(dirty);
            if (drawn) {
                // Whole device pixels, in the pixels' coordinates.
                const CGRect d = CGRectOffset(dirty, -b.origin.x, -b.origin.y);
                // Rounded outward and held within the buffer. A left edge of 10.3 and width of
                // 20.1 at scale 2 span 20.6 to 60.8, so columns 20 up to but not including 61 are
                // redrawn.
                const int x0 = std::max(0, int(std::floor(d.origin.x * scale))),
                          y0 = std::max(0, int(std::floor(d.origin.y * scale))),
                          x1 = std::min(w, int(std::ceil((d.origin.x + d.size.width) * scale))),
                          y1 = std::min(h, int(std::ceil((d.origin.y + d.size.height) * scale)));
                // Back to opaque black, as in a full draw; otherwise translucent content would
                // blend with its own earlier picture.
                for (int y = y0; y < y1; ++y)
                    std::fill_n(pixels_.begin() + ptrdiff_t(size_t(y) * size_t(w) + size_t(x0)), x1 - x0, 0xFF000000u);
                const CGRect clip = CGRectMake(x0, y0, x1 - x0, y1 - y0);
                drawIntoPixels(&clip, [&](cairo_t* cr, cairo_surface_t*) {
                    kit::renderLayerContent(cr, *layer());
                    if (gDrawsStatusBar && !bar.hidden) kit::drawStatusBar(cr, bar);
                });
                // A kept scroll picture may hold what was under it: taken anew at the next composite.
                keptScroll_->reset();
            }
            shownTextures_ = std::move(now);
            compositedChangeCount_ = changes;
            // Reached when the count moved but no picture in this window is new. The count is
            // noted above all the same, so the next call need not walk the tree for it again.
            if (!drawn) return false;
            compositedAt_ = compositeTime;
            lastPartial_ = true;
            return true;
        }
    }
    // Only a scroll view's content moved or changed: its kept picture shifts, the rest stays.
    if (showsAll && !moving && changes != compositedChangeCount_ && statusBarKey(bar) == statusBarShown_ &&
        keptScroll_->update(*layer(), b, pixels_, w, h, scale, compositedChangeCount_) &&
        (!gDrawsStatusBar ||
         statusBarKey(bar = kit::statusBarLook(*this, time, pixels_, w, h, scale)) == statusBarShown_)) {
        // The condition has already worked out the bar anew from the updated pixels. Had its look
        // changed, the full draw below would have replaced everything.
        const CGRect redrawn = keptScroll_->updatedRect();
        // Outside this rectangle the old bar still stands in the pixels; the clip prevents it
        // being drawn over itself.
        if (gDrawsStatusBar && !bar.hidden && !CGRectIsNull(redrawn))
            drawIntoPixels(&redrawn, [&](cairo_t* cr, cairo_surface_t*) { kit::drawStatusBar(cr, bar); });
        compositedChangeCount_ = changes;
        compositedAt_ = compositeTime;
        lastPartial_ = true;
        return true;
    }
    lastPartial_ = false;
    // The pictures shown, as they are before drawing: one presented meanwhile is drawn next time.
    std::map<const void*, uint64_t> shownNow;
    noteTextures(*layer(), shownNow);
    pixels_.assign(size_t(w) * size_t(h), 0xFF000000u);  // no content shows black
    // The least area a scroll view must have: a quarter of the window's.
    CGFloat best = b.size.width * b.size.height / 4;
    UIView* scroller = nullptr;
    largestScrollView(*this, best, scroller);
    drawIntoPixels(nullptr, [&](cairo_t* cr, cairo_surface_t* surf) {
        // The window is the root: drawn in its own coordinates.
        keptScroll_->beginComposite(scroller ? scroller->layer().get() : nullptr, pixels_, w, h, scale);
        kit::renderLayerContent(cr, *layer());
        keptScroll_->endComposite();
        if (gDrawsStatusBar) {
            // Cairo may hold drawing back, and the bar's look is read directly from pixels_. The
            // content must therefore be drawn and flushed first.
            cairo_surface_flush(surf);
            bar = kit::statusBarLook(*this, time, pixels_, w, h, scale);
            kit::drawStatusBar(cr, bar);
        }
    });
    // With the status bar switched off, `bar` is a default one here and in the next call too, so
    // the keys agree and force no redraw.
    statusBarShown_ = statusBarKey(bar);
    pixelWidth_ = w;
    pixelHeight_ = h;
    compositedScale_ = scale;
    compositedChangeCount_ = changes;
    compositedAt_ = compositeTime;
    shownTextures_ = std::move(shownNow);
    return true;
}

uint32_t UIWindow::colorAtPoint(CGPoint p) {
    // Composites first, so the answer reflects pending changes; renderedColorAtPoint reads the
    // last composite as it stands.
    layoutAndDisplay();
    return renderedColorAtPoint(p);
}

uint32_t UIWindow::renderedColorAtPoint(CGPoint p) const {
    CGFloat scale = renderScale();
    int x = int(std::floor(p.x * scale)), y = int(std::floor(p.y * scale));
    // Also covers the time before the first composite and a window without usable size, when the
    // pixel width and height are 0.
    if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return 0;
    uint32_t v = pixels_[size_t(y) * size_t(pixelWidth_) + size_t(x)];
    uint32_t a = v >> 24;
    // Fully transparent pixels have no colour to recover, and leaving here avoids dividing by zero
    // below.
    if (a == 0) return 0;
    // Cairo stores colours multiplied by alpha; this undoes it, rounding to nearest. With alpha
    // 128, a stored 64 becomes (64 * 255 + 64) / 128 = 128.
    auto un = [&](uint32_t c) { return std::min(255u, (c * 255 + a / 2) / a); };
    return (a << 24) | (un((v >> 16) & 0xFF) << 16) | (un((v >> 8) & 0xFF) << 8) | un(v & 0xFF);
}

bool UIWindow::writeScreenshot(const std::string& path) {
    layoutAndDisplay();
    // Empty when the window's size is zero or beyond the limit, so there is nothing to write.
    if (pixels_.empty()) return false;
    cairo_surface_t* surf =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels_.data()), CAIRO_FORMAT_ARGB32,
                                            pixelWidth_, pixelHeight_, pixelWidth_ * 4);
    // Written beside the target and renamed when complete, so a failed write leaves an earlier
    // screenshot at `path` untouched.
    std::string tmp = path + ".tmp";
    bool ok = cairo_surface_write_to_png(surf, tmp.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surf);
    if (ok)
        ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    else
        std::remove(tmp.c_str());
    if (!ok) NSLog("UIWindow: could not write the screenshot to %s", path.c_str());
    return ok;
}

std::shared_ptr<UIViewController> UITopMostController(const UIWindow* window) {
    // A null window or one without a root controller gives null; otherwise the chain of
    // presentations is followed to its end.
    auto top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

std::shared_ptr<UIViewController> UITopMostController() {
    // Without a key window this passes null on, and the result is null.
    return UITopMostController(UIApplication::sharedApplication()->keyWindow());
}
