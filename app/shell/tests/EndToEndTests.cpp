// The program end to end: it runs under a virtual X display on the virtual
// camera and gets real input events (xdotool): a swipe picks another style, a
// short press takes a photo, a hold records a clip. Afterwards the clip is in
// the photo library with its sound and looks like a drawing in a style, not
// like the raw camera frame; so does the photo.
#include "WembleTestDisplay.h"
#include "WembleTestProgram.h"
#include "WembleTestWait.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImage.h>
#include <CoreMedia/CMTime.h>
#include <Foundation/NSURL.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHFetchOptions.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

/// Waits (wall time) until a file with one of the extensions is somewhere under `folder`. With
/// `progress`, the wait ends `seconds` after its answer last changed: work that is still going on a busy
/// machine is waited for, work that stopped is given up on.
bool waitForFile(const fs::path& folder, const std::vector<std::string>& extensions, double seconds,
                 const std::function<size_t()>& progress = {}) {
    auto until = wembletest::deadlineIn(seconds);
    size_t lastProgress = progress ? progress() : 0;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::string ext = it->path().extension().string();
            for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) return true;
        }
        if (progress && progress() != lastProgress) {
            lastProgress = progress();
            until = wembletest::deadlineIn(seconds);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

/// Runs a program to its end; its exit status, or -1 (also when it is still running after `seconds`, a
/// safety net: a busy machine makes even a quick program take long).
int run(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log,
        double seconds = wembletest::kWaitSeconds) {
    const pid_t pid = wembleStartProgram(args, log, env);
    if (pid <= 0) return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// How much of a picture is paper-light, how much is ink-dark, and how colourful it is.
struct Look {
    double light = 0, dark = 0, saturation = 0;
};

Look lookOf(const CGImageRef& image) {
    constexpr size_t side = 96;
    std::vector<uint8_t> rgba(side * side * 4);
    auto ctx = CGBitmapContextCreate(rgba.data(), side, side, 8, side * 4, CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaPremultipliedLast);
    CGContextDrawImage(ctx, CGRectMake(0, 0, side, side), image);
    Look look;
    for (size_t i = 0; i < side * side; ++i) {
        const double r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2];
        const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
        const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
        look.light += luma > 215;
        look.dark += luma < 60;
        look.saturation += mx > 0 ? (mx - mn) / mx : 0;
    }
    const double n = double(side * side);
    look.light /= n, look.dark /= n, look.saturation /= n;
    return look;
}

CGImageRef movieFrame(const std::string& path, double seconds) {
    auto asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(path));
    if (!asset) return nullptr;
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
    generator->setAppliesPreferredTrackTransform(true);
    return generator->copyCGImageAtTime(CMTimeMakeWithSeconds(seconds, 600), nullptr, nullptr);
}

std::string text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// A drawing in a style has clearly more paper than the raw camera frame it was made from.
void expectDrawn(const Look& drawn, const Look& raw, const char* what) {
    EXPECT_GT(drawn.light, raw.light + 0.05) << what << ": paper " << drawn.light << " vs " << raw.light;
}

}  // namespace

TEST(EndToEnd, PhotoAndClipFromRealInputReachTheLibraryDrawn) {
    if (!wembleOnPath("Xvfb") || !wembleOnPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool come with scripts/setup";
    char tmpl[] = "/tmp/wemble-e2e-XXXXXX";
    const fs::path home = mkdtemp(tmpl);
    const std::string log = (home / "run.log").string();

    // A display of our own, whose number the X server chooses.
    const auto server = wembletest::startVirtualDisplay(log);
    const pid_t xvfb = server.pid;
    ASSERT_GE(server.number, 0) << text(log);
    const std::vector<std::string> env{"DISPLAY=" + server.name(), "WEMBLE_DATA_DIR=" + home.string(),
                                       "WEMBLE_CONFIG_DIR=" + (home / "config").string(), "WEMBLE_HEADLESS=0",
                                       "SDL_AUDIODRIVER=dummy"};

    // The program, on the virtual camera; it is closed once what it captured is saved (its own limit
    // is only a safety net). Its log is verbose, so that it says what it shows and what each press did:
    // each action waits for the line that says the one before it has taken effect.
    const pid_t program =
        wembleStartProgram({WEMBLE_PROGRAM_PATH, "--camera", "virtual", "--seconds", "3600", "--verbose"}, log, env);
    ASSERT_GT(program, 0);
    const auto waitFor = [&](const std::string& line, size_t from) {
        return wembletest::waitForLogLine(log, line, from, program);
    };
    // The window is looked up once the program has drawn into it: the first one may be replaced while the
    // program sets up its drawing surface. A search reads every window's name; a short-lived window of the
    // toolkit that goes meanwhile ends it with BadWindow (a busy machine shows it), so it is made again
    // until the window is found.
    ASSERT_TRUE(waitFor("Window host: first frame shown", 0)) << text(log);
    const std::string idFile = (home / "window").string();
    ASSERT_EQ(run({"sh", "-c", "until xdotool search --onlyvisible --name '^Wemble$'; do sleep 0.1; done"}, env, idFile,
                  wembletest::kWaitSeconds),
              0)
        << text(log);
    // The camera screen is up and draws the camera's pictures.
    ASSERT_TRUE(waitFor("Shown: MQLineoViewController", 0)) << text(log);
    auto xdo = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        EXPECT_EQ(run(args, env, log), 0);
    };
    // The window shows the phone at one pixel per point from just above its top safe-area edge (47
    // points) less the status bar's 24: the preview's middle, the capture button at device y 731.
    const std::string id = wembletest::topmostWindow(text(idFile));
    const std::string button = std::to_string(731 - (47 - 24));
    xdo({"windowfocus", "--sync", id});
    size_t from = wembletest::logMark(log);
    xdo({"mousemove", "--window", id, "300", "300", "mousedown", "1", "mousemove", "--window", id, "200", "300",
         "mousemove", "--window", id, "80", "300", "mouseup", "1"});
    EXPECT_TRUE(waitFor("select style: ", from)) << text(log);
    // A press as a person makes it: a fifth of a second, well under the half second of a clip even
    // when the program reads the release late (a busy machine made a 0.45 s press a 0.54 s hold).
    from = wembletest::logMark(log);
    xdo({"mousemove", "--window", id, "187", button, "mousedown", "1", "sleep", "0.2", "mouseup", "1"});
    // The still is styled and saved before the hold begins.
    EXPECT_TRUE(waitFor("Photo saved", from)) << text(log);
    EXPECT_TRUE(waitForFile(home / "PhotoLibrary", {".jpg", ".jpeg", ".heic", ".png"}, wembletest::kWaitSeconds))
        << text(log);
    // A hold of some seconds: the clip keeps the frames drawn meanwhile (fewer on a busy machine).
    // The hold is timed from when the program has taken the touch-down (it logs each one): a
    // program slow to read its events would otherwise see the press and the release together.
    const auto touchDowns = [&] {
        const std::string output = text(log);
        size_t n = 0;
        for (size_t at = output.find("Begin record video"); at != std::string::npos;
             at = output.find("Begin record video", at + 1))
            ++n;
        return n;
    };
    const size_t before = touchDowns();
    xdo({"mousemove", "--window", id, "187", button, "mousedown", "1"});
    EXPECT_TRUE(wembletest::eventually([&] { return touchDowns() > before; })) << text(log);
    from = wembletest::logMark(log);
    xdo({"sleep", "4", "mouseup", "1"});
    // The clip is drawn and written a frame at a time before it is saved; the program logs each tenth. On a loaded
    // machine that takes longer than the wait, which then lasts as long as the drawing goes on.
    EXPECT_TRUE(waitForFile(home / "PhotoLibrary", {".mov", ".mp4", ".m4v"}, wembletest::kWaitSeconds, [&] {
        return wembletest::logCount(log, "Movie frames written: ", from);
    })) << text(log);

    // Closed as a window manager closes it; the program ends cleanly.
    const int status = wembletest::endProgram(program);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    const std::string output = text(log);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Take a picture"), std::string::npos) << output;

    // What the library holds, read back with the real decoders.
    auto library = PHPhotoLibrary::openLibraryAtPath((home / "PhotoLibrary").string());
    ASSERT_TRUE(library);
    PHPhotoLibrary::setSharedPhotoLibrary(library);
    auto photos = PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image, {});
    auto clips = PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::video, {});
    ASSERT_GE(photos->count(), 1u) << output;
    ASSERT_GE(clips->count(), 1u) << output;
    auto fileOf = [&](const PHAssetRef& asset) {
        auto resources = PHAssetResource::assetResourcesForAsset(asset);
        return resources.empty() ? std::string()
                                 : (home / "PhotoLibrary" / resources.front()->record().relativePath).string();
    };
    // The raw picture: held upright, the camera films the middle of the clip, 9 wide for 16 high.
    const CGImageRef clipFrame = movieFrame(WEMBLE_APP_RESOURCES_DIR "/Camera/VirtualCamera.mp4", 1.0);
    ASSERT_TRUE(clipFrame);
    const double frameW = double(CGImageGetWidth(clipFrame)), frameH = double(CGImageGetHeight(clipFrame));
    const double middleW = std::round(frameH * 9 / 16);
    const Look raw = lookOf(
        CGImageCreateWithImageInRect(clipFrame, CGRectMake(std::floor((frameW - middleW) / 2), 0, middleW, frameH)));
    auto photo = UIImage::imageWithContentsOfFile(fileOf(photos->firstObject()));
    ASSERT_TRUE(photo && photo->CGImage());
    expectDrawn(lookOf(photo->CGImage()), raw, "photo");

    const std::string movie = fileOf(clips->firstObject());
    auto asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(movie));
    ASSERT_TRUE(asset);
    // A clip of several frames (how many a hold gives depends on how fast this machine draws).
    EXPECT_GE(CMTimeGetSeconds(asset->duration()), 3.0 / 15 - 1e-3);
    EXPECT_FALSE(asset->tracksWithMediaType(AVMediaTypeAudio).empty()) << "the clip keeps its sound";
    auto frame = movieFrame(movie, 0.5);
    ASSERT_TRUE(frame);
    expectDrawn(lookOf(frame), raw, "clip");
    PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
    std::error_code ec;
    fs::remove_all(home, ec);
}

// A camera or clip the person named that cannot be used is an error that says
// why (no other camera, no test pattern in its place, no success); no display
// is needed to be told so.
TEST(EndToEnd, ANamedCameraOrClipThatCannotBeUsedIsAnErrorThatSaysWhy) {
    char tmpl[] = "/tmp/wemble-named-XXXXXX";
    const fs::path home = mkdtemp(tmpl);
    const std::string log = (home / "run.log").string(), note = (home / "note.mp4").string();
    std::ofstream(note) << "a shopping list, not a movie";
    const std::vector<std::string> env{"WEMBLE_DATA_DIR=" + home.string(),
                                       "WEMBLE_CONFIG_DIR=" + (home / "config").string(), "WEMBLE_HEADLESS=1"};
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--camera", "/dev/video99"}, "the camera /dev/video99 cannot be used: there is no such device"},
        {{"--camera", "/dev/null"}, "the camera /dev/null cannot be used: it is not a camera"},
        {{"--clip", note}, "the clip " + note + " cannot be played: it is not a movie that can be played"},
        {{"--clip", (home / "gone.mp4").string()}, "cannot be played: there is no such file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{WEMBLE_PROGRAM_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--seconds", "1"});
        EXPECT_EQ(run(args, env, log), 1) << c.args[1];
        EXPECT_NE(text(log).find(c.said), std::string::npos) << text(log);
    }
    fs::remove_all(home);
}

TEST(EndToEnd, AnOptionValueThatCannotBeUsedIsAnErrorThatSaysWhy) {
    char tmpl[] = "/tmp/wemble-options-XXXXXX";
    const fs::path home = mkdtemp(tmpl);
    const std::string log = (home / "run.log").string();
    const std::vector<std::string> env{"WEMBLE_DATA_DIR=" + home.string(),
                                       "WEMBLE_CONFIG_DIR=" + (home / "config").string(), "WEMBLE_HEADLESS=1"};
    const std::string gone = (home / "gone" / "end.png").string();
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--seconds", "-1"}, "--seconds takes a number of seconds above 0, not -1"},
        {{"--seconds", "0"}, "--seconds takes a number of seconds above 0, not 0"},
        {{"--seconds", "abc"}, "--seconds takes a number of seconds, not \"abc\""},
        {{"--seconds", "5s"}, "--seconds takes a number of seconds, not \"5s\""},
        {{"--seconds", "nan"}, "--seconds takes a number of seconds, not \"nan\""},
        {{"--seconds", "1e999"}, "--seconds takes a number of seconds, not \"1e999\""},
        {{"--screenshot", gone},
         "--screenshot cannot write " + gone + ": the folder " + (home / "gone").string() + " does not exist"},
        {{"--screenshot", home.string()}, "--screenshot " + home.string() + " is a folder, not a file"},
        {{"--screenshot", log + "/end.png"},
         "--screenshot cannot write " + log + "/end.png: " + log + " is not a folder"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{WEMBLE_PROGRAM_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.args[0] != "--seconds") args.insert(args.end(), {"--seconds", "1"});
        EXPECT_EQ(run(args, env, log), 2) << c.args[1];
        EXPECT_NE(text(log).find("Wemble: " + c.said), std::string::npos) << text(log);
        EXPECT_FALSE(fs::exists(home / "gone"));
    }
    fs::remove_all(home);
}

// One program at a time on a photo library: a second start on the same data folder says which process
// has it and ends, touching nothing; once the first has ended, the library is free again.
TEST(EndToEnd, ASecondProgramOnTheSameLibrarySaysSoAndEnds) {
    char tmpl[] = "/tmp/wemble-lock-XXXXXX";
    const fs::path home = mkdtemp(tmpl);
    const std::string log = (home / "first.log").string(), second = (home / "second.log").string();
    const std::vector<std::string> env{"WEMBLE_DATA_DIR=" + home.string(),
                                       "WEMBLE_CONFIG_DIR=" + (home / "config").string(), "WEMBLE_HEADLESS=1"};
    const pid_t first = wembleStartProgram({WEMBLE_PROGRAM_PATH, "--seconds", "600"}, log, env);
    ASSERT_GT(first, 0);
    const fs::path lock = home / "PhotoLibrary.lock";
    EXPECT_TRUE(wembletest::eventually([&] { return text(lock.string()) == std::to_string(first); }));
    EXPECT_EQ(run({WEMBLE_PROGRAM_PATH, "--seconds", "1"}, env, second), 1);
    EXPECT_NE(text(second).find("Wemble: the photo library in " + (home / "PhotoLibrary").string() +
                                " is in use by another Wemble (process " + std::to_string(first) + ")"),
              std::string::npos)
        << text(second);
    kill(first, SIGTERM);
    int status = 0;
    waitpid(first, &status, 0);
    EXPECT_EQ(run({WEMBLE_PROGRAM_PATH, "--seconds", "1"}, env, second), 0) << text(second);
    fs::remove_all(home);
}
