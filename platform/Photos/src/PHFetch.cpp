// Assets, albums, filters and the fetches that produce them.

#include "LibraryInternal.h"

#include <Foundation/NSException.h>

PHPredicate PHPredicate::mediaTypeEquals(PHAssetMediaType type) {
    PHPredicate p;
    p.kind_ = Kind::mediaType;
    p.int_ = int(type);
    return p;
}
PHPredicate PHPredicate::mediaSubtypesContain(uint32_t flags) {
    PHPredicate p;
    p.kind_ = Kind::mediaSubtypesContain;
    p.int_ = flags;
    return p;
}
PHPredicate PHPredicate::favoriteEquals(bool favorite) {
    PHPredicate p;
    p.kind_ = Kind::favorite;
    p.int_ = favorite;
    return p;
}
PHPredicate PHPredicate::hiddenEquals(bool hidden) {
    PHPredicate p;
    p.kind_ = Kind::hidden;
    p.int_ = hidden;
    return p;
}
PHPredicate PHPredicate::titleEquals(std::string title) {
    PHPredicate p;
    p.kind_ = Kind::title;
    p.text_ = std::move(title);
    return p;
}
PHPredicate PHPredicate::allOf(std::vector<PHPredicate> parts) {
    PHPredicate p;
    p.kind_ = Kind::all;
    p.parts_ = std::move(parts);
    return p;
}
PHPredicate PHPredicate::anyOf(std::vector<PHPredicate> parts) {
    PHPredicate p;
    p.kind_ = Kind::any;
    p.parts_ = std::move(parts);
    return p;
}
bool PHPredicate::appliesToAssets() const {
    if (kind_ == Kind::title) return false;
    for (auto& p : parts_)
        if (!p.appliesToAssets()) return false;
    return true;
}
bool PHPredicate::appliesToCollections() const {
    if (kind_ != Kind::title && kind_ != Kind::all && kind_ != Kind::any) return false;
    for (auto& p : parts_)
        if (!p.appliesToCollections()) return false;
    return true;
}

PHAsset::PHAsset(PHAssetRecord record, std::shared_ptr<PHPhotoLibrary> library)
    : PHObject(PhotoStore::assetIdentifier(record.uuid), std::move(library)), r_(std::move(record)) {}

PHAssetCollection::PHAssetCollection(PHAssetCollectionRecord record, std::shared_ptr<PHPhotoLibrary> library)
    : PHObject(PhotoStore::collectionIdentifier(record.uuid), std::move(library)), r_(std::move(record)) {}

PHFetchResultRef<PHAsset> runAssetFetch(const std::shared_ptr<PHPhotoLibrary>& library, const AssetQuery& query) {
    auto q = std::make_shared<PHFetchQuery>();
    q->library = library;
    q->assets = query;
    std::vector<PHAssetRef> objects;
    auto& impl = library->impl();
    if (impl.readAllowed())
        for (auto& r : impl.store->queryAssets(query)) objects.push_back(std::make_shared<PHAsset>(std::move(r), library));
    return std::make_shared<PHFetchResult<PHAsset>>(std::move(objects), std::move(q));
}

PHFetchResultRef<PHAssetCollection> runCollectionFetch(const std::shared_ptr<PHPhotoLibrary>& library,
                                                       const CollectionQuery& query) {
    auto q = std::make_shared<PHFetchQuery>();
    q->library = library;
    q->collections = true;
    q->albums = query;
    std::vector<PHAssetCollectionRef> objects;
    auto& impl = library->impl();
    if (impl.readAllowed())
        for (auto& r : impl.store->queryCollections(query))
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

PHFetchResultRef<PHAsset> PHAsset::fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& identifiers,
                                                                   const PHFetchOptions& options,
                                                                   std::shared_ptr<PHPhotoLibrary> library) {
    AssetQuery q;
    q.source = AssetQuery::Source::identifiers;
    for (auto& id : identifiers) q.uuids.push_back(PhotoStore::uuidOfIdentifier(id));
    q.options = options;
    return runAssetFetch(libraryOrShared(std::move(library)), q);
}

PHFetchResultRef<PHAsset> PHAsset::fetchAssetsInAssetCollection(const std::shared_ptr<PHAssetCollection>& collection,
                                                                const PHFetchOptions& options) {
    if (!collection) throw NSException(NSInvalidArgumentException, "fetchAssetsInAssetCollection: no collection");
    AssetQuery q;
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
    CollectionQuery q;
    std::vector<std::string> uuids;
    for (auto& id : identifiers) uuids.push_back(PhotoStore::uuidOfIdentifier(id));
    q.uuids = std::move(uuids);
    q.options = options;
    return runCollectionFetch(libraryOrShared(std::move(library)), q);
}
