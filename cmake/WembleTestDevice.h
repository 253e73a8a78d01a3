#pragma once
// Test support: the device a fixture's views run on and the window they are shown in, and touches
// that move across it.
//
//   wembletest::useScreen({375, 667}, 2);            // a 375 × 667 point screen at scale 2
//   window = wembletest::showWindow();                // visible, white
//   wembletest::drag(*window, a, b, 8, 30);           // eight moves, a thirtieth of a second apart

#include "WembleTestRunLoop.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIWindow.h>

#include <memory>
#include <optional>

namespace wembletest {

/// The device profile: a screen of `size` points, at `scale` (native scale the same), with the portrait
/// safe-area insets given (else the profile's own).
inline void useScreen(CGSize size, CGFloat scale, std::optional<UIEdgeInsets> safeArea = std::nullopt) {
    UIDeviceProfile p;
    p.screenSize = size;
    p.scale = p.nativeScale = scale;
    if (safeArea) p.safeAreaPortrait = *safeArea;
    UIDevice::setProfile(p);
}

/// A new window, white, made key and visible.
inline std::shared_ptr<UIWindow> showWindow() {
    auto window = std::make_shared<UIWindow>();
    window->setBackgroundColor(UIColor::whiteColor());
    window->makeKeyAndVisible();
    return window;
}

/// A drag from a to b (window coordinates) in `steps` moves, the main loop run a frame of
/// `framesPerSecond` before each move and before the finger lifts.
inline void drag(UIWindow& window, CGPoint a, CGPoint b, int steps, double framesPerSecond) {
    window.sendTouch(UITouchPhaseBegan, a);
    for (int i = 1; i <= steps; ++i) {
        runMainLoop(1.0 / framesPerSecond, framesPerSecond);
        window.sendTouch(UITouchPhaseMoved, CGPointMake(a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps));
    }
    runMainLoop(1.0 / framesPerSecond, framesPerSecond);
    window.sendTouch(UITouchPhaseEnded, b);
}

}  // namespace wembletest
