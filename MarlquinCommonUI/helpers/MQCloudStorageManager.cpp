/*
 * Reads and writes single values in the default cloud key-value store and forwards changes made
 * elsewhere to a weakly held delegate. Nothing is reported until startObservering has been called,
 * while the static save and get work without an instance.
 */
#include "MQCloudStorageManager.h"

#include <Foundation/NSUbiquitousKeyValueStore.h>

MQCloudStorageManager::MQCloudStorageManager() : store_(NSUbiquitousKeyValueStore::defaultStore()) {}

MQCloudStorageManager::~MQCloudStorageManager() = default;

void MQCloudStorageManager::startObservering() {
    // Registered before the synchronise call, so a change that call brings in finds the observer
    // in place. The handler captures a bare this, so the token kept in observation_ must not
    // outlive the manager.
    observation_ = NSNotificationCenter::defaultCenter().addObserverForName(
        NSUbiquitousKeyValueStoreDidChangeExternallyNotification, &store_,
        [this](const NSNotification& notification) { updateKVStoreItems(notification); });
    store_.synchronize();
}

void MQCloudStorageManager::updateKVStoreItems(const NSNotification& notification) {
    if (!notification.userInfo.isDictionary()) return;
    const Plist* reason = notification.userInfo.objectForKey(NSUbiquitousKeyValueStoreChangeReasonKey);
    // The reason may arrive as either kind of number. Other reasons, such as a quota violation or
    // an account change, are dropped below.
    if (!reason || !(reason->isInteger() || reason->isReal())) return;
    const long r = reason->integerValue();
    if (r != NSUbiquitousKeyValueStoreServerChange && r != NSUbiquitousKeyValueStoreInitialSyncChange) return;
    const Plist* keys = notification.userInfo.objectForKey(NSUbiquitousKeyValueStoreChangedKeysKey);
    if (!keys || !keys->isArray()) return;
    std::vector<std::string> changed;
    for (const Plist& k : keys->arrayValue()) changed.push_back(k.stringValue());
    if (auto d = delegate_.lock()) d->cloudStoreDidChangeExternally(changed);
}

void MQCloudStorageManager::save(double value, const std::string& key) {
    NSUbiquitousKeyValueStore::defaultStore().setObject(Plist(value), key);
}

std::optional<Plist> MQCloudStorageManager::get(const std::string& key) {
    Plist value = NSUbiquitousKeyValueStore::defaultStore().objectForKey(key);
    // The store answers a missing key with a null value, which becomes an empty optional here.
    if (value.isNull()) return std::nullopt;
    return value;
}
