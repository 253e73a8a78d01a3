#pragma once
// Locks, thin over the standard mutexes, and a scoped helper in the spirit
// of @synchronized: `NSSynchronized(object) { ... }` locks the object's
// recursive lock for the block.

#include <mutex>

class NSLock {
public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool tryLock() { return m_.try_lock(); }

private:
    std::mutex m_;
};

class NSRecursiveLock {
public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool tryLock() { return m_.try_lock(); }

private:
    std::recursive_mutex m_;
};

/// Holds the recursive lock of one object (by address) for its lifetime.
/// Each object has its own lock while anyone holds or waits for it.
class NSSynchronizedGuard {
public:
    explicit NSSynchronizedGuard(const void* object);
    ~NSSynchronizedGuard();
    NSSynchronizedGuard(const NSSynchronizedGuard&) = delete;
    NSSynchronizedGuard& operator=(const NSSynchronizedGuard&) = delete;
    explicit operator bool() const { return true; }

private:
    const void* object_;
    struct Slot* slot_;
};

#define NS_SYNC_CONCAT2(a, b) a##b
#define NS_SYNC_CONCAT(a, b) NS_SYNC_CONCAT2(a, b)
/// Usage: NSSynchronized(self) { ... } — the block runs holding the object's lock.
#define NSSynchronized(object) \
    if (NSSynchronizedGuard NS_SYNC_CONCAT(nsSyncGuard_, __LINE__){static_cast<const void*>(object)})
