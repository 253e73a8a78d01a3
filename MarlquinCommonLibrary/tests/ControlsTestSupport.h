#pragma once
// Shared set-up for the controls' tests: a manual clock, a phone-sized screen
// at scale 1 and a visible white window; helpers that step the clock through
// the main run loop (so timers, delayed performs, display links and
// animations fire in order) and drive touches.

#include "WembleTestDevice.h"
#include "WembleTestRunLoop.h"

#include <Dispatch/NSRunLoop.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIView.h>
#include <UIKit/UIWindow.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

/// "prefix" followed by n.
inline std::string numbered(const char* prefix, long n) {
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

/// A 28 × 28 icon: an opaque black disc of diameter 20 on transparency.
inline std::shared_ptr<UIImage> discIcon(CGFloat side = 28, CGFloat diameter = 20) {
    UIGraphicsImageRenderer renderer(CGSizeMake(side, side));
    return renderer.imageWithActions([&](UIGraphicsImageRendererContext& r) {
        CGContextSetRGBFillColor(r.CGContext(), 0, 0, 0, 1);
        CGContextFillEllipseInRect(r.CGContext(),
                                   CGRectMake((side - diameter) / 2, (side - diameter) / 2, diameter, diameter));
    });
}

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessClock::useManualClock();
        wembletest::useScreen({375, 600}, 1);
        window = wembletest::showWindow();
        root = UIView::make(CGRectMake(0, 0, 375, 600));
        window->addSubview(root);
    }
    void TearDown() override {
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
        root.reset();
        window.reset();
        UIDevice::resetProfile();
        ProcessClock::useSystemClock();
    }
    /// Steps the clock in frames through the main run loop.
    static void run(double seconds) { wembletest::runMainLoop(seconds); }
    /// A drag from a to b in a few moves (window coordinates).
    void drag(CGPoint a, CGPoint b, int steps = 6) { wembletest::drag(*window, a, b, steps, 60); }
    static uint32_t rgb(uint32_t argb) { return argb & 0xFFFFFF; }
    /// Channel distance between two 0xRRGGBB colours.
    static int colourDistance(uint32_t a, uint32_t b) {
        int d = 0;
        for (int shift = 0; shift < 24; shift += 8)
            d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        return d;
    }
    /// Keeps the rendered window as a PNG when WEMBLE_SCREENSHOT_DIR is set.
    void keepScreenshot(const std::string& name) {
        if (const char* dir = std::getenv("WEMBLE_SCREENSHOT_DIR"))
            window->writeScreenshot(std::string(dir) + "/" + name);
    }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> root;
};
