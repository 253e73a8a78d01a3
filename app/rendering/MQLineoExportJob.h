#pragma once
// MQLineoExportJob: one movie or GIF export, as the screen that asks for it
// makes it and keeps it. The job carries everything the export reads and
// everything it reports to: its frames (by index, from the requester's clip),
// the indices and the movie's resolution, loops, sound and identifier, the
// stamp its file is named by (the capture's press) and the style it is named
// after, the still areas and texture placements its frames hold from one to the
// next, a cancel token, and the progress and finish callbacks. The filter manager runs
// it (MQLineoFilterManager::startExport) through its export filter; nothing of
// one job is seen by another.
//
// A movie job is also its writer's data source: the writer asks it for the
// movie's size and frames, and whether it was cancelled.
//
// Threads: made, started and cancelled on the main thread; its frames are asked
// for on the export's threads (the writer's queues for a movie, a global queue
// for a GIF); progress and finish are called on the main queue, one call per
// frame and one at the end, in order.

#include "app/pipeline/MQMPEGVideoExporter.h"
#include "MQLineoFilterManagerExport.h"

#include <CoreImage/CIImage.h>
#include <Foundation/NSURL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AVAsset;
class MQLineoFilterManager;
class MQVideoBufferFrame;
class UIImage;
struct MQLineoStillHolds;

class MQLineoExportJob : public MQMPEGVideoExporterDataSource, public std::enable_shared_from_this<MQLineoExportJob> {
public:
    using FrameRef = std::shared_ptr<MQVideoBufferFrame>;
    /// The frame at an index of the requester's clip (nullptr when there is none). It must stay
    /// valid while it is rendered.
    using Frames = std::function<FrameRef(uint64_t index)>;
    /// A frame done: its index in the clip, the length of the export, the frame as drawn.
    using Progress =
        std::function<void(uint64_t frameIndex, uint64_t totalFrameCount, const std::shared_ptr<UIImage>&)>;
    /// The export ended: one file on success; none after a cancel or a failure.
    using Finished = std::function<void(const std::vector<NSURL>& urls, bool success)>;

    /// A movie of every frame from the first index to the last (both included), the sound laid
    /// under it, shown `loops` + 1 times, the shorter side `minResolution` pixels. Its file is
    /// named "<fileNameStamp> - <style>", the stamp in MarlquinUtilities::generateFileName's form
    /// (the time of the writing when empty).
    static std::shared_ptr<MQLineoExportJob> movie(std::shared_ptr<MQLineoFilterManager> manager, Frames frames,
                                                   std::vector<double> indices, std::shared_ptr<AVAsset> audio,
                                                   std::string assetIdentifier, double minResolution, uint64_t loops,
                                                   std::string fileNameStamp = {});
    /// An animated GIF of the frames at the indices, named as a movie.
    static std::shared_ptr<MQLineoExportJob> gif(std::shared_ptr<MQLineoFilterManager> manager, Frames frames,
                                                 std::vector<double> indices, std::string fileNameStamp = {});

    ~MQLineoExportJob() override;

    MQLineoExportFormat format() const { return format_; }
    const std::vector<double>& indices() const { return indices_; }
    const std::shared_ptr<AVAsset>& audio() const { return audio_; }
    const std::string& assetIdentifier() const { return assetIdentifier_; }
    double minResolution() const { return minResolution_; }
    uint64_t loops() const { return loops_; }
    FrameRef frameAtIndex(uint64_t index) const { return frames_ ? frames_(index) : nullptr; }
    /// The date and time the file is named by (empty: the time of the writing).
    const std::string& fileNameStamp() const { return fileNameStamp_; }
    /// The style the file is named after: a movie's is the style the screen shows as it starts, a
    /// GIF's the style its frames were drawn in (known once they are); empty until then.
    std::string styleName() const;

    /// Set before the job is started.
    void setProgress(Progress progress) { progress_ = std::move(progress); }
    void setFinished(Finished finished) { finished_ = std::move(finished); }

    /// Asks the export to stop at its next frame; it then finishes with no file.
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    /// From the start until the export has ended (a movie: when its writer completes; a GIF: after
    /// its finish call, or at its cancel).
    bool isRunning() const { return running_; }

    // ---- the movie writer's data source ----
    /// Asking a frame's size starts the movie: its frames, drawn in order, hold their still areas
    /// from the frame before.
    CGSize sizeForFrameIndex(uint64_t frameIndex, double minResolution) override;
    void getFrameIndex(uint64_t frameIndex, uint64_t totalFrames, double minResolution, bool withStyleApplied,
                       bool withStatusUpdate, const CVPixelBufferRef& writeToBuffer) override;
    /// The export filter's render first (frames in order: the filter moves on with each), the rest
    /// (into bytes, upscaled, scaled, into the buffer) in the step it returns.
    FrameCompletion beginFrameIndex(uint64_t frameIndex, uint64_t totalFrames, double minResolution,
                                    bool withStyleApplied, bool withStatusUpdate) override;
    bool hasCancelledForExporter(const MQMPEGVideoExporter&) override { return isCancelled(); }

private:
    friend class MQLineoFilterManager;
    MQLineoExportJob(std::shared_ptr<MQLineoFilterManager> manager, MQLineoExportFormat format, Frames frames,
                     std::vector<double> indices, std::string fileNameStamp);
    /// The frame whose size the writer asked, upscaled, kept for its drawing.
    struct SizedFrame {
        FrameRef frame;
        uint64_t index = 0;
        double resolution = 0;
        CIImageRef upscaled;
        std::shared_ptr<const std::vector<uint8_t>> opaquePixels;  // the upscaled bytes, when opaque
    };

    /// On the main queue, while the requester wants them.
    void reportProgress(uint64_t frameIndex, uint64_t total, std::shared_ptr<UIImage> frame);
    void reportFinished(std::vector<NSURL> urls, bool success, bool thenNotRunning);
    void setStyleName(std::string name);

    std::shared_ptr<MQLineoFilterManager> manager_;
    const MQLineoExportFormat format_;
    const Frames frames_;
    const std::vector<double> indices_;
    const std::string fileNameStamp_;
    std::shared_ptr<AVAsset> audio_;
    std::string assetIdentifier_;
    double minResolution_ = 0;
    uint64_t loops_ = 0;
    Progress progress_;
    Finished finished_;
    std::atomic<bool> cancelled_{false}, running_{false};

    mutable std::mutex sequenceMutex_;  // sized_, holds_ and styleName_
    std::string styleName_;
    std::shared_ptr<SizedFrame> sized_;         // taken by the next frame drawn
    std::shared_ptr<MQLineoStillHolds> holds_;  // what the frames hold from one to the next
};
using MQLineoExportJobRef = std::shared_ptr<MQLineoExportJob>;
