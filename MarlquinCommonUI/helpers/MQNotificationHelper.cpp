/*
 * Posts the framework's notifications and feeds photo library changes into them. A change reported
 * to the observer is parked in a shared registry, and the notification carries only its integer
 * token, which receivers turn back into the object through change(). The observer registers itself
 * only once photo access is granted.
 */
#include "MQNotificationHelper.h"
#include "MQPhotoLibraryObserver.h"

#include <Foundation/NSLog.h>
#include <Photos/PHChange.h>

#include <map>
#include <mutex>

namespace {

// Changes being delivered, by the token their notification carries. The
// notification centre delivers synchronously, so an entry lives exactly as
// long as its post.
struct ChangeRegistry {
    // Guards both the map and the counter.
    std::mutex mutex;
    std::map<long long, std::shared_ptr<PHChange>> changes;
    long long next = 1;
};

// Created on first use, and the language makes that initialisation thread-safe.
ChangeRegistry& registry() {
    static ChangeRegistry r;
    return r;
}

}  // namespace

void MQNotificationHelper::Files::fireClearTempPickerViewDirectory() {
    NSNotificationCenter::defaultCenter().postNotificationName(MQNotificationName::filesClearTempPickerViewDirectory);
}

void MQNotificationHelper::PhotoLibrary::fireNeedsUpdate(const std::shared_ptr<PHChange>& change) {
    auto& r = registry();
    // Tokens count up from 1 and are not reused, so overlapping posts keep separate entries.
    long long token;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        token = r.next++;
        r.changes[token] = change;
    }
    // Posted with the mutex released: observers call change(), which locks the same non-recursive
    // mutex and would deadlock otherwise.
    NSNotificationCenter::defaultCenter().postNotificationName(MQNotificationName::photoLibraryNeedsUpdate, nullptr,
                                                               Plist::dictionary({{updateKey, token}}));
    std::lock_guard<std::mutex> lock(r.mutex);
    r.changes.erase(token);
}

// Gives null for another notification name, a missing or non-integer token, or a token whose post
// has ended. The returned pointer shares ownership, so it outlasts the entry.
std::shared_ptr<PHChange> MQNotificationHelper::PhotoLibrary::change(const NSNotification& notification) {
    const Plist* token = notification.userInfo.objectForKey(updateKey);
    if (notification.name != MQNotificationName::photoLibraryNeedsUpdate || !token || !token->isInteger())
        return nullptr;
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.changes.find(token->longLongValue());
    return it == r.changes.end() ? nullptr : it->second;
}

void MQNotificationHelper::PhotoLibrary::fireObserverRegistrationRequested() {
    NSNotificationCenter::defaultCenter().postNotificationName(
        MQNotificationName::photoLibraryObserverRegistrationRequested);
}

void MQNotificationHelper::StoreKit::fireRequestedAppReview(const void* target) {
    NSNotificationCenter::defaultCenter().postNotificationName(MQNotificationName::skRequestReview, target);
}

// The observer must already be owned by a shared_ptr, as shared_from_this throws otherwise.
// Without full or limited access it returns early and the registered flag stays unchanged.
void MQPhotoLibraryObserver::registerObserver() {
    const auto status = PHPhotoLibrary::authorizationStatusForAccessLevel(PHAccessLevel::readWrite);
    if (status != PHAuthorizationStatus::authorized && status != PHAuthorizationStatus::limited) return;
    PHPhotoLibrary::sharedPhotoLibrary()->registerChangeObserver(shared_from_this());
    setIsRegistered(true);
}

// Asks for registration by notification instead of registering directly, and does nothing once
// registered.
void MQPhotoLibraryObserver::fireRegistrationNotification() {
    if (!isRegistered()) MQNotificationHelper::PhotoLibrary::fireObserverRegistrationRequested();
}

void MQPhotoLibraryObserver::photoLibraryDidChange(const PHChangeRef& changeInstance) {
    LogDebug("System says: photoLibraryDidChange!");
    MQNotificationHelper::PhotoLibrary::fireNeedsUpdate(changeInstance);
}
