// The program's benchmark. It starts the app as the program does (device
// profile, bundle, application delegate, storyboard, window) on the virtual
// camera, in an off-screen window, and prints one `name value unit` line per
// figure:
//   launch_to_first_live_frame  from the start (before the style set and its
//                               icons are built) to the first camera frame drawn
//                               in the style and composited into the window
//   live_fps                    camera frames drawn into the preview a second,
//                               while the main loop runs as the window host's
//                               does: a turn, the window composited (anew when
//                               anything on screen changed), a 16 ms pause
//   screen_fps                  composites that drew the window anew a second
//   shown_fps                   of those, the ones that brought a newly drawn
//                               preview frame to the window, a second
//   session_fps                 frames the camera session delivered a second
//   main_thread_cpu_per_live_frame, process_cpu_per_live_frame
//                               CPU time of the main thread (layout, drawing,
//                               compositing) and of the whole process per frame
//                               drawn into the preview
//
// With --session, a scripted session follows (photos and clips taken as the
// capture button's calls make them, each clip's autosave export awaited and the
// sharing screen left again; then styles swiped, the library opened and closed, and
// the last clip on the sharing screen: a GIF to the share sheet, closed with Escape,
// the movie saved to the album, the screen closed):
//   rss_launch, rss_peak, rss_after_session   resident memory at the first live
//                               frame, the most seen during the session, and once
//                               the session's work has ended: the program reports no
//                               capture, save or export in hand (settled 3 s more)
//   clip_N_hold, clip_N_length  the hold and the recorded clip's length
//   clip_N_release_to_preview, clip_N_release_to_first_written_frame (and _cpu: the process's CPU
//                               time over the same span)   from the release of the hold until the
//                               autosave screen is on top with a picture in its preview, and until the
//                               preview first shows a frame of the movie being written (-1: not seen)
//   clip_N_autosaved            1 when the clip's autosave screen saved it and closed
//                               itself, as it does for a person (0: the bench left it)
//   clip_N_save_per_length      seconds from the release until the clip was in the library and
//                               the camera back, over the clip's length (-1: not saved)
//   clip_N_save_cpu_per_length  the process's CPU time over the same span, over the clip's length
//                               (less moved by other work on a shared machine)
//   photos_saved, videos_saved  photos and movies in the library at the end
//   work_ended_after            seconds from the last step of the session until the
//                               program reported its work ended
//   rss_before_session, heap_live_before_session   resident memory and live allocations after the
//                               live rate was measured, before the session's first step
//   heap_live_launch, heap_live_after_session, heap_free_held_after_session   the allocator's
//                               view: memory in live allocations at the first live frame and
//                               after the session, and free memory it still holds then
//   press_to_photo_frames_N     for three single taps before the session: how many camera frames
//                               the saved photo's frame came after the frame on screen at the
//                               press (0: the picture seen; the pictures the preview draws are told
//                               apart by their bytes as each is drawn and ordered as the camera
//                               delivered them; -1: a frame not seen)
//   burst_taps, burst_photos_kept, burst_seconds   a burst of quick taps (20 in 2 s), and the
//                               photos it gave once all were saved
//   burst_saved_after           seconds from the burst's last tap until the program reported every
//                               photo saved (-1: not within an hour)
//   clip_N_mb_per_second        the movie the autosave added to the library: its bytes over its
//                               own length (ffprobe's bit rate / 8,000,000)
//   temporary_files_after_session   files left in the temporary folder (each named on the error stream)
//   rss_idle_round_R            with --rounds R: the whole script (taps, burst, photos, clips, styles,
//                               library, sharing) runs R times, and the resident memory once each
//                               round's work has ended (settled 3 s) is printed, with the allocator's
//                               live allocations (heap_live_round_R), the files left
//                               in the temporary folder then and the round's length;
//                               rss_idle_growth_per_round is the mean growth from the first round's
//                               figure on. `--session 4 2 4 --burst 10 --rounds 6` is about what a
//                               person does in an hour: some 100 photos, 12 clips, 6 GIFs, 6 movies.
// APP_BENCH_TRIM=1 also prints rss_after_trim (after malloc_trim);
// APP_BENCH_EXIT_AFTER_SESSION=1 ends the process right after the figures.
//
// Usage: app [--threads N] [--seconds S] [--out DIR] [--session [PHOTOS CLIPS CLIP_SECONDS]] [--rounds R]
//            [--burst TAPS]
#include "bench/BenchSupport.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/DeviceProfiles.h"
#include "app/shell/camera/MQLineoViewController.h"
#include "app/pipeline/MQVideoSessionManager.h"
#include "app/rendering/MQLineoFilterManager.h"
#include "app/sharing/SharingViewHandler.h"
#include "app/sharing/SharingViewHandlerVideo.h"
#include "app/sharing/SharingViewController.h"
#include "app/sharing/ShareProperties.h"
#include "app/shell/camera/CaptureViewController.h"
#include "app/pipeline/MQVideoBufferFrame.h"
#include "app/pipeline/MQVideoView.h"

#include <Photos/PHAsset.h>
#include <AVFoundation/AVAsset.h>

#include <CoreImage/CIContext.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UINavigationController.h>
#include <QuartzCore/CATransaction.h>
#include <UIKit/UIWindow.h>

#include <opencv2/core/core_c.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <mutex>
#include <malloc.h>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

using bench::print;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A moment of the session on the error stream, by the monotonic clock in ms (the clock a profiler's
// samples carry), so a profile can be cut to the span between two of them.
void mark(const std::string& what) {
    std::fprintf(stderr, "T %.3f %s\n", std::chrono::duration<double>(Clock::now().time_since_epoch()).count() * 1000,
                 what.c_str());
}

// Resident memory of the process now, in MB.
double residentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// CPU time of the calling thread (the main thread: layout, drawing and compositing), and of the whole process.
double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

/// A hash of a frame's pixels (FNV-1a over its rows), 0 without one: tells camera frames apart.
uint64_t frameHash(const std::shared_ptr<MQVideoBufferFrame>& frame) {
    IplImage* image = frame ? frame->frameAsImageCV() : nullptr;
    if (!image || !image->imageData) return 0;
    uint64_t h = 1469598103934665603ull;
    const size_t row = size_t(image->width) * size_t(image->nChannels);
    for (int y = 0; y < image->height; ++y) {
        const auto* p = reinterpret_cast<const uint8_t*>(image->imageData) + size_t(y) * size_t(image->widthStep);
        for (size_t i = 0; i < row; i += 8) {
            uint64_t v = 0;
            std::memcpy(&v, p + i, std::min<size_t>(8, row - i));
            h = (h ^ v) * 1099511628211ull;
        }
    }
    return h ? h : 1;
}

/// The movies the photo library under the folder keeps (its originals only: the temporary folder's files come
/// and go while it is walked, and a walk that meets a vanished file ends early).
std::set<std::filesystem::path> moviesInLibrary(const std::filesystem::path& home) {
    std::set<std::filesystem::path> movies;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(home / "PhotoLibrary" / "originals", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string ext = it->path().extension().string();
        for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        std::error_code typeError;
        if ((ext == ".mov" || ext == ".mp4") && it->is_regular_file(typeError)) movies.insert(it->path());
    }
    return movies;
}

/// A movie's size over its own length (as the movie file gives it), in MB a second; 0 when it cannot be read.
double movieMBPerSecond(const std::filesystem::path& file) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file, ec);
    auto asset = ec ? nullptr : AVAsset::assetWithURL(NSURL::fileURLWithPath(file.string()));
    const double seconds = asset ? CMTimeGetSeconds(asset->duration()) : 0.0;
    std::fprintf(stderr, "movie %s: %.2f MB, %.3f s\n", file.filename().c_str(), double(bytes) / 1e6, seconds);
    return seconds > 0 ? double(bytes) / 1e6 / seconds : 0.0;
}

/// Files directly in a folder; each one's name and size go to the error stream, so what stayed can be told.
size_t filesIn(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        ++n;
        std::fprintf(stderr, "left in %s: %s (%.1f MB)\n", folder.c_str(), it->path().filename().c_str(),
                     double(it->file_size(ec)) / 1e6);
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 2;
    double seconds = 6;
    std::string out;
    bool scripted = false;
    int photos = 20, clips = 3, rounds = 1, burstTaps = 20;
    double clipSeconds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::max(1.0, std::atof(argv[++i]));
        else if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--session") {
            scripted = true;
            if (i + 3 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))) {
                photos = std::atoi(argv[++i]);
                clips = std::atoi(argv[++i]);
                clipSeconds = std::atof(argv[++i]);
            }
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--burst" && i + 1 < argc) {
            burstTaps = std::max(1, std::atoi(argv[++i]));
        } else {
            std::printf(
                "usage: app [--threads N] [--seconds S] [--out DIR] [--session [PHOTOS CLIPS CLIP_SECONDS]] "
                "[--rounds R] [--burst TAPS]\n");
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
    const double launchCpu0 = cpuSeconds(RUSAGE_SELF);
    mark("bench start");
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
    // One turn of the window host: the main queue and timers, the view system's tick, a composite, a pause.
    auto turn = [&] {
        loop->runOnce();
        CATransaction::flush();
        const bool drawn = window->layoutAndDisplay();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        return drawn;
    };
    // Up to the first drawn live frame, composited.
    while (preview->drawnFrameCount() == 0 && since(start) < 120) turn();
    window->layoutAndDisplay();
    print("launch_to_first_live_frame", since(start) * 1000, "ms");
    print("launch_process_cpu", (cpuSeconds(RUSAGE_SELF) - launchCpu0) * 1000, "ms");
    const double firstFrameRSS = residentMB();
    const struct mallinfo2 firstFrameHeap = mallinfo2();
    if (!out.empty()) {
        std::filesystem::create_directories(out);
        window->writeScreenshot(out + "/first-frame-" + std::to_string(threads) + ".png");
    }

    // The live rate with the whole screen drawn.
    auto session = preview->sessionManager();
    const uint64_t drawn0 = preview->drawnFrameCount(), delivered0 = session->processedFrameCount();
    uint64_t composites = 0, shown = 0, shownDrawn = drawn0;
    const double main0 = cpuSeconds(RUSAGE_THREAD), process0 = cpuSeconds(RUSAGE_SELF);
    const auto t0 = Clock::now();
    while (since(t0) < seconds) {
        const uint64_t drawnBefore = preview->drawnFrameCount();
        if (!turn()) continue;
        ++composites;
        if (drawnBefore > shownDrawn) ++shown;
        shownDrawn = drawnBefore;
    }
    const double elapsed = since(t0);
    const double mainCpu = cpuSeconds(RUSAGE_THREAD) - main0, processCpu = cpuSeconds(RUSAGE_SELF) - process0;
    print("live_fps", double(preview->drawnFrameCount() - drawn0) / elapsed, "fps");
    print("screen_fps", double(composites) / elapsed, "fps");
    print("shown_fps", double(shown) / elapsed, "fps");
    print("session_fps", double(session->processedFrameCount() - delivered0) / elapsed, "fps");
    const double drawn = std::max<double>(1, double(preview->drawnFrameCount() - drawn0));
    print("main_thread_cpu_per_live_frame", mainCpu / drawn * 1000, "ms");
    print("process_cpu_per_live_frame", processCpu / drawn * 1000, "ms");
    if (!out.empty()) window->writeScreenshot(out + "/live-" + std::to_string(threads) + ".png");

    if (scripted) {
        const double launchRSS = firstFrameRSS;
        // The camera's own steady state, before anything is taken: what idle memory after the session
        // is measured against besides the launch.
        print("rss_before_session", residentMB(), "MB");
        {
            const struct mallinfo2 m = mallinfo2();
            print("heap_live_before_session", double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0), "MB");
        }
        double peak = std::max(launchRSS, residentMB());
        // The pictures the preview drew while taps are measured, by the hash of their bytes, each with
        // the count of camera frames delivered when it was drawn: the order in which the camera
        // delivered them. They are taken as each is drawn (on the drawing thread, so none is missed
        // however busy the machine: a photo keeps a picture that was drawn).
        std::atomic<bool> tracking{false};
        std::mutex framesMutex;
        std::map<uint64_t, uint64_t> frameOrder;
        auto startTracking = [&] {
            tracking = true;
            preview->setFrameDrawnHandler([&](double) {
                if (!tracking) return;
                const uint64_t count = session->processedFrameCount();
                const uint64_t hash = frameHash(preview->copyOfShownFrame());
                if (!hash) return;
                std::lock_guard<std::mutex> lock(framesMutex);
                // The first time a picture came: the camera's clip loops, and a picture seen again a
                // loop later is not a later frame of this tap.
                frameOrder.emplace(hash, count);
            });
        };
        auto stopTracking = [&] {
            tracking = false;
            preview->setFrameDrawnHandler(nullptr);
            std::lock_guard<std::mutex> lock(framesMutex);
            frameOrder.clear();
        };
        auto turnFor = [&](double s) {
            const auto t = Clock::now();
            do {
                turn();
                peak = std::max(peak, residentMB());
            } while (since(t) < s);
        };
        auto turnUntil = [&](const std::function<bool()>& done, double limit) {
            const auto t = Clock::now();
            while (!done() && since(t) < limit) {
                turn();
                peak = std::max(peak, residentMB());
            }
            return done();
        };
        auto manager = MQLineoFilterManager::sharedFilterManager();
        // The program's own report that nothing is in hand: no movie or GIF export, no still being
        // drawn or saved, no library save (what a quit waits for).
        auto workEnded = [] { return !AppDelegate::capturesPending(); };
        auto photosInLibrary = [] { return PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image)->count(); };
        auto backToCamera = [&] {
            turnUntil([&] { return manager->runningExports() == 0; }, 600);
            turnFor(0.5);
            nav->popToRootViewControllerAnimated(false);
            screen->unfreezePreview();
            // Back on the camera once its frames come again.
            const uint64_t seen = session->processedFrameCount();
            turnUntil([&] { return session->processedFrameCount() > seen + 2; }, 60);
            turnFor(0.5);
        };
        // A tap: pressed, released after `hold` seconds.
        auto tap = [&](double hold) {
            if (!screen->shouldPressCaptureButton()) return false;
            turnFor(hold);
            screen->didPressCaptureButtonToTakePhoto();
            return true;
        };
        std::vector<double> idle;
        for (int round = 1; round <= rounds; ++round) {
            const bool first = round == 1;
            const auto roundStart = Clock::now();
            // Three single taps: the saved photo's frame against the frame on screen at the press.
            startTracking();
            for (int n = 1; n <= 3; ++n) {
                {
                    std::lock_guard<std::mutex> lock(framesMutex);
                    frameOrder.clear();  // each tap orders the frames from a second before its press on
                }
                turnFor(1.0);
                const size_t before = photosInLibrary();
                // The picture on screen at the press, as the press itself copies it: just before and
                // just after the press (the preview may draw a new picture while one of them is
                // copied), so the press's own copy is one of the two or a picture drawn between them.
                const uint64_t shownBefore = frameHash(preview->copyOfShownFrame());
                if (!screen->shouldPressCaptureButton()) continue;
                const uint64_t shownAfter = frameHash(preview->copyOfShownFrame());
                turnFor(0.1);
                screen->didPressCaptureButtonToTakePhoto();
                turnUntil([&] { return photosInLibrary() > before && !screen->captureView()->shareButtonIsBusy(); },
                          120);
                const uint64_t saved = frameHash(screen->sharingViewHandler()->stillImageSource());
                double frames = -1;  // the photo's frame or the shown ones were not seen
                if (saved && (saved == shownBefore || saved == shownAfter)) {
                    frames = 0;
                } else {
                    std::lock_guard<std::mutex> lock(framesMutex);
                    const auto s = frameOrder.find(saved), b = frameOrder.find(shownBefore),
                               a = frameOrder.find(shownAfter);
                    if (s != frameOrder.end() && b != frameOrder.end() && a != frameOrder.end()) {
                        // Between the two: on screen at the press. Later: that many frames late.
                        if (s->second > a->second)
                            frames = double(s->second) - double(a->second);
                        else if (s->second < b->second)
                            frames = double(s->second) - double(b->second);
                        else
                            frames = 0;
                    }
                }
                if (first) print(("press_to_photo_frames_" + std::to_string(n)).c_str(), frames, "frames");
            }
            stopTracking();
            // A burst: 20 taps in 2 s (or --burst TAPS).
            {
                const size_t before = photosInLibrary();
                const auto t = Clock::now();
                int taps = 0;
                for (int i = 0; i < burstTaps; ++i) {
                    taps += tap(0.05) ? 1 : 0;
                    turnFor(0.05);
                }
                const double burst = since(t);
                const auto saving = Clock::now();
                const bool saved =
                    turnUntil([&] { return !screen->captureView()->shareButtonIsBusy() && workEnded(); }, 3600);
                if (first) {
                    print("burst_taps", taps, "taps");
                    print("burst_seconds", burst, "s");
                    print("burst_photos_kept", double(photosInLibrary() - before), "photos");
                    // -1: the photos were still being saved after an hour (the count above is not final).
                    print("burst_saved_after", saved ? since(saving) : -1.0, "s");
                }
            }
            // Photos, a quarter of a second apart, as quick taps.
            for (int i = 0; i < photos; ++i) {
                tap(0.05);
                turnFor(0.2);
            }
            turnUntil([&] { return !screen->captureView()->shareButtonIsBusy(); }, 600);
            // Clips: held, released, autosaved by the sharing screen.
            for (int c = 0; c < clips; ++c) {
                const auto moviesBefore = moviesInLibrary(home);
                if (!screen->shouldPressCaptureButton()) continue;
                const auto held = Clock::now();
                mark("clip " + std::to_string(c + 1) + " held");
                turnFor(clipSeconds);
                const double hold = since(held);
                const auto released = Clock::now();
                const double releasedCpu = cpuSeconds(RUSAGE_SELF);
                mark("clip " + std::to_string(c + 1) + " released");
                screen->didEndPressCaptureButtonToRecordVideo();
                // The autosave screen's preview: the picture it comes up with, then the clip's own frames
                // as the movie is written (each one the preview shows).
                std::shared_ptr<UIImage> opening;
                double shownAfter = -1, shownCpu = -1;
                turnUntil(
                    [&] {
                        auto* top = dynamic_cast<SharingViewController*>(nav->topViewController());
                        if (!top || !top->isViewLoaded() || !top->previewView->image()) return false;
                        if (shownAfter >= 0) return true;  // asked again as the wait ends
                        opening = top->previewView->image();
                        shownAfter = since(released);
                        shownCpu = cpuSeconds(RUSAGE_SELF) - releasedCpu;
                        mark("clip " + std::to_string(c + 1) + " preview shown");
                        return true;
                    },
                    30);
                double movingAfter = -1, movingCpu = -1;
                if (opening)
                    turnUntil(
                        [&] {
                            auto* top = dynamic_cast<SharingViewController*>(nav->topViewController());
                            if (!top || top->previewView->image() == opening) return !top;
                            if (movingAfter >= 0) return true;
                            movingAfter = since(released);
                            movingCpu = cpuSeconds(RUSAGE_SELF) - releasedCpu;
                            mark("clip " + std::to_string(c + 1) + " first written frame shown");
                            return true;
                        },
                        60);
                auto video = screen->sharingViewHandler()->sharingVideo();
                const std::string n = "clip_" + std::to_string(c + 1);
                const double length = video ? video->videoDuration() : 0.0;
                if (first) {
                    print((n + "_hold").c_str(), hold, "s");
                    print((n + "_length").c_str(), length, "s");
                    print((n + "_release_to_preview").c_str(), shownAfter, "s");
                    print((n + "_release_to_preview_cpu").c_str(), shownCpu, "s");
                    print((n + "_release_to_first_written_frame").c_str(), movingAfter, "s");
                    print((n + "_release_to_first_written_frame_cpu").c_str(), movingCpu, "s");
                }
                // The autosave screen comes up, saves the clip and closes itself. Only if it stays
                // (a failed save waits for the person) does the bench leave it.
                const bool shown = turnUntil([&] { return nav->topViewController() != screen.get(); }, 30);
                const bool closed =
                    shown && turnUntil([&] { return nav->topViewController() == screen.get() && workEnded(); }, 600);
                const double savedAfter = since(released);
                const double savedCpu = cpuSeconds(RUSAGE_SELF) - releasedCpu;
                if (first) {
                    print((n + "_autosaved").c_str(), closed ? 1 : 0, "flag");
                    print((n + "_save_per_length").c_str(), closed && length > 0 ? savedAfter / length : -1.0, "ratio");
                    print((n + "_save_cpu_per_length").c_str(), closed && length > 0 ? savedCpu / length : -1.0,
                          "ratio");
                    // The movie the autosave added to the library, its bytes over its own length.
                    double rate = 0;
                    for (const auto& movie : moviesInLibrary(home))
                        if (!moviesBefore.count(movie)) rate = movieMBPerSecond(movie);
                    print((n + "_mb_per_second").c_str(), rate, "MB/s");
                }
                backToCamera();
            }
            // Styles swiped through, as a person looks for one: six swipes half a second apart, then back.
            for (int k = 0; k < 6; ++k) {
                screen->swipeView->scrollToIndex(long(screen->swipeView->scrolledIndex()) + (k < 4 ? 1 : -1), true,
                                                 false);
                turnFor(0.5);
            }
            // The library: opened, its grid fetched and shown a while, closed.
            screen->didChangePanel(2);
            turnUntil([&] { return screen->libraryBrowserVC() && screen->libraryBrowserVC()->results(); }, 60);
            turnFor(2);
            screen->didChangePanel(0);
            turnFor(1);
            // The last clip on the sharing screen (the capture thumbnail's button): a GIF to the share sheet,
            // closed with Escape; the movie saved to the album; the screen closed.
            if (auto video = screen->sharingViewHandler()->sharingVideo(); video && video->videoMaxFrames() > 0) {
                screen->didPressShareButton();
                std::shared_ptr<SharingViewController> sharing;
                turnUntil(
                    [&] {
                        const auto stack = nav->viewControllers();
                        sharing =
                            stack.empty() ? nullptr : std::dynamic_pointer_cast<SharingViewController>(stack.back());
                        return sharing != nullptr;
                    },
                    60);
                if (sharing) {
                    turnFor(1);
                    sharing->showExportUIWithShareProperties(
                        sharing->createSharePropertiesForSharingMethod(ShareProperties::MethodGIF));
                    // The sheet is presented by the navigation controller the screen is in.
                    turnUntil([&] { return nav->presentedViewController() != nullptr; }, 600);
                    if (auto sheet = nav->presentedViewController())
                        sheet->presentationController()->dismissInteractively();
                    else
                        std::fprintf(stderr, "round %d: no share sheet came for the GIF\n", round);
                    turnUntil([&] { return !nav->presentedViewController() && workEnded(); }, 600);
                    turnFor(1);
                    const size_t moviesBefore = PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::video)->count();
                    sharing->showExportUIWithShareProperties(
                        sharing->createSharePropertiesForSharingMethod(ShareProperties::MethodVideo));
                    turnUntil(
                        [&] {
                            return PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::video)->count() > moviesBefore &&
                                   manager->runningExports() == 0 && workEnded();
                        },
                        600);
                    turnFor(1.5);
                    if (!workEnded()) std::fprintf(stderr, "round %d: the movie's save did not end\n", round);
                    sharing->cancel();
                    turnUntil([&] { return nav->topViewController() == screen.get(); }, 60);
                }
                backToCamera();
            }
            if (rounds > 1) {
                turnUntil(workEnded, 600);
                turnFor(3);
                idle.push_back(residentMB());
                print(("rss_idle_round_" + std::to_string(round)).c_str(), idle.back(), "MB");
                {
                    const struct mallinfo2 m = mallinfo2();
                    print(("heap_live_round_" + std::to_string(round)).c_str(),
                          double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0), "MB");
                }
                print(("temporary_files_round_" + std::to_string(round)).c_str(),
                      double(filesIn(NSTemporaryDirectory())), "files");
                print(("round_seconds_" + std::to_string(round)).c_str(), since(roundStart), "s");
            }
        }
        if (idle.size() > 1)
            print("rss_idle_growth_per_round", (idle.back() - idle.front()) / double(idle.size() - 1), "MB");
        const auto sessionEnd = Clock::now();
        turnUntil(workEnded, 600);
        print("work_ended_after", since(sessionEnd), "s");
        turnFor(3);
        print("photos_saved", double(PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image)->count()), "photos");
        print("videos_saved", double(PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::video)->count()), "movies");
        print("rss_launch", launchRSS, "MB");
        print("rss_peak", peak, "MB");
        print("rss_after_session", residentMB(), "MB");
        print("temporary_files_after_session", double(filesIn(NSTemporaryDirectory())), "files");
        {
            // Where the resident memory is: allocations still live, and what the allocator holds free.
            const struct mallinfo2 m = mallinfo2();
            print("heap_live_launch", double(firstFrameHeap.uordblks + firstFrameHeap.hblkhd) / (1024.0 * 1024.0),
                  "MB");
            print("heap_live_after_session", double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0), "MB");
            print("heap_free_held_after_session", double(m.fordblks) / (1024.0 * 1024.0), "MB");
        }
        if (std::getenv("APP_BENCH_TRIM")) {
            malloc_trim(0);
            print("rss_after_trim", residentMB(), "MB");
        }
        // For a heap profiler: what is still allocated after the session is what it reports as left.
        if (std::getenv("APP_BENCH_EXIT_AFTER_SESSION")) _exit(0);
        if (!out.empty()) window->writeScreenshot(out + "/after-session-" + std::to_string(threads) + ".png");
    }

    app->terminate();
    WembleSetDataDirectory("");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
