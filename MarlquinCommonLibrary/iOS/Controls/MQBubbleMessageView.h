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

class UIGestureRecognizer;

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
    using TapAction = std::function<void(MQBubbleMessageView*)>;

    /// A bubble of 200 × 200 points, invisible, with its label, outline and gestures.
    static std::shared_ptr<MQBubbleMessageView> make();
    /// A bubble half as wide as the view at most, light grey with dark text,
    /// added to the view.
    static std::shared_ptr<MQBubbleMessageView> addBubbleMessageViewToView(const std::shared_ptr<UIView>& view);
    MQBubbleMessageView();
    ~MQBubbleMessageView() override;

    // ---- Text (the message and label are the base's) ----
    void updateMessage(const std::string& message, bool animated);

    // ---- Look (colours, outline and pointer size are the base's) ----
    /// Corner radius and text inset; re-sizes the bubble round its label.
    void setBorder(double border);
    double maxWidth() const { return maxWidth_; }
    void setMaxWidth(double w) { maxWidth_ = w; }
    CGPoint pointerOffset() const { return pointerOffset_; }
    void setPointerOffset(CGPoint p) { pointerOffset_ = p; }

    // ---- Behaviour switches (the shared ones are the base's) ----
    double hideAfterDelay() const { return hideAfterDelay_; }
    /// Zero or less: never hides by itself.
    void setHideAfterDelay(double seconds) { hideAfterDelay_ = seconds; }
    const TapAction& tapAction() const { return tapAction_; }
    void setTapAction(TapAction a) { tapAction_ = std::move(a); }
    std::shared_ptr<MQBubbleMessageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQBubbleMessageViewDelegate> d) { delegate_ = std::move(d); }
    bool avoidAvoidanceRectangle() const { return avoidAvoidanceRectangle_; }
    void setAvoidAvoidanceRectangle(bool b) { avoidAvoidanceRectangle_ = b; }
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
    int pointerDirectionForCenter(CGPoint center) override;
    void updatePointer(int direction) override;
    void constructShapeLayer();
    void updateLabel();
    void startAnimation();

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
    void bubbleDidMoveByDrag() override;
    void snapBack() override;

    void layoutSubviews() override;

private:
    void commonInit();
    std::shared_ptr<MQBubbleMessageView> self();
    double fadeDuration() const override { return 0.05; }
    bool fadeOutWaitsForDelay() const override { return false; }
    double autoHideDelay() const override { return hideAfterDelay_; }
    void bubbleDidShow() override;
    void bubbleDidHide() override;
    void stopFollowing() override { setViewToFollow(nullptr); }
    void startPointerAnimation() override { startAnimation(); }
    void fitToContent() override { updateLabel(); }
    CGPoint requestedPoint() const override;
    bool delegatePlacedTurnedBubble() override;
    bool hasText() const;

    std::shared_ptr<UIView> shapeView_;
    double maxWidth_ = 160;
    CGPoint pointerOffset_{0, 0};
    double hideAfterDelay_ = 1.0;
    TapAction tapAction_;
    std::weak_ptr<MQBubbleMessageViewDelegate> delegate_;
    bool avoidAvoidanceRectangle_ = false;
    std::map<std::string, bool> checkpoints_;
    std::optional<std::string> lastPassed_, current_;
    std::shared_ptr<UIView> viewToFollow_;

    int previousDirection_ = None;
    double fractionVertical_ = 0.5, fractionHorizontal_ = 0.5;
    bool lastClash_ = false;
    double animationStart_ = 0;
    double shownAt_ = 0;
};
