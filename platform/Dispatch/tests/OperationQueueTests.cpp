/*
 * Checks how operation queues decide what runs and when: width, dependencies, priority,
 * suspension, cancellation, and operations that finish later than their main() returns. Gate holds
 * running operations in place so a test can look at the queue in a known state, and Recorder
 * collects what ran, in order, from several threads. DeferredOperation keeps its own state and
 * reports each change through the key-value calls. Tests that let work run wait for the operation
 * or the queue, or drain the main run loop, before reading results, since the blocks refer to the
 * test's locals.
 */
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSOperation.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSException.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace {

// Counts operations inside a gate and holds them there until released.
struct Gate {
    // Guards all the counters below. Tests read them directly only after the queue has finished,
    // when no operation can change them.
    std::mutex mutex;
    std::condition_variable cv;
    int inside = 0;
    int maxInside = 0;
    // A running total of permits, not the number still free. The gate is open while released is
    // greater than passed.
    int released = 0;
    int passed = 0;

    // Enters, then waits for a permit. After release(2) with passed at 0, the first waiter goes
    // through (2 > 0), the second too (2 > 1), and a third stays (2 > 2 is false). The test and
    // the increment of passed happen under one lock, so two waiters cannot use the same permit.
    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        maxInside = std::max(maxInside, ++inside);
        cv.notify_all();
        cv.wait(lock, [&] { return released > passed; });
        ++passed;
        --inside;
        cv.notify_all();
    }
    // Returns once at least count operations are held at the same moment, so the caller knows they
    // have started and cannot finish without a release.
    void waitInside(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return inside >= count; });
    }
    void release(int count) {
        std::lock_guard<std::mutex> lock(mutex);
        released += count;
        cv.notify_all();
    }
};

class Recorder {
public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads go on
    // adding.
    std::vector<std::string> entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

TEST(OperationQueue, WidthTwoNeverRunsThree) {
    auto queue = NSOperationQueue::make();
    queue->setMaxConcurrentOperationCount(2);
    Gate gate;
    for (int i = 0; i < 6; ++i) queue->addOperationWithBlock([&] { gate.pass(); });
    // Nothing has been released, so no operation can have finished: the count covers the running
    // and the waiting ones alike.
    EXPECT_EQ(queue->operationCount(), 6u);
    for (int round = 0; round < 3; ++round) {
        // A round may still see the pair just released, which has not left yet. That does no harm,
        // as three rounds of two permits add up to the six operations in any case.
        gate.waitInside(2);
        gate.release(2);
    }
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(gate.passed, 6);
    EXPECT_EQ(gate.maxInside, 2);
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(OperationQueue, DependenciesOrderWorkAcrossQueues) {
    auto queue = NSOperationQueue::make();
    auto otherQueue = NSOperationQueue::make();
    Recorder recorder;
    auto a = NSBlockOperation::blockOperationWithBlock([&] { recorder.add("a"); });
    auto b = NSBlockOperation::blockOperationWithBlock([&] { recorder.add("b"); });
    auto c = NSBlockOperation::blockOperationWithBlock([&] { recorder.add("c"); });
    // The chain is a, then b, then c. The operations are added in reverse and a goes to a
    // different queue, so neither the order of adding nor a single queue's own order can give the
    // expected result.
    c->addDependency(b);
    b->addDependency(a);
    EXPECT_FALSE(c->isReady());
    EXPECT_TRUE(a->isReady());
    queue->addOperation(c);
    queue->addOperation(b);
    otherQueue->addOperation(a);
    // Waiting for c is enough: it cannot start until b has finished, nor b until a has.
    c->waitUntilFinished();
    EXPECT_EQ(recorder.entries(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(c->isReady());
}

TEST(OperationQueue, CancelledOperationsFinishWithoutRunning) {
    auto queue = NSOperationQueue::make();
    queue->setMaxConcurrentOperationCount(1);
    Gate gate;
    Recorder recorder;
    auto blocker = NSBlockOperation::blockOperationWithBlock([&] { gate.pass(); });
    auto never = NSBlockOperation::blockOperationWithBlock([&] { recorder.add("cancelled ran"); });
    never->setCompletionBlock([&] { recorder.add("completion"); });
    // Waits for an operation that is never queued: cancelling makes it ready.
    auto orphan = NSBlockOperation::blockOperationWithBlock([&] { recorder.add("orphan ran"); });
    // The dependency is kept by no queue and never started, so without cancellation orphan would
    // hold up the final wait forever.
    orphan->addDependency(NSBlockOperation::blockOperationWithBlock([] {}));
    queue->addOperation(blocker);
    queue->addOperation(never);
    queue->addOperation(orphan);
    // The blocker must be inside the gate before anything is cancelled; cancelled earlier, it
    // would finish without running. With a width of one, it also keeps the other two from
    // starting.
    gate.waitInside(1);
    never->cancel();
    queue->cancelAllOperations();
    gate.release(1);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(never->isCancelled());
    EXPECT_TRUE(never->isFinished());
    EXPECT_TRUE(orphan->isFinished());
    EXPECT_TRUE(blocker->isCancelled());  // cancelAll reaches the running one too
    // The cancelled bodies are skipped, yet the completion block of a cancelled operation still
    // runs.
    EXPECT_EQ(recorder.entries(), (std::vector<std::string>{"completion"}));
}

TEST(OperationQueue, ObserversSeeStateChangesInOrder) {
    auto queue = NSOperationQueue::make();
    auto operation = NSBlockOperation::blockOperationWithBlock([] {});
    Recorder recorder;
    // The observer is called before and after each change, and the prior calls are dropped. The
    // value is added for isExecuting because that key changes twice, on starting and on ending,
    // and the two entries would otherwise look the same.
    operation->addObserver([&](NSOperation& op, const std::string& key, bool prior) {
        if (prior) return;
        recorder.add(key + (key == "isExecuting" ? (op.isExecuting() ? "=1" : "=0") : ""));
    });
    queue->addOperation(operation);
    operation->waitUntilFinished();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(recorder.entries(), (std::vector<std::string>{"isExecuting=1", "isExecuting=0", "isFinished"}));
}

// An operation that stays executing after main returns, until its work calls
// back: it keeps its own state and publishes the changes.
class DeferredOperation : public NSOperation {
public:
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return state_ == 1; }
    bool isFinished() const override { return state_ == 2; }
    // The base class answers for the dependencies; the state test makes an operation that has
    // started or finished stop being ready.
    bool isReady() const override { return NSOperation::isReady() && state_ == 0; }
    // A cancelled operation goes straight from 0 to 2, so it still counts as finished without ever
    // executing. Otherwise the state becomes 1 before main() runs, and it stays 1 after start()
    // returns.
    void start() override {
        if (isCancelled()) {
            setState(2);
            return;
        }
        setState(1);
        main();
    }
    void main() override { started.store(true); }
    void complete() { setState(2); }
    std::atomic<bool> started{false};

private:
    static std::string key(int state) { return state == 0 ? "isReady" : state == 1 ? "isExecuting" : "isFinished"; }
    // Every move changes two properties, the one being left and the one being entered, so both are
    // announced around the store. For 1 to 2, isExecuting becomes false and isFinished true.
    // Observers told after the store read the new state, and the key of the state entered is
    // reported last.
    void setState(int state) {
        int old = state_.load();
        willChangeValueForKey(key(state));
        willChangeValueForKey(key(old));
        state_ = state;
        didChangeValueForKey(key(old));
        didChangeValueForKey(key(state));
    }
    std::atomic<int> state_{0};
};

TEST(OperationQueue, AsynchronousOperationHoldsItsSlotUntilItCompletes) {
    auto queue = NSOperationQueue::make();
    queue->setMaxConcurrentOperationCount(1);
    auto first = std::make_shared<DeferredOperation>();
    auto second = std::make_shared<DeferredOperation>();
    std::atomic<bool> completed{false};
    first->setCompletionBlock([&] { completed = true; });
    queue->addOperation(first);
    queue->addOperation(second);
    while (!first->started.load()) std::this_thread::yield();
    // main() has returned, but the operation is still executing.
    dispatch_sync(dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), [] {});
    EXPECT_TRUE(first->isExecuting());
    EXPECT_FALSE(second->started.load());
    EXPECT_EQ(queue->operationCount(), 2u);
    // Called from the test thread. The next line reads the flag without waiting, so the completion
    // block must have run before complete() returns. Only then is the single slot free for second.
    first->complete();
    EXPECT_TRUE(completed.load());
    while (!second->started.load()) std::this_thread::yield();
    second->complete();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(OperationQueue, ReadyOperationsStartByPriorityThenOrderAdded) {
    auto queue = NSOperationQueue::make();
    queue->setMaxConcurrentOperationCount(1);
    // Suspended while filling, so all six are candidates when the first is picked. Otherwise "low"
    // could start before the others were added.
    queue->setSuspended(true);
    Recorder recorder;
    const std::pair<const char*, NSOperationQueuePriority> cases[] = {
        {"low", NSOperationQueuePriority::Low},
        {"normal 1", NSOperationQueuePriority::Normal},
        {"very high", NSOperationQueuePriority::VeryHigh},
        {"normal 2", NSOperationQueuePriority::Normal},
        {"high", NSOperationQueuePriority::High},
        {"very low", NSOperationQueuePriority::VeryLow},
    };
    for (const auto& [name, priority] : cases) {
        // The block owns a copy of the name as a string and does not depend on the loop's binding.
        auto operation =
            NSBlockOperation::blockOperationWithBlock([&recorder, name = std::string(name)] { recorder.add(name); });
        operation->setQueuePriority(priority);
        queue->addOperation(operation);
    }
    EXPECT_EQ(queue->operations().front()->queuePriority(), NSOperationQueuePriority::Low);  // order added
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    // Priority decides first; the two normal operations tie and keep the order in which they were
    // added.
    EXPECT_EQ(recorder.entries(),
              (std::vector<std::string>{"very high", "high", "normal 1", "normal 2", "low", "very low"}));
}

TEST(OperationQueue, SuspendedQueueHoldsWorkAndMisuseThrows) {
    auto queue = NSOperationQueue::make();
    queue->setSuspended(true);
    std::atomic<int> ran{0};
    auto operation = NSBlockOperation::blockOperationWithBlock([&] { ++ran; });
    queue->addOperation(operation);
    EXPECT_THROW(queue->addOperation(operation), NSException);
    // An operation belongs to one queue at a time, so a second queue refuses it just as its own
    // queue does.
    EXPECT_THROW(NSOperationQueue::make()->addOperation(operation), NSException);
    dispatch_sync(dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), [] {});
    EXPECT_EQ(ran.load(), 0);
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_THROW(queue->addOperation(operation), NSException);  // finished

    auto waiting = NSBlockOperation::blockOperationWithBlock([] {});
    waiting->addDependency(NSBlockOperation::blockOperationWithBlock([] {}));
    // Starting by hand does not bypass dependencies: this one never finishes, so the operation is
    // not ready and start() throws.
    EXPECT_THROW(waiting->start(), NSException);
}

TEST(OperationQueue, MainQueueRunsOperationsOnTheMainRunLoop) {
    auto main = NSOperationQueue::mainQueue();
    // Clears work left by earlier tests, so the run below serves only this test's operation.
    NSRunLoop::mainRunLoop()->runUntilIdle();
    bool ran = false;
    std::shared_ptr<NSOperationQueue> current;
    // The join ensures the operation has been added before ran is checked. It stays false because
    // adding only queues the work until the main thread runs its loop.
    std::thread([&] {
        main->addOperationWithBlock([&] {
            ran = true;
            current = NSOperationQueue::currentQueue();
        });
    }).join();
    EXPECT_FALSE(ran);
    NSRunLoop::mainRunLoop()->runUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(current, main);
    EXPECT_EQ(main->operationCount(), 0u);

    auto queue = NSOperationQueue::make();
    std::shared_ptr<NSOperationQueue> inside;
    queue->addOperationWithBlock([&] { inside = NSOperationQueue::currentQueue(); });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(inside, queue);
}

}  // namespace
