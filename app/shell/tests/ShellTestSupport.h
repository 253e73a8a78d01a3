/*
 * Lets tests move time by hand and read back what a capture screen asked of its delegate.
 * ClockFixture swaps in the app's resources and a manual clock, and work queued on the main run
 * loop then runs when a test calls advance() or settle(). RecordingDelegate turns calls into short
 * words in one list, which take() hands out and empties.
 */
#pragma once
// Shared by the camera screen's tests: the manual clock, the app's bundle, a
// window to put views in, and a capture delegate that records what it hears.
#include "app/shell/camera/CaptureViewControllerDelegate.h"

#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSBundle.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIWindow.h>
#include <gtest/gtest.h>

#include "WembleTestWait.h"

#include <string>
#include <vector>

namespace shell_test {

class ClockFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
        ProcessClock::useManualClock();
    }
    void TearDown() override {
        // Dropped while the manual clock is still in place, so that work queued by one test cannot
        // run in the next.
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
        ProcessClock::useSystemClock();
    }
    static void advance(double seconds) { NSRunLoop::mainRunLoop()->advanceClockAndRun(seconds); }
    static void settle() { NSRunLoop::mainRunLoop()->runUntilIdle(); }
};

/// Records every capture call in order; answers as told.
class RecordingDelegate : public CaptureViewControllerDelegate {
public:
    std::vector<std::string> calls;
    bool allowPress = true, allowRecord = true;
    double duration = 10;

    // The comma operator logs first and then answers, so a refused press is recorded too.
    bool shouldPressCaptureButton() override { return log("press"), allowPress; }
    bool shouldPressCaptureButtonToRecordVideo() override { return log("may-record"), allowRecord; }
    void didBeginPressCaptureButtonToRecordVideo() override { log("begin-clip"); }
    void didPressCaptureButtonToTakePhoto() override { log("photo"); }
    void didEndPressCaptureButtonToRecordVideo() override { log("end-clip"); }
    // Asking for the duration or the styles leaves no entry in the list.
    double getRecordDuration() override { return duration; }
    void didPressFlipCameraButton() override { log("flip"); }
    void didPressShareButton() override { log("share"); }
    // The type is appended as a number: type 2 gives "option2".
    void didPressOptionsButton(CaptureOptionsButton*, long type) override { log("option" + std::to_string(type)); }
    void updateOptionsButton(CaptureOptionsButton*, long type) override { log("update" + std::to_string(type)); }
    void didChangePanel(long index) override { log("panel" + std::to_string(index)); }
    void selectStyleNamed(const std::string& name) override { log("style:" + name); }
    std::vector<StyleUIModelRef> stylesForUIWithReset(bool) override { return styles; }
    std::vector<StyleUIModelRef> styles;

    /// The calls so far, then forgets them.
    std::vector<std::string> take() {
        auto out = calls;
        calls.clear();
        return out;
    }

private:
    void log(const std::string& s) { calls.push_back(s); }
};

}  // namespace shell_test
