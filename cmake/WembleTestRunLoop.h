#pragma once
// Test support: the manual clock stepped through the main run loop a frame at a time, so timers,
// animations and queued main-thread work run as they would while that much time passes.
//
//   wembletest::runMainLoop(0.5);       // half a second at 60 frames a second
//   wembletest::runMainLoop(1.0, 30);   // a second at 30

#include <Dispatch/NSRunLoop.h>

#include <algorithm>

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

}  // namespace wembletest
