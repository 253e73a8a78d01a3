/*
 * Runs a block once or repeatedly at times kept on the media clock, normally from a run loop.
 * attach gives the loop a function that holds the timer, fireFromRunLoop answers each firing with
 * the next deadline or nullopt, and invalidate ends it for good. scheduleId_ ties the timer to its
 * current entry in the loop. The block is copied under mutex_ and called unlocked, so it may
 * invalidate or move its own timer.
 */
#include <Dispatch/NSTimer.h>

#include <Dispatch/NSRunLoop.h>
#include <Foundation/ProcessClock.h>

#include <algorithm>
#include <cmath>

namespace {
// Zero and negative intervals are raised to this, which keeps the division in fireFromRunLoop away
// from zero.
constexpr double kMinimumInterval = 0.0001;
}

NSTimer::NSTimer(double interval, bool repeats, Block block)
    : interval_(std::max(interval, kMinimumInterval)),
      repeats_(repeats),
      block_(std::move(block)),
      fireMedia_(ProcessClock::mediaTime() + interval_) {}

std::shared_ptr<NSTimer> NSTimer::timerWithTimeInterval(double interval, bool repeats, Block block) {
    return std::make_shared<NSTimer>(interval, repeats, std::move(block));
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double interval, bool repeats, Block block) {
    auto timer = timerWithTimeInterval(interval, repeats, std::move(block));
    NSRunLoop::currentRunLoop()->addTimer(timer);
    return timer;
}

void NSTimer::attach(const std::shared_ptr<NSRunLoop>& runLoop) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_ || scheduleId_ != 0) return;  // invalid, or already on a run loop
    runLoop_ = runLoop;
    auto self = shared_from_this();
    // The captured reference keeps the timer alive while it is scheduled, even if its creator lets
    // go.
    scheduleId_ = runLoop->schedule(fireMedia_, [self] { return self->fireFromRunLoop(); });
}

std::optional<double> NSTimer::fireFromRunLoop() {
    Block block;
    uint64_t firingId;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_) return std::nullopt;
        block = block_;
        firingId = scheduleId_;
    }
    if (block) block(*this);
    if (!repeats_) {
        // A one-shot timer ends here even if its block has just set a new fire date.
        invalidate();
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Invalidated, or given a new fire date (and so a new schedule), meanwhile.
    if (!valid_ || scheduleId_ != firingId) return std::nullopt;
    double now = ProcessClock::mediaTime();
    double next = fireMedia_ + interval_;
    // Skips missed firings but stays on the original grid: with fireMedia_ 10, interval 2 and now
    // 15.5, floor(5.5 / 2) + 1 = 3 gives 16.
    if (next <= now) next = fireMedia_ + interval_ * (std::floor((now - fireMedia_) / interval_) + 1);
    // Rounding can still leave next at or before now, so fall back to a full interval from now.
    if (next <= now) next = now + interval_;
    fireMedia_ = next;
    return next;
}

// Runs the block at once and leaves a repeating timer's schedule as it is.
void NSTimer::fire() {
    Block block;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_) return;
        block = block_;
    }
    if (block) block(*this);
    if (!repeats_) invalidate();
}

void NSTimer::invalidate() {
    Block released;  // destroyed after the lock: its captures may touch the timer
    std::shared_ptr<NSRunLoop> runLoop;
    uint64_t id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        valid_ = false;
        released = std::move(block_);
        block_ = nullptr;
        runLoop = runLoop_.lock();
        id = scheduleId_;
        scheduleId_ = 0;
        runLoop_.reset();
    }
    // Done after the unlock, because dropping the loop's entry also drops its reference to this
    // timer.
    if (runLoop && id) runLoop->unschedule(id);
}

double NSTimer::fireDate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ProcessClock::absoluteTime() + (fireMedia_ - ProcessClock::mediaTime());
}

void NSTimer::setFireDate(double absoluteTime) {
    std::shared_ptr<NSRunLoop> runLoop;
    uint64_t oldId;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_) return;
        fireMedia_ = ProcessClock::mediaTime() + (absoluteTime - ProcessClock::absoluteTime());
        runLoop = runLoop_.lock();
        oldId = scheduleId_;
        // A timer not yet on a loop just keeps the new time for attach. Otherwise the new id
        // replaces the old one, which tells a firing in progress not to reschedule itself.
        if (runLoop && oldId) {
            auto self = shared_from_this();
            scheduleId_ = runLoop->schedule(fireMedia_, [self] { return self->fireFromRunLoop(); });
        }
    }
    if (runLoop && oldId) runLoop->unschedule(oldId);
}
