/*
 * Runs submitted tasks on detached worker threads, keeps timed callbacks, and provides the waiting
 * and queue-tracking helpers built on them. Workers take the lowest-numbered bucket first, and the
 * pool adds threads when workers block. waitUntil ties the parts together: it reports the blocked
 * worker through BlockingScope and has Timekeeper wake it at the deadline. Tasks and callbacks run
 * with the pool's and keeper's mutexes released, so they may submit or schedule more.
 */
#include "DispatchInternal.h"

#include <Foundation/NSProcessInfo.h>
#include <Foundation/ProcessClock.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace dispatch_detail {

namespace {
thread_local bool tIsWorker = false;
thread_local int tBlockingDepth = 0;
}  // namespace

int bucketForQos(dispatch_qos_class_t qos) {
    if (qos >= QOS_CLASS_USER_INTERACTIVE) return 0;
    if (qos >= QOS_CLASS_USER_INITIATED) return 1;
    // The unspecified class has the value 0, below the others, so it needs its own test to be
    // treated as default.
    if (qos >= QOS_CLASS_DEFAULT || qos == QOS_CLASS_UNSPECIFIED) return 2;
    if (qos >= QOS_CLASS_UTILITY) return 3;
    if (qos >= QOS_CLASS_BACKGROUND) return 4;
    return 5;
}

// The pool lives for the whole process: worker threads are detached and may
// still touch it while static objects are destroyed at exit.
WorkerPool& WorkerPool::shared() {
    static WorkerPool* pool = new WorkerPool();
    return *pool;
}

WorkerPool::WorkerPool() : target_(std::max<size_t>(2, NSProcessInfo::processInfo().activeProcessorCount())) {}

bool WorkerPool::shouldSpawnLocked() const {
    // Spawns when more tasks wait than idle workers can take, the unblocked threads are below
    // target and the total is below the cap. With target 4, 4 threads of which 1 is blocked, no
    // idle worker and 1 task, 3 < 4 allows one more.
    return pending_ > idle_ && threads_ - blocked_ < target_ && threads_ < kHardCap;
}

void WorkerPool::spawnLocked() {
    // Counted before the thread starts, so further submits do not spawn again for the same gap.
    ++threads_;
    std::thread([this] { workerLoop(); }).detach();
}

void WorkerPool::submit(std::function<void()> task, int bucket) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_[std::clamp(bucket, 0, kBuckets - 1)].push_back(std::move(task));
    ++pending_;
    // A notified worker stays in idle_ until it wakes, so the spawn test compares totals: with 1
    // idle worker, the second quick submit makes pending_ 2 and may add a thread.
    if (idle_ > 0) cv_.notify_one();
    if (shouldSpawnLocked()) spawnLocked();
}

void WorkerPool::beginBlocking() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++blocked_;
    // Tasks may be queued behind the worker that is about to block, so its place may be filled at
    // once.
    if (shouldSpawnLocked()) spawnLocked();
}

void WorkerPool::endBlocking() {
    std::lock_guard<std::mutex> lock(mutex_);
    --blocked_;
}

void WorkerPool::workerLoop() {
    tIsWorker = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A worker beyond the target (left over from a blocked period) retires
        // when it has nothing to do, so the running count returns to target.
        while (pending_ == 0) {
            if (threads_ - blocked_ > target_) {
                --threads_;
                return;
            }
            ++idle_;
            cv_.wait(lock);
            --idle_;
        }
        std::function<void()> task;
        // Strict priority: a later bucket is served only while all earlier ones are empty.
        // pending_ above zero means that one of them has a task.
        for (auto& bucket : tasks_) {
            if (!bucket.empty()) {
                task = std::move(bucket.front());
                bucket.pop_front();
                break;
            }
        }
        --pending_;
        lock.unlock();
        task();
        // Destroys the captures before the lock is taken again, since their destructors may submit
        // tasks.
        task = nullptr;
        lock.lock();
    }
}

// The depth changes only on worker threads, and only the outermost scope reports to the pool, so
// nested waits count one thread as blocked once.
BlockingScope::BlockingScope() : active_(tIsWorker && tBlockingDepth++ == 0) {
    if (active_) WorkerPool::shared().beginBlocking();
}

BlockingScope::~BlockingScope() {
    if (tIsWorker) --tBlockingDepth;
    if (active_) WorkerPool::shared().endBlocking();
}

// ---------------------------------------------------------------------------

Timekeeper& Timekeeper::shared() {
    static Timekeeper* keeper = new Timekeeper();
    return *keeper;
}

Timekeeper::Timekeeper() {
    // A clock notification fires due callbacks on the thread that delivers it, then wakes the
    // keeper's thread to work out its wait again.
    ProcessClock::addListener([this] {
        fireDue();
        std::lock_guard<std::mutex> lock(mutex_);
        ++wakes_;
        cv_.notify_all();
    });
    std::thread([this] { threadLoop(); }).detach();
}

uint64_t Timekeeper::schedule(double deadline, std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t id = nextId_++;
    entries_.emplace(std::make_pair(deadline, id), std::move(callback));
    deadlines_.emplace(id, deadline);
    ++wakes_;
    cv_.notify_all();
    return id;
}

// After this returns the callback is neither running nor going to run. It must not be called from
// that same callback, or while holding a lock the callback needs, because it waits for it to
// finish.
void Timekeeper::cancel(uint64_t id) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = deadlines_.find(id);
    if (it != deadlines_.end()) {
        entries_.erase(std::make_pair(it->second, id));
        deadlines_.erase(it);
    }
    firingCv_.wait(lock, [&] { return firingId_ != id; });
}

void Timekeeper::fireDue() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Another thread is firing: it will go on until nothing is due.
        if (firingId_ != 0) return;
        if (entries_.empty()) return;
        auto it = entries_.begin();
        if (it->first.first > ProcessClock::mediaTime() + kDueTolerance) return;
        uint64_t id = it->first.second;
        auto callback = std::move(it->second);
        entries_.erase(it);
        deadlines_.erase(id);
        firingId_ = id;
        lock.unlock();
        callback();
        // Captures are destroyed while firingId_ is still set, so cancel waits for their
        // destruction too.
        callback = nullptr;
        lock.lock();
        firingId_ = 0;
        firingCv_.notify_all();
    }
}

void Timekeeper::threadLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Read under the lock that is held until the wait begins, so no schedule or clock change
        // in between is missed.
        uint64_t seen = wakes_;
        bool due = !entries_.empty() && entries_.begin()->first.first <= ProcessClock::mediaTime() + kDueTolerance;
        if (due) {
            // fireDue takes the mutex itself.
            lock.unlock();
            fireDue();
            lock.lock();
            continue;
        }
        auto woken = [&] { return wakes_ != seen; };
        // With nothing scheduled, or on a manual clock, no real time is worth waiting for; only a
        // change of wakes_ matters.
        if (entries_.empty() || ProcessClock::isManual()) {
            cv_.wait(lock, woken);
        } else {
            using namespace std::chrono;
            auto when = steady_clock::time_point(
                duration_cast<steady_clock::duration>(duration<double>(entries_.begin()->first.first)));
            cv_.wait_until(lock, when, woken);
        }
    }
}

// Waits with the caller's lock until pred holds or the media-time deadline passes, and returns
// what pred says at the end. Whoever changes what pred reads must do so under the same mutex and
// notify cv.
bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
               const std::function<bool()>& pred) {
    if (pred()) return true;
    BlockingScope blocking;
    if (std::isinf(deadline)) {
        cv.wait(lock, pred);
        return true;
    }
    if (ProcessClock::mediaTime() + kDueTolerance >= deadline) return false;
    bool expired = false;
    std::mutex* mutex = lock.mutex();
    // The callback takes the caller's mutex, so setting expired cannot slip between the waiter's
    // test and its sleep.
    uint64_t id = Timekeeper::shared().schedule(deadline, [&] {
        std::lock_guard<std::mutex> guard(*mutex);
        expired = true;
        cv.notify_all();
    });
    cv.wait(lock, [&] { return expired || pred(); });
    // The callback refers to this frame: make sure it is gone or done first.
    lock.unlock();
    // The lock must be released first: a callback in progress needs this mutex, and cancel would
    // wait for it forever.
    Timekeeper::shared().cancel(id);
    lock.lock();
    return pred();
}

// Turns nanoseconds into media-time seconds, so 2500000000 becomes 2.5. The two special values are
// handled first, as they are not real times.
double deadlineSeconds(dispatch_time_t when) {
    if (when == DISPATCH_TIME_FOREVER) return kForever;
    if (when == DISPATCH_TIME_NOW) return ProcessClock::mediaTime();
    return static_cast<double>(when) / 1e9;
}

// ---------------------------------------------------------------------------

namespace {
thread_local QueueFrame* tTopFrame = nullptr;
}

// Frames form a per-thread stack linked through the objects themselves, so they must be destroyed
// in reverse order of creation.
QueueFrame::QueueFrame(dispatch_queue_s* queue) : queue_(queue), previous_(tTopFrame) { tTopFrame = this; }
QueueFrame::~QueueFrame() { tTopFrame = previous_; }

dispatch_queue_s* QueueFrame::current() { return tTopFrame ? tTopFrame->queue_ : nullptr; }

// Looks through the outer frames too, so a queue counts as running while a block of another queue
// is nested inside it.
bool QueueFrame::isRunning(const dispatch_queue_s* queue) {
    for (QueueFrame* f = tTopFrame; f; f = f->previous_) {
        if (f->queue_ == queue) return true;
    }
    return false;
}

}  // namespace dispatch_detail
