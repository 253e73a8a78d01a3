#pragma once
// The application object: its delegate, windows, state changes with their
// notifications, and opening URLs. A URL can be opened when the desktop
// has an application registered for its scheme (read from the desktop's
// MIME-application lists; the URL itself is never run); it goes to the
// desktop's opener (xdg-open, started with a fixed argument vector, never a
// shell) when the host allows it. Every URL opened is recorded, so tests see
// what would have been opened.

#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>
#include <UIKit/UIResponder.h>
#include <UIKit/UIWindow.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIApplication;

extern const std::string UIApplicationDidBecomeActiveNotification, UIApplicationWillResignActiveNotification,
    UIApplicationDidEnterBackgroundNotification, UIApplicationWillEnterForegroundNotification,
    UIApplicationWillTerminateNotification, UIApplicationDidReceiveMemoryWarningNotification,
    UIApplicationDidFinishLaunchingNotification, UIKeyboardWillShowNotification, UIKeyboardWillHideNotification,
    UIKeyboardDidShowNotification, UIKeyboardDidHideNotification;
/// The keyboard notifications' user info: begin and end frames in screen
/// coordinates as NSStringFromCGRect strings (read with CGRectFromString), the
/// animation's duration in seconds and its curve (a UIViewAnimationCurve value).
extern const std::string UIKeyboardFrameBeginUserInfoKey, UIKeyboardFrameEndUserInfoKey,
    UIKeyboardAnimationDurationUserInfoKey, UIKeyboardAnimationCurveUserInfoKey, UIKeyboardIsLocalUserInfoKey;
extern const std::string UIApplicationOpenSettingsURLString;
extern const std::string UIApplicationOpenURLOptionUniversalLinksOnly;

enum UIApplicationState {
    UIApplicationStateActive = 0,
    UIApplicationStateInactive = 1,
    UIApplicationStateBackground = 2
};

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(UIApplication*, const Plist& /*options*/) { return true; }
    virtual void applicationDidBecomeActive(UIApplication*) {}
    virtual void applicationWillResignActive(UIApplication*) {}
    virtual void applicationDidEnterBackground(UIApplication*) {}
    virtual void applicationWillEnterForeground(UIApplication*) {}
    virtual void applicationWillTerminate(UIApplication*) {}
    virtual void applicationDidReceiveMemoryWarning(UIApplication*) {}
    virtual bool openURL(UIApplication*, const NSURL&, const Plist& /*options*/) { return false; }
    virtual unsigned supportedInterfaceOrientationsForWindow(UIApplication*, UIWindow*) { return 26; }
    /// Asked when the person closes the window or presses Ctrl+Q. Returning false keeps the app running:
    /// the delegate then asks what to do and calls requestQuit() itself when the answer is to quit.
    virtual bool applicationShouldQuit(UIApplication*) { return true; }
    /// The app's main window (the platform's `window` property).
    std::shared_ptr<UIWindow> window;
};

using UIBackgroundTaskIdentifier = unsigned long;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

class UIApplication : public UIResponder {
public:
    static UIApplication* sharedApplication();

    std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> d) { delegate_ = std::move(d); }
    UIWindow* keyWindow() const;
    std::vector<UIWindow*> windows() const { return UIWindow::allWindows(); }
    UIApplicationState applicationState() const { return state_; }

    // State changes (the host, and tests). Each posts its notification and
    // tells the delegate.
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    void receiveMemoryWarning();
    void terminate();

    /// Records the URL; hands a URL that canOpenURL accepts to the desktop's
    /// opener when external opening is on. The completion gets whether it was handled.
    void openURL(const NSURL& url, const Plist& options = Plist::dictionary(),
                 std::function<void(bool)> completion = {});
    /// The settings URL, or a URL whose scheme has a registered desktop application.
    bool canOpenURL(const NSURL& url) const;
    const std::vector<std::string>& openedURLs() const { return opened_; }
    void setOpensURLsExternally(bool on) { external_ = on; }
    bool opensURLsExternally() const { return external_; }

    bool isIdleTimerDisabled() const { return idleDisabled_; }
    void setIdleTimerDisabled(bool d) { idleDisabled_ = d; }
    bool isNetworkActivityIndicatorVisible() const { return networkIndicator_; }
    void setNetworkActivityIndicatorVisible(bool v) { networkIndicator_ = v; }
    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long n) { badge_ = n; }
    UIInterfaceOrientation statusBarOrientation() const;
    CGRect statusBarFrame() const;
    UIBackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expiration = {});
    void endBackgroundTask(UIBackgroundTaskIdentifier) {}
    void registerForRemoteNotifications() {}
    bool isRegisteredForRemoteNotifications() const { return false; }
    UIResponder* nextResponder() const override { return nullptr; }
    /// Asks the window host to stop (UIApplicationMain returns).
    void requestQuit() { quit_ = true; }
    /// The person asked to quit (the window's close button, Ctrl+Q): quits unless the delegate holds it.
    void requestQuitFromUser();
    bool quitRequested() const { return quit_; }
    /// The desktop window's title; the host shows each change.
    const std::string& windowTitle() const { return title_; }
    void setWindowTitle(std::string title) { title_ = std::move(title); }

private:
    std::shared_ptr<UIApplicationDelegate> delegate_;
    UIApplicationState state_ = UIApplicationStateInactive;
    std::vector<std::string> opened_;
    bool external_ = false, idleDisabled_ = false, networkIndicator_ = false, quit_ = false;
    long badge_ = 0;
    std::string title_ = "Wemble";
    UIBackgroundTaskIdentifier nextTask_ = 1;
};

/// Launches the app: the delegate finishes launching, its window becomes
/// key, the app becomes active, then the window host runs (an SDL window
/// when a display exists, else off screen) until the app quits. Returns the
/// exit status.
int UIApplicationMain(int argc, char** argv, std::shared_ptr<UIApplicationDelegate> delegate);

/// Whether a window can be shown here: a desktop display (X11 or Wayland), or off-screen running asked
/// for by WEMBLE_HEADLESS (any value but "0").
bool UIApplicationCanShowWindow();
