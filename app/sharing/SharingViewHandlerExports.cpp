// The export side of the sharing handler: one request from the screen becomes
// a still from the filter manager, or a movie or GIF job of the clip that the
// handler makes, keeps and has the manager run, handed to its target (the
// album, a composer, the share sheet, a still+movie pair, an external app),
// and the outcome goes back to the screen once, on the main queue.

#include "SharingViewHandler.h"

#include "LiveVideoExporter.h"
#include "MQLineoFilterManager.h"
#include "MQMPEGVideoExporter.h"
#include "MQStringUtilities.h"
#include "MQVideoBuffer.h"
#include "MQVideoBufferFrame.h"
#include "MQVideoLineoFilterAbstract.h"
#include "MarlquinCommonLibrary/Cross-Platform/General/MarlquinUtilities.h"
#include "PhotosHelper.h"
#include "ShareProperties.h"
#include "SharingViewController.h"
#include "SharingViewHandlerVideo.h"

#include <CoreImage/CIContext.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUUID.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHPhotoLibrary.h>
#include <Social/SLComposeViewController.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIImage.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

std::shared_ptr<MQLineoFilterManager> manager() { return MQLineoFilterManager::sharedFilterManager(); }

void onMain(std::function<void()> block) { dispatch_async(dispatch_get_main_queue(), std::move(block)); }

// Captured stills in the library's hands before the next one waits to be rendered.
constexpr size_t kStillSavesAhead = 2;

const char* const kNoLibraryAccess = "Wemble may not add to your photos. Allow it in the settings.";
const char* const kNoLibrary = "Your photo library could not be opened.";

// Below this much free space where exports are written, a failed export is told as a full disk (the
// camera screen refuses a capture below the same figure).
constexpr int64_t kFullDiskBytes = 10 * 1024 * 1024;

/// Whether the disk exports and kept captures are written to is (all but) full.
bool diskIsFull() {
    auto attributes = NSFileManager::defaultManager().attributesOfFileSystemForPath(NSTemporaryDirectory());
    const Plist* free = attributes ? attributes->objectForKey(NSFileSystemFreeSize) : nullptr;
    return free && free->integerValue() < kFullDiskBytes;
}

/// Why a movie or GIF was not made, for the person: a full disk is said as what it is, with what to do.
std::string exportFailureText(bool gif) {
    const std::string what = gif ? "GIF" : "movie";
    if (diskIsFull())
        return "Not Enough Space: the disk is full, so the " + what +
               " could not be made. Free some space and try again; the clip is kept until then.";
    return "The " + what + " could not be made.";
}

}  // namespace

std::string SharingViewHandler::livePhotoNotice(const std::string& name) {
    auto library = PHPhotoLibrary::sharedPhotoLibrary();
    std::string notice =
        "The Live Photo \u201C" + name + "\u201D (the picture with its movie) is in your photo library.";
    if (library && !library->path().empty())
        notice +=
            " The library keeps its files in " + (std::filesystem::path(library->path()) / "originals").string() + ".";
    return notice;
}

NSURL SharingViewHandler::instagramLibraryURL(const std::string& localIdentifier) {
    return NSURL::URLWithString("instagram://library?LocalIdentifier=" +
                                NSStringByAddingPercentEncoding(localIdentifier, "-._~"));
}

std::string SharingViewHandler::messageAttachmentName(const NSURL& movie) {
    // The file's name, not the whole address (which would carry the folders and the scheme).
    return movie.lastPathComponent();
}

NSURL SharingViewHandler::instagramStoreURL() {
    return NSURL::URLWithString("https://apps.apple.com/app/instagram/id389801252");
}

void SharingViewHandler::runExportJob(const MQLineoExportJobRef& job) {
    std::weak_ptr<SharingViewHandler> weak = shared_from_this();
    job->setProgress([weak](uint64_t frameIndex, uint64_t, const UIImageRef& frameImage) {
        if (auto self = weak.lock()) self->exportFrameProgress(frameIndex, frameImage);
    });
    job->setFinished([weak, format = job->format()](const std::vector<NSURL>& urls, bool success) {
        if (auto self = weak.lock()) self->exportFinished(format, urls, success);
    });
    exportJob_ = job;
    manager()->startExport(job);
}

void SharingViewHandler::reportOutcome(bool success) {
    autosaveHandOver_.reset();
    auto self = shared_from_this();
    onMain([self, success] {
        auto screen = self->sharingViewController();
        const bool show = self->sharingProperties_ ? self->sharingProperties_->isCompletionRequired() : false;
        if (screen) screen->enableUIAfterExportIsSuccessful(success, show);
    });
}

void SharingViewHandler::reportFailure(std::string message) {
    PhotosHelper::noteLibrarySaveFailed();
    autosaveHandOver_.reset();
    auto self = shared_from_this();
    onMain([self, message = std::move(message)] {
        if (self->sharingVideo_ && self->sharingProperties_ &&
            self->sharingProperties_->sharingMethod == ShareProperties::MethodVideo) {
            // The clip is not in the library: its recording stays for a retry (or the next start).
            self->clipSave_ = ClipSave::failed;
            self->clipSaveFailure_ = message;
        }
        if (auto screen = self->sharingViewController()) screen->setExportFailure(message);
        self->reportOutcome(false);
    });
}

void SharingViewHandler::reportSuccess(std::string notice) {
    auto self = shared_from_this();
    onMain([self, notice = std::move(notice)] {
        if (auto screen = self->sharingViewController()) screen->setExportNotice(notice);
        self->reportOutcome(true);
    });
}

void SharingViewHandler::reportFailure(const std::string& what, const NSErrorPtr& error) {
    reportFailure(error && !error->localizedDescription.empty() ? what + " " + error->localizedDescription : what);
}

// ---- the screen's delegate ----

bool SharingViewHandler::isMethodAvailable(int64_t method, bool isPhoto) {
    switch (method) {
    case ShareProperties::MethodMessages: return MFMessageComposeViewController::canSendText();
    case ShareProperties::MethodFacebook:
        return isPhoto && SLComposeViewController::isAvailableForServiceType(SLServiceTypeFacebook);
    case ShareProperties::MethodImage: return isPhoto ? (showSavePhoto_ || autoSaveWasCanceled_) : true;
    default: return true;
    }
}

void SharingViewHandler::sharingViewControllerSharePressed(SharingViewController* screen,
                                                           const std::shared_ptr<ShareProperties>& properties) {
    sharingViewController_ = screen ? std::static_pointer_cast<SharingViewController>(screen->sharedController())
                                    : std::shared_ptr<SharingViewController>();
    sharingProperties_ = properties;
    startExport(properties);
}

void SharingViewHandler::startExport(const std::shared_ptr<ShareProperties>& properties) {
    if (!properties) return;
    stopRequested_ = false;
    cancelPressed_ = false;
    restartPending_ = false;
    if (properties->isPhoto) {
        auto self = shared_from_this();
        MarlquinUtilities::runBlock(
            [self, method = properties->sharingMethod] {
                auto still = self->reprocessImageForImageSharing();
                if (!still) {
                    // Nothing to share: say so instead of leaving the screen locked.
                    NSLog("the still could not be rendered");
                    self->reportFailure("The picture could not be drawn.");
                    return;
                }
                self->stillPath(method, still);
            },
            0);
        return;
    }
    needsToResumeExport_ = true;
    // A clip made while the disk was full is held partly in memory: each try (space may have been freed
    // meanwhile) first makes its recording whole, so that it outlives this run whatever the try gives.
    if (sharingVideo_) sharingVideo_->keepRecordingWhole();
    if (properties->sharingMethod == ShareProperties::MethodGIF)
        exportGIFForProperties(properties);
    else
        exportVideoForProperties(properties);
}

void SharingViewHandler::cancelPressedOnSharingViewController(SharingViewController* screen) {
    if (exportJob_) exportJob_->cancel();
    stopRequested_ = true;
    cancelPressed_ = true;
    restartPending_ = false;
    needsToResumeExport_ = false;
    if (screen && screen->sharingMode() == ShareProperties::ModeAutosaveVideo) {
        // The person stopped the clip's saving: it is not kept for a next start.
        autoSaveWasCanceled_ = true;
        if (sharingVideo_) sharingVideo_->letRecordingGo();
    }
    autosaveHandOver_.reset();
}

bool SharingViewHandler::canDismissOnSharingViewController(SharingViewController*) { return !isExporting(); }

bool SharingViewHandler::shouldCollapseAfterExportOnSharingViewController(SharingViewController*) {
    if (!sharingProperties_) return true;
    return !sharingProperties_->isPhoto || sharingProperties_->sharingMethod == ShareProperties::MethodImage;
}

void SharingViewHandler::pauseExportForBackground(SharingViewController*) {
    if (isExporting()) {
        stopRequested_ = true;
        exportJob_->cancel();
    }
}

void SharingViewHandler::restartExportForBackground(SharingViewController* screen) {
    if (!needsToResumeExport_) return;
    if (!sharingProperties_) {
        if (screen) screen->dismissSharingViewController();
        return;
    }
    // The stopped export has not reported yet: start again once it has.
    if (isExporting()) {
        restartPending_ = true;
        return;
    }
    startExport(sharingProperties_);
}

// ---- the export job's reports ----

void SharingViewHandler::exportFrameProgress(uint64_t frameIndex, const UIImageRef& frameImage) {
    if (auto screen = sharingViewController())
        screen->changeState(VideoExportProgressView::StateProgress, frameIndex, frameImage);
}

std::atomic<int>& SharingViewHandler::pendingStillSaves() {
    static std::atomic<int> pending{0};
    return pending;
}

void SharingViewHandler::exportFinished(MQLineoExportFormat format, const std::vector<NSURL>& urls, bool success) {
    // A movie or GIF is done: its full-size work buffers go (unless stills are still being made).
    if (pendingStillSaves() == 0) {
        auto m = manager();
        dispatch_async(dispatch_get_main_queue(), [m] { m->releaseExportRenderBuffers(); });
    }
    if (success && cancelPressed_) {
        // Its last frames were written as Cancel was pressed: the person has already been told
        // it was cancelled, so the result is neither saved nor shared.
        for (const auto& url : urls) discardTemporaryExport(url);
        return;
    }
    if (!success || urls.empty()) {
        if (restartPending_ && sharingProperties_) {
            startExport(sharingProperties_);
        } else if (!stopRequested_) {
            // A failed rendering (not a cancel, not a pause): unlock the screen with the failure.
            needsToResumeExport_ = false;
            reportFailure(exportFailureText(format == MQLineoFilterManager::ExportFormatGIF));
        }
        return;
    }
    for (const auto& url : urls) adoptTemporaryExport(url);
    if (format == MQLineoFilterManager::ExportFormatGIF) {
        setCachedURL("GIF", urls.front());
        presentShareSheet(urls);
        return;
    }
    if (format == MQLineoFilterManager::ExportFormatVideo) {
        setCachedURL("Video", urls.front());
        cachedVideoLoops_ = pendingVideoLoops_;
    }
    exportVideoURLs(urls, sharingProperties_);
}

// ---- movies and GIFs ----

void SharingViewHandler::exportVideoForProperties(const std::shared_ptr<ShareProperties>& properties) {
    if (properties->askUserToPickExportResolution()) clearCachedURLs();
    const NSURL cached = cachedURL("Video");
    const uint64_t loops = loopCountForProperties(*properties);
    if (cached.isValid() && loops == 1 && cachedVideoLoops_ == 1) {
        exportVideoURLs({cached}, properties);
        return;
    }
    if (auto screen = sharingViewController()) screen->disableUIForExport();
    auto audio = sharingVideo_ ? sharingVideo_->audioAsset() : nullptr;
    assetIdentifier_ = NSUUID().UUIDString();
    pendingVideoLoops_ = loops;
    // The writer adds `loops` copies after the first showing; the request counts showings.
    runExportJob(MQLineoExportJob::movie(manager(), clipFrames(), frameListForProperties(*properties), audio,
                                         assetIdentifier_, properties->videoExportResolution, loops - 1, fileStamp()));
}

void SharingViewHandler::exportGIFForProperties(const std::shared_ptr<ShareProperties>& properties) {
    const NSURL cached = cachedURL("GIF");
    if (cached.isValid()) {
        presentShareSheet({cached});
        return;
    }
    if (auto screen = sharingViewController()) screen->disableUIForExport();
    runExportJob(MQLineoExportJob::gif(manager(), clipFrames(), frameListForProperties(*properties), fileStamp()));
}

void SharingViewHandler::presentShareSheet(std::vector<NSURL> urls) {
    needsToResumeExport_ = false;
    std::vector<UIActivityViewController::Item> items;
    for (const auto& url : urls) items.push_back({nullptr, nullptr, std::make_shared<NSURL>(url)});
    auto sheet = std::make_shared<UIActivityViewController>(std::move(items));
    std::weak_ptr<SharingViewHandler> weak = shared_from_this();
    sheet->setCompletionWithItemsHandler([weak](const std::string&, bool completed, const auto&) {
        if (auto self = weak.lock()) self->reportOutcome(completed);
    });
    if (auto screen = sharingViewController())
        screen->presentViewController(sheet, true);
    else
        reportOutcome(false);
}

void SharingViewHandler::exportVideoURLs(const std::vector<NSURL>& urls,
                                         const std::shared_ptr<ShareProperties>& properties) {
    needsToResumeExport_ = false;
    if (!properties || urls.empty()) return;
    switch (properties->sharingMethod) {
    case ShareProperties::MethodVideo:
        autoSaveWasCanceled_ = false;
        saveMoviesToAlbum(urls);
        break;
    case ShareProperties::MethodMessages: {
        auto data = NSDataContentsOfFile(urls.front().path());
        presentMessageComposer(data ? *data : NSData(), "public.movie", messageAttachmentName(urls.front()), true);
        break;
    }
    case ShareProperties::MethodLivePhoto: exportLivePhoto(urls, properties); break;
    case ShareProperties::MethodInstagram: handOverToInstagram(nullptr, urls.front()); break;
    case ShareProperties::MethodOther: presentShareSheet(urls); break;
    default: break;
    }
    // Whatever saves the clip now counts itself.
    autosaveHandOver_.reset();
}

void SharingViewHandler::withAppAlbum(std::function<void(PHPhotoLibrary&, std::shared_ptr<PHAssetCollection>)> then) {
    std::weak_ptr<SharingViewHandler> weak = shared_from_this();
    PhotosHelper::performAuthorizedPhotoLibraryOperation([weak, then = std::move(then)](bool granted) {
        auto self = weak.lock();
        if (!self) return;
        if (!granted) {
            self->reportFailure(kNoLibraryAccess);
            return;
        }
        PhotosHelper::assetCollectionForName(albumName(), [weak, then](std::shared_ptr<PHAssetCollection> album) {
            auto library = PHPhotoLibrary::sharedPhotoLibrary();
            if (!library) {
                if (auto self = weak.lock()) self->reportFailure(kNoLibrary);
                return;
            }
            then(*library, std::move(album));
        });
    });
}

void SharingViewHandler::saveMoviesToAlbum(const std::vector<NSURL>& urls) {
    std::weak_ptr<SharingViewHandler> weak = shared_from_this();
    // Counted until the library has answered, so a quit in between waits for it.
    auto saving = PhotosHelper::beginLibrarySave();
    withAppAlbum([weak, urls, saving](PHPhotoLibrary& library, std::shared_ptr<PHAssetCollection> album) {
        // A movie the library cannot read gives no request: the change then succeeds with
        // nothing saved, which is a failure to the person who asked for the save.
        auto unread = std::make_shared<std::atomic<size_t>>(0);
        auto self = weak.lock();
        std::shared_ptr<SharingViewHandlerVideo> clip = self ? self->sharingVideo_ : nullptr;
        self.reset();
        library.performChanges(
            [urls, album, unread, clip] {
                std::vector<PHObjectRef> placeholders;
                for (const auto& url : urls)
                    if (auto request = PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(url))
                        placeholders.push_back(request->placeholderForCreatedAsset());
                    else
                        ++*unread;
                // Before the commit: a run that ends after it, with the recording still named, leaves
                // the next start what it needs to know that the clip is in the library.
                if (clip && !placeholders.empty() && placeholders.front())
                    clip->noteSavingAs(placeholders.front()->localIdentifier());
                if (album)
                    if (auto change = PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album))
                        change->addAssets(placeholders);
            },
            [weak, saving, unread](bool success, NSErrorPtr error) {
                if (success && *unread > 0) {
                    success = false;
                    error = NSError::make(NSCocoaErrorDomain, 0, "The movie file could not be read.");
                }
                if (success)
                    LogInfo("Movie saved to camera roll.");
                else
                    NSLog("Could not save movie to camera roll. Error: %s",
                          error ? error->localizedDescription.c_str() : "unknown");
                if (auto self = weak.lock()) {
                    if (success)
                        onMain([self] {
                            // In the library: the clip's recording is no longer needed for a next start.
                            self->clipSave_ = ClipSave::saved;
                            self->clipSaveFailure_.clear();
                            if (self->sharingVideo_) self->sharingVideo_->letRecordingGo();
                            self->reportOutcome(true);
                        });
                    else
                        self->reportFailure("The movie could not be saved to your photos.", error);
                }
            });
    });
}

void SharingViewHandler::exportLivePhoto(const std::vector<NSURL>& urls,
                                         const std::shared_ptr<ShareProperties>& properties) {
    if (auto screen = sharingViewController())
        screen->changeState(VideoExportProgressView::StateIndeterminate, 0, nullptr);
    // The still is rendered at full size off the main thread: the screen keeps drawing its progress
    // meanwhile (it fades in at once when the movie was already exported). A quit waits for it.
    auto saving = PhotosHelper::beginLibrarySave();
    auto self = shared_from_this();
    const int64_t index = int64_t(properties->currentIndex);
    const std::string identifier = assetIdentifier_;
    dispatch_async(
        dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [self, urls, index, identifier, saving] {
            auto still = manager()->exportNewPhotoWithFrame(self->frameAtIndex(uint64_t(index)));
            if (!still) {
                NSLog("the still of the pair could not be rendered");
                self->reportFailure("The Live Photo's picture could not be drawn.");
                return;
            }
            std::weak_ptr<SharingViewHandler> weak = self;
            const std::string made = std::filesystem::path(urls.front().path()).stem().string();
            LiveVideoExporter::exportLivePhotoFromVideoURL(
                urls, still, identifier, [weak, saving, made](bool success, NSErrorPtr error) {
                    auto handler = weak.lock();
                    if (!handler) return;
                    // The pair took the movie file into the library: an export cached in it is gone.
                    onMain([handler] {
                        const NSURL cached = handler->cachedURL("Video");
                        if (cached.isValid() && !NSFileManager::defaultManager().fileExistsAtPath(cached.path()))
                            handler->setCachedURL("Video", NSURL());
                    });
                    if (success)
                        handler->reportSuccess(livePhotoNotice(made));
                    else
                        handler->reportFailure("The Live Photo could not be saved to your photos.", error);
                });
        });
}

// ---- stills ----

void SharingViewHandler::stillPath(int64_t method, const UIImageRef& still) {
    auto screen = sharingViewController();
    std::weak_ptr<SharingViewHandler> weak = shared_from_this();
    switch (method) {
    case ShareProperties::MethodImage:
        PhotosHelper::saveImage(
            still, albumName(),
            [weak](bool success) {
                onMain([weak, success] {
                    auto self = weak.lock();
                    if (!self) return;
                    if (auto s = self->sharingViewController())
                        s->changeState(VideoExportProgressView::StateIndeterminate, 0, nullptr);
                    if (success) self->showSavePhoto_ = false;
                    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.5 * NSEC_PER_SEC)),
                                   dispatch_get_main_queue(), [weak, success] {
                                       auto self = weak.lock();
                                       if (!self) return;
                                       if (success)
                                           self->reportOutcome(true);
                                       else
                                           self->reportFailure("The picture could not be saved to your photos.");
                                   });
                });
            },
            stillFileStem(fileStamp()) + ".jpeg");
        break;
    case ShareProperties::MethodFacebook: {
        auto sheet = SLComposeViewController::composeViewControllerForServiceType(SLServiceTypeFacebook);
        if (!sheet || !screen) {
            reportOutcome(false);
            break;
        }
        sheet->setInitialText(hashtagText());
        sheet->addImage(still);
        sheet->completionHandler = [weak](SLComposeViewControllerResult result) {
            if (auto self = weak.lock()) self->reportOutcome(result == SLComposeViewControllerResultDone);
        };
        screen->presentViewController(sheet, true);
        break;
    }
    case ShareProperties::MethodMessages:
        presentMessageComposer(UIImageJPEGRepresentation(still, 1.0), "public.jpeg", "img.jpg", false);
        break;
    case ShareProperties::MethodInstagram: handOverToInstagram(still, NSURL()); break;
    case ShareProperties::MethodOther: {
        NSData jpeg = UIImageJPEGRepresentation(still, 1.0);
        const std::string path =
            MQMPEGVideoExporter::reserveOutputPath(NSTemporaryDirectory(), stillFileStem(fileStamp()), "jpeg");
        const NSURL file = NSURL::fileURLWithPath(path);
        const bool written = !jpeg.empty() && NSDataWriteToFile(jpeg, path);
        MQMPEGVideoExporter::releaseOutputPath(path);
        if (!written) {
            NSLog("the still could not be written for sharing");
            reportFailure("The picture could not be written for sharing.");
            break;
        }
        adoptTemporaryExport(file);
        presentShareSheet({file});
        break;
    }
    default: break;
    }
}

void SharingViewHandler::presentMessageComposer(const NSData& data, const std::string& type, const std::string& name,
                                                bool isVideo) {
    composer_ = std::make_shared<MFMessageComposeViewController>();
    composer_->setMessageComposeDelegate(shared_from_this());
    if (MFMessageComposeViewController::canSendAttachments()) {
        LogDebug("Attachments Can Be Sent.");
        const bool attached = composer_->addAttachmentData(data, type, name);
        if (isVideo)
            LogAt(attached ? LogLevel::Info : LogLevel::Warning,
                  attached ? "Video Attached." : "Video Could Not Be Attached.");
        else
            LogAt(attached ? LogLevel::Info : LogLevel::Warning,
                  attached ? "Photo Attached." : "Photo Could Not Be Attached.");
    }
    if (auto screen = sharingViewController())
        screen->presentViewController(composer_, true);
    else
        reportOutcome(false);
}

void SharingViewHandler::messageComposeViewController(MFMessageComposeViewController* controller,
                                                      MessageComposeResult result) {
    reportOutcome(result == MessageComposeResultSent);
    if (controller) controller->dismissViewControllerAnimated(true);
}

// ---- the external app ----

void SharingViewHandler::handOverToInstagram(const UIImageRef& still, const NSURL& movie) {
    std::weak_ptr<SharingViewHandler> weak = shared_from_this();
    withAppAlbum([weak, still, movie](PHPhotoLibrary& library, std::shared_ptr<PHAssetCollection> album) {
        auto identifier = std::make_shared<std::string>();
        library.performChanges(
            [still, movie, album, identifier] {
                auto request = still ? PHAssetChangeRequest::creationRequestForAssetFromImage(still)
                                     : PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(movie);
                if (!request || !request->placeholderForCreatedAsset()) return;
                *identifier = request->placeholderForCreatedAsset()->localIdentifier();
                if (album)
                    if (auto change = PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album))
                        change->addAssets(std::vector<PHObjectRef>{request->placeholderForCreatedAsset()});
            },
            [weak, identifier](bool success, NSErrorPtr error) {
                onMain([weak, identifier, success, error] {
                    auto self = weak.lock();
                    if (!self) return;
                    // The app is opened on the saved item only when there is one.
                    if (success && !identifier->empty()) self->openInstagram(instagramLibraryURL(*identifier));
                    if (success)
                        self->reportOutcome(true);
                    else
                        self->reportFailure("It could not be saved to your photos.", error);
                });
            });
    });
}

void SharingViewHandler::openInstagram(const NSURL& address) {
    auto app = UIApplication::sharedApplication();
    if (app->canOpenURL(address)) {
        Plist options = Plist::dictionary();
        options.setObject(Plist(false), "UIApplicationOpenURLOptionUniversalLinksOnly");
        app->openURL(address, options, [](bool opened) {
            if (!opened) NSLog("failed");
        });
        return;
    }
    getInstagramAlert_ = std::make_shared<UIAlertView>(
        MQLocalizedCommonString("Get Instagram"), MQLocalizedCommonString("OK opens its page in your web browser."),
        shared_from_this(), MQLocalizedCommonString("Cancel"), std::vector<std::string>{MQLocalizedCommonString("OK")});
    getInstagramAlert_->show();
}

void SharingViewHandler::clickedButtonAtIndex(UIAlertView*, long buttonIndex) {
    if (buttonIndex == 1) UIApplication::sharedApplication()->openURL(instagramStoreURL());
}

// ---- the capture-time save ----

void SharingViewHandler::saveCurrentFrameToCameraRollWithCompletion(std::function<void(UIImageRef)> completion) {
    manager()->copyLiveFilterStateToExportFilter();
    captureStill(std::move(completion), kCaptureAttempts);
}

void SharingViewHandler::captureStill(std::function<void(UIImageRef)> completion, int attemptsLeft) {
    auto m = manager();
    auto holder = m->filterWrapper() ? m->filterWrapper()->liveVideoBuffer() : nullptr;
    auto ring = holder ? holder->preProcessedVideoBuffer() : nullptr;
    FrameRef frame;
    // The ring's newest frame, with the orientation it carries.
    if (ring && ring->readyForPhoto()) frame = ring->frameAtFormattedIndex(ring->currentFrameIndex());
    auto ipl = std::dynamic_pointer_cast<MQVideoIplImageBufferFrame>(frame);
    if (!ipl || ipl->doNotRelease()) {
        // No frame yet, or the newest one is still being written: look again on a
        // later turn of the main queue, a bounded number of times.
        if (attemptsLeft <= 0) {
            NSLog("no camera frame to save");
            if (completion) completion(nullptr);
            return;
        }
        auto self = shared_from_this();
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(kCaptureRetryInterval * NSEC_PER_SEC)),
                       dispatch_get_main_queue(),
                       [self, completion, attemptsLeft] { self->captureStill(completion, attemptsLeft - 1); });
        return;
    }
    saveFrameToCameraRollWithCompletion(ipl->copy(), std::move(completion));
}

void SharingViewHandler::saveFrameToCameraRollWithCompletion(const FrameRef& copy,
                                                             std::function<void(UIImageRef)> completion,
                                                             std::optional<MQLineoCaptureStyle> style,
                                                             std::optional<double> pressedAt,
                                                             CaptureSaveFailed failed) {
    // The photo is dated by its press.
    const std::string pressed =
        pressedAt ? MarlquinUtilities::generateFileNameAt(*pressedAt) : MarlquinUtilities::generateFileName();
    {
        std::lock_guard lock(stateMutex_);
        stillImageSource_ = copy;
        pressStamp_ = pressed;
        keptStill_.clear();  // a kept earlier still stays for the next start: this one is on offer now
    }
    auto self = shared_from_this();
    ++pendingStillSaves();
    // Counted from here, so a quit waits for the still's rendering as well as its save.
    auto saving = PhotosHelper::beginLibrarySave();
    dispatch_async(saveImageQueue(), [self, copy, completion, saving, style, pressed, failed] {
        // The style goes onto the export filter at the still's turn, so photos waiting in a row
        // are each drawn as they were chosen.
        if (style) manager()->applyCaptureStyle(*style);
        // Drawn at low priority: the live preview keeps its pace while a burst's photos are drawn.
        UIImageRef still;
        if (copy) {
            CIContext::LowPriorityScope background;
            still = manager()->exportNewPhotoWithFrame(copy);
        }
        self->setImage(still);
        // Stills are rendered while earlier ones are being saved, but at most kStillSavesAhead ahead:
        // a burst of taps holds a few full-size stills at a time, not one for every tap still
        // waiting. (Each wait is bounded, so a library that never answers cannot stop the photos.)
        auto& saves = self->stillSaves_;
        while (!saves.empty() && saves.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            saves.pop_front();
        if (saves.size() >= kStillSavesAhead) {
            saves.front().wait_for(std::chrono::seconds(60));
            saves.pop_front();
        }
        auto ended = std::make_shared<std::promise<void>>();
        saves.push_back(ended->get_future().share());
        self->saveToPhotoLibrary(
            still, self->stillFileStem(pressed) + ".jpeg", [ended] { ended->set_value(); }, failed, pressed);
        // The last of a run of photos: the full-size work buffers go until the next one.
        if (--pendingStillSaves() == 0) manager()->releaseExportRenderBuffers();
        onMain([completion, still] {
            if (completion) completion(still);
        });
    });
}

std::string SharingViewHandler::stillFileStem(const std::string& stamp) { return stamp + " - " + currentFilterName(); }

void SharingViewHandler::saveToPhotoLibrary(const UIImageRef& still, const std::string& fileName,
                                            std::function<void()> ended, CaptureSaveFailed failed,
                                            const std::string& pressed) {
    std::weak_ptr<SharingViewHandler> weak = shared_from_this();
    auto saving = PhotosHelper::beginLibrarySave();
    // Told exactly once, whichever way the save ends.
    auto end = std::make_shared<std::function<void()>>(std::move(ended));
    auto endOnce = [end] {
        if (auto f = std::exchange(*end, nullptr)) f();
    };
    // The encoded still is kept in the temporary folder, named as it is saved, until the library has it:
    // a save that fails, or a run that ends first, leaves it for the next start to offer.
    const NSData jpeg = still ? UIImageJPEGRepresentation(still, PhotosHelper::kStillQuality) : NSData();
    std::string kept;
    if (!jpeg.empty()) {
        const std::filesystem::path name(fileName);
        const std::string path =
            MQMPEGVideoExporter::reserveOutputPath(NSTemporaryDirectory(), name.stem().string(), "jpeg");
        if (NSDataWriteToFile(jpeg, path))
            kept = path;
        else
            NSLog("the captured still could not be kept in %s: %s", path.c_str(), std::strerror(errno));
        MQMPEGVideoExporter::releaseOutputPath(path);
    }
    PhotosHelper::performAuthorizedPhotoLibraryOperation(
        [weak, jpeg, fileName, saving, endOnce, kept, failed, pressed](bool granted) {
            if (!granted) {  // the permission alert has been shown; the kept still waits for the next start
                endOnce();
                return;
            }
            PhotosHelper::saveImageData(
                jpeg, albumName(),
                [weak, saving, endOnce, kept, failed, pressed](bool success, const std::string& why) {
                    if (success) {
                        std::error_code ec;
                        if (!kept.empty()) std::filesystem::remove(kept, ec);
                        endOnce();
                        return;
                    }
                    endOnce();
                    // Not saved: said, kept for the next start, and the still's save offered on the sharing screen.
                    NSLog("the captured still could not be saved to the photo library: %s", why.c_str());
                    const std::string reason = diskIsFull()  ? "Not Enough Space: the disk is full."
                                               : why.empty() ? kNoLibrary
                                                             : why;
                    onMain([weak, kept, failed, pressed, reason] {
                        if (auto self = weak.lock()) {
                            self->showSavePhoto_ = true;
                            ++self->failedCaptureSaves_;
                            std::lock_guard lock(self->stateMutex_);
                            if (!pressed.empty() && self->pressStamp_ == pressed) self->keptStill_ = kept;
                        }
                        if (failed) failed(reason, !kept.empty());
                    });
                },
                fileName);
        });
}

void SharingViewHandler::letKeptStillGo() {
    std::string kept;
    {
        std::lock_guard lock(stateMutex_);
        kept = std::exchange(keptStill_, std::string());
    }
    std::error_code ec;
    if (!kept.empty()) std::filesystem::remove(kept, ec);
}
