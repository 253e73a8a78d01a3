#pragma once
// The MetalKit variant of the Metal image view: an MTKView that is its own
// drawing delegate and renders one Core Image image into its current drawable,
// showing the part a zooming scroll view makes visible, with a border margin
// around it and an optional checkerboard behind transparent pixels. It draws
// on request (paused, redraw on setNeedsDisplay). Drawing on the main thread;
// setImage may be called from any thread.

#include <MetalKit/MTKView.h>
#include <UIKit/NSLayoutConstraint.h>

#include <memory>
#include <mutex>
#include <utility>

class CIContext;
class CIImage;
class MQMTKImageView;
class MQSimpleScrollView;
class MTLCommandQueue;

class MQMTKImageViewDelegate {
public:
    virtual ~MQMTKImageViewDelegate() = default;
    virtual bool respondsToOverrideImage() const { return false; }
    /// A replacement for this frame (same picture, any resolution) or nullptr.
    virtual std::shared_ptr<const CIImage> overrideImageForMTKImageView(MQMTKImageView*, CGRect /*visibleRect*/,
                                                                        double /*magnification*/) {
        return nullptr;
    }
};

class MQMTKImageView : public MTKView, public MTKViewDelegate {
public:
    using CIImageRef = std::shared_ptr<const CIImage>;

    static std::shared_ptr<MQMTKImageView> make(CGRect frame);
    explicit MQMTKImageView(CGRect frame = CGRectZero) : MTKView(frame) {}
    ~MQMTKImageView() override;

    CIImageRef image() const;
    /// Stores the image and asks for one redraw on the main thread.
    void setImage(CIImageRef image);
    /// Held unretained: the owner keeps it alive while set.
    MQMTKImageViewDelegate* imageViewDelegate() const { return delegate_; }
    void setImageViewDelegate(MQMTKImageViewDelegate* d) { delegate_ = d; }
    const std::shared_ptr<MQSimpleScrollView>& scrollView() const { return scrollView_; }
    void setScrollView(std::shared_ptr<MQSimpleScrollView> s) { scrollView_ = std::move(s); }
    CGRect scrollViewViewPortOverride() const { return viewPortOverride_; }
    void setScrollViewViewPortOverride(CGRect r) { viewPortOverride_ = r; }
    double borderWidth() const { return borderWidth_; }
    /// Only with both size constraints set: stores it and sets both to 2 × width.
    void setBorderWidth(double width);
    const NSLayoutConstraintRef& metalKitImageViewWidth() const { return widthConstraint_; }
    void setMetalKitImageViewWidth(NSLayoutConstraintRef c) { widthConstraint_ = std::move(c); }
    const NSLayoutConstraintRef& metalKitImageViewHeight() const { return heightConstraint_; }
    void setMetalKitImageViewHeight(NSLayoutConstraintRef c) { heightConstraint_ = std::move(c); }
    uint32_t orientation() const { return orientation_; }
    void setOrientation(uint32_t o) { orientation_ = o; }
    bool transparencyGrid() const { return transparencyGrid_; }
    void setTransparencyGrid(bool g) { transparencyGrid_ = g; }
    bool isAnimating() const { return animating_; }
    void setIsAnimating(bool a) { animating_ = a; }
    const std::shared_ptr<MTLCommandQueue>& commandQueue() const { return commandQueue_; }
    const std::shared_ptr<CIContext>& ciContext() const { return ciContext_; }
    CGSize backingTextureSize() const;
    std::shared_ptr<CAMetalLayer> metallayer() const { return metalLayer(); }
    /// How many frames were drawn (for hosts that pace themselves).
    unsigned long framesDrawn() const { return framesDrawn_; }

    void didMoveToWindow() override;
    void layout() { setNeedsLayout(); }
    /// For the host when its scroll view moves or resizes: one redraw.
    void scrollViewDidChangeSizeOrPosition(const void* sender);
    void configureForVideo();
    void configureForFasterDrawing();
    CGRect viewPort() const;
    std::pair<double, double> magnification() const;
    void recomputeDrawableSize();
    void mtkView(MTKView*, CGSize) override {}
    void drawInMTKView(MTKView* view) override;

private:
    void sharedInit();
    void requestRedraw();

    mutable std::mutex imageMutex_;
    CIImageRef image_;
    MQMTKImageViewDelegate* delegate_ = nullptr;
    std::shared_ptr<MQSimpleScrollView> scrollView_;
    CGRect viewPortOverride_ = CGRectZero;
    double borderWidth_ = 0;
    NSLayoutConstraintRef widthConstraint_, heightConstraint_;
    uint32_t orientation_ = 1;
    bool transparencyGrid_ = false, animating_ = false;
    std::shared_ptr<MTLCommandQueue> commandQueue_;
    std::shared_ptr<CIContext> ciContext_;
    unsigned long framesDrawn_ = 0;
    bool observing_ = false;
};
