#pragma once
// Tells when another program takes the desktop's clipboard, so that what offers a paste can follow
// what the clipboard holds while the window keeps its focus. On X11 a thread of its own asks the
// display, twice a second, which window owns the clipboard (one round trip on a connection of its
// own; nothing is read from the clipboard). Elsewhere it tells nothing.
#include <atomic>
#include <functional>
#include <thread>

namespace kit::clipboard {

class OwnerWatch {
public:
    /// Starts watching; `changed` runs on the watching thread each time the owner changes.
    explicit OwnerWatch(std::function<void()> changed);
    /// Stops and waits for the thread.
    ~OwnerWatch();
    OwnerWatch(const OwnerWatch&) = delete;
    OwnerWatch& operator=(const OwnerWatch&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kit::clipboard
