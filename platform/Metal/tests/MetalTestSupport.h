#pragma once
// Shared set-up for the Metal and GL view tests: a manual clock, a small
// screen at scale 1, a visible window, and a test picture.

#include <CoreImage/CIImage.h>
#include <CoreImage/CIVector.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIWindow.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

class MetalViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessClock::useManualClock();
        UIDeviceProfile p;
        p.screenSize = {200, 300};
        p.scale = p.nativeScale = 1;
        UIDevice::setProfile(p);
        window = std::make_shared<UIWindow>();
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        UIDevice::resetProfile();
        ProcessClock::useSystemClock();
    }

    static CIImageRef solid(double r, double g, double b, CGRect rect, double a = 1) {
        return CIImage::imageWithColor(CIColor(r, g, b, a))->imageByCroppingToRect(rect);
    }
    /// A w × h picture whose quadrants tell up from down and left from right
    /// (Core Image counts y from the bottom): top left red, top right blue,
    /// bottom half green.
    static CIImageRef quadrants(double w, double h) {
        auto top = solid(1, 0, 0, CGRectMake(0, h / 2, w / 2, h / 2))
                       ->imageByCompositingOverImage(solid(0, 0, 1, CGRectMake(w / 2, h / 2, w / 2, h / 2)));
        return top->imageByCompositingOverImage(solid(0, 1, 0, CGRectMake(0, 0, w, h / 2)));
    }
    /// The window's colour at a point as 0xRRGGBB, from the last render.
    uint32_t rgbAt(double x, double y) const { return window->renderedColorAtPoint(CGPointMake(x, y)) & 0xFFFFFF; }
    /// Writes the window to build/test-screens/<name>.png for a look.
    void screenshot(const std::string& name) const {
        std::filesystem::create_directories("test-screens");
        EXPECT_TRUE(window->writeScreenshot("test-screens/" + name + ".png"));
    }

    std::shared_ptr<UIWindow> window;
};
