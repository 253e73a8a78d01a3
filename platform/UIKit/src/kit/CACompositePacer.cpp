/*
 * Paces a compositing loop: beforeComposite notes the presentation count, afterComposite the time
 * a frame reached the screen, and waitForNextTurn blocks until a new picture or the next tick. The
 * loop calls them in that order. Time and waiting go through the Clock, and systemClock builds one
 * on the steady clock.
 */
#include <QuartzCore/CACompositePacer.h>

#include <QuartzCore/CATextureLayer.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;

double seconds(Steady::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

Steady::time_point timePoint(double s) {
    return Steady::time_point(std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(s)));
}

}  // namespace

CACompositePacer::Clock CACompositePacer::systemClock() {
    Clock c;
    c.now = [] { return seconds(Steady::now()); };
    c.sleepUntil = [](double until) { std::this_thread::sleep_until(timePoint(until)); };
    c.waitForPresentation = [](uint64_t seen, double until) {
        return CATextureLayer::waitForPresentation(seen, timePoint(until));
    };
    c.presentationCount = [] { return CATextureLayer::presentationCount(); };
    return c;
}

CACompositePacer::CACompositePacer(double interval, Clock clock)
    : interval_(interval), clock_(std::move(clock)), lastShown_(-std::numeric_limits<double>::infinity()) {
    seen_ = clock_.presentationCount();
}

void CACompositePacer::beforeComposite() { seen_ = clock_.presentationCount(); }

void CACompositePacer::afterComposite(bool shownOnScreen) {
    if (shownOnScreen) lastShown_ = clock_.now();
}

void CACompositePacer::waitForNextTurn() {
    const double tick = clock_.now() + interval_;
    if (!clock_.waitForPresentation(seen_, tick)) return;  // the tick came without a new picture
    // With an interval of 0.016, a frame shown at 10.000 and a picture at 10.005, the sleep ends
    // at 10.016. Until a frame is shown, lastShown_ is minus infinity and nothing sleeps.
    const double earliest = lastShown_ + interval_;
    if (clock_.now() < earliest) clock_.sleepUntil(earliest);
}
