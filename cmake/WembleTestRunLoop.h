#pragma once
// Test support: the manual clock stepped through the main run loop a frame at a time, so timers,
// animations and queued main-thread work run as they would while that much time passes.
//
//   wembletest::runMainLoop(0.5);       // half a second at 60 frames a second
//   wembletest::runMainLoop(1.0, 30);   // a second at 30
//   ASSERT_TRUE(wembletest::waitOnMainLoop([&] { return saved; }));  // work of other threads

#include "WembleTestWait.h"

#include <Dispatch/NSRunLoop.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace wembletest {

inline void runMainLoop(double seconds, double framesPerSecond = 60) {
    const double step = 1.0 / framesPerSecond;
    while (seconds > 1e-9) {
        const double d = std::min(step, seconds);
        NSRunLoop::mainRunLoop()->advanceClockAndRun(d);
        seconds -= d;
    }
    NSRunLoop::mainRunLoop()->runUntilIdle();
}

/// Runs the main queue until `done` holds (true), looking every few milliseconds: work on another
/// thread may make it true without posting to the main queue. False when `seconds` of wall time
/// pass first.
inline bool waitOnMainLoop(const std::function<bool()>& done, double seconds = kWaitSeconds) {
    const auto until = deadlineIn(seconds);
    while (std::chrono::steady_clock::now() < until) {
        NSRunLoop::mainRunLoop()->runUntilIdle();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

}  // namespace wembletest
