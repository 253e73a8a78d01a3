// Core Image renders shown through the Metal and GL views, checked in the
// window's composited pixels.

#include "MetalTestSupport.h"

#include <CoreGraphics/CGColorSpace.h>
#include <CoreImage/CIContext.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSException.h>
#include <GLKit/GLKit.h>
#include <MetalKit/MetalKit.h>

namespace {

// Draws an image into the view's drawable the way image views do: a clear
// pass, a Core Image render of `bounds`, present, commit.
class ImageDrawer : public MTKViewDelegate {
public:
    CIImageRef image;
    CGRect bounds{};
    bool clear = true;
    int draws = 0;
    CGSize lastSize{};
    std::shared_ptr<CIContext> context = CIContext::contextWithMTLDevice(MTLCreateSystemDefaultDevice());
    MTLCommandQueueRef queue = MTLCreateSystemDefaultDevice()->newCommandQueue();

    void mtkView(MTKView*, CGSize size) override { lastSize = size; }
    void drawInMTKView(MTKView* view) override {
        ++draws;
        auto buffer = queue->commandBuffer();
        buffer->setLabel("MetalCommandBuffer");
        auto drawable = view->currentDrawable();
        auto pass = view->currentRenderPassDescriptor();
        if (!drawable || !pass) return;
        if (clear) buffer->renderCommandEncoderWithDescriptor(*pass)->endEncoding();
        if (image) context->render(image, drawable->texture(), buffer, bounds, CGColorSpaceCreateDeviceRGB());
        buffer->presentDrawable(drawable);
        buffer->commit();
    }
};

std::shared_ptr<MTKView> metalView(CGRect frame, const std::shared_ptr<ImageDrawer>& drawer) {
    auto view = MTKView::make(frame, MTLCreateSystemDefaultDevice());
    view->setDelegate(drawer);
    view->setFramebufferOnly(false);
    view->setPaused(true);
    view->setEnableSetNeedsDisplay(false);
    view->setClearColor(MTLClearColorMake(0, 0, 0, 0));
    return view;
}

}  // namespace

TEST_F(MetalViewTest, CoreImageRenderThroughMetalKitViewReachesTheWindowUpright) {
    auto drawer = std::make_shared<ImageDrawer>();
    auto view = metalView(CGRectMake(20, 40, 100, 50), drawer);
    // The drawable is the picture's size (twice the view's): the layer scales it.
    view->setAutoResizeDrawable(false);
    view->setDrawableSize({200, 100});
    EXPECT_EQ(drawer->lastSize, CGSizeMake(200, 100));
    drawer->image = quadrants(200, 100);
    drawer->bounds = drawer->image->extent();
    window->addSubview(view);

    window->layoutAndDisplay();
    EXPECT_EQ(drawer->draws, 0) << "paused without set-needs-display draws only when asked";
    view->draw();
    window->layoutAndDisplay();
    screenshot("metalkit-view");
    EXPECT_EQ(rgbAt(30, 48), 0xFF0000u);   // top left
    EXPECT_EQ(rgbAt(110, 48), 0x0000FFu);  // top right
    EXPECT_EQ(rgbAt(30, 82), 0x00FF00u);   // bottom
    EXPECT_EQ(rgbAt(110, 82), 0x00FF00u);
    EXPECT_EQ(rgbAt(10, 60), 0xFFFFFFu);  // outside the view
    EXPECT_EQ(rgbAt(130, 60), 0xFFFFFFu);
    EXPECT_EQ(drawer->draws, 1);
}

TEST_F(MetalViewTest, ClearPassAndFramebufferOnlyDrawables) {
    auto drawer = std::make_shared<ImageDrawer>();
    auto view = metalView(CGRectMake(0, 0, 60, 60), drawer);
    view->setClearColor(MTLClearColorMake(0, 0, 1, 1));
    drawer->image = solid(1, 0, 0, CGRectMake(0, 0, 30, 60));
    drawer->bounds = drawer->image->extent();
    window->addSubview(view);

    // The render covers the left half; the clear pass shows in the right half.
    view->draw();
    window->layoutAndDisplay();
    EXPECT_EQ(rgbAt(10, 30), 0xFF0000u);
    EXPECT_EQ(rgbAt(50, 30), 0x0000FFu);

    // A framebuffer-only drawable takes the clear pass but no Core Image render.
    view->setFramebufferOnly(true);
    view->setClearColor(MTLClearColorMake(0, 1, 0, 1));
    view->draw();
    window->layoutAndDisplay();
    EXPECT_EQ(rgbAt(10, 30), 0x00FF00u);
    EXPECT_EQ(rgbAt(50, 30), 0x00FF00u);

    // Such a texture cannot be read back either.
    auto texture = view->currentDrawable()->texture();
    EXPECT_TRUE(texture->isFramebufferOnly());
    uint8_t px[4];
    EXPECT_THROW(texture->getBytes(px, 4, MTLRegionMake2D(0, 0, 1, 1), 0), NSException);
}

TEST_F(MetalViewTest, DrawsAtItsFrameRateOrOnDemand) {
    auto drawer = std::make_shared<ImageDrawer>();
    auto view = metalView(CGRectMake(0, 0, 40, 40), drawer);
    drawer->image = solid(1, 0, 0, CGRectMake(0, 0, 40, 40));
    drawer->bounds = CGRectMake(0, 0, 40, 40);

    // On demand: one draw after each setNeedsDisplay, at the display pass.
    view->setEnableSetNeedsDisplay(true);
    window->addSubview(view);
    window->layoutAndDisplay();
    EXPECT_EQ(drawer->draws, 1);  // a new view needs display once
    window->layoutAndDisplay();
    EXPECT_EQ(drawer->draws, 1);
    view->setNeedsDisplay();
    window->layoutAndDisplay();
    EXPECT_EQ(drawer->draws, 2);
    EXPECT_EQ(rgbAt(20, 20), 0xFF0000u);

    // Unpaused in a window: the display link on the process clock.
    drawer->draws = 0;
    view->setPreferredFramesPerSecond(15);
    view->setPaused(false);
    NSRunLoop::mainRunLoop()->advanceClockAndRun(1.0);
    EXPECT_GE(drawer->draws, 14);
    EXPECT_LE(drawer->draws, 16);
    view->setPaused(true);
    int before = drawer->draws;
    NSRunLoop::mainRunLoop()->advanceClockAndRun(0.5);
    EXPECT_EQ(drawer->draws, before);

    // Out of the window an unpaused view does not draw.
    view->setPaused(false);
    view->removeFromSuperview();
    NSRunLoop::mainRunLoop()->advanceClockAndRun(0.5);
    EXPECT_EQ(drawer->draws, before);
}

TEST_F(MetalViewTest, AutoResizedDrawableFollowsBoundsAndScale) {
    auto drawer = std::make_shared<ImageDrawer>();
    auto view = metalView(CGRectMake(0, 0, 100, 50), drawer);
    EXPECT_EQ(view->drawableSize(), CGSizeMake(100, 50));
    view->setContentScaleFactor(2);
    view->setFrame(CGRectMake(0, 0, 30, 20));
    EXPECT_EQ(view->drawableSize(), CGSizeMake(60, 40));
    EXPECT_EQ(drawer->lastSize, CGSizeMake(60, 40));
    auto drawable = view->currentDrawable();
    ASSERT_TRUE(drawable);
    EXPECT_EQ(drawable->texture()->width(), 60u);
    EXPECT_EQ(drawable->texture()->height(), 40u);
    EXPECT_EQ(drawable->texture()->pixelFormat(), MTLPixelFormatBGRA8Unorm);
}

TEST_F(MetalViewTest, CoreImageDrawnThroughGLKitViewReachesTheWindow) {
    auto gl = EAGLContext::make(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(gl);
    EXPECT_FALSE(EAGLContext::make(kEAGLRenderingAPIOpenGLES1));
    auto ci = CIContext::contextWithEAGLContext(gl);
    auto view = GLKView::make(CGRectMake(20, 40, 100, 50), gl);
    view->setEnableSetNeedsDisplay(false);
    window->addSubview(view);

    // As the live preview does: bind, clear, blend, draw, display.
    view->bindDrawable();
    EAGLContext::setCurrentContext(gl);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GL_FRAMEBUFFER_COMPLETE);
    glClearColor(1, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    auto picture = quadrants(50, 25);
    // The picture scaled ×2 into the left 100 × 50 … then a half-transparent
    // red square over the yellow clear colour at the right.
    ci->drawImage(picture, CGRectMake(0, 0, 60, 50), CGRectMake(0, 0, 30, 25));
    ci->drawImage(solid(1, 0, 0, CGRectMake(0, 0, 10, 10), 0.5), CGRectMake(80, 30, 20, 20), CGRectMake(0, 0, 10, 10));
    view->display();
    window->layoutAndDisplay();
    screenshot("glkit-view");
    EXPECT_EQ(rgbAt(25, 45), 0xFF0000u);   // top left of the picture
    EXPECT_EQ(rgbAt(75, 45), 0x0000FFu);   // its top right (x 30…60 of the view)
    EXPECT_EQ(rgbAt(25, 85), 0x00FF00u);   // bottom
    EXPECT_EQ(rgbAt(110, 85), 0xFFFF00u);  // clear colour
    uint32_t blended = rgbAt(110, 50);     // 50 % red over yellow
    EXPECT_EQ(blended >> 16, 0xFFu);
    EXPECT_NEAR(int((blended >> 8) & 0xFF), 128, 2);
    EXPECT_EQ(blended & 0xFF, 0u);

    // The next frame draws into the other buffer; the window keeps showing
    // the presented one until the next display.
    view->bindDrawable();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    window->layoutAndDisplay();
    EXPECT_EQ(rgbAt(110, 85), 0xFFFF00u);
    view->display();
    window->layoutAndDisplay();
    EXPECT_EQ(rgbAt(110, 85), 0x000000u);
    EAGLContext::setCurrentContext(nullptr);
}
