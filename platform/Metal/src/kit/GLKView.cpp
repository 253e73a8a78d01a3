#include <GLKit/GLKView.h>

#include <QuartzCore/CAEAGLLayer.h>

#include <cmath>

GLKView::GLKView(CGRect frame, EAGLContextRef context) : UIView(frame), context_(std::move(context)) {}

std::shared_ptr<CALayer> GLKView::makeBackingLayer() const { return CAEAGLLayer::layer(); }

EAGLContextRef GLKView::context() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return context_;
}

void GLKView::setContext(EAGLContextRef context) {
    std::lock_guard<std::mutex> lock(mutex_);
    context_ = std::move(context);
}

long GLKView::drawableWidth() const { return std::lround(bounds().size.width * contentScaleFactor()); }
long GLKView::drawableHeight() const { return std::lround(bounds().size.height * contentScaleFactor()); }

void GLKView::bindDrawable() {
    long w = drawableWidth(), h = drawableHeight();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!context_ || w <= 0 || h <= 0) return;
    if (!back_ || long(back_->width()) != w || long(back_->height()) != h) {
        back_ = MTLTexture::make(MTLPixelFormatBGRA8Unorm, size_t(w), size_t(h),
                                 MTLTextureUsageRenderTarget | MTLTextureUsageShaderRead);
        if (!back_) return;
    }
    context_->bindDrawableFramebuffer(back_);
}

void GLKView::display() {
    auto context = this->context();
    if (!context) return;
    if (EAGLContext::currentContext() != context) EAGLContext::setCurrentContext(context);
    bindDrawable();
    if (auto d = delegate())
        d->glkView(this, bounds());
    else
        drawRect(bounds());
    std::lock_guard<std::mutex> lock(mutex_);
    if (!back_) return;
    std::static_pointer_cast<CAEAGLLayer>(layer())->presentTexture(back_);
    // The next frame draws into the other buffer; a buffer of the wrong
    // size is remade by bindDrawable.
    std::swap(back_, front_);
}

void GLKView::deleteDrawable() {
    std::lock_guard<std::mutex> lock(mutex_);
    back_.reset();
    front_.reset();
}

bool GLKView::displayLayer(CALayer*) {
    if (enableSetNeedsDisplay_) display();
    return true;
}
