/*
 * Exercises the dispatch C-style API end to end: serial and concurrent queues, barriers, groups,
 * semaphores, delayed blocks, apply, once and queue identity. The tests avoid sleeping: they order
 * threads with semaphores, group waits and empty dispatch_sync calls that act as fences, so a
 * broken guarantee shows up as a wrong value or as a test that never ends. Blocks capture the
 * test's locals by reference, which makes such a fence necessary before a test reads its results.
 * Tests about time switch the process to a manual clock, and the fixture's TearDown switches it
 * back.
 */
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSRunLoop.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSException.h>
#include <Foundation/ProcessClock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits on the test thread for a block posted elsewhere, with no clock involved.
void waitFor(const dispatch_semaphore_t& semaphore) {
    ASSERT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER), 0);
}

// TearDown runs after a failed assertion as well, so a test that chose the manual clock cannot
// hand it on to the next one. Draining the main run loop likewise keeps blocks left on the main
// queue from running in a later test.
class DispatchQueueTest : public ::testing::Test {
protected:
    void TearDown() override {
        ProcessClock::useSystemClock();
        NSRunLoop::mainRunLoop()->runUntilIdle();
    }
};

TEST_F(DispatchQueueTest, SerialQueueRunsBlocksInOrderOneAtATime) {
    auto queue = dispatch_queue_create("test.serial", DISPATCH_QUEUE_SERIAL);
    std::vector<int> order;
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    for (int i = 0; i < 200; ++i) {
        // Only i is copied, because the loop variable changes while earlier blocks are still
        // waiting. If two blocks overlapped, the second would see active at 2 and maxActive would
        // record it.
        dispatch_async(queue, [&, i] {
            int now = ++active;
            maxActive = std::max(maxActive.load(), now);
            order.push_back(i);
            --active;
        });
    }
    std::string label;
    // This sync queues behind the 200 async blocks, so once it returns they have all run. That is
    // why order, a plain vector, can be read below without a lock.
    dispatch_sync(queue, [&] { label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL); });
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(maxActive.load(), 1);
    EXPECT_EQ(label, "test.serial");
    EXPECT_STREQ(dispatch_queue_get_label(queue), "test.serial");
}

TEST_F(DispatchQueueTest, SyncOntoAQueueAlreadyRunningOnThisThreadThrows) {
    auto queue = dispatch_queue_create("test.deadlock", DISPATCH_QUEUE_SERIAL);
    auto other = dispatch_queue_create("test.other", DISPATCH_QUEUE_SERIAL);
    bool threwDirect = false, threwNested = false, ranOther = false;
    // Each refused call is caught inside the block that makes it, so the outer dispatch_sync
    // returns normally and the queue can be tried again afterwards.
    dispatch_sync(queue, [&] {
        try {
            dispatch_sync(queue, [] {});
        } catch (const NSException&) {
            threwDirect = true;
        }
        // An indirect cycle: queue is busy until this block on other returns, so a sync back to
        // queue from here could never be served. Comparing only the innermost current queue with
        // the target would miss it.
        dispatch_sync(other, [&] {
            ranOther = true;
            try {
                dispatch_sync(queue, [] {});
            } catch (const NSException&) {
                threwNested = true;
            }
        });
    });
    EXPECT_TRUE(threwDirect);
    EXPECT_TRUE(ranOther);
    EXPECT_TRUE(threwNested);
    // The queue still works after the refused calls.
    int value = 0;
    dispatch_sync(queue, [&] { value = 1; });
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(NSThread::isMainThread());
    // The test itself runs on the main thread, so waiting here for the main queue would be waiting
    // for itself.
    EXPECT_THROW(dispatch_sync(dispatch_get_main_queue(), [] {}), NSException);
}

TEST_F(DispatchQueueTest, ConcurrentQueueOverlapsBlocksAndBarrierRunsAlone) {
    auto queue = dispatch_queue_create("test.concurrent", DISPATCH_QUEUE_CONCURRENT);
    // Two blocks that each wait for the other can only finish if they overlap.
    auto first = dispatch_semaphore_create(0);
    auto second = dispatch_semaphore_create(0);
    auto group = dispatch_group_create();
    // Each block signals its partner before it waits. Run one at a time, the first would wait
    // forever, so a queue that fails to overlap them hangs at the group wait instead of failing an
    // expectation.
    dispatch_group_async(group, queue, [&] {
        dispatch_semaphore_signal(second);
        dispatch_semaphore_wait(first, DISPATCH_TIME_FOREVER);
    });
    dispatch_group_async(group, queue, [&] {
        dispatch_semaphore_signal(first);
        dispatch_semaphore_wait(second, DISPATCH_TIME_FOREVER);
    });
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);

    std::atomic<int> active{0};
    std::atomic<bool> barrierAlone{true};
    std::atomic<int> afterBarrier{0};
    std::atomic<bool> barrierDone{false};
    std::atomic<bool> orderKept{true};
    for (int i = 0; i < 8; ++i) {
        dispatch_group_async(group, queue, [&] {
            ++active;
            std::this_thread::yield();
            --active;
        });
    }
    // The barrier call takes no group, so it is entered and left by hand to make the final wait
    // cover the barrier too. Entering before the submission means the leave can never come first.
    dispatch_group_enter(group);
    dispatch_barrier_async(queue, [&] {
        // Only the eight blocks submitted earlier touch active, so zero here means none of them is
        // still in progress. The eight submitted later check the other side, that the barrier was
        // done before they began.
        if (active.load() != 0) barrierAlone = false;
        barrierDone = true;
        dispatch_group_leave(group);
    });
    for (int i = 0; i < 8; ++i) {
        dispatch_group_async(group, queue, [&] {
            if (!barrierDone.load()) orderKept = false;
            ++afterBarrier;
        });
    }
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
    EXPECT_TRUE(barrierAlone.load());
    EXPECT_TRUE(orderKept.load());
    EXPECT_EQ(afterBarrier.load(), 8);
}

TEST_F(DispatchQueueTest, GroupNotifiesOnceAllWorkLeftAndRefusesExtraLeave) {
    auto group = dispatch_group_create();
    auto resultQueue = dispatch_queue_create("test.result", DISPATCH_QUEUE_SERIAL);
    std::atomic<int> done{0};
    for (int i = 0; i < 10; ++i) {
        dispatch_group_async(group, dispatch_get_global_queue(QOS_CLASS_UTILITY, 0), [&] { ++done; });
    }
    // This extra entry holds the group open whatever the ten blocks do, so the notification is
    // registered while work is outstanding and can run only after the separate leave below.
    dispatch_group_enter(group);
    auto notified = dispatch_semaphore_create(0);
    int seenAtNotify = -1;
    dispatch_group_notify(group, resultQueue, [&] {
        // A plain int is enough: it is written before the signal and read by the test only after
        // the matching wait.
        seenAtNotify = done.load();
        dispatch_semaphore_signal(notified);
    });
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] { dispatch_group_leave(group); });
    waitFor(notified);
    EXPECT_EQ(seenAtNotify, 10);
    // An empty group satisfies even a wait with no time to spare. With nothing entered, one more
    // leave has no partner and throws.
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
    EXPECT_THROW(dispatch_group_leave(group), NSException);

    // Notify on an empty group still runs, asynchronously.
    bool late = false;
    dispatch_group_notify(group, resultQueue, [&] { late = true; });
    // The result queue is serial, so this empty block runs behind the notification and late is
    // settled before it is read.
    dispatch_sync(resultQueue, [] {});
    EXPECT_TRUE(late);
}

TEST_F(DispatchQueueTest, WaitTimeoutsPassOnlyWhenTheManualClockDoes) {
    ProcessClock::useManualClock();
    auto semaphore = dispatch_semaphore_create(0);
    auto group = dispatch_group_create();
    dispatch_group_enter(group);
    EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
    // With no signal pending and the group still entered, a zero-length wait reports a timeout,
    // which is any non-zero result.
    EXPECT_NE(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
    EXPECT_NE(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);

    // The deadline is taken before the mover thread starts, otherwise it could be measured from a
    // clock already moved. The first step leaves the clock at 1.0 of 2 seconds, so the wait must
    // go on; the second brings it to 2.5 and ends it. The group wait then shares a deadline that
    // has passed.
    dispatch_time_t deadline = dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC);
    std::thread clockMover([] {
        ProcessClock::advance(1.0);
        ProcessClock::advance(1.5);
    });
    EXPECT_NE(dispatch_semaphore_wait(semaphore, deadline), 0);
    EXPECT_NE(dispatch_group_wait(group, deadline), 0);
    clockMover.join();

    // Nothing moves the clock any more, so these one-second deadlines cannot expire. A result of 0
    // can come only from the signal and the leave.
    dispatch_semaphore_signal(semaphore);
    EXPECT_EQ(dispatch_semaphore_wait(semaphore, dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC)), 0);
    dispatch_group_leave(group);
    EXPECT_EQ(dispatch_group_wait(group, dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC)), 0);
}

TEST_F(DispatchQueueTest, DelayedBlockOnBackgroundQueueWaitsForTheClock) {
    ProcessClock::useManualClock();
    auto queue = dispatch_queue_create("test.after", DISPATCH_QUEUE_SERIAL);
    auto fired = dispatch_semaphore_create(0);
    std::vector<std::string> order;
    // The later block is submitted first, so the expected order can come only from the due times,
    // not from the order of submission.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC), queue, [&] {
        order.push_back("late");
        dispatch_semaphore_signal(fired);
    });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC / 2), queue, [&] { order.push_back("early"); });
    // At 0.4 seconds neither the 0.5 nor the 1.0 block is due. The empty sync would let a block
    // delivered too early run before the check.
    ProcessClock::advance(0.4);
    dispatch_sync(queue, [] {});
    EXPECT_TRUE(order.empty());
    // The clock jumps to 1.1, past both due times at once, and the blocks must still run as 0.5,
    // then 1.0.
    ProcessClock::advance(0.7);
    waitFor(fired);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "late"}));
}

TEST_F(DispatchQueueTest, BlockedWorkersDoNotStarveThePool) {
    // More blocks wait than there are processors; the releasing block must
    // still get a worker.
    auto release = dispatch_semaphore_create(0);
    auto group = dispatch_group_create();
    constexpr int kWaiters = 24;
    auto queue = dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0);
    for (int i = 0; i < kWaiters; ++i) {
        dispatch_group_async(group, queue, [&] { dispatch_semaphore_wait(release, DISPATCH_TIME_FOREVER); });
    }
    // Submitted after all the waiters and to the same queue, so it needs a worker while up to 24
    // others are blocked. Each signal frees one waiter; a pool with a fixed, smaller width would
    // hang at the group wait.
    dispatch_async(queue, [&] {
        for (int i = 0; i < kWaiters; ++i) dispatch_semaphore_signal(release);
    });
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
}

TEST_F(DispatchQueueTest, ApplyCoversEveryIndexAndOnceRunsOnce) {
    std::vector<std::atomic<int>> hits(1000);
    dispatch_once_t once;
    std::atomic<int> onceCalls{0};
    // dispatch_apply returns only after every iteration is done, so the counters can be checked
    // straight away. The iterations may run in parallel, which is why each counter is atomic.
    dispatch_apply(hits.size(), DISPATCH_APPLY_AUTO, [&](size_t i) {
        ++hits[i];
        dispatch_once(&once, [&] { ++onceCalls; });
    });
    for (auto& hit : hits) EXPECT_EQ(hit.load(), 1);
    EXPECT_EQ(onceCalls.load(), 1);

    std::vector<size_t> serialOrder;
    // On a serial queue the iterations run one after another in index order, so a plain vector
    // needs no lock.
    dispatch_apply(5, dispatch_queue_create("test.apply", DISPATCH_QUEUE_SERIAL),
                   [&](size_t i) { serialOrder.push_back(i); });
    EXPECT_EQ(serialOrder, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

TEST_F(DispatchQueueTest, QueuesReportTheirQualityAndTheCurrentQueue) {
    // The older priority constants and the quality classes must lead to the same queue object, not
    // merely to equivalent ones.
    EXPECT_EQ(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0),
              dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0));
    EXPECT_EQ(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0),
              dispatch_get_global_queue(QOS_CLASS_BACKGROUND, 0));
    EXPECT_EQ(dispatch_queue_get_qos_class(dispatch_get_global_queue(QOS_CLASS_UTILITY, 0), nullptr),
              QOS_CLASS_UTILITY);
    auto attr = dispatch_queue_attr_make_with_qos_class(DISPATCH_QUEUE_SERIAL, QOS_CLASS_USER_INITIATED, 0);
    auto queue = dispatch_queue_create("test.qos", attr);
    EXPECT_EQ(dispatch_queue_get_qos_class(queue, nullptr), QOS_CLASS_USER_INITIATED);

    EXPECT_EQ(dispatch_get_current_queue(), dispatch_get_main_queue());
    dispatch_queue_t seen;
    dispatch_sync(queue, [&] { seen = dispatch_get_current_queue(); });
    EXPECT_EQ(seen, queue);
    // A thread that belongs to no queue reports the default global queue, while the main thread
    // above reports the main queue.
    std::thread([&] { seen = dispatch_get_current_queue(); }).join();
    EXPECT_EQ(seen, dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0));
}

}  // namespace
