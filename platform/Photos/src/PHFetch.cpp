// Assets, albums, filters and the fetches that produce them.

#include "LibraryInternal.h"

#include <Foundation/NSException.h>

// The factories below all build through here, so a predicate is a small tree. A leaf carries a
// number (an enum value, flag bits, or 0/1 for a bool) or a text, and all/any carry their parts by
// value.
PHPredicate PHPredicate::make(Kind kind, long long value, std::string text, std::vector<PHPredicate> parts) {
    PHPredicate p;
    p.kind_ = kind;
    p.int_ = value;
    p.text_ = std::move(text);
    p.parts_ = std::move(parts);
    return p;
}
PHPredicate PHPredicate::mediaTypeEquals(PHAssetMediaType type) { return make(Kind::mediaType, int(type)); }
// The unsigned 32-bit mask widens to long long, so a mask with its top bit set stays positive.
PHPredicate PHPredicate::mediaSubtypesContain(uint32_t flags) { return make(Kind::mediaSubtypesContain, flags); }
PHPredicate PHPredicate::favoriteEquals(bool favorite) { return make(Kind::favorite, favorite); }
PHPredicate PHPredicate::hiddenEquals(bool hidden) { return make(Kind::hidden, hidden); }
PHPredicate PHPredicate::titleEquals(std::string title) { return make(Kind::title, 0, std::move(title)); }
PHPredicate PHPredicate::allOf(std::vector<PHPredicate> parts) { return make(Kind::all, 0, {}, std::move(parts)); }
PHPredicate PHPredicate::anyOf(std::vector<PHPredicate> parts) { return make(Kind::any, 0, {}, std::move(parts)); }
// One title test anywhere in the tree makes the whole predicate unfit for assets: anyOf of a
// favourite test and a title test gives false, although the favourite half alone would pass. A
// group without parts passes.
bool PHPredicate::appliesToAssets() const {
    if (kind_ == Kind::title) return false;
    for (auto& p : parts_)
        if (!p.appliesToAssets()) return false;
    return true;
}
// Title is the one leaf that fits collections, and a group fits when each of its parts does. An
// empty allOf or anyOf therefore fits both assets and collections.
bool PHPredicate::appliesToCollections() const {
    if (kind_ != Kind::title && kind_ != Kind::all && kind_ != Kind::any) return false;
    for (auto& p : parts_)
        if (!p.appliesToCollections()) return false;
    return true;
}

// Bases are initialised before members, so the identifier is read from record.uuid before the
// record is moved into r_.
PHAsset::PHAsset(PHAssetRecord record, std::shared_ptr<PHPhotoLibrary> library)
    : PHObject(PhotoStore::assetIdentifier(record.uuid), std::move(library)), r_(std::move(record)) {}

PHAssetCollection::PHAssetCollection(PHAssetCollectionRecord record, std::shared_ptr<PHPhotoLibrary> library)
    : PHObject(PhotoStore::collectionIdentifier(record.uuid), std::move(library)), r_(std::move(record)) {}

// The asset fetches in this file end here. The query is copied into a PHFetchQuery that goes out
// with the result, together with the library it ran on. When reading is refused the result is
// empty, not an error, and still carries its query.
PHFetchResultRef<PHAsset> runAssetFetch(const std::shared_ptr<PHPhotoLibrary>& library, const AssetQuery& query) {
    auto q = std::make_shared<PHFetchQuery>();
    q->library = library;
    q->assets = query;
    auto& impl = library->impl();
    // Overwrites what the caller put in the query with the access status as stored now. It must
    // come before queryAssets, which receives this copy.
    q->assets.limitedToSelection = impl.limited();
    std::vector<PHAssetRef> objects;
    // readAllowed is false when there is no store, so impl.store can be used without a test of its
    // own.
    if (impl.readAllowed())
        for (auto& r : impl.store->queryAssets(q->assets))
            objects.push_back(std::make_shared<PHAsset>(std::move(r), library));
    return std::make_shared<PHFetchResult<PHAsset>>(std::move(objects), std::move(q));
}

// Lists assets without the selection filter, so that the person can pick from what is not selected
// yet. Limited access still passes readAllowed, which blocks just the denied and restricted
// statuses. The answer is a plain list with no query attached.
std::vector<PHAssetRef> PHPhotoLibrary::assetsForLimitedLibraryScreen(const PHFetchOptions& options) {
    AssetQuery q;
    q.options = options;
    q.limitedToSelection = false;
    std::vector<PHAssetRef> objects;
    auto& impl = *impl_;
    if (impl.store && impl.readAllowed())
        for (auto& r : impl.store->queryAssets(q))
            objects.push_back(std::make_shared<PHAsset>(std::move(r), shared_from_this()));
    return objects;
}

std::vector<std::string> PHPhotoLibrary::limitedLibrarySelection() const {
    std::vector<std::string> ids;
    if (!impl_->store) return ids;
    AssetQuery q;
    q.limitedToSelection = true;
    // Without this, a selected asset that is hidden would be missing from the returned selection.
    q.options.includeHiddenAssets = true;
    for (auto& r : impl_->store->queryAssets(q)) ids.push_back(PhotoStore::assetIdentifier(r.uuid));
    return ids;
}

// Works like runAssetFetch, with the collections flag marking the kept query as one for albums,
// held in q->albums.
PHFetchResultRef<PHAssetCollection> runCollectionFetch(const std::shared_ptr<PHPhotoLibrary>& library,
                                                       const CollectionQuery& query) {
    auto q = std::make_shared<PHFetchQuery>();
    q->library = library;
    q->collections = true;
    q->albums = query;
    auto& impl = library->impl();
    q->albums.limitedToSelection = impl.limited();
    std::vector<PHAssetCollectionRef> objects;
    if (impl.readAllowed())
        for (auto& r : impl.store->queryCollections(q->albums))
            objects.push_back(std::make_shared<PHAssetCollection>(std::move(r), library));
    return std::make_shared<PHFetchResult<PHAssetCollection>>(std::move(objects), std::move(q));
}

PHFetchResultRef<PHAsset> PHAsset::fetchAssetsWithOptions(const PHFetchOptions& options,
                                                          std::shared_ptr<PHPhotoLibrary> library) {
    AssetQuery q;
    q.options = options;
    return runAssetFetch(libraryOrShared(std::move(library)), q);
}

PHFetchResultRef<PHAsset> PHAsset::fetchAssetsWithMediaType(PHAssetMediaType mediaType, const PHFetchOptions& options,
                                                            std::shared_ptr<PHPhotoLibrary> library) {
    AssetQuery q;
    q.mediaType = mediaType;
    q.options = options;
    return runAssetFetch(libraryOrShared(std::move(library)), q);
}

// Identifiers are turned into uuids one for one. Order and duplicates are passed on to the store
// as given.
PHFetchResultRef<PHAsset> PHAsset::fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& identifiers,
                                                                   const PHFetchOptions& options,
                                                                   std::shared_ptr<PHPhotoLibrary> library) {
    AssetQuery q;
    q.source = AssetQuery::Source::identifiers;
    for (auto& id : identifiers) q.uuids.push_back(PhotoStore::uuidOfIdentifier(id));
    q.options = options;
    return runAssetFetch(libraryOrShared(std::move(library)), q);
}

// There is no library parameter: the fetch runs on the library the collection came from, since its
// uuid means something only there.
PHFetchResultRef<PHAsset> PHAsset::fetchAssetsInAssetCollection(const std::shared_ptr<PHAssetCollection>& collection,
                                                                const PHFetchOptions& options) {
    if (!collection) throw NSException(NSInvalidArgumentException, "fetchAssetsInAssetCollection: no collection");
    AssetQuery q;
    // A smart album is asked for by its subtype, a rule the store applies to assets; any other
    // collection is asked for by its own uuid.
    if (collection->assetCollectionType() == PHAssetCollectionType::smartAlbum) {
        q.source = AssetQuery::Source::smartAlbum;
        q.smartSubtype = collection->assetCollectionSubtype();
    } else {
        q.source = AssetQuery::Source::album;
        q.albumUuid = PhotoStore::uuidOfIdentifier(collection->localIdentifier());
    }
    q.options = options;
    return runAssetFetch(libraryOrShared(collection->photoLibrary()), q);
}

PHFetchResultRef<PHAssetCollection> PHAssetCollection::fetchAssetCollectionsWithType(
    PHAssetCollectionType type, PHAssetCollectionSubtype subtype, const PHFetchOptions& options,
    std::shared_ptr<PHPhotoLibrary> library) {
    CollectionQuery q;
    q.type = type;
    q.subtype = subtype;
    q.options = options;
    return runCollectionFetch(libraryOrShared(std::move(library)), q);
}

PHFetchResultRef<PHAssetCollection> PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers(
    const std::vector<std::string>& identifiers, const PHFetchOptions& options,
    std::shared_ptr<PHPhotoLibrary> library) {
    // Type and subtype stay at the query's defaults here; the caller chooses by identifier alone.
    CollectionQuery q;
    std::vector<std::string> uuids;
    for (auto& id : identifiers) uuids.push_back(PhotoStore::uuidOfIdentifier(id));
    q.uuids = std::move(uuids);
    q.options = options;
    return runCollectionFetch(libraryOrShared(std::move(library)), q);
}
