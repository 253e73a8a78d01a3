/*
 * Works out per-user folders, splits and joins path strings, and wraps file operations behind one
 * shared manager object. The config and data folders are resolved again on each call, from an
 * override set in code, then environment variables, then the home folder, and are created on the
 * way. The path helpers work on text alone and do not touch the disk. Operations that take an
 * error pointer return false or nullopt on failure and fill the error through fail(), which turns
 * an errno value into a Cocoa code.
 */
#include "Foundation/NSFileManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::mutex gFolderMutex;
std::string gConfigOverride;
std::string gDataOverride;

// A variable set to an empty string counts as unset, so callers need only test for empty.
std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::string homeFolder() {
    std::string home = envOr("HOME");
    return home.empty() ? std::string("/tmp") : home;
}

// A desktop user folder: the variable, else its line in user-dirs.dirs
// (XDG_PICTURES_DIR="$HOME/Pictures"), else ~/<fallback>.
std::string userFolder(const char* variable, const char* fallback) {
    std::string value = envOr(variable);
    if (value.empty()) {
        std::string config = envOr("XDG_CONFIG_HOME");
        if (config.empty()) config = homeFolder() + "/.config";
        if (FILE* f = std::fopen((config + "/user-dirs.dirs").c_str(), "r")) {
            char line[1024];
            // The equals sign is part of the key, so a longer variable name with the same
            // beginning does not match, nor does a commented-out line.
            const std::string key = std::string(variable) + "=";
            while (std::fgets(line, sizeof line, f)) {
                std::string l(line);
                while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
                if (l.rfind(key, 0) != 0) continue;
                l = l.substr(key.size());
                if (l.size() >= 2 && l.front() == '"' && l.back() == '"') l = l.substr(1, l.size() - 2);
                // With HOME at /home/u, the line XDG_PICTURES_DIR="$HOME/Bilder" loses its quotes
                // and then the five characters of $HOME, giving /home/u/Bilder.
                if (l.rfind("$HOME", 0) == 0) l = homeFolder() + l.substr(5);
                // Relative values are ignored. The loop reads on after a match, so the last valid
                // line wins.
                if (!l.empty() && l.front() == '/') value = l;
            }
            std::fclose(f);
        }
    }
    // A user folder set to the home folder itself means "none"; use the usual name beneath it.
    if (value.empty() || fs::path(value).lexically_normal() == fs::path(homeFolder()).lexically_normal())
        value = homeFolder() + "/" + fallback;
    return value;
}

// A failure to create the folder is not reported; the path comes back either way, and the caller's
// first file access will show the problem.
std::string ensureFolder(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return path;
}

// Unix seconds with nanoseconds → absolute time.
double absoluteFromTimespec(const struct timespec& ts) {
    // A tv_sec of 978307201 with 500000000 nanoseconds gives 1.5; earlier times come out negative.
    return static_cast<double>(ts.tv_sec) - 978307200.0 + ts.tv_nsec / 1e9;
}

long cocoaCodeFor(int err, bool writing) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: return writing ? NSFileNoSuchFileError : NSFileReadNoSuchFileError;
    case EEXIST:
    case ENOTEMPTY: return NSFileWriteFileExistsError;
    case ENOSPC:
    case EDQUOT: return NSFileWriteOutOfSpaceError;
    case EACCES:
    case EPERM:
    case EROFS: return NSFileWriteNoPermissionError;
    default: return writing ? NSFileWriteUnknownError : NSFileReadUnknownError;
    }
}

// A null error pointer is allowed and only skips the details. The result is false in every case,
// so callers can write return fail(...).
bool fail(NSErrorPtr* error, int err, bool writing, const std::string& what, const std::string& path) {
    if (error) {
        *error = NSError::make(NSCocoaErrorDomain, cocoaCodeFor(err, writing),
                               "The operation couldn\u2019t be completed: " + what + " \u201c" + path + "\u201d",
                               std::strerror(err));
    }
    return false;
}

bool fail(NSErrorPtr* error, const std::error_code& ec, bool writing, const std::string& what,
          const std::string& path) {
    // An error code without a value is reported as EIO, so that a failure never carries errno 0.
    return fail(error, ec.value() ? ec.value() : EIO, writing, what, path);
}

}  // namespace

// ---- per-user folders ------------------------------------------------------

std::string WembleConfigDirectory() {
    std::string path;
    {
        // Held just long enough to copy the string, so no disk work happens under the lock.
        std::lock_guard<std::mutex> lock(gFolderMutex);
        path = gConfigOverride;
    }
    if (path.empty()) path = envOr("WEMBLE_CONFIG_DIR");
    if (path.empty()) {
        // XDG_CONFIG_HOME is a shared parent and gets a subfolder, whereas the override and
        // WEMBLE_CONFIG_DIR are used exactly as given.
        std::string xdg = envOr("XDG_CONFIG_HOME");
        path = xdg.empty() ? homeFolder() + "/.config/Wemble" : xdg + "/Wemble";
    }
    return ensureFolder(path);
}

std::string WembleDataDirectory() {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(gFolderMutex);
        path = gDataOverride;
    }
    if (path.empty()) path = envOr("WEMBLE_DATA_DIR");
    if (path.empty()) {
        std::string xdg = envOr("XDG_DATA_HOME");
        path = xdg.empty() ? homeFolder() + "/.local/share/Wemble" : xdg + "/Wemble";
    }
    // The subfolders are created on each call, so the functions below can append their names
    // without creating anything themselves. Creating them also creates the data folder.
    ensureFolder(path + "/Documents");
    ensureFolder(path + "/Library/Caches");
    ensureFolder(path + "/tmp");
    return path;
}

// An empty path removes the override, and the environment decides again.
void WembleSetConfigDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    gConfigOverride = path;
}

void WembleSetDataDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    gDataOverride = path;
}

std::string NSHomeDirectory() { return WembleDataDirectory(); }

// Ends in a slash, unlike the other folder functions, so a file name can be appended directly.
std::string NSTemporaryDirectory() { return WembleDataDirectory() + "/tmp/"; }

std::string NSDocumentsDirectory() { return WembleDataDirectory() + "/Documents"; }

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory) {
    switch (directory) {
    case NSSearchPathDirectory::Document: return {NSDocumentsDirectory()};
    case NSSearchPathDirectory::Library: return {WembleDataDirectory() + "/Library"};
    case NSSearchPathDirectory::Caches: return {WembleDataDirectory() + "/Library/Caches"};
    // Pictures and Movies are the user's own desktop folders, outside the data folder, and are not
    // created here.
    case NSSearchPathDirectory::Pictures: return {userFolder("XDG_PICTURES_DIR", "Pictures")};
    case NSSearchPathDirectory::Movies: return {userFolder("XDG_VIDEOS_DIR", "Videos")};
    }
    return {};
}

// ---- path strings ------------------------------------------------------------

namespace {

// Drops trailing slashes except a lone root "/".
std::string trimmed(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

// Joins with exactly one slash: /a/ and /b/ give /a/b. If one side is empty the other is returned
// alone, so an empty base yields a relative path.
std::string stringByAppendingPathComponent(const std::string& path, const std::string& component) {
    std::string base = trimmed(path);
    size_t start = 0;
    while (start < component.size() && component[start] == '/') ++start;
    std::string tail = trimmed(component.substr(start));
    if (tail == "/") tail.clear();
    if (base.empty()) return tail;
    if (tail.empty()) return base;
    return base == "/" ? "/" + tail : base + "/" + tail;
}

// Trailing slashes do not count: /a/b/ gives b. The root gives / itself.
std::string lastPathComponent(const std::string& path) {
    std::string p = trimmed(path);
    if (p == "/") return p;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string pathExtension(const std::string& path) {
    std::string last = lastPathComponent(path);
    size_t dot = last.rfind('.');
    // A leading dot marks a hidden file and not an extension, so .profile has none, and neither
    // has a name ending in a dot. For a.tar.gz the result is gz.
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

std::string stringByDeletingPathExtension(const std::string& path) {
    std::string p = trimmed(path);
    std::string ext = pathExtension(p);
    if (ext.empty()) return p;
    // The extra 1 is the dot. Since p has no trailing slash, the extension is sure to be its end:
    // a.tar.gz becomes a.tar.
    return p.substr(0, p.size() - ext.size() - 1);
}

std::string stringByAppendingPathExtension(const std::string& path, const std::string& extension) {
    std::string p = trimmed(path);
    if (extension.empty()) return p;
    return p + "." + extension;
}

// /a/b gives /a, /a gives the root, and a bare name gives an empty string. The root stays as it
// is, so a loop that climbs upwards must stop there itself.
std::string stringByDeletingLastPathComponent(const std::string& path) {
    std::string p = trimmed(path);
    if (p == "/") return p;
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

// ---- the file manager ------------------------------------------------------------

NSFileManager& NSFileManager::defaultManager() {
    static NSFileManager manager;
    return manager;
}

bool NSFileManager::fileExistsAtPath(const std::string& path) const { return fileExistsAtPath(path, nullptr); }

// stat follows symbolic links, so a link whose target is gone counts as missing. The optional flag
// is written in both outcomes.
bool NSFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        if (isDirectory) *isDirectory = false;
        return false;
    }
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool NSFileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                          NSErrorPtr* error) {
    if (path.empty()) return fail(error, ENOENT, true, "create folder", path);
    std::error_code ec;
    if (withIntermediateDirectories) {
        // A folder that already exists is a success in this branch, while the mkdir branch below
        // reports it as EEXIST.
        fs::create_directories(path, ec);
        if (ec) return fail(error, ec, true, "create folder", path);
        if (!fs::is_directory(path, ec)) return fail(error, EEXIST, true, "create folder", path);
        return true;
    }
    // Creates only the last step; a missing parent fails with ENOENT. The process umask further
    // limits the 0755 mode.
    if (::mkdir(path.c_str(), 0755) != 0) return fail(error, errno, true, "create folder", path);
    return true;
}

// Goes through a temporary file and a rename, so an existing file is replaced. The parent folder
// must exist.
bool NSFileManager::createFileAtPath(const std::string& path, const NSData& contents) {
    return NSDataWriteToFile(contents, path);
}

std::optional<NSData> NSFileManager::contentsAtPath(const std::string& path) const {
    return NSDataContentsOfFile(path);
}

bool NSFileManager::removeItemAtPath(const std::string& path, NSErrorPtr* error) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link with a missing target can still be
    // removed. The check is needed because remove_all does not treat a missing path as an error.
    if (path.empty() || !fs::exists(fs::symlink_status(path, ec))) return fail(error, ENOENT, true, "remove", path);
    fs::remove_all(path, ec);
    if (ec) return fail(error, ec, true, "remove", path);
    return true;
}

bool NSFileManager::removeItemAtURL(const NSURL& url, NSErrorPtr* error) { return removeItemAtPath(url.path(), error); }

bool NSFileManager::moveItemAtPath(const std::string& from, const std::string& to, NSErrorPtr* error) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(from, ec))) return fail(error, ENOENT, true, "move", from);
    // rename would silently replace an existing file, so an occupied target is refused beforehand.
    if (fs::exists(fs::symlink_status(to, ec))) return fail(error, EEXIST, true, "move", to);
    fs::rename(from, to, ec);
    // rename cannot cross file systems, and this one error is handled by copying. Other errors
    // fall through to the check at the end.
    if (ec == std::errc::cross_device_link) {
        // Another file system: copy, then remove the original.
        fs::copy(from, to, fs::copy_options::recursive, ec);
        // On a failed copy the partial target is deleted and the original is still in place. A
        // separate error code keeps the cleanup from overwriting the one to report.
        if (ec) {
            std::error_code ignore;
            fs::remove_all(to, ignore);
            return fail(error, ec, true, "move", from);
        }
        fs::remove_all(from, ec);
    }
    if (ec) return fail(error, ec, true, "move", from);
    return true;
}

bool NSFileManager::moveItemAtURL(const NSURL& from, const NSURL& to, NSErrorPtr* error) {
    return moveItemAtPath(from.path(), to.path(), error);
}

bool NSFileManager::copyItemAtPath(const std::string& from, const std::string& to, NSErrorPtr* error) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(from, ec))) return fail(error, ENOENT, true, "copy", from);
    if (fs::exists(fs::symlink_status(to, ec))) return fail(error, EEXIST, true, "copy", to);
    // Folders are copied with their contents, and symbolic links are recreated as links instead of
    // copying what they point to.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignore;
        fs::remove_all(to, ignore);  // never leave a half copy behind
        return fail(error, ec, true, "copy", from);
    }
    return true;
}

bool NSFileManager::copyItemAtURL(const NSURL& from, const NSURL& to, NSErrorPtr* error) {
    return copyItemAtPath(from.path(), to.path(), error);
}

std::optional<std::vector<std::string>> NSFileManager::contentsOfDirectoryAtPath(const std::string& path,
                                                                                 NSErrorPtr* error) const {
    std::error_code ec;
    // Opening fails for a missing path or a non-folder, and that is reported as a read error. The
    // listing covers one level and leaves out the . and .. entries.
    fs::directory_iterator it(path, ec);
    if (ec) {
        fail(error, ec, false, "list", path);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        names.push_back(it->path().filename().string());
    }
    // After an error, increment turns the iterator into the end iterator, so the loop may stop
    // without reaching its break. This check tells a failed listing from a complete one, and no
    // partial list is returned.
    if (ec) {
        fail(error, ec, false, "list", path);
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<NSFileAttributes> NSFileManager::fileAttributes(const std::string& path) const {
    struct stat st;
    // Follows symbolic links, so size and date are those of the target; attributesOfItemAtPath
    // uses lstat and describes the link itself.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    NSFileAttributes a;
    a.size = static_cast<uint64_t>(st.st_size);
    a.modificationDate = absoluteFromTimespec(st.st_mtim);
    a.isDirectory = S_ISDIR(st.st_mode);
    return a;
}

std::optional<Plist> NSFileManager::attributesOfItemAtPath(const std::string& path, NSErrorPtr* error) const {
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
        // For an empty path no system call was made and errno would be stale, so ENOENT is given
        // instead.
        fail(error, path.empty() ? ENOENT : errno, false, "read attributes of", path);
        return std::nullopt;
    }
    const char* type = S_ISREG(st.st_mode)   ? NSFileTypeRegular
                       : S_ISDIR(st.st_mode) ? NSFileTypeDirectory
                       : S_ISLNK(st.st_mode) ? NSFileTypeSymbolicLink
                                             : NSFileTypeUnknown;
    return Plist::dictionary({
        {NSFileSize, Plist(static_cast<long long>(st.st_size))},
        {NSFileModificationDate, Plist::date(absoluteFromTimespec(st.st_mtim))},
        {NSFileCreationDate, Plist::date(absoluteFromTimespec(st.st_ctim))},
        {NSFileType, Plist(type)},
    });
}

std::optional<Plist> NSFileManager::attributesOfFileSystemForPath(const std::string& path, NSErrorPtr* error) const {
    struct statvfs vfs;
    if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0) {
        fail(error, path.empty() ? ENOENT : errno, false, "read file system of", path);
        return std::nullopt;
    }
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is zero. With a unit
    // of 4096, 1000000 blocks are 4096000000 bytes. Free space uses f_bavail, the blocks open to
    // ordinary users.
    const unsigned long long unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    return Plist::dictionary({
        {NSFileSystemSize, Plist(static_cast<long long>(vfs.f_blocks * unit))},
        {NSFileSystemFreeSize, Plist(static_cast<long long>(vfs.f_bavail * unit))},
    });
}

// Yields one URL for each path of the search function, so asking for a folder inside the data
// folder also creates that folder.
std::vector<NSURL> NSFileManager::URLsForDirectory(NSSearchPathDirectory directory) const {
    std::vector<NSURL> urls;
    for (const auto& path : NSSearchPathForDirectoriesInDomains(directory))
        urls.push_back(NSURL::fileURLWithPath(path));
    return urls;
}

NSURL NSFileManager::temporaryDirectory() const { return NSURL::fileURLWithPath(NSTemporaryDirectory()); }

std::string NSFileManager::currentDirectoryPath() const {
    std::error_code ec;
    // Gives an empty string if the current folder cannot be determined, for instance after it was
    // deleted.
    return fs::current_path(ec).string();
}
