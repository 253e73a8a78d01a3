#pragma once
// Files and text dropped on the host window from the desktop. SDL reports a
// drop as "begin", one event per file or text, then "complete"; the items
// collected in between go to the window's drop interactions at the pointer
// when the drop completes (a file or text arriving outside begin/complete is
// delivered on its own).

#include <CoreGraphics/CGGeometry.h>

#include <memory>
#include <vector>

union SDL_Event;
class UIDragItem;
class UIWindow;

namespace kit {

class DropReceiver {
public:
    /// Handles a drop event (false for any other event), taking ownership of
    /// the string SDL attached to it. `location` is the pointer in window points.
    bool handle(const SDL_Event& event, UIWindow* window, CGPoint location);
    /// Enables SDL's drop events (text drops are off by default).
    static void enableDropEvents();

private:
    void deliver(UIWindow* window, CGPoint location);
    std::vector<std::shared_ptr<UIDragItem>> pending_;
    bool open_ = false;
};

}  // namespace kit
