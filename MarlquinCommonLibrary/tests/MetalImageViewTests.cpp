// The Metal image view: what each content mode puts where in the drawable,
// the clearing pass, the image rectangle, and the region it draws while it
// follows a zooming scroll view (read back from the presented texture and
// from the rendered window).

#include "ControlsTestSupport.h"
#include "MQMetalImageView.h"

#include <CoreImage/CIImage.h>
#include <Dispatch/CADisplayLink.h>
#include <Metal/MTLTexture.h>

#include <cstdint>
#include <vector>

namespace {

/// Quadrants as seen on screen: red top left, green top right, blue bottom
/// left, white bottom right.
CIImageRef quadrants(CGFloat w, CGFloat h) {
    UIGraphicsImageRenderer renderer(CGSizeMake(w, h), [] {
        auto f = UIGraphicsImageRendererFormat::defaultFormat();
        f->scale = 1;
        return f;
    }());
    auto image = renderer.imageWithActions([&](UIGraphicsImageRendererContext& r) {
        auto c = r.CGContext();
        const double colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
        for (int i = 0; i < 4; ++i) {
            CGContextSetRGBFillColor(c, colours[i][0], colours[i][1], colours[i][2], 1);
            CGContextFillRect(c, CGRectMake((i % 2) * w / 2, (i / 2) * h / 2, w / 2, h / 2));
        }
    });
    return CIImage::imageWithCGImage(image->CGImage());
}

class MetalImageViewTest : public ControlsTest {
protected:
    /// 0xRRGGBBAA of the presented texture at (x, y), row 0 at the top.
    uint32_t texel(MQMetalImageView& v, size_t x, size_t y) {
        auto texture = v.metalLayer()->presentedTexture();
        EXPECT_TRUE(texture);
        if (!texture) return 0;
        uint8_t bgra[4] = {};
        texture->getBytes(bgra, 4, MTLRegionMake2D(x, y, 1, 1), 0);
        return uint32_t(bgra[2]) << 24 | uint32_t(bgra[1]) << 16 | uint32_t(bgra[0]) << 8 | bgra[3];
    }
    std::shared_ptr<MQMetalImageView> makeView(CGRect frame) {
        auto v = MQMetalImageView::make(frame);
        root->addSubview(v);
        v->layoutIfNeeded();
        return v;
    }
};

TEST_F(MetalImageViewTest, NilImagePresentsTheClearColour) {
    auto v = makeView(CGRectMake(0, 0, 40, 30));
    EXPECT_EQ(v->metalLayer()->drawableSize().width, 40);
    v->setClearColor(MTLClearColorMake(0.2, 0.4, 0.6, 1));
    v->setImage(nullptr);
    EXPECT_EQ(texel(*v, 5, 5), 0x336699FFu);
    v->setClearColor(MTLClearColorMake(0, 0, 0, 0));
    v->setImage(nullptr);
    EXPECT_EQ(texel(*v, 20, 20), 0u) << "transparent black by default";
}

TEST_F(MetalImageViewTest, ContentModesPlaceTheImageInTheDrawable) {
    auto v = makeView(CGRectMake(0, 0, 400, 400));
    // Fit: 200 × 100 scaled by 2, 100 drawable pixels free above and below.
    v->setContentMode(MQMetalImageView::AspectFit);
    v->setImage(quadrants(200, 100));
    EXPECT_EQ(texel(*v, 200, 50) & 0xFF, 0u) << "free above";
    EXPECT_EQ(texel(*v, 200, 350) & 0xFF, 0u) << "free below";
    EXPECT_EQ(texel(*v, 100, 105), 0xFF0000FFu) << "top left of the picture";
    EXPECT_EQ(texel(*v, 300, 295), 0xFFFFFFFFu) << "bottom right of the picture";
    EXPECT_DOUBLE_EQ(v->scaleForContentMode(MQMetalImageView::AspectFit, v->image()), 2);
    EXPECT_DOUBLE_EQ(v->scaleForContentMode(MQMetalImageView::AspectFill, v->image()), 4);

    // Zoom from the origin: at the bottom-left corner, imageZoom pixels per pixel.
    v->setImageZoom(0.5);
    v->setContentMode(MQMetalImageView::ZoomFromOrigin);
    EXPECT_EQ(texel(*v, 10, 360), 0xFF0000FFu);
    EXPECT_EQ(texel(*v, 90, 395), 0xFFFFFFFFu);
    EXPECT_EQ(texel(*v, 110, 395) & 0xFF, 0u);
    EXPECT_EQ(texel(*v, 10, 340) & 0xFF, 0u);

    // Centred zoom, shifted by the offset in points (y up).
    v->setImageZoom(1);
    v->setImageOffset(CGPointMake(50, 20));
    v->setContentMode(MQMetalImageView::CentredZoom);
    // Picture from x 150 to 350, y (bottom up) 170 to 270: rows 130 … 230.
    EXPECT_EQ(texel(*v, 155, 135), 0xFF0000FFu);
    EXPECT_EQ(texel(*v, 345, 225), 0xFFFFFFFFu);
    EXPECT_EQ(texel(*v, 145, 180) & 0xFF, 0u);
}

TEST_F(MetalImageViewTest, ImageRectSetsZoomAndOffsetAtTheNextDraw) {
    UIDeviceProfile p = UIDevice::profile();
    p.scale = p.nativeScale = 2;
    UIDevice::setProfile(p);
    auto v = makeView(CGRectMake(0, 0, 100, 100));
    EXPECT_EQ(v->metalLayer()->drawableSize().width, 200);
    v->setImageRect(CGRectMake(7, 9, 100, 50));
    EXPECT_EQ(v->imageZoom(), 1);
    v->setImage(quadrants(400, 200));
    EXPECT_DOUBLE_EQ(v->imageZoom(), 0.5);
    EXPECT_EQ(v->imageOffset().x, 7);
    EXPECT_EQ(v->imageOffset().y, 9);
    // A zero override falls back to the frame; a set one is the viewport.
    EXPECT_TRUE(CGRectEqualToRect(v->viewPort(), v->frame()));
    v->setScrollViewViewPortOverride(CGRectMake(0, 0, 50, 50));
    EXPECT_TRUE(CGRectEqualToRect(v->viewPort(), CGRectMake(0, 0, 50, 50)));
    EXPECT_DOUBLE_EQ(v->magnification().first, 2) << "200 pixels / (2 × 50 points)";
}

struct HalfSize : MQMetalImageViewDelegate {
    CIImageRef half;
    int asked = 0;
    CGRect lastRect{};
    bool respondsToOverrideImage() const override { return true; }
    CIImageRef overrideImageForMetalImageView(MQMetalImageView*, CGRect rect, double) override {
        ++asked;
        lastRect = rect;
        return half;
    }
};

TEST_F(MetalImageViewTest, FollowsAZoomingScrollViewAndDrawsTheVisibleRegion) {
    auto metal = makeView(CGRectMake(0, 0, 200, 200));
    auto scroll = MQSimpleScrollView::make(CGRectMake(0, 0, 200, 200));
    root->addSubview(scroll);
    scroll->awakeFromNib();
    metal->setScrollView(scroll);
    metal->setImage(quadrants(400, 400));
    EXPECT_EQ(scroll->contentsView()->bounds().size.width, 400) << "the contents stand in for the image";
    scroll->setPreferredMaximumZoom(2);
    scroll->setNeedsLayout();
    scroll->layoutIfNeeded();
    scroll->setZoomScale(1);
    scroll->setContentOffset(CGPointMake(200, 200));  // the bottom-right quadrant
    EXPECT_TRUE(CGRectEqualToRect(metal->viewPort(), CGRectMake(200, 0, 200, 200)));
    EXPECT_EQ(texel(*metal, 100, 100), 0xFFFFFFFFu);
    scroll->setContentOffset(CGPointMake(0, 0));
    EXPECT_EQ(texel(*metal, 100, 100), 0xFF0000FFu) << "a scroll step redraws";

    // An animated zoom to 2 about the top left: every step is drawn.
    scroll->setZoomScale(2, true);
    run(0.5);
    EXPECT_DOUBLE_EQ(metal->magnification().first, 2);
    EXPECT_EQ(texel(*metal, 10, 10), 0xFF0000FFu);
    EXPECT_EQ(texel(*metal, 190, 190), 0xFF0000FFu) << "the red quadrant fills the view";

    // The level-of-detail hook: a half-size stand-in draws the same picture.
    auto hook = std::make_shared<HalfSize>();
    hook->half = quadrants(200, 200);
    metal->setImageViewDelegate(hook);
    scroll->setContentOffset(CGPointMake(400, 400));
    EXPECT_GT(hook->asked, 0);
    EXPECT_TRUE(CGRectEqualToRect(hook->lastRect, CGRectMake(400, 200, 200, 200)))
        << "visible pixels of the zoomed image";
    EXPECT_EQ(texel(*metal, 100, 100), 0xFFFFFFFFu);

    // On screen the window shows the drawable.
    window->layoutAndDisplay();
    keepScreenshot("metal-image-view.png");
    EXPECT_LT(colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(100, 100))), 0xFFFFFF), 4);

    // A drag runs the display link until the scroll comes to rest.
    drag(CGPointMake(150, 150), CGPointMake(120, 150));
    EXPECT_FALSE(metal->displayLink()->isPaused());
    run(4);
    EXPECT_TRUE(metal->displayLink()->isPaused());
}

}  // namespace
