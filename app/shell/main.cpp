// Wemble: the camera drawn live as line art in the chosen style.
//
//   Wemble [--camera auto|virtual|/dev/videoN] [--clip FILE] [--device NAME]
//          [--generation 029|030] [--list-devices] [--seconds N] [--screenshot FILE]
//          [--verbose] [--help]
#include "AppDelegate.h"
#include "DeviceProfiles.h"
#include "LibraryRecovery.h"
#include "ProgramOptions.h"
#include "SessionBus.h"

#include "MarlquinCommonUI/hub/MarlquinCommonUIHub.h"
#include "app/generations/MQVideoLineoFilter030.h"
#include "app/rendering/MQLineoFilterManager.h"
#include "app/sharing/SharingViewHandler.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVMediaFormat.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSProcessInfo.h>
#include <Photos/PHPhotoLibrary.h>
#include <PhotosUI/PHShareSheetSaving.h>
#include <UIKit/UIApplication.h>

#include <opencv2/core/utility.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: Wemble [options]\n"
                 "  --camera WHICH     auto (a webcam when there is one, else the virtual camera),\n"
                 "                     virtual, or a webcam's device path such as /dev/video0\n"
                 "  --clip FILE        the movie the virtual camera plays (default: the app's own clip)\n"
                 "  --device NAME      the phone or tablet to show (see --list-devices; default iphone-xs)\n"
                 "  --generation G     the line renderer: 029 (default) or 030 (with halftone and comic looks)\n"
                 "  --list-devices     list the device names\n"
                 "  --seconds N        quit after N seconds\n"
                 "  --screenshot FILE  write the window to a PNG when the program ends\n"
                 "  --verbose          log progress and diagnostics too, not only warnings and errors\n"
                 "                     (WEMBLE_LOG=error|warning|info|debug sets the level as well)\n"
                 "  --help             this text\n");
    // Where things are kept, as this run would keep them.
    const std::string data = WembleDataDirectory();
    std::fprintf(out,
                 "\nWhere things are kept ($WEMBLE_DATA_DIR, else $XDG_DATA_HOME/Wemble, else ~/.local/share/Wemble):\n"
                 "  photos and clips    the photo library, %s/PhotoLibrary (its files in \"originals\")\n"
                 "  saved from a share  also copied to %s (pictures) and %s (movies)\n"
                 "  mail drafts         %s/Mail Drafts\n"
                 "  printouts           %s/Printouts (when there is no printer)\n"
                 "  exports in progress %s (emptied at the next start)\n"
                 "  unsaved captures    %s (photos and clips a run ended before saving, offered at the next start)\n",
                 data.c_str(), PHShareSheetSavedFilesFolder(false).c_str(), PHShareSheetSavedFilesFolder(true).c_str(),
                 NSDocumentsDirectory().c_str(), NSDocumentsDirectory().c_str(), NSTemporaryDirectory().c_str(),
                 LibraryRecovery::unsavedCapturesFolder().c_str());
}

/// Why the camera the person named cannot be used, or "" when it can.
std::string namedCameraProblem(const std::string& path) {
    for (const auto& device : AVCaptureDevice::devicesWithMediaType(AVMediaTypeVideo)) {
        const std::string& id = device->uniqueID();
        if (id.size() >= path.size() + 1 && id.compare(id.size() - path.size() - 1, std::string::npos, ":" + path) == 0)
            return "";
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return "there is no such device";
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return std::string("it cannot be opened: ") + std::strerror(errno);
    ::close(fd);
    return "it is not a camera that can film (no video capture)";
}

/// Why the clip the person named cannot be played, or "" when it can.
std::string namedClipProblem(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return "there is no such file";
    if (!std::filesystem::is_regular_file(path, ec)) return "it is not a file";
    auto asset = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(path));
    if (!asset || !asset->isReadable()) return "it is not a movie that can be played";
    auto tracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) return "it holds no video";
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
    generator->setMaximumSize(CGSizeMake(64, 64));
    NSErrorPtr error;
    if (!generator->copyCGImageAtTime(kCMTimeZero, nullptr, &error))
        return "its first picture cannot be decoded" + (error ? " (" + error->localizedDescription + ")" : "");
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    std::string camera = "auto", clip, generation = "029";
    auto set = [](std::string& to) { return [&to](const std::string& v) { to = v; }; };
    const DeviceProfileEntry* profile = nullptr;
    if (const auto status = shell::readProgramOptions(
            "Wemble", argc, argv, usage,
            {{"--camera", true, set(camera), "", {}},
             {"--clip", true, set(clip), "", {}},
             {"--generation", true, set(generation), "", {}},
             {"--verbose", false, [](const std::string&) { setLogLevel(LogLevel::Debug); }, "-v", {}}},
            "iphone-xs", profile))
        return *status;
    // OpenCV's workers: as many as the engine's, the processors this process can keep busy.
    cv::setNumThreads(int(NSProcessInfo::processInfo().activeProcessorCount()));
    if (generation == "030") {
        MQLineoFilterManager::setFilterMaker([](const IplImage* format, uint64_t fps, double maxTime) {
            return MQVideoLineoFilter030::initWithImageWithFormat(format, fps, maxTime);
        });
    } else if (generation != "029") {
        std::fprintf(stderr, "Wemble: --generation takes 029 or 030\n");
        return 2;
    }
    // The clip first: the camera settings are read once, when the camera check below looks for devices.
    if (!clip.empty()) {
        // A clip the person named is played, never a test pattern in its place.
        if (const std::string problem = namedClipProblem(clip); !problem.empty()) {
            std::fprintf(stderr, "Wemble: the clip %s cannot be played: %s\n", clip.c_str(), problem.c_str());
            return 1;
        }
        setenv("WEMBLE_VIRTUAL_CAMERA_CLIP", std::filesystem::absolute(clip).c_str(), 1);
    }
    if (camera == "virtual") {
        setenv("WEMBLE_CAMERA", "virtual", 1);
    } else if (camera.rfind("/dev/", 0) == 0) {
        setenv("WEMBLE_CAMERA", camera.c_str(), 1);
        // A camera the person named is the one they mean: never another in its place.
        if (const std::string problem = namedCameraProblem(camera); !problem.empty()) {
            std::fprintf(stderr, "Wemble: the camera %s cannot be used: %s\n", camera.c_str(), problem.c_str());
            return 1;
        }
    } else if (camera != "auto") {
        std::fprintf(stderr, "Wemble: --camera takes auto, virtual or a device path\n");
        return 2;
    }
    if (!UIApplicationCanShowWindow()) {
        std::fprintf(stderr,
                     "Wemble: no display here; run it under a virtual one: xvfb-run -s '-screen 0 1920x1080x24' %s\n",
                     argv[0]);
        return 1;
    }
    // One program at a time on the photo library: a second one would save beside the first's changes.
    // The lock goes with the process, however it ends.
    const std::string libraryLock = PHPhotoLibrary::defaultLibraryPath() + ".lock";
    const int lockFd = ::open(libraryLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        char holder[32] = {};
        const ssize_t n = ::pread(lockFd, holder, sizeof holder - 1, 0);
        const std::string pid = n > 0 ? std::string(holder, size_t(n)) : "";
        std::fprintf(stderr,
                     "Wemble: the photo library in %s is in use by another Wemble%s; one program uses it at a time: "
                     "switch to that one, or quit it first\n",
                     PHPhotoLibrary::defaultLibraryPath().c_str(),
                     pid.empty() ? "" : (" (process " + pid + ")").c_str());
        return 1;
    }
    if (lockFd >= 0) {
        const std::string pid = std::to_string(::getpid());
        if (::ftruncate(lockFd, 0) == 0 && ::pwrite(lockFd, pid.data(), pid.size(), 0) < 0)
            NSLog("the library lock %s could not name this process", libraryLock.c_str());
    } else {
        NSLog("the library lock %s cannot be made: %s", libraryLock.c_str(), std::strerror(errno));
    }
    DeviceProfiles::apply(*profile);
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    // The app's icon is the window's.
    const std::string icon = MarlquinCommonUIHub::bundle()->pathForResource("app_icon_wemble", "png");
    if (!icon.empty()) setenv("WEMBLE_WINDOW_ICON", icon.c_str(), 0);
    shell::SessionBus bus;
    bus.startIfMissing();
    const int status = UIApplicationMain(argc, argv, std::make_shared<AppDelegate>());
    // Closing the window or the time limit never cuts a capture short: its movie or still
    // is written and taken into the photo library first, as long as the saving goes on (a burst
    // on a busy machine takes minutes); 30 s without a save ending or a frame written ends the wait.
    AppDelegate::finishPendingCaptures(30);
    // Quitting closed the sharing screen; the copies it made that a save was still reading go now.
    SharingViewHandler::removeWaitingTemporaryExports();
    bus.stop();
    return status;
}
