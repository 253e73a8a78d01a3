#pragma once
// MQLineoFilterManager: the process-wide owner of what the renderer needs
// besides the camera — four line filters with different roles (live preview
// and recording, exports, sharing previews, style icons), the style set with
// its packs, one icon per style and per pack, the stills, and the movie and
// GIF jobs that screens make and hand it to run (MQLineoExportJob).
//
// The style set is built from the bundled plists (a base file and up to two
// overlays per style, later keys winning) and handed to the style list
// manager, which keeps the user's order and hidden styles.
//
// Threads: built and reset on the main thread. A reset builds the new style
// list apart and gives it to the filters as one list, so a frame that is being
// rendered keeps the list it started with.
#include "MQLineoExportJob.h"
#include "MQLineoFilterManagerExport.h"
#include "MQLineoSettingsV3.h"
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

class MQLineoFilterManager : public std::enable_shared_from_this<MQLineoFilterManager> {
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

    /// Sets the preview and export filters' compositing for what is made next: photo and movie
    /// neither crop nor use the inverse scale, GIF crops, anything else does both.
    void setCompositingForFormat(MQLineoExportFormat format);
    /// Movie and GIF jobs started and not yet ended.
    int runningExports() const { return runningExports_; }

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
    UIImageRef previewNewPhotoWithFrame(const MQVideoBufferFrameRef& frame);
    /// Runs a movie or GIF job through the export filter (as the screen has set it). Returns at
    /// once; the job's frames are drawn in order off the main thread, and its progress and end
    /// reach it on the main queue. Its file is named "<stamp> - <style>": the job's stamp
    /// (MarlquinUtilities::generateFileName's form; the time of the writing when it has none) and
    /// the style taken as it starts.
    void startExport(const MQLineoExportJobRef& job);

private:
    friend class MQLineoExportJob;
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
    /// `scaleDownDouble` halvings. An opaque upscale (no halvings) also gives its RGBA bytes, rows
    /// top down, in `opaquePixels`.
    CIImageRef scaleRenderedExportImage(const CIImageRef& rendered, int64_t scaleUpDouble, int64_t scaleDownDouble,
                                        std::shared_ptr<const std::vector<uint8_t>>* opaquePixels = nullptr);
    /// A movie frame's upscaled render brought to the requested resolution and turned upright.
    CIImageRef movieFrameImage(const MQVideoBufferFrameRef& frame, const CIImageRef& upscaled, double minResolution,
                               bool forBuffer);
    /// Writes a movie frame into its writer's buffer: movieFrameImage rasterized, or, for opaque
    /// upscaled bytes brought down by a scale and turned upright, the same in one pass over the bytes.
    void writeMovieFrame(const MQVideoBufferFrameRef& frame, const CIImageRef& upscaled,
                         const std::shared_ptr<const std::vector<uint8_t>>& opaquePixels, double minResolution,
                         const CVPixelBufferRef& buffer);
    /// A movie job's writer and a GIF job's frames, on a global queue.
    void runMovie(const MQLineoExportJobRef& job);
    void runGIF(const MQLineoExportJobRef& job);
    /// A movie job's frames as its writer asks for them (MQLineoExportJob's data source).
    CGSize sizeForMovieFrame(MQLineoExportJob& job, uint64_t frameIndex, double minResolution);
    MQMPEGVideoExporterDataSource::FrameCompletion beginMovieFrame(MQLineoExportJob& job, uint64_t frameIndex,
                                                                   uint64_t totalFrames, double minResolution,
                                                                   bool withStatusUpdate);
    /// The job no longer runs (once per job).
    void exportEnded(MQLineoExportJob& job);
    std::mutex upscaleMutex_;                              // the upscaler's buffers serve one export thread at a time
    std::shared_ptr<std::vector<uint8_t>> upscaledFrame_;  // reused once no image reads it (upscaleMutex_)
    std::vector<uint8_t> renderedFrame_;                   // a movie frame's render, upscaled (upscaleMutex_)
    std::shared_ptr<MQVideoLineoFilterAbstract> filterWrapper_, filterWrapperForExport_, filterWrapperForPreview_,
        filterWrapperForIcons_;
    mutable std::mutex mutex_;  // the style list, packs and icon cache
    std::vector<MQLineoSettingsV3Ref> filterSettings_;
    std::vector<MQLineoStylePackModelRef> filterPacks_;
    std::map<std::string, std::shared_ptr<UIImage>> iconCache_;
    std::atomic<uint64_t> iconsRendered_{0};
    std::shared_ptr<MQSuperResolutionFuzzy> superResolution_;

    // One render at a time per filter: a filter's work buffers serve one frame at a time, and a
    // photo's save, a movie's writer and the screen's thumbnail may all ask at once.
    std::mutex exportRenderMutex_, previewRenderMutex_;
    std::atomic<int> runningExports_{0};
};
