#pragma once
// The GL view: a view whose content is a colour renderbuffer drawn through
// GL calls and Core Image's GL context. bindDrawable makes the view's
// drawable the bound framebuffer of its context; display() binds it, makes
// the context current, lets the delegate (or a subclass's drawRect) draw and
// presents the renderbuffer to the view's layer. The drawable is double
// buffered: after a present the next frame draws into the other buffer.

#include <UIKit/UIView.h>

#include <OpenGLES/EAGL.h>

#include <memory>
#include <mutex>

class CAEAGLLayer;
class GLKView;

class GLKViewDelegate {
public:
    virtual ~GLKViewDelegate() = default;
    /// glkView:drawInRect:
    virtual void glkView(GLKView* view, CGRect rect) = 0;
};

class GLKView : public UIView {
public:
    explicit GLKView(CGRect frame = CGRectZero, EAGLContextRef context = nullptr);
    static std::shared_ptr<GLKView> make(CGRect frame, EAGLContextRef context) {
        return std::make_shared<GLKView>(frame, std::move(context));
    }

    std::shared_ptr<CALayer> makeBackingLayer() const override;

    EAGLContextRef context() const;
    void setContext(EAGLContextRef context);
    std::shared_ptr<GLKViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GLKViewDelegate>& d) { delegate_ = d; }
    /// Draw on setNeedsDisplay at the window's display pass (default YES).
    bool enableSetNeedsDisplay() const { return enableSetNeedsDisplay_; }
    void setEnableSetNeedsDisplay(bool e) { enableSetNeedsDisplay_ = e; }

    /// Pixels of the drawable: bounds × contentScaleFactor.
    long drawableWidth() const;
    long drawableHeight() const;
    /// Binds the drawable as the context's framebuffer (made or resized as
    /// the bounds need) and sets the viewport to it.
    void bindDrawable();
    /// Draws and presents a frame now, on the calling thread.
    void display();
    /// Releases the drawable's buffers.
    void deleteDrawable();

    // UIView
    bool displayLayer(CALayer* layer) override;

private:
    std::weak_ptr<GLKViewDelegate> delegate_;
    EAGLContextRef context_;
    bool enableSetNeedsDisplay_ = true;
    mutable std::mutex mutex_;
    MTLTextureRef back_, front_;
};
using GLKViewRef = std::shared_ptr<GLKView>;
