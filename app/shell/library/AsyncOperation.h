#pragma once
// AsyncOperation: an operation-queue operation that keeps executing after
// main() returns, until its work calls completeOperation(). The executing,
// finished and cancelled flags live under the operation's own lock; the queue
// hears of executing and finished through the usual change notices.
#include <Dispatch/NSOperation.h>

#include <mutex>

class AsyncOperation : public NSOperation {
public:
    AsyncOperation() = default;

    /// A cancelled operation finishes at once; otherwise it becomes executing and runs main().
    void start() override;
    /// Marks the operation cancelled; the work sees it at its next check.
    void cancel() override;

    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override;
    bool isFinished() const override;
    bool isCancelled() const override;

    void setExecuting(bool executing);
    void setFinished(bool finished);
    void setCancelled(bool cancelled);

    /// Ends the operation: no longer executing, finished. Harmless when repeated.
    void completeOperation();

private:
    mutable std::mutex flagsMutex_;
    std::mutex completeMutex_;  // one completion at a time
    bool finished_ = false;
    bool executing_ = false;
    bool cancelled_ = false;
};
