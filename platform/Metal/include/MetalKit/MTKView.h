#pragma once
// The MetalKit view: a view whose layer is a Metal layer. It draws through
// its delegate's drawInMTKView (or a subclass's drawRect) into the current
// drawable, which the layer shows once presented. It draws
//  - at preferredFramesPerSecond on the main run loop's display link while it
//    is in a window and not paused;
//  - when paused with enableSetNeedsDisplay, once after each setNeedsDisplay
//    (at the window's next display pass);
//  - whenever draw() is called, from any thread.
// With autoResizeDrawable the drawable follows bounds × contentScaleFactor.

#include <UIKit/UIView.h>

#include <Metal/MTLCommandBuffer.h>
#include <Metal/MTLDevice.h>
#include <Metal/MTLRenderPass.h>

#include <memory>
#include <mutex>

class CADisplayLink;
class CAMetalDrawable;
class CAMetalLayer;
class MTKView;

class MTKViewDelegate {
public:
    virtual ~MTKViewDelegate() = default;
    /// mtkView:drawableSizeWillChange:
    virtual void mtkView(MTKView* /*view*/, CGSize /*size*/) {}
    virtual void drawInMTKView(MTKView* view) = 0;
};

class MTKView : public UIView {
public:
    explicit MTKView(CGRect frame = CGRectZero, MTLDeviceRef device = nullptr);
    ~MTKView() override;
    static std::shared_ptr<MTKView> make(CGRect frame, MTLDeviceRef device = nullptr) {
        return std::make_shared<MTKView>(frame, std::move(device));
    }

    std::shared_ptr<CALayer> makeBackingLayer() const override;
    std::shared_ptr<CAMetalLayer> metalLayer() const;

    MTLDeviceRef device() const;
    void setDevice(MTLDeviceRef device);
    std::shared_ptr<MTKViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<MTKViewDelegate>& d) { delegate_ = d; }

    MTLPixelFormat colorPixelFormat() const { return MTLPixelFormatBGRA8Unorm; }
    /// Only MTLPixelFormatBGRA8Unorm; another format throws.
    void setColorPixelFormat(MTLPixelFormat format);
    MTLClearColor clearColor() const { return clearColor_; }
    void setClearColor(MTLClearColor c) { clearColor_ = c; }
    bool framebufferOnly() const;
    void setFramebufferOnly(bool f);
    bool presentsWithTransaction() const;
    void setPresentsWithTransaction(bool p);

    CGSize drawableSize() const;
    /// Sets the layer's drawable size and tells the delegate when it changes.
    void setDrawableSize(CGSize size);
    bool autoResizeDrawable() const { return autoResizeDrawable_; }
    void setAutoResizeDrawable(bool a);

    int preferredFramesPerSecond() const { return preferredFramesPerSecond_; }
    void setPreferredFramesPerSecond(int fps);
    bool isPaused() const { return paused_; }
    void setPaused(bool paused);
    bool enableSetNeedsDisplay() const { return enableSetNeedsDisplay_; }
    void setEnableSetNeedsDisplay(bool e) { enableSetNeedsDisplay_ = e; }

    /// The drawable of the draw in progress (taken from the layer on first
    /// use, dropped when the draw ends); nullptr when the layer has none.
    std::shared_ptr<CAMetalDrawable> currentDrawable();
    /// A pass over the current drawable: load action clear with clearColor,
    /// store; nullptr without a drawable.
    MTLRenderPassDescriptorRef currentRenderPassDescriptor();
    /// Draws one frame now, on the calling thread.
    void draw();
    void releaseDrawables();

    // UIView
    bool displayLayer(CALayer* layer) override;
    void setFrame(CGRect frame) override;
    void setBounds(CGRect bounds) override;
    void didMoveToWindow() override;

private:
    void resizeDrawableToBounds();
    void updateDisplayLink();

    std::weak_ptr<MTKViewDelegate> delegate_;
    MTLClearColor clearColor_{0, 0, 0, 1};
    bool autoResizeDrawable_ = true, paused_ = false, enableSetNeedsDisplay_ = false;
    int preferredFramesPerSecond_ = 60;
    std::shared_ptr<CADisplayLink> displayLink_;
    std::recursive_mutex drawMutex_;
    bool drawing_ = false;
    std::shared_ptr<CAMetalDrawable> currentDrawable_;
    MTLRenderPassDescriptorRef currentPass_;
};
using MTKViewRef = std::shared_ptr<MTKView>;
