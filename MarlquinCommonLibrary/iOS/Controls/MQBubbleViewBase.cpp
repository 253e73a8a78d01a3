#include "MQBubbleViewBase.h"

#include <Dispatch/NSRunLoop.h>
#include <UIKit/UIGestureRecognizer.h>

#include <cmath>

namespace {

constexpr const char* kShow = "show";
constexpr const char* kAutoHide = "autoHide";

}  // namespace

void MQBubbleViewBase::scheduleShow(double delay) {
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
    cancelPreviousPerformRequestsWithTarget(this, kShow);
    cancelPreviousPerformRequestsWithTarget(this, kAutoHide);
    if (alpha() == 0) return;
    if (animated) {
        if (hideInProgress_) return;
        hidePointer();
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
        hideInProgress_ = true;
        setAlpha(0);
        stopFollowing();
        bubbleDidHide();
        hideInProgress_ = false;
    }
}

void MQBubbleViewBase::autoHide() {
    if (hadInteraction_) return;
    didAutoHide_ = true;
    hide(true);
}

bool MQBubbleViewBase::isVisible() const { return alpha() > 0 && !hideInProgress_; }

void MQBubbleViewBase::followDrag(UIGestureRecognizer* recognizer) {
    hadInteraction_ = true;
    dragInProgress_ = true;
    const CGPoint touch = recognizer->locationInView(superview());
    auto near = [this] {
        float dx = float(center().x - dragStartCenter_.x), dy = float(center().y - dragStartCenter_.y);
        return std::sqrt(dx * dx + dy * dy) < 10000.0f;
    };
    std::weak_ptr<UIView> weak = sharedView();
    switch (recognizer->state()) {
    case UIGestureRecognizerStateBegan:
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
        dragInProgress_ = false;
        if (!snapsBackAfterDrag()) break;
        if (near()) {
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
