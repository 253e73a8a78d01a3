/*
 * Runs a photo or movie request against the library and turns its callbacks into progress, one
 * completion call and one move to finished. main() starts the request and returns; the rest
 * happens in callbacks that hold the operation weakly, so its owner must keep it alive until it
 * finishes. A movie that already has a file completes directly, while another kind goes through
 * copy(), which may run twice. Cancelling stops the underlying request or export but leaves
 * finishing to those callbacks. Handlers are copied under the lock and called outside it.
 */
#include "MQAssetDownloadOperations.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetExportSession.h>
#include <AVFoundation/AVMediaFormat.h>

// ---- Shared ----

MQAssetDownloadOperationBase::MQAssetDownloadOperationBase(PHAssetRef asset)
    : photosHelper(std::make_shared<MQPhotosHelper>()), asset_(std::move(asset)) {}

std::optional<double> MQAssetDownloadOperationBase::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

void MQAssetDownloadOperationBase::setOnProgressHandler(std::function<void(double)> handler) {
    std::lock_guard lock(mutex_);
    onProgressHandler_ = std::move(handler);
}

std::optional<PHImageRequestID> MQAssetDownloadOperationBase::requestID() const {
    const auto id = requestID_.load();
    return id == PHInvalidImageRequestID ? std::nullopt : std::optional<PHImageRequestID>(id);
}

// The handler runs without the lock because std::mutex is not recursive: a handler that calls
// progress() would otherwise deadlock. As the value is stored afterwards, progress() read inside
// the handler still gives the previous one.
void MQAssetDownloadOperationBase::report(double x) {
    std::function<void(double)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = onProgressHandler_;
    }
    if (handler) handler(x);
    std::lock_guard lock(mutex_);
    progress_ = x;
}

// The atomic exchange lets just the first caller through, so a late or repeated callback cannot
// announce the finished state again.
void MQAssetDownloadOperationBase::finishOnce() {
    if (!finishedOnce_.exchange(true)) setState(State::finished);
}

// ---- Photo ----

ImageAssetDownloadOperation::ImageAssetDownloadOperation(PHAssetRef asset, PHImageRequestOptionsVersion version)
    : MQAssetDownloadOperationBase(std::move(asset)), requestVersion(version) {}

void ImageAssetDownloadOperation::setOnCompletion(Completion completion) {
    std::lock_guard lock(mutex_);
    onCompletion_ = std::move(completion);
}

bool ImageAssetDownloadOperation::hasCompletion() const {
    std::lock_guard lock(mutex_);
    return bool(onCompletion_);
}

void ImageAssetDownloadOperation::main() {
    // Weak, so that a pending request does not keep a dropped operation alive; its callbacks then
    // do nothing.
    std::weak_ptr<ImageAssetDownloadOperation> weak =
        std::static_pointer_cast<ImageAssetDownloadOperation>(shared_from_this());
    requestID_ = photosHelper->fetchImageForAsset(
        asset_, requestVersion,
        [weak](double x) {
            if (auto self = weak.lock()) self->report(x);
        },
        [weak](std::optional<NSData> data) {
            auto self = weak.lock();
            if (!self) return;
            Completion completion;
            {
                std::lock_guard lock(self->mutex_);
                completion = self->onCompletion_;
            }
            // Cancellation silences the completion but not finishOnce(): an operation queue waits
            // for the finished state of cancelled operations too. Missing data is still passed on,
            // as none.
            if (!self->isCancelled() && completion) completion(std::move(data));
            self->finishOnce();
        });
    // A cancel() that ran before the ID was stored found nothing to stop, so the request is
    // cancelled here instead.
    if (isCancelled())
        if (auto id = requestID()) photosHelper->cancelRequest(*id);
}

void ImageAssetDownloadOperation::cancel() {
    // The flag is set before the ID is read, while main() stores the ID before it reads the flag.
    // Whichever comes second sees the other's write.
    MQAssetDownloadOperationBase::cancel();
    if (auto id = requestID()) photosHelper->cancelRequest(*id);
}

// ---- Movie ----

VideoAssetDownloadOperation::VideoAssetDownloadOperation(PHAssetRef asset, PHVideoRequestOptionsVersion version)
    : MQAssetDownloadOperationBase(std::move(asset)), requestVersion(version) {}

void VideoAssetDownloadOperation::setOnCompletion(Completion completion) {
    std::lock_guard lock(mutex_);
    onCompletion_ = std::move(completion);
}

bool VideoAssetDownloadOperation::hasCompletion() const {
    std::lock_guard lock(mutex_);
    return bool(onCompletion_);
}

void VideoAssetDownloadOperation::setOnDownloadError(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    onDownloadError_ = std::move(callback);
}

std::shared_ptr<AVAssetExportSession> VideoAssetDownloadOperation::exportSession() const {
    std::lock_guard lock(mutex_);
    return exportSession_;
}

// Half of the download reports 0.5 * 0.75 = 0.375; half of the copy reports 0.75 + 0.5 * 0.25 =
// 0.875. Other movies report x unchanged.
void VideoAssetDownloadOperation::update(double x) {
    // Slow motion and time-lapse: the download fills three quarters, the copy the last one.
    const uint32_t subtypes = asset_->mediaSubtypes();
    if (subtypes & (PHAssetMediaSubtype::videoHighFrameRate | PHAssetMediaSubtype::videoTimelapse))
        x = iCloudDone_.load() ? 0.75 + x * 0.25 : x * 0.75;
    report(x);
}

// Two null pointers mean failure. The completion is called before the finished state is set, so
// operations depending on this one start after it has returned.
void VideoAssetDownloadOperation::finishWith(std::shared_ptr<AVURLAsset> urlAsset, std::shared_ptr<AVAsset> movie) {
    Completion completion;
    {
        std::lock_guard lock(mutex_);
        completion = onCompletion_;
    }
    if (!isCancelled() && completion) completion(std::move(urlAsset), std::move(movie));
    finishOnce();
}

// The error callback comes first, then the completion with nulls, so code waiting on the
// completion alone still hears of the end.
void VideoAssetDownloadOperation::failed() {
    std::function<void()> onError;
    {
        std::lock_guard lock(mutex_);
        onError = onDownloadError_;
    }
    if (!isCancelled() && onError) onError();
    finishWith(nullptr, nullptr);
}

void VideoAssetDownloadOperation::copy(const std::shared_ptr<AVAsset>& composition, bool highestQuality) {
    std::weak_ptr<VideoAssetDownloadOperation> weak =
        std::static_pointer_cast<VideoAssetDownloadOperation>(shared_from_this());
    auto session = photosHelper->exportVideoForAsset(
        composition, highestQuality ? AVAssetExportPresetHighestQuality : AVAssetExportPresetPassthrough,
        [weak](double x) {
            auto self = weak.lock();
            // Zero is dropped: it would map to 0.75 before the copy has made any headway.
            if (self && x > 0) self->update(x);
        },
        [weak, composition, highestQuality](std::optional<NSURL> url) {
            auto self = weak.lock();
            if (!self) return;
            if (self->isCancelled()) {
                self->finishOnce();
            } else if (url) {
                self->finishWith(AVURLAsset::URLAssetWithURL(*url), AVAsset::assetWithURL(*url));
            } else if (!highestQuality) {
                // The retry passes true, so a second failure lands in failed() and the recursion
                // stops at two attempts. The callback holds the composition strongly to have it
                // for this retry.
                self->copy(composition, true);
            } else {
                self->failed();
            }
        });
    {
        std::lock_guard lock(mutex_);
        exportSession_ = session;
    }
    // The session can be cancelled by cancel() only once it is stored above; this covers a cancel
    // that came earlier.
    if (session && isCancelled()) session->cancelExport();
}

void VideoAssetDownloadOperation::main() {
    std::weak_ptr<VideoAssetDownloadOperation> weak =
        std::static_pointer_cast<VideoAssetDownloadOperation>(shared_from_this());
    requestID_ = photosHelper->fetchVideoForAsset(
        asset_, requestVersion,
        [weak](double x) {
            if (auto self = weak.lock()) self->update(x);
        },
        [weak](std::shared_ptr<AVAsset> movie) {
            auto self = weak.lock();
            if (!self) return;
            // Set before copy() can start, so that its progress is scaled into the last quarter.
            self->iCloudDone_ = true;
            if (self->isCancelled()) {
                self->finishOnce();
            } else if (!movie) {
                // Nothing delivered is a failure the user is told of.
                self->failed();
            } else if (auto file = std::dynamic_pointer_cast<AVURLAsset>(movie)) {
                self->finishWith(file, movie);
            } else {
                self->copy(movie, false);
            }
        });
    if (isCancelled())
        if (auto id = requestID()) photosHelper->cancelRequest(*id);
}

void VideoAssetDownloadOperation::cancel() {
    MQAssetDownloadOperationBase::cancel();
    if (auto id = requestID()) photosHelper->cancelRequest(*id);
    if (auto session = exportSession()) session->cancelExport();
}
