#pragma once
// Shared set-up for the Metal and GL view tests: the view system's test
// window (manual clock, small screen at scale 1) and a test picture.

#include "../../UIKit/tests/kit/KitTestSupport.h"
#include "WembleTestScreens.h"

#include <CoreImage/CIImage.h>
#include <CoreImage/CIVector.h>

#include <cstdint>
#include <filesystem>
#include <string>

class MetalViewTest : public KitTest {
protected:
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
        EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath(name + ".png")));
    }
};
