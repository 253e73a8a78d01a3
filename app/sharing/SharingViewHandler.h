#pragma once
// SharingViewHandler: the object behind the sharing screen, its delegate and
// its data source. It works on a still (`stillImageSource`) or on a clip
// (`sharingVideo`), renders previews and thumbnails through the filter
// manager's preview filter, steps the style, applies the post adjustments to
// the export and preview filters, and runs every export the screen asks for:
// the still from the filter manager, or the movie or GIF of an export job it
// makes of its clip and keeps (MQLineoExportJob), handed to the photo album,
// the message composer, the social compose sheet, the system share sheet,
// still+movie pairs or an external app, with the outcome reported to the screen
// once, on the main queue.
//
// The camera screen owns one handler at a time: a plain one for photos, a new
// one per recorded or imported clip. It also saves the still of each capture
// at once (`saveCurrentFrameToCameraRollWithCompletion`).
//
// Threads: everything on the main thread, except an export job's frame
// requests during movie and GIF exports and the capture save's styling, which
// runs on the handler's serial image queue.

#include "app/rendering/MQLineoExportJob.h"
#include "app/rendering/MQLineoFilterManagerExport.h"
#include "SharingViewControllerProtocols.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSData.h>
#include <Foundation/NSError.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/NSURL.h>

#include <atomic>
#include <MessageUI/MFMessageComposeViewController.h>
#include <UIKit/UIMenuController.h>

#include <deque>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class MQLineoFilterManager;
class MQVideoBufferFrame;
class PHAssetCollection;
class PHPhotoLibrary;
class ShareProperties;
class SharingViewHandlerVideo;
class UIActivityViewController;

class SharingViewHandler : public std::enable_shared_from_this<SharingViewHandler>,
                           public SharingViewControllerDelegate,
                           public SharingViewControllerDatasource,
                           public MFMessageComposeViewControllerDelegate,
                           public UIAlertViewDelegate {
    friend class SharingViewHandlerTestAccess;

public:
    using UIImageRef = std::shared_ptr<UIImage>;
    using FrameRef = std::shared_ptr<MQVideoBufferFrame>;

    /// The album every saved still, movie and external-app item goes into.
    static const std::string& albumName();
    /// The text handed to the social compose sheet and put on the clipboard.
    static const std::string& hashtagText();
    /// The capture save looks for a finished frame this often, this many times.
    static constexpr int kCaptureAttempts = 60;
    static constexpr double kCaptureRetryInterval = 1.0 / 30;
    /// Upper bound of the preview cache's JPEG bytes.
    static constexpr size_t kImageCacheByteLimit = 64u << 20;

    /// A handler without a clip (photos); it ignores memory warnings.
    static std::shared_ptr<SharingViewHandler> make();
    /// A handler of one clip (nullptr accepted); it drops its previews on a memory warning.
    static std::shared_ptr<SharingViewHandler> initWithVideo(const std::shared_ptr<SharingViewHandlerVideo>& video);
    SharingViewHandler();
    ~SharingViewHandler() override;

    // ---- state ----
    const std::shared_ptr<SharingViewHandlerVideo>& sharingVideo() const { return sharingVideo_; }
    FrameRef stillImageSource() const;
    UIImageRef image() const;
    void setImage(const UIImageRef& image);
    std::shared_ptr<SharingViewController> sharingViewController() const { return sharingViewController_.lock(); }
    const std::shared_ptr<ShareProperties>& sharingProperties() const { return sharingProperties_; }
    const std::string& assetIdentifier() const { return assetIdentifier_; }
    bool needsToResumeExport() const { return needsToResumeExport_; }
    bool showSavePhoto() const { return showSavePhoto_; }
    void setShowSavePhoto(bool v) { showSavePhoto_ = v; }
    bool autoSaveWasCanceled() const { return autoSaveWasCanceled_; }
    /// A clip handed over for its autosave counts as a library save (PhotosHelper::beginLibrarySave)
    /// from the end of its hold: the handler keeps the token until the clip's own save has begun
    /// (which counts itself), the autosave ended or was cancelled, so a quit in between waits.
    void keepCaptureSaveUntilAutosaveStarts(std::shared_ptr<void> token) { autosaveHandOver_ = std::move(token); }
    /// Capture saves that the photo library refused or failed.
    int failedCaptureSaves() const { return failedCaptureSaves_; }
    /// How the clip's latest save into the photo library (its autosave, or Save on the sharing
    /// screen) went, with why when it failed: the camera screen says so, and keeps offering the clip.
    enum class ClipSave { none, saved, failed };
    ClipSave clipSave() const { return clipSave_; }
    const std::string& clipSaveFailure() const { return clipSaveFailure_; }
    /// Removes the copies in the temporary folder that were left to go once the photo library's
    /// saves end, when none runs now: the program's last step, after it waited for its saves.
    static void removeWaitingTemporaryExports();
    /// The exported file cached under "Video" or "GIF"; an invalid URL when none.
    NSURL cachedURL(const std::string& key) const;
    size_t imageCacheCount() const;
    size_t imageCacheBytes() const;
    /// The preview cache's byte budget (kImageCacheByteLimit unless changed).
    void setImageCacheByteLimit(size_t bytes) { imageCacheByteLimit_ = bytes; }
    /// The serial queue on which captured stills are styled and saved.
    dispatch_queue_t saveImageQueue();

    // ---- called by the camera screen ----
    /// An imported still: the live filter's state onto the export and preview filters
    /// (low light off when `ignoreISO`), then the frame becomes the still source.
    void setStillFrameForProcessing(const FrameRef& frame, bool ignoreISO);
    /// After each capture: every post adjustment back to 0, `showSavePhoto` NO.
    void resetPostAdjustments();
    /// The styled still of the newest live frame, saved to the album; the completion
    /// gets the image on the main thread (nullptr when no frame could be had). A
    /// failed save is logged and offers the still's save again on the screen.
    void saveCurrentFrameToCameraRollWithCompletion(std::function<void(UIImageRef)> completion);
    /// The same for a frame already taken (a copy the caller gives up): styled and saved in the order
    /// asked, each from its own frame and, when given, in its own style (the one chosen when it was
    /// taken, however many photos wait before it); without one, as the export filter stands.
    /// Named by `pressedAt` (seconds since 1970, the photo's press) when given, else by now.
    /// When the library does not take the still, `failed` gets why (for the person) and whether its
    /// encoded picture is kept (in the temporary folder, for the next start to offer), on the main queue.
    using CaptureSaveFailed = std::function<void(const std::string& why, bool kept)>;
    void saveFrameToCameraRollWithCompletion(const FrameRef& frame, std::function<void(UIImageRef)> completion,
                                             std::optional<MQLineoCaptureStyle> style = {},
                                             std::optional<double> pressedAt = {}, CaptureSaveFailed failed = {});
    /// The movie repeats for methods 1 and 8: ceil(3 / duration) times; 1 otherwise.
    uint64_t loopCountForProperties(const ShareProperties& properties) const;
    /// startIndex … endIndex, both included.
    static std::vector<double> frameListForProperties(const ShareProperties& properties);

    // ---- SharingViewControllerDatasource ----
    std::shared_ptr<AVAsset> audioURLForShareViewController(SharingViewController* screen) override;
    UIImageRef sharingViewControllerImageForPreview(SharingViewController* screen, uint64_t index,
                                                    bool lowResolution) override;
    UIImageRef sharingViewControllerThumbnailForPreview(SharingViewController* screen, uint64_t index) override;
    uint64_t numberOfFramesInViewController(SharingViewController* screen) override;
    uint64_t frameRateInViewController(SharingViewController* screen) override;
    double durationOfVideoInViewController(SharingViewController* screen) override;
    UIImageRef imageForImageSharing() override { return image(); }
    UIImageRef reprocessImageForImageSharing() override;
    UIImageRef reprocessImageForImagePreview() override;
    UIImageRef getThumbnailPreviewImage() override;
    void invalidateURLCacheForShareViewController(SharingViewController* screen) override;
    void invalidateImageCacheForShareViewController(SharingViewController* screen) override;
    std::string incrementFilter() override;
    std::string decrementFilter() override;
    std::string currentFilterName() override;
    bool restoreLastFilterUsed() override;
    bool tapEnhance(bool state) override;
    bool enhanceState() override;
    void tapAspectRatio() override;
    void setBrightness(double v) override;
    void setContrast(double v) override;
    void setDetail(double v) override;
    void setShadows(double v) override;
    void setLineWeight(double v) override;
    double currentBrightness() override;
    double currentContrast() override;
    double currentDetail() override;
    double currentShadows() override;
    double currentLineWeight() override;
    uint64_t countOfFramesInRangeInclusive(uint64_t first, uint64_t last) override;

    // ---- SharingViewControllerDelegate ----
    bool isMethodAvailable(int64_t method, bool isPhoto) override;
    void sharingViewControllerSharePressed(SharingViewController* screen,
                                           const std::shared_ptr<ShareProperties>& properties) override;
    void cancelPressedOnSharingViewController(SharingViewController* screen) override;
    bool canDismissOnSharingViewController(SharingViewController* screen) override;
    bool shouldCollapseAfterExportOnSharingViewController(SharingViewController* screen) override;
    void pauseExportForBackground(SharingViewController* screen) override;
    void restartExportForBackground(SharingViewController* screen) override;

    // ---- the export job's reports (on the main queue) ----
    void exportFrameProgress(uint64_t frameIndex, const UIImageRef& frameImage);
    void exportFinished(MQLineoExportFormat exportFormat, const std::vector<NSURL>& urls, bool success);
    /// The clip's frame at the index; the still source without a clip.
    FrameRef frameAtIndex(uint64_t index) const;
    /// The movie or GIF job this handler started last; nullptr before the first.
    const MQLineoExportJobRef& exportJob() const { return exportJob_; }
    /// Whether that job still runs.
    bool isExporting() const { return exportJob_ && exportJob_->isRunning(); }

    // ---- composers and alerts ----
    void messageComposeViewController(MFMessageComposeViewController* controller, MessageComposeResult result) override;
    /// The "Get Instagram" alert: button 1 ("OK") opens the store page.
    void clickedButtonAtIndex(UIAlertView* alertView, long buttonIndex) override;

    /// Drops the preview cache (the application's memory warning).
    void memoryWarningReceived();

    /// What a saved still+movie pair tells the person: its name and where the library keeps it.
    static std::string livePhotoNotice(const std::string& name);
    /// The address an external app is opened with for a saved item (identifier percent-encoded).
    static NSURL instagramLibraryURL(const std::string& localIdentifier);
    /// The file name a movie is attached to a message under: the file's own name.
    static std::string messageAttachmentName(const NSURL& movie);
    /// Where "Get Instagram" sends the user.
    static NSURL instagramStoreURL();

protected:
    /// Takes the clip and starts listening for memory warnings (initWithVideo).
    void adoptVideo(const std::shared_ptr<SharingViewHandlerVideo>& video);

private:
    void reportOutcome(bool success);
    /// A successful end whose result the screen shows nothing of: the screen tells it with `notice`.
    void reportSuccess(std::string notice);
    /// An unsuccessful end that is a failure, not the person's cancel: the screen tells it with `message`.
    void reportFailure(std::string message);
    /// `what` failed, with the error's words when there are any.
    void reportFailure(const std::string& what, const NSErrorPtr& error);
    void presentShareSheet(std::vector<NSURL> urls);
    void exportVideoForProperties(const std::shared_ptr<ShareProperties>& properties);
    void exportGIFForProperties(const std::shared_ptr<ShareProperties>& properties);
    void exportVideoURLs(const std::vector<NSURL>& urls, const std::shared_ptr<ShareProperties>& properties);
    void startExport(const std::shared_ptr<ShareProperties>& properties);
    void stillPath(int64_t method, const UIImageRef& image);
    /// With the library's permission and while this handler lives, `then` gets the library and the
    /// app's album (null when it could not be made); a refusal, or a library that cannot be opened,
    /// is told as a failure.
    void withAppAlbum(std::function<void(PHPhotoLibrary&, std::shared_ptr<PHAssetCollection>)> then);
    void saveMoviesToAlbum(const std::vector<NSURL>& urls);
    void exportLivePhoto(const std::vector<NSURL>& urls, const std::shared_ptr<ShareProperties>& properties);
    void handOverToInstagram(const UIImageRef& image, const NSURL& movie);
    void openInstagram(const NSURL& address);
    void presentMessageComposer(const NSData& data, const std::string& type, const std::string& name, bool isVideo);
    /// Saves a captured still under `fileName`; `ended` runs once when the library has answered (or
    /// nothing was saved).
    /// A captured still (pressed at `pressed`, generateFileName's form) is kept in the temporary folder
    /// until the library has it; `failed` is told when it does not.
    void saveToPhotoLibrary(const UIImageRef& image, const std::string& fileName, std::function<void()> ended = nullptr,
                            CaptureSaveFailed failed = {}, const std::string& pressed = {});
    /// The kept file of the still on offer goes: it was saved from the sharing screen.
    void letKeptStillGo();
    /// The date and time in the names of the files made here (generateFileName's form): a capture's
    /// press (the clip's, or the captured still's), or now for what was imported.
    std::string fileStamp() const;
    /// What a still made now is named, without its extension, as movies and GIFs are: the program, the
    /// date and time (`stamp`, of the press for a captured still), the style.
    std::string stillFileStem(const std::string& stamp);
    void captureStill(std::function<void(UIImageRef)> completion, int attemptsLeft);
    std::string stepStyle(bool forward);
    template <class Apply>
    void setAdjustment(double v, Apply apply);
    /// Reports of the job to this handler while it lives; the job becomes the handler's and runs.
    void runExportJob(const MQLineoExportJobRef& job);
    /// The clip's frames, for a job to carry (the still source without a clip).
    MQLineoExportJob::Frames clipFrames() const;

    std::shared_ptr<SharingViewHandlerVideo> sharingVideo_;
    mutable std::mutex stateMutex_;  // stillImageSource and image, read by the capture queue
    FrameRef stillImageSource_;
    std::string pressStamp_;  // the captured still's press, in generateFileName's form
    std::string keptStill_;   // the kept file of that still, when its capture-time save failed
    UIImageRef image_;
    std::weak_ptr<SharingViewController> sharingViewController_;
    std::shared_ptr<ShareProperties> sharingProperties_;

    // Preview cache: JPEG data by frame index, bounded by bytes, oldest first out.
    std::map<uint64_t, NSData> imageCache_;
    std::list<uint64_t> imageCacheOrder_;
    size_t imageCacheBytes_ = 0;
    size_t imageCacheByteLimit_ = kImageCacheByteLimit;
    std::map<std::string, NSURL> urlCaches_;
    /// Files this handler wrote into the temporary folder for its exports and shares.
    std::vector<NSURL> temporaryExports_;
    /// Sets (or, with an invalid URL, drops) a cached export. A file no longer cached goes from the
    /// temporary folder once the photo library has taken in the saves under way.
    void setCachedURL(const std::string& key, const NSURL& url);
    /// Drops every cached export; their files go as above (the screen closed, or the settings that
    /// made them changed).
    void clearCachedURLs();
    /// A file of the temporary folder this handler made, to go with its cache.
    void adoptTemporaryExport(const NSURL& url);
    /// Removes a copy the program made in the temporary folder that nothing will use.
    void discardTemporaryExport(const NSURL& url);
    /// Removes the temporary files no cached URL names (all of them with `all`).
    void retireTemporaryExports(bool all);
    /// Photos handed to a save queue and not saved yet, over every handler.
    static std::atomic<int>& pendingStillSaves();

    dispatch_queue_t saveImageQueue_;
    // The library saves of stills rendered on the save queue, oldest first (used on that queue only).
    std::deque<std::shared_future<void>> stillSaves_;
    std::string assetIdentifier_;
    bool needsToResumeExport_ = false;
    bool showSavePhoto_ = false;
    bool autoSaveWasCanceled_ = false;
    ClipSave clipSave_ = ClipSave::none;  // main thread
    std::string clipSaveFailure_;
    std::shared_ptr<void> autosaveHandOver_;
    NSNotificationToken memoryWarningToken_;
    NSNotificationToken terminateToken_;  // observed once the handler made a temporary copy
    std::shared_ptr<MFMessageComposeViewController> composer_;
    std::shared_ptr<UIAlertView> getInstagramAlert_;
    MQLineoExportJobRef exportJob_;
    bool stopRequested_ = false;   // the running export was cancelled or paused, not failed
    bool cancelPressed_ = false;   // the person cancelled the running export: a late result is dropped
    bool restartPending_ = false;  // start again once the paused export has reported
    uint64_t pendingVideoLoops_ = 1, cachedVideoLoops_ = 0;
    int failedCaptureSaves_ = 0;
};
using SharingViewHandlerRef = std::shared_ptr<SharingViewHandler>;
