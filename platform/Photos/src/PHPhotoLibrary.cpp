/*
 * Opens a photo library folder, checks its database against the files beside it, and then serves
 * access rights, changes, observer notices and the move of originals between the local and cloud
 * folders. Opening has a fixed order: the store, the smart albums, the undoing of unfinished
 * changes, then the check of rows against files, whose findings are kept for the person to see.
 * The shared library that fails to open still exists, with an error in place of its store, so
 * methods test for the store first. Changes run on one queue and notices on another.
 */
#include "LibraryInternal.h"
#include "ChangeJournal.h"
#include "LibraryPaths.h"
#include "MediaFiles.h"

#include <Foundation/NSException.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace {

// Guards gShared and is held through the whole opening, so two threads that ask first together do
// not both open the library.
std::mutex gSharedMutex;
std::shared_ptr<PHPhotoLibrary> gShared;

const char* levelKey(PHAccessLevel level) {
    return level == PHAccessLevel::addOnly ? "authorization.addOnly" : "authorization.readWrite";
}

/// The default library's creation: smart albums exist from the start.
bool createSmartAlbums(PhotoStore& store, NSErrorPtr* error) {
    // Asked first outside a transaction, so that opening a library that already has its albums
    // writes nothing.
    if (!store.queryCollections(CollectionQuery::ofType(PHAssetCollectionType::smartAlbum)).empty()) return true;
    using S = PHAssetCollectionSubtype;
    const std::pair<S, const char*> albums[] = {
        {S::smartAlbumUserLibrary, "Recents"},
        {S::smartAlbumFavorites, "Favorites"},
        {S::smartAlbumVideos, "Videos"},
        {S::smartAlbumLivePhotos, "Live Photos"},
        {S::smartAlbumRecentlyAdded, "Recently Added"},
        {S::smartAlbumPanoramas, "Panoramas"},
        {S::smartAlbumTimelapses, "Time-lapse"},
        {S::smartAlbumSlomoVideos, "Slo-mo"},
        {S::smartAlbumSelfPortraits, "Selfies"},
        {S::smartAlbumScreenshots, "Screenshots"},
        {S::smartAlbumDepthEffect, "Portrait"},
        {S::smartAlbumAnimated, "Animated"},
        {S::smartAlbumRAW, "RAW"},
        {S::smartAlbumAllHidden, "Hidden"},
    };
    if (!store.begin(error)) return false;
    // Another connection may have made them meanwhile.
    if (!store.queryCollections(CollectionQuery::ofType(PHAssetCollectionType::smartAlbum)).empty())
        return store.commit(error);
    // All albums are made or none. The checks above only ask whether there is any smart album, so
    // a partly made set would pass for complete at each later opening; the rollback prevents that.
    for (auto& [subtype, title] : albums) {
        PHAssetCollectionRecord c;
        c.uuid = makeUUID();
        c.type = PHAssetCollectionType::smartAlbum;
        c.subtype = subtype;
        c.title = title;
        c.creationDate = ProcessClock::absoluteTime();
        if (!store.insertCollection(c, error)) {
            store.rollback();
            return false;
        }
    }
    return store.commit(error);
}

/// Keeps a small upright image of an asset that goes to the cloud, so that
/// thumbnails need no download. Best effort: without it thumbnails download.
void makePreview(PHPhotoLibrary::Impl& impl, const PHAssetRecord& asset,
                 const std::vector<PHAssetResource::Record>& resources) {
    if (resources.empty()) return;
    // The first resource stands for the asset. Its path must still lead to the original, so this
    // has to run before the files are moved.
    auto stored = impl.storedPath(resources.front().relativePath);
    if (!stored) return;
    const std::string& path = *stored;
    bool movie = asset.mediaType == PHAssetMediaType::video;
    long side = std::max(asset.pixelWidth, asset.pixelHeight);
    // Doubles while the longer side stays at or above kPreviewSide. A side five times that long
    // goes to 2 and then 4, and stops there because an eighth would be too small. Movies stay at
    // 1.
    int reduction = 1;
    while (!movie && reduction < 8 && side / (reduction * 2) >= PHPhotoLibrary::Impl::kPreviewSide) reduction *= 2;
    auto image = movie ? decodeVideoFrame(path) : decodeImageFile(path, reduction);
    if (!image) return;
    const double w = double(CGImageGetWidth(image)), h = double(CGImageGetHeight(image));
    // Capped at 1, so a picture smaller than the preview side is kept at its own size.
    const double s = std::min(1.0, double(PHPhotoLibrary::Impl::kPreviewSide) / std::max(w, h));
    auto small = resizeImage(image, std::max(1, int(w * s + 0.5)), std::max(1, int(h * s + 0.5)));
    std::error_code ec;
    fs::create_directories(impl.folder + "/previews", ec);
    writeJpegFile(small, impl.previewPath(asset.uuid));
}

/// Whether the library folder holds any original (or cloud) file folder.
bool holdsOriginals(const std::string& folder) {
    // Any entry counts, whatever its name. A root that is missing or cannot be read counts as
    // empty.
    for (const char* root : {"originals", "cloud"}) {
        std::error_code ec;
        fs::directory_iterator it(folder + "/" + root, ec);
        if (!ec && it != fs::directory_iterator()) return true;
    }
    return false;
}

NSErrorPtr damagedStore(const std::string& folder, const std::string& reason) {
    return NSError::make(
        PHPhotosErrorDomain, long(PHPhotosError::internalError),
        "The photo library's database is damaged: " + reason + ". Rebuild the library from its original files.",
        folder + "/Photos.sqlite");
}

/// Asset UUIDs named in the journals of changes still running (another
/// connection's): their folders and rows may disagree until they finish.
std::set<std::string> assetsOfRunningChanges(const std::string& folder) {
    // A journal folder that is missing gives an empty set, as no change is running then.
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder + "/journal", ec)) {
        if (entry.path().extension() != ".pending") continue;
        std::ifstream in(entry.path());
        std::string uuid, rest;
        // A line is either "<uuid> …" or "+ <uuid> …": the first word is taken, or the second when
        // the first is "+", and the rest of the line is skipped. Words that are not library uuids
        // are dropped.
        while (in >> uuid && (uuid != "+" || in >> uuid) && std::getline(in, rest))
            if (isLibraryUuid(uuid)) out.insert(uuid);
    }
    return out;
}

/// "originals/<UUID>" and "cloud/<UUID>" folders that hold at least one file.
std::vector<std::pair<std::string, std::string>> assetFolders(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> out;  // uuid, relative folder
    for (const char* root : {"originals", "cloud"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder + "/" + root, ec)) {
            const std::string name = entry.path().filename().string();
            std::error_code typeError;
            // A link is passed over, so a folder that lies elsewhere is not counted as one of the
            // library's own.
            if (!isLibraryUuid(name) || !entry.is_directory(typeError) || entry.is_symlink(typeError)) continue;
            std::error_code inner;
            fs::directory_iterator files(entry.path(), inner);
            // Empty folders are left out: a move between originals and cloud may leave one behind,
            // and it holds nothing to recover.
            if (!inner && files != fs::directory_iterator()) out.emplace_back(name, std::string(root) + "/" + name);
        }
    }
    return out;
}

/// Whether the file a stored path names is there; nullopt when that cannot be
/// told (a folder on the way that cannot be read).
std::optional<bool> storedFileExists(const std::string& folder, const std::string& relative) {
    auto path = resolveInLibrary(folder, relative);
    // A stored path that leads outside the library counts as absent, not as unknown.
    if (!path) return false;
    std::error_code ec;
    const auto status = fs::symlink_status(*path, ec);
    // Only "no such file" proves absence. Other errors give no value, so the caller does not list
    // an asset as missing because of, say, a folder it may not read.
    if (ec && ec != std::errc::no_such_file_or_directory) return std::nullopt;
    // The link itself is looked at, not its target, so a link standing in for the file counts as
    // absent.
    return fs::is_regular_file(status);
}

/// The file in the asset's own folder that a resource whose stored path leads
/// nowhere was stored as: the stored name's form "<ordinal>_<original name>",
/// else the one name that begins "<ordinal>_", else the folder's only file
/// that no other resource names. "" when none fits.
std::string relinkedPath(const std::string& folder, const std::string& assetFolder, size_t ordinal,
                         const PHAssetResource::Record& resource, const std::set<std::string>& named) {
    auto dir = resolveInLibrary(folder, assetFolder);
    if (!dir) return "";
    std::vector<std::string> free;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(*dir, ec)) {
        std::error_code typeError;
        // Links, folders and .part files are never offered as an asset's original.
        if (!fs::is_regular_file(entry.symlink_status(typeError)) || entry.path().extension() == ".part") continue;
        const std::string relative = assetFolder + "/" + entry.path().filename().string();
        // A file that another resource already names is not free, so two resources cannot end up
        // sharing one file.
        if (!named.count(relative)) free.push_back(relative);
    }
    // The underscore is part of the prefix: ordinal 1 looks for "1_", which "10_x.jpg" does not
    // begin with.
    const std::string prefix = assetFolder + "/" + std::to_string(ordinal) + "_";
    for (const auto& f : free)
        if (f == prefix + resource.originalFilename) return f;
    std::string byOrdinal;
    for (const auto& f : free)
        if (f.rfind(prefix, 0) == 0) {
            if (!byOrdinal.empty()) return "";  // two candidates: not ours to choose
            byOrdinal = f;
        }
    if (!byOrdinal.empty()) return byOrdinal;
    // A single free file is taken whatever it is called. With two or more there is no ground to
    // choose by, and the resource stays as it is.
    return free.size() == 1 ? free.front() : "";
}

/// The rows checked against the files at opening. An emptied store beside
/// asset folders is damage (refused), and so is an asset row without resource
/// rows. A folder without a row (a crash lost the
/// commit that made it) is listed as recoverable. A resource whose stored path
/// leads nowhere is pointed at its file where that is found in the asset's own
/// folder; a row none of whose files is found anywhere is kept as it is (with
/// its favourite, albums and dates) and listed, for the person to decide.
/// Assets of changes still running elsewhere are left out of all of it.
NSErrorPtr checkRowsAgainstFiles(const std::string& folder, PhotoStore& store, std::vector<std::string>& recoverable,
                                 std::vector<std::string>& missing) {
    // Read before the rows and folders, so a change that finishes between these reads is still
    // left out of the check.
    const auto running = assetsOfRunningChanges(folder);
    const auto uuids = store.assetUuids();
    const std::set<std::string> rows(uuids.begin(), uuids.end());
    const auto folders = assetFolders(folder);
    // Folders an unfinished change had made for new assets are recoverable, but no sign of an emptied store.
    const auto keptNew = ChangeJournal::keptNewAssets(folder);
    size_t unlisted = 0;
    for (const auto& [uuid, relative] : folders) {
        if (rows.count(uuid) || running.count(uuid)) continue;
        // With no rows and one folder from an unfinished change, the count stays 0 and the library
        // opens with that folder listed. A second folder of unknown origin makes it 1, and the
        // opening is refused below. Once there is at least one row, such folders are listed and
        // nothing more.
        if (!keptNew.count(uuid)) ++unlisted;
        recoverable.push_back(relative);
    }
    if (rows.empty() && unlisted > 0)
        return damagedStore(folder, "it holds no assets while the library folder holds " + std::to_string(unlisted) +
                                        " asset folder(s)");
    // Every asset is made with its resources in one transaction: a row with
    // none is damage (an emptied resources table), and every request for it
    // would fail while its files stay on disk.
    size_t withoutResources = 0;
    for (const std::string& uuid : uuids)
        if (!running.count(uuid) && store.resources(uuid).empty()) ++withoutResources;
    // One such asset is enough to refuse the opening.
    if (withoutResources > 0)
        return damagedStore(folder, std::to_string(withoutResources) + " of its " + std::to_string(uuids.size()) +
                                        " asset(s) have no resource rows");
    for (const std::string& relative : recoverable)
        NSLog("Photo library: %s has files but no row; kept, recoverable", relative.c_str());
    for (const std::string& uuid : uuids) {
        if (running.count(uuid)) continue;
        const auto resources = store.resources(uuid);
        // The lines below take the first resource, so the list must not be empty.
        if (resources.empty()) continue;
        // The first resource decides the root for the whole asset, since setAssetLocallyAvailable
        // moves an asset's files together.
        const std::string assetFolder =
            std::string(resources.front().locallyAvailable ? "originals/" : "cloud/") + uuid;
        // Starts with all stored paths, those that lead nowhere included, and grows with each file
        // found, so a file is matched to one resource at most.
        std::set<std::string> named;
        for (const auto& r : resources) named.insert(r.relativePath);
        bool anyFile = false, unknown = false;
        // Collected first and written together below, so an asset's rows are all repointed or left
        // as they were.
        std::vector<std::pair<size_t, std::string>> relinks;
        for (size_t i = 0; i < resources.size(); ++i) {
            const auto there = storedFileExists(folder, resources[i].relativePath);
            if (!there) {
                unknown = true;  // cannot tell: the row stays as it is
                continue;
            }
            if (*there) {
                anyFile = true;
                continue;
            }
            std::string found = relinkedPath(folder, assetFolder, i, resources[i], named);
            if (found.empty()) continue;
            named.insert(found);
            relinks.emplace_back(i, found);
            anyFile = true;
        }
        if (!relinks.empty()) {
            NSErrorPtr error;
            // A failure to write the new paths fails the whole opening, as openLibraryAtPath
            // returns no library for any error from here.
            if (!store.begin(&error)) return error;
            for (const auto& [ordinal, path] : relinks)
                if (!store.setResourcePath(uuid, int(ordinal), path, &error)) {
                    store.rollback();
                    return error;
                }
            if (!store.commit(&error)) return error;
            // Logged only once the commit has held. The resources list was read before, so it
            // still has the old path to name.
            for (const auto& [ordinal, path] : relinks)
                NSLog("Photo library: asset %s's file %s was found as %s", uuid.c_str(),
                      resources[ordinal].relativePath.c_str(), path.c_str());
        }
        // One file found is enough to keep the asset off the missing list, and so is one that
        // could not be checked.
        if (anyFile || unknown) continue;
        missing.push_back(PhotoStore::assetIdentifier(uuid));
        NSLog("Photo library: none of asset %s's files is there; its row is kept", uuid.c_str());
    }
    return nullptr;
}

}  // namespace

std::string makeUUID() {
    // Each thread has its own generator with its own seed, so no lock is needed.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t a = rng(), b = rng();
    // The mask clears bits 12 to 15 and puts 4 there: low bits ABCD become 4BCD, the third group.
    // In b the top two bits become 10, so F123 becomes B123, and the fourth group begins with 8,
    // 9, A or B.
    a = (a & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
    b = (b & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // variant
    // 32 digits, 4 hyphens and the closing zero.
    char s[37];
    std::snprintf(s, sizeof s, "%08X-%04X-%04X-%04X-%012llX", unsigned(a >> 32), unsigned((a >> 16) & 0xFFFF),
                  unsigned(a & 0xFFFF), unsigned(b >> 48), (unsigned long long)(b & 0xFFFFFFFFFFFFull));
    return s;
}

PHPhotoLibrary::PHPhotoLibrary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PHPhotoLibrary::~PHPhotoLibrary() = default;

std::string PHPhotoLibrary::defaultLibraryPath() { return WembleDataDirectory() + "/PhotoLibrary"; }

// Any failure returns null with the reason in error, if the caller gave one. The Impl is built
// only after all checks have passed, so a library returned from here always has a store.
std::shared_ptr<PHPhotoLibrary> PHPhotoLibrary::openLibraryAtPath(const std::string& folder, NSErrorPtr* error) {
    std::error_code ec;
    // A database that is missing or empty beside original files is reported,
    // never made anew and empty over them.
    bool hasOriginals = holdsOriginals(folder);
    // A library that has its store but not its originals folder is missing its files (moved away, or
    // on a disk not mounted): nothing is made in their place, where the folder put back would land inside.
    if (!fs::exists(folder + "/Photos.sqlite", ec)) fs::create_directories(folder + "/originals", ec);
    // Skipped when the step before failed, which keeps the first error for the message below.
    if (!ec) fs::create_directories(folder + "/cloud", ec);
    if (ec) {
        if (error)
            *error = NSError::make(PHPhotosErrorDomain, long(PHPhotosError::internalError),
                                   "The photo library folder cannot be created.", folder + ": " + ec.message());
        return nullptr;
    }
    // The last argument lets a new database be made, and it is false as soon as originals or cloud
    // holds an entry.
    auto store = PhotoStore::open(folder + "/Photos.sqlite", error, !hasOriginals);
    if (!store) return nullptr;
    if (auto damage = store->damage()) {
        if (error) *error = damagedStore(folder, *damage);
        return nullptr;
    }
    if (!createSmartAlbums(*store, error)) return nullptr;
    // Changes that never finished are undone from their journals, and nothing else.
    PhotoStore* lookup = store.get();
    // Must come before the check of rows against files: what a half-done change left behind would
    // otherwise count there as stray folders or missing files.
    if (!ChangeJournal::recover(
            folder,
            [lookup](const std::string& uuid, NSErrorPtr* e) -> std::optional<bool> {
                // The answer has three values: row there, no row, or not known. A failed lookup
                // must not pass for "no row", because recovery decides by this answer what to
                // undo.
                NSErrorPtr failure;
                auto row = lookup->asset(uuid, &failure);
                if (failure) {
                    if (e) *e = failure;
                    return std::nullopt;
                }
                return row.has_value();
            },
            error))
        return nullptr;
    std::vector<std::string> recoverable, missing;
    if (NSErrorPtr damage = checkRowsAgainstFiles(folder, *store, recoverable, missing)) {
        if (error) *error = damage;
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->folder = folder;
    impl->store = std::move(store);
    impl->recoverableOriginals = std::move(recoverable);
    impl->missingOriginals = std::move(missing);
    return std::shared_ptr<PHPhotoLibrary>(new PHPhotoLibrary(std::move(impl)));
}

// A failed opening is remembered too: later calls get the same library without a store, and no new
// attempt is made until setSharedPhotoLibrary replaces it.
std::shared_ptr<PHPhotoLibrary> PHPhotoLibrary::sharedPhotoLibrary() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) {
        NSErrorPtr error;
        std::string path = defaultLibraryPath();
        gShared = openLibraryAtPath(path, &error);
        if (!gShared) {
            // Keep the damaged file untouched; report its error on every use.
            auto impl = std::make_unique<Impl>();
            impl->folder = path;
            impl->openError = error;
            gShared = std::shared_ptr<PHPhotoLibrary>(new PHPhotoLibrary(std::move(impl)));
        }
    }
    return gShared;
}

// Passing null makes the next sharedPhotoLibrary call open the default folder again.
void PHPhotoLibrary::setSharedPhotoLibrary(std::shared_ptr<PHPhotoLibrary> library) {
    std::lock_guard lock(gSharedMutex);
    gShared = std::move(library);
}

// Null stands for the shared library, which this call may have to open first.
std::shared_ptr<PHPhotoLibrary> libraryOrShared(std::shared_ptr<PHPhotoLibrary> library) {
    return library ? library : PHPhotoLibrary::sharedPhotoLibrary();
}

// Gives no value when the path would leave the library folder; callers must test for that before
// touching the file.
std::optional<std::string> PHPhotoLibrary::Impl::storedPath(const std::string& relative) const {
    return resolveInLibrary(folder, relative);
}

const std::string& PHPhotoLibrary::path() const { return impl_->folder; }
NSErrorPtr PHPhotoLibrary::openError() const { return impl_->openError; }
std::string PHPhotoLibrary::accessExplanation() const {
    const std::string where = "On this computer, the photo library is the folder " + impl_->folder + ".";
    if (impl_->store) return where + " This user must be able to read and write it.";
    std::string why = impl_->openError ? impl_->openError->localizedDescription : "";
    // Ends the reason with a full stop where it has none, so that it does not run into the advice
    // that follows.
    if (!why.empty() && why.back() != '.') why += '.';
    return where + " It could not be opened" + (why.empty() ? "." : ": " + why) +
           " Check that the folder exists, that this user may read and write it and that its disk has room, "
           "then start the program again.";
}
// Returns a copy made under the lock, so the caller can read it while the library goes on.
std::vector<std::string> PHPhotoLibrary::recoverableOriginals() const {
    std::lock_guard lock(impl_->recoveryMutex);
    return impl_->recoverableOriginals;
}
std::vector<std::string> PHPhotoLibrary::assetsWithMissingOriginals() const {
    std::lock_guard lock(impl_->recoveryMutex);
    return impl_->missingOriginals;
}

void PHPhotoLibrary::setBusyTimeoutMilliseconds(int ms) {
    if (impl_->store) impl_->store->setBusyTimeout(ms);
}

// ---- Authorisation ----

PHAuthorizationStatus PHPhotoLibrary::statusForAccessLevel(PHAccessLevel level) const {
    // Without a store no status can be read, and asking the person would not help, so access
    // counts as restricted.
    if (!impl_->store) return PHAuthorizationStatus::restricted;
    auto read = [&](PHAccessLevel l) {
        auto v = impl_->store->meta(levelKey(l));
        if (!v) return PHAuthorizationStatus::notDetermined;
        // Text that is not a number reads as 0, and a number outside 0 to 4 is not cast but
        // treated as never asked.
        int n = std::atoi(v->c_str());
        return n >= 0 && n <= 4 ? PHAuthorizationStatus(n) : PHAuthorizationStatus::notDetermined;
    };
    auto status = read(level);
    // Read-write access includes adding.
    if (level == PHAccessLevel::addOnly && status == PHAuthorizationStatus::notDetermined) {
        // Reached only when adding was never decided for itself. Limited reading gives full
        // adding, while a stored refusal to add stands even beside authorised reading and writing.
        auto rw = read(PHAccessLevel::readWrite);
        if (rw == PHAuthorizationStatus::authorized || rw == PHAuthorizationStatus::limited)
            return PHAuthorizationStatus::authorized;
    }
    return status;
}

// Stored as a decimal number that readAllowed, limited and writeRefusal read anew at each call, so
// a new status applies from the next fetch or change on.
void PHPhotoLibrary::setAuthorizationStatus(PHAccessLevel level, PHAuthorizationStatus status) {
    if (impl_->store) impl_->store->setMeta(levelKey(level), std::to_string(int(status)), nullptr);
}

// The answer is used for a level that is still undetermined; a status already stored is not asked
// about again.
void PHPhotoLibrary::setAuthorizationPromptAnswer(PHAuthorizationStatus answer) { impl_->promptAnswer = int(answer); }

// The handler is called on the notify queue, even when the status is already known.
void PHPhotoLibrary::requestAccessLevel(PHAccessLevel level, std::function<void(PHAuthorizationStatus)> handler) {
    auto self = shared_from_this();
    impl_->notifyQueue.post([self, level, handler = std::move(handler)]() mutable {
        auto status = self->statusForAccessLevel(level);
        if (status == PHAuthorizationStatus::notDetermined && self->impl_->store) {
            status = PHAuthorizationStatus(self->impl_->promptAnswer.load());
            // An undetermined answer is not stored, so the next request asks again.
            if (status != PHAuthorizationStatus::notDetermined) self->setAuthorizationStatus(level, status);
        }
        // Let go before answering: a caller that releases the library once
        // answered then holds the last reference, and its release closes the store.
        self.reset();
        if (handler) handler(status);
    });
}

PHAuthorizationStatus PHPhotoLibrary::authorizationStatus() {
    return sharedPhotoLibrary()->statusForAccessLevel(PHAccessLevel::readWrite);
}
PHAuthorizationStatus PHPhotoLibrary::authorizationStatusForAccessLevel(PHAccessLevel level) {
    return sharedPhotoLibrary()->statusForAccessLevel(level);
}
void PHPhotoLibrary::requestAuthorization(std::function<void(PHAuthorizationStatus)> handler) {
    sharedPhotoLibrary()->requestAccessLevel(PHAccessLevel::readWrite, std::move(handler));
}
void PHPhotoLibrary::requestAuthorizationForAccessLevel(PHAccessLevel level,
                                                        std::function<void(PHAuthorizationStatus)> handler) {
    sharedPhotoLibrary()->requestAccessLevel(level, std::move(handler));
}

// Refuses only on a stored denied or restricted status. A library whose access was never asked for
// can be read, and so can a limited one, where the fetches narrow the result through limited().
bool PHPhotoLibrary::Impl::readAllowed() const {
    if (!store) return false;
    auto v = store->meta(levelKey(PHAccessLevel::readWrite));
    int n = v ? std::atoi(v->c_str()) : 0;
    return n != int(PHAuthorizationStatus::denied) && n != int(PHAuthorizationStatus::restricted);
}

bool PHPhotoLibrary::Impl::limited() const {
    if (!store) return false;
    auto v = store->meta(levelKey(PHAccessLevel::readWrite));
    return v && std::atoi(v->c_str()) == int(PHAuthorizationStatus::limited);
}

void PHPhotoLibrary::Impl::notify(const std::shared_ptr<PHPhotoLibrary>& self, std::set<std::string> touched) {
    // The generation goes up for each change, whether or not anyone is listening.
    auto change = std::make_shared<PHChange>(self, std::move(touched), ++generation);
    std::vector<std::shared_ptr<PHPhotoLibraryChangeObserver>> targets;
    {
        // Live observers are copied under the lock and called later without it, so an observer may
        // register or unregister from within its own callback. The copies keep each one alive
        // until it has been told.
        std::lock_guard lock(observersMutex);
        for (auto& w : observers)
            if (auto o = w.lock()) targets.push_back(o);
    }
    if (targets.empty()) return;  // the change (and the library it holds) is not kept for nobody
    notifyQueue.post([targets = std::move(targets), change] {
        for (auto& o : targets) o->photoLibraryDidChange(change);
    });
}

// Replaces the whole selection in one transaction. If the old one was A and B and the new one is B
// and C, then A, B and C are all reported as touched.
bool PHPhotoLibrary::setLimitedLibrarySelection(const std::vector<std::string>& localIdentifiers, NSErrorPtr* error) {
    auto& store = impl_->store;
    if (!store) {
        if (error) *error = impl_->openError;
        return false;
    }
    // What a limited library shows changes: every asset in or out of it counts as touched.
    std::set<std::string> touched;
    AssetQuery before;
    before.limitedToSelection = true;
    before.options.includeHiddenAssets = true;
    // Must be read before clearSelection, after which the assets that drop out could no longer be
    // found.
    for (auto& r : store->queryAssets(before)) touched.insert(PhotoStore::assetIdentifier(r.uuid));
    if (!store->begin(error)) return false;
    if (!store->clearSelection(error)) {
        store->rollback();
        return false;
    }
    for (auto& id : localIdentifiers) {
        auto uuid = PhotoStore::uuidOfIdentifier(id);
        // An identifier with no asset is passed over and does not fail the call.
        if (!store->asset(uuid)) continue;
        if (!store->addToSelection(uuid, error)) {
            store->rollback();
            return false;
        }
        touched.insert(PhotoStore::assetIdentifier(uuid));
    }
    if (!store->commit(error)) return false;
    // An album shows only selected assets to a limited library, so the contents of any album may
    // have changed.
    for (auto& c : store->queryCollections(CollectionQuery{})) touched.insert(PhotoStore::collectionIdentifier(c.uuid));
    impl_->notify(shared_from_this(), std::move(touched));
    return true;
}

// Null means that writing may go on. Either level is enough, as adding is a write too: with
// reading and writing denied but adding never decided, there is no refusal here.
NSErrorPtr PHPhotoLibrary::Impl::writeRefusal() const {
    if (!store) return openError;
    auto blocked = [&](PHAccessLevel l) {
        auto v = store->meta(levelKey(l));
        int n = v ? std::atoi(v->c_str()) : 0;
        // Returns the blocking status itself and not just true, so that the error below can tell
        // restricted from denied.
        return n == int(PHAuthorizationStatus::denied) || n == int(PHAuthorizationStatus::restricted) ? n : 0;
    };
    int rw = blocked(PHAccessLevel::readWrite), add = blocked(PHAccessLevel::addOnly);
    if (!rw || !add) return nullptr;
    bool restricted = rw == int(PHAuthorizationStatus::restricted);
    return NSError::make(
        PHPhotosErrorDomain, long(restricted ? PHPhotosError::accessRestricted : PHPhotosError::accessUserDenied),
        restricted ? "Access to the photo library is restricted." : "Access to the photo library was denied.");
}

// ---- Changes ----

void PHPhotoLibrary::performChanges(std::function<void()> changeBlock,
                                    std::function<void(bool, NSErrorPtr)> completionHandler) {
    auto self = shared_from_this();
    impl_->changeQueue.post([self, block = std::move(changeBlock), done = std::move(completionHandler)]() mutable {
        auto [ok, error] = self->impl_->runChange(block, self);
        // Let go of the library (and what the block held) before the caller hears of it.
        block = nullptr;
        // The handler may release the caller's last reference. With this one gone first, the
        // library closes at that moment and not at some later time on the queue.
        self.reset();
        if (done) done(ok, error);
    });
}

bool PHPhotoLibrary::performChangesAndWait(std::function<void()> changeBlock, NSErrorPtr* error) {
    // The change would wait in the queue behind the very block that is waiting for it, and neither
    // would ever end.
    if (impl_->changeQueue.isCurrent())
        throw NSException(NSInternalInconsistencyException, "performChangesAndWait called inside a change block");
    std::promise<std::pair<bool, NSErrorPtr>> promise;
    auto future = promise.get_future();
    // The promise can be held by reference because this call does not return before the handler
    // has set it.
    performChanges(std::move(changeBlock), [&promise](bool ok, NSErrorPtr e) { promise.set_value({ok, e}); });
    auto [ok, e] = future.get();
    if (error) *error = e;
    return ok;
}

// Observers are held weakly: registering does not keep one alive, and registering the same one
// twice still gives one notice per change.
void PHPhotoLibrary::registerChangeObserver(const std::shared_ptr<PHPhotoLibraryChangeObserver>& observer) {
    if (!observer) return;
    std::lock_guard lock(impl_->observersMutex);
    for (auto& w : impl_->observers)
        if (w.lock() == observer) return;
    impl_->observers.push_back(observer);
}

void PHPhotoLibrary::unregisterChangeObserver(const std::shared_ptr<PHPhotoLibraryChangeObserver>& observer) {
    std::lock_guard lock(impl_->observersMutex);
    std::erase_if(impl_->observers, [&](auto& w) {
        auto s = w.lock();
        // Entries whose observer is gone are cleared out in the same pass.
        return !s || s == observer;
    });
}

// ---- Not-local assets ----

bool PHPhotoLibrary::setAssetLocallyAvailable(const std::string& localIdentifier, bool available, NSErrorPtr* error) {
    auto fail = [&](PHPhotosError code, const std::string& text) {
        if (error) *error = NSError::make(PHPhotosErrorDomain, long(code), text, localIdentifier);
        return false;
    };
    if (!impl_->store) return fail(PHPhotosError::internalError, "The photo library is not open.");
    auto uuid = PhotoStore::uuidOfIdentifier(localIdentifier);
    NSErrorPtr lookupError;
    auto asset = impl_->store->asset(uuid, &lookupError);
    if (lookupError) {
        if (error) *error = lookupError;
        return false;
    }
    if (!asset) return fail(PHPhotosError::identifierNotFound, "No such asset.");
    // Asking for the state the asset is already in succeeds without touching a file.
    if (asset->local == available) return true;
    auto resources = impl_->store->resources(uuid);
    // Must come before the moves, while the stored paths still lead to the original.
    if (!available) makePreview(*impl_, *asset, resources);
    std::string fromRoot = available ? "cloud/" : "originals/", toRoot = available ? "originals/" : "cloud/";
    std::vector<std::string> newPaths;
    std::vector<std::pair<std::string, std::string>> moved;
    // Only files recorded in moved are taken back, and each is recorded after its rename
    // succeeded.
    auto undo = [&] {
        std::error_code ec;
        for (auto& [from, to] : moved) fs::rename(to, from, ec);
    };
    for (auto& r : resources) {
        std::string rel = r.relativePath;
        // "originals/<UUID>/0_a.jpg" becomes "cloud/<UUID>/0_a.jpg". A path that does not begin
        // with the old root is kept, and its rename onto itself changes nothing.
        if (rel.rfind(fromRoot, 0) == 0) rel = toRoot + rel.substr(fromRoot.size());
        std::error_code ec;
        auto fromPath = impl_->storedPath(r.relativePath), toPath = impl_->storedPath(rel);
        if (!fromPath || !toPath) {
            undo();
            return fail(PHPhotosError::invalidResource, "The asset's stored file lies outside the library.");
        }
        const std::string &from = *fromPath, &to = *toPath;
        fs::create_directories(fs::path(to).parent_path(), ec);
        // Replaces the error of the line before: if the folder could not be made, this rename
        // fails and reports it.
        fs::rename(from, to, ec);
        if (ec) {
            undo();
            return fail(PHPhotosError::missingResource, "The asset's file cannot be moved: " + ec.message());
        }
        moved.emplace_back(from, to);
        newPaths.push_back(rel);
    }
    if (!impl_->store->setResourcesLocation(uuid, available, newPaths, error)) {
        undo();
        return false;
    }
    std::error_code ec;
    // remove deletes a folder only when it is empty, so any other file left in it stays.
    if (auto emptied = impl_->storedPath(fromRoot + uuid)) fs::remove(*emptied, ec);  // the emptied folder
    return true;
}

// Set under the lock because an optional number cannot be swapped atomically; no value clears the
// setting.
void PHPhotoLibrary::setSimulatedDownloadFailure(std::optional<double> atFraction) {
    std::lock_guard lock(impl_->downloadMutex);
    impl_->downloadFailureAt = atFraction;
}

// Zero or a negative count becomes 1, so a download has at least one chunk.
void PHPhotoLibrary::setSimulatedDownloadChunkCount(int chunks) { impl_->downloadChunks = std::max(chunks, 1); }

// A negative time becomes 0.
void PHPhotoLibrary::setSimulatedDownloadChunkSeconds(double seconds) {
    impl_->downloadChunkSeconds = std::max(seconds, 0.0);
}
