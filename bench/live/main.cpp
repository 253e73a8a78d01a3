// Live path benchmark. The virtual camera plays a clip in real time (30 frames
// a second); the camera session thins and crops the frames as the app does and
// hands them to the preview view, which renders them through the app's live
// line filter in one style after another and draws them into a Metal preview in
// an off-screen window. Prints one `name value unit` line per figure, per style
// and overall: frames delivered by the session, frames rendered and dropped
// (frames a newer one replaced before they were rendered), rendered frames a
// second, and the latency from a frame's capture time to its drawing being
// presented to the window's preview layer (median and 95th percentile).
//
// Usage: live [--threads N] [--frames N] [--style NAME] [--every-frame] [--out DIR] [clip]
//   --threads N    render threads (default 2)
//   --frames N     frames delivered per style (default 45: three seconds at 15 a second)
//   --style NAME   only this style (repeatable; default every style of the set)
//   --every-frame  also run with the session keeping every camera frame (30 a second)
//                  (on by default with 8 threads or more)
//   --out DIR      write a screenshot of the window per style
//   clip           a movie for the virtual camera (default: the app's own clip)
#include "MQLineoFilterManager.h"
#include "MQLineoGlobals.h"
#include "MQVideoLineoFilter029.h"
#include "MQVideoSessionManager.h"
#include "MQVideoView.h"

#include <AVFoundation/AVCaptureSession.h>
#include <CoreImage/CIContext.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIWindow.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

void print(const std::string& name, double value, const char* unit) {
    std::printf("%s %.3f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double at = p * double(v.size() - 1);
    const size_t i = size_t(at);
    const double f = at - double(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

struct Run {
    uint64_t delivered = 0, rendered = 0, drawn = 0;
    double seconds = 0;
    std::vector<double> latencyMs;
};

struct Latencies {
    std::mutex mutex;
    std::vector<double> ms;
};

void report(const std::string& prefix, const Run& r) {
    print(prefix + "_frames_delivered", double(r.delivered), "frames");
    print(prefix + "_frames_rendered", double(r.rendered), "frames");
    print(prefix + "_frames_dropped", double(r.delivered > r.rendered ? r.delivered - r.rendered : 0), "frames");
    print(prefix + "_rendered_fps", r.seconds > 0 ? double(r.rendered) / r.seconds : 0, "fps");
    print(prefix + "_latency_median", percentile(r.latencyMs, 0.5), "ms");
    print(prefix + "_latency_p95", percentile(r.latencyMs, 0.95), "ms");
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 2, frames = 45;
    bool everyFrame = false;
    std::vector<std::string> styles;
    std::string clip, outDir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--frames" && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else if (a == "--style" && i + 1 < argc)
            styles.push_back(argv[++i]);
        else if (a == "--every-frame")
            everyFrame = true;
        else if (a == "--out" && i + 1 < argc)
            outDir = argv[++i];
        else if (!a.empty() && a[0] != '-')
            clip = a;
        else {
            std::printf("usage: live [--threads N] [--frames N] [--style NAME] [--every-frame] [--out DIR] [clip]\n");
            return 2;
        }
    }
    if (threads >= 8) everyFrame = true;

    // A private defaults file, so the benchmark leaves the user's style order alone.
    const auto home = std::filesystem::temp_directory_path() / ("live-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    NSUserDefaults::resetStandardForTesting(home.string());
    setenv("WEMBLE_CAMERA", "virtual", 1);
    if (!clip.empty()) setenv("WEMBLE_VIRTUAL_CAMERA_CLIP", clip.c_str(), 1);
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    CIContext::setThreadCount(threads);
    print("threads", threads, "threads");

    auto manager = MQLineoFilterManager::sharedFilterManager();
    auto filter = manager->filterWrapper();
    auto session = MQVideoSessionManager::sharedInstance();
    auto window = std::make_shared<UIWindow>();
    auto view = MQVideoView::make(window->bounds(), session);
    window->addSubview(view);
    window->makeKeyAndVisible();
    // As the main screen configures the session.
    session->setMaxVideoSize(MQLineoGlobals::CaptureBufferSize());
    session->setAlwaysRawCaptureAt30FPS(true);
    session->setPipelineMode(1);
    session->setDevicePosition(1);
    session->setFramesPerSecond(MQLineoGlobals::FramesPerSecond());
    session->setCaptureSessionPreset(MQLineoGlobals::CapturePreset());
    view->setFilterWrapper(filter);

    Latencies latencies;
    view->setFrameDrawnHandler([&latencies](double captureTime) {
        const double ms = (ProcessClock::mediaTime() - captureTime) * 1000.0;
        std::lock_guard<std::mutex> lock(latencies.mutex);
        latencies.ms.push_back(ms);
    });
    view->start();
    auto loop = NSRunLoop::mainRunLoop();
    // Warm up: the first frames pay for decoding the clip and making buffers.
    const uint64_t warm = session->processedFrameCount() + 15;
    loop->runUntilCondition([&] { return session->processedFrameCount() >= warm; }, 60);

    if (styles.empty())
        for (const auto& s : manager->filterSettings()) styles.push_back(s->filterName());

    auto measure = [&](const std::string& style) {
        filter->useFilterName(style);
        const uint64_t d0 = session->processedFrameCount(), r0 = view->renderedFrameCount(),
                       w0 = view->drawnFrameCount();
        {
            std::lock_guard<std::mutex> lock(latencies.mutex);
            latencies.ms.clear();
        }
        const double t0 = ProcessClock::mediaTime();
        loop->runUntilCondition([&] { return session->processedFrameCount() >= d0 + uint64_t(frames); }, 120);
        // Let the frame in flight finish, then count.
        loop->runUntilCondition(
            [&] {
                return view->renderedFrameCount() >= r0 + 1 && view->drawnFrameCount() == view->renderedFrameCount();
            },
            2);
        Run r;
        r.seconds = ProcessClock::mediaTime() - t0;
        r.delivered = session->processedFrameCount() - d0;
        r.rendered = view->renderedFrameCount() - r0;
        r.drawn = view->drawnFrameCount() - w0;
        std::lock_guard<std::mutex> lock(latencies.mutex);
        r.latencyMs = latencies.ms;
        return r;
    };

    auto pass = [&](const std::string& label) {
        Run all;
        bool keepsRate = true;
        const double rate = double(session->framesPerSecond());
        for (const auto& style : styles) {
            Run r = measure(style);
            report(label + "_" + style, r);
            if (!outDir.empty()) {
                std::filesystem::create_directories(outDir);
                window->writeScreenshot(outDir + "/" + label + "_" + style + ".png");
            }
            // Every delivered frame rendered, at the session's rate (5 % slack for timing).
            if (r.rendered < r.delivered || double(r.rendered) / r.seconds < rate * 0.95) keepsRate = false;
            all.delivered += r.delivered, all.rendered += r.rendered, all.drawn += r.drawn;
            all.seconds += r.seconds;
            all.latencyMs.insert(all.latencyMs.end(), r.latencyMs.begin(), r.latencyMs.end());
        }
        report(label + "_overall", all);
        print(label + "_keeps_" + std::to_string(int(rate)) + "fps", keepsRate ? 1 : 0, "bool");
    };

    pass("live" + std::to_string(MQLineoGlobals::FramesPerSecond()));
    if (everyFrame) {
        session->setFramesPerSecond(30);
        pass("live30");
    }
    // No render may still run on the view's queue when the program's statics go.
    view->stopAndFinishRendering();
    std::filesystem::remove_all(home);
    return 0;
}
