#pragma once
// Numbers in the user's cloud key-value store, and the keys another device
// changed, reported to a delegate (server and initial-sync changes only).

#include <Foundation/NSNotificationCenter.h>
#include <Foundation/Plist.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSUbiquitousKeyValueStore;

class MQCloudStoringManagerDelegate {
public:
    virtual ~MQCloudStoringManagerDelegate() = default;
    virtual void cloudStoreDidChangeExternally(const std::vector<std::string>& changedKeys) = 0;
};

class MQCloudStorageManager {
public:
    MQCloudStorageManager();
    /// Stops observing.
    ~MQCloudStorageManager();
    MQCloudStorageManager(const MQCloudStorageManager&) = delete;
    MQCloudStorageManager& operator=(const MQCloudStorageManager&) = delete;

    NSUbiquitousKeyValueStore& store() const { return store_; }
    std::shared_ptr<MQCloudStoringManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQCloudStoringManagerDelegate> d) { delegate_ = std::move(d); }

    /// Observes the store's external changes, then asks it to synchronise.
    void startObservering();
    /// The handler of an external change.
    void updateKVStoreItems(const NSNotification& notification);

    /// Sets the number under the key in the default store (no synchronisation).
    static void save(double value, const std::string& key);
    /// The value under the key, or none.
    static std::optional<Plist> get(const std::string& key);

private:
    NSUbiquitousKeyValueStore& store_;
    std::weak_ptr<MQCloudStoringManagerDelegate> delegate_;
    NSNotificationToken observation_;
};
