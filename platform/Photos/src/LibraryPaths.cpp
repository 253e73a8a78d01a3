/*
 * Decides whether a name or stored path belongs to the library, and removes or checks files on
 * that basis. resolveInLibrary first judges the text of a relative path and then where its parent
 * folder really lies on disk; removeInLibrary deletes only what passes that test.
 * storedFileReadError takes a finished path and does no such test, so its caller resolves the path
 * first.
 */
#include "LibraryPaths.h"

#include <Photos/PhotosTypes.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

bool isLibraryUuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

namespace {

bool within(const fs::path& root, const fs::path& p) {
    auto r = root.begin(), q = p.begin();
    // Whole components are compared, not characters: /data/lib2 is not within /data/lib, though
    // the text begins alike.
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *q != *r) return false;
    return true;
}

}  // namespace

std::optional<std::string> resolveInLibrary(const std::string& folder, const std::string& relative) {
    if (relative.empty() || relative.front() == '/' || relative.back() == '/') return std::nullopt;
    fs::path rel(relative);
    for (auto& part : rel) {
        auto s = part.native();
        if (s.empty() || s == "." || s == "..") return std::nullopt;
    }
    std::error_code ec;
    auto root = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) return std::nullopt;
    fs::path full = fs::path(folder) / rel;
    // Links on the way are resolved; the last component itself is judged by
    // its parent, so that a link can still be named (and removed as a link).
    auto parent = fs::weakly_canonical(fs::absolute(full.parent_path(), ec), ec);
    if (ec || !within(root, parent)) return std::nullopt;
    // The composed path is returned, not the canonical one, so a link in the last place still
    // names itself.
    return full.string();
}

bool removeInLibrary(const std::string& folder, const std::string& relative) {
    auto path = resolveInLibrary(folder, relative);
    if (!path) return false;
    std::error_code ec;
    auto status = fs::symlink_status(*path, ec);
    // Something already gone counts as removed. This is tested before ec, which a missing path may
    // set as well.
    if (status.type() == fs::file_type::not_found) return true;
    if (ec) return false;
    // remove_all does not descend into links: a link inside the tree goes, its target stays.
    fs::remove_all(*path, ec);
    return !ec;
}

NSErrorPtr storedFileReadError(const std::string& path, const std::string& what) {
    auto denied = [&] {
        // Foundation's "no permission to read" file error.
        return NSError::make(NSCocoaErrorDomain, 257, "The file cannot be read: permission denied.", what);
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == EACCES || errno == EPERM) return denied();
        return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::missingResource),
                             "The resource's file is missing.", what);
    }
    // Tested before the open below, since opening a named pipe for reading would wait for a
    // writer.
    if (!S_ISREG(st.st_mode))
        return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::missingResource),
                             "The resource's file is missing.", what);
    // Opening is the real permission test: stat succeeds on a file whose contents may not be read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) return denied();
        return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::missingResource),
                             std::string("The resource's file cannot be read: ") + std::strerror(errno) + ".", what);
    }
    ::close(fd);
    return nullptr;
}
