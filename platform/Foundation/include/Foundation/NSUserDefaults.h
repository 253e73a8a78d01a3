#pragma once
// User defaults: a persistent domain stored as a property list at
// <config folder>/<suite>.plist (suite "Wemble" for the standard defaults),
// written atomically on every change, and a registration domain that answers
// reads of absent keys but is never written. Every change posts
// NSUserDefaultsDidChangeNotification (object: the defaults) on the calling
// thread. Safe to use from any thread.

#include <Foundation/Plist.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class NSUserDefaults {
public:
    /// The process's defaults. The object lives for the whole process (callers
    /// may keep the reference); resetStandardForTesting re-points it.
    static NSUserDefaults& standardUserDefaults();
    /// Points the standard defaults at <folder>/Wemble.plist, forgetting the
    /// registration domain and reloading stored values from there.
    static void resetStandardForTesting(const std::string& folder);

    /// Defaults of a named suite in the config folder (or folder when given);
    /// nullptr for an empty name or one that is not a plain file name.
    static std::shared_ptr<NSUserDefaults> initWithSuiteName(const std::string& suiteName,
                                                             const std::string& folder = "");

    /// postsChanges false: a private store that announces nothing.
    NSUserDefaults(std::string folder, std::string suiteName, bool postsChanges = true);

    /// The stored value, else the registered one, else null.
    Plist objectForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;  // strings and numbers
    std::optional<NSData> dataForKey(const std::string& key) const;
    Plist arrayForKey(const std::string& key) const;       // null unless an array
    Plist dictionaryForKey(const std::string& key) const;  // null unless a dictionary
    float floatForKey(const std::string& key) const { return objectForKey(key).floatValue(); }
    double doubleForKey(const std::string& key) const { return objectForKey(key).doubleValue(); }
    bool boolForKey(const std::string& key) const { return objectForKey(key).boolValue(); }
    long integerForKey(const std::string& key) const { return objectForKey(key).integerValue(); }

    /// A null value removes the key.
    void setObject(Plist value, const std::string& key);
    void setFloat(float value, const std::string& key) { setObject(Plist(value), key); }
    void setDouble(double value, const std::string& key) { setObject(Plist(value), key); }
    void setBool(bool value, const std::string& key) { setObject(Plist(value), key); }
    void setInteger(long value, const std::string& key) { setObject(Plist(value), key); }
    void removeObjectForKey(const std::string& key) { setObject(Plist(), key); }

    /// Adds to the registration domain (a dictionary; other values are ignored).
    void registerDefaults(const Plist& dictionary);
    /// Writes changes still pending after a failed write; false if the file
    /// cannot be written.
    bool synchronize();
    /// The stored values only (as a dictionary).
    Plist persistentDomain() const;
    std::string filePath() const;

private:
    void load();
    bool save();

    mutable std::mutex mutex_;
    std::mutex saveMutex_;
    std::string folder_;
    std::string suite_;
    Plist stored_ = Plist::dictionary();
    Plist registered_ = Plist::dictionary();
    bool dirty_ = false;
    bool postsChanges_ = true;
};
