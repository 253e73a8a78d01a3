#pragma once
// Shared set-up for MarlquinCommonUI's tests: a private folder for the user
// defaults, the cloud store and the per-user data (Documents, tmp), a manual
// clock, UTC date texts in American English, and (for screens) a visible
// window with a root controller; helpers that step the clock through the main
// run loop.

#include <Dispatch/NSRunLoop.h>
#include "WembleTestRunLoop.h"
#include "WembleTestScreens.h"
#include "WembleTestWait.h"
#include <Foundation/NSFileManager.h>
#include <Foundation/NSUbiquitousKeyValueStore.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIViewController.h>
#include <UIKit/UIWindow.h>

#include "MarlquinCommonUI/helpers/MQDateHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <functional>
#include <string>

/// A w × h picture at scale 1 filled with the colour (red, green, blue); `over`, when given, draws on it next.
inline UIImageRef filledPicture(CGFloat w, CGFloat h, CGFloat r, CGFloat g, CGFloat b,
                                const std::function<void(const CGContextRef&)>& over = nullptr) {
    auto format = UIGraphicsImageRendererFormat::defaultFormat();
    format->scale = 1;
    UIGraphicsImageRenderer renderer(CGSizeMake(w, h), format);
    return renderer.imageWithActions([&](UIGraphicsImageRendererContext& ctx) {
        CGContextSetRGBFillColor(ctx.CGContext(), r, g, b, 1);
        CGContextFillRect(ctx.CGContext(), CGRectMake(0, 0, w, h));
        if (over) over(ctx.CGContext());
    });
}

class CommonUITest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/wemble-commonui-XXXXXX";
        dir = mkdtemp(pattern);
        WembleSetDataDirectory(dir + "/data");
        WembleSetConfigDirectory(dir + "/config");
        NSUserDefaults::resetStandardForTesting(dir + "/config");
        NSUbiquitousKeyValueStore::resetDefaultStoreForTesting(dir + "/config");
        ProcessClock::useManualClock();
        MQDateHelper::setTimeZone("UTC");
        MQDateHelper::setLocale("en_US");
    }
    void TearDown() override {
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
        controller.reset();
        if (window) window->setRootViewController(nullptr);
        window.reset();
        UIDevice::resetProfile();
        ProcessClock::useSystemClock();
        MQDateHelper::setTimeZone("");
        MQDateHelper::setLocale("");
        WembleSetDataDirectory("");
        WembleSetConfigDirectory("");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    /// A key window of the phone profile at scale 1 whose root is `root` (a plain controller when none).
    void showWindow(std::shared_ptr<UIViewController> root = nullptr) {
        UIDeviceProfile p;
        p.scale = p.nativeScale = 1;
        UIDevice::setProfile(p);
        window = std::make_shared<UIWindow>();
        window->setBackgroundColor(UIColor::whiteColor());
        controller = root ? root : std::make_shared<UIViewController>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        run(0.05);
    }
    /// Steps the clock in frames through the main run loop.
    static void run(double seconds) { wembletest::runMainLoop(seconds); }
    /// Waits for work finished on other queues, draining the main queue
    /// meanwhile (bounded by the suite's generous wait: a busy machine encodes slowly).
    static bool waitFor(const std::function<bool()>& pred) { return wembletest::waitOnMainLoop(pred); }
    std::string documents() const { return dir + "/data/Documents"; }
    /// Where screenshots go: test-screens/commonui-<name>.png in the build folder.
    static std::string screenshotPath(const std::string& name) {
        return wembletest::screenshotPath("commonui-" + name + ".png");
    }

    std::string dir;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> controller;
};
