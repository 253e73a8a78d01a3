#pragma once
// What both hint bubbles share: their label, outline and look, their switches,
// the pointer's state, turning with the device, and when they show and hide. A
// bubble placed at a point shows after a delay (a visible one fades out first,
// then is placed), fades in, may hide itself after a while unless the user
// touched it, and fades out on hide, telling its delegate. The bubbles differ in
// their timings, their shape and placement, how they fit their content and what
// they tell their delegates (the hooks below).

#include <UIKit/UIView.h>

#include <memory>
#include <optional>
#include <string>

class CADisplayLink;
class CAShapeLayer;
class NSAttributedString;
class NSNotificationObserver;
class NSTimer;
class UIColor;
class UIGestureRecognizer;
class UILabel;

class MQBubbleViewBase : public UIView {
public:
    /// Pointer directions: the edge of the bubble that carries the pointer.
    enum Direction : int { Left = 0, Right = 1, Top = 2, Bottom = 3, None = 4 };

    explicit MQBubbleViewBase(CGRect frame = CGRectZero) : UIView(frame) {}
    ~MQBubbleViewBase() override;

    // ---- Text ----
    const std::optional<std::string>& message() const { return message_; }
    /// Clears the attributed message and the auto-hidden mark.
    void setMessage(std::optional<std::string> message);
    std::shared_ptr<NSAttributedString> attributedMessage() const { return attributedMessage_; }
    /// Clears the plain message.
    void setAttributedMessage(std::shared_ptr<NSAttributedString> message);
    const std::shared_ptr<UILabel>& label() const { return label_; }

    // ---- Look ----
    double border() const { return border_; }
    double pointerSize() const { return pointerSize_; }
    void setPointerSize(double s) { pointerSize_ = s; }
    std::shared_ptr<UIColor> messageBackgroundColor() const { return fill_; }
    void setMessageBackgroundColor(std::shared_ptr<UIColor> c) { fill_ = std::move(c); }
    std::shared_ptr<UIColor> messageBorderColor() const { return borderColor_; }
    void setMessageBorderColor(std::shared_ptr<UIColor> c) { borderColor_ = std::move(c); }
    std::shared_ptr<UIColor> messageShadowColor() const { return shadowColor_; }
    void setMessageShadowColor(std::shared_ptr<UIColor> c) { shadowColor_ = std::move(c); }
    double messageBorderWidth() const { return borderWidth_; }
    void setMessageBorderWidth(double w) { borderWidth_ = w; }
    double messageShadowRadius() const { return shadowRadius_; }
    void setMessageShadowRadius(double r) { shadowRadius_ = r; }
    double messageShadowOpacity() const { return shadowOpacity_; }
    void setMessageShadowOpacity(double o) { shadowOpacity_ = o; }
    const std::shared_ptr<CAShapeLayer>& shapeLayer() const { return shapeLayer_; }

    // ---- Behaviour switches ----
    bool tapToDismiss() const { return tapToDismiss_; }
    void setTapToDismiss(bool b) { tapToDismiss_ = b; }
    bool draggable() const { return draggable_; }
    void setDraggable(bool b) { draggable_ = b; }
    bool anchoredToPoint() const { return anchoredToPoint_; }
    void setAnchoredToPoint(bool b) { anchoredToPoint_ = b; }
    bool showsArrow() const { return showsArrow_; }
    void setShowsArrow(bool b) { showsArrow_ = b; }
    bool autoRotates() const { return autoRotates_; }
    /// On: the bubble turns its text with the device (see didRotate).
    void setAutoRotates(bool b);
    /// On: no fades or pointer animation; stops a running one.
    void setDisableImplicitAnimations(bool b);
    CGRect avoidanceRectangle() const { return avoidanceRectangle_; }
    void setAvoidanceRectangle(CGRect r) { avoidanceRectangle_ = r; }
    /// Accepted for callers; has no effect.
    void setOrientation(int) {}

    // ---- Pointer ----
    CGPoint pointingAtPoint() const { return pointingAt_; }
    int pointerDirection() const { return direction_; }
    /// The edge that points at pointingAtPoint() from a bubble centred at `center`; None when there is none.
    virtual int pointerDirectionForCenter(CGPoint center) = 0;
    /// Turns the pointer to `direction` (animated where the bubble animates it).
    virtual void updatePointer(int direction) = 0;
    /// A bubble pointing at a point aims from `center`.
    void repositionPointerForCenter(CGPoint center);
    void stopAnimation();
    bool isAnimating() const { return displayLink_ != nullptr; }

    /// Turns the label to the device orientation (a device face up or down, or unknown, keeps
    /// it) with a short fade, and shows the bubble again at its point unless the delegate
    /// placed it. With no orientation, the device counts as portrait.
    void didRotate(std::optional<int> deviceOrientation);
    /// During a drag near the start: aim the pointer from the bubble's new centre.
    void pointFromCurrentCenter();
    /// Whether a released bubble goes back to its point (or hides when dragged far): a
    /// bubble pointing at a point and anchored to it.
    bool snapsBackAfterDrag() const;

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
    void applyBubbleLook();
    /// The fade-in has finished.
    virtual void bubbleDidShow() {}
    virtual void bubbleDidHide() = 0;
    void hidePointer() { updatePointer(None); }
    virtual void stopFollowing() = 0;
    virtual void startPointerAnimation() = 0;
    /// Sizes the bubble round its content, after a change of text or turn.
    virtual void fitToContent() = 0;
    /// The point the bubble was asked to point at (before its own offset).
    virtual CGPoint requestedPoint() const { return pointingAt_; }
    /// Asks the delegate whether it placed the turned bubble itself.
    virtual bool delegatePlacedTurnedBubble() = 0;
    void scheduleShow(double delay);
    /// Puts the bubble into `superview` (when given) for showing; a bubble still fading out
    /// is hidden first.
    void enterSuperviewForShowing(const std::shared_ptr<UIView>& superview);

    /// A drag moves the bubble with the finger. Near where it started the bubble stays opaque and keeps
    /// pointing; far away it fades and loses its pointer. On release a bubble that snaps back returns to its
    /// point, or hides when it was dragged far.
    void followDrag(UIGestureRecognizer* recognizer);
    /// After each step of a drag: redraw the outline and tell the delegate.
    virtual void bubbleDidMoveByDrag() = 0;
    /// Puts a released bubble back at its point.
    virtual void snapBack() = 0;

    bool hideInProgress_ = false, didAutoHide_ = false, hadInteraction_ = false, waitingToShow_ = false;
    bool disableImplicitAnimations_ = false;
    bool dragInProgress_ = false;
    CGPoint dragDelta_{0, 0}, dragStartCenter_{0, 0};

    std::optional<std::string> message_;
    std::shared_ptr<NSAttributedString> attributedMessage_;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<CAShapeLayer> shapeLayer_;
    double border_ = 10, pointerSize_ = 10;
    std::shared_ptr<UIColor> fill_, borderColor_, shadowColor_;
    double borderWidth_ = 0, shadowRadius_ = 0, shadowOpacity_ = 0;
    bool tapToDismiss_ = true, draggable_ = true, anchoredToPoint_ = true, showsArrow_ = true;
    bool autoRotates_ = false;
    CGRect avoidanceRectangle_{};

    int direction_ = None;
    double directionChangeTime_ = 0;
    CGPoint pointingAt_{0, 0};
    bool isPointingAtPoint_ = false;
    std::shared_ptr<CADisplayLink> displayLink_;
    std::shared_ptr<NSTimer> followTimer_;
    std::shared_ptr<NSNotificationObserver> rotationObserver_;

private:
    void placeAndScheduleShow(CGPoint point, double delay);
    void fadeOutThenAppear(CGPoint point, double delay);
};
