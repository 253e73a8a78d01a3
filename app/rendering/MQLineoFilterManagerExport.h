#pragma once
// The two roles around the filter manager's exports: a data source that hands
// out frames by index, and a delegate told of progress and results. Both are
// held weakly by the manager; the delegate is always called on the main queue.

#include <Foundation/NSURL.h>

#include <cstdint>
#include <memory>
#include <vector>

class MQLineoFilterManager;
enum MQLineoAspectRatio : int32_t;

/// What an export makes (MQLineoFilterManager::ExportFormatPhoto …). Before the first export
/// the format is none.
enum MQLineoExportFormat : int32_t {
    kMQLineoExportFormatNone = 0,
    kMQLineoExportFormatPhoto = 1,
    kMQLineoExportFormatVideo = 2,
    kMQLineoExportFormatGIF = 3,
};
class MQVideoBufferFrame;
class UIImage;

/// What the live filter draws with: its style, scale, aspect (and whether the aspect is settling on
/// the full frame) and low light. Taken at a press, it is how that capture is drawn, whatever is
/// chosen before its turn to be drawn comes.
struct MQLineoCaptureStyle {
    int64_t filterIndex = 0;
    double compositeScale = 1;
    MQLineoAspectRatio aspectRatio{};
    bool toFullFrame = false;
    bool lowLight = false;
};

class MQLineoFilterManagerExportDatasource {
public:
    virtual ~MQLineoFilterManagerExportDatasource() = default;
    /// The frame at that index, on the thread of the export step that needs it
    /// (main for stills, the movie writer's queues, a global queue for GIFs). It
    /// must stay valid while it is rendered; nullptr when there is none.
    virtual std::shared_ptr<MQVideoBufferFrame> lineoFilterManager(MQLineoFilterManager* manager,
                                                                   uint64_t frameAtIndex) = 0;
};

class MQLineoFilterManagerExportDelegate {
public:
    virtual ~MQLineoFilterManagerExportDelegate() = default;
    /// One call per GIF frame and per movie frame: the frame's index in the
    /// source, the length of the export, the format and the frame as drawn.
    virtual void exportFrameProgress(uint64_t frameIndex, uint64_t totalFrameCount, MQLineoExportFormat exportFormat,
                                     const std::shared_ptr<UIImage>& frameImage) = 0;
    /// Once per movie or GIF export: on success one URL; after a cancel or a
    /// failure no URL and success false.
    virtual void exportFinished(MQLineoExportFormat exportFormat, const std::vector<NSURL>& urls, bool success) = 0;
};
