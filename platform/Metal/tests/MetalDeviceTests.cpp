// Command buffers, drawables and the device-profile answers of the Metal layer.

#include <CoreImage/CIContext.h>
#include <Foundation/NSException.h>
#include <Metal/Metal.h>
#include <MetalPerformanceShaders/MetalPerformanceShaders.h>
#include <QuartzCore/CAMetalLayer.h>
#include <UIKit/UIDevice.h>

#include <gtest/gtest.h>

// Takes one buffer from recording to completion, trying the forbidden calls at each stage. The
// clear is recorded when the encoder is created, ahead of the encoded closure.
TEST(MetalDevice, CommandBufferRunsWorkInOrderOnceAndRefusesMisuse) {
    auto device = MTLCreateSystemDefaultDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(device, MTLCreateSystemDefaultDevice());
    auto queue = device->newCommandQueue();
    auto buffer = queue->commandBuffer();
    auto texture = MTLTexture::make(MTLPixelFormatBGRA8Unorm, 4, 2, MTLTextureUsageRenderTarget);
    auto pass = MTLRenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments(0).setTexture(texture);
    pass->colorAttachments(0).setLoadAction(MTLLoadActionClear);
    pass->colorAttachments(0).setClearColor(MTLClearColorMake(1, 0.5, 0, 1));
    auto encoder = buffer->renderCommandEncoderWithDescriptor(*pass);
    ASSERT_TRUE(encoder);
    EXPECT_FALSE(buffer->renderCommandEncoderWithDescriptor(*pass)) << "one open encoder at a time";
    // The refused commit must leave the buffer open, since the same buffer goes on recording and
    // commits successfully below.
    EXPECT_THROW(buffer->commit(), NSException) << "commit with an open encoder";
    encoder->endEncoding();
    std::vector<std::string> order;
    buffer->encode([&] { order.push_back("work"); });
    buffer->addCompletedHandler([&](MTLCommandBuffer& b) {
        order.push_back("completed");
        EXPECT_EQ(b.status(), MTLCommandBufferStatusCompleted);
    });
    EXPECT_EQ(texture->bytes()[0], 0) << "nothing runs before commit";
    buffer->commit();
    // Comparing the whole list checks both the order and that each callback ran exactly once. No
    // waiting is needed, because commit() returns after the completed handlers.
    EXPECT_EQ(order, (std::vector<std::string>{"work", "completed"}));
    EXPECT_EQ(texture->bytes()[0], 0);    // B
    // 0.5 × 255 = 127.5, rounded up.
    EXPECT_EQ(texture->bytes()[1], 128);  // G
    EXPECT_EQ(texture->bytes()[2], 255);  // R
    EXPECT_EQ(texture->bytes()[3], 255);  // A
    // Completed counts as past Committed, so a finished buffer refuses a second commit and further
    // work alike.
    EXPECT_THROW(buffer->commit(), NSException);
    EXPECT_THROW(buffer->encode([] {}), NSException);
}

// Core Image counts y upwards while texture rows run downwards, so the top edge of bounds has to
// land in row 0.
TEST(MetalDevice, CoreImageRendersTheTopOfBoundsIntoTheTextureTopRow) {
    auto device = MTLCreateSystemDefaultDevice();
    auto ci = CIContext::contextWithMTLDevice(device);
    auto texture = MTLTexture::make(MTLPixelFormatBGRA8Unorm, 2, 2, MTLTextureUsageShaderWrite);
    // Red above y = 1, blue below; bounds larger than the texture keep its top-left part.
    auto image = CIImage::imageWithColor(CIColor(1, 0, 0))
                     ->imageByCroppingToRect(CGRectMake(0, 1, 4, 3))
                     ->imageByCompositingOverImage(
                         CIImage::imageWithColor(CIColor(0, 0, 1))->imageByCroppingToRect(CGRectMake(0, 0, 4, 1)));
    // The queue is a temporary that nothing here keeps, and the buffer refers to it only weakly,
    // so this also covers a commit whose queue is gone.
    auto buffer = device->newCommandQueue()->commandBuffer();
    // These bounds span y -1 to 3 and x 0 to 3. Two pixels from the top-left corner cover y 1 to
    // 3, which is entirely red.
    ci->render(image, texture, buffer, CGRectMake(0, -1, 3, 4), nullptr);
    // Byte 3 is alpha: 0 in a new texture, 255 once the opaque image has been drawn.
    EXPECT_EQ(texture->bytes()[3], 0) << "renders when the buffer runs";
    buffer->commit();
    uint8_t px[16];
    texture->getBytes(px, 8, MTLRegionMake2D(0, 0, 2, 2), 0);
    // Rows from the top of bounds (y 3): y 2…3 red, y 1…2 red.
    EXPECT_EQ(px[2], 255);
    // Rows are 8 bytes apart (2 pixels of 4 bytes), so index 8 + 2 is the red byte of the second
    // row's first pixel.
    EXPECT_EQ(px[8 + 2], 255);
    EXPECT_EQ(px[8 + 0], 0);
    // With bounds (0, -1, 2, 2): the top row is y 0…1 (blue), the bottom row outside (transparent).
    ci->render(image, texture, nullptr, CGRectMake(0, -1, 2, 2), nullptr);
    // With a null buffer the render takes effect at once, so the result is read without any
    // commit.
    texture->getBytes(px, 8, MTLRegionMake2D(0, 0, 2, 2), 0);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[3], 255);
    // This alpha was 255 after the first render, so 0 shows that the area outside the image is
    // overwritten, not left alone.
    EXPECT_EQ(px[8 + 3], 0);
}

TEST(MetalDevice, LayerHandsOutAtMostItsPoolAndNeverTheTextureOnScreen) {
    auto layer = CAMetalLayer::layer();
    layer->setDrawableSize({8, 4});
    layer->setFramebufferOnly(false);
    auto a = layer->nextDrawable(), b = layer->nextDrawable(), c = layer->nextDrawable();
    ASSERT_TRUE(a && b && c);
    EXPECT_FALSE(layer->nextDrawable()) << "three drawables handed out";
    // Bare pointers serve only to compare identity; holding a shared reference would be one more
    // owner of the texture while its return to the pool is being tested.
    MTLTexture* onScreen = b->texture().get();
    b->present();
    EXPECT_EQ(layer->presentedTexture().get(), onScreen);
    b.reset();
    // Dropping the handle of a presented drawable frees nothing: b's texture is on screen while a
    // and c are still held, so all three remain taken.
    EXPECT_FALSE(layer->nextDrawable()) << "the presented texture stays on screen";
    MTLTexture* released = a->texture().get();
    a.reset();  // dropped without presenting: back to the pool
    auto d = layer->nextDrawable();
    ASSERT_TRUE(d);
    // The pool reuses the very texture that a gave back instead of allocating another.
    EXPECT_EQ(d->texture().get(), released);
    EXPECT_FALSE(d->texture()->isFramebufferOnly());

    layer->setDrawableSize({0, 4});
    EXPECT_FALSE(layer->nextDrawable());
    EXPECT_THROW(layer->setPixelFormat(MTLPixelFormatRGBA8Unorm), NSException);
}

// The device object stays the same throughout and only the profile's machine name changes, so the
// answer must come from the profile.
TEST(MetalDevice, PerformanceShadersSupportFollowsTheDeviceProfile) {
    struct Case {
        const char* machine;
        bool supported;
    } cases[] = {{"iPhone11,2", true}, {"iPhone7,2", true}, {"iPhone6,1", false},
                 {"iPad4,4", false},   {"iPad5,3", true},   {"iPod7,1", true}};
    auto device = MTLCreateSystemDefaultDevice();
    for (const auto& c : cases) {
        UIDeviceProfile p;
        p.machine = c.machine;
        UIDevice::setProfile(p);
        // A non-fatal check, so a failing case still lets the loop finish and the profile be
        // reset.
        EXPECT_EQ(MPSSupportsMTLDevice(device), c.supported) << c.machine;
    }
    // The profile is set through a static call and would otherwise carry over into later tests in
    // the same process.
    UIDevice::resetProfile();
    EXPECT_TRUE(MPSSupportsMTLDevice(device));
    EXPECT_FALSE(MPSSupportsMTLDevice(nullptr));
}
