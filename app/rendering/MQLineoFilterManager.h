#pragma once
// MQLineoFilterManager: the process-wide owner of what the renderer needs
// besides the camera — four line filters with different roles (live preview
// and recording, exports, sharing previews, style icons), the style set with
// its packs, one icon per style and per pack, and the export entry points.
//
// The style set is built from the bundled plists (a base file and up to two
// overlays per style, later keys winning) and handed to the style list
// manager, which keeps the user's order and hidden styles.
//
// Threads: built and reset on the main thread. A reset builds the new style
// list apart and gives it to the filters as one list, so a frame that is being
// rendered keeps the list it started with.
#include "MQLineoFilterManagerExport.h"
#include "MQLineoSettingsV3.h"
#include "app/pipeline/MQMPEGVideoExporter.h"
#include "MQLineoStylePackModel.h"

#include <CoreGraphics/CGGeometry.h>
#include <CoreImage/CIImage.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CIContext;
class UIImage;
class MQVideoLineoFilterAbstract;
class MQSuperResolutionFuzzy;
class MQVideoBufferFrame;
struct MQLineoStillHolds;
struct _IplImage;
typedef struct _IplImage IplImage;

class MQLineoFilterManager : public std::enable_shared_from_this<MQLineoFilterManager>,
                             public MQMPEGVideoExporterDataSource {
public:
    /// Export formats.
    static constexpr MQLineoExportFormat ExportFormatPhoto = kMQLineoExportFormatPhoto,
                                         ExportFormatVideo = kMQLineoExportFormatVideo,
                                         ExportFormatGIF = kMQLineoExportFormatGIF;

    /// The shared manager, made (with its filters, styles and icons) on the first call.
    static std::shared_ptr<MQLineoFilterManager> sharedFilterManager();
    /// Makes one line filter (frame format, frames a second, longest recording in seconds).
    using FilterMaker = std::function<std::shared_ptr<MQVideoLineoFilterAbstract>(const IplImage* format, uint64_t fps,
                                                                                  double maxTime)>;
    /// The generation of the four filters of managers made from now on (the program chooses it
    /// before the first manager); an empty maker is generation 029.
    static void setFilterMaker(FilterMaker maker);
    /// The context every still and icon renders through (no colour management).
    static std::shared_ptr<CIContext> sharedCIContext();
    /// The image's extent rendered into a UIImage (scale 1, up); nullptr for nothing to render.
    static std::shared_ptr<UIImage> newUIImageFromCIImage(const CIImageRef& image);
    static std::shared_ptr<UIImage> newUIImageFromCIImage(const CIImageRef& image, CGRect fromRect);

    /// Makes the four filters, builds the style set, renders the icons and sets up the style list manager.
    MQLineoFilterManager();
    ~MQLineoFilterManager();

    /// Rebuilds the style set and everything made from it; icons already rendered are kept.
    void resetFilters();
    /// Builds the app's style set into filterSettings and filterPacks (pack styles only in their packs).
    void initFilterSet08();
    /// The other style sets (MQLineoStyleSets): 07 and 09 are stored like set 08; 01-06 go to the
    /// live, export and preview filters only, and start a transition of type 0 (1 s) on the last two.
    void initFilterSet01();
    void initFilterSet02();
    void initFilterSet03();
    void initFilterSet04();
    void initFilterSet05();
    void initFilterSet06();
    void initFilterSet07();
    void initFilterSet09();
    /// Applies the bundle plist at `path` (extension optional) to the style; a missing file changes nothing.
    static void addSettingsFile(const std::string& path, const MQLineoSettingsV3Ref& settings);
    /// Renders the icon of every style not yet in the icon cache, and the pack icons.
    void generateIcons();
    /// Frees the upscaler's work buffers (on a memory warning).
    void dumpBuffers();

    const std::shared_ptr<MQVideoLineoFilterAbstract>& filterWrapper() const { return filterWrapper_; }
    const std::shared_ptr<MQVideoLineoFilterAbstract>& filterWrapperForExport() const {
        return filterWrapperForExport_;
    }
    const std::shared_ptr<MQVideoLineoFilterAbstract>& filterWrapperForPreview() const {
        return filterWrapperForPreview_;
    }
    const std::shared_ptr<MQVideoLineoFilterAbstract>& filterWrapperForIcons() const { return filterWrapperForIcons_; }
    /// The style list: the set's own styles, then every pack's styles, pack by pack.
    std::vector<MQLineoSettingsV3Ref> filterSettings() const;
    std::vector<MQLineoStylePackModelRef> filterPacks() const;
    const std::shared_ptr<MQSuperResolutionFuzzy>& superResolution() const { return superResolution_; }
    /// The rendered icon of a style name; nullptr when none was rendered.
    std::shared_ptr<UIImage> cachedIcon(const std::string& styleName) const;
    size_t iconCacheCount() const;
    /// How many icons have been rendered (not taken from the cache) over the manager's life.
    uint64_t iconsRendered() const { return iconsRendered_; }

    // ---- exports: state shared with the export entry points ----
    std::shared_ptr<MQLineoFilterManagerExportDelegate> filterExportDelegate() const;
    void setFilterExportDelegate(const std::shared_ptr<MQLineoFilterManagerExportDelegate>& d);
    std::shared_ptr<MQLineoFilterManagerExportDatasource> filterExportDatasource() const;
    void setFilterExportDatasource(const std::shared_ptr<MQLineoFilterManagerExportDatasource>& d);
    MQLineoExportFormat currentExportFormat() const { return currentExportFormat_; }
    /// Stores the format and sets the preview and export filters' compositing for it:
    /// photo and movie neither crop nor use the inverse scale, GIF crops, anything else does both.
    void setCurrentExportFormat(MQLineoExportFormat format);
    bool cancelExport() const { return cancelExport_; }
    void setCancelExport(bool v) { cancelExport_ = v; }
    bool currentlyExporting() const { return currentlyExporting_; }
    void setCurrentlyExporting(bool v) { currentlyExporting_ = v; }

    // ---- exports (MQLineoFilterManagerExports.cpp) ----
    using UIImageRef = std::shared_ptr<UIImage>;
    using MQVideoBufferFrameRef = std::shared_ptr<MQVideoBufferFrame>;
    /// Frames rendered through the preview or export filter; the BGRA bytes are
    /// wrapped, not copied, so the frame must stay valid until the result is rendered.
    CIImageRef processFrameForPreviewAsCIImage(IplImage* image);
    CIImageRef processFrameForExportAsCIImage(IplImage* image);
    /// Rendered, upscaled by `scaleUpDouble` doublings, downscaled by `scaleDownDouble` halvings.
    CIImageRef processFrameForExportAsCIImage(IplImage* image, int64_t scaleUpDouble, int64_t scaleDownDouble);
    /// Orientations are device orientations (1-4); flip mirrors front-camera frames.
    UIImageRef processFrameForPreviewAsUIImage(IplImage* image, int64_t startOrientation, bool andFlip);
    UIImageRef processFrameForExportAsUIImage(IplImage* image);
    UIImageRef processFrameForExportAsUIImage(IplImage* image, int64_t startOrientation, bool andFlip);
    UIImageRef processFrameForExportAsUIImage(IplImage* image, int64_t scaleUpDouble, int64_t scaleDownDouble,
                                              int64_t startOrientation, bool andFlip, bool andJitter);
    /// A frame's picture through the preview or export filter, drawn by its source's pixels
    /// (MQVideoBufferFrame::sourceEnlargement) as the live preview drew it; nullptr without pixels.
    /// The preview's UIImage is turned and mirrored as the frame says.
    CIImageRef processFrameForPreviewAsCIImage(const MQVideoBufferFrameRef& frame);
    CIImageRef processFrameForExportAsCIImage(const MQVideoBufferFrameRef& frame);
    UIImageRef processFrameForPreviewAsUIImage(const MQVideoBufferFrameRef& frame);
    /// An imported still (a Core Image frame) brought to the largest import size and rendered.
    UIImageRef processStillForExportAsUIImage(const MQVideoBufferFrameRef& frame, int64_t scaleUpDouble,
                                              int64_t scaleDownDouble);
    /// What the live filter draws with now.
    MQLineoCaptureStyle liveCaptureStyle() const;
    /// The style onto the preview and export filters; their post-enhancement factors back to 0.
    void applyCaptureStyle(const MQLineoCaptureStyle& style);
    /// The live filter's style, now, onto the preview and export filters (applyCaptureStyle).
    void copyLiveFilterStateToExportFilter();
    /// When no still or movie is being made: the export and preview filters give back the work
    /// buffers of their last (full-size) frames, so memory returns after captures and exports.
    void releaseExportRenderBuffers();
    /// The still of a frame at export size (upscaled with jitter) / at frame size.
    UIImageRef exportNewPhotoWithFrame(const MQVideoBufferFrameRef& frame);
    UIImageRef exportNewPhotoWithFrameIndex(int64_t index);
    UIImageRef previewNewPhotoWithFrame(const MQVideoBufferFrameRef& frame);
    /// The data source's frame at the index (nullptr without one).
    MQVideoBufferFrameRef exportFrameForIndex(uint64_t index);
    /// Movie of every frame from the first index to the last (both included), with the
    /// sound laid under it, shown withLoops + 1 times. Returns at once; progress and the
    /// result reach the delegate on the main queue. The file is named "<stamp> - <style>", the
    /// stamp in MarlquinUtilities::generateFileName's form (the time of the writing when empty).
    void exportNewVideoWithFrameIndices(const std::vector<double>& indices,
                                        const std::shared_ptr<AVAsset>& optionalAudioFile,
                                        const std::string& withAssetIdentifier, double minResolution,
                                        uint64_t withLoops, const std::string& nameStamp = "");
    /// Animated GIF of the frames at the indices, named as a movie. Returns at once.
    void exportNewGIFWithFrameIndices(const std::vector<double>& indices, const std::string& nameStamp = "");
    /// Asks the running movie or GIF export to stop at its next frame.
    void cancelExportProcessing();

    // The movie writer's data source (a movie export gives its writer a source of its own, so
    // that two movies never share a frame's state). Asking a frame's size starts a movie: its
    // frames, drawn in order, hold their still areas from the frame before.
    CGSize sizeForFrameIndex(uint64_t frameIndex, double minResolution) override;
    void getFrameIndex(uint64_t frameIndex, uint64_t totalFrames, double minResolution, bool withStyleApplied,
                       bool withStatusUpdate, const CVPixelBufferRef& writeToBuffer) override;
    /// The export filter's render first (frames in order: the filter moves on with each), the
    /// rest (into bytes, upscaled, scaled, into the buffer) in the step it returns.
    FrameCompletion beginFrameIndex(uint64_t frameIndex, uint64_t totalFrames, double minResolution,
                                    bool withStyleApplied, bool withStatusUpdate) override;
    bool hasCancelledForExporter(const MQMPEGVideoExporter& exporter) override;

private:
    void initFilterSet(int number);
    UIImageRef scaleExportImage(UIImageRef image, int64_t scaleUpDouble, int64_t scaleDownDouble, bool jitter);
    /// The frame's bytes through the preview or export filter, the picture tagged with how many of
    /// its pixels one pixel of its source covers (where that is more than one).
    CIImageRef renderForPreview(IplImage* image, double sourceEnlargement);
    /// With `holds`, the export frame is one of a sequence drawn in order (a movie's or GIF's): its
    /// still areas are held from the sequence's frame before, kept in `holds`.
    CIImageRef renderForExport(IplImage* image, double sourceEnlargement,
                               const std::shared_ptr<MQLineoStillHolds>& holds = nullptr);
    CIImageRef renderSequenceFrameForExport(const MQVideoBufferFrameRef& frame,
                                            const std::shared_ptr<MQLineoStillHolds>& holds);
    /// An export render turned upright (device orientation, mirrored for the front camera) and
    /// upscaled as exportNewPhotoWithFrame's still.
    UIImageRef uprightExportImage(const CIImageRef& rendered, int64_t startOrientation, bool andFlip,
                                  int64_t scaleUpDouble, int64_t scaleDownDouble, bool andJitter);
    /// An export filter's render upscaled by `scaleUpDouble` doublings, downscaled by
    /// `scaleDownDouble` halvings.
    CIImageRef scaleRenderedExportImage(const CIImageRef& rendered, int64_t scaleUpDouble, int64_t scaleDownDouble);
    /// A movie frame's upscaled render brought to the requested resolution and turned upright.
    CIImageRef movieFrameImage(const MQVideoBufferFrameRef& frame, const CIImageRef& upscaled, double minResolution,
                               bool forBuffer);
    /// The frame whose size a movie writer asked last, upscaled, kept for its drawing.
    struct SizedMovieFrame;
    /// One movie as its writer draws it: the frame it sized first, and what its frames hold from
    /// one to the next (both upscaleMutex_).
    struct MovieSequence {
        std::shared_ptr<SizedMovieFrame> sized;  // taken by the next frame drawn
        std::shared_ptr<MQLineoStillHolds> holds;
    };
    /// A movie export's own data source for its writer, drawing through the manager.
    class MovieFrames;
    CGSize sizeForMovieFrame(MovieSequence& movie, uint64_t frameIndex, double minResolution);
    FrameCompletion beginMovieFrame(MovieSequence& movie, uint64_t frameIndex, uint64_t totalFrames,
                                    double minResolution, bool withStatusUpdate);
    /// exportFinished on the main queue (and then, when asked, currentlyExporting cleared there).
    void reportFinished(const std::vector<NSURL>& urls, bool success, bool thenNotExporting = false);
    std::mutex upscaleMutex_;                              // the upscaler's buffers serve one export thread at a time
    std::shared_ptr<std::vector<uint8_t>> upscaledFrame_;  // reused once no image reads it (upscaleMutex_)
    std::vector<uint8_t> renderedFrame_;                   // a movie frame's render, upscaled (upscaleMutex_)
    MovieSequence ownMovie_;                               // of a writer given the manager as its source
    std::shared_ptr<MQVideoLineoFilterAbstract> filterWrapper_, filterWrapperForExport_, filterWrapperForPreview_,
        filterWrapperForIcons_;
    mutable std::mutex mutex_;  // the style list, packs and icon cache
    std::vector<MQLineoSettingsV3Ref> filterSettings_;
    std::vector<MQLineoStylePackModelRef> filterPacks_;
    std::map<std::string, std::shared_ptr<UIImage>> iconCache_;
    std::atomic<uint64_t> iconsRendered_{0};
    std::shared_ptr<MQSuperResolutionFuzzy> superResolution_;

    mutable std::mutex exportMutex_;  // the delegate and data source
    // One render at a time per filter: a filter's work buffers serve one frame at a time, and a
    // photo's save, a movie's writer and the screen's thumbnail may all ask at once.
    std::mutex exportRenderMutex_, previewRenderMutex_;
    std::weak_ptr<MQLineoFilterManagerExportDelegate> filterExportDelegate_;
    std::weak_ptr<MQLineoFilterManagerExportDatasource> filterExportDatasource_;
    std::atomic<MQLineoExportFormat> currentExportFormat_{kMQLineoExportFormatNone};
    std::atomic<bool> cancelExport_{false};
    std::atomic<bool> currentlyExporting_{false};
};
