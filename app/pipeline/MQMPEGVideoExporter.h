#pragma once
// MQMPEGVideoExporter: writes a range of rendered frames as an H.264 QuickTime
// movie. A data source supplies the movie's size and each frame's pixels; the
// writer encodes them (every frame a key frame), adds a still-image-time
// timed-metadata track, lays a sound track under the picture, repeats the clip
// and exports the result with the movie-level metadata a still+movie pair needs.
//
// One writer serves one movie. Steps run on the writer's serial queue
// "mediaInputQueue" and in the completion handlers of the platform's writer and
// export sessions; the caller's completion is called exactly once, from there.
// Every file the writer makes for itself (the frame file, the merged file) is
// removed once the next step has copied it; a cancelled or failed export
// removes whatever it had written and completes with an invalid URL and NO.
// Output names never collide: an existing file is never replaced.

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetWriter.h>
#include <AVFoundation/AVMetadataItem.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreMedia/CMTime.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Foundation/NSError.h>
#include <Foundation/NSRange.h>
#include <Foundation/NSURL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MQMPEGVideoExporter;

/// Supplies the frames of a movie export. Frames and the cancel test are asked
/// on the writer's drawing queues; the size is asked once, on the queue that starts the export.
class MQMPEGVideoExporterDataSource {
public:
    virtual ~MQMPEGVideoExporterDataSource() = default;
    /// The pixel size of the movie (asked once, for the range's first frame).
    virtual CGSize sizeForFrameIndex(uint64_t frameIndex, double minResolution) = 0;
    /// Renders the frame into the BGRA buffer, which has the size above.
    virtual void getFrameIndex(uint64_t frameIndex, uint64_t totalFrames, double minResolution, bool withStyleApplied,
                               bool withStatusUpdate, const CVPixelBufferRef& writeToBuffer) = 0;
    /// The rest of a frame's drawing into a buffer.
    using FrameCompletion = std::function<void(const CVPixelBufferRef& writeToBuffer)>;
    /// The same as getFrameIndex in two steps, so that the writer can overlap consecutive frames:
    /// this first step runs for every frame in order on one queue and returns the second, which
    /// runs in order on another queue while the next frames' first steps run. A source whose
    /// frames depend on each other's drawing keeps that part in the first step. By default the
    /// second step does everything.
    virtual FrameCompletion beginFrameIndex(uint64_t frameIndex, uint64_t totalFrames, double minResolution,
                                            bool withStyleApplied, bool withStatusUpdate) {
        return [this, frameIndex, totalFrames, minResolution, withStyleApplied,
                withStatusUpdate](const CVPixelBufferRef& buffer) {
            getFrameIndex(frameIndex, totalFrames, minResolution, withStyleApplied, withStatusUpdate, buffer);
        };
    }
    /// true stops the export.
    virtual bool hasCancelledForExporter(const MQMPEGVideoExporter& exporter) = 0;
};

class MQMPEGVideoExporter : public std::enable_shared_from_this<MQMPEGVideoExporter> {
public:
    /// The result's URL (invalid when there is none) and whether every step succeeded.
    using Completion = std::function<void(const NSURL& url, bool success)>;
    /// The URL a step produced; invalid when the step failed or was cancelled.
    using StepHandler = std::function<void(const NSURL& url)>;

    static std::shared_ptr<MQMPEGVideoExporter> make() {
        return std::shared_ptr<MQMPEGVideoExporter>(new MQMPEGVideoExporter);
    }

    std::shared_ptr<MQMPEGVideoExporterDataSource> exporterDelegate() const;
    /// Held weakly.
    void setExporterDelegate(const std::shared_ptr<MQMPEGVideoExporterDataSource>& dataSource);
    /// The date and time the written movie is named by, in MarlquinUtilities::generateFileName's form
    /// (a capture's press); empty (the default): the time each file is written.
    void setFileNameStamp(std::string stamp) { fileNameStamp_ = std::move(stamp); }

    /// The public entry: writes frames range.location … range.location + range.length − 1
    /// at `frameRate` frames a second, lays the sound under them, shows the clip
    /// `loops` + 1 times and exports it. Returns at once.
    void makeQuickTimeMovieWithFrameRange(NSRange range, double minResolution, uint64_t frameRate, uint64_t loops,
                                          const AVAssetRef& audioAsset, const std::string& assetIdentifier,
                                          bool styleApplied, const std::string& fileNameTag, Completion completion);
    /// The same; the completion may be empty.
    void beginWritingVideoFrameRange(NSRange range, double minResolution, uint64_t frameRate, uint64_t loops,
                                     const AVAssetRef& audioAsset, const std::string& assetIdentifier,
                                     bool styleApplied, const std::string& fileNameTag, Completion completion);
    /// The picture of `video` with the sound of `audio` (or none) laid under it: a
    /// longer picture gets the whole sound ending with it; a longer sound gives the
    /// stretch from `startTime` that lasts as long as the picture.
    void mergeWithAudio(const AVAssetRef& audio, const NSURL& video, CMTime startTime,
                        const std::string& assetIdentifier, const std::string& fileNameTag, StepHandler handler);
    /// The movie followed by `count` copies of itself (picture and sound); the
    /// still-image-time track once, at the start.
    void loopMovieAtURL(const NSURL& url, uint64_t count, const std::string& assetIdentifier,
                        const std::string& fileNameTag, StepHandler completetion);
    /// A pass-through export to "<generated name> - <tag>.mov" in the temporary folder.
    void exportComposition(const AVAssetRef& composition, const std::string& assetIdentifier,
                           const std::string& fileNameTag, StepHandler handler);

    // The movie's metadata items (key space "mdta"), each new.
    static std::shared_ptr<AVMutableMetadataItem> metadataFor(const std::string& assetIdentifier);
    static std::shared_ptr<AVMutableMetadataItem> metadataForMake();
    static std::shared_ptr<AVMutableMetadataItem> metadataForModel();
    static std::shared_ptr<AVMutableMetadataItem> metadataForSoftware();
    static std::shared_ptr<AVMutableMetadataItem> metadataForCreationDate();
    static std::shared_ptr<AVMutableMetadataItem> metadataForStillImageTime();
    /// The five movie-level items, in order: identifier, make, model, software, creation date.
    static std::vector<AVMetadataItemRef> movieMetadata(const std::string& assetIdentifier);
    /// A new adaptor around a timed-metadata input for the still-image-time key.
    static std::shared_ptr<AVAssetWriterInputMetadataAdaptor> metadataAdapter();

    /// Why the export failed (nullptr while none has, and after a cancel).
    NSErrorPtr error() const;
    /// True once the export was cancelled by the data source.
    bool wasCancelled() const { return cancelled_.load(); }

    /// The most copies a loop step makes: the looped movie is kept within this many seconds.
    static constexpr double kMaximumLoopedSeconds = 600;
    /// Frames written into movies by every exporter since the process started: a quit sees that an
    /// export still goes on.
    static uint64_t framesWrittenInProcess();
    /// Number of times the clip is shown for a loop count (count + 1 without
    /// wrapping around, at least 1, at most what fits in kMaximumLoopedSeconds).
    static uint64_t copiesForLoopCount(uint64_t count, double clipSeconds);
    /// A path in `folder` named "<stem>.<extension>", "<stem> 2.<extension>", … that
    /// neither exists nor is held by a running export; it stays held until released.
    static std::string reserveOutputPath(const std::string& folder, const std::string& stem,
                                         const std::string& extension = "mov");
    static void releaseOutputPath(const std::string& path);

private:
    MQMPEGVideoExporter() = default;
    struct Job;

    /// The merge, exported under the stem given.
    void mergeInto(const AVAssetRef& audio, const NSURL& video, CMTime startTime, const std::string& assetIdentifier,
                   const std::string& stem, StepHandler handler);
    /// A pass-through export to "<stem>.mov" (or "<stem> N.mov") in the temporary folder.
    void exportCompositionAs(const AVAssetRef& composition, const std::string& assetIdentifier, const std::string& stem,
                             StepHandler handler);
    void drawAhead(const std::shared_ptr<Job>& job);
    void writeNextFrame(const std::shared_ptr<Job>& job);
    void framesWritten(const std::shared_ptr<Job>& job);
    void fail(const std::shared_ptr<Job>& job, NSErrorPtr error);
    void finish(const std::shared_ptr<Job>& job, const NSURL& url, bool success);
    bool checkCancelled(const std::shared_ptr<Job>& job);
    void setError(NSErrorPtr error);
    /// "<stamp> - <tag>": the file name a step writes, without its extension.
    std::string fileStem(const std::string& fileNameTag) const;

    std::string fileNameStamp_;  // set before the export starts
    mutable std::mutex mutex_;
    std::weak_ptr<MQMPEGVideoExporterDataSource> dataSource_;
    NSErrorPtr error_;
    std::atomic<bool> cancelled_{false};
};
