#pragma once
// The library's private side, shared by its source files.

#include "PhotoStore.h"
#include "WorkQueue.h"

#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHPhotoLibrary.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct PHFetchQuery {
    std::shared_ptr<PHPhotoLibrary> library;
    bool collections = false;
    AssetQuery assets;
    CollectionQuery albums;
};

struct PHPhotoLibrary::Impl {
    std::string folder;
    std::unique_ptr<PhotoStore> store;  // null when it could not be opened
    NSErrorPtr openError;
    mutable std::mutex recoveryMutex;
    std::vector<std::string> recoverableOriginals;  // found at opening, less those recovered since
    std::vector<std::string> missingOriginals;      // asset identifiers, found at opening

    std::mutex observersMutex;
    std::vector<std::weak_ptr<PHPhotoLibraryChangeObserver>> observers;
    std::atomic<uint64_t> generation{0};

    std::atomic<int> promptAnswer{int(PHAuthorizationStatus::authorized)};
    std::mutex downloadMutex;
    std::optional<double> downloadFailureAt;
    std::atomic<int> downloadChunks{8};
    std::atomic<double> downloadChunkSeconds{0};  // wall-clock wait after each chunk
    std::mutex downloadRunMutex;                  // one download at a time

    std::string originalsFolder() const { return folder + "/originals"; }
    std::string cloudFolder() const { return folder + "/cloud"; }
    /// A path the library composes itself (from a checked UUID).
    std::string absolutePath(const std::string& relative) const { return folder + "/" + relative; }
    /// A path stored in a row, when it resolves inside the library (else nullopt).
    std::optional<std::string> storedPath(const std::string& relative) const;
    /// The small upright JPEG kept on this machine for an asset in the cloud.
    std::string previewPath(const std::string& uuid) const { return folder + "/previews/" + uuid + ".jpg"; }
    static constexpr int kPreviewSide = 512;

    // Last, so that they stop before the rest goes.
    WorkQueue changeQueue{1};
    WorkQueue notifyQueue{1};

    /// Reads are refused when read-write access was denied or restricted.
    bool readAllowed() const;
    /// Read-write access is limited to the user's selection.
    bool limited() const;
    /// nullptr when change blocks may write.
    NSErrorPtr writeRefusal() const;

    /// Tells the change observers (on the notification queue).
    void notify(const std::shared_ptr<PHPhotoLibrary>& self, std::set<std::string> touched);
    /// Runs a change block and commits it (on the change queue).
    std::pair<bool, NSErrorPtr> runChange(const std::function<void()>& block,
                                          const std::shared_ptr<PHPhotoLibrary>& self);
};

/// The library a static fetch or request without one uses.
std::shared_ptr<PHPhotoLibrary> libraryOrShared(std::shared_ptr<PHPhotoLibrary> library);

PHFetchResultRef<PHAsset> runAssetFetch(const std::shared_ptr<PHPhotoLibrary>& library, const AssetQuery& query);
PHFetchResultRef<PHAssetCollection> runCollectionFetch(const std::shared_ptr<PHPhotoLibrary>& library,
                                                       const CollectionQuery& query);

/// Brings the originals of a not-local asset from the cloud folder into
/// the library in chunks, calling progress(fraction) after each; progress
/// returning false stops it. Fails (leaving nothing behind) with the injected
/// failure, a missing file or a stop. nullptr on success or when already local.
NSErrorPtr downloadAssetOriginals(const std::shared_ptr<PHPhotoLibrary>& library, const std::string& uuid,
                                  const std::function<bool(double)>& progress);

/// A creation request over a still's bytes (JPEG), made in the running change
/// block; nullptr without bytes.
std::shared_ptr<PHAssetChangeRequest> creationRequestFromData(const char* what, const std::optional<NSData>& jpeg);

/// An asset as its folder's files tell it (stored names "<n>_<original name>"):
/// the first readable still and movie, with size, duration (as it plays),
/// date and place; nullopt when the folder holds no readable photo or movie.
struct FolderAsset {
    PHAssetRecord record;
    std::vector<PHAssetResource::Record> resources;
};
std::optional<FolderAsset> assetFromFolder(const std::string& folder, const std::string& root, const std::string& uuid,
                                           bool local);

/// A new random UUID in upper-case canonical form.
std::string makeUUID();
