#include "AppDelegate.h"

#include "LibraryRecovery.h"
#include "MainStoryboard.h"
#include "MQLineoFilterManager.h"
#include "MQLineoViewController.h"
#include "MQMPEGVideoExporter.h"
#include "PhotosHelper.h"

#include <Dispatch/NSRunLoop.h>
#include <Dispatch/NSTimer.h>
#include <Foundation/ProcessClock.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSString.h>
#include <Photos/PHPhotoLibrary.h>
#include <MessageUI/MFMailComposeViewController.h>
#include <PhotosUI/PHLibraryImport.h>
#include <PhotosUI/PHShareSheetSaving.h>
#include <UIKit/UIStoryboard.h>
#include <UIKit/UIWindow.h>

#include <atomic>
#include <chrono>
#include <malloc.h>
#include <mutex>
#include <utility>

namespace {
std::atomic<bool> gLaunchStepDone{false};

/// Saves ended and movie frames written: a wait for captures sees that their saving goes on.
uint64_t captureProgress() { return PhotosHelper::librarySavesEnded() + MQMPEGVideoExporter::framesWrittenInProcess(); }

/// A wait for the captures being saved: over when none is pending, given up after `quietLimit`
/// seconds without progress.
class CaptureWait {
public:
    CaptureWait(double quietLimit, double now)
        : quietLimit_(quietLimit), lastProgress_(captureProgress()), until_(now + quietLimit) {}
    /// Whether to wait on at `now`.
    bool goesOn(double now) {
        if (!AppDelegate::capturesPending()) return false;
        if (const uint64_t p = captureProgress(); p != lastProgress_) {
            lastProgress_ = p;
            until_ = now + quietLimit_;
        }
        return now < until_;
    }

private:
    double quietLimit_;
    uint64_t lastProgress_;
    double until_;
};

bool gQuitWaits = false;
std::shared_ptr<NSTimer> gQuitTimer;
std::function<bool()> gQuitCheck;
bool gQuitCheckHeld = false;  // the check held the last quit asked for
}  // namespace

bool AppDelegate::launchStepDone() { return gLaunchStepDone; }

void AppDelegate::runLaunchStepOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Frames, stills and export buffers are megabytes each and come and go all the time: they
        // get pages of their own, given back when freed, so memory returns after captures and exports
        // (by default the allocator raises this bound after such frees and keeps the memory).
        mallopt(M_MMAP_THRESHOLD, 512 * 1024);
        // The temporary folder holds exports of earlier runs only (the library keeps what was saved).
        // A photo, movie or clip recording among them that is not in the library was a capture still
        // being saved when that run ended: it is kept for the person to add (offered at launch), never
        // emptied with the rest; a clip's recording takes its sound along.
        auto& files = NSFileManager::defaultManager();
        const std::string tmp = NSTemporaryDirectory();
        LibraryRecovery::keepUnsavedCaptures(tmp, PHPhotoLibrary::defaultLibraryPath());
        // Clip sounds are handed to the sharing screen for one run only.
        const std::string dir = NSDocumentsDirectory();
        const std::string stem = std::string(MQLineoViewController::kAudioFileStem) + "-";
        if (auto names = files.contentsOfDirectoryAtPath(dir))
            for (const auto& name : *names)
                if (NSStringHasPrefix(name, stem) && NSStringHasSuffix(name, ".m4a"))
                    files.removeItemAtPath(dir + "/" + name);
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
    return MQLineoFilterManager::sharedFilterManager()->runningExports() > 0 ||
           PhotosHelper::librarySavesInProgress() > 0;
}

bool AppDelegate::finishPendingCaptures(double quietLimit, const std::function<double()>& now) {
    if (!capturesPending()) return true;
    NSLog("Waiting for the export in progress to finish");
    const auto clock = now ? now : [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    CaptureWait wait(quietLimit, clock());
    // Short turns: the last step of a save may end on another queue without waking this loop.
    auto loop = NSRunLoop::mainRunLoop();
    while (wait.goesOn(clock())) loop->runUntilCondition([] { return !capturesPending(); }, 0.05);
    if (capturesPending()) {
        NSLog("Quitting with a capture not yet saved to the photo library");
        return false;
    }
    return true;
}

bool AppDelegate::quitWaitsForCaptures() { return gQuitWaits; }

void AppDelegate::setQuitCheck(std::function<bool()> check) { gQuitCheck = std::move(check); }

bool AppDelegate::applicationShouldQuit(UIApplication* application) {
    if (gQuitWaits) return false;  // already quitting once the saving is over
    if (!capturesPending()) {
        if (gQuitCheck && !std::exchange(gQuitCheckHeld, false) && !gQuitCheck()) {
            NSLog("Not quitting: asked again, the program quits all the same");
            gQuitCheckHeld = true;
            return false;
        }
        return true;
    }
    NSLog("Quitting once the capture being saved is in the photo library");
    auto wait = std::make_shared<CaptureWait>(kQuitQuietLimit, ProcessClock::mediaTime());
    const uint64_t failuresBefore = PhotosHelper::librarySavesFailed();
    gQuitWaits = true;
    // The window stays: its title says why it has not closed.
    const std::string title = application->windowTitle();
    application->setWindowTitle(title + " \u2014 saving to your photos, then quitting");
    // Checked on the main run loop, which goes on drawing the window and running the saving's steps.
    gQuitTimer =
        NSTimer::scheduledTimerWithTimeInterval(0.1, true, [application, wait, failuresBefore, title](NSTimer& t) {
            if (wait->goesOn(ProcessClock::mediaTime())) return;
            t.invalidate();
            gQuitWaits = false;
            application->setWindowTitle(title);
            if (capturesPending()) {
                NSLog("Quitting with a capture not yet saved to the photo library");
            } else if (PhotosHelper::librarySavesFailed() != failuresBefore) {
                NSLog("Not quitting: a capture could not be saved, and the window shows why");
                return;
            }
            application->requestQuit();
        });
    return false;
}
