#pragma once
// Shared set-up of the sharing tests: a private data folder and photo library,
// the app's bundle, the manual clock, a phone-sized screen, and frames and
// clips made from the test photographs.

#include "app/pipeline/MQVideoBuffer.h"
#include "app/pipeline/MQVideoBufferFrame.h"

#include <CoreImage/CIImage.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/ProcessClock.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIImage.h>

#include <opencv2/core/core_c.h>

#include <gtest/gtest.h>

#include "WembleTestPhotos.h"
#include "WembleTestWait.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cstring>

namespace sharingtest {

/// A data folder of the test's own, with its "tmp" and "Documents" folders.
struct DataFolder {
    std::filesystem::path root;
    DataFolder() {
        char tmpl[] = "/tmp/wemble-sharing-XXXXXX";
        root = mkdtemp(tmpl);
        std::filesystem::create_directories(root / "tmp");
        std::filesystem::create_directories(root / "Documents");
        WembleSetDataDirectory(root.string());
    }
    ~DataFolder() {
        WembleSetDataDirectory("");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path tmp() const { return root / "tmp"; }
};

using wembletest::photoPath;

/// A BGRA frame of `size` holding the photograph, as the camera records it.
inline MQVideoBufferFrameRef photoFrame(CGSize size, const char* photo = "leuvenB.jpg", int64_t orientation = 3) {
    auto image = UIImage::imageWithContentsOfFile(photoPath(photo));
    auto frame = MQVideoIplImageBufferFrame::initWithSize(size, 8, 4);
    frame->setOrientation(orientation);
    frame->frameAsImageCV();
    if (image) frame->setFrame(CIImage::imageWithUIImage(image));
    return frame;
}

/// Every byte of the frame's picture set to `value` (a marker a test reads back).
inline void fillFrame(const MQVideoBufferFrameRef& frame, uint8_t value) {
    IplImage* image = frame->frameAsImageCV();
    for (int y = 0; y < image->height; ++y)
        std::memset(image->imageData + y * image->widthStep, value, size_t(image->width) * 4);
}

inline uint8_t frameMarker(const MQVideoBufferFrameRef& frame) {
    IplImage* image = frame ? frame->frameAsImageCV() : nullptr;
    return image ? uint8_t(image->imageData[0]) : 0;
}

/// A recording ring of `seconds` at 15 frames a second holding `count` frames
/// marked 1, 2, 3, … (frame k carries k + 1).
inline MQDoubleVideoBufferRef recordedRing(int count, CGSize size = CGSizeMake(64, 48), double seconds = 10) {
    IplImage* header = cvCreateImageHeader(cvSize(int(size.width), int(size.height)), 8, 4);
    auto holder = MQDoubleVideoBuffer::initWithImageHeader(header, 15, seconds);
    cvReleaseImageHeader(&header);
    for (int k = 0; k < count; ++k) {
        auto frame = holder->preProcessedVideoBuffer()->retrieveNextFrame();
        fillFrame(frame, uint8_t(k + 1));
        frame->setOrientation(3);
    }
    return holder;
}

/// The fixture: own folders and library, the app bundle, a manual clock.
class SharingTest : public ::testing::Test {
protected:
    void SetUp() override {
        NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
        NSUserDefaults::resetStandardForTesting((data.root / "config").string());
        library = PHPhotoLibrary::openLibraryAtPath((data.root / "PhotoLibrary").string());
        PHPhotoLibrary::setSharedPhotoLibrary(library);
        ProcessClock::useManualClock();
    }
    void TearDown() override {
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
        PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
        ProcessClock::useSystemClock();
    }
    /// Runs the main loop until the condition holds (work from other queues), at most `seconds` of wall time.
    static bool waitFor(const std::function<bool()>& condition, double seconds = wembletest::kWaitSeconds) {
        // In short slices: another queue may change the condition without posting to the main queue.
        for (double waited = 0; waited < seconds; waited += 0.02) {
            if (NSRunLoop::mainRunLoop()->runUntilCondition(condition, 0.02)) {
                NSRunLoop::mainRunLoop()->runUntilIdle();
                return true;
            }
        }
        return condition();
    }
    DataFolder data;
    PHPhotoLibraryRef library;
};

}  // namespace sharingtest
