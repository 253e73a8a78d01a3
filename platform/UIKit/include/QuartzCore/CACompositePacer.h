#pragma once
// When a window host turns its loop and composites its window. A host turns
// once a tick (an interval, 1/60 s by default) to handle events and timers;
// a picture presented to a texture layer (a live preview's frame) cuts the
// wait short, so the window shows it at once instead of at the next tick,
// but the screen is never updated sooner than an interval after its last
// update: no more often than the display would show it.
//
// Times are seconds on the steady clock; the clock, the sleep and the wait
// for a presentation can be replaced (tests drive them by hand).

#include <cstdint>
#include <functional>

class CACompositePacer {
public:
    struct Clock {
        std::function<double()> now;
        std::function<void(double until)> sleepUntil;
        /// Waits until presentation count `seen` changes or `until`; whether it changed.
        std::function<bool(uint64_t seen, double until)> waitForPresentation;
        std::function<uint64_t()> presentationCount;
    };
    /// The steady clock, a real sleep and the texture layers' presentations.
    static Clock systemClock();

    explicit CACompositePacer(double interval = 1.0 / 60, Clock clock = systemClock());

    /// Just before the host composites: pictures presented from now on are new to that composite.
    void beforeComposite();
    /// Just after: whether the composite updated the screen.
    void afterComposite(bool shownOnScreen);
    /// Sleeps until the next turn: a tick from now, or sooner when a picture is presented, but not
    /// sooner than an interval after the last screen update.
    void waitForNextTurn();

    double interval() const { return interval_; }

private:
    double interval_;
    Clock clock_;
    uint64_t seen_ = 0;
    double lastShown_;
};
