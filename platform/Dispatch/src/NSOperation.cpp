/*
 * Runs operations with dependencies, priorities and cancellation on top of the dispatch queues. An
 * operation brackets its state changes with willChange and didChange calls, and notify passes them
 * to observers: operations that depend on it and the queue that holds it. The queue keeps waiting
 * work in pending_ and both waiting and running work in records_. pump picks ready operations up
 * to width(), runOperation starts them on a dispatch queue, and finishIfDone drops them and pumps
 * again. Observers and readiness checks are called without the caller's mutex, since they may come
 * back for the same lock.
 */
#include <Dispatch/NSOperation.h>

#include "DispatchInternal.h"

#include <Dispatch/NSThread.h>
#include <Foundation/NSException.h>
#include <Foundation/NSProcessInfo.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace {
const std::string kIsReady = "isReady";
const std::string kIsExecuting = "isExecuting";
const std::string kIsFinished = "isFinished";
const std::string kIsCancelled = "isCancelled";

thread_local NSOperationQueue* tCurrentOperationQueue = nullptr;

dispatch_qos_class_t qosClass(NSQualityOfService qos) {
    // The cast relies on the other enumerators having the same numeric values as the dispatch
    // classes.
    return qos == NSQualityOfService::Default ? QOS_CLASS_DEFAULT : static_cast<dispatch_qos_class_t>(qos);
}
}  // namespace

NSOperation::NSOperation() = default;

NSOperation::~NSOperation() {
    // A dependency can outlive this operation and would otherwise keep its observer entry.
    for (auto& dependency : dependencies_) dependency.operation->removeObserver(dependency.token);
}

void NSOperation::start() {
    if (isExecuting() || isFinished()) {
        NSRaise(NSInvalidArgumentException, "operation is already executing or finished");
    }
    if (!isReady()) NSRaise(NSInvalidArgumentException, "operation is not yet ready to execute");
    if (isCancelled()) {
        // A cancelled operation finishes without running main, but still publishes isFinished so
        // that dependents and the queue move on.
        willChangeValueForKey(kIsFinished);
        finished_ = true;
        didChangeValueForKey(kIsFinished);
        return;
    }
    willChangeValueForKey(kIsExecuting);
    executing_ = true;
    didChangeValueForKey(kIsExecuting);
    main();
    // Both flags change between the will and did calls, so an observer told of either change
    // already sees the final state: not executing and finished.
    willChangeValueForKey(kIsExecuting);
    willChangeValueForKey(kIsFinished);
    executing_ = false;
    finished_ = true;
    didChangeValueForKey(kIsExecuting);
    didChangeValueForKey(kIsFinished);
}

// Only sets a flag and publishes it; a main that is already running has to check isCancelled
// itself to stop early.
void NSOperation::cancel() {
    if (cancelled_.load() || isFinished()) return;
    // A cancelled operation is ready: its queue starts it at once to end it.
    willChangeValueForKey(kIsCancelled);
    willChangeValueForKey(kIsReady);
    cancelled_ = true;
    didChangeValueForKey(kIsCancelled);
    didChangeValueForKey(kIsReady);
}

bool NSOperation::isReady() const {
    if (isCancelled()) return true;
    // dependencies() returns a copy, so isFinished is asked without this operation's mutex. A
    // cancelled dependency still holds this one back until it has finished.
    for (const auto& dependency : dependencies()) {
        if (!dependency->isFinished()) return false;
    }
    return true;
}

void NSOperation::addDependency(const std::shared_ptr<NSOperation>& operation) {
    if (!operation || operation.get() == this) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& dependency : dependencies_) {
            if (dependency.operation == operation) return;
        }
    }
    // This operation owns its dependency, so the observer stored there holds only a weak
    // reference; a strong one would form a cycle that keeps both alive.
    std::weak_ptr<NSOperation> weak = weak_from_this();
    uint64_t token = operation->addObserver([weak](NSOperation&, const std::string& key, bool prior) {
        if (prior || key != kIsFinished) return;
        if (auto self = weak.lock()) self->dependencyChanged();
    });
    // Called outside the mutex because notify locks it too and std::mutex is not recursive. The
    // did call after the insert makes a queue ask for readiness again, even if the dependency
    // finished in between.
    willChangeValueForKey(kIsReady);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dependencies_.push_back({operation, token});
    }
    didChangeValueForKey(kIsReady);
}

void NSOperation::removeDependency(const std::shared_ptr<NSOperation>& operation) {
    Dependency removed{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(dependencies_.begin(), dependencies_.end(),
                               [&](const Dependency& d) { return d.operation == operation; });
        if (it == dependencies_.end()) return;
        removed = *it;
        dependencies_.erase(it);
    }
    // Done after unlocking, so two operations' mutexes are not held together. The announcement
    // that follows matters when this was the last unfinished dependency: without it a queue would
    // not learn that the operation can start.
    removed.operation->removeObserver(removed.token);
    dependencyChanged();
}

std::vector<std::shared_ptr<NSOperation>> NSOperation::dependencies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<NSOperation>> list;
    for (const auto& dependency : dependencies_) list.push_back(dependency.operation);
    return list;
}

// Publishes isReady without comparing values. With two dependencies, the first to finish leads
// here while isReady is still false, so observers must ask again.
void NSOperation::dependencyChanged() {
    willChangeValueForKey(kIsReady);
    didChangeValueForKey(kIsReady);
}

std::function<void()> NSOperation::completionBlock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return completionBlock_;
}

// notify moves the block out when the finish is published, so one set after that is stored but not
// run.
void NSOperation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard<std::mutex> lock(mutex_);
    completionBlock_ = std::move(block);
}

std::string NSOperation::name() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return name_;
}

void NSOperation::setName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = name;
}

void NSOperation::waitUntilFinished() {
    std::unique_lock<std::mutex> lock(mutex_);
    // isFinished is called with mutex_ held here, so it must not call anything that locks mutex_.
    dispatch_detail::waitUntil(lock, finishedCv_, dispatch_detail::kForever, [&] { return isFinished(); });
}

uint64_t NSOperation::addObserver(Observer observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t token = nextObserverToken_++;
    // Shared ownership lets notify call an observer from its copied list even if it is removed
    // meanwhile.
    observers_.emplace(token, std::make_shared<Observer>(std::move(observer)));
    return token;
}

void NSOperation::removeObserver(uint64_t token) {
    // Declared before the lock, so the observer is destroyed after the mutex is released; its
    // captures may run destructors that lock again. A notify that has already copied the list can
    // still call it.
    std::shared_ptr<Observer> removed;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = observers_.find(token);
    if (it == observers_.end()) return;
    removed = std::move(it->second);
    observers_.erase(it);
}

void NSOperation::willChangeValueForKey(const std::string& key) { notify(key, true); }

void NSOperation::didChangeValueForKey(const std::string& key) { notify(key, false); }

void NSOperation::notify(const std::string& key, bool prior) {
    // On finishing, the completion block runs before observers (and so the
    // queue) hear of it: once a queue is empty, its completions have run.
    bool finishing = !prior && key == kIsFinished && isFinished();
    if (finishing) {
        std::function<void()> completion;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The flag keeps the completion to one run even if isFinished is published again.
            // Moving the block out lets it run without the lock and frees its captures afterwards.
            if (!completionCalled_) {
                completionCalled_ = true;
                completion = std::move(completionBlock_);
                completionBlock_ = nullptr;
            }
        }
        if (completion) completion();
    }
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [token, observer] : observers_) observers.push_back(observer);
    }
    // Observers may remove themselves during the call, as the queue does on a finish, which is why
    // the loop walks a copy without the lock.
    for (auto& observer : observers) (*observer)(*this, key, prior);
    if (finishing) {
        // finished_ is set without mutex_, so taking it here closes the gap between a waiter's
        // check and its sleep, where the wakeup would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        finishedCv_.notify_all();
    }
}

// ---------------------------------------------------------------------------

std::shared_ptr<NSBlockOperation> NSBlockOperation::blockOperationWithBlock(std::function<void()> block) {
    auto operation = std::make_shared<NSBlockOperation>();
    operation->addExecutionBlock(std::move(block));
    return operation;
}

void NSBlockOperation::addExecutionBlock(std::function<void()> block) {
    if (isExecuting() || isFinished()) {
        NSRaise(NSInvalidArgumentException, "blocks cannot be added after the operation has started");
    }
    // A null block is ignored, so an operation made from one has nothing to run but still
    // finishes.
    if (!block) return;
    std::lock_guard<std::mutex> lock(blocksMutex_);
    blocks_.push_back(std::move(block));
}

std::vector<std::function<void()>> NSBlockOperation::executionBlocks() const {
    std::lock_guard<std::mutex> lock(blocksMutex_);
    return blocks_;
}

// Runs the blocks one after another in the order added, from a copy, so blocksMutex_ is free
// meanwhile.
void NSBlockOperation::main() {
    for (const auto& block : executionBlocks()) block();
}

// ---------------------------------------------------------------------------

NSOperationQueue::NSOperationQueue(bool main)
    : main_(main),
      dispatchQueue_(main ? dispatch_get_main_queue()
                          : dispatch_queue_create("operation-queue", DISPATCH_QUEUE_CONCURRENT)) {
    if (main) name_ = "NSOperationQueue Main Queue";
}

NSOperationQueue::~NSOperationQueue() {
    for (auto& [key, record] : records_) record.operation->removeObserver(record.observerToken);
}

std::shared_ptr<NSOperationQueue> NSOperationQueue::make() { return std::make_shared<NSOperationQueue>(false); }

std::shared_ptr<NSOperationQueue> NSOperationQueue::mainQueue() {
    static auto* queue = new std::shared_ptr<NSOperationQueue>(std::make_shared<NSOperationQueue>(true));
    return *queue;
}

// Inside an operation this is the queue running it; elsewhere the main thread gets the main queue
// and other threads get null.
std::shared_ptr<NSOperationQueue> NSOperationQueue::currentQueue() {
    if (tCurrentOperationQueue) return tCurrentOperationQueue->shared_from_this();
    if (NSThread::isMainThread()) return mainQueue();
    return nullptr;
}

// Called with mutex_ held. pump enforces this limit by counting; the dispatch queue behind a
// non-main queue is concurrent. 0 starts nothing, and a negative setting means one slot per active
// processor but at least 2: 1 processor gives 2, 8 give 8.
long NSOperationQueue::width() const {
    if (main_) return 1;
    if (maxConcurrent_ > 0) return maxConcurrent_;
    if (maxConcurrent_ == 0) return 0;
    return static_cast<long>(std::max(2u, NSProcessInfo::processInfo().activeProcessorCount()));
}

void NSOperationQueue::addOperation(const std::shared_ptr<NSOperation>& operation) {
    if (!operation) return;
    // The atomic exchange lets only one of two threads adding the same operation through.
    if (operation->enqueued_.exchange(true)) {
        NSRaise(NSInvalidArgumentException, "operation is already enqueued on a queue");
    }
    if (operation->isExecuting() || operation->isFinished()) {
        operation->enqueued_ = false;
        NSRaise(NSInvalidArgumentException, "operation is finished or executing and cannot be enqueued");
    }
    std::weak_ptr<NSOperationQueue> weak = weak_from_this();
    uint64_t token = operation->addObserver([weak](NSOperation& op, const std::string& key, bool prior) {
        if (prior) return;
        if (auto self = weak.lock()) self->operationChanged(op, key);
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // While it has records the queue owns itself, so it completes its work even if callers
        // drop it. finishIfDone ends this.
        if (records_.empty()) selfWhileBusy_ = shared_from_this();
        uint64_t sequence = nextSequence_++;
        // Keys sort ascending, so the priority is negated: priority 4 with sequence 7 gives {-4,
        // 7}, ahead of {0, 2}. Equal priorities keep the order of adding. The priority is read
        // here once, so later changes do not move the operation.
        std::pair<long, uint64_t> key{-static_cast<long>(operation->queuePriority()), sequence};
        records_.emplace(operation.get(), Record{operation, sequence, key, token});
        pending_.emplace(key, operation);
    }
    pump();
}

void NSOperationQueue::addOperations(const std::vector<std::shared_ptr<NSOperation>>& operations,
                                     bool waitUntilFinished) {
    for (const auto& operation : operations) addOperation(operation);
    if (!waitUntilFinished) return;
    for (const auto& operation : operations) {
        if (operation) operation->waitUntilFinished();
    }
}

void NSOperationQueue::addOperationWithBlock(std::function<void()> block) {
    addOperation(NSBlockOperation::blockOperationWithBlock(std::move(block)));
}

void NSOperationQueue::cancelAllOperations() {
    // Works from a copy, because cancel publishes isReady, which leads to pump and mutex_. Waiting
    // operations leave only after being started and finished, so a suspended queue still holds
    // them.
    for (const auto& operation : operations()) operation->cancel();
}

void NSOperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock<std::mutex> lock(mutex_);
    // records_ covers waiting and running operations, so suspended work keeps the caller blocked
    // until the queue is resumed and drained.
    dispatch_detail::waitUntil(lock, emptyCv_, dispatch_detail::kForever, [&] { return records_.empty(); });
}

std::vector<std::shared_ptr<NSOperation>> NSOperationQueue::operations() const {
    std::vector<const Record*> ordered;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, record] : records_) ordered.push_back(&record);
    // records_ is keyed by operation address, so the sort restores the order of adding. The record
    // pointers stay valid because the lock is held until return.
    std::sort(ordered.begin(), ordered.end(),
              [](const Record* a, const Record* b) { return a->sequence < b->sequence; });
    std::vector<std::shared_ptr<NSOperation>> list;
    for (const Record* record : ordered) list.push_back(record->operation);
    return list;
}

size_t NSOperationQueue::operationCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

long NSOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return main_ ? 1 : maxConcurrent_;
}

void NSOperationQueue::setMaxConcurrentOperationCount(long count) {
    if (main_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Lowering the limit stops no running operation; pump just starts none until running_
        // falls below it.
        maxConcurrent_ = count < 0 ? NSOperationQueueDefaultMaxConcurrentOperationCount : count;
    }
    pump();
}

NSQualityOfService NSOperationQueue::qualityOfService() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return main_ ? NSQualityOfService::UserInteractive : qos_;
}

void NSOperationQueue::setQualityOfService(NSQualityOfService qos) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read when an operation is started, so those already handed to the dispatch queue keep their
    // bucket.
    qos_ = qos;
}

bool NSOperationQueue::isSuspended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return suspended_;
}

void NSOperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        suspended_ = suspended;
    }
    // Suspending only prevents new starts. Resuming must pump, as no other event need follow to
    // start the waiting work.
    if (!suspended) pump();
}

std::string NSOperationQueue::name() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return name_;
}

void NSOperationQueue::setName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = name;
}

void NSOperationQueue::operationChanged(NSOperation& operation, const std::string& key) {
    if (key == kIsFinished) {
        finishIfDone(operation.shared_from_this());
    } else if (key == kIsReady) {
        pump();
    }
}

// Can be reached twice for one operation, from its observer and after start in runOperation. The
// second call finds no record, so running_ drops only once.
void NSOperationQueue::finishIfDone(const std::shared_ptr<NSOperation>& operation) {
    if (!operation->isFinished()) return;
    uint64_t token;
    std::shared_ptr<NSOperationQueue> keepAlive;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = records_.find(operation.get());
        if (it == records_.end()) return;
        if (it->second.started) {
            --running_;
        } else {
            // An operation finished by a direct call to start never took a slot, so only its
            // pending entry goes.
            pending_.erase(it->second.pendingKey);
        }
        token = it->second.observerToken;
        records_.erase(it);
        if (records_.empty()) {
            emptyCv_.notify_all();
            // Moved to a local that outlives the lock: dropping the last reference here would
            // destroy the queue with its mutex locked. It also keeps the queue alive through the
            // pump below.
            keepAlive = std::move(selfWhileBusy_);
        }
    }
    operation->removeObserver(token);
    operation->enqueued_ = false;
    pump();
}

// Starts operations until the slots are full, the queue is suspended or no candidate is ready. A
// high-priority operation that is not ready is passed over, not waited for.
void NSOperationQueue::pump() {
    // Readiness is asked outside the queue's lock (subclasses may take their
    // own locks there and publish changes under them), a few candidates at a
    // time in queue order.
    constexpr size_t kChunk = 16;
    std::pair<long, uint64_t> cursor{std::numeric_limits<long>::min(), 0};
    for (;;) {
        std::vector<std::pair<std::pair<long, uint64_t>, std::shared_ptr<NSOperation>>> chunk;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (suspended_ || running_ >= width()) return;
            for (auto it = pending_.lower_bound(cursor); it != pending_.end() && chunk.size() < kChunk; ++it) {
                chunk.emplace_back(it->first, it->second);
            }
        }
        if (chunk.empty()) return;
        const std::pair<std::pair<long, uint64_t>, std::shared_ptr<NSOperation>>* chosen = nullptr;
        for (const auto& candidate : chunk) {
            if (candidate.second->isReady()) {
                chosen = &candidate;
                break;
            }
        }
        if (!chosen) {
            // Resumes just past the last key seen: after {-4, 7} the cursor is {-4, 8}, and
            // lower_bound finds the next key from there.
            cursor = chunk.back().first;
            ++cursor.second;
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The lock was free while readiness was asked, so another thread may have suspended
            // the queue, filled the last slot or taken this operation.
            if (suspended_ || running_ >= width()) return;
            auto it = pending_.find(chosen->first);
            if (it == pending_.end()) continue;  // taken or finished meanwhile
            // Removing the entry, marking the record and counting the slot share one lock, so
            // finishIfDone cannot see a half-made start.
            pending_.erase(it);
            records_.at(chosen->second.get()).started = true;
            ++running_;
        }
        // Start over from the front: an earlier operation may have become
        // ready while this chunk was looked at.
        cursor = {std::numeric_limits<long>::min(), 0};
        runOperation(chosen->second);
    }
}

void NSOperationQueue::runOperation(const std::shared_ptr<NSOperation>& operation) {
    // The operation's own setting wins over the queue's. It selects the worker pool's bucket and
    // does not change the order in pending_.
    NSQualityOfService qos = operation->qualityOfService();
    if (qos == NSQualityOfService::Default) qos = qualityOfService();
    auto self = shared_from_this();
    dispatchQueue_->async(
        [self, operation] {
            NSOperationQueue* previous = tCurrentOperationQueue;
            tCurrentOperationQueue = self.get();
            // Puts the previous queue back even if start raises, so an operation run inside
            // another leaves the outer one's current queue intact.
            struct Restore {
                NSOperationQueue* previous;
                ~Restore() { tCurrentOperationQueue = previous; }
            } restore{previous};
            // start may return before the operation has finished. finishIfDone then does nothing,
            // and a later isFinished notification frees the slot.
            operation->start();
            // An operation that finished without publishing it is done too.
            self->finishIfDone(operation);
        },
        false, dispatch_detail::bucketForQos(qosClass(qos)));
}
