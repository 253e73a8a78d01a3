#pragma once
// The key-value store shared between a user's devices. There is no such
// service on this desktop: the store keeps its values locally (persisted like
// user defaults, as <config folder>/UbiquitousKeyValueStore.plist), and
// changes "from another device" arrive only through
// simulateExternalChange, which applies them and posts
// NSUbiquitousKeyValueStoreDidChangeExternallyNotification.

#include <Foundation/NSUserDefaults.h>
#include <Foundation/Plist.h>

#include <memory>
#include <string>
#include <vector>

inline const char* const NSUbiquitousKeyValueStoreDidChangeExternallyNotification =
    "NSUbiquitousKeyValueStoreDidChangeExternallyNotification";
inline const char* const NSUbiquitousKeyValueStoreChangeReasonKey = "NSUbiquitousKeyValueStoreChangeReasonKey";
inline const char* const NSUbiquitousKeyValueStoreChangedKeysKey = "NSUbiquitousKeyValueStoreChangedKeysKey";

enum NSUbiquitousKeyValueStoreChangeReason : long {
    NSUbiquitousKeyValueStoreServerChange = 0,
    NSUbiquitousKeyValueStoreInitialSyncChange = 1,
    NSUbiquitousKeyValueStoreQuotaViolationChange = 2,
    NSUbiquitousKeyValueStoreAccountChange = 3,
};

class NSUbiquitousKeyValueStore {
public:
    /// The process's store (lives for the whole process).
    static NSUbiquitousKeyValueStore& defaultStore();
    /// Re-points the default store at <folder>, forgetting its values.
    static void resetDefaultStoreForTesting(const std::string& folder);

    explicit NSUbiquitousKeyValueStore(const std::string& folder);

    Plist objectForKey(const std::string& key) const { return values_->objectForKey(key); }
    std::optional<std::string> stringForKey(const std::string& key) const { return values_->stringForKey(key); }
    bool boolForKey(const std::string& key) const { return values_->boolForKey(key); }
    long long longLongForKey(const std::string& key) const { return values_->integerForKey(key); }
    double doubleForKey(const std::string& key) const { return values_->doubleForKey(key); }
    /// Sets quietly: local changes post no notification.
    void setObject(Plist value, const std::string& key) { values_->setObject(std::move(value), key); }
    void removeObjectForKey(const std::string& key) { values_->removeObjectForKey(key); }
    Plist dictionaryRepresentation() const { return values_->persistentDomain(); }
    bool synchronize() { return values_->synchronize(); }

    /// Applies changes as if another device made them (a null value removes
    /// the key) and posts the external-change notification with the reason and
    /// the changed keys, on the calling thread.
    void simulateExternalChange(long reason, const Plist& changes);

private:
    std::unique_ptr<NSUserDefaults> values_;
};
