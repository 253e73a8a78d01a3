#pragma once
// The picker's operations whose work may end after main() returns: an
// explicit state with the key-value notices an operation queue watches, and
// the operation that fetches the albums of one group in batches.

#include "MarlquinCommonUI/media/MQImagePickerTypes.h"
#include "MarlquinCommonUI/media/MQPhotosHelper.h"

#include <Dispatch/NSOperation.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MQAsyncOperation : public NSOperation {
public:
    enum class State { ready, executing, finished };
    static std::string rawValue(State state);
    static std::optional<State> stateFromRawValue(const std::string& raw);
    /// "isReady", "isExecuting", "isFinished".
    static std::string keyPath(State state);

    MQAsyncOperation() = default;

    State state() const { return state_.load(); }
    /// Publishes will-change (new, old), stores, did-change (old, new).
    void setState(State newState);

    bool isAsynchronous() const override { return true; }
    bool isReady() const override;
    bool isExecuting() const override { return state() == State::executing; }
    bool isFinished() const override { return state() == State::finished; }
    /// Cancelled: straight to finished. Otherwise executing, then main().
    void start() override;
    void main() override {}

private:
    std::atomic<State> state_{State::ready};
};

/// Fetches the collections of one type and subtype, sorts them, builds one
/// album per collection with a matching asset and a thumbnail, and hands
/// them over in batches.
class FetchAssetCollectionOperation : public MQAsyncOperation {
public:
    FetchAssetCollectionOperation(std::shared_ptr<MQPhotosHelper> photosHelper, PHAssetCollectionType type,
                                  PHAssetCollectionSubtype subType, MQImagePickerMediaType mediaType,
                                  CGSize albumThumbnailSize, MQAlbumsSortType sortType);

    const std::shared_ptr<MQPhotosHelper> photosHelper;
    const PHAssetCollectionType type;
    const PHAssetCollectionSubtype subType;
    const MQImagePickerMediaType mediaType;
    const CGSize albumThumbnailSize;
    const MQAlbumsSortType sortType;

    int64_t cursor = 0;
    /// Albums per hand-over; none: one hand-over at the end only. Values
    /// below 1 count as 1.
    std::optional<int64_t> batchSize;
    int64_t batchNumber = 0;
    std::function<void(std::vector<MQImagePickerAlbum>)> onCompletion;
    std::function<void(std::vector<MQImagePickerAlbum>, int64_t batchNumber)> onBatchUpdate;

    std::optional<PHImageRequestID> requestID() const;

    void main() override;
    void cancel() override;

private:
    std::optional<MQImagePickerAlbum> buildAlbum(const PHAssetCollectionRef& collection);
    std::atomic<PHImageRequestID> requestID_{PHInvalidImageRequestID};
};
