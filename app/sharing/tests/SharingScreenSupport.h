#pragma once
// The sharing screen in an off-screen window: a phone-sized profile, the
// screen as the window's root, helpers that step the manual clock through the
// main run loop, touch the screen, write screenshots, and read the library.

#include "SharingTestSupport.h"
#include "WembleTestDevice.h"
#include "WembleTestRunLoop.h"
#include "WembleTestScreens.h"
#include "app/sharing/SharingViewController.h"
#include "app/rendering/MQLineoFilterManager.h"
#include "app/rendering/MQVideoLineoFilterAbstract.h"
#include "app/sharing/SharingViewHandler.h"

#include <Photos/PHAsset.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHFetchOptions.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIWindow.h>

#include <filesystem>

namespace sharingtest {

/// Where the screenshots go: the build tree's test-screens folder (kept for looking at).
inline std::string screenshotPath(const std::string& name) {
    return wembletest::screenshotPath("sharing-" + name + ".png");
}

/// The shared filter manager with the live filter on a style, whole frame, copied to the export
/// filter and settled on the test's clock.
inline std::shared_ptr<MQLineoFilterManager> styledManager() {
    auto manager = MQLineoFilterManager::sharedFilterManager();
    manager->filterWrapper()->useFilterName("CEL");
    if (manager->filterWrapper()->aspectRatio() != kMQLineoAspectRatioFullFrame)
        manager->filterWrapper()->setAspectRatio(kMQLineoAspectRatioFullFrame);
    manager->copyLiveFilterStateToExportFilter();
    ProcessClock::advance(1.0);
    return manager;
}

class SharingScreenTest : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        wembletest::useScreen({375, 667}, 2);
        SharingViewController::resetProcessWideStateForTesting();
        window = wembletest::showWindow();
    }
    void TearDown() override {
        if (screen && screen->isViewLoaded()) screen->viewWillDisappear(false);
        window.reset();
        screen.reset();
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
        UIDevice::resetProfile();
        SharingTest::TearDown();
    }
    /// The screen configured as the camera screen's segue does, shown in the window.
    void show(const std::string& segue, const std::shared_ptr<SharingViewHandler>& handler) {
        screen = SharingViewController::make();
        ASSERT_TRUE(screen->configureForSegue(segue));
        screen->setDelegate(handler);
        screen->setDataSource(handler);
        window->setRootViewController(screen);
        run(0.05);
    }
    /// Steps the clock in frames through the main run loop.
    static void run(double seconds) { wembletest::runMainLoop(seconds, 30); }
    /// Steps the clock and waits for other queues, until the condition holds (at most `wallSeconds`).
    static bool runUntil(const std::function<bool()>& condition, double wallSeconds = wembletest::kWaitSeconds) {
        for (double waited = 0; waited < wallSeconds; waited += 0.05) {
            if (condition()) return true;
            run(0.05);
            NSRunLoop::mainRunLoop()->runUntilCondition(condition, 0.05);
        }
        return condition();
    }
    /// The centre of a view in window coordinates.
    CGPoint centreOf(const std::shared_ptr<UIView>& v) const {
        const CGRect r = v->convertRectToView(v->bounds(), window.get());
        return CGPointMake(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    }
    void tapView(const std::shared_ptr<UIView>& v) {
        window->tap(centreOf(v));
        run(0.05);
    }
    /// A drag in a few moves (window coordinates).
    void drag(CGPoint a, CGPoint b, int steps = 8) {
        wembletest::drag(*window, a, b, steps, 30);
        run(0.05);
    }
    void screenshot(const std::string& name) { EXPECT_TRUE(window->writeScreenshot(screenshotPath(name))); }

    /// Assets of the app's album, and of the whole library.
    static size_t albumCount() {
        PHFetchOptions byTitle;
        byTitle.setPredicate(PHPredicate::titleEquals(SharingViewHandler::albumName()));
        auto albums = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album,
                                                                       PHAssetCollectionSubtype::albumRegular, byTitle);
        return albums->count() ? PHAsset::fetchAssetsInAssetCollection(albums->firstObject())->count() : 0;
    }
    static size_t libraryCount() { return PHAsset::fetchAssetsWithOptions()->count(); }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<SharingViewController> screen;
};

}  // namespace sharingtest
