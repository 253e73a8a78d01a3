#pragma once

#include <Dispatch/NSRunLoop.h>

#include <chrono>
#include <functional>
#include <thread>

// Runs the main loop until `condition` holds, which work on other threads may change
// without posting anything here; false after `seconds` of wall time.
inline bool waitOnMainLoop(const std::function<bool()>& condition, double seconds = 60.0) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        NSRunLoop::mainRunLoop()->runUntilIdle();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
