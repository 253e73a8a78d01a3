#pragma once
// MarlquinPreferences: one process-wide dictionary of preferences kept in a
// property-list file. The path of the last file read or written is kept inside the
// dictionary under "kMarlquinPreferencesLastFilePath". Calls are serialised by a lock.

#include <Foundation/Plist.h>

#include <string>

inline constexpr const char* kMarlquinPreferencesLastFilePath = "kMarlquinPreferencesLastFilePath";

class MarlquinPreferences {
public:
    MarlquinPreferences() = delete;

    /// A copy of the dictionary.
    static Plist preferences();
    static void clearAllPreferences();
    /// A null value removes the key.
    static void setPreference(const Plist& value, const std::string& key);
    /// The value, or a null Plist.
    static Plist preferenceForKey(const std::string& key);
    static bool preferenceHasKey(const std::string& key);
    /// Writes the dictionary atomically, then remembers the path.
    static bool writeToFile(const std::string& path);
    /// false when no file holds a dictionary there (the preferences stay as they are).
    static bool readFromFile(const std::string& path);
    static bool save();
    static bool restore();
};
