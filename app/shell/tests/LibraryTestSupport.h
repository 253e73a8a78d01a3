#pragma once
// Fixtures of the shell's screens: a phone-sized window under the manual clock,
// and a real photo library seeded with the tuning photos.
#include <Dispatch/NSRunLoop.h>
#include "WembleTestDevice.h"
#include "WembleTestScreens.h"
#include "WembleTestWait.h"
#include <Foundation/NSURL.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/ProcessClock.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHImageManager.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIWindow.h>

#include <gtest/gtest.h>

#include "WembleTestPhotos.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

// A phone-sized off-screen window under the manual clock, standard defaults
// in a temporary folder, and screenshots beside the test binary.
class PhoneScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessClock::useManualClock();
        wembletest::useScreen({375, 667}, 1, UIEdgeInsets{20, 0, 0, 0});
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() / ("wemble-shell-" + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        NSUserDefaults::resetStandardForTesting(dir.string());
        window = wembletest::showWindow();
    }
    void TearDown() override {
        window.reset();
        // Let work already handed to the main queue finish before the test's objects go.
        NSRunLoop::mainRunLoop()->runUntilIdle();
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
        UIDevice::resetProfile();
        ProcessClock::useSystemClock();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    /// A file of the tuning photos.
    static std::string photo(const std::string& name) { return wembletest::photoPath(name); }
    /// Runs the main queue until `done` holds (work arrives from other queues).
    static bool waitFor(const std::function<bool()>& done, double seconds = wembletest::kWaitSeconds) {
        return NSRunLoop::mainRunLoop()->runUntilCondition(done, seconds);
    }
    /// Moves the manual clock in frame steps, running what falls due.
    static void advance(double seconds) {
        for (; seconds > 1e-9; seconds -= 1.0 / 60) ProcessClock::advance(std::min(seconds, 1.0 / 60));
        NSRunLoop::mainRunLoop()->runUntilIdle();
    }

    std::filesystem::path dir;
    std::shared_ptr<UIWindow> window;
};

// PhoneScreenTest with a real photo library in the temporary folder, shared
// for the test's length, access granted.
class LibraryTest : public PhoneScreenTest {
protected:
    void SetUp() override {
        PhoneScreenTest::SetUp();
        library = PHPhotoLibrary::openLibraryAtPath((dir / "Library").string());
        ASSERT_TRUE(library);
        PHPhotoLibrary::setSharedPhotoLibrary(library);
        library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    }
    void TearDown() override {
        window.reset();
        NSRunLoop::mainRunLoop()->runUntilIdle();
        drainImageRequests();
        PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
        library.reset();
        PhoneScreenTest::TearDown();
    }

    /// Adds a file of the tuning photos (a still, or a movie) dated `date`; its identifier.
    std::string add(const std::string& name, double date, bool favorite = false) {
        std::string id;
        bool movie = name.size() > 4 && name.substr(name.size() - 4) == ".avi";
        EXPECT_TRUE(library->performChangesAndWait([&] {
            auto url = NSURL::fileURLWithPath(photo(name));
            auto r = movie ? PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(url)
                           : PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(url);
            r->setCreationDate(date);
            r->setFavorite(favorite);
            id = r->placeholderForCreatedAsset()->localIdentifier();
        }));
        return id;
    }
    /// Waits until the image manager has finished every request made so far:
    /// its two threads take tasks in order, so once two new requests run at
    /// once, all earlier ones are done (no decoding is left running at exit).
    void drainImageRequests() {
        auto any = PHAsset::fetchAssetsWithOptions()->firstObject();
        if (!any) return;
        auto running = std::make_shared<std::atomic<int>>(0);
        auto done = std::make_shared<std::atomic<int>>(0);
        PHImageRequestOptions options;
        options.deliveryMode = PHImageRequestOptionsDeliveryMode::fastFormat;
        for (int i = 0; i < 2; ++i)
            PHImageManager::defaultManager()->requestImageForAsset(
                any, CGSizeMake(8, 8), PHImageContentMode::aspectFit, options,
                [running, done](const std::shared_ptr<UIImage>&, const PHImageResultInfo&) {
                    ++*running;
                    wembletest::eventually([&] { return running->load() >= 2; });
                    ++*done;
                });
        EXPECT_TRUE(wembletest::eventually([&] { return done->load() >= 2; })) << "image requests still running";
    }
    PHAssetRef asset(const std::string& id) { return PHAsset::fetchAssetsWithLocalIdentifiers({id})->firstObject(); }
    std::shared_ptr<PHPhotoLibrary> library;
};
