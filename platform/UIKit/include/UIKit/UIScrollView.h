#pragma once
// Scroll views: the content offset is the bounds origin. A pan recognizer
// drags the content (rubber-banding past the edges when bouncing), then the
// content decelerates on the process clock (or snaps to pages), telling the
// delegate at each step as the platform does. A pinch zooms the delegate's
// zoom view.

#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIView.h>

#include <cstdint>
#include <memory>

class UIScrollView;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView*) {}
    virtual void scrollViewWillBeginDragging(UIScrollView*) {}
    /// velocity in points per millisecond; the delegate may change the target.
    virtual void scrollViewWillEndDragging(UIScrollView*, CGPoint /*velocity*/, CGPoint* /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(UIScrollView*, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(UIScrollView*) {}
    virtual void scrollViewDidEndDecelerating(UIScrollView*) {}
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView*) {}
    virtual UIView* viewForZoomingInScrollView(UIScrollView*) { return nullptr; }
    virtual void scrollViewWillBeginZooming(UIScrollView*, UIView*) {}
    virtual void scrollViewDidZoom(UIScrollView*) {}
    virtual void scrollViewDidEndZooming(UIScrollView*, UIView*, CGFloat /*scale*/) {}
    virtual bool scrollViewShouldScrollToTop(UIScrollView*) { return true; }
    virtual void scrollViewDidScrollToTop(UIScrollView*) {}
};

enum UIScrollViewContentInsetAdjustmentBehavior {
    UIScrollViewContentInsetAdjustmentAutomatic = 0,
    UIScrollViewContentInsetAdjustmentScrollableAxes = 1,
    UIScrollViewContentInsetAdjustmentNever = 2,
    UIScrollViewContentInsetAdjustmentAlways = 3,
};

enum UIScrollViewKeyboardDismissMode {
    UIScrollViewKeyboardDismissModeNone = 0,
    UIScrollViewKeyboardDismissModeOnDrag = 1,
    UIScrollViewKeyboardDismissModeInteractive = 2,
};

using UIScrollViewDecelerationRate = CGFloat;
inline constexpr UIScrollViewDecelerationRate UIScrollViewDecelerationRateNormal = 0.998;
inline constexpr UIScrollViewDecelerationRate UIScrollViewDecelerationRateFast = 0.99;

class UIScrollView : public UIView {
public:
    explicit UIScrollView(CGRect frame = CGRectZero);
    ~UIScrollView() override;

    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset);
    /// Animated moves take 0.3 s and end with scrollViewDidEndScrollingAnimation.
    void setContentOffset(CGPoint offset, bool animated);
    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize s);
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets i);
    /// contentInset plus the safe area where the adjustment behaviour asks for it.
    UIEdgeInsets adjustedContentInset() const;
    UIScrollViewContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const { return adjustment_; }
    void setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentBehavior b) { adjustment_ = b; }
    UIEdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(UIEdgeInsets i) { indicatorInsets_ = i; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool b) { bouncesZoom_ = b; }
    bool alwaysBounceVertical() const { return alwaysBounceV_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceV_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceH_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceH_ = b; }
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e);
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
    UIScrollViewDecelerationRate decelerationRate() const { return rate_; }
    void setDecelerationRate(UIScrollViewDecelerationRate r) { rate_ = r; }
    bool delaysContentTouches() const { return delaysTouches_; }
    void setDelaysContentTouches(bool d) { delaysTouches_ = d; }
    bool canCancelContentTouches() const { return canCancel_; }
    void setCanCancelContentTouches(bool c);
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    UIScrollViewKeyboardDismissMode keyboardDismissMode() const { return keyboardDismiss_; }
    void setKeyboardDismissMode(UIScrollViewKeyboardDismissMode m) { keyboardDismiss_ = m; }
    bool isDragging() const { return dragging_; }
    bool isTracking() const { return tracking_; }
    bool isDecelerating() const { return decelerating_; }
    bool isZooming() const { return zooming_; }
    bool isZoomBouncing() const { return false; }

    CGFloat zoomScale() const { return zoomScale_; }
    /// An animated zoom takes 0.3 s, telling the delegate of each step, and
    /// ends with scrollViewDidEndZooming.
    void setZoomScale(CGFloat scale, bool animated = false);
    CGFloat minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(CGFloat s) { minZoom_ = s; }
    CGFloat maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(CGFloat s) { maxZoom_ = s; }
    void zoomToRect(CGRect rect, bool animated);

    void scrollRectToVisible(CGRect rect, bool animated);
    void flashScrollIndicators() {}
    std::shared_ptr<UIPanGestureRecognizer> panGestureRecognizer() const { return pan_; }
    std::shared_ptr<UIPinchGestureRecognizer> pinchGestureRecognizer() const { return pinch_; }
    std::shared_ptr<UIScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIScrollViewDelegate> d);

    /// The smallest and largest offsets the content allows.
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;
    /// Stops a deceleration or animated scroll where it is.
    void stopScrolling();
    /// Asked when a drag that began on a subview is about to scroll: whether
    /// the scroll may take the touch from that view. By default a control
    /// keeps its touch when content touches are not delayed (a delayed touch
    /// has not reached it yet, so the drag scrolls).
    virtual bool touchesShouldCancelInContentView(UIView* view);

protected:
    /// Called whenever the offset changes (subclasses lay out their cells).
    virtual void contentOffsetDidChange() {}
    void setBounds(CGRect b) override;
    /// Keeps a scroll view resting at its top or left edge at that edge when
    /// the adjusted insets change (bars and safe areas arriving).
    void layoutSubviews() override;
    bool horizontallyScrollable() const;
    bool verticallyScrollable() const;

private:
    void handlePan(UIPanGestureRecognizer* pan);
    void handlePinch(UIPinchGestureRecognizer* pinch);
    void startDeceleration(CGPoint target, bool notifyDecelerating);
    void step();
    void applyZoom(CGFloat scale);
    void zoomStep();
    CGPoint clamp(CGPoint p) const;
    CGPoint rubberBand(CGPoint p) const;

    CGSize contentSize_{};
    UIEdgeInsets contentInset_{}, indicatorInsets_{}, lastAdjustedInset_{};
    UIScrollViewContentInsetAdjustmentBehavior adjustment_ = UIScrollViewContentInsetAdjustmentAutomatic;
    bool bounces_ = true, bouncesZoom_ = true, alwaysBounceV_ = false, alwaysBounceH_ = false, paging_ = false;
    bool scrollEnabled_ = true, showsH_ = true, showsV_ = true, delaysTouches_ = true, canCancel_ = true;
    bool scrollsToTop_ = true;
    UIScrollViewKeyboardDismissMode keyboardDismiss_ = UIScrollViewKeyboardDismissModeNone;
    bool dragging_ = false, tracking_ = false, decelerating_ = false, zooming_ = false, animatingScroll_ = false;
    UIScrollViewDecelerationRate rate_ = UIScrollViewDecelerationRateNormal;
    CGFloat zoomScale_ = 1, minZoom_ = 1, maxZoom_ = 1, pinchStartScale_ = 1;
    CGPoint dragStart_{}, animFrom_{}, animTo_{};
    double animStart_ = 0, animDuration_ = 0;
    uint64_t timer_ = 0;
    CGFloat zoomFrom_ = 1, zoomTo_ = 1;
    double zoomStart_ = 0;
    uint64_t zoomTimer_ = 0;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    std::shared_ptr<UIPinchGestureRecognizer> pinch_;
    std::weak_ptr<UIScrollViewDelegate> delegate_;
};
using UIScrollViewRef = std::shared_ptr<UIScrollView>;
