#pragma once
// The library's SQLite store: assets, their resources, albums and album
// membership, and a small key/value table (authorisation, counters). Every
// statement is prepared with bound parameters; query text is assembled only
// from fixed fragments. One connection per library, guarded by a mutex; a
// change holds the mutex from begin() to commit()/rollback().

#include <Foundation/NSError.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHFetchOptions.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

struct AssetQuery {
    enum class Source { library, identifiers, album, smartAlbum };
    Source source = Source::library;
    std::vector<std::string> uuids;           // identifiers
    std::string albumUuid;                    // album
    PHAssetCollectionSubtype smartSubtype{};  // smartAlbum
    std::optional<PHAssetMediaType> mediaType;
    PHFetchOptions options;
    /// Only the assets the user selected for a limited library.
    bool limitedToSelection = false;
};

struct CollectionQuery {
    std::optional<PHAssetCollectionType> type;
    PHAssetCollectionSubtype subtype = PHAssetCollectionSubtype::any;
    std::optional<std::vector<std::string>> uuids;
    PHFetchOptions options;
    /// Counts only the assets the user selected for a limited library.
    bool limitedToSelection = false;

    static CollectionQuery ofType(PHAssetCollectionType type) {
        CollectionQuery q;
        q.type = type;
        return q;
    }
};

class PhotoStore {
public:
    static constexpr int kSchemaVersion = 1;

    /// Opens the store, checking its pages first. Without `mayCreate` a missing
    /// or empty database is an error rather than a new empty store.
    static std::unique_ptr<PhotoStore> open(const std::string& databasePath, NSErrorPtr* error, bool mayCreate = true);
    ~PhotoStore();

    void setBusyTimeout(int milliseconds);

    /// What makes an existing store unusable, read from its schema and rows: a
    /// table the library needs that is missing, or identifiers not of the
    /// library's form. nullopt when there is none.
    std::optional<std::string> damage();
    /// Every asset UUID in the store.
    std::vector<std::string> assetUuids();

    std::optional<std::string> meta(const std::string& key);
    bool setMeta(const std::string& key, const std::string& value, NSErrorPtr* error);

    // A write transaction. begin() takes the store's lock and keeps it until
    // commit() or rollback() on the same thread.
    bool begin(NSErrorPtr* error);
    bool commit(NSErrorPtr* error);
    void rollback();

    bool insertAsset(const PHAssetRecord& asset, NSErrorPtr* error);
    bool updateAsset(const PHAssetRecord& asset, NSErrorPtr* error);
    bool deleteAsset(const std::string& uuid, NSErrorPtr* error);
    bool insertResource(const std::string& assetUuid, int ordinal, const PHAssetResource::Record& resource,
                        NSErrorPtr* error);
    bool setResourcesLocation(const std::string& assetUuid, bool local, const std::vector<std::string>& relativePaths,
                              NSErrorPtr* error);
    /// Points one resource (by ordinal) at another stored file.
    bool setResourcePath(const std::string& assetUuid, int ordinal, const std::string& relativePath, NSErrorPtr* error);
    bool insertCollection(const PHAssetCollectionRecord& collection, NSErrorPtr* error);
    bool updateCollection(const std::string& uuid, const std::string& title, NSErrorPtr* error);
    bool deleteCollection(const std::string& uuid, NSErrorPtr* error);
    /// Adds at the end (no effect when already a member).
    bool addMember(const std::string& albumUuid, const std::string& assetUuid, NSErrorPtr* error);
    bool removeMember(const std::string& albumUuid, const std::string& assetUuid, NSErrorPtr* error);
    /// The assets a limited library shows.
    bool addToSelection(const std::string& assetUuid, NSErrorPtr* error);
    bool clearSelection(NSErrorPtr* error);
    /// The albums an asset belongs to.
    std::vector<std::string> albumsOfAsset(const std::string& assetUuid);

    std::vector<PHAssetRecord> queryAssets(const AssetQuery& query, NSErrorPtr* error = nullptr);
    std::vector<PHAssetCollectionRecord> queryCollections(const CollectionQuery& query, NSErrorPtr* error = nullptr);
    std::vector<PHAssetResource::Record> resources(const std::string& assetUuid);
    /// The asset's row; nullopt when there is none or when the lookup failed,
    /// which sets `error` (a failed lookup is never "not found").
    std::optional<PHAssetRecord> asset(const std::string& uuid, NSErrorPtr* error = nullptr);
    /// The asset's row for work on it: nullopt with `error` set when the lookup failed or the asset no longer
    /// exists (identifierNotFound).
    std::optional<PHAssetRecord> existingAsset(const std::string& uuid, NSErrorPtr* error);
    std::optional<PHAssetCollectionRecord> collection(const std::string& uuid);

    /// Asset local identifier "UUID/L0/001", album "UUID/L0/040".
    static std::string assetIdentifier(const std::string& uuid);
    static std::string collectionIdentifier(const std::string& uuid);
    /// The UUID part of a local identifier: a UUID of the library's own form,
    /// alone or followed by "/L0/" and three digits; "" when malformed.
    static std::string uuidOfIdentifier(const std::string& localIdentifier);

private:
    explicit PhotoStore(sqlite3* db) : db_(db) {}
    bool createSchema(NSErrorPtr* error);
    long countAssetsOfCollection(const PHAssetCollectionRecord& c, bool limitedToSelection);

    sqlite3* db_ = nullptr;
    std::recursive_mutex mutex_;
    std::unique_lock<std::recursive_mutex> txLock_;
};

/// The error for a failed SQLite call, in the photo library's domain.
NSErrorPtr photoStoreError(int sqliteCode, const std::string& what);
