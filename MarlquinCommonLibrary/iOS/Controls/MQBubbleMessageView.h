#pragma once
// A hint bubble: a rounded box holding a multi-line label, with a triangular
// pointer on one edge aimed at a point (or at the centre of a followed view).
// It places itself beside the point inside its superview, slides and re-aims
// its pointer near the edges, fades in after a delay, hides after a time or on
// a tap, can be dragged away and snaps back, and turns its text with the
// device. It also keeps an in-memory table of named tutorial checkpoints that
// hosts use to walk the user through a sequence of hints.
//
// Main thread only. Deferred show/hide go through the main run loop; the
// pointer's growth is driven by a display link for at most a second after
// each change.

#include "MQBubbleViewBase.h"

#include <functional>
#include <map>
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

class MQBubbleMessageView;

/// Every message is optional; the defaults do nothing (and answer NO).
class MQBubbleMessageViewDelegate {
public:
    virtual ~MQBubbleMessageViewDelegate() = default;
    virtual void bubbleMessageViewDidMove(MQBubbleMessageView*) {}
    virtual void bubbleMessageViewDidHide(MQBubbleMessageView*) {}
    /// YES when the delegate placed the turned bubble itself.
    virtual bool bubbleMessageViewDidRotate(MQBubbleMessageView*) { return false; }
};

class MQBubbleMessageView : public MQBubbleViewBase {
public:
    /// Pointer directions: the edge of the bubble that carries the pointer.
    enum Direction : int { Left = 0, Right = 1, Top = 2, Bottom = 3, None = 4 };
    using TapAction = std::function<void(MQBubbleMessageView*)>;

    /// A bubble of 200 × 200 points, invisible, with its label, outline and gestures.
    static std::shared_ptr<MQBubbleMessageView> make();
    /// A bubble half as wide as the view at most, light grey with dark text,
    /// added to the view.
    static std::shared_ptr<MQBubbleMessageView> addBubbleMessageViewToView(const std::shared_ptr<UIView>& view);
    MQBubbleMessageView();
    ~MQBubbleMessageView() override;

    // ---- Text ----
    const std::optional<std::string>& message() const { return message_; }
    /// Clears the attributed message and the auto-hidden mark.
    void setMessage(std::optional<std::string> message);
    std::shared_ptr<NSAttributedString> attributedMessage() const { return attributedMessage_; }
    /// Clears the plain message.
    void setAttributedMessage(std::shared_ptr<NSAttributedString> message);
    const std::shared_ptr<UILabel>& label() const { return label_; }
    void updateMessage(const std::string& message, bool animated);

    // ---- Look ----
    double border() const { return border_; }
    /// Corner radius and text inset; re-sizes the bubble round its label.
    void setBorder(double border);
    double maxWidth() const { return maxWidth_; }
    void setMaxWidth(double w) { maxWidth_ = w; }
    double pointerSize() const { return pointerSize_; }
    void setPointerSize(double s) { pointerSize_ = s; }
    CGPoint pointerOffset() const { return pointerOffset_; }
    void setPointerOffset(CGPoint p) { pointerOffset_ = p; }
    std::shared_ptr<UIColor> messageBackgroundColor() const { return backgroundFill_; }
    void setMessageBackgroundColor(std::shared_ptr<UIColor> c) { backgroundFill_ = std::move(c); }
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
    void setAutoRotates(bool b);
    void setDisableImplicitAnimations(bool b);
    double hideAfterDelay() const { return hideAfterDelay_; }
    /// Zero or less: never hides by itself.
    void setHideAfterDelay(double seconds) { hideAfterDelay_ = seconds; }
    const TapAction& tapAction() const { return tapAction_; }
    void setTapAction(TapAction a) { tapAction_ = std::move(a); }
    std::shared_ptr<MQBubbleMessageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQBubbleMessageViewDelegate> d) { delegate_ = std::move(d); }
    CGRect avoidanceRectangle() const { return avoidanceRectangle_; }
    void setAvoidanceRectangle(CGRect r) { avoidanceRectangle_ = r; }
    bool avoidAvoidanceRectangle() const { return avoidAvoidanceRectangle_; }
    void setAvoidAvoidanceRectangle(bool b) { avoidAvoidanceRectangle_ = b; }
    /// Accepted for callers; has no effect.
    void setOrientation(int) {}
    void cancelPendingMessage() {}

    // ---- Showing and hiding ----
    void showMessage(const std::string& message, const std::shared_ptr<UIView>& superview, CGPoint atPoint,
                     double forDuration, double withDelay, bool animated);
    void showMessageFollowingView(const std::string& message, const std::shared_ptr<UIView>& superview,
                                  const std::shared_ptr<UIView>& followView, double forDuration, double withDelay,
                                  bool animated);
    /// Hides once it has been shown for at least `minimum` seconds.
    void hideAfterMinimumDisplayTime(float minimum, bool animated);
    bool dragInProgress() const { return dragInProgress_; }

    // ---- Following and placing ----
    void followView(const std::shared_ptr<UIView>& view) { followView(view, 0, true); }
    void followView(const std::shared_ptr<UIView>& view, double delay, bool fadeIn);
    const std::shared_ptr<UIView>& viewToFollow() const { return viewToFollow_; }
    void setViewToFollow(std::shared_ptr<UIView> view);
    void updateFollowView();
    void updateAtPoint(CGPoint point, bool forceAnimated) override;
    CGPoint pointingAtPoint() const { return pointingAt_; }
    int pointerDirectionForCenter(CGPoint center);
    void repositionPointerForCenter(CGPoint center);
    void updatePointer(int direction);
    int pointerDirection() const { return direction_; }
    void constructShapeLayer();
    void updateLabel();
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return displayLink_ != nullptr; }

    // ---- Tutorial checkpoints ----
    void beginCheckPoint(const std::string& name);
    void passCheckpoint(const std::string& name);
    void resetCheckpoint(const std::string& name);
    bool didPassCheckpoint(const std::string& name) const;
    std::map<std::string, bool>& messageCheckPoints() { return checkpoints_; }
    const std::optional<std::string>& lastCheckpointPassed() const { return lastPassed_; }
    const std::optional<std::string>& currentCheckpoint() const { return current_; }

    // ---- Gestures and rotation (also called by tests) ----
    void tapMe(UIGestureRecognizer* recognizer);
    void dragMe(UIGestureRecognizer* recognizer);
    void pointFromCurrentCenter() override;
    void bubbleDidMoveByDrag() override;
    bool snapsBackAfterDrag() const override;
    void snapBack() override;
    /// With no orientation, the device counts as portrait.
    void didRotate(std::optional<int> deviceOrientation);

    void layoutSubviews() override;

private:
    void commonInit();
    std::shared_ptr<MQBubbleMessageView> self();
    void applyColours();
    double fadeDuration() const override { return 0.05; }
    bool fadeOutWaitsForDelay() const override { return false; }
    double autoHideDelay() const override { return hideAfterDelay_; }
    void applyBubbleLook() override { applyColours(); }
    void bubbleDidShow() override;
    void bubbleDidHide() override;
    void hidePointer() override { updatePointer(None); }
    void stopFollowing() override { setViewToFollow(nullptr); }
    void startPointerAnimation() override { startAnimation(); }
    bool hasText() const;

    std::optional<std::string> message_;
    std::shared_ptr<NSAttributedString> attributedMessage_;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<UIView> shapeView_;
    std::shared_ptr<CAShapeLayer> shapeLayer_;
    double border_ = 10, maxWidth_ = 160, pointerSize_ = 10;
    CGPoint pointerOffset_{0, 0};
    std::shared_ptr<UIColor> backgroundFill_, borderColor_, shadowColor_;
    double borderWidth_ = 0, shadowRadius_ = 0, shadowOpacity_ = 0;
    bool tapToDismiss_ = true, draggable_ = true, anchoredToPoint_ = true, showsArrow_ = true;
    bool autoRotates_ = false;
    double hideAfterDelay_ = 1.0;
    TapAction tapAction_;
    std::weak_ptr<MQBubbleMessageViewDelegate> delegate_;
    CGRect avoidanceRectangle_{};
    bool avoidAvoidanceRectangle_ = false;
    std::map<std::string, bool> checkpoints_;
    std::optional<std::string> lastPassed_, current_;
    std::shared_ptr<UIView> viewToFollow_;
    std::shared_ptr<NSTimer> followTimer_;

    int direction_ = None, previousDirection_ = None;
    double directionChangeTime_ = 0;
    double fractionVertical_ = 0.5, fractionHorizontal_ = 0.5;
    CGPoint pointingAt_{0, 0};
    bool isPointingAtPoint_ = false;
    bool lastClash_ = false;
    std::shared_ptr<CADisplayLink> displayLink_;
    double animationStart_ = 0;
    double shownAt_ = 0;
    std::shared_ptr<NSNotificationObserver> rotationObserver_;
};
