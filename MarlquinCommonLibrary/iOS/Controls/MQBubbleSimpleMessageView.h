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

class NSLayoutConstraint;
class NSNotificationObserver;
class UIGestureRecognizer;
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
    using TapAction = std::function<void(MQBubbleSimpleMessageView*)>;

    static std::shared_ptr<MQBubbleSimpleMessageView> make();
    /// A new bubble in the view, its width limited to ¾ of the view's shorter
    /// side (512 at most) and its centre pinned to the view's top-left corner.
    static std::shared_ptr<MQBubbleSimpleMessageView> addBubbleMessageViewToView(const std::shared_ptr<UIView>& view);
    MQBubbleSimpleMessageView();
    ~MQBubbleSimpleMessageView() override;

    // ---- Content (the message and label are the base's) ----
    void updateMessage(const std::string& message, bool animated);
    const std::shared_ptr<UIStackView>& stackView() const { return stack_; }
    /// A label styled like the message label, without text (for extra rows).
    std::shared_ptr<UILabel> cloneMessageLabel() const;
    /// Removes every arranged view but the label.
    void clearStackView();
    void updateBounds();
    CGSize intrinsicContentSize() const override { return fittedSize_; }

    // ---- Look (colours, outline and pointer size are the base's) ----
    void setBorder(double border);
    double pointerOffset() const { return pointerOffset_; }
    void setPointerOffset(double s) { pointerOffset_ = s; }
    int defaultPointerDirection() const { return defaultDirection_; }
    void setDefaultPointerDirection(int d) { defaultDirection_ = d; }

    // ---- Behaviour (the shared switches are the base's) ----
    void setTapAction(TapAction a) { tapAction_ = std::move(a); }
    std::shared_ptr<MQBubbleSimpleMessageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQBubbleSimpleMessageViewDelegate> d) { delegate_ = std::move(d); }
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
    int pointerDirectionForCenter(CGPoint center) override;
    void updatePointer(int direction) override;
    void constructShapeLayer();
    void startAnimation();

    // ---- Gestures, notification, rotation ----
    void tapMe(UIGestureRecognizer* recognizer);
    void dragMe(UIGestureRecognizer* recognizer);
    void bubbleDidMoveByDrag() override;
    void snapBack() override;
    void didRecieveNotification();

private:
    void commonInit();
    std::shared_ptr<MQBubbleSimpleMessageView> self();
    double fadeDuration() const override { return 0.1; }
    bool fadeOutWaitsForDelay() const override { return true; }
    void bubbleDidHide() override;
    void stopFollowing() override { setViewToFollow(nullptr); }
    void startPointerAnimation() override { startAnimation(); }
    void fitToContent() override { updateBounds(); }
    bool delegatePlacedTurnedBubble() override;

    std::shared_ptr<UIStackView> stack_;
    CGSize fittedSize_{100, 100};
    double pointerOffset_ = 5;
    double stackInset_ = 10;  // the border at creation: the stack's margin and spacing
    int defaultDirection_ = Bottom;
    TapAction tapAction_;
    std::weak_ptr<MQBubbleSimpleMessageViewDelegate> delegate_;
    std::weak_ptr<NSLayoutConstraint> horizontal_, vertical_, width_;
    std::weak_ptr<UIView> viewToFollow_;

    double lastAnimationRequest_ = 0;
    std::shared_ptr<NSNotificationObserver> hideObserver_;
};
