/*
 * Finds files and translated strings in bundle folders, with one process-wide registry for the
 * main bundle, the known bundles and the chosen languages. File lookups try the bundle folder
 * first and then the .lproj folder of each preferred language; strings tables go the other way,
 * with the root table last. Info.plist and strings tables are read on first use and kept in the
 * bundle object. The registry mutex and a bundle's own mutex are taken one after the other, not
 * nested.
 */
#include "Foundation/NSBundle.h"
#include "Foundation/NSFileManager.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// Keys of byPath come from normalised(), so different spellings of one folder share an entry. The
// mutex guards all the other fields.
struct Registry {
    std::mutex mutex;
    NSBundleRef main;
    std::map<std::string, NSBundleRef> byPath;
    std::map<std::string, NSBundleRef> byIdentifier;
    std::vector<std::string> languages;
};

Registry& registry() {
    // Built on first use, so static initialisers in other sources can call it, and C++ makes that
    // first call thread-safe.
    static Registry r;
    return r;
}

// Makes the path absolute, resolves links and dot steps and drops trailing slashes except a lone
// root, so /a/b/ and /a/./b give the same key.
std::string normalised(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool isFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The first variable that is set and not empty decides. The value is cut at the first of _ . @, so
// de_DE.UTF-8 gives de, while C.UTF-8 gives C and therefore en.
std::string languageFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string s(v);
        size_t cut = s.find_first_of("_.@");
        s = s.substr(0, cut);
        if (s == "C" || s == "POSIX") return "en";
        return s;
    }
    return "en";
}

// Resource names and subfolders come from data files: they must stay inside
// the bundle (no absolute paths, no ".." steps).
bool staysInside(const std::string& relative) {
    if (!relative.empty() && relative[0] == '/') return false;
    size_t start = 0;
    // Compares whole steps, so a/../b is refused while a..b passes. An empty string also passes,
    // since callers use it for "no subfolder".
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        if (relative.compare(start, slash - start, "..") == 0 && slash - start == 2) return false;
        start = slash + 1;
    }
    return true;
}

std::string withoutLeadingDot(const std::string& type) {
    return !type.empty() && type[0] == '.' ? type.substr(1) : type;
}

}  // namespace

// ---- strings tables ----------------------------------------------------------------

std::optional<std::unordered_map<std::string, std::string>> NSParseStringsTable(const NSData& data) {
    std::unordered_map<std::string, std::string> table;
    // An empty file is a valid table without entries; data that does not parse to a dictionary
    // gives nullopt instead.
    if (data.empty()) return table;
    auto plist = Plist::fromData(data);
    if (!plist || !plist->isDictionary()) return std::nullopt;
    // Entries whose value is not a string are dropped without failing the table.
    for (const auto& [key, value] : plist->entries())
        if (value.isString()) table[key] = value.stringValue();
    return table;
}

// ---- bundles ------------------------------------------------------------------

NSBundle::NSBundle(std::string path, std::string identifier)
    : path_(std::move(path)), identifier_(std::move(identifier)) {}

NSBundleRef NSBundle::mainBundle() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Built on first use unless setMainBundle came first. The folder is the one holding the
    // executable, or the current folder if the link cannot be read.
    if (!r.main) {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        std::string folder = ec ? fs::current_path(ec).string() : exe.parent_path().string();
        r.main = std::make_shared<NSBundle>(folder);
    }
    return r.main;
}

// Passing null clears the entry, and the next mainBundle() call builds the default again.
void NSBundle::setMainBundle(NSBundleRef bundle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.main = std::move(bundle);
}

NSBundleRef NSBundle::bundleWithPath(const std::string& path) {
    if (path.empty() || !isDirectory(path)) return nullptr;
    std::string key = normalised(path);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // operator[] adds a null slot for a new key. It is filled under the same lock, so two threads
    // asking for one folder get the same object.
    auto& slot = r.byPath[key];
    if (!slot) slot = std::make_shared<NSBundle>(key);
    return slot;
}

NSBundleRef NSBundle::bundleWithIdentifier(const std::string& identifier) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.byIdentifier.find(identifier);
    return it == r.byIdentifier.end() ? nullptr : it->second;
}

NSBundleRef NSBundle::registerBundle(const std::string& identifier, const std::string& path) {
    if (path.empty() || !isDirectory(path)) return nullptr;
    std::string key = normalised(path);
    // A new object is made even if the folder already has one, because the identifier is passed at
    // construction. Callers holding the earlier object keep it alive.
    auto bundle = std::make_shared<NSBundle>(key, identifier);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.byIdentifier[identifier] = bundle;
    r.byPath[key] = bundle;  // one object per folder from here on
    return bundle;
}

// Only the identifier entry goes. The bundle stays in byPath, so bundleWithPath still returns it
// for that folder.
void NSBundle::unregisterBundle(const std::string& identifier) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.byIdentifier.erase(identifier);
}

void NSBundle::setPreferredLocalizations(std::vector<std::string> languages) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.languages = std::move(languages);
}

std::vector<std::string> NSBundle::preferredLocalizations() {
    Registry& r = registry();
    std::vector<std::string> languages;
    {
        // Copied under the lock, so the rest of the method works on its own list and a concurrent
        // setPreferredLocalizations cannot disturb it.
        std::lock_guard<std::mutex> lock(r.mutex);
        languages = r.languages;
    }
    if (languages.empty()) languages.push_back(languageFromEnvironment());
    // Each fallback is added only if absent: fr becomes fr, en, Base, while en, fr becomes en, fr,
    // Base. The result is therefore never empty.
    for (const char* fallback : {"en", "Base"})
        if (std::find(languages.begin(), languages.end(), fallback) == languages.end()) languages.push_back(fallback);
    return languages;
}

std::string NSBundle::bundleIdentifier() const {
    // An identifier given at registration wins over the one in Info.plist.
    if (!identifier_.empty()) return identifier_;
    return infoDictionary()["CFBundleIdentifier"].stringValue();
}

std::string NSBundle::findFile(const std::string& fileName, const std::string& subdirectory) const {
    // Both parts are checked, because the file name may contain slashes too.
    if (!staysInside(fileName) || !staysInside(subdirectory)) return {};
    std::string inFolder = subdirectory.empty() ? fileName : stringByAppendingPathComponent(subdirectory, fileName);
    std::string direct = stringByAppendingPathComponent(path_, inFolder);
    if (isFile(direct)) return direct;
    // With fr preferred, menu.png in subfolder art is tried as art/menu.png first and then as
    // fr.lproj/art/menu.png. A file in the bundle folder thus hides its localized versions.
    for (const auto& language : preferredLocalizations()) {
        std::string localized = stringByAppendingPathComponent(path_, language + ".lproj/" + inFolder);
        if (isFile(localized)) return localized;
    }
    return {};
}

std::string NSBundle::pathForResource(const std::string& name, const std::string& type,
                                      const std::string& subdirectory) const {
    std::string ext = withoutLeadingDot(type);
    if (name.empty()) {
        // No name: the first resource of the type.
        auto all = pathsForResourcesOfType(ext, subdirectory);
        return all.empty() ? std::string() : all.front();
    }
    // Types png and .png both turn icon into icon.png. With an empty type the name is used whole,
    // so it may carry its own extension.
    return findFile(ext.empty() ? name : name + "." + ext, subdirectory);
}

NSURL NSBundle::URLForResource(const std::string& name, const std::string& type,
                               const std::string& subdirectory) const {
    std::string path = pathForResource(name, type, subdirectory);
    return path.empty() ? NSURL() : NSURL::fileURLWithPath(path);
}

std::vector<std::string> NSBundle::pathsForResourcesOfType(const std::string& type,
                                                           const std::string& subdirectory) const {
    std::string ext = withoutLeadingDot(type);
    if (!staysInside(subdirectory)) return {};
    std::vector<std::string> folders = {subdirectory.empty() ? path_
                                                             : stringByAppendingPathComponent(path_, subdirectory)};
    // The order of the folders matters: an earlier folder hides files of the same name in later
    // ones.
    for (const auto& language : preferredLocalizations()) {
        std::string lproj = path_ + "/" + language + ".lproj";
        folders.push_back(subdirectory.empty() ? lproj : stringByAppendingPathComponent(lproj, subdirectory));
    }
    std::vector<std::string> paths;
    std::vector<std::string> seenNames;
    for (const auto& folder : folders) {
        std::vector<std::string> found;
        std::error_code ec;
        // A folder that does not exist sets ec, so the loop ends at once and the folder adds
        // nothing.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            std::string name = it->path().filename().string();
            if (!ext.empty() && pathExtension(name) != ext) continue;
            if (std::find(seenNames.begin(), seenNames.end(), name) != seenNames.end()) continue;
            found.push_back(name);
        }
        // Directory order is unspecified, so names are sorted to give a stable result. Sorting is
        // per folder: the full list is ordered by folder first, and pathForResource without a name
        // takes its front.
        std::sort(found.begin(), found.end());
        for (const auto& name : found) {
            seenNames.push_back(name);
            paths.push_back(folder + "/" + name);
        }
    }
    return paths;
}

const Plist& NSBundle::infoDictionary() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is held during the read, so the file is loaded once. A missing or non-dictionary
    // file is kept as an empty dictionary and not tried again.
    if (!info_) {
        auto read = Plist::contentsOfFile(path_ + "/Info.plist");
        info_ = (read && read->isDictionary()) ? std::move(*read) : Plist::dictionary();
    }
    return *info_;
}

const Plist* NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
    return infoDictionary().objectForKey(key);
}

const std::unordered_map<std::string, std::string>& NSBundle::stringsTable(const std::string& table) const {
    // Cached per table and language order, so a change of languages is seen.
    const std::vector<std::string> languages = preferredLocalizations();
    std::string cacheKey = table;
    // For table Localizable and languages fr, en, Base the key is Localizable|fr|en|Base.
    for (const auto& language : languages) cacheKey += "|" + language;
    {
        // The lock covers only the lookup and is released while files are read, so two threads may
        // build the same table.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = tables_.find(cacheKey);
        if (it != tables_.end()) return it->second;
    }
    std::unordered_map<std::string, std::string> merged;
    // The most preferred language wins; later ones fill the gaps.
    std::vector<std::string> files;
    for (const auto& language : languages) {
        std::string file = path_ + "/" + language + ".lproj/" + table + ".strings";
        if (isFile(file)) files.push_back(file);
    }
    // Added last, so the unlocalized table supplies only keys that no language has.
    if (isFile(path_ + "/" + table + ".strings")) files.push_back(path_ + "/" + table + ".strings");
    for (const auto& file : files) {
        auto data = NSDataContentsOfFile(file);
        if (!data) continue;
        auto parsed = NSParseStringsTable(*data);
        if (!parsed) continue;
        // emplace leaves an existing key alone. If fr has OK and en has OK and Cancel, the result
        // holds the French OK and the English Cancel.
        for (auto& [key, value] : *parsed) merged.emplace(key, value);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // If another thread stored this key meanwhile, its table is kept and this one is dropped. A
    // table without entries is cached as well, so missing files are not looked for on every call.
    return tables_.emplace(cacheKey, std::move(merged)).first->second;
}

std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value,
                                            const std::string& table) const {
    const std::string name = table.empty() ? "Localizable" : table;
    // The table name becomes part of a file path, so it must pass the same check as resource
    // names.
    if (!staysInside(name)) return value.empty() ? key : value;
    const auto& strings = stringsTable(name);
    auto it = strings.find(key);
    // A key translated as an empty string returns that empty string; the fallback below is only
    // for keys that are absent.
    if (it != strings.end()) return it->second;
    return value.empty() ? key : value;
}

// The unnamed second argument is ignored. A missing translation gives back the key itself.
std::string NSLocalizedString(const std::string& key, const std::string&) {
    return NSBundle::mainBundle()->localizedStringForKey(key, "", "");
}

std::string NSLocalizedStringFromTable(const std::string& key, const std::string& table, const std::string&) {
    return NSBundle::mainBundle()->localizedStringForKey(key, "", table);
}
