// Rebuilding a library whose database is missing, empty or damaged from the
// original files it still holds. Nothing is deleted: a damaged database is
// kept beside the new one, and a folder that holds no readable media stays
// where it is.

#include "LibraryInternal.h"
#include "LibraryPaths.h"
#include "MediaFiles.h"

#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// Seconds from the start of 1970 to the start of 2001 (UTC): 11323 days of 86400 seconds.
// Subtracting it turns Unix time into absolute time.
constexpr double kUnixToAbsolute = 978307200.0;

/// The modification time of a file as absolute time.
double fileTime(const std::string& path) {
    struct stat st {};
    // A file that cannot be examined gets the current time, so the caller has a usable date in
    // either case.
    if (::stat(path.c_str(), &st) != 0) return ProcessClock::absoluteTime();
    return double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec * 1e-9 - kUnixToAbsolute;
}

/// Moves the database (and its write-ahead files) aside under a free name.
bool setAside(const std::string& database, NSErrorPtr* error) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(database, ec))) return true;
    std::string kept;
    // Takes the first free number: with .damaged-1 present the name becomes .damaged-2.
    // symlink_status also counts a dangling link as taken, which matters because rename replaces
    // an existing target.
    for (int n = 1;; ++n) {
        kept = database + ".damaged-" + std::to_string(n);
        if (!fs::exists(fs::symlink_status(kept, ec))) break;
    }
    fs::rename(database, kept, ec);
    if (ec) {
        if (error)
            *error = NSError::make(PHPhotosErrorDomain, long(PHPhotosError::internalError),
                                   "The damaged photo library database cannot be set aside.", ec.message());
        return false;
    }
    // SQLite finds these files by the database's name plus the suffix, so they must follow it to
    // the new name. Either may be absent, so a failed rename is not an error here.
    for (const char* side : {"-wal", "-shm"}) fs::rename(database + side, kept + side, ec);
    NSLog("Photo library: the old database was kept as %s", kept.c_str());
    return true;
}

}  // namespace

std::optional<FolderAsset> assetFromFolder(const std::string& folder, const std::string& root, const std::string& uuid,
                                           bool local) {
    std::string rel = root + "/" + uuid;
    auto dir = resolveInLibrary(folder, rel);
    std::error_code ec;
    // resolveInLibrary lets the last component be a link; symlink_status then reports a link
    // rather than a directory, so a linked asset folder is not read.
    if (!dir || !fs::is_directory(fs::symlink_status(*dir, ec))) return std::nullopt;
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(*dir, ec))
        if (fs::is_regular_file(e.symlink_status(ec)) && e.path().extension() != ".part")
            names.push_back(e.path().filename().string());
    // Orders by the leading number, so 2_b.jpg comes before 10_a.jpg, and by name when the numbers
    // are equal. The loop below takes the first still and movie that can be read, so this order
    // decides which files win, whatever order the directory lists them in.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::atol(a.c_str()) != std::atol(b.c_str()) ? std::atol(a.c_str()) < std::atol(b.c_str()) : a < b;
    });
    FolderAsset f;
    f.record.uuid = uuid;
    f.record.local = local;
    std::optional<PHAssetResource::Record> still, movie;
    std::optional<MediaInfo> stillInfo, movieInfo;
    for (auto& name : names) {
        std::string path = *dir + "/" + name;
        auto us = name.find('_');
        // Cuts at the first underscore only: 3_IMG_1.jpg gives IMG_1.jpg. A name without an
        // underscore, or starting with one, is kept whole.
        std::string original = us != std::string::npos && us > 0 ? name.substr(us + 1) : name;
        PHAssetResource::Record r;
        r.uniformTypeIdentifier = uniformTypeForFilename(original);
        r.originalFilename = original;
        r.fileSize = uint64_t(fs::file_size(path, ec));
        r.relativePath = rel + "/" + name;
        r.locallyAvailable = local;
        // A file of unknown type is tried as a picture too, and falls through to the movie probe
        // when that fails. The continue keeps the chosen still from being probed as a movie as
        // well.
        if (!still && !isMovieUniformType(r.uniformTypeIdentifier)) {
            if ((stillInfo = probeImageFile(path))) {
                still = r;
                continue;
            }
        }
        if (!movie && (movieInfo = probeVideoFile(path))) movie = r;
    }
    if (!still && !movie) return std::nullopt;
    std::string primary = *dir + "/" + fs::path((still ? still : movie)->relativePath).filename().string();
    // The file time of the still, or of the movie when there is no still, serves for all three
    // dates until better metadata replaces the creation date.
    f.record.addedDate = fileTime(primary);
    f.record.modificationDate = f.record.addedDate;
    f.record.creationDate = f.record.addedDate;
    if (still) {
        still->type = PHAssetResourceType::photo;
        f.record.mediaType = PHAssetMediaType::image;
        f.record.pixelWidth = stillInfo->width;
        f.record.pixelHeight = stillInfo->height;
        auto meta = readStillMetadata(primary);
        if (meta.creationDate) f.record.creationDate = meta.creationDate;
        if (meta.latitude && meta.longitude)
            f.record.location = CLLocation(*meta.latitude, *meta.longitude, meta.altitude.value_or(0));
        // The position in this list becomes the resource's index when the callers insert it, so
        // the still has index 0 and its movie index 1.
        f.resources.push_back(*still);
        if (movie) {
            movie->type = PHAssetResourceType::pairedVideo;
            f.record.mediaSubtypes |= PHAssetMediaSubtype::photoLive;
            f.resources.push_back(*movie);
        }
    } else {
        movie->type = PHAssetResourceType::video;
        f.record.mediaType = PHAssetMediaType::video;
        f.record.pixelWidth = movieInfo->width;
        f.record.pixelHeight = movieInfo->height;
        // The stored length is what can really be decoded, which for a movie cut short is less
        // than its header claims. A movie with no decodable picture is still kept, with duration
        // 0.
        f.record.duration =
            playableMovieDuration(*dir + "/" + fs::path(movie->relativePath).filename().string(), movieInfo->duration);
        if (movieInfo->frameRate >= 100) f.record.mediaSubtypes |= PHAssetMediaSubtype::videoHighFrameRate;
        f.resources.push_back(*movie);
    }
    return f;
}

// Works in a fixed order: check the folders, move the old database away, fill a new one in a
// single transaction, then open the result as a normal library. The folder check comes first so
// that a refusal leaves the database where it was.
std::shared_ptr<PHPhotoLibrary> PHPhotoLibrary::rebuildLibraryAtPath(const std::string& folder, NSErrorPtr* error) {
    // Originals behind a link that leaves the library are not ours to take in.
    for (const char* root : {"originals", "cloud"}) {
        std::error_code ec;
        // The x is a made-up child. resolveInLibrary follows links only in the parent of the last
        // component, so asking for originals/x makes it judge originals itself.
        auto dir = resolveInLibrary(folder, std::string(root) + "/x");
        if (!dir) {
            if (error)
                *error = NSError::make(PHPhotosErrorDomain, long(PHPhotosError::internalError),
                                       "The photo library's originals lie outside its folder.", folder + "/" + root);
            return nullptr;
        }
    }
    std::string database = folder + "/Photos.sqlite";
    if (!setAside(database, error)) return nullptr;
    {
        // The block limits this store's lifetime: it goes out of scope before openLibraryAtPath
        // opens the same database.
        auto store = PhotoStore::open(database, error, true);
        if (!store || !store->begin(error)) return nullptr;
        std::set<std::string> seen;
        size_t count = 0;
        // The local originals go first, so an asset present in both folders is entered once, as
        // local. A UUID enters seen only after its folder was readable, so a copy under cloud can
        // still stand in for an unreadable one under originals.
        for (auto [root, local] : {std::pair{"originals", true}, std::pair{"cloud", false}}) {
            std::error_code ec;
            std::vector<std::string> uuids;
            for (auto& e : fs::directory_iterator(folder + "/" + root, ec)) {
                auto name = e.path().filename().string();
                if (isLibraryUuid(name) && !seen.count(name))
                    uuids.push_back(name);
                else if (!seen.count(name))
                    NSLog("Photo library: %s/%s is not an asset folder; left as it is", root, name.c_str());
            }
            // Directory order is unspecified; sorting makes repeated rebuilds insert assets in the
            // same order.
            std::sort(uuids.begin(), uuids.end());
            for (auto& uuid : uuids) {
                auto found = assetFromFolder(folder, root, uuid, local);
                if (!found) {
                    NSLog("Photo library: %s/%s holds no readable photo or movie; left as it is", root, uuid.c_str());
                    continue;
                }
                seen.insert(uuid);
                // ok stops the resource loop at the first failure, so error keeps the reason of
                // that insert, and the rollback drops every asset entered so far.
                bool ok = store->insertAsset(found->record, error);
                for (size_t i = 0; ok && i < found->resources.size(); ++i)
                    ok = store->insertResource(uuid, int(i), found->resources[i], error);
                if (!ok) {
                    store->rollback();
                    return nullptr;
                }
                ++count;
            }
        }
        if (!store->commit(error)) return nullptr;
        NSLog("Photo library: rebuilt with %zu assets from %s", count, folder.c_str());
    }
    return openLibraryAtPath(folder, error);
}

// Returns the identifiers of the assets it created. The folders are read before the transaction
// begins, so slow probing and decoding does not hold it open.
std::vector<std::string> PHPhotoLibrary::recoverOriginals(NSErrorPtr* error) {
    auto& impl = *impl_;
    std::vector<std::string> made;
    if (!impl.store) {
        if (error) *error = impl.openError;
        return made;
    }
    // One recovery at a time, and never beside a change that is writing files.
    std::vector<std::string> folders;
    {
        std::lock_guard lock(impl.recoveryMutex);
        folders = impl.recoverableOriginals;
    }
    std::vector<FolderAsset> found;
    std::vector<std::string> recovered;
    for (const auto& relative : folders) {
        const auto slash = relative.find('/');
        // An entry such as cloud/<UUID> splits at its slash into root and UUID; only the root
        // originals marks the asset as local.
        const std::string root = relative.substr(0, slash), uuid = relative.substr(slash + 1);
        auto asset = assetFromFolder(impl.folder, root, uuid, root == "originals");
        if (!asset) {
            NSLog("Photo library: %s holds no readable photo or movie; left as it is", relative.c_str());
            continue;
        }
        // Added now, as far as the library is concerned; the creation date found from the metadata
        // or file time stays.
        asset->record.addedDate = ProcessClock::absoluteTime();
        found.push_back(std::move(*asset));
        recovered.push_back(relative);
    }
    auto& store = *impl.store;
    if (!store.begin(error)) return made;
    for (const auto& asset : found) {
        NSErrorPtr lookup;
        if (store.asset(asset.record.uuid, &lookup) || lookup) {  // made meanwhile by another connection
            if (lookup) {
                store.rollback();
                if (error) *error = lookup;
                return {};
            }
            // An asset that already exists is not reported as made, but its folder is in recovered
            // and so leaves the recoverable list below.
            continue;
        }
        bool ok = store.insertAsset(asset.record, error);
        for (size_t i = 0; ok && i < asset.resources.size(); ++i)
            ok = store.insertResource(asset.record.uuid, int(i), asset.resources[i], error);
        if (!ok) {
            store.rollback();
            // An empty list, not made: the identifiers gathered so far belong to rows the rollback
            // has just removed.
            return {};
        }
        made.push_back(PhotoStore::assetIdentifier(asset.record.uuid));
    }
    if (!store.commit(error)) return {};
    {
        std::lock_guard lock(impl.recoveryMutex);
        // Entries are removed by value because the lock was released meanwhile and the list may
        // have changed. Folders without readable media were not put in recovered and stay listed
        // for a later attempt.
        std::erase_if(impl.recoverableOriginals, [&](const std::string& r) {
            return std::find(recovered.begin(), recovered.end(), r) != recovered.end();
        });
    }
    NSLog("Photo library: %zu asset(s) recovered from their original files", made.size());
    if (!made.empty()) {
        std::set<std::string> touched(made.begin(), made.end());
        // New assets can change what a smart album shows, so all of them are reported as touched
        // along with the assets.
        for (auto& c : store.queryCollections(CollectionQuery::ofType(PHAssetCollectionType::smartAlbum)))
            touched.insert(PhotoStore::collectionIdentifier(c.uuid));
        impl.notify(shared_from_this(), std::move(touched));
    }
    return made;
}
