// The demo host under a virtual display with real input events (xdotool), on
// a demo library of its own: Picker, Choose…, Recents, a photo that is only
// in the cloud. The bytes handed over are the original's; with failing
// downloads the alert shows and nothing is handed over. Share saves into the
// app's album and copies to the desktop's clipboard.

#include "WembleTestDisplay.h"
#include "WembleTestProgram.h"
#include "WembleTestPhotos.h"
#include "WembleTestWait.h"

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSUserDefaults.h>
#include <ImageIO/CGImageSource.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHPhotoLibrary.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

int runAndWait(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = wembleStartProgram(args, log);
    if (pid <= 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The mean brightness (0…1) of a small square of a window's PNG around (x, y) points.
double brightness(const std::string& png, double x, double y) {
    auto source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(png));
    auto image = source ? CGImageSourceCreateImageAtIndex(source, 0) : nullptr;
    if (!image) return -1;
    const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
    const double scale = double(w) / 375;  // the phone is 375 points wide
    std::vector<uint8_t> px(w * h * 4);
    auto c = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipLast);
    CGContextDrawImage(c, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), image);
    double sum = 0;
    int n = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const size_t px0 = size_t(x * scale) + size_t(dx), py0 = size_t(y * scale) + size_t(dy);
            if (px0 >= w || py0 >= h) continue;
            const uint8_t* p = &px[(py0 * w + px0) * 4];
            sum += (p[0] + p[1] + p[2]) / (3.0 * 255);
            ++n;
        }
    return n ? sum / n : -1;
}

class DemoUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wembleOnPath("Xvfb") || !wembleOnPath("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool come with scripts/setup";
        WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg", "basketball1.png", "tree.avi");
        char tmpl[] = "/tmp/wemble-demo-XXXXXX";
        home = mkdtemp(tmpl);
        log = (home / "run.log").string();
        const auto server = wembletest::startVirtualDisplay(log);
        xvfb = server.pid;
        ASSERT_GE(server.number, 0) << text(log);
        display = server.number;
        const std::string name = server.name();
        setenv("DISPLAY", name.c_str(), 1);
        setenv("WEMBLE_HEADLESS", "0", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("WEMBLE_LOG", "info", 1);  // the demo says what it shows ("Shown: …")
        setenv("WEMBLE_DATA_DIR", (home / "data").c_str(), 1);
        setenv("WEMBLE_CONFIG_DIR", (home / "config").c_str(), 1);
        setenv("XDG_VIDEOS_DIR", (home / "Videos").c_str(), 1);
        setenv("XDG_PICTURES_DIR", (home / "Pictures").c_str(), 1);
    }
    void TearDown() override {
        if (demo > 0) {
            kill(demo, SIGKILL);
            waitpid(demo, nullptr, 0);
        }
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        unsetenv("DISPLAY");
        unsetenv("WEMBLE_LOG");
        unsetenv("XDG_VIDEOS_DIR");
        unsetenv("XDG_PICTURES_DIR");
        std::error_code ec;
        if (!home.empty()) fs::remove_all(home, ec);
    }
    /// Starts the demo on its own library; returns the window's id once the home screen is shown. The demo
    /// runs until the test ends it (its own limit is only a safety net).
    std::string startDemo(const std::vector<std::string>& extra) {
        std::vector<std::string> args{WEMBLE_DEMO_PATH,
                                      "--library",
                                      (home / "library").string(),
                                      "--demo-library",
                                      "--photos",
                                      wembletest::photosDir(),
                                      "--keep-picks",
                                      (home / "picks").string(),
                                      "--slow-downloads",
                                      "0.05",
                                      "--seconds",
                                      "1800",
                                      "--screenshot",
                                      (home / "end.png").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        demo = wembleStartProgram(args, log);
        // The window the desktop shows is the one found after the first frame: setting up its drawing
        // surface may replace the first window.
        if (!waitForLog("Window host: first frame shown", 0)) return {};
        const std::string idFile = (home / "window").string();
        // Made again until the window is found: a short-lived window of the toolkit that goes while a
        // search reads the names ends that search with BadWindow (a busy machine shows it).
        const std::vector<std::string> search{
            "sh", "-c", "until xdotool search --onlyvisible --name '^Wemble$' > " + idFile + "; do sleep 0.1; done"};
        EXPECT_EQ(runAndWait(search, log), 0) << text(log);
        if (!waitForLog("Shown: Common UI", 0)) return {};
        return wembletest::topmostWindow(text(idFile));
    }
    /// The window shows the phone from just above its top safe-area edge (47 points) less the status
    /// bar's 24: the window row of a phone point's y.
    static std::string row(int y) { return std::to_string(y - (47 - 24)); }
    /// A click as a person makes it, at a point of the phone (one pixel per point).
    void click(const std::string& window, int x, int y) {
        EXPECT_EQ(runAndWait({"xdotool", "mousemove", "--window", window, std::to_string(x), row(y), "mousedown", "1",
                              "sleep", "0.1", "mouseup", "1"},
                             log),
                  0);
    }
    /// A click, then the wait for the line the demo writes once the click has taken effect.
    [[nodiscard]] bool clickFor(const std::string& window, int x, int y, const std::string& line) {
        const size_t from = wembletest::logMark(log);
        click(window, x, y);
        return waitForLog(line, from);
    }
    /// Copy, the desktop share sheet's first choice: its notice (where the file is kept) is read and
    /// closed with Escape, then the export sheet takes presses again with one more export done.
    [[nodiscard]] bool copyFromDesktopSheet(const std::string& window, const std::string& ready) {
        const size_t from = wembletest::logMark(log);
        click(window, 187, 100);
        if (!waitForLog("Shown: Copy", from)) return false;
        EXPECT_EQ(runAndWait({"xdotool", "key", "--window", window, "Escape"}, log), 0);
        return waitForLog("Hidden: Copy", from) && waitForLog(ready, from);
    }
    /// Picker (third row of the home list), Choose…, Recents.
    [[nodiscard]] bool openRecents(const std::string& window) {
        return clickFor(window, 187, 269, "Shown: Picker") && clickFor(window, 187, 728, "Shown: Albums") &&
               clickFor(window, 187, 150, "Shown: Recents");
    }
    /// Waits for the demo to log `line` (`times` times) past `from`; false when it ends first or at the
    /// safety limit.
    bool waitForLog(const std::string& line, size_t from, size_t times = 1) {
        return wembletest::waitForLogLine(log, line, from, demo, times);
    }
    /// Ends the demo as closing its window does; its exit status. It writes its screenshot as it ends.
    int quitDemo() {
        const int status = wembletest::endProgram(demo);
        demo = -1;
        return status;
    }
    std::vector<fs::path> picks() {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(home / "picks", ec)) out.push_back(e.path());
        return out;
    }

    fs::path home;
    std::string log;
    int display = 0;
    pid_t xvfb = -1, demo = -1;
};

// Recents, newest first, four to a row of 93 points under a 101-point bar:
// row 1 holds leuvenB (only in the cloud) second, row 2 basketball1 (in the cloud) first.
constexpr int kLeuvenX = 140, kLeuvenY = 241, kBasketX = 46, kBasketY = 335;

}  // namespace

TEST_F(DemoUnderXvfb, ACloudPhotoArrivesWhole) {
    const auto window = startDemo({});
    ASSERT_FALSE(window.empty()) << text(log);
    ASSERT_TRUE(openRecents(window)) << text(log);
    // The photo downloads, is handed over and kept, and the picker closes.
    ASSERT_TRUE(clickFor(window, kLeuvenX, kLeuvenY, "Picker closed")) << text(log);
    ASSERT_EQ(picks().size(), 1u) << text(log);
    EXPECT_NE(picks().front().filename().string().find("leuvenB"), std::string::npos);
    EXPECT_EQ(NSDataContentsOfFile(picks().front().string()),
              NSDataContentsOfFile(wembletest::photoPath("leuvenB.jpg")));
    EXPECT_EQ(quitDemo(), 0) << text(log);
    EXPECT_NE(text(log).find("Picked photo leuvenB.jpg"), std::string::npos) << text(log);
}

TEST_F(DemoUnderXvfb, AFailedDownloadShowsTheAlertAndHandsNothingOver) {
    const auto window = startDemo({"--failing-downloads"});
    ASSERT_FALSE(window.empty()) << text(log);
    ASSERT_TRUE(openRecents(window)) << text(log);
    ASSERT_TRUE(clickFor(window, kBasketX, kBasketY, "Shown: Download Error")) << text(log);
    EXPECT_EQ(quitDemo(), 0) << text(log);
    EXPECT_TRUE(picks().empty());
    EXPECT_EQ(text(log).find("Picked photo"), std::string::npos) << text(log);
    EXPECT_EQ(text(log).find("Picker closed"), std::string::npos) << text(log);  // the grid stays
    // The alert dims the grid's empty white area below the last row.
    const std::string shot = (home / "end.png").string();
    ASSERT_TRUE(fs::exists(shot)) << text(log);
    const double below = brightness(shot, 330, 600);
    EXPECT_GE(below, 0);
    EXPECT_LT(below, 0.8) << "no alert over the grid";
}

// The Edit screen (fourth row) with a given movie: both trim handles dragged
// with the mouse, the 9:16 crop chosen, Export pressed twice, and the exported
// movies read back with ffprobe: each is the range, cut to the crop, in the
// Videos folder under a name of its own.
TEST_F(DemoUnderXvfb, EditTrimsCropsAndExportsTheRange) {
    if (!wembleOnPath("ffmpeg") || !wembleOnPath("ffprobe")) GTEST_SKIP() << "ffmpeg comes with scripts/setup";
    const std::string movie = (home / "six.mov").string();
    ASSERT_EQ(runAndWait({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30",
                          "-t", "6", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "30", movie},
                         log),
              0);
    const auto window = startDemo({"--edit-movie", movie});
    ASSERT_FALSE(window.empty()) << text(log);
    const size_t opened = wembletest::logMark(log);
    ASSERT_TRUE(clickFor(window, 187, 333, "Shown: Edit")) << text(log);
    ASSERT_TRUE(waitForLog("Thumbnails loaded", opened)) << text(log);
    // The trim scrubber spans the width at y 325…405; its track runs from x 40 to 335.
    auto drag = [&](int from, int to) {
        std::vector<std::string> args{"xdotool", "mousemove", "--window", window,  std::to_string(from),
                                      row(365),  "mousedown", "1",        "sleep", "0.1"};
        for (int k = 1; k <= 8; ++k) {
            args.insert(args.end(), {"mousemove", "--window", window, std::to_string(from + (to - from) * k / 8),
                                     row(365), "sleep", "0.05"});
        }
        args.insert(args.end(), {"mouseup", "1"});
        EXPECT_EQ(runAndWait(args, log), 0);
    };
    // The demo takes the input in the order it was given: the drags have moved the handles before the
    // Tools button is pressed.
    const int left = 40 + 295 / 4, right = 40 + 295 * 3 / 4;
    drag(30, left);    // grabbed left of the track: the left handle
    drag(345, right);  // right of the track: the right handle
    ASSERT_TRUE(clickFor(window, 277, 493, "Panel Tools shown")) << text(log);
    ASSERT_TRUE(clickFor(window, 104, 613, "Panel Crop shown")) << text(log);
    ASSERT_TRUE(clickFor(window, 321, 611, "Crop ratio 9:16")) << text(log);  // the last of the five ratios
    auto exportOnce = [&](size_t n) {
        click(window, 332, 447);  // Export
        if (!waitForLog("Exported ", 0, n)) return std::string();
        const std::string all = text(log);
        size_t at = all.find("Exported ");
        for (size_t k = 1; k < n; ++k) at = all.find("Exported ", at + 1);
        return all.substr(at + 9, all.find(" (", at) - at - 9);
    };
    const std::string first = exportOnce(1), second = exportOnce(2);
    ASSERT_FALSE(first.empty()) << text(log);
    ASSERT_FALSE(second.empty()) << text(log);
    EXPECT_NE(first, second) << "the second export keeps the first";
    for (const auto& exported : {first, second}) {
        ASSERT_TRUE(fs::exists(exported)) << exported;
        EXPECT_EQ(fs::path(exported).parent_path().parent_path(), home / "Videos") << exported;
        const std::string probe = (home / "probe.txt").string();
        ASSERT_EQ(runAndWait({"sh", "-c",
                              "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                              "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                                  exported + "' > '" + probe + "'"},
                             log),
                  0);
        // 0.25 … 0.75 of six seconds at 30 frames a second: three seconds, 90 frames; 9:16 of 320 × 240:
        // the whole height and 135 of the width, even: 134.
        std::stringstream answer(text(probe));
        std::string codec, width, height, frames;
        std::getline(answer, codec, ',');
        std::getline(answer, width, ',');
        std::getline(answer, height, ',');
        std::getline(answer, frames, ',');
        EXPECT_EQ(codec, "h264") << text(probe);
        EXPECT_EQ(width, "134") << text(probe);
        EXPECT_EQ(height, "240") << text(probe);
        EXPECT_NEAR(std::atoi(frames.c_str()), 90, 2) << text(probe) << text(log);
    }
    EXPECT_NE(text(log).find("Trim 1.4"), std::string::npos) << text(log);  // the left handle near 1.5 s
    EXPECT_EQ(quitDemo(), 0) << text(log);
}

// The Share screen with a movie with sound: the sound switched off, then the share sheet's Copy
// puts a file on the desktop's clipboard as a file manager copies one; the file has no sound track
// and stays in the demo's data folder after it quits.
TEST_F(DemoUnderXvfb, ShareCopiesAMutedMovieAsAFile) {
    if (!wembleOnPath("xclip") || !wembleOnPath("ffmpeg") || !wembleOnPath("ffprobe"))
        GTEST_SKIP() << "xclip and ffmpeg come with scripts/setup";
    const std::string movie = (home / "four.mov").string();
    ASSERT_EQ(runAndWait({"ffmpeg",   "-y",      "-loglevel", "error",
                          "-f",       "lavfi",   "-i",        "testsrc=size=320x240:rate=30",
                          "-f",       "lavfi",   "-i",        "sine=frequency=440",
                          "-t",       "4",       "-c:v",      "libx264",
                          "-pix_fmt", "yuv420p", "-c:a",      "aac",
                          movie},
                         log),
              0);
    const auto window = startDemo({"--share-movie", movie});
    ASSERT_FALSE(window.empty()) << text(log);
    ASSERT_TRUE(clickFor(window, 187, 397, "Shown: Share")) << text(log);
    ASSERT_TRUE(clickFor(window, 187, 728, "Share sheet takes presses; exports succeeded 0")) << text(log);  // Share…
    click(window, 258, 600);                                                                 // the sound switch
    ASSERT_TRUE(clickFor(window, 45, 652, "Shown: UIActivityViewController")) << text(log);  // the system sheet ("…")
    ASSERT_TRUE(copyFromDesktopSheet(window, "Share sheet takes presses; exports succeeded 1")) << text(log);
    auto clipboard = [&](const std::string& type) {
        const std::string out = (home / "clip.txt").string();
        EXPECT_EQ(runAndWait({"sh", "-c", "xclip -o -selection clipboard -t " + type + " > '" + out + "'"}, log), 0);
        return text(out);
    };
    const std::string uris = clipboard("text/uri-list"), copied = clipboard("x-special/gnome-copied-files");
    const fs::path kept = home / "data" / "commonui-demo" / "Library" / "Clipboard" / "Wemble Demo.mov";
    EXPECT_EQ(uris, "file://" + kept.string().replace(kept.string().find("Wemble Demo"), 11, "Wemble%20Demo") + "\r\n");
    EXPECT_EQ(copied, "copy\n" + uris.substr(0, uris.size() - 2));
    EXPECT_EQ(quitDemo(), 0) << text(log);
    ASSERT_TRUE(fs::exists(kept)) << "the copied file outlives the program";
    const std::string probe = (home / "probe.txt").string();
    ASSERT_EQ(runAndWait({"sh", "-c",
                          "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + kept.string() + "' > '" +
                              probe + "'"},
                         log),
              0);
    EXPECT_EQ(text(probe), "video\n") << "the muted movie has no sound track";
}

// A file that is not a movie: the screen says so and opens nothing.
TEST_F(DemoUnderXvfb, EditSaysWhenAFileIsNotAMovie) {
    const std::string junk = (home / "notes.mov").string();
    { std::ofstream(junk) << "this is not a movie"; }
    const auto window = startDemo({"--edit-movie", junk});
    ASSERT_FALSE(window.empty()) << text(log);
    EXPECT_TRUE(clickFor(window, 187, 333, "Shown: Edit")) << text(log);
    EXPECT_EQ(quitDemo(), 0) << text(log);
    EXPECT_NE(text(log).find("Not a movie: " + junk), std::string::npos) << text(log);
    EXPECT_EQ(text(log).find("Opened movie"), std::string::npos) << text(log);
}

// The Share screen (fifth row) with a given photo: "Share…" opens the export
// sheet, "Save to Photo Library" puts the photo into the app's album in the
// stored format, and Copy puts it on the desktop's clipboard, where another
// program (xclip) reads it back as the same picture.
TEST_F(DemoUnderXvfb, ShareSavesIntoTheAlbumAndCopiesToTheDesktopClipboard) {
    if (!wembleOnPath("xclip")) GTEST_SKIP() << "xclip comes with scripts/setup";
    const std::string photo = wembletest::photoPath("leuvenB.jpg");
    // The clipboard lives as long as the demo: it is read before the demo is ended.
    const auto window = startDemo({"--share-still", photo});
    ASSERT_FALSE(window.empty()) << text(log);
    ASSERT_TRUE(clickFor(window, 187, 397, "Shown: Share")) << text(log);
    // Each control is pressed once the demo says the sheet takes presses: a loaded machine puts the sheet
    // up late, and a save's success panel stands over the Copy icon for a moment after it.
    const std::string ready = "Share sheet takes presses; exports succeeded ";
    ASSERT_TRUE(clickFor(window, 187, 728, ready + "0")) << text(log);  // Share…
    // Save to Photo Library, at the bottom of the sheet's smallest height; then Copy, the second icon of the row.
    ASSERT_TRUE(clickFor(window, 187, 750, ready + "1")) << text(log);
    ASSERT_TRUE(clickFor(window, 116, 650, ready + "2")) << text(log);
    // The copy has handed the picture to the desktop's clipboard: another program reads it now.
    const std::string clip = (home / "clip.jpg").string();
    EXPECT_EQ(runAndWait({"sh", "-c", "xclip -o -selection clipboard -t image/jpeg > '" + clip + "'"}, log), 0)
        << text(log);
    EXPECT_EQ(quitDemo(), 0) << text(log);
    EXPECT_NE(text(log).find("Share sheet shown"), std::string::npos) << text(log);

    // The clipboard's bytes decode to the photo (the sheet re-encodes it, so alike, not equal).
    auto decode = [](const std::string& path) {
        auto source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(path));
        return source ? CGImageSourceCreateImageAtIndex(source, 0) : nullptr;
    };
    auto copied = decode(clip), original = decode(photo);
    ASSERT_TRUE(copied) << "no picture on the clipboard\n" << text(log);
    ASSERT_TRUE(original);
    ASSERT_EQ(CGImageGetWidth(copied), CGImageGetWidth(original));
    ASSERT_EQ(CGImageGetHeight(copied), CGImageGetHeight(original));
    auto pixels = [](const CGImageRef& image) {
        const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
        std::vector<uint8_t> px(w * h * 4);
        auto c =
            CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipLast);
        CGContextDrawImage(c, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), image);
        return px;
    };
    const auto a = pixels(copied), b = pixels(original);
    double diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) diff += std::abs(int(a[i]) - int(b[i]));
    EXPECT_LT(diff / (a.size() * 3 / 4) / 255, 0.03) << "the copied picture is not the photo";

    // The library: one asset in the app's album, of the format the demo had stored.
    NSUserDefaults::resetStandardForTesting((home / "config").string());
    const long format = NSUserDefaults::standardUserDefaults().integerForKey("imageFormat");
    const char* types[] = {"public.heic", "public.jpeg", "public.png"};
    ASSERT_TRUE(format >= 0 && format <= 2) << format;
    NSErrorPtr error;
    auto library = PHPhotoLibrary::openLibraryAtPath((home / "library").string(), &error);
    ASSERT_TRUE(library);
    PHAssetCollectionRef album;
    auto albums = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album,
                                                                   PHAssetCollectionSubtype::albumRegular, {}, library);
    for (auto& a : albums->objects())
        if (a->localizedTitle() == "Wemble Demo") album = a;
    ASSERT_TRUE(album) << "no album of the app";
    auto assets = PHAsset::fetchAssetsInAssetCollection(album);
    ASSERT_EQ(assets->count(), 1);
    auto resources = PHAssetResource::assetResourcesForAsset(assets->firstObject());
    ASSERT_FALSE(resources.empty());
    EXPECT_EQ(resources.front()->uniformTypeIdentifier(), types[format]);
    EXPECT_EQ(resources.front()->originalFilename(), std::string("Wemble Demo.") + (format == 0   ? "heic"
                                                                                    : format == 1 ? "jpeg"
                                                                                                  : "png"));
}

// A movie copied from the export sheet (Share, "…", Copy), the sheet closed, then "Choose…": the picker's check
// of the clipboard once made the window system end the demo (the clipboard's owner was the demo's own window,
// which could not answer while it waited for the answer). The demo stays up, the picker opens and a pick arrives.
TEST_F(DemoUnderXvfb, CopyingAMovieThenChoosingKeepsTheDemoUp) {
    if (!wembleOnPath("xclip")) GTEST_SKIP() << "xclip comes with scripts/setup";
    const std::string movie = (home / "clip.avi").string();
    fs::copy_file(wembletest::photoPath("tree.avi"), movie);
    const auto window = startDemo({"--share-movie", movie});
    ASSERT_FALSE(window.empty()) << text(log);
    ASSERT_TRUE(clickFor(window, 187, 397, "Shown: Share")) << text(log);
    const std::string ready = "Share sheet takes presses; exports succeeded ";
    ASSERT_TRUE(clickFor(window, 187, 728, ready + "0")) << text(log);  // Share…
    // "…", the first icon of the row: the desktop's share sheet; its first choice, Copy.
    ASSERT_TRUE(clickFor(window, 45, 650, "Shown: UIActivityViewController")) << text(log);
    ASSERT_TRUE(copyFromDesktopSheet(window, ready + "1")) << text(log);
    // Another program reads what the copy put on the clipboard.
    const std::string targets = (home / "targets.txt").string();
    EXPECT_EQ(runAndWait({"sh", "-c", "xclip -o -selection clipboard -t TARGETS > '" + targets + "'"}, log), 0)
        << text(log);
    EXPECT_FALSE(text(targets).empty());
    const size_t escaped = wembletest::logMark(log);
    EXPECT_EQ(runAndWait({"xdotool", "key", "--window", window, "Escape"}, log), 0);
    ASSERT_TRUE(waitForLog("Share sheet closed", escaped)) << text(log);
    ASSERT_TRUE(clickFor(window, 187, 668, "Shown: Albums")) << text(log);   // Choose…
    ASSERT_TRUE(clickFor(window, 187, 150, "Shown: Recents")) << text(log);  // Recents
    EXPECT_TRUE(clickFor(window, 46, 241, "Share screen holds")) << "the pick did not arrive\n" << text(log);
    EXPECT_EQ(wembletest::logCount(log, "Share screen holds"), 2u) << text(log);
    EXPECT_EQ(quitDemo(), 0) << text(log);
    EXPECT_EQ(text(log).find("BadWindow"), std::string::npos) << text(log);
}

// The export sheet's top band under real pointer events: at the smallest height the gear opens the settings
// popover and a click beside it closes it; the grabber drags the sheet to its largest height and a swipe down
// sends it away; the close button closes it. Looked at in grabs of the window (points of the window, which
// starts 23 points down the phone).
TEST_F(DemoUnderXvfb, TheSheetsTopBandOpensSettingsDragsAndCloses) {
    if (!wembleOnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg comes with scripts/setup";
    const auto window = startDemo({"--share-still", wembletest::photoPath("leuvenB.jpg")});
    ASSERT_FALSE(window.empty()) << text(log);
    const std::string shot = (home / "now.png").string();
    auto grab = [&] {
        fs::remove(shot);
        const std::string grabber = "eval $(xdotool getwindowgeometry --shell " + window +
                                    ") && ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "
                                    "${WIDTH}x$HEIGHT -i \"$DISPLAY+$X,$Y\" -frames:v 1 '" +
                                    shot + "'";
        EXPECT_EQ(runAndWait({"sh", "-c", grabber}, log), 0);
        return shot;
    };
    // The window is grabbed again until what it shows holds (the last frame of a move reaches the screen a
    // moment after the move is done); false when it never does.
    auto showsSoon = [&](const std::function<bool()>& holds) {
        return wembletest::eventually([&] { return brightness(grab(), 0, 0) >= 0 && holds(); });
    };
    auto drag = [&](int x, int fromY, int toY) {
        std::vector<std::string> args{"xdotool",  "mousemove", "--window", window,  std::to_string(x),
                                      row(fromY), "mousedown", "1",        "sleep", "0.1"};
        for (int k = 1; k <= 12; ++k)
            args.insert(args.end(), {"mousemove", "--window", window, std::to_string(x),
                                     row(fromY + (toY - fromY) * k / 12), "sleep", "0.05"});
        args.insert(args.end(), {"mouseup", "1"});
        EXPECT_EQ(runAndWait(args, log), 0);
    };
    const std::string ready = "Share sheet takes presses; exports succeeded 0";
    ASSERT_TRUE(clickFor(window, 187, 397, "Shown: Share")) << text(log);
    ASSERT_TRUE(clickFor(window, 187, 728, ready)) << text(log);  // Share…
    // The sheet's smallest height: its top edge at 568, the grabber at 575, the gear at 300, 600.
    const double before = brightness(grab(), 60, 300);
    ASSERT_TRUE(clickFor(window, 300, 600, "Shown: MQImageSettingsVC")) << text(log);
    EXPECT_TRUE(showsSoon([&] { return brightness(shot, 60, 300) > 0.8; }))
        << "no settings popover over the host's photo (was " << before << ", is " << brightness(shot, 60, 300) << ")";
    // Beside the popover, over the dimmed host.
    ASSERT_TRUE(clickFor(window, 187, 143, "Hidden: MQImageSettingsVC")) << text(log);
    EXPECT_TRUE(showsSoon([&] { return brightness(shot, 60, 300) < 0.4 && brightness(shot, 300, 140) < 0.7; }))
        << "the popover stays up: " << brightness(shot, 60, 300) << ", " << brightness(shot, 300, 140);
    drag(187, 575, 63);
    EXPECT_TRUE(showsSoon([&] { return brightness(shot, 300, 140) > 0.72; }))
        << "the sheet is not at its largest height: " << brightness(shot, 300, 140);
    size_t from = wembletest::logMark(log);
    drag(187, 63, 800);  // a swipe down from the top
    EXPECT_TRUE(waitForLog("Share sheet closed", from)) << text(log);
    ASSERT_TRUE(clickFor(window, 187, 728, ready)) << text(log);                 // Share… again
    EXPECT_TRUE(clickFor(window, 343, 600, "Share sheet closed")) << text(log);  // close
    EXPECT_EQ(quitDemo(), 0) << text(log);
}
