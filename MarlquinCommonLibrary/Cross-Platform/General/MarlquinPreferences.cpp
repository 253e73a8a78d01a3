/*
 * Holds the preferences in one function-local dictionary, which the public methods touch only
 * under a single mutex, and moves it to and from a property-list file. A read parses the file
 * before taking the lock and replaces the dictionary only once that worked. Saving and restoring
 * use the path kept inside the dictionary, and return false when there is none.
 */
#include "MarlquinPreferences.h"

#include <Foundation/NSData.h>

#include <mutex>

namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}

Plist& storage() {
    static Plist dictionary = Plist::dictionary();
    return dictionary;
}

// The caller must hold the lock. A missing or non-string entry gives an empty path.
std::string rememberedPath() {
    const Plist* p = storage().objectForKey(kMarlquinPreferencesLastFilePath);
    return p && p->isString() ? p->stringValue() : std::string();
}

}  // namespace

Plist MarlquinPreferences::preferences() {
    std::lock_guard<std::mutex> guard(lock());
    return storage();
}

void MarlquinPreferences::clearAllPreferences() {
    std::lock_guard<std::mutex> guard(lock());
    // This drops the remembered path too, so save() and restore() fail until a path is stored
    // again.
    storage() = Plist::dictionary();
}

void MarlquinPreferences::setPreference(const Plist& value, const std::string& key) {
    std::lock_guard<std::mutex> guard(lock());
    if (value.isNull())
        storage().removeObjectForKey(key);
    else
        storage().setObject(value, key);
}

Plist MarlquinPreferences::preferenceForKey(const std::string& key) {
    std::lock_guard<std::mutex> guard(lock());
    const Plist* v = storage().objectForKey(key);
    return v ? *v : Plist();
}

bool MarlquinPreferences::preferenceHasKey(const std::string& key) {
    std::lock_guard<std::mutex> guard(lock());
    return storage().objectForKey(key) != nullptr;
}

bool MarlquinPreferences::writeToFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock());
    const std::string xml = storage().toXML();
    if (!NSDataWriteToFile(NSData(xml.begin(), xml.end()), path)) return false;
    storage().setObject(path, kMarlquinPreferencesLastFilePath);
    return true;
}

bool MarlquinPreferences::readFromFile(const std::string& path) {
    if (path.empty()) return false;
    const auto data = NSDataContentsOfFile(path);
    if (!data) return false;
    auto plist = Plist::fromData(*data);
    if (!plist || !plist->isDictionary()) return false;
    std::lock_guard<std::mutex> guard(lock());
    storage() = std::move(*plist);
    // Replaces any path the file itself carried, so a file that was moved is remembered where it
    // was found.
    storage().setObject(path, kMarlquinPreferencesLastFilePath);
    return true;
}

bool MarlquinPreferences::save() {
    std::string path;
    {
        // The inner scope frees the mutex before writeToFile() locks it again; std::mutex is not
        // recursive, so holding it would deadlock.
        std::lock_guard<std::mutex> guard(lock());
        path = rememberedPath();
    }
    return !path.empty() && writeToFile(path);
}

bool MarlquinPreferences::restore() {
    std::string path;
    {
        std::lock_guard<std::mutex> guard(lock());
        path = rememberedPath();
    }
    return readFromFile(path);
}
