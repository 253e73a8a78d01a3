#pragma once
// Run loops: one per thread, created on first use. A run loop fires its
// timers, display links and delayed performs when they fall due on the
// ProcessClock, in due order (ties in scheduling order), and the main run loop
// also drains the main dispatch queue. Nothing runs until the owning thread
// runs its loop (run, runUntil…, runOnce, runUntilIdle).
//
// Modes are accepted for the platform's signatures and otherwise ignored:
// every timer fires in every run.
//
// Nested runs are allowed (a blocking call may run the loop from inside a
// timer or a main-queue block); stop() ends the innermost run.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

class NSTimer;
class CADisplayLink;

using NSRunLoopMode = std::string;

/// Points of a run-loop turn that observers can watch (the platform's bits).
enum NSRunLoopActivity : unsigned {
    kNSRunLoopEntry = 1u << 0,
    kNSRunLoopBeforeTimers = 1u << 1,
    kNSRunLoopBeforeSources = 1u << 2,
    kNSRunLoopBeforeWaiting = 1u << 5,
    kNSRunLoopAfterWaiting = 1u << 6,
    kNSRunLoopExit = 1u << 7,
    kNSRunLoopAllActivities = 0xFFu,
};
inline const NSRunLoopMode NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";
inline const NSRunLoopMode NSRunLoopCommonModes = "kCFRunLoopCommonModes";

class NSRunLoop : public std::enable_shared_from_this<NSRunLoop> {
public:
    ~NSRunLoop();
    NSRunLoop(const NSRunLoop&) = delete;
    NSRunLoop& operator=(const NSRunLoop&) = delete;

    static std::shared_ptr<NSRunLoop> mainRunLoop();
    static std::shared_ptr<NSRunLoop> currentRunLoop();

    bool isMainRunLoop() const { return main_; }

    /// Runs until stop(). Only the owning thread may run a loop (else
    /// NSException).
    void run();
    /// Runs until the absolute time (seconds since 2001) or until stop().
    /// Returns false when stopped before the limit.
    bool runUntilDate(double absoluteTime);
    /// Runs until the media time or until stop(). Under the manual clock this
    /// waits for another thread to advance the clock past the limit.
    bool runUntil(double mediaTime);
    /// One turn without waiting: fires what is due now and drains the main
    /// queue's blocks present at the start. Returns how many callbacks ran.
    size_t runOnce();
    /// Turns without waiting until nothing more is due now. Returns how many
    /// callbacks ran.
    size_t runUntilIdle();
    /// Manual clock only (NSException otherwise): moves the clock forward by
    /// `seconds`, stopping at every deadline of this loop inside that span so
    /// that each timer, display-link frame and delayed block fires at its own
    /// time, in order. Returns how many callbacks ran.
    size_t advanceClockAndRun(double seconds);
    /// Runs, sleeping only until new work arrives (or, on the system clock,
    /// the next deadline), until condition() holds; for tests that wait for
    /// work finished elsewhere and delivered to this loop. Gives up, returning
    /// false, after `realTimeLimit` seconds of wall time or on stop().
    bool runUntilCondition(const std::function<bool()>& condition, double realTimeLimit = 30.0);
    /// Drops every pending timer, display-link frame, delayed block and queued
    /// block (timers are not invalidated, just taken off this loop). For test
    /// fixtures that must not leak work into the next test.
    void removeAllPendingWork();
    /// Ends the innermost active run of this loop (no effect when idle).
    void stop();
    bool isRunning() const;

    /// Schedules a timer made by NSTimer::timerWithTimeInterval. The loop
    /// keeps it until it is invalidated (or, if not repeating, has fired).
    void addTimer(const std::shared_ptr<NSTimer>& timer, const NSRunLoopMode& mode = NSDefaultRunLoopMode);
    /// Runs the block on the next turn of this loop.
    void performBlock(std::function<void()> block);
    /// Media time of the earliest pending deadline, if any.
    std::optional<double> nextDeadline() const;
    /// Wakes a waiting run so it looks at its sources again.
    void wakeUp() { wake(); }

    /// An outside source of events (a window system) that an idle run sleeps
    /// in instead of its own wait. waitForEvents(seconds) waits at most that
    /// long (infinity: until an event or an interrupt), handling any events
    /// it receives; interrupt() is called from any thread, with the loop's
    /// lock held (so it must not call back into the loop), whenever the loop
    /// has new work, and must make the current or next wait return.
    struct EventSource {
        std::function<void(double maxSeconds)> waitForEvents;
        std::function<void()> interrupt;
    };
    void setEventSource(EventSource source);

    /// Observers run on the loop's thread at the chosen points of every turn;
    /// runOnce and runUntilIdle end each turn with kNSRunLoopBeforeWaiting
    /// too, so work deferred to "the end of the turn" happens in tests.
    using ActivityObserver = std::function<void(NSRunLoopActivity)>;
    uint64_t addObserver(unsigned activities, ActivityObserver observer);
    void removeObserver(uint64_t token);

    // -- Used by the dispatch, timer and display-link code of this library. --
    /// Schedules `fire` at `deadline` (media time). `fire` returns the next
    /// deadline for a repeating source, or nothing to end it.
    using FireFunction = std::function<std::optional<double>()>;
    uint64_t schedule(double deadline, FireFunction fire, const void* target = nullptr, std::string selector = {});
    /// Removes a scheduled source; safe from any thread and from its own fire.
    void unschedule(uint64_t id);
    /// Removes every scheduled source with this target (and selector, when
    /// one is given).
    void unscheduleTarget(const void* target, const std::string* selector);
    /// Queues a block for the main queue (main run loop only).
    void enqueueMainQueueBlock(std::function<void()> block);

private:
    explicit NSRunLoop(bool main);
    friend struct RunLoopFactory;

    struct Entry {
        uint64_t id;
        FireFunction fire;
        const void* target;
        std::string selector;
    };
    using Key = std::pair<double, uint64_t>;  // deadline, scheduling sequence

    struct ActiveRun;
    void checkOwner() const;
    bool runLimited(double limit);
    size_t fireDueTimers();
    size_t drainBlocks();
    void wake();
    void signalLocked();
    bool sleepLocked(std::unique_lock<std::mutex>& lock, double deadline,
                     std::chrono::steady_clock::time_point realLimit);
    void notifyObservers(NSRunLoopActivity activity);
    size_t turn(bool endsBeforeWaiting);

    const bool main_;
    uint64_t ownerThreadKey_ = 0;
    uint64_t clockListener_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<Key, Entry> timers_;
    std::unordered_map<uint64_t, Key> keys_;  // id -> key; absent key.first NaN while firing
    uint64_t nextSeq_ = 1;
    std::deque<std::function<void()>> blocks_;
    int runDepth_ = 0;
    bool stopRequested_ = false;
    uint64_t wakeCount_ = 0;
    EventSource eventSource_;
    struct Observer {
        unsigned activities;
        std::shared_ptr<ActivityObserver> callback;
    };
    std::map<uint64_t, Observer> observers_;
    uint64_t nextObserverToken_ = 1;
};

/// Runs the block on the current thread's run loop after `delay` seconds (a
/// delay of 0 runs it on a later turn). The target only tags the request so
/// it can be cancelled.
void performAfterDelay(const void* target, std::function<void()> block, double delay);
/// The same, tagged with a selector name as well.
void performAfterDelay(const void* target, const std::string& selector, std::function<void()> block, double delay);
/// Cancels the current run loop's pending performs with this target.
void cancelPreviousPerformRequestsWithTarget(const void* target);
/// Cancels the current run loop's pending performs with this target and selector.
void cancelPreviousPerformRequestsWithTarget(const void* target, const std::string& selector);
