/*
 * Keeps a key-value store in an NSUserDefaults suite of its own, created with change posting off
 * so that its writes are not announced as user-defaults changes.
 */
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSNotificationCenter.h"

namespace {
const char* const kStoreName = "UbiquitousKeyValueStore";
}

NSUbiquitousKeyValueStore::NSUbiquitousKeyValueStore(const std::string& folder)
    : values_(std::make_unique<NSUserDefaults>(folder, kStoreName, false)) {}

NSUbiquitousKeyValueStore& NSUbiquitousKeyValueStore::defaultStore() {
    static auto* store = new NSUbiquitousKeyValueStore(WembleConfigDirectory());
    return *store;
}

void NSUbiquitousKeyValueStore::resetDefaultStoreForTesting(const std::string& folder) {
    // Only the contents are swapped, so references from defaultStore() stay valid.
    defaultStore().values_ = std::make_unique<NSUserDefaults>(folder, kStoreName, false);
}

void NSUbiquitousKeyValueStore::simulateExternalChange(long reason, const Plist& changes) {
    Plist keys = Plist::array();
    for (const auto& [key, value] : changes.entries()) {
        // Values go in before the notification so that observers read the new state. A null value
        // removes its key, which is still listed as changed.
        values_->setObject(value, key);
        keys.push_back(Plist(key));
    }
    NSNotificationCenter::defaultCenter().postNotificationName(
        NSUbiquitousKeyValueStoreDidChangeExternallyNotification, this,
        Plist::dictionary({{NSUbiquitousKeyValueStoreChangeReasonKey, Plist(reason)},
                           {NSUbiquitousKeyValueStoreChangedKeysKey, keys}}));
}
