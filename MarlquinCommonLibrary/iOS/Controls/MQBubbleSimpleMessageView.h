#pragma once
// A simpler hint bubble: a rounded box holding a stack (a label and any views
// the client adds), with an arrow from the box towards a point or the centre
// of a followed view. It sits on a preferred side of the target, flips to the
// other side when there is no room, stays inside its superview, fades in and
// out, can be dragged away and springs back, hides on a tap or on the
// process-wide notification "MQBubbleSimpleMessageView.Hide", and can turn
// its text with the device. The arrow grows in over 0.1 s whenever its side
// changes. It may be laid out by Auto Layout (addBubbleMessageViewToView pins
// its centre to the superview's top-left corner; setCenter moves it).
//
// Main thread only.

#include "MQBubbleViewBase.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class CADisplayLink;
class CAShapeLayer;
class NSAttributedString;
class NSLayoutConstraint;
class NSNotificationObserver;
class NSTimer;
class UIColor;
class UIGestureRecognizer;
class UILabel;
class UIStackView;

class MQBubbleSimpleMessageView;

/// Every message is optional; the defaults do nothing (and answer NO).
class MQBubbleSimpleMessageViewDelegate {
public:
    virtual ~MQBubbleSimpleMessageViewDelegate() = default;
    virtual void bubbleMessageViewDidMove(MQBubbleSimpleMessageView*) {}
    virtual void bubbleMessageViewDidHide(MQBubbleSimpleMessageView*) {}
    virtual bool bubbleMessageViewDidRotate(MQBubbleSimpleMessageView*) { return false; }
};

extern const std::string MQBubbleSimpleMessageViewHideNotification;

class MQBubbleSimpleMessageView : public MQBubbleViewBase {
public:
    enum Direction : int { Left = 0, Right = 1, Top = 2, Bottom = 3, None = 4 };
    using TapAction = std::function<void(MQBubbleSimpleMessageView*)>;

    static std::shared_ptr<MQBubbleSimpleMessageView> make();
    /// A new bubble in the view, its width limited to ¾ of the view's shorter
    /// side (512 at most) and its centre pinned to the view's top-left corner.
    static std::shared_ptr<MQBubbleSimpleMessageView> addBubbleMessageViewToView(const std::shared_ptr<UIView>& view);
    MQBubbleSimpleMessageView();
    ~MQBubbleSimpleMessageView() override;

    // ---- Content ----
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);
    std::shared_ptr<NSAttributedString> attributedMessage() const { return attributedMessage_; }
    void setAttributedMessage(std::shared_ptr<NSAttributedString> message);
    void updateMessage(const std::string& message, bool animated);
    const std::shared_ptr<UIStackView>& stackView() const { return stack_; }
    const std::shared_ptr<UILabel>& label() const { return label_; }
    /// A label styled like the message label, without text (for extra rows).
    std::shared_ptr<UILabel> cloneMessageLabel() const;
    /// Removes every arranged view but the label.
    void clearStackView();
    void updateBounds();
    CGSize intrinsicContentSize() const override { return fittedSize_; }

    // ---- Look ----
    double border() const { return border_; }
    void setBorder(double border);
    double pointerSize() const { return pointerSize_; }
    void setPointerSize(double s) { pointerSize_ = s; }
    double pointerOffset() const { return pointerOffset_; }
    void setPointerOffset(double s) { pointerOffset_ = s; }
    int defaultPointerDirection() const { return defaultDirection_; }
    void setDefaultPointerDirection(int d) { defaultDirection_ = d; }
    std::shared_ptr<UIColor> messageBackgroundColor() const { return fill_; }
    void setMessageBackgroundColor(std::shared_ptr<UIColor> c) { fill_ = std::move(c); }
    std::shared_ptr<UIColor> messageBorderColor() const { return borderColor_; }
    void setMessageBorderColor(std::shared_ptr<UIColor> c) { borderColor_ = std::move(c); }
    double messageBorderWidth() const { return borderWidth_; }
    void setMessageBorderWidth(double w) { borderWidth_ = w; }
    std::shared_ptr<UIColor> messageShadowColor() const { return shadowColor_; }
    void setMessageShadowColor(std::shared_ptr<UIColor> c) { shadowColor_ = std::move(c); }
    double messageShadowRadius() const { return shadowRadius_; }
    void setMessageShadowRadius(double r) { shadowRadius_ = r; }
    double messageShadowOpacity() const { return shadowOpacity_; }
    void setMessageShadowOpacity(double o) { shadowOpacity_ = o; }
    const std::shared_ptr<CAShapeLayer>& shapeLayer() const { return shapeLayer_; }

    // ---- Behaviour ----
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
    void setTapAction(TapAction a) { tapAction_ = std::move(a); }
    std::shared_ptr<MQBubbleSimpleMessageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQBubbleSimpleMessageViewDelegate> d) { delegate_ = std::move(d); }
    CGRect avoidanceRectangle() const { return avoidanceRectangle_; }
    void setAvoidanceRectangle(CGRect r) { avoidanceRectangle_ = r; }
    void setOrientation(int) {}
    std::shared_ptr<NSLayoutConstraint> horizontalConstraint() const { return horizontal_.lock(); }
    std::shared_ptr<NSLayoutConstraint> verticalConstraint() const { return vertical_.lock(); }
    std::shared_ptr<NSLayoutConstraint> widthConstraint() const { return width_.lock(); }

    // ---- Showing and hiding ----
    void showMessage(const std::string& message, const std::shared_ptr<UIView>& superview, CGPoint atPoint,
                     double withDelay, bool animated);
    void showMessageFollowingView(const std::string& message, const std::shared_ptr<UIView>& superview,
                                  const std::shared_ptr<UIView>& followView, double withDelay, bool animated);
    bool dragInProgress() const { return dragInProgress_; }

    // ---- Following and placing ----
    void followView(const std::shared_ptr<UIView>& view);
    void followView(const std::shared_ptr<UIView>& view, double delay, bool fadeIn);
    std::shared_ptr<UIView> viewToFollow() const { return viewToFollow_.lock(); }
    void setViewToFollow(const std::shared_ptr<UIView>& view);
    void updateFollowView();
    /// Moves the view and the constants of its centre constraints.
    void setCenter(CGPoint center);
    void updateAtPoint(CGPoint point, bool forceAnimated) override;
    CGPoint pointingAtPoint() const { return pointingAt_; }
    int pointerDirectionForCenter(CGPoint center) const;
    void repositionPointerForCenter(CGPoint center);
    void updatePointer(int direction);
    int pointerDirection() const { return direction_; }
    void constructShapeLayer();
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return displayLink_ != nullptr; }

    // ---- Gestures, notification, rotation ----
    void tapMe(UIGestureRecognizer* recognizer);
    void dragMe(UIGestureRecognizer* recognizer);
    void pointFromCurrentCenter() override;
    void bubbleDidMoveByDrag() override;
    bool snapsBackAfterDrag() const override;
    void snapBack() override;
    void didRecieveNotification();
    void didRotate(std::optional<int> deviceOrientation);

private:
    void commonInit();
    std::shared_ptr<MQBubbleSimpleMessageView> self();
    double fadeDuration() const override { return 0.1; }
    bool fadeOutWaitsForDelay() const override { return true; }
    void applyBubbleLook() override;
    void bubbleDidHide() override;
    void hidePointer() override { updatePointer(None); }
    void stopFollowing() override { setViewToFollow(nullptr); }
    void startPointerAnimation() override { startAnimation(); }

    std::optional<std::string> message_ = std::string();
    std::shared_ptr<NSAttributedString> attributedMessage_;
    std::shared_ptr<UIStackView> stack_;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<CAShapeLayer> shapeLayer_;
    CGSize fittedSize_{100, 100};
    double border_ = 10, pointerSize_ = 10, pointerOffset_ = 5;
    double stackInset_ = 10;  // the border at creation: the stack's margin and spacing
    int defaultDirection_ = Bottom;
    std::shared_ptr<UIColor> fill_, borderColor_, shadowColor_;
    double borderWidth_ = 0, shadowRadius_ = 0, shadowOpacity_ = 0;
    bool tapToDismiss_ = true, draggable_ = true, anchoredToPoint_ = true, showsArrow_ = true;
    bool autoRotates_ = false;
    TapAction tapAction_;
    std::weak_ptr<MQBubbleSimpleMessageViewDelegate> delegate_;
    CGRect avoidanceRectangle_{};
    std::weak_ptr<NSLayoutConstraint> horizontal_, vertical_, width_;
    std::weak_ptr<UIView> viewToFollow_;
    std::shared_ptr<NSTimer> followTimer_;

    int direction_ = None;
    double directionChangeTime_ = 0;
    CGPoint pointingAt_{0, 0};
    bool isPointingAtPoint_ = false;
    std::shared_ptr<CADisplayLink> displayLink_;
    double lastAnimationRequest_ = 0;
    std::shared_ptr<NSNotificationObserver> hideObserver_, rotationObserver_;
};
