#pragma once
// Shared by the pipeline tests: virtual cameras under the manual clock, frames
// made from a drawing, and a bundle pointing at the app's resources.
#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVCaptureSettings.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSBundle.h>
#include <Foundation/ProcessClock.h>
#include <gtest/gtest.h>

#include "capture/CaptureBackend.h"
#include "WembleTestWait.h"

#include <cstdlib>
#include <functional>
#include <string>

namespace pipeline_test {

/// A BGRA frame whose pixel (x, y) is (x mod 256, y mod 256, tag, 255).
inline CMSampleBufferRef frame(int width, int height, uint8_t tag = 0) {
    CVPixelBufferRef pixels;
    CVPixelBufferCreate(size_t(width), size_t(height), kCVPixelFormatType_32BGRA, nullptr, &pixels);
    CVPixelBufferLockBaseAddress(pixels, 0);
    auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(pixels));
    const size_t stride = CVPixelBufferGetBytesPerRow(pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = base + size_t(y) * stride + size_t(x) * 4;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = tag, p[3] = 255;
        }
    CVPixelBufferUnlockBaseAddress(pixels, 0);
    CMSampleBufferRef sample;
    CMSampleTimingInfo timing{};
    CMSampleBufferCreateReadyWithImageBuffer(pixels, nullptr, timing, &sample);
    return sample;
}

/// Virtual cameras playing the app's clip, the manual clock, the app's bundle.
class CameraFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AVCaptureSettings::setCameraForTesting("virtual");
        AVCaptureSettings::setVirtualCameraClipForTesting("");
        AVCaptureSettings::setAuthorizationForTesting(std::nullopt);
        NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
        capture::resetDevicesForTesting();
        AVCaptureDevice::resetAuthorizationForTesting();
        ProcessClock::useManualClock();
    }
    void TearDown() override {
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
        capture::resetDevicesForTesting();
        AVCaptureSettings::resetForTesting();
        ProcessClock::useSystemClock();
    }
    /// Waits (wall time, bounded) until the queue has run everything given to it so far.
    static void drain(const dispatch_queue_t& queue) {
        if (queue) dispatch_sync(queue, [] {});
    }
    /// Runs the main loop until the condition holds, looking again every 20 ms of wall time (work on
    /// other threads changes it without waking the loop); false after `seconds`.
    static bool waitUntil(const std::function<bool()>& condition, double seconds = wembletest::kWaitSeconds) {
        for (int i = 0; i < int(seconds / 0.02); ++i)
            if (NSRunLoop::mainRunLoop()->runUntilCondition(condition, 0.02)) return true;
        return condition();
    }
    static void unplug(const AVCaptureDeviceRef& camera) {
        auto control = std::dynamic_pointer_cast<capture::VirtualCameraControl>(camera->backend());
        ASSERT_TRUE(control);
        control->disconnect();
    }
};

}  // namespace pipeline_test
