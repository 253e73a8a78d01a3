// The pictures the controls draw for themselves when neither the library's
// bundle nor the host app supplies them: sizes in points and pixels at 1× and
// 3×, with probes where each must be solid and where it must be clear. A
// sheet of them on light and dark ground is kept when WEMBLE_SCREENSHOT_DIR
// is set.

#include "ControlsTestSupport.h"

#include "MQControlArt.h"

#include <CoreGraphics/CGImage.h>
#include <UIKit/UIImageView.h>

#include <thread>
#include <vector>

namespace {

struct Probe {
    double x, y;  // points
    int minAlpha, maxAlpha;
};

struct Picture {
    const char* name;
    CGSize size;
    std::vector<Probe> probes;
};

const std::vector<Picture>& pictures() {
    static const std::vector<Picture> list = {
        {"Blank.png", {44, 44}, {{1, 1, 0, 0}, {22, 22, 0, 0}, {43, 43, 0, 0}}},
        // The tip and the ends of the stroke are solid; inside the angle is clear.
        {"More Chevron.png", {9, 15}, {{7.2, 7.5, 200, 255}, {1.8, 1.8, 200, 255}, {1.5, 7.5, 0, 10}, {8.5, 1, 0, 10}}},
        // Solid body, cut-off top corners, square bottom corners.
        {"New Wheel 21 TAB SELECTED.png",
         {36, 22},
         {{18, 12, 220, 255}, {0.3, 0.3, 0, 40}, {35.7, 0.3, 0, 40}, {0.8, 21.5, 220, 255}}},
        // Clear at the top, shaded towards the bottom edge.
        {"New Wheel 21 TAB UNSELECTED.png", {36, 22}, {{18, 0.5, 0, 10}, {18, 20.5, 90, 140}, {1, 21.5, 60, 255}}},
        // Three discs: the back one's top, the middle one's band, the front one's body; clear corners.
        {"Multistate Background Two 06 - Meridian.png",
         {66, 76},
         {{33, 3, 250, 255}, {33, 8.5, 250, 255}, {33, 44, 250, 255}, {1, 1, 0, 10}, {65, 75, 0, 10}}},
    };
    return list;
}

int alphaAt(const std::vector<uint8_t>& rgba, size_t width, double x, double y) {
    return rgba[(size_t(y) * width + size_t(x)) * 4 + 3];
}

}  // namespace

TEST_F(ControlsTest, ControlArtIsDrawnSharplyAtEachScale) {
    for (CGFloat scale : {1.0, 3.0}) {
        UIDeviceProfile p;
        p.screenSize = {375, 600};
        p.scale = p.nativeScale = scale;
        UIDevice::setProfile(p);
        for (const auto& picture : pictures()) {
            SCOPED_TRACE(std::string(picture.name) + " at " + std::to_string(int(scale)) + "x");
            ASSERT_TRUE(MQControlArt::drawsImageNamed(picture.name));
            auto image = MQControlArt::imageNamed(picture.name);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->size().width, picture.size.width);
            EXPECT_EQ(image->size().height, picture.size.height);
            EXPECT_EQ(image->scale(), scale);
            const size_t w = CGImageGetWidth(image->CGImage());
            ASSERT_EQ(w, size_t(picture.size.width * scale));
            const auto rgba = CGImageCopyRGBA(image->CGImage());
            for (const auto& probe : picture.probes) {
                int a = alphaAt(rgba, w, probe.x * scale, probe.y * scale);
                EXPECT_GE(a, probe.minAlpha) << "at " << probe.x << "," << probe.y;
                EXPECT_LE(a, probe.maxAlpha) << "at " << probe.x << "," << probe.y;
            }
            EXPECT_EQ(MQControlArt::imageNamed(picture.name), image) << "cached per scale";
        }
    }
    EXPECT_FALSE(MQControlArt::imageNamed("No Such Picture.png"));

    // The sheet, at 3×: each picture on light and on dark ground, the tabs
    // also stretched the way the wheel picker shows them.
    window = std::make_shared<UIWindow>();
    window->setBackgroundColor(UIColor::colorWithWhite(0.93, 1));
    window->makeKeyAndVisible();
    auto dark = UIView::make(CGRectMake(0, 300, 375, 300));
    dark->setBackgroundColor(UIColor::colorWithRed(0.12, 0.12, 0.14, 1));
    window->addSubview(dark);
    for (int half = 0; half < 2; ++half) {
        double x = 12;
        for (const auto& picture : pictures()) {
            auto view = std::make_shared<UIImageView>(MQControlArt::imageNamed(picture.name));
            view->setFrame(CGRectMake(x, 20 + 300 * half, picture.size.width, picture.size.height));
            window->addSubview(view);
            x += picture.size.width + 16;
        }
        auto selected = MQControlArt::imageNamed("New Wheel 21 TAB SELECTED.png");
        auto stretched = std::make_shared<UIImageView>(selected->resizableImageWithCapInsets(
            UIEdgeInsetsMake(0, selected->size().width / 2, 0, selected->size().width / 2),
            UIImageResizingModeStretch));
        stretched->setFrame(CGRectMake(12, 140 + 300 * half, 160, 22));
        window->addSubview(stretched);
        auto plain = std::make_shared<UIImageView>(MQControlArt::imageNamed("New Wheel 21 TAB UNSELECTED.png"));
        plain->setFrame(CGRectMake(190, 140 + 300 * half, 160, 22));
        window->addSubview(plain);
    }
    window->layoutAndDisplay();
    keepScreenshot("control-art-3x.png");
    // The stretched selected tab keeps a solid body across its width.
    EXPECT_LT(colourDistance(rgb(window->renderedColorAtPoint(CGPointMake(92, 152))), 0x35363A), 24);
}

// Threads asking for a picture at once (at a scale nothing drew before) all
// get the one cached image.
TEST_F(ControlsTest, ControlArtCacheGivesOneImageToConcurrentCallers) {
    UIDeviceProfile p;
    p.screenSize = {375, 600};
    p.scale = p.nativeScale = 2;
    UIDevice::setProfile(p);
    std::vector<std::shared_ptr<UIImage>> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&got, i] { got[i] = MQControlArt::imageNamed("More Chevron.png"); });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0]->scale(), 2);
    for (auto& image : got) EXPECT_EQ(image, got[0]);
}
