#pragma once
// A zooming scroll view around one contents view. It works out the zoom
// scales that fit and fill the view with the contents, keeps contents smaller
// than the view centred (through the content insets), cycles fit → fill →
// maximum on a double tap, reports taps, zooms and scrolls to its delegate, and
// tells a redraw delegate when a redraw of the visible region begins, is
// needed and ends (the Metal image views follow it that way). It is its own
// scroll-view delegate. Main thread (setLiveView and setUserInteractionEnabled
// may be called from any thread: they take effect on the main queue).

#include <UIKit/UIScrollView.h>

#include <memory>

class MQSimpleScrollView;
class UITapGestureRecognizer;

class MQSimpleScrollViewDelegate {
public:
    virtual ~MQSimpleScrollViewDelegate() = default;
    /// A single tap, at its location in the contents view.
    virtual void imageScrollViewDidReceiveTap(MQSimpleScrollView*, CGPoint /*locationInView*/) {}
    virtual void imageScrollViewDidZoomOrScroll(MQSimpleScrollView*) {}
    /// Whether the delegate takes imageScrollViewDidZoomToAspectFit.
    virtual bool respondsToDidZoomToAspectFit() const { return false; }
    virtual void imageScrollViewDidZoomToAspectFit(MQSimpleScrollView*) {}
    virtual void imageScrollViewDidZoomIn(MQSimpleScrollView*) {}
};

class MQSimpleScrollViewRedrawDelegate {
public:
    virtual ~MQSimpleScrollViewRedrawDelegate() = default;
    virtual void imageScrollViewBeginNeedsRedraw(MQSimpleScrollView*) {}
    virtual void imageScrollViewNeedsRedraw(MQSimpleScrollView*) {}
    virtual void imageScrollViewEndNeedsRedraw(MQSimpleScrollView*) {}
};

class MQSimpleScrollView : public UIScrollView, public UIScrollViewDelegate {
public:
    /// A scroll view made in code: no contents view until the caller sets one.
    static std::shared_ptr<MQSimpleScrollView> make(CGRect frame);
    explicit MQSimpleScrollView(CGRect frame = CGRectZero);
    ~MQSimpleScrollView() override;
    /// Makes the contents view when there is none and follows the device's orientation.
    void awakeFromNib() override;

    // ---- Properties ----
    const std::shared_ptr<UIView>& contentsView() const { return contentsView_; }
    void setContentsView(std::shared_ptr<UIView> v) { contentsView_ = std::move(v); }
    const std::shared_ptr<UIView>& liveView() const { return liveView_; }
    /// Takes the current live view off at once; a new one is laid over the
    /// contents on a later turn of the main queue (nil only removes the old one).
    void setLiveView(std::shared_ptr<UIView> v);
    bool allowsZooming() const { return allowsZooming_; }
    /// NO first zooms to the default aspect mode, then turns pinch and double tap off.
    void setAllowsZooming(bool allows);
    bool doNotAllowZooming() const { return doNotAllowZooming_; }
    /// YES freezes the zoom at the current scale; NO restores the limits saved then.
    void setDoNotAllowZooming(bool freeze);
    double preferredMaximumZoom() const { return preferredMaximumZoom_; }
    void setPreferredMaximumZoom(double z) { preferredMaximumZoom_ = z; }
    /// 0 aspect fit, 1 aspect fill.
    long defaultAspectMode() const { return defaultAspectMode_; }
    void setDefaultAspectMode(long m) { defaultAspectMode_ = m; }
    double aspectFillZoomScale() const { return aspectFillZoomScale_; }
    void setAspectFillZoomScale(double s) { aspectFillZoomScale_ = s; }
    std::shared_ptr<MQSimpleScrollViewDelegate> simpleScrollViewDelegate() const { return delegate_.lock(); }
    void setSimpleScrollViewDelegate(std::weak_ptr<MQSimpleScrollViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<MQSimpleScrollViewRedrawDelegate> simpleScrollViewRedrawDelegate() const { return redraw_.lock(); }
    void setSimpleScrollViewRedrawDelegate(std::weak_ptr<MQSimpleScrollViewRedrawDelegate> d) {
        redraw_ = std::move(d);
    }
    const std::shared_ptr<UITapGestureRecognizer>& tapGestureRecognizer() const { return tap_; }
    const std::shared_ptr<UITapGestureRecognizer>& doubleTapGestureRecognizer() const { return doubleTap_; }
    /// Applied on a later turn of the main queue.
    void setUserInteractionEnabledLater(bool enabled);

    // ---- Zoom ----
    /// Minimum = aspect fit, the aspect-fill scale, maximum = max(preferred, fill).
    virtual void resetZoomValues();
    /// Centres contents smaller than the view through the content insets.
    void resetEdgeInsets();
    void resizeContentsView(CGSize size);
    void layoutSubviews() override;
    void zoomIn(bool animated);
    void zoomOut(bool animated);
    void zoomToAspectFit(bool animated);
    void zoomToAspectFill(bool animated);
    void zoomToDefaultAspectMode(bool animated);
    bool isZoomedIn() const;
    bool isZoomedOut() const;
    bool isZoomedToAspectFit() const;
    bool isZoomedToAspectFill() const;
    bool isZoomedToDefaultAspectMode() const;
    /// The double-tap cycle: fit → fill → maximum → fit.
    virtual void toggleZoom(bool animated);
    /// Fills the view with the contents unless that needs twice the fitted size.
    void zoomToComfortableZoom(bool animated, double duration, double delay);

    // ---- Scrolling and what is on screen ----
    void scrollToRelativeRect(CGRect rect, UIView* inView, bool animated);
    void scrollToRelativePoint(CGPoint point, UIView* inView, bool animated);
    /// The visible region in contents coordinates, y measured from the bottom.
    CGRect viewPort() const;
    /// The offset and content size shown on screen during an animation.
    CGPoint dynamicContentOffset() const;
    CGSize dynamicContentSize() const;

    // ---- Its own scroll-view delegate ----
    UIView* viewForZoomingInScrollView(UIScrollView*) override { return contentsView_.get(); }
    void scrollViewDidScroll(UIScrollView*) override;
    void scrollViewDidZoom(UIScrollView*) override;
    void scrollViewWillBeginZooming(UIScrollView*, UIView*) override;
    void scrollViewWillBeginDragging(UIScrollView*) override;
    void scrollViewDidEndDecelerating(UIScrollView*) override;
    void scrollViewDidEndScrollingAnimation(UIScrollView*) override;
    void scrollViewDidEndZooming(UIScrollView*, UIView*, CGFloat scale) override;

protected:
    /// Set-up shared by every way of making the view (needs shared ownership).
    void sharedInit();
    void handleTap(UITapGestureRecognizer* recognizer);
    void handleDoubleTap(UITapGestureRecognizer* recognizer);
    /// Whether the contents are being animated (their presentation differs).
    bool showsAnimatedContents() const;

private:
    void setZoomLimitsEnabled(bool enabled);

    std::shared_ptr<UIView> contentsView_, liveView_;
    bool allowsZooming_ = true, doNotAllowZooming_ = false, orientationChanged_ = false;
    double savedMinimumZoom_ = 1, savedMaximumZoom_ = 1;
    double preferredMaximumZoom_ = 2;
    long defaultAspectMode_ = 0;
    double aspectFillZoomScale_ = 1;
    std::weak_ptr<MQSimpleScrollViewDelegate> delegate_;
    std::weak_ptr<MQSimpleScrollViewRedrawDelegate> redraw_;
    std::shared_ptr<UITapGestureRecognizer> tap_, doubleTap_;
    bool observing_ = false;
};

class UIImage;
class UIImageView;

/// The variant that shows an image in an image view inside the contents view.
class MQSimpleImageScrollView : public MQSimpleScrollView {
public:
    static std::shared_ptr<MQSimpleImageScrollView> make(CGRect frame);
    explicit MQSimpleImageScrollView(CGRect frame = CGRectZero) : MQSimpleScrollView(frame) {}
    /// The base loading, then the image view (aspect fill, flexible size) in the contents view.
    void awakeFromNib() override;
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    std::shared_ptr<UIImage> image() const;
    void setImage(const std::shared_ptr<UIImage>& image) { setImage(image, true); }
    /// Contents sized to the image in points (screen scale capped at 2).
    void setImage(const std::shared_ptr<UIImage>& image, bool resetZoom);
    /// Keeps the user's zoom and position when the size does not change.
    void setImageWithSmartZoom(const std::shared_ptr<UIImage>& image);
    void toggleZoom(bool animated) override;

private:
    std::shared_ptr<UIImageView> imageView_;
};
