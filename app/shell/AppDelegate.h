#pragma once
// AppDelegate: starts the app. Its launch step (once per process) removes
// sound files that earlier runs left behind, then the main storyboard's
// navigation controller with the camera screen becomes the window's root.
#include <UIKit/UIApplication.h>

class UIViewController;

class AppDelegate : public UIApplicationDelegate {
public:
    bool didFinishLaunchingWithOptions(UIApplication* application, const Plist& options) override;
    /// Whether the one-time launch step has run in this process.
    static bool launchStepDone();
    /// Whether a capture is still being exported or saved into the photo library.
    static bool capturesPending();
    /// At quit: turns the main run loop (so main-queue completions run) until no capture is
    /// pending or `limit` seconds of wall time have gone. Returns whether all were finished.
    static bool finishPendingCaptures(double limit);

    std::shared_ptr<UIViewController> viewController;

private:
    static void runLaunchStepOnce();
};
