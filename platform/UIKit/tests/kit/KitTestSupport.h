#pragma once
// Shared set-up for the view-system tests: a manual clock, a small screen
// at scale 1, and a visible window.

#include "../../src/kit/KitText.h"
#include "WembleTestDevice.h"

#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/ProcessClock.h>
#include <QuartzCore/CATransaction.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIViewController.h>
#include <UIKit/UIWindow.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        setEnvironment();
        ProcessClock::useManualClock();
        wembletest::useScreen({200, 300}, 1, UIEdgeInsets{20, 0, 10, 0});
        window = wembletest::showWindow();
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

/// A KitTest with a folder of its own (named by `prefix`, the process and the test), the data
/// folder inside it, a print server that does not exist (this computer has no printer) and a
/// plain root controller in the window to present from.
class KitSheetTest : public KitTest {
protected:
    explicit KitSheetTest(const char* prefix) : prefix_(prefix) {}
    void setEnvironment() override {
        dir =
            std::filesystem::temp_directory_path() / (prefix_ + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("CUPS_SERVER", (dir / "no-print-server.sock").c_str(), 1);
    }
    void SetUp() override {
        KitTest::SetUp();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        WembleSetDataDirectory((dir / "data").string());
        root = std::make_shared<UIViewController>();
        window->setRootViewController(root);
        window->layoutAndDisplay();
    }
    void TearDown() override {
        root.reset();
        WembleSetDataDirectory("");
        KitTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    /// Runs what is queued, lets a sheet's animation end, and runs what that queued.
    static void drain() {
        NSRunLoop::mainRunLoop()->runUntilIdle();
        advance(0.6);
        NSRunLoop::mainRunLoop()->runUntilIdle();
    }
    std::filesystem::path dir;
    std::shared_ptr<UIViewController> root;

private:
    std::string prefix_;
};
