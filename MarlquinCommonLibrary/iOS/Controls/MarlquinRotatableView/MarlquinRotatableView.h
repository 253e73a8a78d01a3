#pragma once
// A zoomable image view for a screen whose interface stays in portrait on the
// phone: it polls the device's physical orientation and turns its content
// (image, zoom and scroll position) by a quarter or half turn so the picture
// stays upright. The image zooms between fitting the whole image and one
// image pixel per point; a double tap toggles between the two. A live view can
// be laid over the image at the same size. The setters may be called from any
// thread: they take effect on the main queue.

#include <UIKit/UIScrollView.h>

#include <memory>

class MarlquinRotatableView;
class NSTimer;
class UIImage;
class UIImageView;
class UITapGestureRecognizer;

class MarlquinRotatableViewDelegate {
public:
    virtual ~MarlquinRotatableViewDelegate() = default;
    virtual void viewDidReceiveTap(MarlquinRotatableView*, UITapGestureRecognizer* /*touch*/) {}
    virtual void viewDidMaxZoomIn(MarlquinRotatableView*) {}
    virtual void viewDidMaxZoomOut(MarlquinRotatableView*) {}
    virtual void viewDidOtherZoom(MarlquinRotatableView*, float /*atScale*/) {}
};

class MarlquinRotatableView : public UIView, public UIScrollViewDelegate {
public:
    /// A view with its whole tree (as when loaded from an interface file).
    static std::shared_ptr<MarlquinRotatableView> make(CGRect frame);
    explicit MarlquinRotatableView(CGRect frame = CGRectZero) : UIView(frame) {}
    ~MarlquinRotatableView() override;

    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<UIView>& rotationView() const { return rotationView_; }
    const std::shared_ptr<UIView>& contentsView() const { return contentsView_; }
    const std::shared_ptr<UIImageView>& imageContents() const { return imageContents_; }
    const std::shared_ptr<UIView>& liveUpdateContents() const { return liveUpdateContents_; }
    MarlquinRotatableViewDelegate* rotatableViewDelegate() const { return delegate_; }
    /// Held unretained: the owner keeps it alive while set.
    void setRotatableViewDelegate(MarlquinRotatableViewDelegate* d) { delegate_ = d; }
    bool allowsScrolling() const { return allowsScrolling_; }
    void setAllowsScrolling(bool allows);
    CGSize imageSize() const { return imageSize_; }
    /// The orientation last applied (a device orientation; 0 before the first).
    long lastInterfaceOrientation() const { return lastOrientation_; }

    /// A new size refits; the same size keeps the zoom and position.
    void setImageContentsImage(const std::shared_ptr<UIImage>& image);
    void setImageContentsImage(const std::shared_ptr<UIImage>& image, double animatedWithDuration);
    void setImageContentsSize(CGSize size);
    void adjustContentSizeResetZoom(bool reset, bool animated);
    void adjustZoomBoundaries();
    void resetZoomAnimated(bool animated);
    void centerImageContents();
    /// Lays the view over the image; nil changes nothing.
    void setLiveUpdateContents(const std::shared_ptr<UIView>& view);
    bool isMaxZoomedIn() const;
    bool isMaxZoomedOut() const;
    /// The device's orientation, or the last applied one while it is unknown or flat.
    long desiredOrientation() const;
    void updateOrientation();
    void layoutSubviews() override;
    void doubleTap(UITapGestureRecognizer* recognizer);
    void singleTap(UITapGestureRecognizer* recognizer);
    /// Hooks for subclasses.
    virtual void setFancyLook() {}
    virtual void setImageContentsDynamic(bool) {}

    UIView* viewForZoomingInScrollView(UIScrollView*) override { return contentsView_.get(); }
    void scrollViewDidZoom(UIScrollView*) override { centerImageContents(); }
    void scrollViewDidEndZooming(UIScrollView*, UIView*, CGFloat scale) override;

private:
    void buildTree();
    void onMain(std::function<void(MarlquinRotatableView&)> work);

    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<UIView> rotationView_, contentsView_, liveUpdateContents_;
    std::shared_ptr<UIImageView> imageContents_;
    std::shared_ptr<NSTimer> orientationTimer_;
    std::shared_ptr<UITapGestureRecognizer> doubleTap_, singleTap_;
    MarlquinRotatableViewDelegate* delegate_ = nullptr;
    bool allowsScrolling_ = true, generatingNotifications_ = false;
    long lastOrientation_ = 0;
    double lastZoomScale_ = 1;
    CGRect lastFrame_ = CGRectNull;
    CGSize imageSize_ = CGSizeZero;
};
