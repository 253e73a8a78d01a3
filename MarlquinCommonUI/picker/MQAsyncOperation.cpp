/*
 * Gives NSOperation an explicit state for work that outlives start(), and uses it to build the
 * list of albums. start() moves to executing and calls main(); the subclass must set finished
 * itself, or the queue never lets the operation go. The album fetch does its work inside main():
 * it collects and sorts the collections, builds an album from each non-empty one, reports them in
 * batches or at once, and then finishes.
 */
#include "MQAsyncOperation.h"

#include <UIKit/UIImage.h>

#include <algorithm>

std::string MQAsyncOperation::rawValue(State state) {
    switch (state) {
    case State::ready: return "ready";
    case State::executing: return "executing";
    case State::finished: return "finished";
    }
    return "ready";
}

// The inverse of rawValue(), by exact match: "ready" is found, "Ready" gives none.
std::optional<MQAsyncOperation::State> MQAsyncOperation::stateFromRawValue(const std::string& raw) {
    for (State s : {State::ready, State::executing, State::finished})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

// Turns "executing" into "isExecuting", the key path that operation queues observe.
std::string MQAsyncOperation::keyPath(State state) {
    std::string raw = rawValue(state);
    raw[0] = char(std::toupper(static_cast<unsigned char>(raw[0])));
    return "is" + raw;
}

// Both the state left and the state entered are announced, because observers watch separate flags.
// Going from ready to executing changes isReady as well as isExecuting. The store sits between the
// will and did calls, so observers read the new value when notified.
void MQAsyncOperation::setState(State newState) {
    const State old = state();
    willChangeValueForKey(keyPath(newState));
    willChangeValueForKey(keyPath(old));
    state_.store(newState);
    didChangeValueForKey(keyPath(old));
    didChangeValueForKey(keyPath(newState));
}

// The base class accounts for dependencies; the own state makes an operation stop being ready once
// it has started.
bool MQAsyncOperation::isReady() const { return NSOperation::isReady() && state() == State::ready; }

void MQAsyncOperation::start() {
    // Cancelled before it began: it goes straight to finished without running main(), since the
    // queue still waits for that state.
    if (isCancelled()) {
        setState(State::finished);
        return;
    }
    setState(State::executing);
    main();
}

FetchAssetCollectionOperation::FetchAssetCollectionOperation(std::shared_ptr<MQPhotosHelper> photosHelper_,
                                                             PHAssetCollectionType type_,
                                                             PHAssetCollectionSubtype subType_,
                                                             MQImagePickerMediaType mediaType_,
                                                             CGSize albumThumbnailSize_, MQAlbumsSortType sortType_)
    : photosHelper(std::move(photosHelper_)),
      type(type_),
      subType(subType_),
      mediaType(mediaType_),
      albumThumbnailSize(albumThumbnailSize_),
      sortType(sortType_) {}

std::optional<PHImageRequestID> FetchAssetCollectionOperation::requestID() const {
    const auto id = requestID_.load();
    return id == PHInvalidImageRequestID ? std::nullopt : std::optional<PHImageRequestID>(id);
}

std::optional<MQImagePickerAlbum> FetchAssetCollectionOperation::buildAlbum(const PHAssetCollectionRef& collection) {
    PHFetchResultRef<PHAsset> assets;
    // The lambda fills a local by reference and the result is read on the next line, so the fetch
    // must call back before it returns.
    photosHelper->fetchAssetsFetchResult(collection, mediaType, [&](PHFetchResultRef<PHAsset> r) { assets = r; });
    // Collections with nothing of the wanted media type yield no album, so the finished list can
    // be shorter than the fetched one.
    if (!assets || assets->count() == 0) return std::nullopt;
    MQImagePickerAlbum album;
    album.identifier = collection->localIdentifier();
    if (!collection->localizedTitle().empty()) album.localizedTitle = collection->localizedTitle();
    // The title falls back to "Album", while localizedTitle stays unset for a collection without a
    // name.
    album.title = album.localizedTitle.value_or("Album");
    album.photosCount = int64_t(assets->count());
    album.assetsFetchedResult = assets;
    album.type = collection->assetCollectionType() == PHAssetCollectionType::smartAlbum ? MQPhotoLibraryAlbumType::smart
                                                                                        : MQPhotoLibraryAlbumType::user;
    album.collectionType = MQImagePickerAlbumCollectionTypes::fromSubtype(collection->assetCollectionSubtype());
    std::shared_ptr<UIImage> image;
    // Synchronous delivery is asked for because the callback writes to a local variable, which
    // must not be touched after this method returns.
    requestID_ =
        photosHelper->fetchAssetThumbnail(assets->firstObject(), albumThumbnailSize, PHImageContentMode::aspectFill,
                                          PHImageRequestOptionsDeliveryMode::highQualityFormat, true,
                                          [&image](std::shared_ptr<UIImage> result) { image = std::move(result); });
    // An album whose newest item cannot be shown is still listed, with its items;
    // its row shows the damage sign in place of the thumbnail.
    album.image = image;
    return album;
}

void FetchAssetCollectionOperation::main() {
    std::vector<PHAssetCollectionRef> collections;
    photosHelper->fetchAssetCollection(type, subType,
                                       [&](std::vector<PHAssetCollectionRef> c) { collections = std::move(c); });
    auto titled = [](const PHAssetCollectionRef& c) { return !c->localizedTitle().empty(); };
    std::stable_sort(collections.begin(), collections.end(), [&](const auto& a, const auto& b) {
        return titled(a) && titled(b) && a->localizedTitle() < b->localizedTitle();
    });
    // The second sort is stable, so equal counts keep the order of the first. Titles A, B and C
    // with counts 5, 9 and 5 come out as B, A, C.
    if (sortType == MQAlbumsSortType::photoCount)
        std::stable_sort(collections.begin(), collections.end(), [](const auto& a, const auto& b) {
            return a->estimatedAssetCount() > b->estimatedAssetCount();
        });

    std::vector<MQImagePickerAlbum> all;
    auto build = [&](size_t from, size_t to) {
        std::vector<MQImagePickerAlbum> list;
        for (size_t i = from; i < to; ++i)
            if (auto album = buildAlbum(collections[i])) list.push_back(std::move(*album));
        return list;
    };
    if (!batchSize) {
        all = build(0, collections.size());
    } else {
        // A batch size below 1 would never move on: it counts as 1.
        const int64_t size = std::max<int64_t>(1, *batchSize);
        const auto total = int64_t(collections.size());
        // With 25 collections, a batch size of 10 and a cursor starting at 0, the ranges are 0 to
        // 10, 10 to 20 and 20 to 25. The size counts collections, so skipped empty ones make a
        // batch smaller. The body runs before the test, so an empty library still reports one
        // empty batch.
        do {
            const int64_t end = std::min(cursor + size, total);
            auto batch = build(size_t(cursor), size_t(end));
            if (onBatchUpdate) onBatchUpdate(batch, batchNumber);
            all.insert(all.end(), batch.begin(), batch.end());
            cursor += size;
            batchNumber += 1;
        } while (cursor < total);
    }
    // Called with the whole list even when batches were reported, and before finished is set, so
    // dependent operations can rely on its effects.
    if (onCompletion) onCompletion(all);
    setState(State::finished);
}

void FetchAssetCollectionOperation::cancel() {
    if (auto id = requestID()) photosHelper->cancelRequest(*id);
    MQAsyncOperation::cancel();
}
