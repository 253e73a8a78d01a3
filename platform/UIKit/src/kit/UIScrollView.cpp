/*
 * Scrolls by moving the origin of the view's bounds, which is the content offset, and reports each
 * move to the delegate from setBounds. A pan sets the offset directly while the finger is down; on
 * release it picks a target and step() eases towards it on a timer. Animated offset changes share
 * that timer and its fields, so stopScrolling must run before a new run starts. Pinches and
 * setZoomScale both end in applyZoom, which scales the view the delegate names and resizes the
 * content to match.
 */
#include <UIKit/UIScrollView.h>

#include "KitEngine.h"

#include <UIKit/UIControl.h>

#include <Foundation/ProcessClock.h>

#include <algorithm>
#include <cmath>

namespace {

// The scroll view's pan: it begins only when the scroll view lets it take the
// touch from the view the drag started on.
class ScrollPanGestureRecognizer : public UIPanGestureRecognizer {
public:
    ScrollPanGestureRecognizer(UIScrollView* owner, Action action)
        : UIPanGestureRecognizer(std::move(action)), owner_(owner) {}

protected:
    bool shouldBeginWithMovement(CGPoint delta) const override {
        if (!UIPanGestureRecognizer::shouldBeginWithMovement(delta)) return false;
        for (auto& touch : trackedTouches()) {
            UIView* v = touch ? touch->view() : nullptr;
            // A touch on the scroll view itself never blocks the pan, while a single view that
            // refuses is enough to stop it.
            if (v && v != owner_ && !owner_->touchesShouldCancelInContentView(v)) return false;
        }
        return true;
    }

private:
    // Not owned: the scroll view holds this recognizer, and a strong pointer back would form a
    // cycle.
    UIScrollView* owner_;
};

}  // namespace

// Without delayed touches, a drag that starts on a control stays with the control, so a slider,
// for example, can be dragged inside a scroll view.
bool UIScrollView::touchesShouldCancelInContentView(UIView* view) {
    return delaysTouches_ || !dynamic_cast<UIControl*>(view);
}

UIScrollView::UIScrollView(CGRect frame) : UIView(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<ScrollPanGestureRecognizer>(
        this, [this](UIGestureRecognizer* r) { handlePan(static_cast<UIPanGestureRecognizer*>(r)); });
    pan_->setName("UIScrollViewPanGestureRecognizer");
    pinch_ = std::make_shared<UIPinchGestureRecognizer>(
        [this](UIGestureRecognizer* r) { handlePinch(static_cast<UIPinchGestureRecognizer*>(r)); });
    pinch_->setName("UIScrollViewPinchGestureRecognizer");
    addGestureRecognizer(pan_);
    addGestureRecognizer(pinch_);
}

UIScrollView::~UIScrollView() {
    if (timer_) kit::Engine::shared().cancelTimer(timer_);
    if (zoomTimer_) kit::Engine::shared().cancelTimer(zoomTimer_);
}

void UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate> d) { delegate_ = std::move(d); }

// The old origin is read before the base call replaces it. A change of size alone is not a scroll
// and does not reach the delegate.
void UIScrollView::setBounds(CGRect b) {
    CGPoint old = bounds().origin;
    UIView::setBounds(b);
    if (old != b.origin) {
        contentOffsetDidChange();
        if (auto d = delegate()) d->scrollViewDidScroll(this);
    }
}

// Keeps a view that rests at its top or left edge at that edge when the insets change. With offset
// 0, a top inset going from 0 to 44 moves the offset to -44. During a drag or animation the offset
// is left alone and only the new inset is recorded.
void UIScrollView::layoutSubviews() {
    UIView::layoutSubviews();
    UIEdgeInsets now = adjustedContentInset();
    if (now == lastAdjustedInset_) return;
    CGPoint o = contentOffset();
    bool moving = dragging_ || decelerating_ || animatingScroll_;
    if (!moving && std::fabs(o.y + lastAdjustedInset_.top) < 0.5) o.y = -now.top;
    if (!moving && std::fabs(o.x + lastAdjustedInset_.left) < 0.5) o.x = -now.left;
    // Recorded before the offset moves, so a layout pass set off by the delegate's scroll callback
    // finds no change and returns.
    lastAdjustedInset_ = now;
    setContentOffset(o);
}

// Sets the offset as given, without clamping, so callers that need the limits clamp first.
// Infinite and NaN values are dropped, and an unchanged offset ends here.
void UIScrollView::setContentOffset(CGPoint offset) {
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    CGRect b = bounds();
    if (b.origin == offset) return;
    setBounds({offset, b.size});
}

// Any running scroll is stopped first, even for a jump. A jump sends no end-of-animation callback;
// an animated move takes its first step at once and the timer carries on.
void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    stopScrolling();
    if (!animated || offset == contentOffset()) {
        setContentOffset(offset);
        return;
    }
    animatingScroll_ = true;
    animFrom_ = contentOffset();
    animTo_ = offset;
    animStart_ = ProcessClock::mediaTime();
    animDuration_ = 0.3;
    step();
}

void UIScrollView::setContentSize(CGSize s) {
    if (s == contentSize_) return;
    contentSize_ = s;
    // Whether an axis scrolls depends on the content size, and the safe area may count only for a
    // scrolling axis, so layoutSubviews has to compare the insets again.
    setNeedsLayout();
}

void UIScrollView::setContentInset(UIEdgeInsets i) {
    contentInset_ = i;
    setNeedsLayout();
}

// The safe area is added at top and bottom in automatic mode even when the content is short, but
// at left and right only if that axis scrolls or the mode is always.
UIEdgeInsets UIScrollView::adjustedContentInset() const {
    UIEdgeInsets i = contentInset_;
    if (adjustment_ == UIScrollViewContentInsetAdjustmentNever) return i;
    UIEdgeInsets safe = safeAreaInsets();
    bool vertical = adjustment_ == UIScrollViewContentInsetAdjustmentAlways || verticallyScrollable() ||
                    adjustment_ == UIScrollViewContentInsetAdjustmentAutomatic;
    bool horizontal = adjustment_ == UIScrollViewContentInsetAdjustmentAlways || horizontallyScrollable();
    if (vertical) i.top += safe.top, i.bottom += safe.bottom;
    if (horizontal) i.left += safe.left, i.right += safe.right;
    return i;
}

void UIScrollView::setScrollEnabled(bool e) {
    scrollEnabled_ = e;
    pan_->setEnabled(e);
}

void UIScrollView::setCanCancelContentTouches(bool c) {
    canCancel_ = c;
    pan_->setCancelsTouchesInView(c);
}

// Uses the plain contentInset_ because adjustedContentInset calls this method; asking for the
// adjusted one would recurse without end. The half point of slack keeps rounding from making
// content that fits scrollable.
bool UIScrollView::horizontallyScrollable() const {
    UIEdgeInsets i = contentInset_;
    return alwaysBounceH_ || contentSize_.width + i.left + i.right > bounds().size.width + 0.5;
}

bool UIScrollView::verticallyScrollable() const {
    UIEdgeInsets i = contentInset_;
    return alwaysBounceV_ || contentSize_.height + i.top + i.bottom > bounds().size.height + 0.5;
}

CGPoint UIScrollView::minimumContentOffset() const {
    UIEdgeInsets i = adjustedContentInset();
    return {-i.left, -i.top};
}

// Never less than the minimum, which gives clamp a valid range and content smaller than the view
// one resting place. Content 1000 wide with a right inset of 10 in a view 320 wide gives 690.
CGPoint UIScrollView::maximumContentOffset() const {
    UIEdgeInsets i = adjustedContentInset();
    CGPoint lo = minimumContentOffset();
    CGSize b = bounds().size;
    return {std::max(lo.x, contentSize_.width + i.right - b.width),
            std::max(lo.y, contentSize_.height + i.bottom - b.height)};
}

CGPoint UIScrollView::clamp(CGPoint p) const {
    CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

// Past a limit the content follows at half the distance: with a maximum of 500, a request for 540
// gives 520.
CGPoint UIScrollView::rubberBand(CGPoint p) const {
    CGPoint c = clamp(p);
    return {c.x + (p.x - c.x) * 0.5, c.y + (p.y - c.y) * 0.5};
}

// Sends no delegate callbacks and leaves a running zoom alone, since that has its own timer.
void UIScrollView::stopScrolling() {
    if (timer_) kit::Engine::shared().cancelTimer(timer_);
    timer_ = 0;
    decelerating_ = false;
    animatingScroll_ = false;
}

void UIScrollView::handlePan(UIPanGestureRecognizer* pan) {
    // Delegate callbacks may drop the last outside reference; this one keeps the view alive until
    // the handler returns.
    auto keep = sharedView();
    switch (pan->state()) {
    case UIGestureRecognizerStateBegan:
        // Stopped before the offset is read, so a finger that catches a moving view starts from
        // where it stands.
        stopScrolling();
        dragging_ = tracking_ = true;
        dragStart_ = contentOffset();
        if (auto d = delegate()) d->scrollViewWillBeginDragging(this);
        // Falls through so the movement made before the pan was recognized is applied at once.
        [[fallthrough]];
    case UIGestureRecognizerStateChanged: {
        // The view's own coordinates move with the offset: use the window's.
        CGPoint t = pan->translationInView(nullptr);
        // Always worked out from the start of the drag plus the whole translation, so the rubber
        // band's halving does not build up from event to event.
        CGPoint p = dragStart_;
        if (horizontallyScrollable()) p.x -= t.x;
        if (verticallyScrollable()) p.y -= t.y;
        setContentOffset(bounces_ ? rubberBand(p) : clamp(p));
        break;
    }
    case UIGestureRecognizerStateEnded:
    case UIGestureRecognizerStateCancelled: {
        tracking_ = false;
        CGPoint v = pan->velocityInView(nullptr);
        v = {horizontallyScrollable() ? -v.x : 0, verticallyScrollable() ? -v.y : 0};
        // A cancelled pan has no throw, so the view only settles within its limits or on a page.
        if (pan->state() == UIGestureRecognizerStateCancelled) v = CGPointZero;
        CGPoint offset = contentOffset();
        CGPoint target;
        if (paging_) {
            CGSize page = bounds().size;
            // Moves at most one page from the page nearest the start. With pages of 320, a drag
            // from 320 to 500 passes the half page of 160 and lands on 640; a speed above 300
            // turns the page even after a short drag.
            auto snap = [](double start, double now, double vel, double size) {
                if (size <= 0) return now;
                double base = std::round(start / size);
                if (vel > 300 || now - start > size / 2) return (base + 1) * size;
                if (vel < -300 || start - now > size / 2) return (base - 1) * size;
                return base * size;
            };
            target = {snap(dragStart_.x, offset.x, v.x, page.width), snap(dragStart_.y, offset.y, v.y, page.height)};
        } else {
            // Distance covered when the speed is multiplied by rate_ every millisecond, as the sum
            // of a geometric series. A rate of 0.998 gives 0.499, so 1000 points a second carries
            // 499 points. The rate must stay below 1.
            double k = rate_ / (1 - rate_) / 1000;
            target = {offset.x + v.x * k, offset.y + v.y * k};
        }
        target = clamp(target);
        if (auto d = delegate()) {
            d->scrollViewWillEndDragging(this, {v.x / 1000, v.y / 1000}, &target);
            // The delegate may have written any target, so the limits are applied again.
            target = clamp(target);
        }
        dragging_ = false;
        bool decelerate = std::hypot(target.x - offset.x, target.y - offset.y) > 0.5;
        if (auto d = delegate()) d->scrollViewDidEndDragging(this, decelerate);
        if (decelerate) {
            double speed = std::hypot(v.x, v.y);
            // The time the speed takes to fall to 50 points a second: from 1000 at a rate of 0.998
            // it is about 1.5 seconds. Slower releases skip the formula, which also keeps a speed
            // of zero out of the division.
            double duration =
                paging_ || speed < 50 ? 0.3 : std::clamp(std::log(50 / speed) / (1000 * std::log(rate_)), 0.3, 2.5);
            decelerating_ = true;
            if (auto d = delegate()) d->scrollViewWillBeginDecelerating(this);
            animFrom_ = offset;
            animTo_ = target;
            animStart_ = ProcessClock::mediaTime();
            animDuration_ = duration;
            step();
        }
        break;
    }
    default: break;
    }
}

void UIScrollView::step() {
    // The timer that led here has fired, so its id is forgotten before anything can try to cancel
    // it.
    timer_ = 0;
    double p = animDuration_ > 0 ? std::min(1.0, (ProcessClock::mediaTime() - animStart_) / animDuration_) : 1;
    // Deceleration starts fast and slows down, while an animation eases at both ends: halfway
    // through the time they have covered 0.875 and 0.5 of the way.
    double e = decelerating_ ? 1 - std::pow(1 - p, 3) : (p < 0.5 ? 4 * p * p * p : 1 - std::pow(-2 * p + 2, 3) / 2);
    setContentOffset({animFrom_.x + (animTo_.x - animFrom_.x) * e, animFrom_.y + (animTo_.y - animFrom_.y) * e});
    if (p >= 1) {
        bool wasDecelerating = decelerating_;
        // Cleared before the callbacks, so the delegate sees a view at rest and can start a new
        // scroll from there.
        decelerating_ = animatingScroll_ = false;
        if (auto d = delegate()) {
            if (wasDecelerating)
                d->scrollViewDidEndDecelerating(this);
            else
                d->scrollViewDidEndScrollingAnimation(this);
        }
        return;
    }
    // Weak, so a waiting timer does not keep the view alive; if the view has gone, the callback
    // does nothing.
    std::weak_ptr<UIView> weak = sharedView();
    timer_ = kit::Engine::shared().scheduleTimer(ProcessClock::mediaTime() + 1.0 / 60, [weak] {
        if (auto v = weak.lock()) static_cast<UIScrollView*>(v.get())->step();
    });
}

// Replaces a running zoom. If the delegate names no view there is nothing to animate, and the
// clamped scale is simply stored.
void UIScrollView::setZoomScale(CGFloat scale, bool animated) {
    if (zoomTimer_) kit::Engine::shared().cancelTimer(zoomTimer_);
    zoomTimer_ = 0;
    scale = std::clamp(scale, minZoom_, std::max(minZoom_, maxZoom_));
    auto d = delegate();
    UIView* view = d ? d->viewForZoomingInScrollView(this) : nullptr;
    if (!animated || !view || scale == zoomScale_) {
        applyZoom(scale);
        return;
    }
    zoomFrom_ = zoomScale_;
    zoomTo_ = scale;
    zoomStart_ = ProcessClock::mediaTime();
    zoomStep();
}

void UIScrollView::zoomStep() {
    zoomTimer_ = 0;
    double p = std::min(1.0, (ProcessClock::mediaTime() - zoomStart_) / 0.3);
    double e = p < 0.5 ? 4 * p * p * p : 1 - std::pow(-2 * p + 2, 3) / 2;
    // The last step uses the exact target, so no rounding error remains in the scale.
    applyZoom(p >= 1 ? zoomTo_ : zoomFrom_ + (zoomTo_ - zoomFrom_) * e);
    if (p >= 1) {
        auto d = delegate();
        if (UIView* view = d ? d->viewForZoomingInScrollView(this) : nullptr)
            d->scrollViewDidEndZooming(this, view, zoomScale_);
        return;
    }
    std::weak_ptr<UIView> weak = sharedView();
    zoomTimer_ = kit::Engine::shared().scheduleTimer(ProcessClock::mediaTime() + 1.0 / 60, [weak] {
        if (auto v = weak.lock()) static_cast<UIScrollView*>(v.get())->zoomStep();
    });
}

void UIScrollView::applyZoom(CGFloat scale) {
    auto d = delegate();
    UIView* view = d ? d->viewForZoomingInScrollView(this) : nullptr;
    zoomScale_ = scale;
    if (!view) return;
    // The bounds do not change with the transform, so repeated zooms do not compound. A view of
    // 100 by 200 at scale 2 gives content of 200 by 400 and a centre of (100, 200), which keeps
    // its top left corner at the content's origin.
    CGSize size = view->bounds().size;
    view->setTransform(CGAffineTransformMakeScale(scale, scale));
    view->setCenter({size.width * scale / 2, size.height * scale / 2});
    setContentSize({size.width * scale, size.height * scale});
    // Zooming out shrinks the content, which can leave the old offset beyond the new maximum.
    setContentOffset(clamp(contentOffset()));
    if (d) d->scrollViewDidZoom(this);
}

void UIScrollView::handlePinch(UIPinchGestureRecognizer* pinch) {
    auto d = delegate();
    UIView* view = d ? d->viewForZoomingInScrollView(this) : nullptr;
    // An empty zoom range turns pinching off.
    if (!view || maxZoom_ <= minZoom_) return;
    switch (pinch->state()) {
    case UIGestureRecognizerStateBegan:
        zooming_ = true;
        pinchStartScale_ = zoomScale_;
        d->scrollViewWillBeginZooming(this, view);
        [[fallthrough]];
    case UIGestureRecognizerStateChanged:
        // The pinch's scale counts from its start, so it multiplies the scale stored then: 1.5
        // with a pinch of 2 asks for 3.
        applyZoom(std::clamp(pinchStartScale_ * pinch->scale(), minZoom_, std::max(minZoom_, maxZoom_)));
        break;
    case UIGestureRecognizerStateEnded:
    case UIGestureRecognizerStateCancelled:
        zooming_ = false;
        d->scrollViewDidEndZooming(this, view, zoomScale_);
        break;
    default: break;
    }
}

// Takes the smaller ratio so the whole rectangle fits: 160 by 160 in a view of 320 by 480 gives 2,
// not 3. The rectangle is in unzoomed coordinates, so its origin is scaled too. Only the move is
// animated; the zoom is immediate.
void UIScrollView::zoomToRect(CGRect rect, bool animated) {
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
    CGSize b = bounds().size;
    CGFloat scale = std::clamp(std::min(b.width / rect.size.width, b.height / rect.size.height), minZoom_, maxZoom_);
    // Must come before the offset, because clamp uses the content size that applyZoom sets.
    setZoomScale(scale);
    setContentOffset(clamp({rect.origin.x * scale, rect.origin.y * scale}), animated);
}

// Moves no further than needed: a view 100 wide at offset 0 goes to 50 to show a rectangle from
// 120 to 150. The left and top edges are tested last, so they win when the rectangle is larger
// than the view.
void UIScrollView::scrollRectToVisible(CGRect rect, bool animated) {
    CGRect b = bounds();
    CGPoint o = b.origin;
    if (CGRectGetMaxX(rect) > CGRectGetMaxX(b)) o.x = CGRectGetMaxX(rect) - b.size.width;
    if (rect.origin.x < o.x) o.x = rect.origin.x;
    if (CGRectGetMaxY(rect) > CGRectGetMaxY(b)) o.y = CGRectGetMaxY(rect) - b.size.height;
    if (rect.origin.y < o.y) o.y = rect.origin.y;
    setContentOffset(clamp(o), animated);
}
