#pragma once
// Downloading a picked photo's full data or a picked movie, from the cloud
// when need be, with progress and cancellation. A movie that the library
// hands back as a composition (slow motion, time-lapse) is copied into a
// file of its own: pass-through first, then at highest quality.

#include "MQAsyncOperation.h"
#include "MarlquinCommonUI/media/MQPhotosHelper.h"

#include <Foundation/NSData.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AVAsset;
class AVURLAsset;
class AVAssetExportSession;

/// What the grid needs of any download.
class MQAssetDownloadOperationProtocol {
public:
    virtual ~MQAssetDownloadOperationProtocol() = default;
    virtual PHAssetRef asset() const = 0;
    virtual std::optional<double> progress() const = 0;
    virtual void setOnProgressHandler(std::function<void(double)> handler) = 0;
    /// Whether the kind's completion has been set.
    virtual bool hasCompletion() const = 0;
};

/// State shared by both kinds, guarded by one lock (progress and callbacks
/// are written from the library's threads and read from the main thread).
class MQAssetDownloadOperationBase : public MQAsyncOperation, public MQAssetDownloadOperationProtocol {
public:
    PHAssetRef asset() const override { return asset_; }
    std::optional<double> progress() const override;
    void setOnProgressHandler(std::function<void(double)> handler) override;
    std::optional<PHImageRequestID> requestID() const;

    const std::shared_ptr<MQPhotosHelper> photosHelper;

protected:
    explicit MQAssetDownloadOperationBase(PHAssetRef asset);
    /// Reports x to the handler, then stores it.
    void report(double x);
    void finishOnce();
    mutable std::mutex mutex_;
    PHAssetRef asset_;
    std::optional<double> progress_;
    std::function<void(double)> onProgressHandler_;
    std::atomic<PHImageRequestID> requestID_{PHInvalidImageRequestID};
    std::atomic<bool> finishedOnce_{false};
};

class ImageAssetDownloadOperation : public MQAssetDownloadOperationBase {
public:
    using Completion = std::function<void(std::optional<NSData>)>;
    ImageAssetDownloadOperation(PHAssetRef asset, PHImageRequestOptionsVersion requestVersion);

    const PHImageRequestOptionsVersion requestVersion;
    void setOnCompletion(Completion completion);
    bool hasCompletion() const override;

    void main() override;
    void cancel() override;

private:
    Completion onCompletion_;
};

class VideoAssetDownloadOperation : public MQAssetDownloadOperationBase {
public:
    using Completion = std::function<void(std::shared_ptr<AVURLAsset>, std::shared_ptr<AVAsset>)>;
    VideoAssetDownloadOperation(PHAssetRef asset, PHVideoRequestOptionsVersion requestVersion);

    const PHVideoRequestOptionsVersion requestVersion;
    void setOnCompletion(Completion completion);
    bool hasCompletion() const override;
    /// Told when the library gave nothing, or even the second copy yields no file.
    void setOnDownloadError(std::function<void()> callback);
    bool isiCloudDownloadCompleted() const { return iCloudDone_.load(); }
    std::shared_ptr<AVAssetExportSession> exportSession() const;

    void main() override;
    void cancel() override;

private:
    void update(double x);
    void copy(const std::shared_ptr<AVAsset>& composition, bool highestQuality);
    void finishWith(std::shared_ptr<AVURLAsset> urlAsset, std::shared_ptr<AVAsset> asset);
    void failed();
    Completion onCompletion_;
    std::function<void()> onDownloadError_;
    std::shared_ptr<AVAssetExportSession> exportSession_;
    std::atomic<bool> iCloudDone_{false};
};
