#pragma once
// SharingViewHandlerVideo: the clip being shared, as frames by index at preview
// or full resolution, with its frame count, rate, duration and sound. A clip is
// either recorded (the live filter's ring of frames plus the sound recorded at
// the same time) or imported (a movie of the photo library).
//
// A recorded clip is copied out of the live ring when the source is made, so a
// new recording (or the camera screen's transitions, which reuse the ring)
// never changes a clip that is being shared. The copy's pixels go to a private
// temporary file (gone with the source, or with the process) and each request
// reads its frame back into a frame of its own, so a clip kept for sharing again
// holds no more memory than the frames in use; where no such file can be made,
// the copy stays in memory.
//
// Threads: asked on the main thread (previews, thumbnails, sound) and on the
// filter manager's export queues (full-resolution frames). An imported clip has
// one reusable frame object per resolution, so a caller uses a frame before it
// asks for the next one of the same resolution; a recorded clip gives a new
// frame on every request.

#include <Foundation/NSURL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>

class AVAsset;
class AVAssetImageGenerator;
class MQDoubleVideoBuffer;
class MQVideoBufferFrame;
class UIImage;

class SharingViewHandlerVideo {
public:
    using AVAssetRef = std::shared_ptr<AVAsset>;
    using FrameRef = std::shared_ptr<MQVideoBufferFrame>;

    /// A recorded clip: the frames the ring holds now (copied), the sound file and the elapsed time.
    static std::shared_ptr<SharingViewHandlerVideo> initWithFilterBuffer(
        const std::shared_ptr<MQDoubleVideoBuffer>& buffer, const NSURL& audioFile, double elapsedTime);
    /// An imported clip: the movie at the URL.
    static std::shared_ptr<SharingViewHandlerVideo> initWithVideoURL(const NSURL& url);
    static std::shared_ptr<SharingViewHandlerVideo> initWithVideoAsset(const AVAssetRef& asset);
    SharingViewHandlerVideo();
    ~SharingViewHandlerVideo();

    double videoFrameRate() const;
    double videoDuration() const;
    uint64_t videoMaxFrames() const;
    /// The frame at preview (`lowResolution`) or full resolution; nullptr past the
    /// last frame or when an imported frame cannot be decoded.
    FrameRef videoFrameAtIndex(uint64_t index, bool lowResolution);
    /// Imported: the decoded frame; recorded: nullptr.
    std::shared_ptr<UIImage> imageAtFrameIndex(uint64_t index);
    /// Recorded: the sound file's asset. Imported: a new composition holding the
    /// movie's first sound track, nullptr when it has none.
    AVAssetRef audioAsset() const;

    int64_t recordedOrientation() const { return recordedOrientation_; }
    bool recordedFlipped() const { return recordedFlipped_; }
    double recordedDuration() const { return recordedDuration_; }
    const AVAssetRef& videoAsset() const { return videoAsset_; }
    uint64_t videoAssetNumberOfFrames() const { return videoAssetNumberOfFrames_; }
    double videoAssetDuration() const { return videoAssetDuration_; }
    /// A recorded clip's press (seconds since 1970), which names its files; none for an imported clip.
    std::optional<double> pressTime() const { return pressTime_; }
    void setPressTime(double secondsSince1970) { pressTime_ = secondsSince1970; }

private:
    FrameRef importedFrame(uint64_t index, bool lowResolution);

    class RecordedFrames;
    std::unique_ptr<RecordedFrames> recorded_;
    int64_t recordedOrientation_ = 0;
    bool recordedFlipped_ = false;
    double recordedDuration_ = 0;
    std::optional<double> pressTime_;
    AVAssetRef recordedAudioAsset_;

    AVAssetRef videoAsset_;
    uint64_t videoAssetNumberOfFrames_ = 0;
    double videoAssetDuration_ = 0;
    std::shared_ptr<AVAssetImageGenerator> videoAssetImageGenerator_;
    std::mutex generatorMutex_;  // previews (main) and exports (export queue) decode through one generator
    FrameRef reusableFrameBufferForImport_;
    FrameRef reusableFrameBufferForImportLowResolution_;
};
using SharingViewHandlerVideoRef = std::shared_ptr<SharingViewHandlerVideo>;
