#pragma once
// Run-loop timers. A scheduled timer fires on the run loop it was added to,
// when the ProcessClock reaches its fire date; a repeating timer that missed
// several periods fires once and moves to its next period after now.
// Tolerance is kept but ignored. Intervals under 0.1 ms count as 0.1 ms.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class NSRunLoop;

class NSTimer : public std::enable_shared_from_this<NSTimer> {
public:
    using Block = std::function<void(NSTimer&)>;

    /// A timer scheduled on the current thread's run loop.
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double interval, bool repeats, Block block);
    /// An unscheduled timer; add it with NSRunLoop::addTimer.
    static std::shared_ptr<NSTimer> timerWithTimeInterval(double interval, bool repeats, Block block);

    /// Runs the block now; a non-repeating timer is invalidated afterwards.
    void fire();
    /// Removes the timer from its run loop and releases the block. Safe from
    /// any thread and from the timer's own block.
    void invalidate();
    bool isValid() const { return valid_.load(); }
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    /// Next fire date as absolute time.
    double fireDate() const;
    void setFireDate(double absoluteTime);
    double tolerance() const { return tolerance_; }
    void setTolerance(double tolerance) { tolerance_ = tolerance; }

    NSTimer(double interval, bool repeats, Block block);

private:
    friend class NSRunLoop;
    std::optional<double> fireFromRunLoop();
    void attach(const std::shared_ptr<NSRunLoop>& runLoop);

    const double interval_;
    const bool repeats_;
    double tolerance_ = 0;
    std::atomic<bool> valid_{true};
    mutable std::mutex mutex_;
    Block block_;
    double fireMedia_;  // next fire time, media time
    std::weak_ptr<NSRunLoop> runLoop_;
    uint64_t scheduleId_ = 0;
};
