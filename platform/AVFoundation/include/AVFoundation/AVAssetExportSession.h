#pragma once
// Exporting an asset (a file or a composition) to a new movie file, either by
// copying the compressed samples (pass-through) or by re-encoding them
// (highest quality: H.264 and AAC). The output file appears only when the
// export completes; a failed or cancelled export leaves nothing behind.

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVVideoComposition.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace avmedia {
class Muxer;
}

enum AVAssetExportSessionStatus : long {
    AVAssetExportSessionStatusUnknown = 0,
    AVAssetExportSessionStatusWaiting = 1,
    AVAssetExportSessionStatusExporting = 2,
    AVAssetExportSessionStatusCompleted = 3,
    AVAssetExportSessionStatusFailed = 4,
    AVAssetExportSessionStatusCancelled = 5,
};

class AVAssetExportSession : public std::enable_shared_from_this<AVAssetExportSession> {
public:
    /// nullptr for an unknown preset or a missing asset.
    static std::shared_ptr<AVAssetExportSession> exportSessionWithAsset(const AVAssetRef& asset,
                                                                        const std::string& presetName);
    static std::vector<std::string> allExportPresets();
    static std::vector<std::string> exportPresetsCompatibleWithAsset(const AVAssetRef& asset);
    /// Answers on a background queue whether the preset can write the asset as that file type.
    static void determineCompatibilityOfExportPreset(const std::string& presetName, const AVAssetRef& asset,
                                                     const std::string& outputFileType,
                                                     std::function<void(bool)> handler);

    const AVAssetRef& asset() const { return asset_; }
    const std::string& presetName() const { return preset_; }
    std::vector<std::string> supportedFileTypes() const;

    NSURL outputURL() const;
    void setOutputURL(const NSURL& url);
    std::string outputFileType() const;
    void setOutputFileType(const std::string& type);
    /// Default: the whole asset (start zero, infinite duration).
    CMTimeRange timeRange() const;
    void setTimeRange(CMTimeRange range);
    std::vector<AVMetadataItemRef> metadata() const;
    /// nullptr-free list; when never set, the source file's own metadata is kept.
    void setMetadata(std::vector<AVMetadataItemRef> items);
    bool shouldOptimizeForNetworkUse() const { return fastStart_; }
    void setShouldOptimizeForNetworkUse(bool v) { fastStart_ = v; }
    /// Applied when re-encoding; a pass-through export with a composition fails.
    AVVideoCompositionRef videoComposition() const;
    void setVideoComposition(AVVideoCompositionRef c);
    bool canPerformMultiplePassesOverSourceMediaData() const { return multiPass_; }
    void setCanPerformMultiplePassesOverSourceMediaData(bool v) { multiPass_ = v; }

    /// Runs the export on a background queue and calls the handler there once.
    void exportAsynchronouslyWithCompletionHandler(std::function<void()> handler);
    void cancelExport();
    AVAssetExportSessionStatus status() const;
    NSErrorPtr error() const;
    /// 0 … 1.
    float progress() const { return progress_.load(); }

private:
    void run();
    std::unique_ptr<avmedia::Muxer> openMuxer(const std::string& container, std::string* why);
    bool exportPassthrough(const std::string& container, std::string* why, long* code);
    bool exportReencoded(const std::string& container, std::string* why, long* code);
    void finish(AVAssetExportSessionStatus status, NSErrorPtr error);

    AVAssetRef asset_;
    std::string preset_;
    mutable std::mutex mutex_;
    NSURL url_;
    std::string fileType_;
    CMTimeRange range_{kCMTimeZero, kCMTimePositiveInfinity};
    std::vector<AVMetadataItemRef> metadata_;
    bool metadataSet_ = false;
    AVVideoCompositionRef composition_;
    bool fastStart_ = false;
    bool multiPass_ = false;
    AVAssetExportSessionStatus status_ = AVAssetExportSessionStatusUnknown;
    NSErrorPtr error_;
    std::atomic<float> progress_{0};
    std::atomic<bool> cancelled_{false};
    std::function<void()> handler_;
};
