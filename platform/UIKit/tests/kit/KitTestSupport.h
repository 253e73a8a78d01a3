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
        setEnvironment();
        ProcessClock::useManualClock();
        UIDeviceProfile p;
        p.screenSize = {200, 300};
        p.scale = p.nativeScale = 1;
        p.safeAreaPortrait = {20, 0, 10, 0};
        UIDevice::setProfile(p);
        window = std::make_shared<UIWindow>();
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
        // The window started the text set-up on a worker; it ends before the test begins.
        kit::waitForTextWarmUp();
    }
    /// Sets the variables a fixture's libraries read (the print server, the desktop's
    /// folders), before the window starts any thread: a setenv that adds a name moves the
    /// environment's array, which a reader on another thread may be walking. They stay set
    /// for the process (a later test's value replaces them in place), never unset while
    /// threads run.
    virtual void setEnvironment() {}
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
