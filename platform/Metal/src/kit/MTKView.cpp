#include <MetalKit/MTKView.h>

#include <Dispatch/CADisplayLink.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSException.h>
#include <QuartzCore/CAMetalLayer.h>

#include <cmath>

MTKView::MTKView(CGRect frame, MTLDeviceRef device) : UIView(frame) {
    metalLayer()->setDevice(std::move(device));
    resizeDrawableToBounds();
}

MTKView::~MTKView() {
    if (displayLink_) displayLink_->invalidate();
}

std::shared_ptr<CALayer> MTKView::makeBackingLayer() const { return CAMetalLayer::layer(); }

std::shared_ptr<CAMetalLayer> MTKView::metalLayer() const { return std::static_pointer_cast<CAMetalLayer>(layer()); }

MTLDeviceRef MTKView::device() const { return metalLayer()->device(); }
void MTKView::setDevice(MTLDeviceRef device) { metalLayer()->setDevice(std::move(device)); }

void MTKView::setColorPixelFormat(MTLPixelFormat format) { metalLayer()->setPixelFormat(format); }

bool MTKView::framebufferOnly() const { return metalLayer()->framebufferOnly(); }
void MTKView::setFramebufferOnly(bool f) { metalLayer()->setFramebufferOnly(f); }
bool MTKView::presentsWithTransaction() const { return metalLayer()->presentsWithTransaction(); }
void MTKView::setPresentsWithTransaction(bool p) { metalLayer()->setPresentsWithTransaction(p); }

CGSize MTKView::drawableSize() const { return metalLayer()->drawableSize(); }

void MTKView::setDrawableSize(CGSize size) {
    CGSize old = drawableSize();
    metalLayer()->setDrawableSize(size);
    if (old != size)
        if (auto d = delegate()) d->mtkView(this, size);
}

void MTKView::setAutoResizeDrawable(bool a) {
    autoResizeDrawable_ = a;
    resizeDrawableToBounds();
}

void MTKView::resizeDrawableToBounds() {
    if (!autoResizeDrawable_) return;
    CGFloat s = contentScaleFactor();
    CGSize size{std::round(bounds().size.width * s), std::round(bounds().size.height * s)};
    if (size.width > 0 && size.height > 0) setDrawableSize(size);
}

void MTKView::setFrame(CGRect frame) {
    UIView::setFrame(frame);
    resizeDrawableToBounds();
}

void MTKView::setBounds(CGRect b) {
    UIView::setBounds(b);
    resizeDrawableToBounds();
}

void MTKView::setPreferredFramesPerSecond(int fps) {
    preferredFramesPerSecond_ = fps;
    if (displayLink_) displayLink_->setPreferredFramesPerSecond(fps);
}

void MTKView::setPaused(bool paused) {
    paused_ = paused;
    updateDisplayLink();
}

void MTKView::didMoveToWindow() {
    UIView::didMoveToWindow();
    updateDisplayLink();
}

void MTKView::updateDisplayLink() {
    bool run = !paused_ && window();
    if (run && !displayLink_) {
        std::weak_ptr<UIView> weak = sharedView();
        displayLink_ = CADisplayLink::make([weak](CADisplayLink&) {
            if (auto v = weak.lock()) static_cast<MTKView*>(v.get())->draw();
        });
        displayLink_->setPreferredFramesPerSecond(preferredFramesPerSecond_);
        displayLink_->addToRunLoop(NSRunLoop::mainRunLoop());
    } else if (!run && displayLink_) {
        displayLink_->invalidate();
        displayLink_.reset();
    }
}

bool MTKView::displayLayer(CALayer*) {
    if (paused_ && enableSetNeedsDisplay_) draw();
    return true;
}

std::shared_ptr<CAMetalDrawable> MTKView::currentDrawable() {
    std::lock_guard<std::recursive_mutex> lock(drawMutex_);
    if (!currentDrawable_) {
        currentDrawable_ = metalLayer()->nextDrawable();
        // Outside a draw the drawable is kept until the next draw ends.
    }
    return currentDrawable_;
}

MTLRenderPassDescriptorRef MTKView::currentRenderPassDescriptor() {
    std::lock_guard<std::recursive_mutex> lock(drawMutex_);
    auto drawable = currentDrawable();
    if (!drawable) return nullptr;
    if (!currentPass_ || currentPass_->colorAttachments(0).texture() != drawable->texture()) {
        currentPass_ = MTLRenderPassDescriptor::renderPassDescriptor();
        auto& c = currentPass_->colorAttachments(0);
        c.setTexture(drawable->texture());
        c.setLoadAction(MTLLoadActionClear);
        c.setStoreAction(MTLStoreActionStore);
        c.setClearColor(clearColor_);
    }
    return currentPass_;
}

void MTKView::draw() {
    std::lock_guard<std::recursive_mutex> lock(drawMutex_);
    if (drawing_) return;  // a draw callback asking to draw again
    drawing_ = true;
    if (auto d = delegate())
        d->drawInMTKView(this);
    else
        drawRect(bounds());
    drawing_ = false;
    currentDrawable_.reset();
    currentPass_.reset();
}

void MTKView::releaseDrawables() {
    std::lock_guard<std::recursive_mutex> lock(drawMutex_);
    currentDrawable_.reset();
    currentPass_.reset();
    metalLayer()->releaseDrawables();
}
