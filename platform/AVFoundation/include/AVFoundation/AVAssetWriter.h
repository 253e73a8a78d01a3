#pragma once
// Writing movies: an asset writer with video (H.264), audio (AAC) and
// timed-metadata inputs, a pixel-buffer adaptor with a pool and a metadata
// adaptor. The file appears at the output URL only when finishing succeeds;
// a failed or cancelled write leaves nothing there.

#include <AVFoundation/AVMediaFormat.h>
#include <AVFoundation/AVMetadataItem.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreMedia/CMFormatDescription.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <CoreVideo/CVPixelBufferPool.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr CMMediaType kCMMediaType_Metadata = CVFourCC("meta");
inline constexpr FourCharCode kCMMetadataFormatType_Boxed = CVFourCC("mebx");

/// One key of a boxed-metadata format: identifier "keySpace/key" and data type.
struct CMMetadataSpecification {
    std::string identifier;
    std::string dataType;
};

/// A boxed-metadata ('mebx') format description listing its keys, used as the
/// source format hint of a timed-metadata writer input. nullptr when a
/// specification lacks an identifier.
CMFormatDescriptionRef CMMetadataFormatDescriptionCreateWithMetadataSpecifications(
    FourCharCode metadataType, const std::vector<CMMetadataSpecification>& specifications);
/// The specifications of such a description (empty for any other).
std::vector<CMMetadataSpecification> CMMetadataFormatDescriptionGetSpecifications(const CMFormatDescriptionRef& desc);

enum AVAssetWriterStatus : long {
    AVAssetWriterStatusUnknown = 0,
    AVAssetWriterStatusWriting = 1,
    AVAssetWriterStatusCompleted = 2,
    AVAssetWriterStatusFailed = 3,
    AVAssetWriterStatusCancelled = 4,
};

class AVAssetWriter;

class AVAssetWriterInput : public std::enable_shared_from_this<AVAssetWriterInput> {
public:
    /// Video settings need AVVideoCodecKey H.264, width and height; audio
    /// settings AAC. Unsupported settings raise NSInvalidArgumentException, as
    /// on the platform. Metadata inputs take no settings and a 'mebx' hint.
    static std::shared_ptr<AVAssetWriterInput> assetWriterInputWithMediaType(
        const std::string& mediaType, const Plist& outputSettings, CMFormatDescriptionRef sourceFormatHint = nullptr);

    const std::string& mediaType() const { return mediaType_; }
    const Plist& outputSettings() const { return settings_; }
    CMFormatDescriptionRef sourceFormatHint() const { return hint_; }
    CGAffineTransform transform() const { return transform_; }
    void setTransform(CGAffineTransform t) { transform_ = t; }
    bool expectsMediaDataInRealTime() const { return realTime_; }
    void setExpectsMediaDataInRealTime(bool v) { realTime_ = v; }
    std::vector<AVMetadataItemRef> metadata() const { return metadata_; }
    void setMetadata(std::vector<AVMetadataItemRef> items) { metadata_ = std::move(items); }

    /// True while the writer is writing and the input has not been marked finished.
    bool isReadyForMoreMediaData() const;
    /// Calls the block on the queue again and again while the input is ready,
    /// until it is marked finished or the writer stops writing.
    void requestMediaDataWhenReadyOnQueue(const dispatch_queue_t& queue, std::function<void()> block);
    /// A video sample (32-bit BGRA pixel buffer) or an audio sample
    /// (interleaved float or 16-bit PCM). false when not ready or when writing
    /// fails (the writer's status and error then tell why).
    bool appendSampleBuffer(const CMSampleBufferRef& sampleBuffer);
    void markAsFinished();

private:
    friend class AVAssetWriter;
    friend class AVAssetWriterInputPixelBufferAdaptor;
    friend class AVAssetWriterInputMetadataAdaptor;
    AVAssetWriterInput() = default;
    bool appendPicture(const CVPixelBufferRef& buffer, CMTime time);
    bool appendGroup(const AVTimedMetadataGroup& group);

    std::string mediaType_;
    Plist settings_;
    CMFormatDescriptionRef hint_;
    CGAffineTransform transform_ = CGAffineTransformIdentity;
    bool realTime_ = false;
    std::vector<AVMetadataItemRef> metadata_;
    std::weak_ptr<AVAssetWriter> writer_;
    int track_ = -1;
    std::atomic<bool> finished_{false};
    // parsed settings
    int width_ = 0, height_ = 0;
    int64_t bitRate_ = 0;
    int keyInterval_ = 0;
    double frameRate_ = 0;  // pictures a second the caller expects to give; 0: not said
    std::string profile_;
    int sampleRate_ = 0, channels_ = 0;
    std::vector<std::string> metadataKeys_;
};

using AVAssetWriterInputRef = std::shared_ptr<AVAssetWriterInput>;

class AVAssetWriter : public std::enable_shared_from_this<AVAssetWriter> {
public:
    /// nullptr (and an error) for a file type this layer cannot write or a URL
    /// that is not a file URL.
    static std::shared_ptr<AVAssetWriter> assetWriterWithURL(const NSURL& url, const std::string& fileType,
                                                             NSErrorPtr* outError);
    ~AVAssetWriter();

    const NSURL& outputURL() const { return url_; }
    const std::string& outputFileType() const { return fileType_; }
    std::vector<AVMetadataItemRef> metadata() const;
    void setMetadata(std::vector<AVMetadataItemRef> items);
    bool shouldOptimizeForNetworkUse() const { return fastStart_; }
    void setShouldOptimizeForNetworkUse(bool v) { fastStart_ = v; }
    std::vector<AVAssetWriterInputRef> inputs() const;

    bool canAddInput(const AVAssetWriterInputRef& input) const;
    /// Raises NSInvalidArgumentException when canAddInput is false.
    void addInput(const AVAssetWriterInputRef& input);

    /// Opens the file; false (status failed, error set) when it cannot be made
    /// or a file already exists at the output URL.
    bool startWriting();
    /// Samples are placed relative to this time; earlier ones are dropped.
    void startSessionAtSourceTime(CMTime startTime);
    void endSessionAtSourceTime(CMTime endTime);
    /// Finishes the file on a background queue, then calls the handler there;
    /// status is then completed or failed.
    void finishWritingWithCompletionHandler(std::function<void()> handler);
    /// Stops writing and removes everything written.
    void cancelWriting();

    AVAssetWriterStatus status() const;
    NSErrorPtr error() const;

private:
    friend class AVAssetWriterInput;
    friend class AVAssetWriterInputPixelBufferAdaptor;
    AVAssetWriter() = default;
    void fail(NSErrorPtr error);
    bool finishNow();
    struct Impl;

    NSURL url_;
    std::string fileType_;
    bool fastStart_ = false;
    mutable std::mutex mutex_;
    std::vector<AVMetadataItemRef> metadata_;
    std::vector<AVAssetWriterInputRef> inputs_;
    AVAssetWriterStatus status_ = AVAssetWriterStatusUnknown;
    NSErrorPtr error_;
    CMTime sessionStart_ = kCMTimeInvalid;
    CMTime sessionEnd_ = kCMTimeInvalid;
    std::unique_ptr<Impl> impl_;
};

using AVAssetWriterRef = std::shared_ptr<AVAssetWriter>;

class AVAssetWriterInputPixelBufferAdaptor {
public:
    static std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor> assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
        const AVAssetWriterInputRef& input, const Plist& sourcePixelBufferAttributes);
    const AVAssetWriterInputRef& assetWriterInput() const { return input_; }
    const Plist& sourcePixelBufferAttributes() const { return attributes_; }
    /// Buffers of the input's size, 32-bit ARGB when the source attributes'
    /// "PixelFormatType" says so, else BGRA; nullptr until the writer starts
    /// writing. appendPixelBuffer takes either kind.
    CVPixelBufferPoolRef pixelBufferPool() const;
    bool appendPixelBuffer(const CVPixelBufferRef& pixelBuffer, CMTime presentationTime);

private:
    AVAssetWriterInputRef input_;
    Plist attributes_;
    mutable std::mutex mutex_;
    mutable CVPixelBufferPoolRef pool_;
};

class AVAssetWriterInputMetadataAdaptor {
public:
    static std::shared_ptr<AVAssetWriterInputMetadataAdaptor> assetWriterInputMetadataAdaptorWithAssetWriterInput(
        const AVAssetWriterInputRef& input);
    const AVAssetWriterInputRef& assetWriterInput() const { return input_; }
    bool appendTimedMetadataGroup(const std::shared_ptr<AVTimedMetadataGroup>& group);

private:
    AVAssetWriterInputRef input_;
};
