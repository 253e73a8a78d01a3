#pragma once
// Internal machinery shared by the queues, run loops and operation queues:
// the worker pool, the deadline keeper behind background timeouts, and the
// queue object itself.

#include <Dispatch/Dispatch.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace dispatch_detail {

inline constexpr double kForever = std::numeric_limits<double>::infinity();
/// Deadlines carry nanoseconds; one within a nanosecond of now is due.
inline constexpr double kDueTolerance = 1e-9;

/// Priority bucket (0 = most urgent) of a quality-of-service class.
int bucketForQos(dispatch_qos_class_t qos);

/// One bounded pool of worker threads for every queue. It keeps about one
/// running worker per processor; a worker that blocks (BlockingScope) lets
/// another start, up to a hard cap.
class WorkerPool {
public:
    static WorkerPool& shared();
    void submit(std::function<void()> task, int bucket);
    size_t targetWorkers() const { return target_; }
    void beginBlocking();
    void endBlocking();

private:
    WorkerPool();
    void workerLoop();
    void spawnLocked();
    bool shouldSpawnLocked() const;

    static constexpr int kBuckets = 6;
    static constexpr size_t kHardCap = 64;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_[kBuckets];
    size_t pending_ = 0;
    size_t threads_ = 0;
    size_t idle_ = 0;
    size_t blocked_ = 0;
    size_t target_;
};

/// Marks the calling thread as blocked while it waits, so the pool can lend
/// its slot to another worker. Harmless on threads outside the pool.
class BlockingScope {
public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

private:
    bool active_;
};

/// Fires callbacks at media-time deadlines on the ProcessClock: on its own
/// thread under the system clock, and on the advancing thread right after
/// each manual advance. Callbacks must be short (enqueue, notify).
class Timekeeper {
public:
    static Timekeeper& shared();
    uint64_t schedule(double deadline, std::function<void()> callback);
    /// Removes a pending callback; if it is running, waits until it returns.
    void cancel(uint64_t id);

private:
    Timekeeper();
    void threadLoop();
    void fireDue();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable firingCv_;
    std::map<std::pair<double, uint64_t>, std::function<void()>> entries_;
    std::map<uint64_t, double> deadlines_;
    uint64_t nextId_ = 1;
    uint64_t firingId_ = 0;
    uint64_t wakes_ = 0;
};

/// Waits on cv (whose mutex `lock` holds) until pred() holds or the media-time
/// deadline passes; returns pred(). The caller's thread counts as blocked.
bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
               const std::function<bool()>& pred);

/// Seconds of media time for a dispatch_time_t (forever = infinity).
double deadlineSeconds(dispatch_time_t when);

/// Marks a queue as running on this thread for the scope's lifetime.
class QueueFrame {
public:
    explicit QueueFrame(dispatch_queue_s* queue);
    ~QueueFrame();
    QueueFrame(const QueueFrame&) = delete;
    QueueFrame& operator=(const QueueFrame&) = delete;
    static dispatch_queue_s* current();
    static bool isRunning(const dispatch_queue_s* queue);

private:
    dispatch_queue_s* queue_;
    QueueFrame* previous_;
};

}  // namespace dispatch_detail

class dispatch_queue_s : public std::enable_shared_from_this<dispatch_queue_s> {
public:
    enum class Kind { Serial, Concurrent, Main, Global };
    dispatch_queue_s(std::string label, Kind kind, dispatch_qos_class_t qos);

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }
    dispatch_qos_class_t qos() const { return qos_; }
    bool isSerial() const { return kind_ == Kind::Serial || kind_ == Kind::Main; }

    /// bucket < 0: the queue's own priority.
    void async(dispatch_block_t block, bool barrier, int bucket = -1);
    void sync(const dispatch_block_t& block, bool barrier);
    void after(double deadline, dispatch_block_t block);

private:
    struct SyncWaiter {
        bool go = false;
    };
    struct Item {
        dispatch_block_t block;
        bool barrier = false;
        SyncWaiter* waiter = nullptr;
        int bucket = -1;
    };
    bool canStartLocked(const Item& head) const;
    void pumpLocked();
    void runOnWorker(Item item);
    void completeLocked(bool barrier);

    const std::string label_;
    const Kind kind_;
    const dispatch_qos_class_t qos_;
    const int bucket_;
    std::mutex mutex_;
    std::condition_variable syncCv_;
    std::deque<Item> pending_;
    size_t running_ = 0;
    bool barrierRunning_ = false;
};
