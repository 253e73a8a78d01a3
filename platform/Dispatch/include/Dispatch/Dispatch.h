#pragma once
// Dispatch queues in the platform's C style: serial and concurrent queues with
// labels and quality of service, the main queue (drained by the main run
// loop), global queues, async/sync/after/once/apply, groups and semaphores.
//
// Work runs on one bounded pool of worker threads shared by all queues; a
// worker that blocks in dispatch_sync, a semaphore or a group wait lends its
// slot to a new worker, so waits between queues do not starve the pool.
// Deadlines (dispatch_after, wait timeouts) are read from ProcessClock: under
// the manual clock they pass only when a test advances it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

class dispatch_queue_s;
class dispatch_group_s;
class dispatch_semaphore_s;

using dispatch_queue_t = std::shared_ptr<dispatch_queue_s>;
using dispatch_group_t = std::shared_ptr<dispatch_group_s>;
using dispatch_semaphore_t = std::shared_ptr<dispatch_semaphore_s>;
using dispatch_block_t = std::function<void()>;

// Quality-of-service classes (the platform's values).
using dispatch_qos_class_t = unsigned int;
inline constexpr dispatch_qos_class_t QOS_CLASS_USER_INTERACTIVE = 0x21;
inline constexpr dispatch_qos_class_t QOS_CLASS_USER_INITIATED = 0x19;
inline constexpr dispatch_qos_class_t QOS_CLASS_DEFAULT = 0x15;
inline constexpr dispatch_qos_class_t QOS_CLASS_UTILITY = 0x11;
inline constexpr dispatch_qos_class_t QOS_CLASS_BACKGROUND = 0x09;
inline constexpr dispatch_qos_class_t QOS_CLASS_UNSPECIFIED = 0x00;

// Legacy priorities accepted by dispatch_get_global_queue.
inline constexpr long DISPATCH_QUEUE_PRIORITY_HIGH = 2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;
inline constexpr long DISPATCH_QUEUE_PRIORITY_LOW = -2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_BACKGROUND = std::numeric_limits<int16_t>::min();

// Queue attributes: nullptr (DISPATCH_QUEUE_SERIAL) or an interned attribute.
struct dispatch_queue_attr_s {
    bool concurrent;
    dispatch_qos_class_t qos;
};
using dispatch_queue_attr_t = const dispatch_queue_attr_s*;
inline constexpr dispatch_queue_attr_s kDispatchConcurrentAttr{true, QOS_CLASS_UNSPECIFIED};
inline constexpr dispatch_queue_attr_t DISPATCH_QUEUE_SERIAL = nullptr;
inline constexpr dispatch_queue_attr_t DISPATCH_QUEUE_CONCURRENT = &kDispatchConcurrentAttr;
dispatch_queue_attr_t dispatch_queue_attr_make_with_qos_class(dispatch_queue_attr_t attr, dispatch_qos_class_t qos,
                                                              int relativePriority);

// Time: nanoseconds on the process clock's media time.
using dispatch_time_t = uint64_t;
inline constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
inline constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ull;
inline constexpr int64_t NSEC_PER_SEC = 1000000000ll;
inline constexpr int64_t NSEC_PER_MSEC = 1000000ll;
inline constexpr int64_t USEC_PER_SEC = 1000000ll;
inline constexpr int64_t NSEC_PER_USEC = 1000ll;
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t deltaNanoseconds);

// Queues.
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
dispatch_queue_t dispatch_get_main_queue();
/// identifier: a QOS_CLASS_* value or a DISPATCH_QUEUE_PRIORITY_* value; flags must be 0.
dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long flags);
/// The queue whose block is running on this thread; the main queue on the
/// main thread outside any queue; else the default global queue.
dispatch_queue_t dispatch_get_current_queue();
/// Pass DISPATCH_CURRENT_QUEUE_LABEL (nullptr) for the current queue's label.
inline const dispatch_queue_t DISPATCH_CURRENT_QUEUE_LABEL = nullptr;
const char* dispatch_queue_get_label(const dispatch_queue_t& queue);
dispatch_qos_class_t dispatch_queue_get_qos_class(const dispatch_queue_t& queue, int* relativePriority);

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block);
/// Runs the block on the queue and waits for it. Waiting on a serial queue
/// that this thread is already running (or on the main queue from the main
/// thread) would deadlock: that misuse throws NSException
/// (NSInternalInconsistencyException) instead.
void dispatch_sync(const dispatch_queue_t& queue, const dispatch_block_t& block);
void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block);
/// On a concurrent queue the block waits for earlier blocks and runs alone;
/// on a serial queue it is an ordinary async.
void dispatch_barrier_async(const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_barrier_sync(const dispatch_queue_t& queue, const dispatch_block_t& block);
/// Calls block(0 … iterations-1), in parallel on a concurrent queue (or
/// DISPATCH_APPLY_AUTO), and returns when all calls have returned.
inline const dispatch_queue_t DISPATCH_APPLY_AUTO = nullptr;
void dispatch_apply(size_t iterations, const dispatch_queue_t& queue, const std::function<void(size_t)>& block);

// Once.
using dispatch_once_t = std::once_flag;
inline void dispatch_once(dispatch_once_t* predicate, const dispatch_block_t& block) {
    std::call_once(*predicate, block);
}

// Groups.
dispatch_group_t dispatch_group_create();
void dispatch_group_enter(const dispatch_group_t& group);
/// Leaving more often than entering throws NSException.
void dispatch_group_leave(const dispatch_group_t& group);
void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
/// 0 when the group emptied, non-zero when the timeout passed first.
long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout);

// Semaphores.
/// nullptr for a negative value.
dispatch_semaphore_t dispatch_semaphore_create(long value);
/// 0 on success, non-zero when the timeout passed first.
long dispatch_semaphore_wait(const dispatch_semaphore_t& semaphore, dispatch_time_t timeout);
/// Non-zero when a waiting thread was woken.
long dispatch_semaphore_signal(const dispatch_semaphore_t& semaphore);
