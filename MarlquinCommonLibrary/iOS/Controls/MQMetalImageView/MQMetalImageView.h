#pragma once
// A view that shows one Core Image image by rendering it straight into the
// drawables of its own Metal layer. Tied to a zooming scroll view, the scroll
// view's contents view stands in for the image and the view draws only the
// visible part at the current zoom, following scrolls, zooms and animations
// frame by frame; without one it places the image by its own content mode. A
// delegate may hand a cheaper or sharper image for the visible rectangle.
// Main thread only.

#include "MarlquinCommonLibrary/iOS/Controls/MQSimpleScrollView/MQSimpleScrollView.h"

#include <Metal/MTLRenderPass.h>
#include <QuartzCore/CAMetalLayer.h>

#include <memory>
#include <utility>

class CADisplayLink;
class CIContext;
class CIImage;
class CIImageAccumulator;
class MQMetalImageView;
class MTLCommandBuffer;
class MTLCommandQueue;

/// The view's layer: BGRA drawables Core Image can render into, presented with
/// the Core Animation transaction.
class MQMetalImageViewLayer : public CAMetalLayer {
public:
    MQMetalImageViewLayer();
    std::shared_ptr<CALayer> clone() const override { return std::make_shared<MQMetalImageViewLayer>(*this); }
};

class MQMetalImageViewDelegate {
public:
    virtual ~MQMetalImageViewDelegate() = default;
    /// Whether the delegate offers replacement images.
    virtual bool respondsToOverrideImage() const { return false; }
    /// An image to draw in place of the view's for this frame (same picture,
    /// any resolution), or nullptr. visibleRect is in drawable pixels of the
    /// zoomed image; magnification in drawable pixels per image pixel.
    virtual std::shared_ptr<const CIImage> overrideImageForMetalImageView(MQMetalImageView*, CGRect /*visibleRect*/,
                                                                          double /*magnification*/) {
        return nullptr;
    }
};

class MQMetalImageView : public UIView, public MQSimpleScrollViewRedrawDelegate {
public:
    using CIImageRef = std::shared_ptr<const CIImage>;
    /// Content modes without a scroll view.
    enum : unsigned long { ZoomFromOrigin = 0, CentredZoom = 1, AspectFit = 2, AspectFill = 3 };

    static std::shared_ptr<MQMetalImageView> make(CGRect frame);
    explicit MQMetalImageView(CGRect frame = CGRectZero) : UIView(frame) {}
    ~MQMetalImageView() override;
    std::shared_ptr<CALayer> makeBackingLayer() const override { return std::make_shared<MQMetalImageViewLayer>(); }

    // ---- Properties ----
    const CIImageRef& image() const { return image_; }
    /// Sizes the scroll view's contents to the image and draws at once.
    void setImage(CIImageRef image);
    std::shared_ptr<MQMetalImageViewDelegate> imageViewDelegate() const { return delegate_.lock(); }
    void setImageViewDelegate(std::weak_ptr<MQMetalImageViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<MQSimpleScrollView> scrollView() const;
    /// Becomes the scroll view's redraw delegate (and leaves the old one's).
    void setScrollView(std::shared_ptr<MQSimpleScrollView> scrollView);
    CGRect scrollViewViewPortOverride() const { return viewPortOverride_; }
    void setScrollViewViewPortOverride(CGRect r) { viewPortOverride_ = r; }
    unsigned long contentMode() const { return contentMode_; }
    void setContentMode(unsigned long mode);
    uint32_t orientation() const { return orientation_; }
    void setOrientation(uint32_t o) { orientation_ = o; }
    CGRect imageRect() const { return imageRect_; }
    void setImageRect(CGRect r) { imageRect_ = r; }
    double imageZoom() const { return imageZoom_; }
    void setImageZoom(double z) { imageZoom_ = z; }
    CGPoint imageOffset() const { return imageOffset_; }
    void setImageOffset(CGPoint p) { imageOffset_ = p; }
    /// 1 nearest, 2 linear, other: the image's own sampling.
    unsigned long minificationFilter() const { return minFilter_; }
    void setMinificationFilter(unsigned long f) { minFilter_ = f; }
    unsigned long magnificationFilter() const { return magFilter_; }
    void setMagnificationFilter(unsigned long f) { magFilter_ = f; }
    MTLClearColor clearColor() const { return clearColor_; }
    void setClearColor(MTLClearColor c) { clearColor_ = c; }
    bool clearBeforeDrawing() const { return clearBeforeDrawing_; }
    void setClearBeforeDrawing(bool c) { clearBeforeDrawing_ = c; }
    bool rasterizeBeforeDrawing() const { return rasterize_; }
    void setRasterizeBeforeDrawing(bool r) { rasterize_ = r; }
    bool transparencyGrid() const { return transparencyGrid_; }
    void setTransparencyGrid(bool g) { transparencyGrid_ = g; }
    bool transparencyParallax() const { return transparencyParallax_; }
    void setTransparencyParallax(bool p) { transparencyParallax_ = p; }
    bool isAnimating() const { return animating_; }
    void setIsAnimating(bool a) { animating_ = a; }
    const std::shared_ptr<CADisplayLink>& displayLink() const { return displayLink_; }
    const MTLDeviceRef& device() const { return device_; }
    const std::shared_ptr<MTLCommandQueue>& commandQueue() const { return commandQueue_; }
    const std::shared_ptr<CIContext>& ciContext() const { return ciContext_; }
    const std::shared_ptr<CIImageAccumulator>& flattenedImage() const { return flattened_; }
    MQMetalImageViewLayer* metalLayer() const;
    CGSize viewportSize() const { return viewportSize_; }

    // ---- Geometry ----
    void layoutSubviews() override;
    void viewDidChangeBackingProperties();
    void recomputeDrawableSize();
    /// No clearing pass and a context that keeps no intermediates (images that change every frame).
    void configureForVideo();
    double scaleForContentMode(unsigned long mode, const CIImageRef& image) const;
    /// The visible region in the contents view's coordinates, origin at the bottom left.
    CGRect viewPort() const;
    std::pair<double, double> magnification() const;

    // ---- Drawing ----
    /// Encodes one frame into the drawable; the caller commits the buffer.
    std::shared_ptr<MTLCommandBuffer> draw(const CAMetalDrawableRef& drawable);
    /// Draws and presents a frame (nothing without a drawable).
    bool displayLayer(CALayer* layer) override;
    void updateMetalViewport();

    // ---- The scroll view's redraw messages ----
    void imageScrollViewBeginNeedsRedraw(MQSimpleScrollView*) override;
    void imageScrollViewNeedsRedraw(MQSimpleScrollView*) override;
    void imageScrollViewEndNeedsRedraw(MQSimpleScrollView*) override;

private:
    void sharedInit();
    bool followsAnimation(const MQSimpleScrollView& scroll) const;

    CIImageRef image_;
    std::weak_ptr<MQMetalImageViewDelegate> delegate_;
    std::shared_ptr<MQSimpleScrollView> scrollView_;
    CGRect viewPortOverride_ = CGRectZero, imageRect_ = CGRectZero;
    unsigned long contentMode_ = 0, minFilter_ = 1, magFilter_ = 1;
    uint32_t orientation_ = 1;
    double imageZoom_ = 1;
    CGPoint imageOffset_ = CGPointZero;
    MTLClearColor clearColor_{0, 0, 0, 0};
    bool clearBeforeDrawing_ = true, rasterize_ = false, transparencyGrid_ = true, transparencyParallax_ = false,
         animating_ = false;
    std::shared_ptr<CADisplayLink> displayLink_;
    MTLDeviceRef device_;
    std::shared_ptr<MTLCommandQueue> commandQueue_;
    std::shared_ptr<CIContext> ciContext_;
    std::shared_ptr<CIImageAccumulator> flattened_;
    CGSize viewportSize_ = CGSizeZero;
};
