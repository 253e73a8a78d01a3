/*
 * Runs the timing of a hint bubble: delayed showing, fades, auto-hide, dragging and turning with
 * the device. A request enters through appearAtPoint(), which fades out a bubble that can still be
 * seen, then calls updateAtPoint() and queues show(); show() fades in and may queue autoHide().
 * hide() cancels both queued calls, and hideInProgress_ keeps show() out while a fade-out runs.
 * Subclasses supply placement, durations and delegate calls through the virtual hooks. Delayed
 * blocks hold weak pointers from sharedView(), so a bubble may be destroyed while they are
 * pending.
 */
#include "MQBubbleViewBase.h"

#include "MQControlUtilities.h"

#include <Dispatch/CADisplayLink.h>
#include <Dispatch/NSRunLoop.h>
#include <Dispatch/NSTimer.h>
#include <Foundation/NSNotificationCenter.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UILabel.h>

#include <cmath>

namespace {

// Keys for the delayed calls: a pending show can be replaced without touching a pending auto-hide.
constexpr const char* kShow = "show";
constexpr const char* kAutoHide = "autoHide";

}  // namespace

// A bubble with autoRotates_ on still owes one end call for its begin call. The pending calls are
// cancelled by the address of this object, so that has to happen before the address becomes
// invalid.
MQBubbleViewBase::~MQBubbleViewBase() {
    rotationObserver_.reset();
    if (autoRotates_) UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
    cancelPreviousPerformRequestsWithTarget(this, kShow);
    cancelPreviousPerformRequestsWithTarget(this, kAutoHide);
    if (followTimer_) followTimer_->invalidate();
    if (displayLink_) displayLink_->invalidate();
}

// Plain and attributed text exclude each other: setting one form drops the other.
void MQBubbleViewBase::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    attributedMessage_.reset();
    didAutoHide_ = false;
}

void MQBubbleViewBase::setAttributedMessage(std::shared_ptr<NSAttributedString> message) {
    attributedMessage_ = std::move(message);
    message_.reset();
}

void MQBubbleViewBase::applyBubbleLook() {
    MQApplyBubbleOutlineStyle(*shapeLayer_, fill_, borderColor_, borderWidth_, shadowColor_, shadowRadius_,
                              shadowOpacity_);
}

// The centre is a parameter because the pointer may be aimed for a position other than the
// bubble's current one.
void MQBubbleViewBase::repositionPointerForCenter(CGPoint center) {
    if (!isPointingAtPoint_) return;
    updatePointer(pointerDirectionForCenter(center));
    startPointerAnimation();
}

void MQBubbleViewBase::pointFromCurrentCenter() { repositionPointerForCenter(center()); }

bool MQBubbleViewBase::snapsBackAfterDrag() const { return isPointingAtPoint_ && anchoredToPoint_; }

// Resetting the link matters as much as invalidating it, because isAnimating() tests whether the
// pointer is null.
void MQBubbleViewBase::stopAnimation() {
    if (!displayLink_) return;
    displayLink_->invalidate();
    displayLink_.reset();
}

void MQBubbleViewBase::setDisableImplicitAnimations(bool b) {
    disableImplicitAnimations_ = b;
    if (b) stopAnimation();
}

// The comparison avoids adding the bubble again to the superview it already has, which in UIKit
// would also bring it to the front.
void MQBubbleViewBase::enterSuperviewForShowing(const std::shared_ptr<UIView>& superview) {
    if (superview && this->superview() != superview.get()) superview->addSubview(sharedView());
    if (hideInProgress_) setHidden(true);
}

void MQBubbleViewBase::setAutoRotates(bool on) {
    // UIKit counts begin and end calls, so a repeated value must not reach them. The observer
    // stays registered after switching off; didRotate() then returns early by itself.
    if (on == autoRotates_) return;
    autoRotates_ = on;
    if (on) {
        UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
        if (!rotationObserver_) {
            // The bubble owns the observer, so a strong capture here would keep the bubble alive
            // for good.
            std::weak_ptr<UIView> weak = sharedView();
            rotationObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
                UIDeviceOrientationDidChangeNotification, nullptr, [weak](const NSNotification&) {
                    if (auto s = weak.lock())
                        static_cast<MQBubbleViewBase*>(s.get())->didRotate(
                            int(UIDevice::currentDevice()->orientation()));
                });
        }
    } else {
        UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
    }
}

void MQBubbleViewBase::didRotate(std::optional<int> deviceOrientation) {
    if (!autoRotates_) return;
    auto turn = MQLabelTurnForDeviceOrientation(deviceOrientation.value_or(UIDeviceOrientationPortrait));
    // Returning before the cancel below leaves a pending show untouched when the orientation gives
    // no turn.
    if (!turn) return;
    const double angle = *turn;
    cancelPreviousPerformRequestsWithTarget(this, kShow);
    // Read before the fade takes alpha to 0. A bubble still waiting counts too, since its queued
    // show has just been cancelled and must be requested again.
    bool wasShowing = isVisible() || waitingToShow_;
    std::weak_ptr<UIView> weak = sharedView();
    UIView::animateWithDuration(
        fadeDuration(), 0, UIViewAnimationOptionCurveLinear,
        [weak] {
            if (auto s = weak.lock()) s->setAlpha(0);
        },
        [weak, angle, wasShowing](bool) {
            auto v = weak.lock();
            if (!v) return;
            auto s = static_cast<MQBubbleViewBase*>(v.get());
            // The label turns while the bubble is transparent. Fitting follows the transform, and
            // placement follows fitting, because a quarter turn swaps the label's width and
            // height.
            s->label_->setTransform(CGAffineTransformMakeRotation(angle));
            s->fitToContent();
            if (wasShowing && !s->delegatePlacedTurnedBubble()) s->appearAtPoint(s->requestedPoint(), 0, true);
        });
}

void MQBubbleViewBase::scheduleShow(double delay) {
    // At most one show stays pending; a new request restarts the wait.
    cancelPreviousPerformRequestsWithTarget(this, kShow);
    std::weak_ptr<UIView> weak = sharedView();
    performAfterDelay(
        this, kShow,
        [weak] {
            if (auto s = weak.lock()) static_cast<MQBubbleViewBase*>(s.get())->show();
        },
        delay);
    waitingToShow_ = true;
}

void MQBubbleViewBase::placeAndScheduleShow(CGPoint point, double delay) {
    updateAtPoint(point, false);
    scheduleShow(delay);
}

void MQBubbleViewBase::fadeOutThenAppear(CGPoint point, double delay) {
    std::weak_ptr<UIView> weak = sharedView();
    const double wait = fadeOutWaitsForDelay() ? delay : 0;
    // Queued under the show key, so hide(), didRotate() or a newer scheduleShow() also cancels
    // this placement. With a fade of 0.1 s and no delay, it runs 0.1 s from now.
    if (alpha() == 0) {
        // Already faded out: the fade still takes its time before the placement.
        performAfterDelay(
            this, kShow,
            [weak, point, delay] {
                if (auto s = weak.lock()) static_cast<MQBubbleViewBase*>(s.get())->appearAtPoint(point, delay);
            },
            wait + fadeDuration());
        return;
    }
    // The completion calls the overload that checks alpha: at 0 it goes on to the placement, but a
    // bubble made visible in the meantime fades out again.
    UIView::animateWithDuration(
        fadeDuration(), wait, UIViewAnimationOptionCurveEaseIn,
        [weak] {
            if (auto s = weak.lock()) s->setAlpha(0);
        },
        [weak, point, delay](bool) {
            if (auto s = weak.lock()) static_cast<MQBubbleViewBase*>(s.get())->appearAtPoint(point, delay);
        });
}

void MQBubbleViewBase::appearAtPoint(CGPoint point, double delay) {
    if (alpha() > 0)
        fadeOutThenAppear(point, delay);
    else
        placeAndScheduleShow(point, delay);
}

void MQBubbleViewBase::appearAtPoint(CGPoint point, double delay, bool animated) {
    if (animated)
        fadeOutThenAppear(point, delay);
    else
        placeAndScheduleShow(point, delay);
}

void MQBubbleViewBase::show() {
    if (hideInProgress_) return;
    applyBubbleLook();
    didAutoHide_ = false;
    // Starts a fresh period for autoHide(): touches from an earlier showing no longer count.
    hadInteraction_ = false;
    setHidden(false);
    std::weak_ptr<UIView> weak = sharedView();
    auto shown = [weak](bool) {
        if (auto s = weak.lock()) {
            auto bubble = static_cast<MQBubbleViewBase*>(s.get());
            bubble->bubbleDidShow();
            bubble->waitingToShow_ = false;
        }
    };
    if (disableImplicitAnimations_) {
        setAlpha(1);
        shown(true);
    } else {
        UIView::animateWithDuration(
            fadeDuration(), 0, UIViewAnimationOptionCurveLinear,
            [weak] {
                if (auto s = weak.lock()) s->setAlpha(1);
            },
            shown);
    }
    startPointerAnimation();
    // The time runs from the start of the fade-in, not from its end.
    if (autoHideDelay() > 0) {
        performAfterDelay(
            this, kAutoHide,
            [weak] {
                if (auto s = weak.lock()) static_cast<MQBubbleViewBase*>(s.get())->autoHide();
            },
            autoHideDelay());
    }
}

void MQBubbleViewBase::hide(bool animated) {
    // Done before the alpha test, so hiding a bubble that has not appeared yet still stops its
    // delayed show. In that case bubbleDidHide() is not called.
    cancelPreviousPerformRequestsWithTarget(this, kShow);
    cancelPreviousPerformRequestsWithTarget(this, kAutoHide);
    if (alpha() == 0) return;
    if (animated) {
        if (hideInProgress_) return;
        hidePointer();
        // From here isVisible() is false and show() returns at once, although alpha is still above
        // 0 during the fade.
        hideInProgress_ = true;
        stopFollowing();
        std::weak_ptr<UIView> weak = sharedView();
        UIView::animateWithDuration(
            fadeDuration(), 0, UIViewAnimationOptionCurveEaseIn,
            [weak] {
                if (auto s = weak.lock()) s->setAlpha(0);
            },
            [weak](bool) {
                auto s = weak.lock();
                if (!s) return;
                auto bubble = static_cast<MQBubbleViewBase*>(s.get());
                bubble->hideInProgress_ = false;
                bubble->bubbleDidHide();
            });
    } else {
        hidePointer();
        // Here the flag is still set while bubbleDidHide() runs; in the animated branch it is
        // cleared first.
        hideInProgress_ = true;
        setAlpha(0);
        stopFollowing();
        bubbleDidHide();
        hideInProgress_ = false;
    }
}

void MQBubbleViewBase::autoHide() {
    if (hadInteraction_) return;
    // Marked before hide(), so bubbleDidHide() can already tell an automatic hide from a requested
    // one.
    didAutoHide_ = true;
    hide(true);
}

bool MQBubbleViewBase::isVisible() const { return alpha() > 0 && !hideInProgress_; }

void MQBubbleViewBase::followDrag(UIGestureRecognizer* recognizer) {
    hadInteraction_ = true;
    dragInProgress_ = true;
    // Measured in the superview, because the bubble's own coordinates move with the drag.
    const CGPoint touch = recognizer->locationInView(superview());
    auto near = [this] {
        float dx = float(center().x - dragStartCenter_.x), dy = float(center().y - dragStartCenter_.y);
        return std::sqrt(dx * dx + dy * dy) < 10000.0f;
    };
    std::weak_ptr<UIView> weak = sharedView();
    switch (recognizer->state()) {
    case UIGestureRecognizerStateBegan:
        // Keeps the grip point under the finger. With centre (100, 100) and touch (110, 105) the
        // delta is (10, 5); a touch at (140, 145) then gives centre (130, 140), which is 50 from
        // the start and counts as near.
        dragDelta_ = CGPointMake(touch.x - center().x, touch.y - center().y);
        dragStartCenter_ = center();
        break;
    case UIGestureRecognizerStateChanged:
        setCenter(CGPointMake(touch.x - dragDelta_.x, touch.y - dragDelta_.y));
        if (near()) {
            UIView::animateWithDuration(0.15, [weak] {
                if (auto s = weak.lock()) s->setAlpha(1);
            });
            pointFromCurrentCenter();
        } else {
            UIView::animateWithDuration(0.25, [weak] {
                if (auto s = weak.lock()) s->setAlpha(0.35);
            });
            hidePointer();
        }
        bubbleDidMoveByDrag();
        break;
    case UIGestureRecognizerStateEnded:
    case UIGestureRecognizerStateCancelled:
        // Cleared here because the top of the method sets it for every recognizer event, the last
        // one included.
        dragInProgress_ = false;
        if (!snapsBackAfterDrag()) break;
        if (near()) {
            // snapBack() runs inside the animation block, so the return to the point is animated
            // together with the alpha.
            UIView::animateWithDuration(0.4, [weak] {
                if (auto s = std::static_pointer_cast<MQBubbleViewBase>(weak.lock())) {
                    s->snapBack();
                    s->setAlpha(1);
                }
            });
        } else {
            hide(true);
        }
        break;
    default: break;
    }
}
