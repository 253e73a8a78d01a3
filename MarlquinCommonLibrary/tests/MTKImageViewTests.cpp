// The MetalKit image view: the rendered region (border included), the size
// constraints, the checkerboard, and a redraw requested from another thread.

#include "ControlsTestSupport.h"
#include "MQMTKImageView.h"

#include <CoreImage/CIImage.h>
#include <Metal/MTLTexture.h>
#include <QuartzCore/CAMetalLayer.h>

#include <thread>

namespace {

// Checks the view from two sides: what it asks its delegate for and what ends up in the presented
// texture. The spy keeps the last rectangle it was handed and returns null from the hook, so the
// view's own image is what gets drawn and read back. The fixture changes the static device
// profile, which outlives a single view, and a test that depends on a scale sets it before making
// the view. Drawing is driven by window->layoutAndDisplay(), so texels and counts are read only
// after it.
struct RegionSpy : MQMTKImageViewDelegate {
    CGRect rect{};
    int calls = 0;
    bool respondsToOverrideImage() const override { return true; }
    CIImageRef overrideImageForMTKImageView(MQMTKImageView*, CGRect r, double) override {
        rect = r;
        ++calls;
        return nullptr;
    }
};

class MTKImageViewTest : public ControlsTest {
protected:
    void useScale(double s) {
        UIDeviceProfile p = UIDevice::profile();
        p.scale = p.nativeScale = s;
        UIDevice::setProfile(p);
    }
    // Packs the BGRA bytes as 0xRRGGBBAA. Without a presented texture it returns a marker that
    // matches no colour expected in these tests, so the comparison fails instead of crashing.
    uint32_t texel(MQMTKImageView& v, size_t x, size_t y) {
        auto texture = v.metallayer()->presentedTexture();
        if (!texture) return 0xDEADBEEF;
        uint8_t bgra[4] = {};
        texture->getBytes(bgra, 4, MTLRegionMake2D(x, y, 1, 1), 0);
        return uint32_t(bgra[2]) << 24 | uint32_t(bgra[1]) << 16 | uint32_t(bgra[0]) << 8 | bgra[3];
    }
};

TEST_F(MTKImageViewTest, RendersTheFrameRegionGrownByTheBorder) {
    useScale(2);
    auto v = MQMTKImageView::make(CGRectMake(0, 0, 100, 50));
    root->addSubview(v);
    RegionSpy spy;
    v->setImageViewDelegate(&spy);
    v->setImage(CIImage::imageWithColor(CIColor(0.2, 0.6, 1))->imageByCroppingToRect(CGRectMake(0, 0, 400, 400)));
    window->layoutAndDisplay();
    ASSERT_GE(spy.calls, 1);
    EXPECT_TRUE(CGRectEqualToRect(spy.rect, CGRectMake(0, 0, 200, 100)));
    EXPECT_EQ(v->backingTextureSize().width, 200);
    // The channels are 0.2 × 255 = 51 = 0x33, 0.6 × 255 = 153 = 0x99 and 255 = 0xFF, with full
    // alpha.
    EXPECT_EQ(texel(*v, 10, 10), 0x3399FFFFu);

    v->setBorderWidth(4);
    EXPECT_EQ(v->borderWidth(), 0) << "ignored without both size constraints";
    useScale(3);
    auto w = MQMTKImageView::make(CGRectMake(0, 0, 100, 50));
    root->addSubview(w);
    w->setMetalKitImageViewWidth(w->widthAnchor()->constraintEqualToConstant(0));
    w->setMetalKitImageViewHeight(w->heightAnchor()->constraintEqualToConstant(0));
    w->setBorderWidth(4);
    EXPECT_EQ(w->borderWidth(), 4);
    // The border counts on both sides: 0 + 2 × 4 = 8 points.
    EXPECT_EQ(w->metalKitImageViewWidth()->constant(), 8);
    EXPECT_EQ(w->metalKitImageViewHeight()->constant(), 8);
    w->setImageViewDelegate(&spy);
    spy.calls = 0;
    w->setImage(CIImage::imageWithColor(CIColor(1, 1, 1))->imageByCroppingToRect(CGRectMake(0, 0, 50, 50)));
    window->layoutAndDisplay();
    ASSERT_GE(spy.calls, 1);
    // At scale 3 the border is 4 × 3 = 12 pixels, so the width is 300 + 2 × 12 = 324 and the
    // height 150 + 24 = 174.
    EXPECT_TRUE(CGRectEqualToRect(spy.rect, CGRectMake(-12, -12, 324, 174))) << "12 drawable pixels each side";
}

TEST_F(MTKImageViewTest, CheckerboardShowsBehindTransparencyOnlyInsideTheImage) {
    auto v = MQMTKImageView::make(CGRectMake(0, 0, 64, 64));
    root->addSubview(v);
    v->setTransparencyGrid(true);
    // A clear 32 × 32 image at the bottom left.
    v->setImage(CIImage::imageWithColor(CIColor(0, 0, 0, 0))->imageByCroppingToRect(CGRectMake(0, 0, 32, 32)));
    window->layoutAndDisplay();
    // Rows from the top: the image covers rows 32 … 63, columns 0 … 31.
    const uint32_t a = texel(*v, 4, 36), b = texel(*v, 12, 36);
    // Which colour comes first is left open. Columns 4 and 12 lie in neighbouring squares, and 0.8
    // × 255 = 204 = 0xCC.
    EXPECT_TRUE((a == 0xFFFFFFFFu && b == 0xCCCCCCFFu) || (a == 0xCCCCCCFFu && b == 0xFFFFFFFFu))
        << std::hex << a << " " << b << ": white and 0.8 grey squares side by side";
    EXPECT_EQ(texel(*v, 12, 44), a) << "8-point squares alternate both ways";
    EXPECT_EQ(texel(*v, 40, 10), 0u) << "outside the image only the clear colour";
}

TEST_F(MTKImageViewTest, ImageFromAnotherThreadRedrawsOnceOnTheMainThread) {
    auto v = MQMTKImageView::make(CGRectMake(0, 0, 20, 20));
    root->addSubview(v);
    window->layoutAndDisplay();
    const unsigned long before = v->framesDrawn();
    // Joining before the counter is read keeps the check from racing with the setter.
    std::thread([&] {
        v->setImage(CIImage::imageWithColor(CIColor(1, 0, 0))->imageByCroppingToRect(CGRectMake(0, 0, 20, 20)));
    }).join();
    EXPECT_EQ(v->framesDrawn(), before) << "nothing drawn off the main thread";
    run(0.05);
    window->layoutAndDisplay();
    EXPECT_EQ(v->framesDrawn(), before + 1);
    EXPECT_EQ(texel(*v, 5, 5), 0xFF0000FFu);
}

}  // namespace
