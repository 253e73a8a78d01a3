#include "AsyncOperation.h"

#include <Foundation/NSLog.h>

void AsyncOperation::start() {
    if (isCancelled()) {
        setFinished(true);
        return;
    }
    setExecuting(true);
    main();
}

void AsyncOperation::cancel() {
    // Written under the lock like the other flags, and announced, so a queue
    // or observer reading it from another thread sees a whole value.
    setCancelled(true);
    LogDebug("CANCELLED Operation!!!");
}

bool AsyncOperation::isExecuting() const {
    std::lock_guard lock(flagsMutex_);
    return executing_;
}

bool AsyncOperation::isFinished() const {
    std::lock_guard lock(flagsMutex_);
    return finished_;
}

bool AsyncOperation::isCancelled() const {
    std::lock_guard lock(flagsMutex_);
    return cancelled_;
}

void AsyncOperation::setExecuting(bool executing) {
    willChangeValueForKey("isExecuting");
    {
        std::lock_guard lock(flagsMutex_);
        executing_ = executing;
    }
    didChangeValueForKey("isExecuting");
}

void AsyncOperation::setFinished(bool finished) {
    willChangeValueForKey("isFinished");
    {
        std::lock_guard lock(flagsMutex_);
        finished_ = finished;
    }
    didChangeValueForKey("isFinished");
}

void AsyncOperation::setCancelled(bool cancelled) {
    willChangeValueForKey("isCancelled");
    {
        std::lock_guard lock(flagsMutex_);
        cancelled_ = cancelled;
    }
    didChangeValueForKey("isCancelled");
}

void AsyncOperation::completeOperation() {
    // Two deliveries may race here; each flag changes (and is announced) once.
    std::unique_lock lock(completeMutex_);
    if (isExecuting()) setExecuting(false);
    if (!isFinished()) setFinished(true);
}
