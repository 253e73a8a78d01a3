/*
 * Drives the main run loop through timers, delayed performs, main-queue blocks, nested runs,
 * observers, an outside event source and display links. The fixture starts each test on the manual
 * clock with an idle loop, so time passes only when a test moves it. Two ways of moving it matter
 * here: ProcessClock::advance jumps and runs nothing on the loop, while advanceClockAndRun stops
 * at each due time and runs what is due. Tests with a second thread usually end the run by posting
 * a stop to the loop, and join that thread before their locals go away.
 */
#include "MainLoopTestSupport.h"

#include <Dispatch/CADisplayLink.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSRunLoop.h>
#include <Dispatch/NSThread.h>
#include <Dispatch/NSTimer.h>
#include <Foundation/NSException.h>
#include <Foundation/ProcessClock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class RunLoopTest : public MainLoopTest {
protected:
    // Filled by callbacks that the loop runs on the main thread, so it needs no lock.
    std::vector<std::string> log;
};

TEST_F(RunLoopTest, TimersDelayedBlocksAndPerformsFireInDueOrder) {
    // Only the addresses of these two matter: they identify whose delayed performs a cancellation
    // removes.
    int owner = 0, other = 0;
    performAfterDelay(
        &owner, [&] { log.push_back("perform 0.3 (cancelled)"); }, 0.3);
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC / 10), dispatch_get_main_queue(),
                   [&] { log.push_back("after 0.1"); });
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.2, false, [&](NSTimer&) { log.push_back("timer 0.2"); });
    performAfterDelay(
        &other, [&] { log.push_back("perform 0.2"); }, 0.2);  // tie: after the timer
    performAfterDelay(
        &other, "keep", [&] { log.push_back("perform 0.25 keep"); }, 0.25);
    performAfterDelay(
        &other, "drop", [&] { log.push_back("perform 0.25 drop"); }, 0.25);
    performAfterDelay(
        &owner, [&] { log.push_back("perform 0.4 (cancelled)"); }, 0.4);
    // With a target alone, both the 0.3 and the 0.4 perform of owner go. With a name as well, only
    // "drop" goes and the other performs of that target stay.
    cancelPreviousPerformRequestsWithTarget(&owner);
    cancelPreviousPerformRequestsWithTarget(&other, "drop");

    EXPECT_EQ(loop->runUntilIdle(), 0u);  // nothing is due before the clock moves
    ProcessClock::advance(0.15);
    EXPECT_TRUE(log.empty());  // due, but the loop has not run
    loop->runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"after 0.1"}));
    // The clock is at 0.15 and ends at 1.15, so everything still pending comes due within this
    // call. The timer and the perform at 0.2 tie and run in the order they were scheduled.
    loop->advanceClockAndRun(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"after 0.1", "timer 0.2", "perform 0.2", "perform 0.25 keep"}));
    // A timer that does not repeat becomes invalid by firing.
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, RepeatingTimerFiresEachPeriodAndCoalescesMissedOnes) {
    int fired = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.25, true, [&](NSTimer&) { ++fired; });
    double firstFireDate = timer->fireDate();
    EXPECT_DOUBLE_EQ(firstFireDate, ProcessClock::absoluteTime() + 0.25);
    loop->advanceClockAndRun(1.0);  // stops at 0.25, 0.5, 0.75, 1.0
    EXPECT_EQ(fired, 4);
    // The loop is not run during the jump, so the firings due at 1.25, 1.5, 1.75 and 2.0 seconds
    // merge into one and fired goes from 4 to 5. The next date is then one interval after the
    // present time, not a date in the past.
    ProcessClock::advance(1.0);  // four periods missed in one jump
    loop->runUntilIdle();
    EXPECT_EQ(fired, 5);
    EXPECT_DOUBLE_EQ(timer->fireDate(), ProcessClock::absoluteTime() + 0.25);

    timer->fire();  // an extra firing leaves the schedule alone
    EXPECT_EQ(fired, 6);
    EXPECT_TRUE(timer->isValid());
    timer->invalidate();
    loop->advanceClockAndRun(1.0);
    EXPECT_EQ(fired, 6);
    // No deadline remains once the only timer is invalid, which shows that invalidate() took it
    // off the loop.
    EXPECT_FALSE(loop->nextDeadline().has_value());

    // A fixture's clean-up drops whatever a test left behind.
    auto leftover = NSTimer::scheduledTimerWithTimeInterval(0.1, true, [&](NSTimer&) { ++fired; });
    dispatch_async(dispatch_get_main_queue(), [&] { ++fired; });
    // Drops both the repeating timer and the block already queued. Either of them surviving would
    // raise fired above 6.
    loop->removeAllPendingWork();
    loop->advanceClockAndRun(1.0);
    EXPECT_EQ(fired, 6);
}

TEST_F(RunLoopTest, TimerCanInvalidateItselfAndBeRescheduled) {
    int fired = 0;
    auto timer = NSTimer::timerWithTimeInterval(0.1, true, [&](NSTimer& t) {
        if (++fired == 3) t.invalidate();
    });
    loop->advanceClockAndRun(0.5);
    EXPECT_EQ(fired, 0);  // never added to a run loop
    timer = NSTimer::timerWithTimeInterval(0.1, true, [&](NSTimer& t) {
        if (++fired == 3) t.invalidate();
    });
    loop->addTimer(timer, NSRunLoopCommonModes);
    // Setting the date after adding replaces the first firing at 0.1 with one at 0.5, so 0.45
    // seconds pass without any. The next call reaches 1.45 and sees firings at 0.5, 0.6 and 0.7,
    // where the third invalidates the timer from inside its own block.
    timer->setFireDate(ProcessClock::absoluteTime() + 0.5);
    loop->advanceClockAndRun(0.45);
    EXPECT_EQ(fired, 0);
    loop->advanceClockAndRun(1.0);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, MainQueueBlocksRunOnlyWhenTheMainThreadRunsTheLoop) {
    bool ran = false, onMain = false;
    std::string label;
    // The join comes before the first check, so the block is known to be queued and ran can be a
    // plain bool. The throw inside the thread shows that the main loop refuses to be run from
    // elsewhere.
    std::thread([&] {
        EXPECT_FALSE(NSThread::isMainThread());
        dispatch_async(dispatch_get_main_queue(), [&] {
            ran = true;
            onMain = NSThread::isMainThread();
            label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL);
        });
        EXPECT_THROW(NSRunLoop::mainRunLoop()->runOnce(), NSException);
    }).join();
    EXPECT_FALSE(ran);
    // runOnce returns how many pieces of work it served, here the single block.
    EXPECT_EQ(loop->runOnce(), 1u);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(label, dispatch_queue_get_label(dispatch_get_main_queue()));

    // A zero delay still waits for a later turn.
    bool later = false;
    performAfterDelay(
        this, [&] { later = true; }, 0);
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 0), dispatch_get_main_queue(), [&] { log.push_back("after 0"); });
    EXPECT_FALSE(later);
    loop->runUntilIdle();
    EXPECT_TRUE(later);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(RunLoopTest, PerformOnMainThreadWaitsOnlyWhenAsked) {
    NSThread::performOnMainThread([&] { log.push_back("later"); }, false);
    // Already on the main thread, a waiting call runs its block in place; queueing it and then
    // waiting would block forever. It therefore overtakes "later", which stays queued until the
    // loop runs.
    NSThread::performOnMainThread([&] { log.push_back("now"); }, true);
    EXPECT_EQ(log, (std::vector<std::string>{"now"}));
    std::thread worker([&] {
        // From another thread, waiting blocks the worker until the loop below has run the block.
        // The stop is posted only after that, so the run cannot end too soon.
        NSThread::performOnMainThread([&] { log.push_back("from worker"); }, true);
        NSThread::performOnMainThread([&] { NSRunLoop::mainRunLoop()->stop(); }, false);
    });
    loop->run();
    worker.join();
    EXPECT_EQ(log, (std::vector<std::string>{"now", "later", "from worker"}));
}

TEST_F(RunLoopTest, SyncFromAnotherThreadIsServedByTheRunningLoop) {
    int value = 0;
    std::thread worker([&] {
        // The worker is held until the running loop serves this block, so value is set before the
        // stop is queued. Without a running loop the worker would never get past this line.
        dispatch_sync(dispatch_get_main_queue(), [&] { value = 42; });
        dispatch_async(dispatch_get_main_queue(), [&] { NSRunLoop::mainRunLoop()->stop(); });
    });
    loop->run();
    worker.join();
    EXPECT_EQ(value, 42);
}

TEST_F(RunLoopTest, RunUntilConditionWaitsForWorkDeliveredFromBackgroundQueues) {
    int delivered = 0;
    auto queue = dispatch_queue_create("test.deliver", DISPATCH_QUEUE_SERIAL);
    for (int i = 0; i < 3; ++i) {
        // Two hops: the background queue posts to the main queue, so delivered changes only on the
        // main thread and the condition can read it without a lock.
        dispatch_async(queue, [&] { dispatch_async(dispatch_get_main_queue(), [&] { ++delivered; }); });
    }
    EXPECT_TRUE(loop->runUntilCondition([&] { return delivered == 3; }));
    // Nothing will ever come: the wall-time guard ends the wait.
    EXPECT_FALSE(loop->runUntilCondition([] { return false; }, 0.01));
}

TEST_F(RunLoopTest, NestedRunDeliversWorkAndStopEndsOnlyTheInnermostRun) {
    bool nestedResult = true;
    bool outerStillRunning = false;
    performAfterDelay(
        this,
        [&] {
            // A blocking call: run the loop nested until someone stops it.
            performAfterDelay(
                this, [&] { log.push_back("inside nested run"); }, 0.5);
            performAfterDelay(
                this, [&] { loop->stop(); }, 1.0);
            // Moves the clock from another thread while the loop is busy in this block. Both
            // performs are then overdue when the nested run begins: work first, stop second.
            std::thread([] { ProcessClock::advance(2.0); }).join();
            // The limit is counted from the clock after the jump and nothing moves it again, so
            // the nested run can end only through stop(). That is what the false result reports.
            nestedResult = loop->runUntilDate(ProcessClock::absoluteTime() + 100.0);
            outerStillRunning = loop->isRunning();
            log.push_back("nested returned");
            // Stopping the inner run left the outer one going, so it needs a stop of its own,
            // posted as a block for the outer run to serve.
            dispatch_async(dispatch_get_main_queue(), [&] { loop->stop(); });
        },
        0.1);
    // Makes the perform at 0.1 due before the run starts, as nothing else will move the clock
    // while the loop waits.
    std::thread([] { ProcessClock::advance(0.2); }).join();
    loop->run();
    EXPECT_FALSE(nestedResult);  // stopped before its limit
    EXPECT_TRUE(outerStillRunning);
    EXPECT_EQ(log, (std::vector<std::string>{"inside nested run", "nested returned"}));
}

TEST_F(RunLoopTest, RunUntilReturnsWhenAnotherThreadMovesTheClockPastTheLimit) {
    // Taken before the thread starts, so it lies 5 seconds from a clock that has not moved. Six
    // steps of one second pass it, and true means the limit was reached, not that the run was
    // stopped.
    double limit = ProcessClock::mediaTime() + 5.0;
    std::thread mover([] {
        for (int i = 0; i < 6; ++i) ProcessClock::advance(1.0);
    });
    EXPECT_TRUE(loop->runUntil(limit));
    mover.join();
    EXPECT_GE(ProcessClock::mediaTime(), limit);
}

TEST_F(RunLoopTest, ObserversSeeTheEndOfEachTurnAfterItsWork) {
    // The size test in this observer tells the two runs apart. In the first, the log holds "block"
    // and "before waiting", 2 entries, so no stop is asked for. In the second, "second block" is
    // the third entry, and the next "before waiting" stops the run.
    uint64_t token = loop->addObserver(kNSRunLoopBeforeWaiting | kNSRunLoopAfterWaiting, [&](NSRunLoopActivity a) {
        log.push_back(a == kNSRunLoopBeforeWaiting ? "before waiting" : "after waiting");
        // Idle with a pending stop request from the block: end the run here.
        if (a == kNSRunLoopBeforeWaiting && log.size() >= 3) loop->stop();
    });
    dispatch_async(dispatch_get_main_queue(), [&] { log.push_back("block"); });
    loop->runUntilIdle();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "block");
    EXPECT_EQ(log[1], "before waiting");
    // Cuts the log to a known length, in case the first run reported more turns, because the
    // observer's stop depends on the size.
    log.resize(2);
    dispatch_async(dispatch_get_main_queue(), [&] { log.push_back("second block"); });
    loop->run();  // returns because the observer stops it before the loop sleeps
    EXPECT_EQ(log, (std::vector<std::string>{"block", "before waiting", "second block", "before waiting"}));
    // The main loop outlives the test, and the observer refers to the fixture's log.
    loop->removeObserver(token);
}

// A window system's event queue, as the loop sees it through EventSource.
struct FakeEventQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> events;
    // Remembers an interrupt that arrives while nobody is waiting, so that the next wait returns
    // at once instead of missing it.
    bool interrupted = false;

    void post(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        cv.notify_all();
    }
    // Sleeps until there are events or an interrupt, then takes the whole batch. An interrupt
    // alone returns with nothing handled.
    void waitAndHandle(const std::function<void(const std::string&)>& handle) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return interrupted || !events.empty(); });
        interrupted = false;
        auto pending = std::move(events);
        events.clear();
        // The lock must be released before the handlers run: a handler that posts work to the main
        // queue makes the loop call interrupt(), which takes this same mutex on this same thread.
        lock.unlock();
        for (const auto& event : pending) handle(event);
    }
    void interrupt() {
        std::lock_guard<std::mutex> lock(mutex);
        interrupted = true;
        cv.notify_all();
    }
};

TEST_F(RunLoopTest, IdleLoopSleepsInTheEventSourceAndNewWorkInterruptsIt) {
    FakeEventQueue queue;
    // The first function is where the loop sleeps, and the second wakes it. The wait ignores the
    // time limit it is given, so only an event or an interrupt ends it.
    loop->setEventSource({[&](double) {
                              queue.waitAndHandle([&](const std::string& event) {
                                  log.push_back(event);
                                  // Work posted by an event handler must interrupt the source's wait.
                                  dispatch_async(dispatch_get_main_queue(), [&] { loop->stop(); });
                              });
                          },
                          [&] { queue.interrupt(); }});
    std::thread windowSystem([&] { queue.post("touch"); });
    loop->run();
    windowSystem.join();
    // The source's functions refer to the local queue, so they must be taken off the shared main
    // loop before the test returns.
    loop->setEventSource({});
    EXPECT_EQ(log, (std::vector<std::string>{"touch"}));
}

TEST_F(RunLoopTest, AdvancingNeedsTheManualClock) {
    ProcessClock::useSystemClock();
    EXPECT_THROW(loop->advanceClockAndRun(1.0), NSException);
    ProcessClock::useManualClock();
}

// A preferred rate and the number of callbacks one second should bring on a display of 60 frames a
// second.
struct DisplayRateCase {
    int preferred;
    int expectedPerSecond;
};

class DisplayLinkRateTest : public RunLoopTest, public ::testing::WithParamInterface<DisplayRateCase> {};

// Runs once per rate. At 20 the link fires on every third frame, 3/60 = 0.05 seconds apart, and
// each target time lies one such interval after its timestamp. The duration stays at one frame,
// 1/60, whatever rate is asked for.
TEST_P(DisplayLinkRateTest, FiresAtItsRateOnTheFrameGrid) {
    std::vector<double> stamps;
    double lastTarget = 0;
    auto link = CADisplayLink::make([&](CADisplayLink& l) {
        stamps.push_back(l.timestamp());
        lastTarget = l.targetTimestamp();
    });
    link->setPreferredFramesPerSecond(GetParam().preferred);
    link->addToRunLoop(loop, NSRunLoopCommonModes);
    loop->advanceClockAndRun(1.0);
    ASSERT_EQ(static_cast<int>(stamps.size()), GetParam().expectedPerSecond);
    double interval = 1.0 / GetParam().expectedPerSecond;
    for (size_t i = 1; i < stamps.size(); ++i) EXPECT_NEAR(stamps[i] - stamps[i - 1], interval, 1e-9);
    EXPECT_NEAR(lastTarget - stamps.back(), interval, 1e-9);
    EXPECT_NEAR(link->duration(), 1.0 / 60, 1e-12);

    // Half a second paused adds no callbacks, and the missed ones are not made up on resuming.
    // Half a second more then adds half of the expected count: at 20 a second the total goes from
    // 20 to 30, which is 20 * 3 / 2.
    link->setPaused(true);
    loop->advanceClockAndRun(0.5);
    EXPECT_EQ(static_cast<int>(stamps.size()), GetParam().expectedPerSecond);
    link->setPaused(false);
    loop->advanceClockAndRun(0.5);
    EXPECT_EQ(static_cast<int>(stamps.size()), GetParam().expectedPerSecond * 3 / 2);
    // Unlike a pause, this is final: the total stays the same through another half second.
    link->invalidate();
    loop->advanceClockAndRun(0.5);
    EXPECT_EQ(static_cast<int>(stamps.size()), GetParam().expectedPerSecond * 3 / 2);
}

// A rate of 0 states no preference and gives the display's own 60; 120 is more than the display
// offers and is held to 60 too. The other two divide 60 evenly, so their callbacks are equally
// spaced.
INSTANTIATE_TEST_SUITE_P(Rates, DisplayLinkRateTest,
                         ::testing::Values(DisplayRateCase{0, 60}, DisplayRateCase{30, 30}, DisplayRateCase{20, 20},
                                           DisplayRateCase{120, 60}));

}  // namespace
