/*
 * Finds the installed application for a URL scheme or MIME type by reading mimeapps.list and
 * desktop files afresh on each call. A scheme is checked, lowercased and turned into an
 * x-scheme-handler type, so both lookups share desktopHandlerForType. That function tries default
 * applications, then added associations, then the desktop files' own MimeType lists, and accepts
 * an id only if installed() confirms it. Folder order carries the precedence throughout: the
 * user's folders come before the system's, and the first match wins.
 */
#include "DesktopURLHandlers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace kit {

namespace {

namespace fs = std::filesystem;

// Unset and empty variables look the same to callers, which then use their defaults.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Relative and empty items are dropped: "/usr/share::data" gives only /usr/share.
std::vector<fs::path> split(const std::string& list) {
    std::vector<fs::path> out;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ':'))
        if (!item.empty() && fs::path(item).is_absolute()) out.emplace_back(item);
    return out;
}

// An absolute value of the variable wins, otherwise the fallback under HOME. With neither, the
// path is empty and callers must leave it out.
fs::path homeDir(const char* variable, const char* fallback) {
    std::string v = env(variable);
    if (!v.empty() && fs::path(v).is_absolute()) return v;
    std::string home = env("HOME");
    return home.empty() ? fs::path() : fs::path(home) / fallback;
}

std::vector<fs::path> dataDirs() {
    std::vector<fs::path> dirs;
    if (auto h = homeDir("XDG_DATA_HOME", ".local/share"); !h.empty()) dirs.push_back(h);
    std::string system = env("XDG_DATA_DIRS");
    for (auto& d : split(system.empty() ? "/usr/local/share:/usr/share" : system)) dirs.push_back(d);
    return dirs;
}

// mimeapps.list files, most important first.
std::vector<fs::path> mimeappsLists() {
    std::vector<fs::path> lists;
    if (auto h = homeDir("XDG_CONFIG_HOME", ".config"); !h.empty()) lists.push_back(h / "mimeapps.list");
    std::string system = env("XDG_CONFIG_DIRS");
    for (auto& d : split(system.empty() ? "/etc/xdg" : system)) lists.push_back(d / "mimeapps.list");
    for (auto& d : dataDirs()) lists.push_back(d / "applications" / "mimeapps.list");
    return lists;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Splits a semicolon list; "a.desktop; b.desktop;" gives two ids, as the empty tail is dropped.
std::vector<std::string> ids(const std::string& value) {
    std::vector<std::string> out;
    std::stringstream in(value);
    std::string id;
    while (std::getline(in, id, ';'))
        if (!(id = trim(id)).empty()) out.push_back(id);
    return out;
}

// The value of `key` in each [group] of a desktop-entry style file.
std::vector<std::pair<std::string, std::string>> entries(const fs::path& file, const std::string& key) {
    // Each value is paired with its group and callers pick the group they need. A file that can't
    // be opened gives an empty list.
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(file);
    std::string line, group;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        // Only the first '=' splits the line, so a value may contain more. The key must match
        // whole: "Name[de]" is not taken for "Name".
        size_t eq = line.find('=');
        if (eq != std::string::npos && trim(line.substr(0, eq)) == key)
            out.emplace_back(group, trim(line.substr(eq + 1)));
    }
    return out;
}

// An installed application: a visible desktop file of that id in some applications folder.
bool installed(const std::string& id) {
    // The suffix has 8 characters, so 9 is the shortest id with a name before it. Refusing '/'
    // keeps the id a plain file name inside the applications folder.
    if (id.find('/') != std::string::npos || id.size() < 9 || id.compare(id.size() - 8, 8, ".desktop") != 0)
        return false;
    for (auto& d : dataDirs()) {
        fs::path file = d / "applications" / id;
        std::error_code ec;
        // The first folder holding the file decides, so a user's copy with Hidden=true masks a
        // system copy of the same id.
        if (!fs::is_regular_file(file, ec)) continue;
        for (auto& [group, value] : entries(file, "Hidden"))
            if (group == "Desktop Entry" && value == "true") return false;
        return true;
    }
    return false;
}

bool validScheme(const std::string& s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

std::string desktopHandlerForScheme(const std::string& scheme) {
    if (!validScheme(scheme)) return {};
    std::string lower = scheme;
    // Schemes ignore case, so "HTTP" is looked up as x-scheme-handler/http.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return desktopHandlerForType("x-scheme-handler/" + lower);
}

std::string desktopApplicationName(const std::string& id) {
    if (!installed(id)) return {};
    for (auto& d : dataDirs()) {
        fs::path file = d / "applications" / id;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) continue;
        for (auto& [group, value] : entries(file, "Name"))
            if (group == "Desktop Entry" && !value.empty()) return value;
        // Stops at the first file found, the same one installed() judged, even if it has no name;
        // the id then serves, "firefox.desktop" becoming "firefox".
        break;
    }
    return id.substr(0, id.size() - 8);
}

std::string desktopHandlerForType(const std::string& type) {
    // The type is used as a key and matched against list items, so the separators '=' and ';' are
    // refused, as are spaces and control characters.
    if (type.empty() || type.find('/') == std::string::npos || std::any_of(type.begin(), type.end(), [](char c) {
            return c == ';' || c == '=' || static_cast<unsigned char>(c) < 0x21;
        }))
        return {};

    // Removals build up as the lists are read: one applies to entries read after it and to both
    // later stages, but can't undo a default already returned from a more important list.
    std::set<std::string> removed;
    std::vector<std::string> added;
    for (const auto& list : mimeappsLists()) {
        for (auto& [group, value] : entries(list, type)) {
            if (group == "Removed Associations") {
                for (auto& id : ids(value)) removed.insert(id);
            } else if (group == "Default Applications") {
                for (auto& id : ids(value))
                    if (!removed.count(id) && installed(id)) return id;
            } else if (group == "Added Associations") {
                // Only collected here, so a default in a less important list still beats an added
                // association in a more important one.
                for (auto& id : ids(value)) added.push_back(id);
            }
        }
    }
    for (auto& id : added)
        if (!removed.count(id) && installed(id)) return id;
    // Applications that declare the type themselves.
    for (auto& d : dataDirs()) {
        std::error_code ec;
        fs::path apps = d / "applications";
        if (!fs::is_directory(apps, ec)) continue;
        std::vector<fs::path> files;
        for (auto& entry : fs::directory_iterator(apps, ec))
            if (entry.path().extension() == ".desktop") files.push_back(entry.path());
        // Directory order is unspecified; sorting makes the choice repeatable when several
        // applications declare the type.
        std::sort(files.begin(), files.end());
        for (auto& file : files) {
            std::string id = file.filename().string();
            if (removed.count(id)) continue;
            for (auto& [group, value] : entries(file, "MimeType")) {
                auto types = ids(value);
                // The id is checked again because a copy in an earlier folder may hide this one.
                if (group == "Desktop Entry" && std::find(types.begin(), types.end(), type) != types.end() &&
                    installed(id))
                    return id;
            }
        }
    }
    return {};
}

}  // namespace kit
