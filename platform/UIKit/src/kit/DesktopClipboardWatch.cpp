/*
 * Polls the X server for the window owning the CLIPBOARD selection and calls back when the answer
 * differs from the previous one. The constructor starts the thread only with a non-empty DISPLAY
 * and a callback; the destructor raises the shared stop flag, then joins.
 */
#include "DesktopClipboardWatch.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace kit::clipboard {

namespace {

// The half second is slept in ten slices of 50 ms, so the destructor needn't wait out a whole
// interval.
constexpr auto kLookEvery = std::chrono::milliseconds(500);
constexpr auto kStopCheck = std::chrono::milliseconds(50);

// A failed request yields XCB_NONE; the reply is malloc'd by xcb and freed here.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

}  // namespace

OwnerWatch::OwnerWatch(std::function<void()> changed) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !changed) return;
    thread_ = std::thread([this, changed = std::move(changed)] {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return;
        }
        const xcb_atom_t clipboard = internAtom(c, "CLIPBOARD");
        auto owner = [&]() -> xcb_window_t {
            auto reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
            const xcb_window_t w = reply ? reply->owner : XCB_NONE;
            std::free(reply);
            return w;
        };
        // The owner found at the start is the baseline and isn't reported.
        xcb_window_t last = clipboard != XCB_NONE ? owner() : XCB_NONE;
        while (!stop_ && clipboard != XCB_NONE && !xcb_connection_has_error(c)) {
            for (auto waited = std::chrono::milliseconds(0); waited < kLookEvery && !stop_; waited += kStopCheck)
                std::this_thread::sleep_for(kStopCheck);
            if (stop_) break;
            const xcb_window_t now = owner();
            if (now != last) {
                last = now;
                // Runs on this thread, so the callback must not destroy the watch, which would
                // join itself.
                changed();
            }
        }
        xcb_disconnect(c);
    });
}

OwnerWatch::~OwnerWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace kit::clipboard
