#pragma once
// What the window host does with the desktop's window and input, apart from
// SDL's window itself: the size the window opens at, where the device's
// picture lands in it (letterboxed, its aspect kept), and the mouse, wheel,
// touch and key events mapped into the key window through that one placement.

#include <CoreGraphics/CGGeometry.h>
#include <UIKit/UIGeometry.h>

#include <cstdint>
#include <optional>

union SDL_Event;
class UIWindow;

namespace kit {

/// The window size (desktop points) that shows a device screen of `device`
/// points whole inside the screen's work area: the device's own size when it
/// fits, otherwise scaled down with its aspect kept (room is left for the
/// window's title bar).
CGSize fittedWindowSize(CGSize device, CGSize workArea);

/// The part of a device screen of `device` points, with the safe-area
/// `insets`, that the desktop window shows: the band below the bottom
/// safe-area edge (the home indicator's, empty on a desktop) is left out, and
/// of the band above the top edge only the status bar's items are kept.
CGRect shownRegion(CGSize device, UIEdgeInsets insets);

/// Where a picture of `device` proportions lands inside an area of `area`:
/// as large as fits, centred, with bands on the two sides that are left over.
CGRect letterboxRect(CGSize device, CGSize area);

/// Scrolls the innermost scroll view under `point` (window coordinates) that
/// can move in that direction by `delta` points, as a drag would, staying
/// within its content. True when something scrolled.
bool scrollViewUnderPoint(UIWindow* window, CGPoint point, CGVector delta);

/// What Escape does when no key command takes it: the top alert runs its
/// cancel action, the top navigation stack pops, or the top sheet is dismissed
/// as a swipe down would (asking its delegate). True when something closed.
bool closeTopScreen(UIWindow* window);

/// What Return does while no text input has the focus: the top alert runs its
/// preferred action, or its only button (an "OK"). An alert with a choice and
/// no preferred answer waits for a click. True when the alert was answered.
bool answerTopAlert(UIWindow* window);

class HostInput {
public:
    /// The picture's place in the desktop window (window points) and the
    /// region of the device's screen it shows (device points).
    void setPlacement(CGRect picture, CGRect shown, CGSize hostWindow);
    /// The desktop window point `p` in the key window's coordinates.
    CGPoint toDevice(CGPoint p) const;
    /// Mouse, wheel, finger and key events for the key window; false for events
    /// it does not take. Ctrl+Q asks the application to quit.
    bool handle(const SDL_Event& event, UIWindow* window);

    /// Points one wheel notch scrolls.
    static constexpr double kWheelStep = 40;

private:
    CGRect picture_{}, shown_{};
    CGSize host_{};
    bool mouseDown_ = false;
    // The desktop's own times (milliseconds) of the last button event it reported and of the
    // press now held, and the process time the press is dated at.
    std::optional<uint32_t> serverButtonTime_, serverDownTime_;
    double downAt_ = 0;
};

/// When the touch being delivered now happened, while the window host delivers a mouse press or
/// release (process clock seconds). A release is dated by how long the desktop says the button was
/// held, not by when a busy main thread came to handle it: a click stays a click. Empty otherwise.
std::optional<double> hostTouchTime();

/// How far the desktop's time of an event may run ahead of the process clock (a coarse clock's
/// step), and how old an event may be, for its time to be read on the process clock.
constexpr int32_t kDesktopClockSlackMs = 50;
constexpr int32_t kDesktopEventAgeLimitMs = 30000;

/// The process clock's time (media seconds) of a press the desktop dates `serverMs` on its own clock,
/// handled at `handledAt`: the desktop's time when it is the process's monotonic clock (a desktop on
/// this machine), `handledAt` when it cannot be (a desktop elsewhere).
double pressTimeOfDesktopEvent(uint32_t serverMs, double handledAt);

}  // namespace kit
