/*
 * Notes on disk which files a change writes, so that a change that never finished can be undone at
 * the next opening. begin() creates a locked file, the record methods append one synced line each,
 * and finish() deletes it; a journal dropped without finish() stays behind. recover() reads such
 * leftovers and asks whether an asset has its row: if so its files stay, otherwise they are
 * removed or, in a new asset's folder, kept and listed. The file lock is what tells a running
 * change from a dead one.
 */
#include "ChangeJournal.h"

#include "LibraryPaths.h"

#include <Photos/PhotosTypes.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kJournalFolder = "journal";
constexpr const char* kSuffix = ".pending";
// Lives in the journal folder but does not end in .pending, so recover() does not take it for a
// journal.
constexpr const char* kKeptNewAssets = "kept-new-assets";

NSErrorPtr journalError(const std::string& what, int err) {
    return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::internalError),
                         "The photo library's change journal cannot be written.", what + ": " + std::strerror(err));
}

std::string randomToken() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(rng()));
    return s;
}

/// Only the shapes of path a change writes are honoured: an asset's own
/// folder or preview, and partial files inside an asset's folder.
bool honoured(const std::string& owner, const std::string& rel) {
    // The path comes from a file that may be cut off, and a match may lead to deletion, so the
    // whole shape must fit. For owner "-" it needs three parts, as in originals, a UUID and
    // a.part; the asset folder alone is refused.
    if (owner != "-")
        return isLibraryUuid(owner) &&
               (rel == "originals/" + owner || rel == "cloud/" + owner || rel == "previews/" + owner + ".jpg");
    fs::path p(rel);
    std::vector<std::string> parts;
    for (auto& c : p) parts.push_back(c.string());
    return parts.size() == 3 && (parts[0] == "originals" || parts[0] == "cloud") && isLibraryUuid(parts[1]) &&
           p.extension() == ".part";
}

}  // namespace

std::unique_ptr<ChangeJournal> ChangeJournal::begin(const std::string& folder, NSErrorPtr* error) {
    auto dir = resolveInLibrary(folder, kJournalFolder);
    std::error_code ec;
    if (dir) fs::create_directories(*dir, ec);
    if (!dir || ec) {
        if (error) *error = journalError(folder + "/" + kJournalFolder, ec ? ec.value() : ENOTDIR);
        return nullptr;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string path = *dir + "/" + randomToken() + kSuffix;
        // O_EXCL turns a name already taken into EEXIST, which draws a new token, up to eight
        // tries, instead of sharing another change's journal.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
            // Saved first, because close() and unlink() may overwrite errno.
            int err = errno;
            if (fd >= 0) ::close(fd), ::unlink(path.c_str());
            if (error) *error = journalError(path, err);
            return nullptr;
        }
        // The folder entry itself must survive a crash.
        int dfd = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) ::fsync(dfd), ::close(dfd);
        return std::unique_ptr<ChangeJournal>(new ChangeJournal(path, fd));
    }
    if (error) *error = journalError(*dir, EEXIST);
    return nullptr;
}

// Closing also gives up the lock, which is what lets recover() take the file.
ChangeJournal::~ChangeJournal() {
    if (fd_ >= 0) ::close(fd_);  // unfinished: kept, replayed on the next opening
}

bool ChangeJournal::append(const std::string& line, NSErrorPtr* error) {
    std::string text = line + "\n";
    const char* p = text.data();
    size_t left = text.size();
    // write() may take only part of the text, so the rest is sent again; a result of 0 is reported
    // as ENOSPC instead of being retried forever.
    while (left) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = journalError(path_, n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    // Success is reported only after the sync, so a caller that records a path before writing to
    // it can count on finding the line after a crash.
    if (::fdatasync(fd_) != 0) {
        if (error) *error = journalError(path_, errno);
        return false;
    }
    return true;
}

bool ChangeJournal::recordAssetPath(const std::string& uuid, const std::string& relativePath, NSErrorPtr* error) {
    // A newline in the path would be read back as the start of a second record.
    if (!isLibraryUuid(uuid) || relativePath.find('\n') != std::string::npos) {
        if (error) *error = journalError(relativePath, EINVAL);
        return false;
    }
    return append(uuid + " " + relativePath, error);
}

bool ChangeJournal::recordNewAssetFolder(const std::string& uuid, const std::string& relativePath, NSErrorPtr* error) {
    if (!isLibraryUuid(uuid) || relativePath != "originals/" + uuid) {
        if (error) *error = journalError(relativePath, EINVAL);
        return false;
    }
    // The leading + marks a folder whose contents recover() keeps; lines from recordAssetPath()
    // carry no mark, and their paths are removed if the asset has no row.
    return append("+ " + uuid + " " + relativePath, error);
}

bool ChangeJournal::recordPartialFile(const std::string& relativePath, NSErrorPtr* error) {
    if (relativePath.find('\n') != std::string::npos) {
        if (error) *error = journalError(relativePath, EINVAL);
        return false;
    }
    return append("- " + relativePath, error);
}

void ChangeJournal::finish() {
    // A second call does nothing. The file is removed while the lock is still held, so recover()
    // cannot replay a change that has just finished.
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

// Returns true also when there is nothing to replay. false means assetExists gave no answer; that
// journal and those not yet reached stay for the next attempt.
bool ChangeJournal::recover(const std::string& folder, const AssetLookup& assetExists, NSErrorPtr* error) {
    auto dir = resolveInLibrary(folder, kJournalFolder);
    std::error_code ec;
    if (!dir || !fs::is_directory(fs::symlink_status(*dir, ec))) return true;
    std::vector<fs::path> journals;
    // Collected first, because the loop below deletes journals from the folder being listed.
    for (auto& entry : fs::directory_iterator(*dir, ec))
        if (entry.path().extension() == kSuffix && entry.is_regular_file(ec) && !entry.is_symlink(ec))
            journals.push_back(entry.path());
    for (auto& path : journals) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // A running change (in this process or another) holds its journal.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        std::ifstream in(path);
        std::string line;
        bool replayed = true;
        while (std::getline(in, line)) {
            // "+ U originals/U" splits here into + and "U originals/U", and once more below into
            // owner U and its folder.
            auto space = line.find(' ');
            if (space == std::string::npos) continue;  // a line cut off by the crash
            std::string owner = line.substr(0, space), rel = line.substr(space + 1);
            // A new asset's folder: what the change had put in it is the person's photo or movie.
            const bool newAsset = owner == "+";
            if (newAsset) {
                space = rel.find(' ');
                if (space == std::string::npos) continue;
                owner = rel.substr(0, space);
                rel = rel.substr(space + 1);
                if (rel != "originals/" + owner) continue;
            }
            if (!honoured(owner, rel)) continue;
            // An existing row means the change was committed, so its files stay. Partial files
            // have no owner to look up and are removed without asking.
            if (owner != "-") {
                auto exists = assetExists(owner, error);
                if (!exists) {
                    replayed = false;
                    break;
                }
                if (*exists) continue;
            }
            if (newAsset) {
                // Kept for the person when it holds anything; only an empty folder goes.
                auto path = resolveInLibrary(folder, rel);
                if (!path || !fs::is_directory(fs::symlink_status(*path, ec))) continue;
                if (fs::is_empty(*path, ec)) {
                    if (!ec) fs::remove(*path, ec);
                    continue;
                }
                if (auto list = resolveInLibrary(folder, std::string(kJournalFolder) + "/" + kKeptNewAssets)) {
                    // An identifier can be listed twice if this journal is replayed again;
                    // keptNewAssets() returns a set, which drops the repeat.
                    std::ofstream(*list, std::ios::app) << owner << "\n";
                }
                continue;
            }
            removeInLibrary(folder, rel);
        }
        // Deleted once its lines are dealt with. After a failed lookup it stays, and the next
        // replay starts again from its first line.
        if (replayed) ::unlink(path.c_str());
        ::close(fd);
        if (!replayed) return false;
    }
    return true;
}

// Names the new assets' folders that recover() left in place. Lines that are not a UUID are
// dropped, a missing list gives an empty set, and reading does not clear the list.
std::set<std::string> ChangeJournal::keptNewAssets(const std::string& folder) {
    std::set<std::string> kept;
    auto list = resolveInLibrary(folder, std::string(kJournalFolder) + "/" + kKeptNewAssets);
    if (!list) return kept;
    std::ifstream in(*list);
    std::string line;
    while (std::getline(in, line))
        if (isLibraryUuid(line)) kept.insert(line);
    return kept;
}
