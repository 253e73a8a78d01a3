#pragma once
// Shared set-up for the view-system tests: a manual clock, a small screen
// at scale 1, and a visible window.

#include "../../src/kit/KitText.h"

#include <Foundation/ProcessClock.h>
#include <QuartzCore/CATransaction.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIWindow.h>

#include <gtest/gtest.h>

#include <cstdint>

class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessClock::useManualClock();
        UIDeviceProfile p;
        p.screenSize = {200, 300};
        p.scale = p.nativeScale = 1;
        p.safeAreaPortrait = {20, 0, 10, 0};
        UIDevice::setProfile(p);
        window = std::make_shared<UIWindow>();
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
        // The window started the text set-up on a worker, and the font
        // libraries read the environment there. Tests set variables next, and
        // a setenv that adds a name moves the environment's array, which a
        // reader on another thread may be walking: the set-up finishes first.
        kit::waitForTextWarmUp();
    }
    void TearDown() override {
        window.reset();
        UIDevice::resetProfile();
        ProcessClock::useSystemClock();
    }
    /// Moves the clock in small steps so timers and animations fire in order.
    static void advance(double seconds, double step = 1.0 / 60) {
        while (seconds > 1e-9) {
            double d = std::min(step, seconds);
            ProcessClock::advance(d);
            seconds -= d;
        }
    }
    static uint32_t rgb(uint32_t argb) { return argb & 0xFFFFFF; }
    std::shared_ptr<UIWindow> window;
};
