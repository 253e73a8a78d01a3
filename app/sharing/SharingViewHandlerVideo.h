#pragma once
// SharingViewHandlerVideo: the clip being shared, as frames by index at preview
// or full resolution, with its frame count, rate, duration and sound. A clip is
// either recorded (the live filter's ring of frames plus the sound recorded at
// the same time) or imported (a movie of the photo library).
//
// A recorded clip is copied out of the live ring when the source is made, so a
// new recording (or the camera screen's transitions, which reuse the ring)
// never changes a clip that is being shared. The copy's pixels go to the clip's
// recording file in the temporary folder, with its facts (rate, orientation,
// length, press, style, sound file), and each request reads its frame back into
// a frame of its own, so a clip kept for sharing again holds no more memory than
// the frames in use. The file keeps its name until the clip is in the library
// (or the person gave it up): a process that ends before that, however it ends,
// leaves it for the next start, which offers it back (initWithRecording). Where
// no such file can be made, the copy stays in memory.
//
// Threads: asked on the main thread (previews, thumbnails, sound) and on the
// filter manager's export queues (full-resolution frames). An imported clip has
// one reusable frame object per resolution, so a caller uses a frame before it
// asks for the next one of the same resolution; a recorded clip gives on every
// request a frame no earlier caller still holds (frames given up are read into again).

#include "app/rendering/MQLineoFilterManagerExport.h"

#include <Foundation/NSURL.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
    /// A recorded clip from a recording file an earlier run left (its pictures up to where the file
    /// ends, its facts and its sound, found beside it when it was moved); nullptr when it holds no picture.
    static std::shared_ptr<SharingViewHandlerVideo> initWithRecording(const std::string& path);
    /// How recording files and the sounds moved with them end.
    static constexpr const char* kRecordingExtension = ".wembleclip";
    static constexpr const char* kRecordingSoundExtension = ".m4a";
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
    /// A recorded clip's sound file ("" when it has none).
    const std::string& recordedSoundPath() const { return recordedSoundPath_; }
    const AVAssetRef& videoAsset() const { return videoAsset_; }
    uint64_t videoAssetNumberOfFrames() const { return videoAssetNumberOfFrames_; }
    double videoAssetDuration() const { return videoAssetDuration_; }
    /// A recorded clip's press (seconds since 1970), which names its files; none for an imported clip.
    std::optional<double> pressTime() const { return pressTime_; }
    void setPressTime(double secondsSince1970);
    /// A recorded clip's style at its release, kept with its recording (none for an imported clip).
    const std::optional<MQLineoCaptureStyle>& captureStyle() const { return captureStyle_; }
    void setCaptureStyle(const MQLineoCaptureStyle& style);
    /// A recorded clip's recording file while it is kept for the next start ("" after letRecordingGo,
    /// for an imported clip, and where the file could not be named).
    std::string recordingPath() const;
    /// The clip is in the library, or the person gave it up: its recording file's name goes (the
    /// pictures stay readable while this source lives). Safe to call more than once.
    void letRecordingGo();
    /// Writes into the recording what the disk could not take while the clip was made (its pictures
    /// held in memory from a full disk on, and its facts) when they fit with room to spare: true when the
    /// recording holds the whole clip for the next start. Nothing to do (true) when it already does.
    bool keepRecordingWhole();
    /// The clip's movie is being put in the photo library as the asset `localIdentifier`: noted in its
    /// recording before the library commits it, so that a run ending between the library's commit and
    /// letRecordingGo leaves a recording the next start knows to be in the library already.
    void noteSavingAs(const std::string& localIdentifier);
    /// The asset its recording last noted (noteSavingAs), "" when none.
    const std::string& savingAs() const { return savingAs_; }

private:
    FrameRef importedFrame(uint64_t index, bool lowResolution);

    class RecordedFrames;
    std::unique_ptr<RecordedFrames> recorded_;
    int64_t recordedOrientation_ = 0;
    bool recordedFlipped_ = false;
    double recordedDuration_ = 0;
    std::optional<double> pressTime_;
    std::optional<MQLineoCaptureStyle> captureStyle_;
    std::string recordedSoundPath_;
    std::string savingAs_;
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
