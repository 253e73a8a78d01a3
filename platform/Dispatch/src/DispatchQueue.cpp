/*
 * Runs blocks on serial, concurrent, global and main queues, and builds groups, semaphores and
 * parallel loops on top. Work for a queue other than the main one enters pending_, and pumpLocked
 * takes it from the front, giving it either to the worker pool or to a thread waiting in sync.
 * When a block returns, completeLocked frees its place and the next item can start; a start
 * without that completion would leave running_ too high and stall later serial or barrier work.
 * Main-queue blocks go to the main run loop and never touch pending_. A queue's mutex_ guards
 * pending_, running_ and barrierRunning_.
 */
#include "DispatchInternal.h"

#include <Dispatch/NSRunLoop.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSException.h>
#include <Foundation/ProcessClock.h>

#include <atomic>
#include <cmath>
#include <vector>

using namespace dispatch_detail;

dispatch_queue_s::dispatch_queue_s(std::string label, Kind kind, dispatch_qos_class_t qos)
    : label_(std::move(label)), kind_(kind), qos_(qos), bucket_(bucketForQos(qos)) {}

// Only the front item is tested, so a waiting barrier also holds back what was queued behind it.
// On a concurrent queue holding A, B, barrier C and D, A and B start and running_ is 2; C waits
// for 0 and runs alone, and D starts after C completes. Global queues ignore the barrier flag.
bool dispatch_queue_s::canStartLocked(const Item& head) const {
    if (barrierRunning_) return false;
    if (isSerial()) return running_ == 0;
    if (head.barrier && kind_ != Kind::Global) return running_ == 0;
    return true;
}

// Needs mutex_ held. A serial queue leaves the loop after one start because running_ is then 1; a
// concurrent queue goes on until it is empty or meets a barrier that has to wait.
void dispatch_queue_s::pumpLocked() {
    while (!pending_.empty() && canStartLocked(pending_.front())) {
        Item item = std::move(pending_.front());
        pending_.pop_front();
        // The place is taken here, not when a worker reaches the block, so another pump in between
        // cannot start a second serial block.
        ++running_;
        if (item.barrier && kind_ != Kind::Global) barrierRunning_ = true;
        if (item.waiter) {
            // dispatch_sync: the waiting thread runs the block itself.
            item.waiter->go = true;
            // Sync callers of one queue share syncCv_, so all are woken and each checks its own go
            // flag.
            syncCv_.notify_all();
            continue;
        }
        int bucket = item.bucket >= 0 ? item.bucket : bucket_;
        // The task owns a reference to the queue, which therefore outlives its submitted blocks
        // even if callers drop theirs.
        WorkerPool::shared().submit(
            [self = shared_from_this(), item = std::move(item)]() mutable { self->runOnWorker(std::move(item)); },
            bucket);
    }
}

void dispatch_queue_s::completeLocked(bool barrier) {
    --running_;
    if (barrier) barrierRunning_ = false;
}

void dispatch_queue_s::runOnWorker(Item item) {
    // A serial queue keeps its worker for a run of blocks rather than handing
    // each one back to the pool; after a batch it yields for fairness.
    for (int batch = 0;; ++batch) {
        {
            QueueFrame frame(this);
            item.block();
        }
        // Releases the block's captures before mutex_ is taken: a captured object's destructor may
        // use this queue and would otherwise lock the mutex twice.
        item.block = nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        completeLocked(item.barrier && kind_ != Kind::Global);
        // A waiter at the front ends the run, since its block belongs to the waiting thread;
        // pumpLocked below lets it go. batch starts at 0, so one pool task runs at most 65 blocks.
        if (isSerial() && batch < 64 && !pending_.empty() && !pending_.front().waiter &&
            canStartLocked(pending_.front())) {
            item = std::move(pending_.front());
            pending_.pop_front();
            ++running_;
            continue;
        }
        pumpLocked();
        return;
    }
}

void dispatch_queue_s::async(dispatch_block_t block, bool barrier, int bucket) {
    if (!block) return;
    // The run loop receives the block alone: barrier and bucket have no effect on the main queue.
    if (kind_ == Kind::Main) {
        NSRunLoop::mainRunLoop()->enqueueMainQueueBlock(std::move(block));
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(Item{std::move(block), barrier, nullptr, bucket});
    pumpLocked();
}

// Runs the block on the calling thread, except for the main queue, where the main thread runs it
// while the caller waits. Queuing in the same pending_ line as async work keeps the submission
// order.
void dispatch_queue_s::sync(const dispatch_block_t& block, bool barrier) {
    if (!block) return;
    if (kind_ == Kind::Main) {
        if (NSThread::isMainThread()) {
            NSRaise(NSInternalInconsistencyException, "dispatch_sync to the main queue from the main thread deadlocks");
        }
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        NSRunLoop::mainRunLoop()->enqueueMainQueueBlock([&] {
            block();
            // The mutex and cv live on the waiting caller's stack. Notifying with the guard held
            // keeps them alive, since the caller needs the mutex before it can return.
            std::lock_guard<std::mutex> guard(mutex);
            done = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        waitUntil(lock, cv, kForever, [&] { return done; });
        return;
    }
    // Serial and barrier work needs running_ to reach 0, which cannot happen while this thread is
    // still inside one of the queue's blocks. A plain nested sync on a concurrent queue passes
    // this check.
    if ((isSerial() || (barrier && kind_ != Kind::Global)) && QueueFrame::isRunning(this)) {
        NSRaise(NSInternalInconsistencyException,
                "dispatch_sync on queue \"" + label_ + "\" from a block already running on it deadlocks");
    }
    SyncWaiter waiter;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The waiter lives on this stack and the null block is never called. If the queue is free,
        // pumpLocked sets go right away and the wait ends at once.
        pending_.push_back(Item{nullptr, barrier, &waiter, -1});
        pumpLocked();
        waitUntil(lock, syncCv_, kForever, [&] { return waiter.go; });
    }
    // Declared before the frame and so destroyed after it: this thread no longer counts as running
    // the queue when the next item starts. Being a destructor, it also frees the place if the
    // block throws.
    struct Done {
        dispatch_queue_s* queue;
        bool barrier;
        ~Done() {
            std::lock_guard<std::mutex> lock(queue->mutex_);
            queue->completeLocked(barrier);
            queue->pumpLocked();
        }
    } done{this, barrier && kind_ != Kind::Global};
    QueueFrame frame(this);
    block();
}

void dispatch_queue_s::after(double deadline, dispatch_block_t block) {
    if (!block) return;
    if (kind_ == Kind::Main) {
        NSRunLoop::mainRunLoop()->schedule(deadline, [block = std::move(block)]() -> std::optional<double> {
            QueueFrame frame(dispatch_get_main_queue().get());
            block();
            return std::nullopt;
        });
        return;
    }
    // The timer callback only enqueues, so after the deadline the block still waits behind earlier
    // work. The captured reference keeps the queue alive until then.
    Timekeeper::shared().schedule(deadline, [self = shared_from_this(), block = std::move(block)]() mutable {
        self->async(std::move(block), false);
    });
}

// ---------------------------------------------------------------------------

dispatch_queue_attr_t dispatch_queue_attr_make_with_qos_class(dispatch_queue_attr_t attr, dispatch_qos_class_t qos,
                                                              int) {
    // Attributes are pointers into this static table, so they need no freeing. A null attr counts
    // as serial (row 0), and an unlisted class falls back to the unspecified entry in column 5.
    static const dispatch_queue_attr_s table[2][6] = {
        {{false, QOS_CLASS_USER_INTERACTIVE},
         {false, QOS_CLASS_USER_INITIATED},
         {false, QOS_CLASS_DEFAULT},
         {false, QOS_CLASS_UTILITY},
         {false, QOS_CLASS_BACKGROUND},
         {false, QOS_CLASS_UNSPECIFIED}},
        {{true, QOS_CLASS_USER_INTERACTIVE},
         {true, QOS_CLASS_USER_INITIATED},
         {true, QOS_CLASS_DEFAULT},
         {true, QOS_CLASS_UTILITY},
         {true, QOS_CLASS_BACKGROUND},
         {true, QOS_CLASS_UNSPECIFIED}},
    };
    int row = attr && attr->concurrent ? 1 : 0;
    for (const auto& entry : table[row]) {
        if (entry.qos == qos) return &entry;
    }
    return &table[row][5];
}

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
    if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
    // Now becomes absolute media time in nanoseconds: a mediaTime of 2.5 gives 2500000000.
    int64_t base = when == DISPATCH_TIME_NOW ? static_cast<int64_t>(std::llround(ProcessClock::mediaTime() * 1e9))
                                             : static_cast<int64_t>(when);
    int64_t result = base + delta;
    // 0 stands for now, so results at or below it become 1: base 5 with delta -8 gives -3 and
    // returns 1.
    return result <= 0 ? 1 : static_cast<dispatch_time_t>(result);
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr) {
    bool concurrent = attr && attr->concurrent;
    dispatch_qos_class_t qos = attr ? attr->qos : QOS_CLASS_UNSPECIFIED;
    return std::make_shared<dispatch_queue_s>(
        label ? label : "", concurrent ? dispatch_queue_s::Kind::Concurrent : dispatch_queue_s::Kind::Serial, qos);
}

dispatch_queue_t dispatch_get_main_queue() {
    // The holder is never deleted, so the main queue stays usable while static objects are
    // destroyed at exit.
    static auto* queue = new dispatch_queue_t(
        std::make_shared<dispatch_queue_s>("main-thread", dispatch_queue_s::Kind::Main, QOS_CLASS_USER_INTERACTIVE));
    return *queue;
}

dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long) {
    static const dispatch_qos_class_t classes[] = {QOS_CLASS_USER_INTERACTIVE, QOS_CLASS_USER_INITIATED,
                                                   QOS_CLASS_DEFAULT, QOS_CLASS_UTILITY, QOS_CLASS_BACKGROUND};
    static const char* labels[] = {"global.user-interactive-qos", "global.user-initiated-qos", "global.default-qos",
                                   "global.utility-qos", "global.background-qos"};
    static auto* queues = [] {
        auto* list = new std::vector<dispatch_queue_t>();
        for (int i = 0; i < 5; ++i) {
            list->push_back(std::make_shared<dispatch_queue_s>(labels[i], dispatch_queue_s::Kind::Global, classes[i]));
        }
        return list;
    }();
    int index;
    // Accepts quality-of-service classes as well as priority constants. The index must match the
    // order of classes and labels; an unknown identifier gets the default queue at 2.
    switch (identifier) {
    case QOS_CLASS_USER_INTERACTIVE: index = 0; break;
    case QOS_CLASS_USER_INITIATED:
    case DISPATCH_QUEUE_PRIORITY_HIGH: index = 1; break;
    case QOS_CLASS_UTILITY:
    case DISPATCH_QUEUE_PRIORITY_LOW: index = 3; break;
    case QOS_CLASS_BACKGROUND:
    case DISPATCH_QUEUE_PRIORITY_BACKGROUND: index = 4; break;
    default: index = 2; break;
    }
    return (*queues)[index];
}

dispatch_queue_t dispatch_get_current_queue() {
    if (dispatch_queue_s* queue = QueueFrame::current()) return queue->shared_from_this();
    if (NSThread::isMainThread()) return dispatch_get_main_queue();
    return dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0);
}

const char* dispatch_queue_get_label(const dispatch_queue_t& queue) {
    if (!queue) return dispatch_get_current_queue()->label().c_str();
    return queue->label().c_str();
}

dispatch_qos_class_t dispatch_queue_get_qos_class(const dispatch_queue_t& queue, int* relativePriority) {
    // Reported as 0 because the attribute function accepts a relative priority but does not store
    // it.
    if (relativePriority) *relativePriority = 0;
    return queue ? queue->qos() : QOS_CLASS_UNSPECIFIED;
}

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) { queue->async(std::move(block), false); }

void dispatch_sync(const dispatch_queue_t& queue, const dispatch_block_t& block) { queue->sync(block, false); }

void dispatch_barrier_async(const dispatch_queue_t& queue, dispatch_block_t block) {
    queue->async(std::move(block), true);
}

void dispatch_barrier_sync(const dispatch_queue_t& queue, const dispatch_block_t& block) { queue->sync(block, true); }

void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block) {
    // The block is dropped without being queued.
    if (when == DISPATCH_TIME_FOREVER) return;
    queue->after(deadlineSeconds(when), std::move(block));
}

// The caller works alongside pool helpers and returns once no index is being processed. On a
// serial queue the whole loop is one sync block, so indices run in order and sync's deadlock
// checks apply.
void dispatch_apply(size_t iterations, const dispatch_queue_t& queue, const std::function<void(size_t)>& block) {
    if (iterations == 0) return;
    if (queue && queue->isSerial()) {
        queue->sync(
            [&] {
                for (size_t i = 0; i < iterations; ++i) block(i);
            },
            false);
        return;
    }
    dispatch_queue_t target = queue ? queue : dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0);
    // Helpers that start after the caller has taken the last index leave at
    // once; the caller waits only for helpers that are still calling the block.
    struct Shared {
        std::atomic<size_t> next{0};
        std::mutex mutex;
        std::condition_variable cv;
        size_t busy = 0;
        bool closed = false;
        const std::function<void(size_t)>* block;
        size_t iterations;
    };
    auto shared = std::make_shared<Shared>();
    shared->block = &block;
    shared->iterations = iterations;
    auto work = [](Shared& s) {
        // fetch_add gives each index to one thread. With 3 iterations, 0, 1 and 2 are handed out,
        // and a thread that draws 3 or more stops.
        for (size_t i; (i = s.next.fetch_add(1)) < s.iterations;) (*s.block)(i);
    };
    // The caller takes one share itself: 3 iterations with a target of 8 workers give min(3, 8) -
    // 1 = 2 helpers.
    size_t helpers = std::min(iterations, WorkerPool::shared().targetWorkers()) - 1;
    for (size_t h = 0; h < helpers; ++h) {
        WorkerPool::shared().submit(
            [shared, work, queuePtr = target.get()] {
                {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    // block and queuePtr point at things only the caller keeps alive. Checking
                    // closed and raising busy under one lock means a helper uses them only while
                    // the caller has yet to return.
                    if (shared->closed) return;
                    ++shared->busy;
                }
                {
                    QueueFrame frame(queuePtr);
                    work(*shared);
                }
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (--shared->busy == 0) shared->cv.notify_all();
            },
            bucketForQos(target->qos()));
    }
    {
        QueueFrame frame(target.get());
        work(*shared);
    }
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->closed = true;
    waitUntil(lock, shared->cv, kForever, [&] { return shared->busy == 0; });
}

// ---------------------------------------------------------------------------

class dispatch_group_s {
public:
    std::mutex mutex;
    std::condition_variable cv;
    long count = 0;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> notifications;
};

dispatch_group_t dispatch_group_create() { return std::make_shared<dispatch_group_s>(); }

void dispatch_group_enter(const dispatch_group_t& group) {
    std::lock_guard<std::mutex> lock(group->mutex);
    ++group->count;
}

void dispatch_group_leave(const dispatch_group_t& group) {
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> ready;
    {
        std::lock_guard<std::mutex> lock(group->mutex);
        if (group->count == 0) NSRaise(NSInternalInconsistencyException, "unbalanced call to dispatch_group_leave");
        if (--group->count > 0) return;
        // The list is taken under the lock but queued after its release, so the group's mutex is
        // not held while a queue takes its own. The emptied group can be entered again.
        ready.swap(group->notifications);
        group->cv.notify_all();
    }
    for (auto& [queue, block] : ready) queue->async(std::move(block), false);
}

void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    // Entering before the block is queued means a wait or notify right after this call already
    // counts it.
    dispatch_group_enter(group);
    queue->async(
        [group, block = std::move(block)] {
            block();
            dispatch_group_leave(group);
        },
        false);
}

// With nothing outstanding the block is queued at once, even on a group that was never entered.
void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    {
        std::lock_guard<std::mutex> lock(group->mutex);
        if (group->count > 0) {
            group->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue->async(std::move(block), false);
}

long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout) {
    std::unique_lock<std::mutex> lock(group->mutex);
    // Returns 0 when the count is zero and 1 when the deadline passed first.
    return waitUntil(lock, group->cv, deadlineSeconds(timeout), [&] { return group->count == 0; }) ? 0 : 1;
}

// ---------------------------------------------------------------------------

class dispatch_semaphore_s {
public:
    std::mutex mutex;
    std::condition_variable cv;
    long value = 0;
    long waiters = 0;
};

dispatch_semaphore_t dispatch_semaphore_create(long value) {
    if (value < 0) return nullptr;
    auto semaphore = std::make_shared<dispatch_semaphore_s>();
    semaphore->value = value;
    return semaphore;
}

long dispatch_semaphore_wait(const dispatch_semaphore_t& semaphore, dispatch_time_t timeout) {
    std::unique_lock<std::mutex> lock(semaphore->mutex);
    ++semaphore->waiters;
    bool ok = waitUntil(lock, semaphore->cv, deadlineSeconds(timeout), [&] { return semaphore->value > 0; });
    --semaphore->waiters;
    if (!ok) return 1;
    // Still under the lock that the predicate was checked with, so value cannot drop below 0. A
    // timeout returns earlier and takes nothing.
    --semaphore->value;
    return 0;
}

long dispatch_semaphore_signal(const dispatch_semaphore_t& semaphore) {
    std::lock_guard<std::mutex> lock(semaphore->mutex);
    ++semaphore->value;
    // Each waiter rechecks value: with two waiting and value going from 0 to 1, the first takes it
    // and the second waits on.
    semaphore->cv.notify_all();
    return semaphore->waiters > 0 ? 1 : 0;
}
