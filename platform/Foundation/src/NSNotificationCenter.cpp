/*
 * Keeps a list of blocks to call when a notification is posted, filtered by name and object. A
 * block is registered either through a token, whose release ends the registration, or tied to an
 * owner held weakly, whose death ends it. The list and the id counter live in a shared state that
 * tokens reach weakly, and a mutex guards both. Posting copies the matching entries under that
 * mutex and runs the blocks after releasing it, so a block may itself post or register.
 */
#include "Foundation/NSNotificationCenter.h"

#include <algorithm>
#include <mutex>
#include <vector>

struct NSNotificationCenterState {
    struct Entry {
        uint64_t id;
        std::string name;
        // Null matches a post from any object, just as an empty name matches every name.
        const void* object;
        std::shared_ptr<NSNotificationCenter::Block> block;
        std::weak_ptr<const void> owner;
        // Stays comparable after the owner has expired; null marks a token registration, which has
        // no owner.
        const void* ownerAddress = nullptr;
    };
    std::mutex mutex;
    uint64_t nextId = 1;
    std::vector<Entry> entries;  // in registration order

    void remove(uint64_t id) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; }),
                      entries.end());
    }
    bool contains(uint64_t id) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
    }
};

NSNotificationObserver::~NSNotificationObserver() { remove(); }

// Does nothing once the center's state is gone, and a second call does nothing because the link is
// cleared.
void NSNotificationObserver::remove() {
    if (auto center = center_.lock()) center->remove(id_);
    center_.reset();
}

NSNotificationCenter::NSNotificationCenter() : state_(std::make_shared<NSNotificationCenterState>()) {}

NSNotificationCenter::~NSNotificationCenter() = default;

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
    // Never destroyed, so tokens released during static destruction stay safe.
    static NSNotificationCenter* center = new NSNotificationCenter;
    return *center;
}

// The list does not hold the token, so the caller must keep it: when the last reference goes, its
// destructor removes the entry.
NSNotificationToken NSNotificationCenter::addObserverForName(const std::string& name, const void* object, Block block) {
    auto token = std::make_shared<NSNotificationObserver>();
    std::lock_guard<std::mutex> lock(state_->mutex);
    token->center_ = state_;
    token->id_ = state_->nextId++;
    state_->entries.push_back({token->id_, name, object, std::make_shared<Block>(std::move(block)), {}, nullptr});
    return token;
}

void NSNotificationCenter::addObserver(std::weak_ptr<const void> owner, const std::string& name, const void* object,
                                       Block block) {
    const void* address = owner.lock().get();
    // An owner that is already gone, or an empty pointer, registers nothing.
    if (!address) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->entries.push_back(
        {state_->nextId++, name, object, std::make_shared<Block>(std::move(block)), std::move(owner), address});
}

void NSNotificationCenter::removeObserver(const NSNotificationToken& token) {
    if (token) token->remove();
}

void NSNotificationCenter::removeObserver(const void* owner, const std::string& name) {
    if (!owner) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& entries = state_->entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const NSNotificationCenterState::Entry& e) {
                                     // An empty name removes the owner's registrations under every
                                     // name.
                                     return e.ownerAddress == owner && (name.empty() || e.name == name);
                                 }),
                  entries.end());
}

void NSNotificationCenter::postNotification(const NSNotification& notification) {
    // Deliver outside the lock to a snapshot; an observer removed meanwhile is skipped.
    // Owner-tied observers whose owner is gone are dropped here.
    struct Target {
        uint64_t id;
        // Shared with the entry, so a block that removes its own registration is not destroyed
        // while it runs.
        std::shared_ptr<Block> block;
        std::weak_ptr<const void> owner;
        bool ownerTied;
    };
    std::vector<Target> targets;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto& entries = state_->entries;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const NSNotificationCenterState::Entry& e) {
                                         return e.ownerAddress && e.owner.expired();
                                     }),
                      entries.end());
        for (const auto& e : entries)
            if ((e.name.empty() || e.name == notification.name) && (!e.object || e.object == notification.object))
                targets.push_back({e.id, e.block, e.owner, e.ownerAddress != nullptr});
    }
    for (const auto& t : targets) {
        // Checked again for each target, because an earlier block in this loop may have removed
        // it.
        if (!state_->contains(t.id) || !*t.block) continue;
        // Keep the owner alive while its block runs.
        std::shared_ptr<const void> owner = t.owner.lock();
        if (t.ownerTied && !owner) continue;
        (*t.block)(notification);
    }
}

void NSNotificationCenter::postNotificationName(const std::string& name, const void* object, Plist userInfo) {
    postNotification(NSNotification{name, object, std::move(userInfo)});
}
