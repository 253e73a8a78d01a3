/*
 * Keeps settings as two dictionaries: stored values that are saved to a plist file, and registered
 * fallbacks that live in memory only. Reads copy a value out under mutex_, looking at stored
 * values first. Writes change the stored dictionary, save the whole file at once and then may post
 * a notification. Where both locks are needed, saveMutex_ is taken before mutex_, and neither file
 * work nor notifications run with mutex_ held.
 */
#include "Foundation/NSUserDefaults.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"

NSUserDefaults::NSUserDefaults(std::string folder, std::string suiteName, bool postsChanges)
    : folder_(std::move(folder)), suite_(std::move(suiteName)), postsChanges_(postsChanges) {
    load();
}

NSUserDefaults& NSUserDefaults::standardUserDefaults() {
    // Never destroyed: callers may keep the reference for the life of the process.
    static NSUserDefaults* standard = new NSUserDefaults(WembleConfigDirectory(), "Wemble");
    return *standard;
}

void NSUserDefaults::resetStandardForTesting(const std::string& folder) {
    NSUserDefaults& d = standardUserDefaults();
    {
        std::lock_guard<std::mutex> lock(d.mutex_);
        d.folder_ = folder;
        d.registered_ = Plist::dictionary();
        d.dirty_ = false;
    }
    // Called after the lock is released, because load takes the same non-recursive mutex and would
    // otherwise deadlock.
    d.load();
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::initWithSuiteName(const std::string& suiteName,
                                                                  const std::string& folder) {
    // The name becomes part of a file path, so a slash or a dot name is refused with a null
    // pointer.
    if (suiteName.empty() || suiteName.find('/') != std::string::npos || suiteName == "." || suiteName == "..")
        return nullptr;
    return std::make_shared<NSUserDefaults>(folder.empty() ? WembleConfigDirectory() : folder, suiteName);
}

std::string NSUserDefaults::filePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folder_ + "/" + suite_ + ".plist";
}

void NSUserDefaults::load() {
    std::string path = filePath();
    auto read = Plist::contentsOfFile(path);
    bool exists = NSFileManager::defaultManager().fileExistsAtPath(path);
    // A missing file is a normal first start and is not logged.
    if (exists && (!read || !read->isDictionary()))
        NSLog("User defaults at %s are unreadable; starting empty", path.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    stored_ = (read && read->isDictionary()) ? std::move(*read) : Plist::dictionary();
}

bool NSUserDefaults::save() {
    // One writer at a time, so the file always ends with the latest snapshot.
    std::lock_guard<std::mutex> saving(saveMutex_);
    Plist snapshot;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        snapshot = stored_;
        path = folder_ + "/" + suite_ + ".plist";
        // Cleared together with the snapshot, so a change made while the file is being written
        // sets it again and stays visible to synchronize.
        dirty_ = false;
    }
    NSFileManager::defaultManager().createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
    bool ok = snapshot.writeToFile(path, true);
    if (!ok) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Leaves the change pending, so a later synchronize tries the write again.
        dirty_ = true;
    }
    return ok;
}

Plist NSUserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const Plist* v = stored_.objectForKey(key)) return *v;
    if (const Plist* v = registered_.objectForKey(key)) return *v;
    return {};
}

std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) const {
    Plist v = objectForKey(key);
    // Numbers and booleans are converted too, so a stored true reads as "1"; dates, data and
    // containers give nothing.
    if (v.isString() || v.isInteger() || v.isReal() || v.isBool()) return v.stringValue();
    return std::nullopt;
}

std::optional<NSData> NSUserDefaults::dataForKey(const std::string& key) const {
    Plist v = objectForKey(key);
    if (!v.isData()) return std::nullopt;
    return v.data();
}

Plist NSUserDefaults::arrayForKey(const std::string& key) const {
    Plist v = objectForKey(key);
    return v.isArray() ? v : Plist();
}

Plist NSUserDefaults::dictionaryForKey(const std::string& key) const {
    Plist v = objectForKey(key);
    return v.isDictionary() ? v : Plist();
}

void NSUserDefaults::setObject(Plist value, const std::string& key) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (value.isNull()) {
            // Removing a key that is not stored changes nothing, so both the write and the
            // notification are skipped. A registered default for the key stays visible.
            if (!stored_.objectForKey(key)) return;
            stored_.removeObjectForKey(key);
        } else {
            stored_.setObject(std::move(value), key);
        }
        dirty_ = true;
    }
    // Runs without mutex_, which save and filePath lock themselves.
    if (!save()) NSLog("Could not write user defaults to %s", filePath().c_str());
    if (postsChanges_)
        NSNotificationCenter::defaultCenter().postNotificationName(NSUserDefaultsDidChangeNotification, this);
}

void NSUserDefaults::registerDefaults(const Plist& dictionary) {
    if (!dictionary.isDictionary()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // A later registration replaces an earlier one for the same key. dirty_ is left alone, as
    // fallbacks are not written out.
    for (const auto& [key, value] : dictionary.entries()) registered_.setObject(value, key);
}

bool NSUserDefaults::synchronize() {
    bool pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending = dirty_;
    }
    return !pending || save();
}

Plist NSUserDefaults::persistentDomain() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stored_;
}
