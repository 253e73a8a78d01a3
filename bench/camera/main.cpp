// Camera side benchmark. The virtual camera plays a clip in real time (30 frames
// a second) and the session manager thins, scales and crops the frames as the
// app's live screen has it do (the preview's image preprocess block included),
// handing each kept frame to a block that does nothing with it: what is measured
// is the CPU time the camera side costs, which the live filter cannot use. Prints
// `name value unit` lines: camera frames and frames delivered in the measured
// time, the process's CPU time per camera frame and per delivered frame, and the longest wall
// time between two delivered frames (the camera's stalls).
//
// Usage: camera [--seconds N] [--every-frame] [--front] [--out FILE] [clip]
//   --seconds N    measured time (default 6), after one second to settle
//   --every-frame  the session keeps every camera frame (30 a second) instead of 15
//   --front        the front camera (mirrored) instead of the back one
//   --out FILE     write the first delivered frame (what the live filter gets) as a PNG
//   clip           a movie for the virtual camera (default: the app's own clip)
#include "bench/BenchSupport.h"
#include "app/pipeline/MQVideoSessionManager.h"
#include "app/rendering/MQLineoGlobals.h"

#include <AVFoundation/AVCaptureDevice.h>
#include <CoreImage/CIImage.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSBundle.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace {

using bench::print;

double cpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }  // every thread of the process

}  // namespace

int main(int argc, char** argv) {
    double seconds = 6;
    bool everyFrame = false, front = false;
    std::string clip, out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::max(1.0, std::atof(argv[++i]));
        else if (a == "--every-frame")
            everyFrame = true;
        else if (a == "--front")
            front = true;
        else if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (!a.empty() && a[0] != '-')
            clip = a;
        else {
            std::printf("usage: camera [--seconds N] [--every-frame] [--front] [--out FILE] [clip]\n");
            return 2;
        }
    }
    setenv("WEMBLE_CAMERA", "virtual", 1);
    if (!clip.empty()) setenv("WEMBLE_VIRTUAL_CAMERA_CLIP", clip.c_str(), 1);
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));

    auto session = MQVideoSessionManager::sharedInstance();
    std::atomic<uint64_t> checksum{0};
    std::atomic<bool> written{out.empty()};
    // The longest wall time between two delivered frames while measuring: a camera that stalls (a
    // clip's picture decoded late) shows here however short the stall is against the whole run.
    std::atomic<bool> measuring{false};
    std::atomic<double> longestGap{0};
    std::chrono::steady_clock::time_point lastDelivery;
    session->setCvProcessBlock([&](IplImage* image) {
        const auto now = std::chrono::steady_clock::now();
        if (measuring.load() && lastDelivery.time_since_epoch().count() != 0)
            longestGap = std::max(longestGap.load(), std::chrono::duration<double>(now - lastDelivery).count());
        lastDelivery = now;
        // Touch the frame as a filter would start to: its first and last bytes.
        checksum += uint8_t(image->imageData[0]) + uint8_t(image->imageData[image->imageSize - 1]);
        if (!written.exchange(true)) cv::imwrite(out, cv::cvarrToMat(image));
    });
    // The live preview sets an image preprocess block that asks the filter wrapper, which hands
    // the image back unless its filter preprocesses raw frames (the live filter does not).
    session->setCiPreprocessBlock([](const CIImageRef& image) { return image; });
    // As the main screen configures the session.
    session->setMaxVideoSize(MQLineoGlobals::CaptureBufferSize());
    session->setAlwaysRawCaptureAt30FPS(true);
    session->setPipelineMode(MQVideoSessionManager::kPipelineModeOpenCV);
    session->setDevicePosition(front ? AVCaptureDevicePositionFront : AVCaptureDevicePositionBack);
    session->setFramesPerSecond(everyFrame ? 30 : MQLineoGlobals::FramesPerSecond());
    session->setCaptureSessionPreset(MQLineoGlobals::CapturePreset());
    if (!session->startCaptureSession()) {
        std::printf("the camera did not start\n");
        return 1;
    }
    auto loop = NSRunLoop::mainRunLoop();
    auto settle = [&](double wall) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wall);
        while (std::chrono::steady_clock::now() < end) {
            loop->runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    settle(1.0);
    const uint64_t raw0 = session->rawFrameCount(), kept0 = session->processedFrameCount();
    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    measuring = true;
    settle(seconds);
    measuring = false;
    const double cpu = cpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const uint64_t raw = session->rawFrameCount() - raw0, kept = session->processedFrameCount() - kept0;
    session->stopCaptureSession();

    print("camera_frames", double(raw), "frames");
    print("delivered_frames", double(kept), "frames");
    print("cpu_per_camera_frame", raw ? cpu * 1000 / double(raw) : 0, "ms");
    print("cpu_per_delivered_frame", kept ? cpu * 1000 / double(kept) : 0, "ms");
    print("cpu_busy", cpu / wall, "cores");
    print("longest_delivery_gap", longestGap.load() * 1000, "ms");
    return checksum.load() == 0xFFFFFFFF ? 1 : 0;  // keeps the touch from being optimised away
}
