/*
 * Gives each locked object address its own recursive mutex for as long as some guard uses it.
 */
#include "Foundation/NSLock.h"

#include <unordered_map>

struct Slot {
    std::recursive_mutex mutex;
    size_t users = 0;
};

namespace {

std::mutex gSlotsMutex;
std::unordered_map<const void*, Slot*>& slots() {
    static auto* map = new std::unordered_map<const void*, Slot*>;
    return *map;
}

}  // namespace

NSSynchronizedGuard::NSSynchronizedGuard(const void* object) : object_(object) {
    {
        std::lock_guard<std::mutex> lock(gSlotsMutex);
        Slot*& slot = slots()[object];
        if (!slot) slot = new Slot;
        // Counted before the mutex is taken, so a waiting guard keeps the slot from being deleted
        // by the holder.
        ++slot->users;
        slot_ = slot;
    }
    slot_->mutex.lock();
}

NSSynchronizedGuard::~NSSynchronizedGuard() {
    slot_->mutex.unlock();
    std::lock_guard<std::mutex> lock(gSlotsMutex);
    if (--slot_->users == 0) {
        slots().erase(object_);
        delete slot_;
    }
}
