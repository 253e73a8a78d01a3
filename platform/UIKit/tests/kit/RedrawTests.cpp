// A window composites anew only when something it shows changed, and then
// shows the change: layer properties, drawn content, the tree, textures
// presented from other threads or pulled at composite time, animations.

#include "KitTestSupport.h"

#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CAMetalLayer.h>
#include <UIKit/UIGraphics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <utility>

namespace {

// A view that fills itself with the colour it is told, through drawRect.
class Swatch : public UIView {
public:
    using UIView::UIView;
    void drawRect(CGRect) override {
        auto ctx = UIGraphicsGetCurrentContext();
        CGContextSetRGBFillColor(ctx, red, 0, 1 - red, 1);
        CGContextFillRect(ctx, bounds());
    }
    double red = 1;
};

class MetalHost : public UIView {
public:
    using UIView::UIView;
    std::shared_ptr<CALayer> makeBackingLayer() const override { return std::make_shared<CAMetalLayer>(); }
    CAMetalLayer& metal() { return static_cast<CAMetalLayer&>(*layer()); }
};

// Fills a drawable of the layer with one BGRA colour and presents it on another thread, as a renderer does.
void presentColour(CAMetalLayer& layer, uint32_t bgra) {
    auto drawable = layer.nextDrawable();
    ASSERT_TRUE(drawable);
    auto& t = *drawable->texture();
    for (size_t y = 0; y < t.height(); ++y)
        for (size_t x = 0; x < t.width(); ++x) std::memcpy(t.bytes() + y * t.bytesPerRow() + x * 4, &bgra, 4);
    std::thread([drawable] { drawable->present(); }).join();
}

// A layer that pulls its picture when the window is about to be composited, as a player's layer does.
class PullingLayer : public CATextureLayer {
public:
    void updatePresentedTexture() override {
        if (pending) presentTexture(std::exchange(pending, nullptr));
    }
    MTLTextureRef pending;
};

class PullingHost : public UIView {
public:
    using UIView::UIView;
    std::shared_ptr<CALayer> makeBackingLayer() const override { return std::make_shared<PullingLayer>(); }
};

MTLTextureRef solidTexture(uint32_t bgra) {
    auto t = MTLTexture::make(MTLPixelFormatBGRA8Unorm, 4, 4, MTLTextureUsageShaderRead);
    for (size_t i = 0; i < 16; ++i) std::memcpy(t->bytes() + i * 4, &bgra, 4);
    return t;
}

class TextureHost : public UIView {
public:
    using UIView::UIView;
    std::shared_ptr<CALayer> makeBackingLayer() const override { return std::make_shared<CATextureLayer>(); }
};

}  // namespace

TEST_F(KitTest, WindowCompositesAnewOnlyWhenWhatItShowsChanged) {
    auto swatch = std::make_shared<Swatch>(CGRectMake(10, 40, 40, 40));
    auto plain = UIView::make(CGRectMake(60, 40, 40, 40));
    plain->setBackgroundColor(UIColor::greenColor());
    window->addSubview(swatch);
    window->addSubview(plain);
    EXPECT_TRUE(window->layoutAndDisplay()) << "the first composite draws";
    EXPECT_EQ(rgb(window->renderedColorAtPoint({30, 60})), 0xFF0000u);
    EXPECT_FALSE(window->layoutAndDisplay()) << "nothing changed";

    struct Case {
        const char* what;
        std::function<void()> change;
        CGPoint at;
        uint32_t expected;
    };
    const Case cases[] = {
        {"a background colour", [&] { plain->setBackgroundColor(UIColor::blackColor()); }, {80, 60}, 0x000000},
        {"content drawn anew",
         [&] {
             swatch->red = 0;
             swatch->setNeedsDisplay();
         },
         {30, 60},
         0x0000FF},
        {"a hidden view", [&] { plain->setHidden(true); }, {80, 60}, 0xFFFFFF},
        {"a view moved",
         [&] {
             plain->setHidden(false);
             plain->setFrame(CGRectMake(120, 40, 40, 40));
         },
         {80, 60},
         0xFFFFFF},
        {"a view removed", [&] { swatch->removeFromSuperview(); }, {30, 60}, 0xFFFFFF},
        {"a view added", [&] { window->addSubview(swatch); }, {30, 60}, 0x0000FF},
        {"clipping", [&] { window->layer()->setMasksToBounds(true); }, {30, 60}, 0x0000FF},
    };
    for (auto& c : cases) {
        c.change();
        EXPECT_TRUE(window->layoutAndDisplay()) << c.what;
        EXPECT_EQ(rgb(window->renderedColorAtPoint(c.at)), c.expected) << c.what;
        EXPECT_FALSE(window->layoutAndDisplay()) << c.what << ": nothing changed after it";
    }
    // Bringing the frontmost view to the front changes nothing and lays nothing out again.
    window->bringSubviewToFront(swatch.get());
    EXPECT_FALSE(window->layoutAndDisplay());
    // Another scale draws anew at that scale.
    window->setRenderScale(2);
    EXPECT_TRUE(window->layoutAndDisplay());
    EXPECT_EQ(window->pixelWidth(), 400);
}

TEST_F(KitTest, TexturesPresentedOrPulledReachTheWindow) {
    auto host = std::make_shared<MetalHost>(CGRectMake(20, 40, 40, 40));
    host->metal().setDrawableSize({8, 8});
    auto pulling = std::make_shared<PullingHost>(CGRectMake(100, 40, 40, 40));
    window->addSubview(host);
    window->addSubview(pulling);
    window->layoutAndDisplay();
    EXPECT_FALSE(window->layoutAndDisplay());

    // A renderer on another thread presents: the next composite shows its texture, once.
    presentColour(host->metal(), 0xFFFF0000u);
    EXPECT_TRUE(window->layoutAndDisplay());
    EXPECT_EQ(rgb(window->renderedColorAtPoint({40, 60})), 0xFF0000u);
    EXPECT_FALSE(window->layoutAndDisplay());
    presentColour(host->metal(), 0xFF0000FFu);
    EXPECT_TRUE(window->layoutAndDisplay());
    EXPECT_EQ(rgb(window->renderedColorAtPoint({40, 60})), 0x0000FFu);

    // A layer that takes its picture when the window is composited gets asked even when no layer changed.
    static_cast<PullingLayer&>(*pulling->layer()).pending = solidTexture(0xFF00FF00u);
    EXPECT_TRUE(window->layoutAndDisplay());
    EXPECT_EQ(rgb(window->renderedColorAtPoint({120, 60})), 0x00FF00u);
    EXPECT_FALSE(window->layoutAndDisplay());
}

TEST_F(KitTest, AnimationsCompositeEveryFrameUntilTheirLastValueIsShown) {
    auto v = UIView::make(CGRectMake(0, 40, 40, 40));
    v->setBackgroundColor(UIColor::blackColor());
    window->addSubview(v);
    window->layoutAndDisplay();
    UIView::animateWithDuration(0.5, [&] { v->setFrame(CGRectMake(100, 40, 40, 40)); });
    int drawn = 0, frames = 0;
    for (double t = 0; t < 0.5 - 1e-9; t += 0.1, ++frames) {
        advance(0.1);
        if (window->layoutAndDisplay()) ++drawn;
    }
    EXPECT_EQ(drawn, frames) << "every frame of the animation is composited";
    advance(0.1);
    window->layoutAndDisplay();
    EXPECT_EQ(rgb(window->renderedColorAtPoint({120, 60})), 0x000000u) << "the view rests where it went";
    EXPECT_EQ(rgb(window->renderedColorAtPoint({20, 60})), 0xFFFFFFu);
    EXPECT_FALSE(window->layoutAndDisplay()) << "then nothing moves";
}

// A turning spinner in a hidden overlay moves nothing on screen: frames are
// composited only once the overlay shows.
TEST_F(KitTest, AnimationsInHiddenViewsDoNotCompositeFrames) {
    auto overlay = UIView::make(CGRectMake(0, 40, 100, 100));
    auto spinner = UIView::make(CGRectMake(30, 30, 40, 40));
    spinner->setBackgroundColor(UIColor::blackColor());
    overlay->addSubview(spinner);
    overlay->setHidden(true);
    window->addSubview(overlay);
    auto turn = CABasicAnimation::animationWithKeyPath("opacity");
    turn->setFromValue(0.2);
    turn->setToValue(1.0);
    turn->setDuration(1);
    turn->setRepeatCount(HUGE_VALF);
    spinner->layer()->addAnimation(turn, "turn");
    window->layoutAndDisplay();
    advance(0.1);
    EXPECT_FALSE(window->layoutAndDisplay()) << "hidden: nothing moves";
    overlay->setHidden(false);
    EXPECT_TRUE(window->layoutAndDisplay());
    advance(0.1);
    EXPECT_TRUE(window->layoutAndDisplay()) << "shown: the spinner turns";
    advance(0.1);
    EXPECT_TRUE(window->layoutAndDisplay());
}

TEST_F(KitTest, ShadowsReachIntoAClippingViewFromOutsideIt) {
    // A strip that clips its cells: a cell just past its edge is hidden, but its shadow falls inside.
    auto strip = UIView::make(CGRectMake(20, 40, 100, 60));
    strip->setClipsToBounds(true);
    auto cell = UIView::make(CGRectMake(101, 10, 40, 40));
    cell->setBackgroundColor(UIColor::whiteColor());
    cell->layer()->setShadowOpacity(1);
    cell->layer()->setShadowRadius(4);
    cell->layer()->setShadowOffset({0, 0});
    strip->addSubview(cell);
    window->addSubview(strip);
    window->layoutAndDisplay();
    const uint32_t nearEdge = window->renderedColorAtPoint({118, 70});
    EXPECT_LT((nearEdge >> 8) & 0xFF, 230u) << "the shadow shows inside the strip";
    EXPECT_EQ(rgb(window->renderedColorAtPoint({125, 70})), 0xFFFFFFu) << "the strip clips the rest";
}

// A renderer's texture shrunk onto whole pixels is averaged by the compositor's own path; the same picture
// as a layer's contents goes through Cairo's good filter. Both must look the same, turned or not.
TEST_F(KitTest, AShrunkTextureLooksAsTheSamePictureDrawnByCairo) {
    struct Case {
        int width, height;    // the picture
        CGRect frame;         // the views' frame before the transform
        double angle, flipX;  // the transform: a turn, then a mirror when flipX is -1
    };
    const Case cases[] = {
        {301, 217, CGRectMake(3, 30, 97, 61), 0, 1},          // shrunk about 3 × 3.6 times, odd sizes
        {333, 229, CGRectMake(20, 56, 60, 88), M_PI_2, 1},    // a quarter turn, as the camera preview is shown
        {200, 120, CGRectMake(0, 40, 80, 50), 0, -1},         // mirrored
        {150, 150, CGRectMake(20, 40, 64, 64), -M_PI_2, -1},  // turned the other way and mirrored
    };
    std::mt19937 random(7);
    for (const auto& c : cases) {
        // Smooth gradients with noise and hard edges, premultiplied, partly transparent.
        auto texture =
            MTLTexture::make(MTLPixelFormatBGRA8Unorm, size_t(c.width), size_t(c.height), MTLTextureUsageShaderRead);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                uint8_t* p = texture->bytes() + size_t(y) * texture->bytesPerRow() + size_t(x) * 4;
                const int a = (x / 17 + y / 13) % 5 == 0 ? 128 : 255;
                const int r = (x * 255 / c.width + int(random() % 40)) % 256,
                          g = (y * 255 / c.height) ^ (x & 8 ? 0x40 : 0);
                const int b = (x + y) % 23 < 3 ? 255 : 30;
                p[0] = uint8_t(b * a / 255), p[1] = uint8_t(std::min(g, 255) * a / 255), p[2] = uint8_t(r * a / 255);
                p[3] = uint8_t(a);
            }
        auto ctx = CGBitmapContextCreate(texture->bytes(), size_t(c.width), size_t(c.height), 8, texture->bytesPerRow(),
                                         CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
        auto image = CGBitmapContextCreateImage(ctx);

        auto shown = std::make_shared<TextureHost>(c.frame);
        static_cast<CATextureLayer&>(*shown->layer()).presentTexture(texture);
        auto reference = UIView::make(CGRectOffset(c.frame, 100, 0));
        reference->layer()->setContents(image);
        for (auto& v : {std::static_pointer_cast<UIView>(shown), reference}) {
            v->setTransform(CGAffineTransformScale(CGAffineTransformMakeRotation(c.angle), c.flipX, 1));
            window->addSubview(v);
        }
        window->layoutAndDisplay();
        const CGRect area = CGRectIntegral(shown->frame());
        int worst = 0;
        long total = 0, count = 0;
        for (int y = int(area.origin.y); y < int(CGRectGetMaxY(area)); ++y)
            for (int x = int(area.origin.x); x < int(CGRectGetMaxX(area)); ++x) {
                const uint32_t a = window->pixels()[size_t(y) * 200 + size_t(x)];
                const uint32_t b = window->pixels()[size_t(y) * 200 + size_t(x) + 100];
                for (int shift = 0; shift < 32; shift += 8) {
                    const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
                    worst = std::max(worst, d);
                    total += d;
                    ++count;
                }
            }
        EXPECT_LE(worst, 3) << c.width << "x" << c.height << " at " << c.angle;
        EXPECT_LT(double(total) / double(count), 0.5) << c.width << "x" << c.height << " at " << c.angle;
        EXPECT_GT(count, 2000);
        shown->removeFromSuperview();
        reference->removeFromSuperview();
    }
}
