#pragma once
// AppDelegate: starts the app. Its launch step (once per process) removes
// sound files that earlier runs left behind, then the main storyboard's
// navigation controller with the camera screen becomes the window's root.
#include <UIKit/UIApplication.h>

#include <functional>

class UIViewController;

class AppDelegate : public UIApplicationDelegate {
public:
    bool didFinishLaunchingWithOptions(UIApplication* application, const Plist& options) override;
    /// Whether the one-time launch step has run in this process.
    static bool launchStepDone();
    /// Whether a capture is still being exported or saved into the photo library.
    static bool capturesPending();
    /// At quit: turns the main run loop (so main-queue completions run) until no capture is
    /// pending, or until `quietLimit` seconds have gone without a save ending or a movie frame being
    /// written (a burst or a long movie on a busy machine is waited for as long as it goes on).
    /// `now` reads the seconds (the wall clock when empty). Returns whether all were finished.
    static bool finishPendingCaptures(double quietLimit, const std::function<double()>& now = {});

    /// The person asked to quit (Ctrl+Q, the window's close button, the time limit): with a capture
    /// still being saved, the window stays and keeps showing the saving; the quit follows once it is
    /// in the photo library, or after `kQuitQuietLimit` seconds (process clock) without a save ending
    /// or a movie frame being written. A capture that could not be saved meanwhile keeps the window
    /// open on its failure: the person decides what becomes of it.
    bool applicationShouldQuit(UIApplication* application) override;
    /// Whether a quit waits for a capture being saved.
    static bool quitWaitsForCaptures();
    /// Asked when a quit is asked for: false holds that quit (the check has told the person why, such
    /// as a clip a full disk keeps only in part); the next quit asked for goes all the same.
    static void setQuitCheck(std::function<bool()> check);
    static constexpr double kQuitQuietLimit = 30;

    std::shared_ptr<UIViewController> viewController;

private:
    static void runLaunchStepOnce();
};
