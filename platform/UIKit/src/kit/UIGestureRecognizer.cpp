/*
 * Turns touch sequences into gesture states and calls the registered actions. deliver() records
 * the touches and calls the subclass's touch handlers, which ask for a new state through setState;
 * that checks permission and failure requirements before transition() makes the change, fails
 * competing peers, fires actions and informs dependents. Terminal states last until the fingers
 * are gone, when sequenceEnded() or transition() resets the recognizer for the next sequence.
 * Recognizers must be owned by a shared_ptr, because transitions, timers and failure links use
 * shared or weak references to this.
 */
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIView.h>
#include <UIKit/UIWindow.h>

#include "KitEngine.h"

#include <Foundation/ProcessClock.h>

#include <algorithm>
#include <cmath>

namespace {
bool isTerminal(UIGestureRecognizerState s) {
    return s == UIGestureRecognizerStateEnded || s == UIGestureRecognizerStateCancelled ||
           s == UIGestureRecognizerStateFailed;
}
// Averages the touch positions: (10, 20) and (30, 40) give (20, 30). An empty set gives zero
// instead of dividing by zero.
CGPoint centroid(const UITouchSet& touches, const UIView* view) {
    if (touches.empty()) return CGPointZero;
    double x = 0, y = 0;
    for (auto& t : touches) {
        CGPoint p = t->locationInView(view);
        x += p.x;
        y += p.y;
    }
    return {x / double(touches.size()), y / double(touches.size())};
}
}  // namespace

// This action is stored with a null target, so removeTarget(nullptr) removes it.
UIGestureRecognizer::UIGestureRecognizer(Action action) {
    if (action) targets_.push_back({nullptr, std::move(action)});
}

UIGestureRecognizer::~UIGestureRecognizer() { stopTimer(); }

void UIGestureRecognizer::addTarget(const void* target, Action action) {
    if (action) targets_.push_back({target, std::move(action)});
}

void UIGestureRecognizer::removeTarget(const void* target) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](auto& t) { return t.first == target; }),
                   targets_.end());
}

void UIGestureRecognizer::setEnabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    if (!e) {
        // A gesture in progress tells its actions that it was cancelled. One that is still
        // possible is reset silently.
        if (state_ == UIGestureRecognizerStateBegan || state_ == UIGestureRecognizerStateChanged)
            transition(UIGestureRecognizerStateCancelled);
        reset();
    }
}

void UIGestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other) {
    if (!other || other.get() == this) return;
    // Links both ways: this one checks the other before starting, and the other calls back through
    // dependents_ when it is recognized or fails.
    requiredToFail_.push_back(other);
    other->dependents_.push_back(weak_from_this());
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
    // With no fingers down, falls back on the centroid saved at the last transition or lift, so an
    // action can still ask where the gesture happened.
    if (!touches_.empty()) return centroid(touches_, view);
    auto last = lastLocationIn(view);
    return last ? *last : CGPointZero;
}

CGPoint UIGestureRecognizer::locationOfTouch(size_t index, const UIView* view) const {
    if (index >= touches_.size()) return CGPointZero;
    return touches_[index]->locationInView(view);
}

// True while a required recognizer could still succeed. Ones that have failed or been destroyed do
// not block.
bool UIGestureRecognizer::waitingOnOthers() const {
    for (auto& w : requiredToFail_)
        if (auto r = w.lock())
            if (r->state() != UIGestureRecognizerStateFailed && (r->isActive() || r->hasPendingResult())) {
                // A recognizer that is not taking part in this sequence cannot fail it.
                if (r->state() == UIGestureRecognizerStatePossible && r->touches_.empty() && !r->isAwaitingMore() &&
                    !r->hasPendingResult())
                    continue;
                return true;
            }
    return false;
}

// One consenting delegate is enough; each is asked with its own recognizer as the first argument.
bool UIGestureRecognizer::canRecognizeWith(UIGestureRecognizer* other) {
    auto d1 = delegate();
    auto d2 = other->delegate();
    return (d1 && d1->shouldRecognizeSimultaneouslyWithGestureRecognizer(this, other)) ||
           (d2 && d2->shouldRecognizeSimultaneouslyWithGestureRecognizer(other, this));
}

void UIGestureRecognizer::setState(UIGestureRecognizerState s) {
    // Repeating a state does nothing, except for Changed, which has to fire the actions on each
    // movement.
    if (s == state_ && s != UIGestureRecognizerStateChanged) return;
    bool starting = state_ == UIGestureRecognizerStatePossible &&
                    (s == UIGestureRecognizerStateBegan || s == UIGestureRecognizerStateEnded);
    // Leaving Possible for Began or Ended is the start of recognition and needs consent. Later
    // steps such as Changed, or Ended after Began, skip these checks.
    if (starting) {
        bool ok = enabled_;
        if (ok)
            if (auto d = delegate()) ok = d->gestureRecognizerShouldBegin(this);
        // Consent is sought from the delegate, then the recognizer's view, then the touched view
        // if it is a different one. The first refusal fails the gesture.
        if (ok && view_) ok = view_->gestureRecognizerShouldBegin(this);
        if (ok && !touches_.empty())
            if (UIView* touched = touches_.front()->view(); touched && touched != view_)
                ok = touched->gestureRecognizerShouldBegin(this);
        if (!ok) {
            transition(UIGestureRecognizerStateFailed);
            return;
        }
        if (waitingOnOthers()) {
            // The wanted state is parked while state_ stays Possible. requiredRecognizerFinished()
            // applies it once the last blocker fails, or drops it if one succeeds.
            pending_ = s;
            return;
        }
    }
    transition(s);
}

// Makes the change without asking permission. Order matters: peers are failed and view touches
// cancelled before the actions run, so actions see a settled field, and dependents hear of it
// after that.
void UIGestureRecognizer::transition(UIGestureRecognizerState s) {
    // Keeps this object alive to the end of the function, as an action may release its last other
    // owner.
    auto self = shared_from_this();
    UIGestureRecognizerState old = state_;
    state_ = s;
    if (!touches_.empty()) lastLocation_ = touches_.front()->location_, lastLocationCentroid_ = centroidWindow();
    // Ended counts as recognition only when it comes straight from Possible, as with a tap. After
    // Began the peers have already been dealt with.
    bool recognized = s == UIGestureRecognizerStateBegan ||
                      (s == UIGestureRecognizerStateEnded && old == UIGestureRecognizerStatePossible);
    if (recognized) {
        for (auto& w : peers_) {
            auto p = w.lock();
            if (!p || p.get() == this) continue;
            if (p->state() == UIGestureRecognizerStatePossible && !canRecognizeWith(p.get())) {
                // Cleared first so that a peer waiting on others cannot come back later with its
                // parked state.
                p->pending_ = UIGestureRecognizerStatePossible;
                p->transition(UIGestureRecognizerStateFailed);
            }
        }
        if (cancelsTouches_) UIWindow::cancelTouchesInViews(touches_);
    }
    if (s != UIGestureRecognizerStatePossible && s != UIGestureRecognizerStateFailed) fireActions();
    if (recognized || s == UIGestureRecognizerStateFailed) {
        // Iterates over a copy, so callbacks may register further dependents meanwhile.
        auto dependents = dependents_;
        for (auto& w : dependents)
            if (auto d = w.lock()) d->requiredRecognizerFinished(this, s == UIGestureRecognizerStateFailed);
    }
    if (isTerminal(s)) {
        stopTimer();
        // With fingers still down the terminal state is kept, which makes deliver() ignore the
        // rest of the sequence. sequenceEnded() resets it later.
        if (touches_.empty()) reset();
    }
}

void UIGestureRecognizer::fireActions() {
    // Copied because an action may add or remove targets while the loop runs.
    auto targets = targets_;
    for (auto& t : targets) t.second(this);
}

void UIGestureRecognizer::requiredRecognizerFinished(UIGestureRecognizer*, bool failed) {
    if (!failed) {
        // The required recognizer succeeded, so this one loses, along with any state it had
        // parked.
        if (state_ == UIGestureRecognizerStatePossible) {
            pending_ = UIGestureRecognizerStatePossible;
            transition(UIGestureRecognizerStateFailed);
        }
        return;
    }
    if (pending_ != UIGestureRecognizerStatePossible && !waitingOnOthers()) {
        // pending_ is cleared before the transition, so the parked state is applied once.
        auto s = pending_;
        pending_ = UIGestureRecognizerStatePossible;
        transition(s);
    }
}

// New touches are added before the handlers run, and lifted ones are removed after them. Handlers
// for an ended touch therefore still find it in trackedTouches(), and the tap and pan code
// compares sizes on that basis.
void UIGestureRecognizer::deliver(UITouchPhase phase, const UITouchSet& touches, UIEvent* event) {
    if (!enabled_) return;
    if (phase == UITouchPhaseBegan) {
        for (auto& t : touches)
            if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
    }
    // A decided recognizer gets no more handler calls, but lifted touches must still be removed or
    // it could never be reset.
    if (isTerminal(state_)) {
        if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled) goto remove;
        return;
    }
    switch (phase) {
    case UITouchPhaseBegan: touchesBegan(touches, event); break;
    case UITouchPhaseMoved:
    case UITouchPhaseStationary: touchesMoved(touches, event); break;
    case UITouchPhaseEnded: touchesEnded(touches, event); break;
    case UITouchPhaseCancelled: touchesCancelled(touches, event); break;
    }
remove:
    if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled) {
        if (!touches_.empty()) lastLocation_ = touches_.front()->location_, lastLocationCentroid_ = centroidWindow();
        for (auto& t : touches) touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
    }
}

// Called for a sequence that is over: an undecided recognizer fails, which releases its
// dependents, and a finished one is reset. One that awaits more touches or has a parked result is
// left alone.
void UIGestureRecognizer::sequenceEnded() {
    if (state_ == UIGestureRecognizerStatePossible && !isAwaitingMore() && !hasPendingResult())
        transition(UIGestureRecognizerStateFailed);
    else if (isTerminal(state_) && touches_.empty())
        reset();
}

void UIGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent*) {}
void UIGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) {}
void UIGestureRecognizer::touchesEnded(const UITouchSet&, UIEvent*) {}
// A gesture that had begun reports Cancelled to its actions; one that had not fails without firing
// them.
void UIGestureRecognizer::touchesCancelled(const UITouchSet&, UIEvent*) {
    if (state_ == UIGestureRecognizerStateBegan || state_ == UIGestureRecognizerStateChanged)
        setState(UIGestureRecognizerStateCancelled);
    else
        setState(UIGestureRecognizerStateFailed);
}

// Sets the state directly, so neither actions nor dependents are called. Overrides call this first
// and then clear their own fields.
void UIGestureRecognizer::reset() {
    state_ = UIGestureRecognizerStatePossible;
    pending_ = UIGestureRecognizerStatePossible;
    touches_.clear();
    stopTimer();
}

// Runs one timer at a time; starting another cancels the first. The engine holds just a weak
// reference, and fn runs while that is locked, so callbacks may capture a plain this.
void UIGestureRecognizer::startTimer(double seconds, std::function<void()> fn) {
    stopTimer();
    std::weak_ptr<UIGestureRecognizer> weak = weak_from_this();
    timer_ = kit::Engine::shared().scheduleTimer(ProcessClock::mediaTime() + seconds, [weak, fn] {
        if (auto self = weak.lock()) {
            // Zeroed before fn runs, because fn may start a new timer whose id must not be
            // overwritten.
            self->timer_ = 0;
            fn();
        }
    });
}

void UIGestureRecognizer::stopTimer() {
    if (timer_) kit::Engine::shared().cancelTimer(timer_);
    timer_ = 0;
}

CGPoint UIGestureRecognizer::centroidWindow() const { return centroid(touches_, nullptr); }

std::optional<CGPoint> UIGestureRecognizer::lastLocationIn(const UIView* view) const {
    if (!lastLocationCentroid_) return std::nullopt;
    return view ? view->convertPointFromView(*lastLocationCentroid_, nullptr) : *lastLocationCentroid_;
}

// ---- tap ----

void UITapGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent*) {
    // A further tap arrived in time, so the timer that would have failed the sequence is stopped.
    stopTimer();
    if (trackedTouches().size() > touchesRequired_) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    // Measured again for each finger that lands, so the shift of the centroid does not count as
    // movement.
    start_ = centroid(trackedTouches(), nullptr);
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) {
    CGPoint p = centroid(trackedTouches(), nullptr);
    if (std::hypot(p.x - start_.x, p.y - start_.y) > kAllowableMovement) setState(UIGestureRecognizerStateFailed);
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent*) {
    if (trackedTouches().size() > touches.size()) return;  // other fingers still down
    if (trackedTouches().size() < touchesRequired_) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    // For a double tap the first lift makes count_ 1 and starts the timer; the second makes it 2
    // and is recognized. If the timer runs out in between, the gesture fails.
    if (++count_ >= taps_) {
        setState(UIGestureRecognizerStateRecognized);
        return;
    }
    startTimer(kTapInterval, [this] {
        count_ = 0;
        setState(UIGestureRecognizerStateFailed);
    });
}

void UITapGestureRecognizer::touchesCancelled(const UITouchSet&, UIEvent*) { setState(UIGestureRecognizerStateFailed); }

void UITapGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    count_ = 0;
}

// ---- long press ----

void UILongPressGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent*) {
    // Waits for enough fingers; the press is timed from the moment the required number is down.
    if (trackedTouches().size() < touchesRequired_) return;
    start_ = centroid(trackedTouches(), nullptr);
    if (minDuration_ <= 0) {
        setState(UIGestureRecognizerStateBegan);
        return;
    }
    startTimer(minDuration_, [this] {
        // The state may have left Possible by the time the timer fires, and then it must not
        // begin.
        if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateBegan);
    });
}

void UILongPressGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) {
    CGPoint p = centroid(trackedTouches(), nullptr);
    // Before the press is recognized, drifting beyond movement_ fails it. Afterwards movement of
    // any size is reported as Changed.
    if (state() == UIGestureRecognizerStatePossible) {
        if (std::hypot(p.x - start_.x, p.y - start_.y) > movement_) setState(UIGestureRecognizerStateFailed);
    } else {
        setState(UIGestureRecognizerStateChanged);
    }
}

void UILongPressGestureRecognizer::touchesEnded(const UITouchSet&, UIEvent*) {
    // Lifting before the press has begun fails it, and that transition also stops the timer.
    if (state() == UIGestureRecognizerStatePossible)
        setState(UIGestureRecognizerStateFailed);
    else
        setState(UIGestureRecognizerStateEnded);
}

void UILongPressGestureRecognizer::touchesCancelled(const UITouchSet& t, UIEvent* e) {
    UIGestureRecognizer::touchesCancelled(t, e);
}

void UILongPressGestureRecognizer::reset() { UIGestureRecognizer::reset(); }

// ---- pan ----

bool UIPanGestureRecognizer::shouldBeginWithMovement(CGPoint d) const { return std::hypot(d.x, d.y) >= kHysteresis; }

void UIPanGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent* event) {
    if (trackedTouches().size() > maxTouches_) {
        // An extra finger stops a pan that has not begun; one already under way carries on.
        if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateFailed);
        return;
    }
    if (state() == UIGestureRecognizerStatePossible) {
        // Restarts the measurement with each finger that lands before the pan begins, since the
        // centroid jumps when a finger is added.
        start_ = centroid(trackedTouches(), nullptr);
        offset_ = CGPointZero;
        samples_.clear();
    }
    samples_.push_back({event ? event->timestamp() : ProcessClock::mediaTime(), centroid(trackedTouches(), nullptr)});
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent* event) {
    CGPoint p = centroid(trackedTouches(), nullptr);
    double now = event ? event->timestamp() : ProcessClock::mediaTime();
    // Samples older than 0.1 seconds are dropped, but two are kept, so velocity reflects recent
    // motion. With samples at 0, 0.05 and 0.12 the first one goes.
    samples_.push_back({now, p});
    while (samples_.size() > 2 && now - samples_.front().time > 0.1) samples_.erase(samples_.begin());
    if (state() == UIGestureRecognizerStatePossible) {
        if (trackedTouches().size() < minTouches_) return;
        if (shouldBeginWithMovement({p.x - start_.x, p.y - start_.y})) setState(UIGestureRecognizerStateBegan);
    } else {
        setState(UIGestureRecognizerStateChanged);
    }
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (trackedTouches().size() > touches.size()) return;
    double now = event ? event->timestamp() : ProcessClock::mediaTime();
    CGPoint p = centroid(trackedTouches(), nullptr);
    // The lift is recorded too, so the final actions read the translation at the point of release.
    samples_.push_back({now, p});
    if (state() == UIGestureRecognizerStatePossible)
        setState(UIGestureRecognizerStateFailed);
    else
        setState(UIGestureRecognizerStateEnded);
}

void UIPanGestureRecognizer::touchesCancelled(const UITouchSet& t, UIEvent* e) {
    UIGestureRecognizer::touchesCancelled(t, e);
}

// start_ and samples_ keep their values until the next touchesBegan.
void UIPanGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    offset_ = CGPointZero;
}

// Both ends are converted into the view before subtracting, so the result is in its coordinates;
// offset_ is then added as it stands. From x 100 to 130 with an offset of 5 gives 35.
CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
    CGPoint now = samples_.empty() ? start_ : samples_.back().point;
    CGPoint a = start_, b = now;
    if (view) {
        a = view->convertPointFromView(a, nullptr);
        b = view->convertPointFromView(b, nullptr);
    }
    return {b.x - a.x + offset_.x, b.y - a.y + offset_.y};
}

// Makes the latest point the new origin and t the value there. Setting zero after each change
// therefore yields increments: movement to 130, then to 142, reads as 12.
void UIPanGestureRecognizer::setTranslation(CGPoint t, const UIView*) {
    start_ = samples_.empty() ? start_ : samples_.back().point;
    offset_ = t;
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const {
    if (samples_.size() < 2) return CGPointZero;
    const Sample& a = samples_.front();
    const Sample& b = samples_.back();
    double dt = b.time - a.time;
    // Samples that share a timestamp give zero rather than a division by zero.
    if (dt <= 0) return CGPointZero;
    CGPoint pa = a.point, pb = b.point;
    if (view) {
        pa = view->convertPointFromView(pa, nullptr);
        pb = view->convertPointFromView(pb, nullptr);
    }
    // Points per second between the oldest and newest samples kept: 20 points in 0.05 seconds is
    // 400.
    return {(pb.x - pa.x) / dt, (pb.y - pa.y) / dt};
}

// ---- swipe ----

void UISwipeGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent* event) {
    if (trackedTouches().size() > touchesRequired_) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    // Position and time restart with each finger that lands, so the duration limit runs from the
    // latest one.
    start_ = centroid(trackedTouches(), nullptr);
    startTime_ = event ? event->timestamp() : ProcessClock::mediaTime();
}

bool UISwipeGestureRecognizer::check() {
    CGPoint p = centroid(trackedTouches(), nullptr);
    double dx = p.x - start_.x, dy = p.y - start_.y;
    // Splits the movement into a part along the direction and a part across it. y grows downwards,
    // so up is -dy. A movement of 100 along may stray at most 60 across.
    auto along = [&](unsigned dir) -> bool {
        double main = 0, cross = 0;
        switch (dir) {
        case UISwipeGestureRecognizerDirectionRight: main = dx, cross = dy; break;
        case UISwipeGestureRecognizerDirectionLeft: main = -dx, cross = dy; break;
        case UISwipeGestureRecognizerDirectionUp: main = -dy, cross = dx; break;
        case UISwipeGestureRecognizerDirectionDown: main = dy, cross = dx; break;
        }
        return main >= kMinimumDistance && std::fabs(cross) <= main * 0.6;
    };
    // Directions are single bits from 1 to 8, and direction_ may combine several; one match
    // suffices.
    for (unsigned d = 1; d <= 8; d <<= 1)
        if ((direction_ & d) && along(d)) return true;
    return false;
}

void UISwipeGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent* event) {
    double now = event ? event->timestamp() : ProcessClock::mediaTime();
    if (now - startTime_ > kMaximumDuration) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    // Recognized while the finger is still moving, as soon as the distance is reached.
    if (trackedTouches().size() == touchesRequired_ && check()) setState(UIGestureRecognizerStateRecognized);
}

void UISwipeGestureRecognizer::touchesEnded(const UITouchSet&, UIEvent* event) {
    double now = event ? event->timestamp() : ProcessClock::mediaTime();
    // Last chance for a movement whose final stretch arrives with the lift. A swipe already
    // recognized does not get here, as deliver() skips decided recognizers.
    if (now - startTime_ <= kMaximumDuration && trackedTouches().size() == touchesRequired_ && check())
        setState(UIGestureRecognizerStateRecognized);
    else
        setState(UIGestureRecognizerStateFailed);
}

void UISwipeGestureRecognizer::touchesCancelled(const UITouchSet&, UIEvent*) {
    setState(UIGestureRecognizerStateFailed);
}

// ---- pinch ----

double UIPinchGestureRecognizer::spread() const {
    auto& t = trackedTouches();
    // Uses the first two touches; with fewer the distance is 0, which touchesMoved rejects as a
    // starting value.
    if (t.size() < 2) return 0;
    CGPoint a = t[0]->locationInView(nullptr), b = t[1]->locationInView(nullptr);
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Makes s the scale at the present finger distance. After spreading from 100 to 150 (1.5), setting
// 1 makes 150 the new base, and 180 then reads as 1.2.
void UIPinchGestureRecognizer::setScale(CGFloat s) {
    scale_ = s;
    base_ = s;
    startSpread_ = lastSpread_ = spread();
}

void UIPinchGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent* event) {
    if (trackedTouches().size() == 2) {
        startSpread_ = lastSpread_ = spread();
        lastTime_ = event ? event->timestamp() : ProcessClock::mediaTime();
    }
}

void UIPinchGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent* event) {
    // A starting distance of zero would be divided by below, so the pinch waits.
    if (trackedTouches().size() < 2 || startSpread_ <= 0) return;
    double s = spread();
    double now = event ? event->timestamp() : ProcessClock::mediaTime();
    double newScale = base_ * s / startSpread_;
    // Must come before scale_ is updated, as it compares the new scale with the old. From 1.0 to
    // 1.2 in 0.1 seconds gives 2 per second.
    if (now > lastTime_) velocity_ = (newScale - scale_) / (now - lastTime_);
    lastTime_ = now;
    lastSpread_ = s;
    if (state() == UIGestureRecognizerStatePossible) {
        // The distance has to change by at least 5 points to begin. That change is part of the
        // first reported scale: from 100 to 106 begins at 1.06.
        if (std::fabs(s - startSpread_) < 5) return;
        scale_ = newScale;
        setState(UIGestureRecognizerStateBegan);
    } else {
        scale_ = newScale;
        setState(UIGestureRecognizerStateChanged);
    }
}

// Lifting either finger ends the pinch, even if the other stays down.
void UIPinchGestureRecognizer::touchesEnded(const UITouchSet&, UIEvent*) {
    if (state() == UIGestureRecognizerStatePossible)
        setState(UIGestureRecognizerStateFailed);
    else
        setState(UIGestureRecognizerStateEnded);
}

void UIPinchGestureRecognizer::touchesCancelled(const UITouchSet& t, UIEvent* e) {
    UIGestureRecognizer::touchesCancelled(t, e);
}

void UIPinchGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    scale_ = 1;
    base_ = 1;
    velocity_ = 0;
    // Zero makes touchesMoved return early until two fingers have set a new starting distance.
    startSpread_ = 0;
}
