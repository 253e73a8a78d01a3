#include "AppDelegate.h"

#include "LibraryRecovery.h"
#include "MainStoryboard.h"
#include "MQLineoFilterManager.h"
#include "MQLineoViewController.h"
#include "MQMPEGVideoExporter.h"
#include "PhotosHelper.h"

#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSString.h>
#include <MessageUI/MFMailComposeViewController.h>
#include <PhotosUI/PHLibraryImport.h>
#include <PhotosUI/PHShareSheetSaving.h>
#include <UIKit/UIStoryboard.h>
#include <UIKit/UIWindow.h>

#include <atomic>
#include <chrono>
#include <malloc.h>
#include <mutex>

namespace {
std::atomic<bool> gLaunchStepDone{false};
}  // namespace

bool AppDelegate::launchStepDone() { return gLaunchStepDone; }

void AppDelegate::runLaunchStepOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Frames, stills and export buffers are megabytes each and come and go all the time: they
        // get pages of their own, given back when freed, so memory returns after captures and exports
        // (by default the allocator raises this bound after such frees and keeps the memory).
        mallopt(M_MMAP_THRESHOLD, 512 * 1024);
        // Clip sounds are handed to the sharing screen for one run only.
        auto& files = NSFileManager::defaultManager();
        const std::string dir = NSDocumentsDirectory();
        const std::string stem = std::string(MQLineoViewController::kAudioFileStem) + "-";
        if (auto names = files.contentsOfDirectoryAtPath(dir))
            for (const auto& name : *names)
                if (NSStringHasPrefix(name, stem) && NSStringHasSuffix(name, ".m4a"))
                    files.removeItemAtPath(dir + "/" + name);
        // The temporary folder holds exports of earlier runs only (the library keeps what was saved).
        const std::string tmp = NSTemporaryDirectory();
        if (auto names = files.contentsOfDirectoryAtPath(tmp))
            for (const auto& name : *names) files.removeItemAtPath(tmp + name);
        // The share sheet's Save and Mail do their work through the photo library and the mail composer.
        PHPhotoLibraryInstallShareSheetSaving();
        // "More…" in the library shows the library, with a file chooser and drops that import into it.
        UIImagePickerControllerInstallLibraryScreen();
        MFMailComposeViewControllerInstallShareSheetMail();
        gLaunchStepDone = true;
    });
}

bool AppDelegate::didFinishLaunchingWithOptions(UIApplication*, const Plist&) {
    runLaunchStepOnce();
    if (!window) {
        MainStoryboard::registerStoryboard();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(UIStoryboard::storyboardWithName("Main")->instantiateInitialViewController());
        // A damaged library, or originals a crash left without their entries, is told at once
        // and the rebuild or the recovery offered; nothing happens without the person's word.
        LibraryRecovery::offerAtLaunch();
    }
    return true;
}

bool AppDelegate::capturesPending() {
    return MQLineoFilterManager::sharedFilterManager()->currentlyExporting() ||
           PhotosHelper::librarySavesInProgress() > 0;
}

bool AppDelegate::finishPendingCaptures(double quietLimit, const std::function<double()>& now) {
    if (!capturesPending()) return true;
    NSLog("Waiting for the export in progress to finish");
    const auto clock = now ? now : [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    const auto progress = [] {
        return PhotosHelper::librarySavesEnded() + MQMPEGVideoExporter::framesWrittenInProcess();
    };
    uint64_t lastProgress = progress();
    double until = clock() + quietLimit;
    // Short turns: the last step of a save may end on another queue without waking this loop.
    auto loop = NSRunLoop::mainRunLoop();
    while (capturesPending() && clock() < until) {
        loop->runUntilCondition([] { return !capturesPending(); }, 0.05);
        if (const uint64_t p = progress(); p != lastProgress) {
            lastProgress = p;
            until = clock() + quietLimit;
        }
    }
    if (capturesPending()) {
        NSLog("Quitting with a capture not yet saved to the photo library");
        return false;
    }
    return true;
}
