#pragma once
// MQProcessQueue feeds jobs from its input list to an operation queue a few at
// a time (one by default), collects ended jobs in its output list, keeps them
// in a cache by their unique key, and reports each job's beginning, progress
// and end to its delegate on the main queue. Its lists are guarded by one lock:
// workers (job began and ended) and the driving thread (start, cancel, reset)
// change them at the same time.

#include "MQProcess.h"

#include <Foundation/NSCache.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class NSOperationQueue;

class MQProcessQueueDelegate {
public:
    virtual ~MQProcessQueueDelegate() = default;
    virtual void processWillBegin(const std::shared_ptr<MQProcess>&, const std::shared_ptr<MQProcessQueue>&) {}
    virtual void process(const std::shared_ptr<MQProcess>&, double /*progress*/,
                         const std::shared_ptr<MQProcessQueue>&) {}
    virtual void processDidEnd(const std::shared_ptr<MQProcess>&, const std::shared_ptr<MQProcessQueue>&) {}
    virtual void processQueueDidFinish(const std::shared_ptr<MQProcessQueue>&) {}
};

class MQProcessQueue : public MQProcessDelegate, public std::enable_shared_from_this<MQProcessQueue> {
public:
    using ProcessRef = std::shared_ptr<MQProcess>;
    using Cache = NSCache<std::string, ProcessRef>;

    /// Width 1, default quality of service, empty lists and cache.
    static std::shared_ptr<MQProcessQueue> make();

    bool doNotUseCache() const;
    void setDoNotUseCache(bool v);
    std::shared_ptr<MQProcessQueueDelegate> processQueueDelegate() const;
    void setProcessQueueDelegate(const std::shared_ptr<MQProcessQueueDelegate>& delegate);

    /// Snapshots of the lists.
    std::vector<ProcessRef> inputQueue() const;
    std::vector<ProcessRef> outputQueue() const;
    std::vector<ProcessRef> currentProcesses() const;
    std::shared_ptr<Cache> processCache() const;
    const std::shared_ptr<NSOperationQueue>& processQueue() const { return queue_; }

    /// Appends to the input list (without starting anything).
    void appendToInputQueue(const ProcessRef& process);
    void addProcessAndBegin(const ProcessRef& process);
    void begin();
    /// cancel, empty the input and output lists, then run just this job.
    void clearQueuesAndBeginProcess(const ProcessRef& process);
    /// Starts waiting jobs while slots are free; with nothing waiting tells the delegate
    /// the queue finished.
    void processInputQueue();
    /// Starts one job, or serves it from the cache; false when it was served.
    bool begin(const ProcessRef& process);
    /// Cancels the running jobs and forgets them; waiting jobs stay.
    void cancel();
    /// cancel, then empty the output and current lists and the cache; waiting jobs stay.
    void reset();
    void clearCache();
    void clearOutputQueue();
    bool isRunning() const;
    void setMaxConcurrentOperations(long count);
    void setQualityOfService(NSQualityOfService qos);

    // MQProcessDelegate, called by the jobs on their worker threads.
    void processWillBegin(const ProcessRef& process) override;
    void process(const ProcessRef& process, double progress) override;
    void processDidEnd(const ProcessRef& process) override;

private:
    MQProcessQueue() = default;
    bool isCurrent(const ProcessRef& process) const;

    mutable std::mutex lock_;
    bool doNotUseCache_ = false;
    std::weak_ptr<MQProcessQueueDelegate> delegate_;
    std::vector<ProcessRef> input_, output_, current_;
    std::shared_ptr<Cache> cache_;
    std::shared_ptr<NSOperationQueue> queue_;
};
