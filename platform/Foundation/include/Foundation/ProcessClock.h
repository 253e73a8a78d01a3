#pragma once
// The one clock of the process. Everything that asks "what time is it" —
// absolute time, media time, timers, run loops, players, animations — asks
// here, so tests can swap in a manual clock and move time by hand.

#include <cstdint>
#include <functional>

class ProcessClock {
public:
    /// Seconds on a monotonic clock with an arbitrary origin (media time).
    static double mediaTime();
    /// Seconds since 2001-01-01 00:00:00 UTC (absolute time).
    static double absoluteTime();

    /// Switches the process to a manual clock that only moves through
    /// advance()/advanceTo(). mediaStart and absoluteStart are the readings
    /// at the moment of the switch.
    static void useManualClock(double mediaStart = 1000.0, double absoluteStart = 800000000.0);
    /// Back to the system clocks.
    static void useSystemClock();
    static bool isManual();

    /// Moves the manual clock forward (no effect, and returns false, on the
    /// system clock or for a negative step). Every advance listener is called
    /// afterwards, on the calling thread, so sleepers can re-check deadlines.
    static bool advance(double seconds);
    static bool advanceTo(double mediaTime);

    /// Listeners are told after every manual advance and after a clock switch.
    using Listener = std::function<void()>;
    static uint64_t addListener(Listener listener);
    static void removeListener(uint64_t token);
};
