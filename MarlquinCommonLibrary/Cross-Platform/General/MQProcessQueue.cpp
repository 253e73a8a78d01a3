/*
 * Moves jobs from input_ to current_ to output_ under lock_, while an operation queue runs them.
 * processInputQueue hands waiting jobs to begin, which serves them from the cache or starts them;
 * a started job reports back through the delegate methods on its worker. Its end posts a
 * main-queue block that calls processInputQueue again, which keeps the queue moving. Membership in
 * current_ decides whether a job's reports still count. Delegates are called with lock_ released,
 * because they may call back into the queue.
 */
#include "MQProcessQueue.h"

#include <Dispatch/Dispatch.h>

#include <algorithm>

std::shared_ptr<MQProcessQueue> MQProcessQueue::make() {
    std::shared_ptr<MQProcessQueue> q(new MQProcessQueue());
    q->queue_ = NSOperationQueue::make();
    q->queue_->setMaxConcurrentOperationCount(1);
    // Creates the first cache; begin and processDidEnd use cache_ without a null check.
    q->clearCache();
    return q;
}

bool MQProcessQueue::doNotUseCache() const {
    std::lock_guard<std::mutex> lock(lock_);
    return doNotUseCache_;
}

void MQProcessQueue::setDoNotUseCache(bool v) {
    std::lock_guard<std::mutex> lock(lock_);
    doNotUseCache_ = v;
}

std::shared_ptr<MQProcessQueueDelegate> MQProcessQueue::processQueueDelegate() const {
    std::lock_guard<std::mutex> lock(lock_);
    return delegate_.lock();
}

void MQProcessQueue::setProcessQueueDelegate(const std::shared_ptr<MQProcessQueueDelegate>& delegate) {
    std::lock_guard<std::mutex> lock(lock_);
    delegate_ = delegate;
}

std::vector<MQProcessQueue::ProcessRef> MQProcessQueue::inputQueue() const {
    std::lock_guard<std::mutex> lock(lock_);
    return input_;
}

std::vector<MQProcessQueue::ProcessRef> MQProcessQueue::outputQueue() const {
    std::lock_guard<std::mutex> lock(lock_);
    return output_;
}

std::vector<MQProcessQueue::ProcessRef> MQProcessQueue::currentProcesses() const {
    std::lock_guard<std::mutex> lock(lock_);
    return current_;
}

std::shared_ptr<MQProcessQueue::Cache> MQProcessQueue::processCache() const {
    std::lock_guard<std::mutex> lock(lock_);
    return cache_;
}

void MQProcessQueue::appendToInputQueue(const ProcessRef& process) {
    if (!process) return;
    std::lock_guard<std::mutex> lock(lock_);
    input_.push_back(process);
}

// A null job is not appended, but the waiting jobs are still driven.
void MQProcessQueue::addProcessAndBegin(const ProcessRef& process) {
    appendToInputQueue(process);
    processInputQueue();
}

void MQProcessQueue::begin() { processInputQueue(); }

void MQProcessQueue::clearQueuesAndBeginProcess(const ProcessRef& process) {
    // Cancelling comes first: once current_ is empty, a job that ends late is ignored and cannot
    // add itself to output_ after the clearing below.
    cancel();
    {
        std::lock_guard<std::mutex> lock(lock_);
        input_.clear();
        output_.clear();
    }
    addProcessAndBegin(process);
}

void MQProcessQueue::processInputQueue() {
    std::unique_lock<std::mutex> lock(lock_);
    if (input_.empty()) {
        auto delegate = delegate_.lock();
        lock.unlock();
        if (delegate) delegate->processQueueDidFinish(shared_from_this());
        return;
    }
    // Free slots are counted from the jobs handed out and not yet ended, so a job whose
    // operation is still winding down after its end does not hold its slot.
    long free = queue_->maxConcurrentOperationCount() - long(current_.size());
    bool servedOnly = false;
    // A job served from the cache takes no slot. With width 1 and A (cached), B and C waiting, A
    // is served and free stays 1, B starts and free drops to 0, and C waits for B's end.
    while (free > 0 && !input_.empty()) {
        ProcessRef next = input_.front();
        input_.erase(input_.begin());
        // begin takes lock_ itself, so it has to be released here. The lists may change meanwhile,
        // which is why the loop tests input_ anew on each pass.
        lock.unlock();
        const bool started = begin(next);
        lock.lock();
        if (started) --free;
        // Overwritten on each pass, so it describes the last job taken: served from the cache,
        // with no job current that could call back later.
        servedOnly = !started && current_.empty();
    }
    // A batch whose last jobs all came from the cache starts nothing that would refill
    // later: tell the delegate it finished here.
    if (servedOnly && input_.empty()) {
        auto delegate = delegate_.lock();
        lock.unlock();
        if (delegate) delegate->processQueueDidFinish(shared_from_this());
    }
}

bool MQProcessQueue::begin(const ProcessRef& process) {
    auto self = shared_from_this();
    process->setOwner(self);
    const std::optional<std::string> key = process->uniqueKey();
    std::unique_lock<std::mutex> lock(lock_);
    if (key && !doNotUseCache_) {
        if (std::optional<ProcessRef> cached = cache_->objectForKey(*key)) {
            // The earlier job with the same key goes to the output and the delegate, not the one
            // passed in, which never runs. The delegate is called directly on this thread, with no
            // begin or progress report.
            output_.push_back(*cached);
            auto delegate = delegate_.lock();
            lock.unlock();
            if (delegate) delegate->processDidEnd(*cached, self);
            return false;
        }
    }
    // Delegate and current_ entry must be in place before addOperation: the job may start at once,
    // and reports from a job not in current_ are dropped.
    process->setProcessDelegate(self);
    current_.push_back(process);
    lock.unlock();
    queue_->addOperation(process);
    return true;
}

// Emptying current_ frees the slots and silences late reports, though an operation may still be
// finishing its work. No waiting job is started here; that takes a call to begin().
void MQProcessQueue::cancel() {
    queue_->cancelAllOperations();
    std::vector<ProcessRef> dropped;
    {
        std::lock_guard<std::mutex> lock(lock_);
        dropped.swap(current_);
    }
    for (const ProcessRef& p : dropped) {
        p->setOwner(nullptr);
        p->setProcessDelegate(nullptr);
        p->setProcessProgress(nullptr);
    }
}

void MQProcessQueue::reset() {
    cancel();
    {
        std::lock_guard<std::mutex> lock(lock_);
        output_.clear();
        current_.clear();
    }
    clearCache();
}

// Swaps in a new cache instead of emptying the old one, so a caller still holding the result of
// processCache() keeps the old entries.
void MQProcessQueue::clearCache() {
    auto fresh = std::make_shared<Cache>();
    std::lock_guard<std::mutex> lock(lock_);
    cache_ = std::move(fresh);
}

void MQProcessQueue::clearOutputQueue() {
    std::lock_guard<std::mutex> lock(lock_);
    output_.clear();
}

// Asks the operation queue, not current_, so cancelled operations count until they finish, while
// jobs still in input_ do not.
bool MQProcessQueue::isRunning() const { return queue_->operationCount() > 0; }

// Starts nothing by itself; waiting jobs see a larger width at the next processInputQueue.
void MQProcessQueue::setMaxConcurrentOperations(long count) { queue_->setMaxConcurrentOperationCount(count); }

void MQProcessQueue::setQualityOfService(NSQualityOfService qos) { queue_->setQualityOfService(qos); }

// The caller must hold lock_; this method does not take it, since locking twice would deadlock.
bool MQProcessQueue::isCurrent(const ProcessRef& process) const {
    return std::find(current_.begin(), current_.end(), process) != current_.end();
}

void MQProcessQueue::processWillBegin(const ProcessRef& process) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!isCurrent(process)) return;
    }
    auto self = shared_from_this();
    dispatch_async(dispatch_get_main_queue(), [self, process] {
        if (auto d = self->processQueueDelegate()) {
            d->processWillBegin(process, self);
            d->process(process, 0.0, self);
        }
    });
}

void MQProcessQueue::process(const ProcessRef& process, double progress) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!isCurrent(process)) return;
    }
    auto self = shared_from_this();
    dispatch_async(dispatch_get_main_queue(), [self, process, progress] {
        if (auto d = self->processQueueDelegate()) d->process(process, progress, self);
    });
}

// Leaving current_, entering the cache and joining output_ happen under one lock, so no snapshot
// catches the job between lists. uniqueKey runs under lock_ here and must not call the queue's
// locking methods. It should also give the same key as before the run, or later lookups in begin
// miss.
void MQProcessQueue::processDidEnd(const ProcessRef& process) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        auto it = std::find(current_.begin(), current_.end(), process);
        if (it == current_.end()) return;
        current_.erase(it);
        if (!doNotUseCache_)
            if (std::optional<std::string> key = process->uniqueKey()) cache_->setObject(process, *key);
        output_.push_back(process);
    }
    auto self = shared_from_this();
    dispatch_async(dispatch_get_main_queue(), [self, process] {
        if (auto d = self->processQueueDelegate()) {
            d->process(process, 1.0, self);
            d->processDidEnd(process, self);
        }
        // Runs even without a delegate, after the end report. It starts the next jobs or, with
        // input_ empty, reports the queue finished; the main queue must therefore be running for
        // the waiting jobs to advance.
        self->processInputQueue();
    });
}
