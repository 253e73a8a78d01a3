// A window composites anew only when something it shows changed, and then
// shows the change: layer properties, drawn content, the tree, textures
// presented from other threads or pulled at composite time, animations.

#include "KitTestSupport.h"

#include "../../src/kit/Compositor.h"

#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CAMetalLayer.h>
#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/UIScrollView.h>
#include <UIKit/UIVisualEffectView.h>
#include <UIKit/UIGraphics.h>

#include <cairo.h>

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

namespace {

// A picture with a gradient, hard edges and partly transparent parts.
CGImageRef testPicture(int w, int h, int hue) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = rgba.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            p[0] = uint8_t((x * 255 / w + hue) % 256), p[1] = uint8_t(y * 255 / h),
            p[2] = uint8_t(((x / 7 + y / 5) % 2) * 200 + hue / 4);
            p[3] = (x + y) % 11 == 0 ? 90 : 255;
        }
    return CGImageCreateWithRGBA(size_t(w), size_t(h), rgba, false);
}

// The window's picture drawn whole, every layer directly.
std::vector<uint32_t> drawnWhole(UIWindow& window) {
    const double scale = window.renderScale();
    const int w = window.pixelWidth(), h = window.pixelHeight();
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0xFF000000u);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                   CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    kit::renderLayerContent(cr, *window.layer());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return pixels;
}

}  // namespace

// A scroll view over a sheet (a list of cells in a rounded, clipping sheet over a dimmed screen, a blurred
// bar above the list): a composite where only the list scrolled or its cells changed shifts the window's
// kept picture of the list and draws only what came into view or changed. The window must look as when
// every layer is drawn, after each kind of change, whether it took that way or drew whole.
TEST_F(KitTest, AScrolledListShiftsItsKeptPictureAndLooksAsDrawnWhole) {
    window->setRenderScale(3);
    // The screen under the sheet: stripes, dimmed.
    for (int i = 0; i < 6; ++i) {
        auto stripe = UIView::make(CGRectMake(0, i * 50, 200, 50));
        stripe->setBackgroundColor(UIColor::colorWithRed(0.15 * i, 0.5, 1 - 0.15 * i, 1));
        window->addSubview(stripe);
    }
    auto dim = UIView::make(CGRectMake(0, 0, 200, 300));
    dim->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    window->addSubview(dim);
    auto sheet = UIView::make(CGRectMake(0, 24.5, 200, 275.5));
    sheet->setBackgroundColor(UIColor::colorWithRed(0.95, 0.95, 0.97, 1));
    sheet->layer()->setCornerRadius(12);
    sheet->setClipsToBounds(true);
    window->addSubview(sheet);
    auto list = std::make_shared<UIScrollView>(CGRectMake(0, 0, 200, 275.5));
    list->setBackgroundColor(UIColor::colorWithRed(0.2, 0.3, 0.9, 0.15));  // translucent, as a grid is
    list->setContentSize(CGSizeMake(200, 2000));
    sheet->addSubview(list);
    auto bar =
        std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemChromeMaterial));
    bar->setFrame(CGRectMake(0, 0, 200, 30));
    sheet->addSubview(bar);

    std::vector<UIViewRef> cells;
    std::vector<std::shared_ptr<Swatch>> labels;
    for (int i = 0; i < 14; ++i) {
        auto cell = UIView::make(CGRectMake(4.3 + (i % 2) * 98.1, 36.7 + (i / 2) * 61.35, 92.6, 55.2));
        cell->setBackgroundColor(UIColor::colorWithRed(0.2, 0.1 * (i % 5), 0.5, 1));
        cell->layer()->setCornerRadius(8);
        cell->setClipsToBounds(i % 3 != 2);
        auto thumb = CALayer::layer();
        thumb->setFrame(CGRectMake(2.5, 3.25, 60.5, 40.75));
        thumb->setContents(testPicture(121 + i, 83, i * 23));
        thumb->setContentsGravity(kCAGravityResizeAspectFill);
        thumb->setMasksToBounds(true);
        cell->layer()->addSublayer(thumb);
        auto label = std::make_shared<Swatch>(CGRectMake(60.2, 30.1, 30, 12.5));
        label->red = 0.07 * i;
        label->setAlpha(0.8);
        cell->addSubview(label);
        labels.push_back(label);
        if (i % 4 == 1) {
            cell->layer()->setBorderWidth(1.5);
            cell->layer()->setBorderColor(UIColor::blackColor()->CGColor());
        }
        if (i % 2 == 0) {
            // A material the cell shows only at times (a download's progress), hidden now.
            auto progress = std::make_shared<UIVisualEffectView>(
                UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemMaterialDark));
            progress->setFrame(CGRectMake(6, 8, 48, 20));
            progress->setHidden(true);
            cell->addSubview(progress);
        }
        if (i == 4) {
            // A stroke reaching past the cell, which does not clip.
            auto ring = std::make_shared<CAShapeLayer>();
            ring->setPath(CGPathCreateWithEllipseInRect(CGRectMake(-6, -6, 30, 30), nullptr));
            ring->setStrokeColor(UIColor::redColor()->CGColor());
            ring->setFillColor(nullptr);
            ring->setLineWidth(3);
            cell->layer()->addSublayer(ring);
        }
        list->addSubview(cell);
        cells.push_back(cell);
    }
    // Pictures shrunk at another place on the target's pixel grid may differ by the rounding of their
    // filter (a few levels); a picture shifted wrongly or not mended differs by far more.
    auto compare = [&](const std::string& what) {
        const auto whole = drawnWhole(*window);
        ASSERT_EQ(whole.size(), window->pixels().size()) << what;
        int worst = 0;
        size_t over3 = 0;
        for (size_t i = 0; i < whole.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = std::abs(int((whole[i] >> shift) & 0xFF) - int((window->pixels()[i] >> shift) & 0xFF));
                worst = std::max(worst, d);
                over3 += d > 3;
            }
        EXPECT_LE(worst, 12) << what;
        EXPECT_LT(over3, whole.size() * 4 / 1000) << what;
    };
    auto scrollBy = [&](double dy, double dx = 0) {
        list->setContentOffset(CGPointMake(list->contentOffset().x + dx, list->contentOffset().y + dy));
    };
    ASSERT_TRUE(window->layoutAndDisplay());
    EXPECT_FALSE(window->lastCompositeWasPartial());
    compare("first composite");

    struct Case {
        const char* what;
        std::function<void()> change;
        bool partial;  // taken by shifting the kept picture
    };
    const Case cases[] = {
        {"scrolled by whole pixels", [&] { scrollBy(5.0 / 3); }, true},
        {"scrolled by many rows", [&] { scrollBy(40); }, true},
        {"scrolled back up", [&] { scrollBy(-21.0 / 3); }, true},
        {"scrolled sideways", [&] { scrollBy(0, 2.0 / 3); }, true},
        {"scrolled sideways back", [&] { scrollBy(0, -2.0 / 3); }, true},
        {"a picture arriving while scrolling",
         [&] {
             scrollBy(1);
             cells[3]->layer()->sublayers()[0]->setContents(testPicture(90, 140, 200));
         },
         true},
        {"content drawn anew",
         [&] {
             labels[2]->red = 0.95;
             labels[2]->setNeedsDisplay();
         },
         true},
        {"a cell reused further down while scrolling",
         [&] {
             scrollBy(2);
             cells[0]->setFrame(CGRectOffset(cells[0]->frame(), 0, 7 * 61.35));
         },
         true},
        {"a cell moved by a fraction", [&] { cells[5]->setFrame(CGRectOffset(cells[5]->frame(), 1.234, -2.5)); }, true},
        {"opacity", [&] { cells[6]->setAlpha(0.45); }, true},
        {"corner radius and curve",
         [&] {
             cells[7]->layer()->setCornerRadius(20);
             cells[7]->layer()->setCornerCurve(kCACornerCurveContinuous);
         },
         true},
        {"a turn", [&] { cells[8]->setTransform(CGAffineTransformMakeRotation(0.2)); }, true},
        {"hidden", [&] { labels[9]->setHidden(true); }, true},
        {"the order of cells", [&] { list->bringSubviewToFront(cells[4].get()); }, true},
        {"a layer added",
         [&] {
             auto dot = CALayer::layer();
             dot->setFrame(CGRectMake(10, 10, 9.5, 9.5));
             dot->setBackgroundColor(UIColor::greenColor()->CGColor());
             cells[10]->layer()->addSublayer(dot);
         },
         true},
        {"a cell removed", [&] { cells[11]->removeFromSuperview(); }, true},
        {"a cell added",
         [&] {
             auto cell = UIView::make(CGRectMake(20.5, 140.2, 60, 30));
             cell->setBackgroundColor(UIColor::orangeColor());
             list->addSubview(cell);
         },
         true},
        {"the list's own colour", [&] { list->setBackgroundColor(UIColor::colorWithWhite(1, 0.3)); }, false},
        {"the sheet moved", [&] { sheet->setFrame(CGRectOffset(sheet->frame(), 0, 3.5)); }, false},
        {"the screen under the sheet", [&] { window->subviews()[1]->setBackgroundColor(UIColor::yellowColor()); },
         false},
        {"scrolled after the whole composites", [&] { scrollBy(3); }, true},
    };
    for (const auto& c : cases) {
        c.change();
        ASSERT_TRUE(window->layoutAndDisplay()) << c.what;
        EXPECT_EQ(window->lastCompositeWasPartial(), c.partial) << c.what;
        compare(c.what);
        EXPECT_FALSE(window->layoutAndDisplay()) << c.what << ": at rest";
    }

    // A move by fractions of a pixel shows the list at the nearest whole pixel while it moves, and in
    // place once it stops.
    for (int i = 1; i <= 4; ++i) {
        scrollBy(0.71);
        ASSERT_TRUE(window->layoutAndDisplay());
        EXPECT_TRUE(window->lastCompositeWasPartial()) << i;
    }
    EXPECT_TRUE(window->layoutAndDisplay()) << "drawn in place after the last move";
    EXPECT_FALSE(window->lastCompositeWasPartial());
    compare("at rest after moves by fractions");
    EXPECT_FALSE(window->layoutAndDisplay());
}

// A picture shown up to 10/7 times smaller than it is (a grid's thumbnails and previews) is painted with
// the bilinear filter, not convolved per pixel; it must look as Cairo's good filter draws it.
TEST_F(KitTest, APictureShrunkALittleLooksAsTheGoodFilterDrawsIt) {
    const int w = 160, h = 120;
    std::vector<uint32_t> words(size_t(w) * size_t(h));
    std::mt19937 random(3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Gradients, hard edges, a little noise; opaque.
            const uint32_t r = uint32_t((x * 255 / w + int(random() % 24)) % 256),
                           g = (y * 255 / h) ^ (x & 16 ? 0x30 : 0);
            const uint32_t b = (x / 9 + y / 7) % 3 == 0 ? 230 : 40;
            words[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | (r << 16) | (std::min(g, 255u) << 8) | b;
        }
    auto ctx =
        CGBitmapContextCreate(words.data(), size_t(w), size_t(h), 8, size_t(w) * 4, CGColorSpaceCreateDeviceRGB(),
                              kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    auto image = CGBitmapContextCreateImage(ctx);
    cairo_surface_t* source = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(words.data()),
                                                                  CAIRO_FORMAT_ARGB32, w, h, w * 4);
    for (const double s : {1.02, 0.99, 0.74, 0.6, 0.3}) {
        const CGRect frame = CGRectMake(10, 12, w * s, h * s);
        auto view = UIView::make(frame);
        view->layer()->setContents(image);
        window->addSubview(view);
        window->layoutAndDisplay();
        // Cairo's good filter, straight.
        const int W = window->pixelWidth(), H = window->pixelHeight();
        std::vector<uint32_t> reference(size_t(W) * size_t(H), 0);
        cairo_surface_t* target = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(reference.data()), CAIRO_FORMAT_ARGB32, W, H, W * 4);
        cairo_t* cr = cairo_create(target);
        cairo_translate(cr, frame.origin.x, frame.origin.y);
        cairo_scale(cr, s, s);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(target);
        int worst = 0;
        long total = 0, count = 0;
        const CGRect inside = CGRectIntegral(CGRectInset(frame, 1, 1));
        for (int y = int(CGRectGetMinY(inside)) + 1; y < int(CGRectGetMaxY(inside)) - 1; ++y)
            for (int x = int(CGRectGetMinX(inside)) + 1; x < int(CGRectGetMaxX(inside)) - 1; ++x)
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t a = window->pixels()[size_t(y) * size_t(W) + size_t(x)];
                    const uint32_t b = reference[size_t(y) * size_t(W) + size_t(x)];
                    const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
                    worst = std::max(worst, d);
                    total += d;
                    ++count;
                }
        const double mean = double(total) / double(count);
        if (s > 0.75) {
            // The bilinear filter is what the good one amounts to here.
            EXPECT_LE(worst, 3) << s;
            EXPECT_LT(mean, 0.1) << s;
        } else if (s > 0.7) {
            // A little less smoothing of hard edges; on the whole the same.
            EXPECT_LT(mean, 2.5) << s;
        } else {
            EXPECT_LE(worst, 3) << s << ": the good filter itself";
        }
        EXPECT_GT(count, 3000) << s;
        view->removeFromSuperview();
    }
    cairo_surface_destroy(source);
}

// A picture a layer shows straight from its decoded bytes is freed once nothing shows it any more: the
// window's surfaces must not keep every picture it ever drew alive.
TEST_F(KitTest, APictureNoLongerShownIsFreed) {
    std::weak_ptr<const CGImage> gone[2];
    for (const bool opaque : {false, true}) {
        const size_t w = 64, h = 48;
        auto ctx = CGBitmapContextCreate(
            nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
            (opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Little);
        CGContextSetRGBFillColor(ctx, 0, 0, 1, 1);
        CGContextFillRect(ctx, CGRectMake(0, 0, CGFloat(w), CGFloat(h)));
        CGImageRef image = CGBitmapContextCreateImage(ctx);
        gone[opaque] = image;
        auto view = UIView::make(CGRectMake(10, 10, 64, 48));
        view->layer()->setContents(image);
        image.reset();
        ctx.reset();
        window->addSubview(view);
        EXPECT_TRUE(window->layoutAndDisplay());
        EXPECT_EQ(rgb(window->renderedColorAtPoint({40, 30})), 0x0000FFu) << "opaque " << opaque;
        view->removeFromSuperview();
        view.reset();
        window->layoutAndDisplay();
        EXPECT_TRUE(gone[opaque].expired()) << "opaque " << opaque << ": the picture outlived every layer showing it";
    }
}
