/*
 * Runs jobs through a process queue and checks three things: which jobs ran, which reports the
 * delegate received, and what is left in the input and output queues. Jobs write their names to a
 * list owned by the fixture, under a mutex, because they run off the test's thread; the delegate
 * keeps its own list of reports, expected on the main thread. Tests therefore wait on the main
 * loop until a condition holds, then compare the lists. A gate can hold one job in the middle of
 * its work, so that a reset can be tried at a known moment. The last test uses no queue and checks
 * image conversion alone.
 */
#include "MQProcessQueue.h"
#include "WaitOnMainLoop.h"

#include <CoreImage/CIImage.h>
#include <Dispatch/NSRunLoop.h>
#include <Dispatch/NSThread.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIImage.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A job that records when it ran; a gated job waits (bounded) until the test opens its gate.
class Job : public MQProcess {
public:
    // The list and mutex are borrowed from the fixture, so they have to outlive the job. A job
    // made without a key reports none, which keeps it out of the cache.
    Job(std::string name, std::vector<std::string>* ran, std::mutex* m, std::optional<std::string> key = {})
        : name_(std::move(name)), ran_(ran), m_(m), key_(std::move(key)) {}
    // A gated job first announces that it has entered, then sleeps until open() or for 30 seconds
    // at most. After a timeout it carries on and records its name, so a forgotten open() slows a
    // test but cannot hang the worker.
    void doProcessing() override {
        if (gated_) {
            std::unique_lock<std::mutex> lock(gateMutex_);
            entered_ = true;
            gateCv_.notify_all();
            // Waiting releases gateMutex_, which is what lets open() and waitUntilEntered() take
            // it while the job is held here. The predicate also covers a gate opened before the
            // wait began.
            gateCv_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
        }
        // Jobs of a queue of width two may reach this point together, so the shared list is
        // changed under the shared mutex. The gate's lock has already been released by the end of
        // its block.
        std::lock_guard<std::mutex> lock(*m_);
        ran_->push_back(name_);
    }
    std::optional<std::string> uniqueKey() const override { return key_; }
    // Call this before the job is queued: doProcessing() reads the flag without taking a lock.
    void gate() { gated_ = true; }
    // Returns true at once if the job has already entered, and false if it has not done so within
    // 30 seconds.
    bool waitUntilEntered() {
        std::unique_lock<std::mutex> lock(gateMutex_);
        return gateCv_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(gateMutex_);
        open_ = true;
        gateCv_.notify_all();
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::vector<std::string>* ran_;
    std::mutex* m_;
    std::optional<std::string> key_;
    bool gated_ = false, entered_ = false, open_ = false;
    std::mutex gateMutex_;
    std::condition_variable gateCv_;
};

// Records every report with the thread it arrived on.
class QueueRecorder : public MQProcessQueueDelegate {
public:
    void processWillBegin(const std::shared_ptr<MQProcess>& p, const std::shared_ptr<MQProcessQueue>&) override {
        add("begin " + nameOf(p));
    }
    void process(const std::shared_ptr<MQProcess>& p, double progress,
                 const std::shared_ptr<MQProcessQueue>&) override {
        // The fraction becomes a whole percentage, cut off rather than rounded: 0.0 gives "0" and
        // 1.0 gives "100".
        add("progress " + nameOf(p) + " " + std::to_string(int(progress * 100)));
    }
    void processDidEnd(const std::shared_ptr<MQProcess>& p, const std::shared_ptr<MQProcessQueue>&) override {
        add("end " + nameOf(p));
    }
    void processQueueDidFinish(const std::shared_ptr<MQProcessQueue>&) override { add("finish"); }

    std::vector<std::string> events;
    // Once set it stays set, so a single report from another thread is enough to fail the check at
    // the end of a test.
    bool offMain = false;

private:
    // The cast is unchecked, so this recorder may only be attached to queues that hold Job
    // objects.
    static std::string nameOf(const std::shared_ptr<MQProcess>& p) { return std::static_pointer_cast<Job>(p)->name(); }
    void add(std::string e) {
        if (!NSThread::isMainThread()) offMain = true;
        events.push_back(std::move(e));
    }
};

// Each test gets a fresh list and mutex, and a manual process clock in place of the system one.
struct Fixture : testing::Test {
    void SetUp() override { ProcessClock::useManualClock(); }
    void TearDown() override {
        // Blocks still waiting on the main loop belong to this test; left there, they could run
        // during the next one.
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
        ProcessClock::useSystemClock();
    }
    std::shared_ptr<Job> job(const std::string& name, std::optional<std::string> key = {}) {
        return std::make_shared<Job>(name, &ran, &m, std::move(key));
    }
    bool runUntil(const std::function<bool()>& condition) { return waitOnMainLoop(condition); }
    std::vector<std::string> ran;
    std::mutex m;
};

using ProcessQueue = Fixture;

TEST_F(ProcessQueue, RunsInOrderAndReportsOnTheMainQueue) {
    auto queue = MQProcessQueue::make();
    auto rec = std::make_shared<QueueRecorder>();
    queue->setProcessQueueDelegate(rec);
    queue->begin();  // nothing waiting: finished at once, on this thread
    EXPECT_EQ(rec->events, std::vector<std::string>{"finish"});
    // The wait below looks for "finish" as the last event. Without this clear, the one just
    // recorded would satisfy it before any job had run.
    rec->events.clear();

    auto a = job("a"), b = job("b"), c = job("c");
    std::vector<double> callbacks;
    a->setProcessProgress([&](double v) { callbacks.push_back(v); });
    for (auto& j : {a, b, c}) queue->appendToInputQueue(j);
    queue->begin();
    ASSERT_TRUE(runUntil([&] { return !rec->events.empty() && rec->events.back() == "finish"; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(rec->events, (std::vector<std::string>{"begin a", "progress a 0", "progress a 100", "end a", "begin b",
                                                     "progress b 0", "progress b 100", "end b", "begin c",
                                                     "progress c 0", "progress c 100", "end c", "finish"}));
    EXPECT_FALSE(rec->offMain);
    // The job's own callback is given -1.0 at the start and 2.0 at the end, both outside 0 to 1,
    // where the delegate was given 0 and 100 percent for the same job.
    EXPECT_EQ(callbacks, (std::vector<double>{-1.0, 2.0}));
    EXPECT_EQ(queue->outputQueue().size(), 3u);
    EXPECT_TRUE(queue->currentProcesses().empty());
}

TEST_F(ProcessQueue, CancelDropsTheRunningJobAndResetKeepsWaitingOnes) {
    auto queue = MQProcessQueue::make();
    auto rec = std::make_shared<QueueRecorder>();
    queue->setProcessQueueDelegate(rec);
    auto slow = job("slow"), next = job("next");
    slow->gate();
    queue->appendToInputQueue(slow);
    queue->appendToInputQueue(next);
    queue->begin();
    // Makes sure the job is inside doProcessing() before the reset; otherwise the reset could meet
    // a job that had not started yet.
    ASSERT_TRUE(slow->waitUntilEntered());
    queue->reset();  // cancels "slow"; "next" has not started and stays waiting
    EXPECT_EQ(queue->inputQueue().size(), 1u);
    slow->open();
    ASSERT_TRUE(runUntil([&] { return !queue->isRunning(); }));
    // Opening the gate lets the cancelled job run to its end, yet neither an end report nor an
    // entry in the output queue may follow.
    for (const auto& e : rec->events) EXPECT_NE(e, "end slow");
    EXPECT_TRUE(queue->outputQueue().empty());

    queue->begin();  // the next batch runs the job left waiting
    ASSERT_TRUE(runUntil([&] { return queue->outputQueue().size() == 1; }));
    EXPECT_EQ(queue->outputQueue().front(), next);
}

TEST_F(ProcessQueue, WidthZeroStartsNothingAndWidthTwoFinishesAfterEachEnd) {
    auto queue = MQProcessQueue::make();
    auto rec = std::make_shared<QueueRecorder>();
    queue->setProcessQueueDelegate(rec);
    queue->setMaxConcurrentOperations(0);
    queue->addProcessAndBegin(job("x"));
    // Drains the main loop first, so that a start put off until later would show up in the checks
    // below.
    NSRunLoop::mainRunLoop()->runUntilIdle();
    EXPECT_FALSE(queue->isRunning());
    EXPECT_EQ(queue->inputQueue().size(), 1u);

    queue->setMaxConcurrentOperations(2);
    queue->appendToInputQueue(job("y"));
    queue->begin();
    // With room for two, begin() takes both "x" and "y" off the input queue before it returns.
    EXPECT_TRUE(queue->inputQueue().empty());
    // Two jobs bring two "finish" reports, one after each end. The events are not cleared in this
    // test, so the count covers all of it.
    ASSERT_TRUE(runUntil([&] { return std::count(rec->events.begin(), rec->events.end(), "finish") == 2; }));
    EXPECT_EQ(queue->outputQueue().size(), 2u);
}

TEST_F(ProcessQueue, CacheServesKeyedJobsUnlessTurnedOff) {
    auto queue = MQProcessQueue::make();
    auto rec = std::make_shared<QueueRecorder>();
    queue->setProcessQueueDelegate(rec);
    auto first = job("k1", "key"), plain = job("p");
    queue->appendToInputQueue(first);
    queue->appendToInputQueue(plain);
    queue->begin();
    ASSERT_TRUE(runUntil([&] { return queue->outputQueue().size() == 2; }));
    EXPECT_EQ(queue->processCache()->count(), 1u);  // the job without a key is not cached

    // Same key again, then another waiting job: served from the cache, and the batch goes on.
    rec->events.clear();
    // "k2" shares its key with "k1", which has already run, while "q" has no key and must really
    // run.
    auto again = job("k2", "key"), after = job("q");
    queue->appendToInputQueue(again);
    queue->appendToInputQueue(after);
    queue->begin();
    ASSERT_TRUE(runUntil([&] { return !rec->events.empty() && rec->events.back() == "finish"; }));
    // A cache hit reports the stored job, not the one that was queued: the name is "k1", and no
    // "begin" comes before it.
    EXPECT_EQ(rec->events.front(), "end k1");  // the cached job, at once
    EXPECT_EQ(ran, (std::vector<std::string>{"k1", "p", "q"}));

    queue->setDoNotUseCache(true);
    queue->addProcessAndBegin(job("k3", "key"));
    // If the cache still answered for "key", "k3" would not run, the list would stay at three
    // names and this wait would fail.
    ASSERT_TRUE(runUntil([&] { return ran.size() == 4; }));
    EXPECT_EQ(ran.back(), "k3");
}

TEST_F(ProcessQueue, ImageJobsConvertTheirImagesOnDemand) {
    auto process = MQImageProcess::make();
    // Four by four pixels of four bytes make 64 bytes, all 255, so the image is opaque white; a
    // row takes 4 * 4 = 16 bytes.
    std::vector<uint8_t> px(4 * 4 * 4, 255);
    auto ci = CIImage::imageWithBitmapData(px, 16, CGSizeMake(4, 4), kCIFormatRGBA8);
    process->setInputImageCI(ci);
    auto mq1 = process->inputImageMQ(), mq2 = process->inputImageMQ();
    ASSERT_NE(mq1, nullptr);
    EXPECT_NE(mq1, mq2);  // made anew on every call
    auto stored = UIImage::imageWithCGImage(mq1->CGImage());
    process->setInputImageMQ(stored);
    // Once an image of this form has been stored, the getter hands back that very object instead
    // of converting again.
    EXPECT_EQ(process->inputImageMQ(), stored);
    EXPECT_EQ(process->inputImageCI(), ci);  // the stored form wins
    auto small = process->inputImageCIAtSize(CGSizeMake(2, 2), false);
    EXPECT_EQ(small->extent().size.width, 2);
    EXPECT_EQ(process->inputImageCIAtSize(CGSizeMake(8, 2), true)->extent().size.width, 8);
    // Only input images were set, so there is no output to scale and the result is null.
    EXPECT_EQ(process->outputImageMQAtSize(CGSizeMake(2, 2), false), nullptr);
}

}  // namespace
