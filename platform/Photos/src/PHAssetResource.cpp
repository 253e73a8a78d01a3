// Resources, the resource manager and the simulated download of originals
// kept in the library's cloud folder.

#include "ChangeJournal.h"
#include "LibraryInternal.h"
#include "LibraryPaths.h"

#include <Foundation/NSException.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>
#include <map>

namespace fs = std::filesystem;

// A key other than the four tested here gives a default-constructed Plist rather than an
// exception, so a misspelt key goes unreported.
Plist PHAssetResource::valueForKey(const std::string& key) const {
    if (key == "fileSize") return Plist(static_cast<unsigned long long>(r_.fileSize));
    if (key == "locallyAvailable") return Plist(r_.locallyAvailable);
    if (key == "originalFilename") return Plist(r_.originalFilename);
    if (key == "uniformTypeIdentifier") return Plist(r_.uniformTypeIdentifier);
    return Plist();
}

// A null asset or a library without an open store gives an empty list, with no error to tell that
// apart from an asset that has no resources.
std::vector<PHAssetResourceRef> PHAssetResource::assetResourcesForAsset(const PHAssetRef& asset) {
    std::vector<PHAssetResourceRef> out;
    if (!asset) return out;
    auto lib = libraryOrShared(asset->photoLibrary());
    if (!lib->impl().store) return out;
    for (auto& r : lib->impl().store->resources(PhotoStore::uuidOfIdentifier(asset->localIdentifier())))
        out.push_back(std::make_shared<PHAssetResource>(std::move(r), lib));
    return out;
}

// Copies the files of one asset to ".part" files under "originals/", renames them once all are
// complete, then points the store at them and drops the cloud copy. A null return means success,
// also when the asset was already local and nothing was copied. When `progress` returns false the
// download ends with userCancelled.
NSErrorPtr downloadAssetOriginals(const std::shared_ptr<PHPhotoLibrary>& library, const std::string& uuid,
                                  const std::function<bool(double)>& progress) {
    auto& impl = library->impl();
    if (!impl.store) return impl.openError;
    // Downloads of one library run one at a time. A second caller for the same asset waits here
    // and then finds it local below, so the files are not copied twice. The lock is held to the
    // end, so `progress` is called under it.
    std::lock_guard run(impl.downloadRunMutex);
    NSErrorPtr lookupError;
    auto asset = impl.store->existingAsset(uuid, &lookupError);
    if (!asset) return lookupError;
    if (asset->local) return nullptr;
    auto resources = impl.store->resources(uuid);
    std::optional<double> failAt;
    {
        // The failure point is copied once, so changing it affects the next download and not this
        // one.
        std::lock_guard lock(impl.downloadMutex);
        failAt = impl.downloadFailureAt;
    }
    int chunks = impl.downloadChunks;

    auto outside = [] {
        return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::invalidResource),
                             "The asset's stored file lies outside the library.");
    };
    // This pass sizes each source before anything is written: a missing original is reported with
    // nothing to undo, and `total` is needed up front to place the chunk boundaries.
    uint64_t total = 0;
    std::vector<std::string> sourcePaths;
    for (auto& r : resources) {
        auto source = impl.storedPath(r.relativePath);
        if (!source) return outside();
        sourcePaths.push_back(*source);
        std::error_code ec;
        auto size = fs::file_size(*source, ec);
        if (ec)
            return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::missingResource),
                                 "The asset's original is missing from the cloud.", r.originalFilename);
        total += size;
    }
    // The partial files are journalled, so that a download cut off by the
    // process's end leaves nothing behind once the library opens again.
    NSErrorPtr journalError;
    auto journal = ChangeJournal::begin(impl.folder, &journalError);
    if (!journal) return journalError;
    std::vector<std::string> finalPaths, partPaths;
    // Usable at any stage after the journal has begun: `partPaths` holds just the files prepared
    // so far, and removing one that was not yet created is no error. The journal is finished last,
    // so that the entries outlive the files they describe.
    auto cleanup = [&] {
        std::error_code ec;
        for (auto& p : partPaths) fs::remove(p, ec);
        journal->finish();
    };
    for (auto& r : resources) {
        std::string rel = r.relativePath;
        // The 6 is the length of "cloud/": "cloud/A/x.jpg" becomes "originals/A/x.jpg". A path
        // with another prefix keeps its place.
        if (rel.rfind("cloud/", 0) == 0) rel = "originals/" + rel.substr(6);
        auto target = impl.storedPath(rel + ".part");
        if (!target) {
            cleanup();
            return outside();
        }
        // The entry must be written before the copy loop creates the file; in the other order, a
        // process ending between the two would leave a file that no journal names.
        if (!journal->recordPartialFile(rel + ".part", &journalError)) {
            cleanup();
            return journalError;
        }
        // The two lists run parallel to `resources`: `finalPaths` holds library-relative paths for
        // the store, `partPaths` full paths for the file system.
        finalPaths.push_back(rel);
        partPaths.push_back(*target);
        std::error_code ec;
        fs::create_directories(fs::path(partPaths.back()).parent_path(), ec);
    }
    // Rounded up, so that there are at most `chunks` steps: 10 bytes in 4 chunks give (10 + 3) / 4
    // = 3 bytes each, with boundaries at 3, 6, 9 and 10. The minimum of 1 keeps the remainder
    // below from dividing by zero when all files are empty.
    uint64_t chunkBytes = std::max<uint64_t>(1, (total + uint64_t(chunks) - 1) / uint64_t(chunks));
    // Counts bytes over all files, not per file, so a chunk may begin in one file and end in the
    // next.
    uint64_t done = 0;
    std::vector<char> buffer;
    for (size_t i = 0; i < resources.size(); ++i) {
        std::ifstream in(sourcePaths[i], std::ios::binary);
        std::ofstream out(partPaths[i], std::ios::binary | std::ios::trunc);
        if (!in || !out) {
            cleanup();
            return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::networkError),
                                 "The asset could not be downloaded.", resources[i].originalFilename);
        }
        for (;;) {
            // Fill up to the next chunk boundary of the whole download.
            uint64_t want = chunkBytes - (done % chunkBytes);
            // With 3-byte chunks and files of 4 and 6 bytes, the first file yields 3 bytes and
            // then 1. The second starts with want = 3 - 4 % 3 = 2, which brings `done` to the
            // boundary at 6.
            buffer.resize(size_t(want));
            in.read(buffer.data(), std::streamsize(want));
            auto got = uint64_t(in.gcount());
            if (got == 0) break;
            out.write(buffer.data(), std::streamsize(got));
            done += got;
            // A short read at the end of a file reports nothing unless it also ends the download
            // or lands on a boundary.
            if (done % chunkBytes != 0 && done != total) continue;
            // Whole chunks, so that the reported fractions are k / chunks.
            double fraction = done == total ? 1.0 : double(done / chunkBytes) / double(chunks);
            // Tested before `progress` is called, so the failing fraction is not reported: with 4
            // chunks and a failure at 0.5, the caller hears 0.25 and then gets the error.
            if (failAt && fraction >= *failAt) {
                out.close();
                cleanup();
                return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::networkError),
                                     "The network connection was lost while downloading the asset.");
            }
            // Read anew for each chunk, so a changed delay takes effect in a running download.
            if (const double wait = impl.downloadChunkSeconds.load(); wait > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            if (progress && !progress(fraction)) {
                out.close();
                cleanup();
                return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::userCancelled),
                                     "The download was cancelled.");
            }
        }
        if (!out.good()) {
            cleanup();
            return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::notEnoughSpace),
                                 "The downloaded asset cannot be stored.");
        }
    }
    // With no bytes to copy, the loop above breaks before its first report, so completion is
    // reported here. The answer is ignored, as nothing is left to cancel.
    if (total == 0 && progress) progress(1.0);
    // Renaming waits until every file has been copied, so a final name does not appear for a
    // half-written file. The 5 is the length of ".part".
    for (size_t i = 0; i < resources.size(); ++i) {
        std::error_code ec;
        fs::rename(partPaths[i], partPaths[i].substr(0, partPaths[i].size() - 5), ec);
        if (ec) {
            cleanup();
            return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::internalError),
                                 "The downloaded asset cannot be stored.", ec.message());
        }
    }
    NSErrorPtr error;
    // The store is updated after the renames, so that the paths it records already exist. If it
    // refuses, the renamed files are removed and the cloud copy is still there for another
    // attempt.
    if (!impl.store->setResourcesLocation(uuid, true, finalPaths, &error)) {
        std::error_code ec;
        for (auto& p : partPaths) fs::remove(p.substr(0, p.size() - 5), ec);
        journal->finish();
        return error;
    }
    // This must follow the store's update: until then its records still point at the cloud files.
    removeInLibrary(impl.folder, "cloud/" + uuid);
    journal->finish();
    return nullptr;
}

// ---- The resource manager ----

namespace {

std::mutex gRequestsMutex;
// Flags of the data requests that have not ended, guarded by `gRequestsMutex`. Each flag is shared
// with its task, which can go on reading it after the entry is erased.
std::map<PHAssetResourceDataRequestID, std::shared_ptr<std::atomic<bool>>> gRequests;
std::atomic<PHAssetResourceDataRequestID> gNextRequest{1};

WorkQueue& resourceQueue() {
    static WorkQueue queue(2);
    return queue;
}

// Makes the resource's file available locally, downloading the whole asset if need be, and puts
// its path in `path`. A null return means the file can be used. `cancelled` is looked at during a
// download, at chunk boundaries; for a local asset it is left to the caller.
NSErrorPtr prepareResource(const PHAssetResourceRef& resource, const PHAssetResourceRequestOptions& options,
                           const std::atomic<bool>& cancelled, std::string* path) {
    auto lib = libraryOrShared(resource->photoLibrary());
    auto uuid = PhotoStore::uuidOfIdentifier(resource->assetLocalIdentifier());
    auto& impl = lib->impl();
    if (!impl.store) return impl.openError;
    NSErrorPtr lookupError;
    auto asset = impl.store->existingAsset(uuid, &lookupError);
    if (!asset) return lookupError;
    if (!asset->local) {
        if (!options.networkAccessAllowed)
            return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::networkAccessRequired),
                                 "The resource is in the cloud and network access is not allowed.");
        auto error = downloadAssetOriginals(lib, uuid, [&](double p) {
            if (cancelled) return false;
            if (options.progressHandler) options.progressHandler(p);
            return true;
        });
        if (error) return error;
    }
    // The records are fetched again and matched by type because a download moves the files: the
    // path known to the caller's `resource` may still be the one under "cloud/".
    for (auto& r : impl.store->resources(uuid))
        if (r.type == resource->type()) {
            auto stored = impl.storedPath(r.relativePath);
            if (!stored)
                return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::invalidResource),
                                     "The resource's stored file lies outside the library.", r.originalFilename);
            *path = *stored;
            return storedFileReadError(*path, r.originalFilename);
        }
    return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::missingResource), "The resource no longer exists.");
}

}  // namespace

PHAssetResourceManager& PHAssetResourceManager::defaultManager() {
    static PHAssetResourceManager manager;
    return manager;
}

// Returns the id at once; the work, the handlers and any error come from the posted task. A null
// resource throws here instead.
PHAssetResourceDataRequestID PHAssetResourceManager::requestDataForAssetResource(
    const PHAssetResourceRef& resource, const PHAssetResourceRequestOptions& options,
    std::function<void(const NSData&)> dataReceivedHandler, std::function<void(NSErrorPtr)> completionHandler) {
    if (!resource) throw NSException(NSInvalidArgumentException, "requestDataForAssetResource: no resource");
    auto id = gNextRequest++;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(gRequestsMutex);
        // Registered before the task is posted. Otherwise a quick task could erase its id first,
        // and the entry added afterwards would stay for good.
        gRequests[id] = cancelled;
    }
    // The init capture makes a non-const copy of `resource`, which the task needs in order to
    // reset it.
    resourceQueue().post([=, resource = resource]() mutable {
        std::string path;
        NSErrorPtr error = prepareResource(resource, options, *cancelled, &path);
        resource.reset();  // the library is let go before the caller hears the request ended
        if (!error) {
            std::ifstream in(path, std::ios::binary);
            NSData chunk(1 << 20);
            // Data comes in pieces of up to 1 MiB: a file of 2.5 MiB gives two full pieces and one
            // of 524288 bytes. An empty file gives no piece, just the completion.
            while (in && !*cancelled) {
                in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(chunk.size()));
                auto got = size_t(in.gcount());
                if (got == 0) break;
                if (dataReceivedHandler) dataReceivedHandler(NSData(chunk.begin(), chunk.begin() + long(got)));
            }
            // Reaching the end of the file also sets the fail bit, so bad() is what singles out a
            // read error.
            if (in.bad())
                error = NSError::make(PHPhotosErrorDomain, long(PHPhotosError::missingResource),
                                      "The resource's file cannot be read.");
        }
        // An error that came first is kept; cancellation replaces success alone, even if the data
        // had all been delivered.
        if (*cancelled && !error)
            error =
                NSError::make(PHPhotosErrorDomain, long(PHPhotosError::userCancelled), "The request was cancelled.");
        {
            // Erased before the completion handler runs, and the lock is released too, so the
            // handler may itself start or cancel requests.
            std::lock_guard lock(gRequestsMutex);
            gRequests.erase(id);
        }
        if (completionHandler) completionHandler(error);
    });
    return id;
}

// Gives out no id, so a write cannot be cancelled: `never` stays false and is there to satisfy
// prepareResource.
void PHAssetResourceManager::writeDataForAssetResource(const PHAssetResourceRef& resource, const NSURL& fileURL,
                                                       const PHAssetResourceRequestOptions& options,
                                                       std::function<void(NSErrorPtr)> completionHandler) {
    if (!resource) throw NSException(NSInvalidArgumentException, "writeDataForAssetResource: no resource");
    resourceQueue().post([=, resource = resource]() mutable {
        std::atomic<bool> never{false};
        std::string path;
        NSErrorPtr error;
        std::error_code ec;
        // The destination is checked before prepareResource, so that an unusable one does not cost
        // a download.
        if (!fileURL.isFileURL())
            error = NSError::make(NSCocoaErrorDomain, 4, "The destination is not a file URL.");
        else if (fs::exists(fileURL.path(), ec))
            error = NSError::make(NSCocoaErrorDomain, 516, "A file already exists at the destination.", fileURL.path());
        else
            error = prepareResource(resource, options, never, &path);
        resource.reset();  // the library is let go before the caller hears the request ended
        if (!error) {
            fs::copy_file(path, fileURL.path(), ec);
            if (ec) {
                fs::remove(fileURL.path(), ec);
                error = NSError::make(NSCocoaErrorDomain, 512, "The resource cannot be written.", fileURL.path());
            }
        }
        if (completionHandler) completionHandler(error);
    });
}

// Raises the flag and returns without waiting. The task notices it at its next chunk and still
// calls its completion handler. An id that is unknown or already ended is ignored.
void PHAssetResourceManager::cancelDataRequest(PHAssetResourceDataRequestID requestID) {
    std::lock_guard lock(gRequestsMutex);
    auto it = gRequests.find(requestID);
    if (it != gRequests.end()) *it->second = true;
}
