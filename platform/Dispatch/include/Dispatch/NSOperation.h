#pragma once
// Operations and operation queues. An operation is ready when its
// dependencies have finished (or it was cancelled); a queue starts ready
// operations by priority, then in the order they were added, never more at a
// time than its maxConcurrentOperationCount, each on a worker thread (the main
// queue's on the main run loop). A queue reads an operation's priority when
// the operation is added.
//
// State changes are published through willChangeValueForKey /
// didChangeValueForKey with the platform's keys ("isReady", "isExecuting",
// "isFinished", "isCancelled"); observers added with addObserver see them.
// Queues watch "isReady" and "isFinished", so an asynchronous subclass that
// keeps its own state and sends those notices works as on the platform.
// Observers (queues among them) read the operation's state when told, so a
// subclass sends its notices without holding its own lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Dispatch/Dispatch.h>

enum class NSOperationQueuePriority : long {
    VeryLow = -8,
    Low = -4,
    Normal = 0,
    High = 4,
    VeryHigh = 8,
};

enum class NSQualityOfService : long {
    UserInteractive = 0x21,
    UserInitiated = 0x19,
    Utility = 0x11,
    Background = 0x09,
    Default = -1,
};

class NSOperationQueue;

class NSOperation : public std::enable_shared_from_this<NSOperation> {
public:
    NSOperation();
    virtual ~NSOperation();
    NSOperation(const NSOperation&) = delete;
    NSOperation& operator=(const NSOperation&) = delete;

    /// Runs main() unless cancelled, publishing executing and finished.
    /// Starting an operation that is not ready, executing or finished throws
    /// NSException.
    virtual void start();
    /// The work; the default does nothing.
    virtual void main() {}
    virtual void cancel();

    virtual bool isCancelled() const { return cancelled_.load(); }
    virtual bool isExecuting() const { return executing_.load(); }
    virtual bool isFinished() const { return finished_.load(); }
    /// Cancelled, or every dependency finished.
    virtual bool isReady() const;
    virtual bool isAsynchronous() const { return false; }
    bool isConcurrent() const { return isAsynchronous(); }

    void addDependency(const std::shared_ptr<NSOperation>& operation);
    void removeDependency(const std::shared_ptr<NSOperation>& operation);
    std::vector<std::shared_ptr<NSOperation>> dependencies() const;

    /// Runs once, when the operation finishes (on the finishing thread).
    std::function<void()> completionBlock() const;
    void setCompletionBlock(std::function<void()> block);

    NSOperationQueuePriority queuePriority() const { return queuePriority_.load(); }
    void setQueuePriority(NSOperationQueuePriority priority) { queuePriority_.store(priority); }
    NSQualityOfService qualityOfService() const { return qualityOfService_.load(); }
    void setQualityOfService(NSQualityOfService qos) { qualityOfService_.store(qos); }
    std::string name() const;
    void setName(const std::string& name);

    /// Blocks until isFinished (must not be called from the operation itself).
    void waitUntilFinished();

    // Key-value notices of state changes.
    using Observer = std::function<void(NSOperation& operation, const std::string& key, bool prior)>;
    uint64_t addObserver(Observer observer);
    void removeObserver(uint64_t token);
    void willChangeValueForKey(const std::string& key);
    void didChangeValueForKey(const std::string& key);

private:
    friend class NSOperationQueue;
    void notify(const std::string& key, bool prior);
    void dependencyChanged();

    std::atomic<bool> cancelled_{false};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
    std::atomic<NSOperationQueuePriority> queuePriority_{NSOperationQueuePriority::Normal};
    std::atomic<NSQualityOfService> qualityOfService_{NSQualityOfService::Default};
    std::atomic<bool> enqueued_{false};

    mutable std::mutex mutex_;
    std::condition_variable finishedCv_;
    std::string name_;
    std::function<void()> completionBlock_;
    bool completionCalled_ = false;
    struct Dependency {
        std::shared_ptr<NSOperation> operation;
        uint64_t token;
    };
    std::vector<Dependency> dependencies_;
    std::map<uint64_t, std::shared_ptr<Observer>> observers_;
    uint64_t nextObserverToken_ = 1;
};

class NSBlockOperation : public NSOperation {
public:
    static std::shared_ptr<NSBlockOperation> blockOperationWithBlock(std::function<void()> block);
    NSBlockOperation() = default;
    void addExecutionBlock(std::function<void()> block);
    std::vector<std::function<void()>> executionBlocks() const;
    void main() override;

private:
    mutable std::mutex blocksMutex_;
    std::vector<std::function<void()>> blocks_;
};

inline constexpr long NSOperationQueueDefaultMaxConcurrentOperationCount = -1;

class NSOperationQueue : public std::enable_shared_from_this<NSOperationQueue> {
public:
    static std::shared_ptr<NSOperationQueue> make();
    /// The queue whose operations run on the main run loop (width 1).
    static std::shared_ptr<NSOperationQueue> mainQueue();
    /// The queue running the calling operation, or nullptr.
    static std::shared_ptr<NSOperationQueue> currentQueue();
    ~NSOperationQueue();

    /// Adding an operation that is already queued, executing or finished
    /// throws NSException.
    void addOperation(const std::shared_ptr<NSOperation>& operation);
    void addOperations(const std::vector<std::shared_ptr<NSOperation>>& operations, bool waitUntilFinished);
    void addOperationWithBlock(std::function<void()> block);
    void cancelAllOperations();
    /// Blocks until the queue is empty (never call it from the queue's own
    /// operations, nor for the main queue from the main thread).
    void waitUntilAllOperationsAreFinished();

    std::vector<std::shared_ptr<NSOperation>> operations() const;
    size_t operationCount() const;
    /// NSOperationQueueDefaultMaxConcurrentOperationCount (-1) lets the queue
    /// pick (the number of processors).
    long maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(long count);
    NSQualityOfService qualityOfService() const;
    void setQualityOfService(NSQualityOfService qos);
    bool isSuspended() const;
    void setSuspended(bool suspended);
    std::string name() const;
    void setName(const std::string& name);

    explicit NSOperationQueue(bool main);

private:
    struct Record {
        std::shared_ptr<NSOperation> operation;
        uint64_t sequence;
        std::pair<long, uint64_t> pendingKey;  // (-priority, sequence)
        uint64_t observerToken;
        bool started = false;
    };
    void pump();
    void operationChanged(NSOperation& operation, const std::string& key);
    void finishIfDone(const std::shared_ptr<NSOperation>& operation);
    void runOperation(const std::shared_ptr<NSOperation>& operation);
    long width() const;

    const bool main_;
    mutable std::mutex mutex_;
    std::condition_variable emptyCv_;
    // Every queued operation by identity; the not-yet-started ones by
    // priority (read when the operation is added), then order of adding.
    std::unordered_map<const NSOperation*, Record> records_;
    std::map<std::pair<long, uint64_t>, std::shared_ptr<NSOperation>> pending_;
    uint64_t nextSequence_ = 1;
    long running_ = 0;
    long maxConcurrent_ = NSOperationQueueDefaultMaxConcurrentOperationCount;
    NSQualityOfService qos_ = NSQualityOfService::Default;
    bool suspended_ = false;
    std::string name_;
    dispatch_queue_t dispatchQueue_;
    std::shared_ptr<NSOperationQueue> selfWhileBusy_;  // a queue with work keeps itself alive
};
