#pragma once
// What both hint bubbles share: when they show and hide. A bubble placed at a
// point shows after a delay (a visible one fades out first, then is placed),
// fades in, may hide itself after a while unless the user touched it, and
// fades out on hide, telling its delegate. The bubbles differ only in their
// timings, their look and what they tell their delegates (the hooks below).

#include <UIKit/UIView.h>

class UIGestureRecognizer;

class MQBubbleViewBase : public UIView {
public:
    explicit MQBubbleViewBase(CGRect frame = CGRectZero) : UIView(frame) {}

    void appearAtPoint(CGPoint point) { appearAtPoint(point, 0.0); }
    /// A visible bubble fades out first, then is placed and shown after the delay.
    void appearAtPoint(CGPoint point, double delay);
    /// Animated: fade out first (even at alpha 0 the fade's time passes); else
    /// placed at once and shown after the delay (a pending show is cancelled).
    void appearAtPoint(CGPoint point, double delay, bool animated);
    void show();
    void hide(bool animated);
    /// Hides unless the user touched the bubble since it showed.
    void autoHide();
    bool isVisible() const;
    bool hideInProgress() const { return hideInProgress_; }
    bool disableImplicitAnimations() const { return disableImplicitAnimations_; }

    /// Moves the bubble to point at the point (placement rules are the bubble's own).
    virtual void updateAtPoint(CGPoint point, bool forceAnimated) = 0;

protected:
    /// Seconds of the fade in and out.
    virtual double fadeDuration() const = 0;
    /// Whether the fade-out before a new placement waits for the delay first.
    virtual bool fadeOutWaitsForDelay() const = 0;
    /// Seconds after showing to hide by itself; 0 for never.
    virtual double autoHideDelay() const { return 0; }
    /// Colours and outline, just before showing.
    virtual void applyBubbleLook() = 0;
    /// The fade-in has finished.
    virtual void bubbleDidShow() {}
    virtual void bubbleDidHide() = 0;
    virtual void hidePointer() = 0;
    virtual void stopFollowing() = 0;
    virtual void startPointerAnimation() = 0;
    void scheduleShow(double delay);

    /// A drag moves the bubble with the finger. Near where it started the bubble stays opaque and keeps
    /// pointing; far away it fades and loses its pointer. On release a bubble that snaps back returns to its
    /// point, or hides when it was dragged far.
    void followDrag(UIGestureRecognizer* recognizer);
    /// During a drag near the start: aim the pointer from the bubble's new centre.
    virtual void pointFromCurrentCenter() = 0;
    /// After each step of a drag: redraw the outline and tell the delegate.
    virtual void bubbleDidMoveByDrag() = 0;
    /// Whether a released bubble goes back to its point (or hides when dragged far).
    virtual bool snapsBackAfterDrag() const = 0;
    /// Puts a released bubble back at its point.
    virtual void snapBack() = 0;

    bool hideInProgress_ = false, didAutoHide_ = false, hadInteraction_ = false, waitingToShow_ = false;
    bool disableImplicitAnimations_ = false;
    bool dragInProgress_ = false;
    CGPoint dragDelta_{0, 0}, dragStartCenter_{0, 0};

private:
    void placeAndScheduleShow(CGPoint point, double delay);
    void fadeOutThenAppear(CGPoint point, double delay);
};
