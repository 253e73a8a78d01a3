#pragma once
// Assets and their tracks. An AVURLAsset reads a movie or sound file; a
// composition is an asset assembled from time ranges of other assets' tracks.
// Every track is a list of segments, each mapping a range of one file
// stream onto the track's timeline, so readers, players, image generators and
// exports treat files and compositions alike.

#include <AVFoundation/AVMediaFormat.h>
#include <AVFoundation/AVMetadataItem.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreMedia/CMTimeRange.h>
#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using CMPersistentTrackID = int32_t;
inline constexpr CMPersistentTrackID kCMPersistentTrackID_Invalid = 0;

class AVAsset;

/// One stretch of a track: `source` of the stream `streamIndex` of the file at
/// `path` shown over `target` of the track. An empty segment (no path) is a gap.
struct AVCompositionTrackSegment {
    std::string path;
    int streamIndex = -1;
    CMTimeRange source = kCMTimeRangeInvalid;
    CMTimeRange target = kCMTimeRangeInvalid;
    bool isEmpty() const { return path.empty(); }
};

/// What the file says about a stream (codec, audio format, metadata keys).
struct AVAssetTrackFormat {
    std::string codec;
    int sampleRate = 0;
    int channels = 0;
    /// Keys of a timed-metadata track ("keySpace/key").
    std::vector<std::string> metadataKeys;
};

class AVAssetTrack {
public:
    AVAssetTrack(std::weak_ptr<AVAsset> asset, CMPersistentTrackID trackID, std::string mediaType);
    virtual ~AVAssetTrack() = default;

    std::shared_ptr<AVAsset> asset() const { return asset_.lock(); }
    CMPersistentTrackID trackID() const { return trackID_; }
    const std::string& mediaType() const { return mediaType_; }
    bool hasMediaCharacteristic(const std::string& mediaType) const { return mediaType_ == mediaType; }
    CGSize naturalSize() const { return naturalSize_; }
    CGAffineTransform preferredTransform() const { return preferredTransform_; }
    float nominalFrameRate() const { return nominalFrameRate_; }
    float estimatedDataRate() const { return estimatedDataRate_; }
    CMTimeRange timeRange() const;
    bool isPlayable() const { return true; }
    bool isEnabled() const { return true; }
    const AVAssetTrackFormat& format() const { return format_; }
    /// The segments in timeline order.
    std::vector<AVCompositionTrackSegment> segments() const;
    /// The segment shown at `time` (nullopt in gaps and outside the track).
    std::optional<AVCompositionTrackSegment> segmentForTrackTime(CMTime time) const;

protected:
    friend class AVURLAsset;
    friend class AVMutableComposition;
    std::weak_ptr<AVAsset> asset_;
    CMPersistentTrackID trackID_;
    std::string mediaType_;
    CGSize naturalSize_{0, 0};
    CGAffineTransform preferredTransform_ = CGAffineTransformIdentity;
    float nominalFrameRate_ = 0;
    float estimatedDataRate_ = 0;
    AVAssetTrackFormat format_;
    mutable std::mutex mutex_;
    std::vector<AVCompositionTrackSegment> segments_;
};

using AVAssetTrackRef = std::shared_ptr<AVAssetTrack>;

enum AVKeyValueStatus : long {
    AVKeyValueStatusUnknown = 0,
    AVKeyValueStatusLoading = 1,
    AVKeyValueStatusLoaded = 2,
    AVKeyValueStatusFailed = 3,
    AVKeyValueStatusCancelled = 4,
};

class AVAsset : public std::enable_shared_from_this<AVAsset> {
public:
    virtual ~AVAsset() = default;
    /// A URL asset for the URL.
    static std::shared_ptr<AVAsset> assetWithURL(const NSURL& url);

    virtual CMTime duration() const;
    virtual std::vector<AVAssetTrackRef> tracks() const = 0;
    std::vector<AVAssetTrackRef> tracksWithMediaType(const std::string& mediaType) const;
    AVAssetTrackRef trackWithTrackID(CMPersistentTrackID trackID) const;
    virtual bool isReadable() const { return true; }
    virtual bool isPlayable() const { return isReadable(); }
    virtual bool isExportable() const { return isReadable(); }
    virtual bool isComposable() const { return isReadable(); }
    CGAffineTransform preferredTransform() const { return CGAffineTransformIdentity; }
    virtual std::vector<AVMetadataItemRef> metadata() const { return {}; }
    /// The items of metadata() that have a common key.
    std::vector<AVMetadataItemRef> commonMetadata() const;

    /// Loads the keys ("tracks", "duration", "playable", "readable", …) and calls
    /// the handler once on a background queue.
    void loadValuesAsynchronouslyForKeys(const std::vector<std::string>& keys, std::function<void()> handler);
    virtual AVKeyValueStatus statusOfValueForKey(const std::string& key, NSErrorPtr* outError) const;
    void cancelLoading() {}
};

using AVAssetRef = std::shared_ptr<AVAsset>;

/// An asset over a file. The file is probed once, on first use.
class AVURLAsset : public AVAsset {
public:
    static std::shared_ptr<AVURLAsset> URLAssetWithURL(const NSURL& url);
    const NSURL& URL() const { return url_; }

    std::vector<AVAssetTrackRef> tracks() const override;
    CMTime duration() const override;
    bool isReadable() const override;
    std::vector<AVMetadataItemRef> metadata() const override;
    AVKeyValueStatus statusOfValueForKey(const std::string& key, NSErrorPtr* outError) const override;
    /// Why the file could not be read (nullptr when it could).
    NSErrorPtr loadError() const;

    explicit AVURLAsset(NSURL url) : url_(std::move(url)) {}

private:
    void load() const;
    NSURL url_;
    mutable std::once_flag once_;
    mutable std::vector<AVAssetTrackRef> tracks_;
    mutable std::vector<AVMetadataItemRef> metadata_;
    mutable CMTime duration_ = kCMTimeZero;
    mutable NSErrorPtr error_;
};

class AVMutableCompositionTrack : public AVAssetTrack {
public:
    using AVAssetTrack::AVAssetTrack;
    /// Inserts `timeRange` of `track` at `startTime`, moving what lies at or
    /// after it later. false (and an error) for an invalid range, a range that
    /// starts outside the source track, or a track of another media type.
    bool insertTimeRange(CMTimeRange timeRange, const AVAssetTrackRef& ofTrack, CMTime atTime, NSErrorPtr* outError);
    void insertEmptyTimeRange(CMTimeRange timeRange);
    void removeTimeRange(CMTimeRange timeRange);
    void setPreferredTransform(CGAffineTransform t) { preferredTransform_ = t; }
    void setNaturalSize(CGSize size) { naturalSize_ = size; }
    void setNominalFrameRate(float rate) { nominalFrameRate_ = rate; }
};

using AVMutableCompositionTrackRef = std::shared_ptr<AVMutableCompositionTrack>;

class AVMutableComposition : public AVAsset {
public:
    static std::shared_ptr<AVMutableComposition> composition() { return std::make_shared<AVMutableComposition>(); }
    /// preferredTrackID kCMPersistentTrackID_Invalid lets the composition choose.
    /// nullptr for an unknown media type or a taken identifier.
    AVMutableCompositionTrackRef addMutableTrackWithMediaType(const std::string& mediaType,
                                                              CMPersistentTrackID preferredTrackID);
    void removeTrack(const AVAssetTrackRef& track);
    std::vector<AVAssetTrackRef> tracks() const override;
    /// Inserts the range of every track of the asset into a composition track
    /// of the same media type (made when missing).
    bool insertTimeRange(CMTimeRange timeRange, const AVAssetRef& ofAsset, CMTime atTime, NSErrorPtr* outError);
    std::vector<AVMetadataItemRef> metadata() const override { return {}; }

private:
    mutable std::mutex mutex_;
    std::vector<AVMutableCompositionTrackRef> tracks_;
};

/// An editable movie: a composition whose insertions refer to the source
/// samples (they are never copied here, whatever `copySampleData` asks).
class AVMutableMovie : public AVMutableComposition {
public:
    static std::shared_ptr<AVMutableMovie> movie() { return std::make_shared<AVMutableMovie>(); }
    bool insertTimeRange(CMTimeRange timeRange, const AVAssetRef& ofAsset, CMTime atTime, bool copySampleData,
                         NSErrorPtr* outError) {
        (void)copySampleData;
        return AVMutableComposition::insertTimeRange(timeRange, ofAsset, atTime, outError);
    }
};
