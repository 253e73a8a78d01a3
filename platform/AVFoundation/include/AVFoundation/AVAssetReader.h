#pragma once
// Reading decoded samples from an asset's tracks: pictures as 32-bit BGRA
// pixel buffers, sound as interleaved float PCM.

#include <AVFoundation/AVAsset.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <Foundation/Plist.h>

#include <memory>
#include <mutex>
#include <vector>

enum AVAssetReaderStatus : long {
    AVAssetReaderStatusUnknown = 0,
    AVAssetReaderStatusReading = 1,
    AVAssetReaderStatusCompleted = 2,
    AVAssetReaderStatusFailed = 3,
    AVAssetReaderStatusCancelled = 4,
};

class AVAssetReader;

class AVAssetReaderOutput {
public:
    virtual ~AVAssetReaderOutput() = default;
    virtual std::string mediaType() const = 0;
    /// The next sample, nullptr at the end, on failure and when the reader is not reading.
    virtual CMSampleBufferRef copyNextSampleBuffer() = 0;
    bool alwaysCopiesSampleData() const { return true; }
    void setAlwaysCopiesSampleData(bool) {}

protected:
    friend class AVAssetReader;
    std::weak_ptr<AVAssetReader> reader_;
    virtual void start(CMTimeRange range) = 0;
};

/// Output settings: for video, kCVPixelBufferPixelFormatTypeKey 32-bit BGRA
/// (the only format produced; other formats are refused by the reader);
/// for audio, linear PCM with optional AVSampleRateKey/AVNumberOfChannelsKey.
/// Samples are always decoded: compressed pass-through is not offered.
class AVAssetReaderTrackOutput : public AVAssetReaderOutput {
public:
    static std::shared_ptr<AVAssetReaderTrackOutput> assetReaderTrackOutputWithTrack(const AVAssetTrackRef& track,
                                                                                     const Plist& outputSettings);
    ~AVAssetReaderTrackOutput() override;
    const AVAssetTrackRef& track() const { return track_; }
    const Plist& outputSettings() const { return settings_; }
    std::string mediaType() const override { return track_->mediaType(); }
    CMSampleBufferRef copyNextSampleBuffer() override;

private:
    void start(CMTimeRange range) override;
    struct State;
    AVAssetTrackRef track_;
    Plist settings_;
    std::mutex mutex_;
    std::unique_ptr<State> state_;
};

class AVAssetReader : public std::enable_shared_from_this<AVAssetReader> {
public:
    /// nullptr (and an error) for an asset that cannot be read.
    static std::shared_ptr<AVAssetReader> assetReaderWithAsset(const AVAssetRef& asset, NSErrorPtr* outError);
    const AVAssetRef& asset() const { return asset_; }
    std::vector<std::shared_ptr<AVAssetReaderOutput>> outputs() const;
    bool canAddOutput(const std::shared_ptr<AVAssetReaderOutput>& output) const;
    /// Raises NSInvalidArgumentException when canAddOutput is false.
    void addOutput(const std::shared_ptr<AVAssetReaderOutput>& output);
    CMTimeRange timeRange() const { return range_; }
    void setTimeRange(CMTimeRange range) { range_ = range; }
    bool startReading();
    void cancelReading();
    AVAssetReaderStatus status() const;
    NSErrorPtr error() const;

private:
    friend class AVAssetReaderTrackOutput;
    void outputFinished(AVAssetReaderOutput* output);
    void fail(NSErrorPtr error);
    AVAssetRef asset_;
    CMTimeRange range_{kCMTimeZero, kCMTimePositiveInfinity};
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AVAssetReaderOutput>> outputs_;
    std::vector<AVAssetReaderOutput*> finished_;
    AVAssetReaderStatus status_ = AVAssetReaderStatusUnknown;
    NSErrorPtr error_;
};
