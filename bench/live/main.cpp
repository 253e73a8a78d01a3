// Live path benchmark. The virtual camera plays a clip in real time (30 frames
// a second); the camera session thins and crops the frames as the app does and
// hands them to the preview view, which renders them through the app's live
// line filter in one style after another and draws them into a Metal preview in
// an off-screen window. The main thread runs as the app's window host does: a
// turn of the main loop and a composite of the window every 16 ms, sooner when a
// new picture was presented.
//
// Each style is measured over a fixed number of delivered frames (the frames the
// session kept after thinning), each followed by capture time: frames drawn into
// the preview and frames dropped (delivered but never drawn: a newer one replaced
// them before they were rendered), drawn frames a second of camera time, the
// latency from a frame's capture time to its drawing being presented to the
// preview's layer and to the composite of the window that first shows it (median
// and 95th percentile), frames shown (drawn frames a composite showed), and the
// process's CPU time per frame drawn while the style ran. Prints one `name value unit` line per figure,
// per style and overall.
//
// Usage: live [--threads N] [--frames N] [--style NAME] [--every-frame] [--out DIR] [clip]
//   --threads N    render threads (default 2)
//   --frames N     frames delivered per style (default 45: three seconds at 15 a second)
//   --style NAME   only this style (repeatable; default every style of the set)
//   --every-frame  also run with the session keeping every camera frame (30 a second)
//                  (on by default with 8 threads or more)
//   --out DIR      write a screenshot of the window per style
//   clip           a movie for the virtual camera (default: the app's own clip)
#include "bench/BenchSupport.h"
#include "app/rendering/MQLineoFilterManager.h"
#include "app/rendering/MQLineoGlobals.h"
#include "app/rendering/MQVideoLineoFilter029.h"
#include "app/pipeline/MQVideoSessionManager.h"
#include "app/pipeline/MQVideoView.h"

#include <AVFoundation/AVCaptureSession.h>
#include <CoreImage/CIContext.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/ProcessClock.h>
#include <QuartzCore/CACompositePacer.h>
#include <QuartzCore/CATextureLayer.h>
#include <UIKit/UIWindow.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::print;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double at = p * double(v.size() - 1);
    const size_t i = size_t(at);
    const double f = at - double(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

double cpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }  // every thread of the process

/// What became of each delivered frame, by its capture time: when it was presented to the
/// preview's layer, and when a composite of the window first showed it. Presentations are told
/// apart by the texture layers' presentation count (the preview's renders are the only ones, one
/// at a time): a composite shows the newest picture presented before it began, even when the
/// render thread reports that presentation after the composite.
class Ledger {
public:
    void delivered(double capture) {
        std::lock_guard<std::mutex> lock(mutex_);
        delivered_.push_back(capture);
    }
    void presented(double capture) {
        const double now = ProcessClock::mediaTime();
        const uint64_t number = CATextureLayer::presentationCount();
        std::lock_guard<std::mutex> lock(mutex_);
        presented_[capture] = {now, number};
    }
    /// Composites the window; whether it was drawn anew.
    bool composite(UIWindow& window) {
        const uint64_t before = CATextureLayer::presentationCount();
        if (!window.layoutAndDisplay()) return false;
        const double now = ProcessClock::mediaTime();
        std::lock_guard<std::mutex> lock(mutex_);
        composites_.push_back({before, now});
        return true;
    }
    size_t deliveredCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return delivered_.size();
    }
    /// Whether the frame delivered as number `index`, or a newer one, was shown.
    bool settled(size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= delivered_.size() || composites_.empty()) return false;
        const uint64_t shown = composites_.back().first;
        for (auto it = presented_.lower_bound(delivered_[index]); it != presented_.end(); ++it)
            if (it->second.second <= shown) return true;
        return false;
    }

    struct Window {
        size_t delivered = 0, drawn = 0, shown = 0;
        double cameraSeconds = 0;
        double cpuSeconds = 0, cpuFrames = 0;  // process CPU over the measured time, frames drawn in it
        std::vector<double> latencyMs, windowLatencyMs;
    };
    /// The frames delivered as numbers [from, to).
    Window window(size_t from, size_t to) {
        std::lock_guard<std::mutex> lock(mutex_);
        Window w;
        to = std::min(to, delivered_.size());
        if (from >= to) return w;
        w.delivered = to - from;
        // Camera time the frames cover: their count times the mean interval between them.
        if (w.delivered > 1)
            w.cameraSeconds = (delivered_[to - 1] - delivered_[from]) * double(w.delivered) / double(w.delivered - 1);
        for (size_t i = from; i < to; ++i) {
            const double capture = delivered_[i];
            auto p = presented_.find(capture);
            if (p == presented_.end()) continue;
            ++w.drawn;
            w.latencyMs.push_back((p->second.first - capture) * 1000.0);
            // The first composite that began after the presentation shows it, unless a newer
            // picture was presented before that composite began.
            const uint64_t number = p->second.second;
            auto c = std::lower_bound(composites_.begin(), composites_.end(), number,
                                      [](const std::pair<uint64_t, double>& k, uint64_t n) { return k.first < n; });
            if (c == composites_.end()) continue;
            auto next = std::next(p);
            if (next != presented_.end() && next->second.second <= c->first) continue;
            ++w.shown;
            w.windowLatencyMs.push_back((c->second - capture) * 1000.0);
        }
        return w;
    }

private:
    std::mutex mutex_;
    std::vector<double> delivered_;
    std::map<double, std::pair<double, uint64_t>> presented_;  // capture -> time, presentation number
    std::vector<std::pair<uint64_t, double>> composites_;      // presentations before, time (drawn ones)
};

void report(const std::string& prefix, const Ledger::Window& w) {
    print(prefix + "_frames_delivered", double(w.delivered), "frames");
    print(prefix + "_frames_rendered", double(w.drawn), "frames");
    print(prefix + "_frames_dropped", double(w.delivered - w.drawn), "frames");
    print(prefix + "_frames_shown", double(w.shown), "frames");
    print(prefix + "_rendered_fps", w.cameraSeconds > 0 ? double(w.drawn) / w.cameraSeconds : 0, "fps");
    print(prefix + "_latency_median", percentile(w.latencyMs, 0.5), "ms");
    print(prefix + "_latency_p95", percentile(w.latencyMs, 0.95), "ms");
    print(prefix + "_window_latency_median", percentile(w.windowLatencyMs, 0.5), "ms");
    print(prefix + "_window_latency_p95", percentile(w.windowLatencyMs, 0.95), "ms");
    print(prefix + "_cpu_per_frame", w.cpuFrames > 0 ? w.cpuSeconds * 1000.0 / w.cpuFrames : 0, "ms");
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
            frames = std::max(2, std::atoi(argv[++i]));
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
    session->setPipelineMode(MQVideoSessionManager::kPipelineModeOpenCV);
    session->setDevicePosition(AVCaptureDevicePositionBack);
    session->setFramesPerSecond(MQLineoGlobals::FramesPerSecond());
    session->setCaptureSessionPreset(MQLineoGlobals::CapturePreset());
    view->setFilterWrapper(filter);

    Ledger ledger;
    view->setFrameDrawnHandler([&ledger](double captureTime) { ledger.presented(captureTime); });
    view->start();
    // Every frame the session hands the preview is noted (the block runs under the session's
    // frame lock, so the frame time read is the frame's).
    auto toPreview = session->cvProcessBlock();
    session->setCvProcessBlock([&ledger, session, toPreview](IplImage* image) {
        ledger.delivered(session->currentFrameTime());
        if (toPreview) toPreview(image);
    });

    // The main thread as the window host runs it: a turn of the main loop, a composite of the
    // window, then a wait paced as the host's (a tick, cut short by a newly presented picture but
    // no sooner than a tick after the last drawn composite); until `done` holds or `limit` seconds
    // went by.
    auto loop = NSRunLoop::mainRunLoop();
    CACompositePacer pacer;
    auto host = [&](const std::function<bool()>& done, double limit) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
        while (!done() && std::chrono::steady_clock::now() < end) {
            loop->runOnce();
            pacer.beforeComposite();
            pacer.afterComposite(ledger.composite(*window));
            pacer.waitForNextTurn();
        }
    };
    // Warm up: the first frames pay for decoding the clip, making buffers and sizing the drawable.
    host([&] { return ledger.deliveredCount() >= 15; }, 60);

    if (styles.empty())
        for (const auto& s : manager->filterSettings()) styles.push_back(s->filterName());

    auto measure = [&](const std::string& style) {
        filter->useFilterName(style);
        const size_t first = ledger.deliveredCount(), last = first + size_t(frames);
        const double cpu0 = cpuSeconds();
        const uint64_t drawn0 = view->drawnFrameCount();
        host([&] { return ledger.deliveredCount() >= last; }, 120);
        // Until the window shows the last frame of the style, or a newer one.
        host([&] { return ledger.settled(last - 1); }, 2);
        Ledger::Window w = ledger.window(first, last);
        w.cpuSeconds = cpuSeconds() - cpu0;
        w.cpuFrames = double(view->drawnFrameCount() - drawn0);
        return w;
    };

    auto pass = [&](const std::string& label) {
        Ledger::Window all;
        bool keepsRate = true;
        const double rate = double(session->framesPerSecond());
        for (const auto& style : styles) {
            Ledger::Window w = measure(style);
            report(label + "_" + style, w);
            if (!outDir.empty()) {
                std::filesystem::create_directories(outDir);
                window->writeScreenshot(outDir + "/" + label + "_" + style + ".png");
            }
            // Every delivered frame drawn, at the session's rate (5 % slack for timing).
            if (w.drawn < w.delivered || w.cameraSeconds <= 0 || double(w.drawn) / w.cameraSeconds < rate * 0.95)
                keepsRate = false;
            all.delivered += w.delivered, all.drawn += w.drawn, all.shown += w.shown;
            all.cameraSeconds += w.cameraSeconds, all.cpuSeconds += w.cpuSeconds, all.cpuFrames += w.cpuFrames;
            all.latencyMs.insert(all.latencyMs.end(), w.latencyMs.begin(), w.latencyMs.end());
            all.windowLatencyMs.insert(all.windowLatencyMs.end(), w.windowLatencyMs.begin(), w.windowLatencyMs.end());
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
