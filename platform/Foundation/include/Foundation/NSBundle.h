#pragma once
// Bundles are folders of resources. Each component (the app,
// MarlquinCommonLibrary, MarlquinCommonUI) registers its Resources folder
// under an identifier at start; tests may register a folder elsewhere.
//
// Resources are found in the folder itself, then in the language folder
// "<lang>.lproj" (the first preferred language, then "en", then "Base").

#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class NSBundle;
using NSBundleRef = std::shared_ptr<NSBundle>;

class NSBundle {
public:
    /// The app's bundle; set with setMainBundle at start. Before that, a
    /// bundle over the executable's folder.
    static NSBundleRef mainBundle();
    static void setMainBundle(NSBundleRef bundle);
    /// A bundle over an existing folder (one object per path); nullptr if the folder does not exist.
    static NSBundleRef bundleWithPath(const std::string& path);
    static NSBundleRef bundleWithIdentifier(const std::string& identifier);
    /// Registers (or re-points) the bundle of an identifier; returns it, or nullptr when the folder does not exist.
    static NSBundleRef registerBundle(const std::string& identifier, const std::string& path);
    static void unregisterBundle(const std::string& identifier);

    /// Languages tried for .lproj folders, in order (default: $LANG's language, then "en", then "Base").
    static void setPreferredLocalizations(std::vector<std::string> languages);
    static std::vector<std::string> preferredLocalizations();

    const std::string& bundlePath() const { return path_; }
    NSURL bundleURL() const { return NSURL::fileURLWithPath(path_); }
    std::string resourcePath() const { return path_; }
    /// The identifier it was registered under, else Info.plist's CFBundleIdentifier.
    std::string bundleIdentifier() const;

    /// name may carry its extension when type is empty; "" when missing.
    std::string pathForResource(const std::string& name, const std::string& type,
                                const std::string& subdirectory = "") const;
    /// Invalid URL when missing.
    NSURL URLForResource(const std::string& name, const std::string& type, const std::string& subdirectory = "") const;
    /// Sorted full paths of the resources with that extension ("" = all files).
    std::vector<std::string> pathsForResourcesOfType(const std::string& type,
                                                     const std::string& subdirectory = "") const;

    /// Info.plist in the folder (empty dictionary without one).
    const Plist& infoDictionary() const;
    const Plist* objectForInfoDictionaryKey(const std::string& key) const;

    /// The value of key in table ("Localizable" when empty) of the preferred
    /// language; else value when not empty; else the key.
    std::string localizedStringForKey(const std::string& key, const std::string& value = "",
                                      const std::string& table = "") const;

    explicit NSBundle(std::string path, std::string identifier = {});

private:
    const std::unordered_map<std::string, std::string>& stringsTable(const std::string& table) const;
    std::string findFile(const std::string& fileName, const std::string& subdirectory) const;

    std::string path_;
    std::string identifier_;
    mutable std::mutex mutex_;
    mutable std::optional<Plist> info_;
    mutable std::unordered_map<std::string, std::unordered_map<std::string, std::string>> tables_;
};

/// Parses a strings table: the old-style text format ("key" = "value"; with
/// comments and escapes, UTF-8 or UTF-16 with BOM) or an XML/binary plist
/// dictionary of strings. nullopt when malformed.
std::optional<std::unordered_map<std::string, std::string>> NSParseStringsTable(const NSData& data);

/// The main bundle's string for key in table "Localizable" (key as fallback).
std::string NSLocalizedString(const std::string& key, const std::string& comment = "");
std::string NSLocalizedStringFromTable(const std::string& key, const std::string& table,
                                       const std::string& comment = "");
