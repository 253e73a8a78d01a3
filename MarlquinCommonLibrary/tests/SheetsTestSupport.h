#pragma once
// Shared set-up for the sheets' tests: a phone screen (390 × 844 at scale 1),
// a manual clock, a window with a host screen, and private folders for the
// per-user data, the defaults and the photo library (seeded with real photos).

#include <Dispatch/NSRunLoop.h>
#include "WembleTestScreens.h"
#include <CoreGraphics/CGImage.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/ProcessClock.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIViewController.h>
#include <UIKit/UIWindow.h>

#include <gtest/gtest.h>

#include "WembleTestDevice.h"
#include "WembleTestLibrary.h"
#include "WembleTestPhotos.h"
#include "WembleTestRunLoop.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace sheetstest {

/// The image's pixel at (x, y) from its top left, as 0xRRGGBB.
inline uint32_t pixel(const std::shared_ptr<UIImage>& image, size_t x, size_t y) {
    auto rgba = CGImageCopyRGBA(image->CGImage());
    const uint8_t* p = rgba.data() + (y * CGImageGetWidth(image->CGImage()) + x) * 4;
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

}  // namespace sheetstest

class SheetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessClock::useManualClock();
        wembletest::useScreen({390, 844}, 1, UIEdgeInsets{0, 0, 0, 0});
        dir =
            std::filesystem::temp_directory_path() / ("wemble-sheets-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "data");
        WembleSetDataDirectory((dir / "data").string());
        NSUserDefaults::resetStandardForTesting((dir / "defaults").string());
        // Before the window starts any thread (see TearDown).
        setenv("CUPS_SERVER", (dir / "no-print-server.sock").c_str(), 1);
        // A private desktop with one picture viewer, for the open-in menu.
        for (const char* v : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
            std::filesystem::path p = dir / "xdg" / v;
            std::filesystem::create_directories(p);
            setenv(v, p.c_str(), 1);
        }
        std::filesystem::create_directories(dir / "xdg" / "XDG_DATA_HOME" / "applications");
        std::ofstream(dir / "xdg" / "XDG_DATA_HOME" / "applications" / "picture-viewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Picture Viewer\nExec=true %f\n"
               "MimeType=image/png;image/jpeg;application/pdf;video/quicktime;\n";
        library = PHPhotoLibrary::openLibraryAtPath((dir / "Library").string());
        ASSERT_TRUE(library);
        PHPhotoLibrary::setSharedPhotoLibrary(library);
        library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
        window = wembletest::showWindow();
        host = std::make_shared<UIViewController>();
        window->setRootViewController(host);
        window->layoutAndDisplay();
    }
    void TearDown() override {
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
        host.reset();
        window.reset();
        PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
        library.reset();
        // The print server and desktop folders set before the window's threads started stay
        // set: the environment does not change while threads may read it.
        WembleSetDataDirectory("");
        UIDevice::resetProfile();
        ProcessClock::useSystemClock();
        // Work a test started without a completion (a plain save) may still close the store
        // on another thread: removal tries again rather than fail the test.
        for (int i = 0; i < 20; ++i) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
            if (!ec) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    /// Steps the manual clock through the main run loop.
    static void run(double seconds) { wembletest::runMainLoop(seconds); }
    /// Runs the main queue until `done` holds; the work behind it runs on the
    /// library's own threads, so this waits in real time, at most 20 s.
    static bool waitFor(const std::function<bool()>& done) { return wembletest::waitOnMainLoop(done, 20); }
    /// Runs the main queue for a short real time, for work that should not come.
    static void settle() {
        for (int i = 0; i < 40; ++i) {
            NSRunLoop::mainRunLoop()->runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string addPhoto(const std::string& name, double date) {
        return wembletest::addPhotoFile(*library, wembletest::photoPath(name), date);
    }

    std::filesystem::path dir;
    std::shared_ptr<PHPhotoLibrary> library;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> host;
};
