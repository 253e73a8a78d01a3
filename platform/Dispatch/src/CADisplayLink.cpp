/*
 * Calls a callback once per frame from a run loop, with frames lying on a fixed grid of media
 * time. Adding a link to a loop schedules one source there. When it falls due, fireFromRunLoop
 * runs the callback and returns the next frame's time, which keeps that source going. Pausing,
 * removing, invalidating and rate changes drop or replace the source under mutex_, and a
 * scheduleId_ of 0 means there is none.
 */
#include <Dispatch/CADisplayLink.h>

#include <Dispatch/NSRunLoop.h>
#include <Foundation/ProcessClock.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {
std::atomic<int> gMaximumFramesPerSecond{60};
// Absorbs rounding when a time sits exactly on a frame.
constexpr double kEpsilon = 1e-7;
}  // namespace

int CADisplayLink::maximumFramesPerSecond() { return gMaximumFramesPerSecond.load(); }

// At least 1, since frame times are divided by this rate.
void CADisplayLink::setMaximumFramesPerSecond(int fps) { gMaximumFramesPerSecond.store(std::max(1, fps)); }

std::shared_ptr<CADisplayLink> CADisplayLink::make(Callback callback) {
    return std::make_shared<CADisplayLink>(std::move(callback));
}

CADisplayLink::CADisplayLink(Callback callback) : callback_(std::move(callback)) {}

double CADisplayLink::duration() const { return 1.0 / maximumFramesPerSecond(); }

// Frames of this link lie every `step` display frames on the media-time grid.
static int frameStep(int preferred, int maximum) {
    if (preferred <= 0 || preferred >= maximum) return 1;
    // Rounds to whole display frames, so the real rate may differ: 25 at a maximum of 60 gives
    // 2.4, hence step 2 and 30 frames per second.
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(maximum) / preferred)));
}

double CADisplayLink::frameInterval() const {
    int maximum = maximumFramesPerSecond();
    return static_cast<double>(frameStep(preferredFramesPerSecond(), maximum)) / maximum;
}

double CADisplayLink::nextFrameAfter(double time) const {
    int maximum = maximumFramesPerSecond();
    int step = frameStep(preferredFramesPerSecond(), maximum);
    // Strictly after `time`: with maximum 60 and step 2, 0.05 gives 1.5, so index 2 and a frame at
    // 4/60.
    double index = std::floor(time * maximum / step + kEpsilon) + 1;
    return index * step / maximum;
}

void CADisplayLink::scheduleLocked() {
    auto runLoop = runLoop_.lock();
    if (!runLoop || !valid_ || paused_ || scheduleId_) return;
    auto self = shared_from_this();
    // The lambda's strong reference keeps the link alive while it is scheduled.
    scheduleId_ =
        runLoop->schedule(nextFrameAfter(ProcessClock::mediaTime()), [self] { return self->fireFromRunLoop(); });
}

void CADisplayLink::unscheduleLocked() {
    if (!scheduleId_) return;
    if (auto runLoop = runLoop_.lock()) runLoop->unschedule(scheduleId_);
    scheduleId_ = 0;
}

void CADisplayLink::addToRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const std::string&) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A link stays on one loop; further adds are ignored until it is removed or that loop is gone.
    if (!valid_ || !runLoop || !runLoop_.expired()) return;
    runLoop_ = runLoop;
    scheduleLocked();
}

void CADisplayLink::removeFromRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const std::string&) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (runLoop_.lock() != runLoop) return;
    unscheduleLocked();
    runLoop_.reset();
}

void CADisplayLink::invalidate() {
    // Outlives the lock below, so destroying the block's captures cannot deadlock by calling back
    // into the link.
    Callback released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        valid_ = false;
        unscheduleLocked();
        runLoop_.reset();
        released = std::move(callback_);
        callback_ = nullptr;
    }
}

void CADisplayLink::setPreferredFramesPerSecond(int fps) {
    std::lock_guard<std::mutex> lock(mutex_);
    preferredFramesPerSecond_.store(std::max(0, fps));
    if (scheduleId_) {
        unscheduleLocked();
        scheduleLocked();
    }
}

void CADisplayLink::setPaused(bool paused) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused_.exchange(paused) == paused) return;
    if (paused) {
        unscheduleLocked();
    } else {
        scheduleLocked();
    }
}

double CADisplayLink::timestamp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timestamp_;
}

double CADisplayLink::targetTimestamp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return targetTimestamp_;
}

std::optional<double> CADisplayLink::fireFromRunLoop() {
    Callback callback;
    uint64_t firingId;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_ || paused_) return std::nullopt;
        double now = ProcessClock::mediaTime();
        targetTimestamp_ = nextFrameAfter(now);
        // Snapped to the grid even when firing late: at 0.051 with 60 frames per second, the
        // target is 4/60 and this is 0.05.
        timestamp_ = targetTimestamp_ - frameInterval();
        callback = callback_;
        firingId = scheduleId_;
    }
    // Called unlocked, so the callback may pause, invalidate or query the link.
    if (callback) callback(*this);
    std::lock_guard<std::mutex> lock(mutex_);
    // A changed id means the callback removed or rescheduled the link; continuing would leave a
    // second source running.
    if (!valid_ || paused_ || scheduleId_ != firingId) return std::nullopt;
    return nextFrameAfter(ProcessClock::mediaTime());
}
