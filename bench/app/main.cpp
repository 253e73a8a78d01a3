// The program's benchmark. It starts the app as the program does (device
// profile, bundle, application delegate, storyboard, window) on the virtual
// camera, in an off-screen window, and prints one `name value unit` line per
// figure:
//   launch_to_first_live_frame  from the start (before the style set and its
//                               icons are built) to the first camera frame drawn
//                               in the style and composited into the window
//   live_fps                    camera frames drawn into the preview a second,
//                               while the whole screen (strip, buttons, preview)
//                               is composited after every turn of the main loop
//   screen_fps                  whole-screen composites a second
//   session_fps                 frames the camera session delivered a second
//
// Usage: app [--threads N] [--seconds S] [--out DIR]
#include "app/shell/AppDelegate.h"
#include "app/shell/DeviceProfiles.h"
#include "app/shell/camera/MQLineoViewController.h"
#include "app/pipeline/MQVideoSessionManager.h"

#include <CoreImage/CIContext.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIWindow.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void print(const char* name, double value, const char* unit) {
    std::printf("%s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    int threads = 2;
    double seconds = 6;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::max(1.0, std::atof(argv[++i]));
        else if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else {
            std::printf("usage: app [--threads N] [--seconds S] [--out DIR]\n");
            return 2;
        }
    }
    // A private home, so the benchmark leaves the user's settings and library alone.
    const auto home = std::filesystem::temp_directory_path() / ("app-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home / "Documents");
    WembleSetDataDirectory(home.string());
    NSUserDefaults::resetStandardForTesting((home / "config").string());
    setenv("WEMBLE_CAMERA", "virtual", 1);
    setenv("WEMBLE_HEADLESS", "1", 1);
    CIContext::setThreadCount(threads);
    print("threads", threads, "threads");

    const auto start = Clock::now();
    DeviceProfiles::apply(*DeviceProfiles::find("iphone-xs"));
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    auto* app = UIApplication::sharedApplication();
    auto delegate = std::make_shared<AppDelegate>();
    app->setDelegate(delegate);
    delegate->didFinishLaunchingWithOptions(app, Plist::dictionary());
    auto window = delegate->window;
    window->setRenderScale(1);
    window->makeKeyAndVisible();
    app->becomeActive();

    auto nav = std::dynamic_pointer_cast<UINavigationController>(window->rootViewController());
    auto screen = nav && !nav->viewControllers().empty()
                      ? std::dynamic_pointer_cast<MQLineoViewController>(nav->viewControllers().front())
                      : nullptr;
    if (!screen) {
        std::fprintf(stderr, "app: no camera screen\n");
        return 1;
    }
    auto loop = NSRunLoop::mainRunLoop();
    auto& preview = screen->previewVideoView;
    // Up to the first drawn live frame, composited.
    while (preview->drawnFrameCount() == 0 && since(start) < 120) {
        loop->runOnce();
        window->layoutAndDisplay();
    }
    window->layoutAndDisplay();
    print("launch_to_first_live_frame", since(start) * 1000, "ms");
    if (!out.empty()) {
        std::filesystem::create_directories(out);
        window->writeScreenshot(out + "/first-frame-" + std::to_string(threads) + ".png");
    }

    // The live rate with the whole screen drawn.
    auto session = preview->sessionManager();
    const uint64_t drawn0 = preview->drawnFrameCount(), delivered0 = session->processedFrameCount();
    uint64_t composites = 0;
    const auto t0 = Clock::now();
    while (since(t0) < seconds) {
        loop->runOnce();
        window->layoutAndDisplay();
        ++composites;
    }
    const double elapsed = since(t0);
    print("live_fps", double(preview->drawnFrameCount() - drawn0) / elapsed, "fps");
    print("screen_fps", double(composites) / elapsed, "fps");
    print("session_fps", double(session->processedFrameCount() - delivered0) / elapsed, "fps");
    if (!out.empty()) window->writeScreenshot(out + "/live-" + std::to_string(threads) + ".png");

    app->terminate();
    WembleSetDataDirectory("");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
