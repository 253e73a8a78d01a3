// The camera screen's capture half: every press records from touch-down; a
// release within 0.5 s makes it a photo, a longer hold a clip with its own
// sound file. Photos and clips, and stills and movies imported from the
// library, go to the sharing screen.
#include "MQLineoViewController.h"

#include "CaptureViewController.h"
#include "MQLineoFilterManager.h"
#include "MQLineoGlobals.h"
#include "MQVideoBuffer.h"
#include "MQVideoBufferFrame.h"
#include "MQVideoSessionManager.h"
#include "MQVideoView.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/Bitmaps/MarlquinImageUtilities.h"
#include "PhotosHelper.h"
#include "SharingViewController.h"
#include "SharingViewHandler.h"
#include "SharingViewHandlerVideo.h"

#include <AVFoundation/AVAudioRecorder.h>
#include <CoreImage/CIImage.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIStoryboard.h>

#include <cmath>

std::shared_ptr<SharingViewHandler> MQLineoViewController::sharingViewHandler() {
    if (!sharingViewHandler_) sharingViewHandler_ = SharingViewHandler::make();
    return sharingViewHandler_;
}

bool MQLineoViewController::autoSaveWasCanceled() const {
    return sharingViewHandler_ && sharingViewHandler_->autoSaveWasCanceled();
}

std::shared_ptr<UIImage> MQLineoViewController::recentCaptureImage() {
    // A camera capture's thumbnail is never drawn here: drawing a still on the main thread at every
    // tap held the taps of a burst (and the preview's white-out's end) back for seconds.
    if (thumbnailOfCamera_) return captureThumbnail_;
    return sharingViewHandler()->getThumbnailPreviewImage();
}

void MQLineoViewController::importTakesThumbnail() {
    // Photos pressed before the import and saved after it leave the import the newest.
    thumbnailOfCamera_ = false;
    captureThumbnail_ = nullptr;
    thumbnailPress_ = pressCount_ + 1;
}

void MQLineoViewController::showCaptureThumbnail(const std::shared_ptr<UIImage>& picture, uint64_t press) {
    if (!picture || press < thumbnailPress_) return;
    thumbnailPress_ = press;
    thumbnailOfCamera_ = true;
    auto weak = weakSelf();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak, picture, press] {
        auto small = MarlquinImageUtilities::scaleImage(picture, 200);
        if (!small) return;
        dispatch_async(dispatch_get_main_queue(), [weak, small, press] {
            auto s = weak.lock();
            // A newer capture (or an import) has taken the thumbnail meanwhile.
            if (!s || press != s->thumbnailPress_ || !s->thumbnailOfCamera_) return;
            s->captureThumbnail_ = small;
            s->captureThumbnailPress_ = press;
            if (auto menu = s->captureView()) menu->showLibraryThumbnail(small);
        });
    });
}

double MQLineoViewController::getRecordDuration() { return MQLineoGlobals::MaxVideoDuration(); }

// ---- the capture gesture ----

bool MQLineoViewController::shouldPressCaptureButton() { return shouldPressCaptureButtonAt(ProcessClock::mediaTime()); }

bool MQLineoViewController::shouldPressCaptureButtonAt(double pressTime) {
    if (bubbleMessage_) bubbleMessage_->hide(true);
    // Too little space: the alert is up and nothing records.
    if (!hasMinimumDiskSpace()) return false;
    if (!PhotosHelper::hasVideoPermissions()) return false;
    // What a person sees at the press is what a tap keeps: the camera frame of the picture on
    // screen at the press's own moment (a busy main thread handles it late), copied now, before
    // the camera's newer frames replace it.
    // A quick second tap on a picture an earlier tap took (the preview has not drawn anew) takes
    // the next picture, the one about to be shown: no two taps give one moment.
    const auto shown = previewVideoView ? previewVideoView->framesShownSince(pressTime, lastPressShownTime_)
                                        : std::vector<MQVideoView::ShownFrame>{};
    pressFrame_ = shown.empty() ? nullptr : MQVideoView::copyOfFrame(shown.front().source);
    std::vector<MQVideoBufferFilter::ShownPicture> pictures;
    if (pressFrame_) {
        lastPressShownTime_ = shown.front().captureTime;
        // A hold's clip begins with that picture and those shown after it until now.
        pictures.push_back({pressFrame_, shown.front().captureTime});
        for (size_t k = 1; k < shown.size(); ++k)
            if (auto copy = MQVideoView::copyOfFrame(shown[k].source)) pictures.push_back({copy, shown[k].captureTime});
    }
    if (auto manager = filterManager()) pressStyle_ = manager->liveCaptureStyle();
    auto live = liveFilter();
    live->setNeedsFlip(previewVideoView->sessionManager()->isFrontCameraInput());
    ++pressCount_;
    live->startRecording(pictures);
    if (auto r = recorder()) r->record();
    const double now = ProcessClock::mediaTime();
    pressMediaTime_ = std::min(pressTime, now);
    startTime_ = NSDate::date().timeIntervalSinceReferenceDate() - (now - pressMediaTime_);
    LogDebug("Begin record video");
    return true;
}

// A hold is a clip whatever photos are still being saved: they go on in the background.
bool MQLineoViewController::shouldPressCaptureButtonToRecordVideo() { return true; }

void MQLineoViewController::didBeginPressCaptureButtonToRecordVideo() {
    if (bubbleMessage_) bubbleMessage_->hide(true);
    pressFrame_ = nullptr;  // a clip, not a photo
    // Nothing to hear (no camera sound, no sound input): said once, at the first clip.
    if (!silentClipsTold_ && !AVAudioRecorder::hasSoundSource()) {
        silentClipsTold_ = true;
        showCaptureNotice("No sound input: clips will be silent.");
    }
}

void MQLineoViewController::didPressCaptureButtonToTakePhoto() {
    auto frame = std::exchange(pressFrame_, nullptr);
    // The photo is dated and named by its press.
    const double pressedAt = NSDate::dateWithTimeIntervalSinceReferenceDate(startTime_).timeIntervalSince1970();
    if (!PhotosHelper::hasVideoPermissions()) return;
    if (!hasMinimumDiskSpace()) return;
    auto live = liveFilter();
    // The sound recorded since touch-down belongs to no clip, and the recording started there
    // ends: the photo is the picture of the press, not a frame of the ring. The sound stops now;
    // its file is finished (which reads the camera's sound) and removed off the main thread, so
    // that the taps of a burst are not held up by it.
    if (auto r = recorder()) {
        r->pause();
        dispatch_async(dispatch_get_global_queue(QOS_CLASS_UTILITY, 0), [r] {
            r->stop();
            if (r->url().isFileURL()) NSFileManager::defaultManager().removeItemAtPath(r->url().path());
        });
        setupAudioRecorderAtURL();
    }
    live->stopRecording();
    // Each tap keeps its frame and is rendered and saved in turn; a tap is refused only when
    // holding one more frame would leave too little memory for the renders still to come.
    const CGSize size = previewVideoView ? previewVideoView->sessionManager()->finalVideoSizePoints() : CGSizeZero;
    const uint64_t frameBytes = uint64_t(std::max(0.0, size.width * size.height * 4));
    if (availableMemoryBytes() < frameBytes + kPhotoMemoryReserve) {
        NSLog("photo refused: too little memory left (%d photos are still being saved)", photosSaving_);
        showCaptureNotice("Not enough memory for another photo. Wait for the last ones to be saved.");
        return;
    }
    ++photosSaving_;
    thumbnailOfCamera_ = true;  // the thumbnail waits for this photo's still (or a newer capture's)
    if (auto menu = captureView()) {
        menu->setEnabledOfShareButton(false, true, nullptr);
        menu->setSavingCount(photosSaving_);
    }
    // A flash for a photo, but not again for every tap of a burst: the preview stays in view.
    const double now = NSDate::date().timeIntervalSinceReferenceDate();
    if (now - lastFlashTime_ >= kBurstFlashGap) {
        live->performTransition(kMQLineoTransitionWhite, 20);
        live->performTransition(kMQLineoTransitionReveal, 1.0, 0.1);
    }
    lastFlashTime_ = now;
    LogDebug("Take a picture");
    if (frame)
        savePhotoOfFrame(frame, pressStyle_, pressCount_, pressedAt);
    else
        takePhotoWhenAFrameIsIn(kPhotoFrameWaits, pressStyle_, pressCount_, pressedAt);
}

void MQLineoViewController::photoSaveEnded(const std::shared_ptr<UIImage>& still, uint64_t press) {
    const bool saved = still != nullptr;
    LogInfo("%s", saved ? "Photo saved" : "Photo not saved");
    if (!saved) PhotosHelper::noteLibrarySaveFailed();
    if (photosSaving_ > 0) --photosSaving_;
    // A photo pressed before the newest clip, saved after it, leaves the clip the newest capture.
    if (saved && press > lastClipPress_) lastCaptureMode_ = 1;
    if (saved) showCaptureThumbnail(still, press);
    if (auto m = captureView()) {
        m->setEnabledOfShareButton(lastCaptureMode_ != 0 && photosSaving_ == 0, photosSaving_ > 0, nullptr);
        m->setSavingCount(photosSaving_);
    }
    // The stills were drawn at full size: the filters' work buffers go again once no photo is waiting.
    if (photosSaving_ == 0)
        if (auto manager = filterManager()) manager->releaseExportRenderBuffers();
}

void MQLineoViewController::takePhotoWhenAFrameIsIn(int waitsLeft, const MQLineoCaptureStyle& style, uint64_t press,
                                                    double pressedAt) {
    auto session = previewVideoView ? previewVideoView->sessionManager() : nullptr;
    // Nothing was on screen at the press (the camera's first frame had not been drawn): the
    // camera's newest frame, copied now, once there is one.
    auto frame = session ? session->copyOfNewestFrame() : nullptr;
    if (!frame) {
        // Only before the camera's first frame. While the camera is still being opened (which
        // takes its time on a busy machine, or with a slow camera) the tap waits for it whatever
        // that takes; once the camera runs, a little longer for its first frame, then it is told
        // why nothing was saved.
        const bool starting = session && session->isStartingSession();
        if (starting || waitsLeft > 0) {
            const int next = starting ? waitsLeft : waitsLeft - 1;
            auto weak = weakSelf();
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(kPhotoFrameWaitInterval * NSEC_PER_SEC)),
                           dispatch_get_main_queue(), [weak, next, style, press, pressedAt] {
                               if (auto s = weak.lock()) s->takePhotoWhenAFrameIsIn(next, style, press, pressedAt);
                           });
            return;
        }
        NSLog("no camera frame to save");
        showCaptureNotice("No picture from the camera yet. Nothing was saved.");
        photoSaveEnded(nullptr, press);
        return;
    }
    savePhotoOfFrame(frame, style, press, pressedAt);
}

void MQLineoViewController::savePhotoOfFrame(const std::shared_ptr<MQVideoBufferFrame>& frame,
                                             const MQLineoCaptureStyle& style, uint64_t press, double pressedAt) {
    auto live = liveFilter();
    auto session = previewVideoView->sessionManager();
    int64_t orientation = live->startOrientation();
    if (orientation < 1 || orientation > 4) {
        const auto device = int64_t(UIDevice::currentDevice()->orientation());
        orientation = device >= 1 && device <= 4 ? device : 1;
    }
    frame->setOrientation(orientation);
    frame->setNeedsFlip(session->isFrontCameraInput());
    sharingViewHandler()->resetPostAdjustments();
    auto weak = weakSelf();
    // Drawn in the style of the press, at its turn: a swipe while earlier photos wait changes none of them.
    sharingViewHandler()->saveFrameToCameraRollWithCompletion(
        frame,
        [weak, press](std::shared_ptr<UIImage> still) {
            // Back on the main queue: the thumbnail and the first-photo hint. The share button stays
            // busy while another photo is still being saved.
            dispatch_async(dispatch_get_main_queue(), [weak, still, press] {
                auto s = weak.lock();
                if (!s) return;
                s->photoSaveEnded(still, press);
                if (still)
                    s->runFirstCaptureTutorial();
                else
                    s->showCaptureNotice("The photo could not be made.");
            });
        },
        style, pressedAt,
        [weak](const std::string& why, bool kept) {
            if (auto s = weak.lock())
                s->showCaptureNotice("Your photo was not saved. " + why +
                                         (kept ? " It is kept, and offered to you when Wemble starts next."
                                               : " It could not be kept either."),
                                     kLongNoticeSeconds);
        });
}

void MQLineoViewController::showCaptureNotice(const std::string& text, double seconds) {
    if (!captureNotice) return;
    captureNotice->setText(text);
    captureNotice->setNumberOfLines(0);
    // As tall as its lines, its bottom where it always is: every line of the text is read.
    if (auto* parent = captureNotice->superview()) {
        const CGRect b = parent->bounds();
        const CGFloat width = std::max<CGFloat>(1, b.size.width - 32);
        const CGFloat height = std::max<CGFloat>(32, std::ceil(captureNotice->sizeThatFits({width, 1e6}).height) + 8);
        captureNotice->setFrame(CGRectMake(16, b.size.height - 40 - height, width, height));
        parent->bringSubviewToFront(captureNotice.get());
    }
    captureNotice->setHidden(false);
    const uint64_t shown = ++noticeCount_;
    auto weak = weakSelf();
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds * NSEC_PER_SEC)), dispatch_get_main_queue(),
                   [weak, shown] {
                       auto s = weak.lock();
                       if (s && s->noticeCount_ == shown && s->captureNotice) s->captureNotice->setHidden(true);
                   });
}

void MQLineoViewController::didEndPressCaptureButtonToRecordVideo() {
    didEndPressCaptureButtonToRecordVideoAt(ProcessClock::mediaTime());
}

void MQLineoViewController::didEndPressCaptureButtonToRecordVideoAt(double releaseTime) {
    // The hold lasts from its press to its release, however late either was handled: the clip and
    // its sound last as long as it, whatever follows takes.
    const double elapsed = std::max(0.0, std::min(releaseTime, ProcessClock::mediaTime()) - pressMediaTime_);
    auto live = liveFilter();
    if (!PhotosHelper::hasVideoPermissions() || !hasMinimumDiskSpace()) {
        // The clip cannot be kept: the recording ends and is dropped.
        live->stopRecording();
        if (auto r = recorder()) {
            r->stop();
            discardAudioFile(r->url());
            setupAudioRecorderAtURL();
        }
        return;
    }
    // From here until its autosave has begun the clip is a pending save: a quit waits for it.
    auto pendingSave = PhotosHelper::beginLibrarySave();
    if (auto menu = captureView()) menu->setEnabledOfShareButton(false, false, nullptr);
    auto ring = live->recordingVideoBuffer();
    // Recording and sound stop before the preview is frozen (a render that takes its time on a
    // busy machine), so neither runs on past the release.
    live->stopRecordingAfter(elapsed);
    auto sound = recorder();
    if (sound) sound->stop();
    freezePreview();
    std::optional<MQLineoCaptureStyle> style;
    if (auto manager = filterManager()) {
        style = manager->liveCaptureStyle();
        manager->copyLiveFilterStateToExportFilter();
    }
    transitionMode_ = kTransitionModeClipSaved;
    const uint64_t press = pressCount_;
    // The clip's files are named by its press.
    const double pressed = NSDate::dateWithTimeIntervalSinceReferenceDate(startTime_).timeIntervalSince1970();
    const NSURL soundURL = sound ? sound->url() : NSURL();
    // The next clip records into a new file; this one stays with its clip.
    setupAudioRecorderAtURL();
    auto weak = weakSelf();
    dispatch_async(dispatch_get_main_queue(), [weak, ring, soundURL, elapsed, pendingSave, press, pressed, style] {
        auto s = weak.lock();
        if (!s) return;
        s->lastCaptureMode_ = 2;
        s->lastClipPress_ = press;
        // The clip's thumbnail: the preview's picture at the release (frozen just before), a moment of
        // the clip; photos pressed before it and saved later leave it in place.
        s->showCaptureThumbnail(s->freezeViewImage_, press);
        auto clip = SharingViewHandlerVideo::initWithFilterBuffer(ring, soundURL, elapsed);
        clip->setPressTime(pressed);
        if (style) clip->setCaptureStyle(*style);  // kept with its recording, for a start after a crash
        s->replaceSharedClip(SharingViewHandler::initWithVideo(clip), soundURL);
        s->sharingViewHandler_->keepCaptureSaveUntilAutosaveStarts(pendingSave);
        // The clip has its own copy: the ring's pictures go until the next recording needs them (the
        // frame the camera may still hold is kept).
        if (ring && !s->liveFilter()->isRecording()) ring->releaseImages();
        s->performSegueWithIdentifier("ShareVideoAutoSave");
    });
}

namespace {
/// Removes a clip's recorded sound once no movie export runs (an export started for the clip reads it
/// until its end); looked at again every half second, at most two minutes. A file it cannot wait for
/// stays until the next start clears the sound files.
void removeSoundWhenNoExportRuns(std::weak_ptr<MQLineoFilterManager> manager, const std::string& path,
                                 int looksLeft = 240) {
    auto m = manager.lock();
    if (m && m->runningExports() > 0) {
        if (looksLeft > 0)
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.5 * NSEC_PER_SEC)), dispatch_get_main_queue(),
                           [manager, path, looksLeft] { removeSoundWhenNoExportRuns(manager, path, looksLeft - 1); });
        return;
    }
    NSFileManager::defaultManager().removeItemAtPath(path);
}
}  // namespace

void MQLineoViewController::replaceSharedClip(std::shared_ptr<SharingViewHandler> handler, const NSURL& sound) {
    auto replaced = std::exchange(sharingViewHandler_, std::move(handler));
    // A clip not yet in the library keeps its recording, and its sound, for the next start.
    const bool kept = replaced && replaced->sharingVideo() && !replaced->sharingVideo()->recordingPath().empty();
    // The clip it held can no longer be shared from here: its sound has had its use.
    const NSURL old = std::exchange(clipSoundURL_, sound);
    if (!kept && old.isFileURL() && !(sound.isFileURL() && sound.path() == old.path()))
        removeSoundWhenNoExportRuns(filterManager(), old.path());
}

void MQLineoViewController::saveUnsavedClip(const std::string& recording) {
    unsavedClips_.push_back(recording);
    saveNextUnsavedClip();
}

void MQLineoViewController::saveNextUnsavedClip() {
    if (unsavedClips_.empty()) return;
    auto navigation = navigationController();
    const bool onTop = !navigation || navigation->topViewController() == this;
    if (!onTop || presentedViewController() || currentlyVideoRecording()) {
        // Once the screen is back, the alert read or the hold over; one look at a time.
        if (!unsavedClipLookPending_) {
            unsavedClipLookPending_ = true;
            auto weak = weakSelf();
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.5 * NSEC_PER_SEC)), dispatch_get_main_queue(),
                           [weak] {
                               if (auto s = weak.lock()) {
                                   s->unsavedClipLookPending_ = false;
                                   s->saveNextUnsavedClip();
                               }
                           });
        }
        return;
    }
    const std::string recording = unsavedClips_.front();
    unsavedClips_.pop_front();
    auto clip = SharingViewHandlerVideo::initWithRecording(recording);
    if (!clip) {
        NSLog("The unsaved clip %s holds no picture; it stays where it is", recording.c_str());
        return saveNextUnsavedClip();
    }
    // Drawn as it was chosen at its release, and named by its press (both kept with its pictures).
    if (auto manager = filterManager()) {
        manager->copyLiveFilterStateToExportFilter();
        if (const auto& style = clip->captureStyle()) manager->applyCaptureStyle(*style);
    }
    freezePreview();
    lastCaptureMode_ = 2;
    lastClipPress_ = pressCount_;
    transitionMode_ = kTransitionModeClipSaved;
    replaceSharedClip(SharingViewHandler::initWithVideo(clip), NSURL());
    performSegueWithIdentifier("ShareVideoAutoSave");
}

void MQLineoViewController::tellHowTheClipSaveWent() {
    const auto handler = sharingViewHandler_;
    const auto outcome = handler ? handler->clipSave() : SharingViewHandler::ClipSave::none;
    if (outcome == SharingViewHandler::ClipSave::saved) {
        runFirstVideoTutorial();
    } else if (outcome == SharingViewHandler::ClipSave::failed) {
        showCaptureNotice("Your clip was not saved. " + handler->clipSaveFailure() +
                              " It is kept: tap the share button to try again.",
                          kLongNoticeSeconds);
    }
    saveNextUnsavedClip();
}

void MQLineoViewController::didPressShareButton() {
    pauseTutorial(true);
    if (bubbleMessage_) bubbleMessage_->hide(true);
    if (currentlyVideoRecording()) return;
    transitionMode_ = kTransitionModeShare;
    liveFilter()->performTransition(kMQLineoTransitionCover, 0.35);
}

// ---- the library ----

void MQLineoViewController::didChangePanel(long index) {
    if (index != 0) {
        if (bubbleMessage_) {
            const std::string last = bubbleMessage_->lastCheckpointPassed().value_or("");
            for (const char* c : {"3", "4", "5", "6", "7", "8"})
                if (last == c) bubbleMessage_->hide(true);
        }
        if (index == 2) {
            LogDebug("Load Library");
            loadAndPresentLibrary();
            return;
        }
    }
    if (libraryBrowserVC_) hideLibrary();
}

void MQLineoViewController::loadAndPresentLibrary() {
    pauseTutorial(true);
    if (bubbleMessage_) bubbleMessage_->hide(true);
    if (currentlyVideoRecording()) return;
    freezePreview();
    PhotosHelper::hasSuccessfullyRequestedPhotosAccess([](bool granted) {
        if (!granted) PhotosHelper::showPermissionAlertForFeature("photos");
    });
    if (!libraryBrowserVC_) {
        libraryBrowserVC_ = std::dynamic_pointer_cast<LibraryBrowserViewController>(
            UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("LibraryBrowser"));
        if (!libraryBrowserVC_) return;
    }
    viewToolbarTop->setUserInteractionEnabled(false);
    addChildViewController(libraryBrowserVC_);
    const UIEdgeInsets safe = view()->safeAreaInsets();
    const CGRect b = view()->bounds();
    auto browserView = libraryBrowserVC_->view();
    browserView->setFrame(CGRectMake(0, safe.top, b.size.width, b.size.height - (safe.top + safe.bottom) - 44));
    view()->addSubview(browserView);
    // Below the browser the capture panel would show its top and still take touches: a bar covers
    // it, with the way back to the camera.
    const CGFloat barTop = CGRectGetMaxY(browserView->frame());
    if (!libraryCloseBar_) {
        libraryCloseBar_ = std::make_shared<UIView>(CGRectMake(0, barTop, b.size.width, b.size.height - barTop));
        libraryCloseBar_->setBackgroundColor(UIColor::blackColor());
        libraryCloseBar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
        auto close = UIButton::buttonWithType(UIButtonTypeSystem);
        close->setTitle("Back to Camera", UIControlStateNormal);
        close->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        close->setFrame(CGRectMake(0, 0, b.size.width, 44));
        close->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        close->setAccessibilityLabel("Back to Camera");
        auto weak = weakSelf();
        close->addTarget(
            this,
            [weak](UIControl*) {
                if (auto s = weak.lock()) s->closeLibrary();
            },
            UIControlEventTouchUpInside);
        libraryCloseBar_->addSubview(close);
    }
    if (!escapeCommand_) {
        auto weak = weakSelf();
        escapeCommand_ = UIKeyCommand::keyCommandWithInput(UIKeyInputEscape, 0, [weak](UIKeyCommand*) {
            if (auto s = weak.lock()) s->closeLibrary();
        });
    }
    libraryCloseBar_->setFrame(CGRectMake(0, barTop, b.size.width, b.size.height - barTop));
    view()->addSubview(libraryCloseBar_);
    libraryBrowserVC_->didMoveToParentViewController(this);
    libraryBrowserVC_->setDelegate(as<LibraryBrowserViewControllerDelegate>());
}

bool MQLineoViewController::isLibraryShown() const {
    return libraryBrowserVC_ && libraryBrowserVC_->isViewLoaded() && libraryBrowserVC_->view()->superview();
}

void MQLineoViewController::closeLibrary() {
    if (!isLibraryShown()) return;
    if (auto menu = captureView()) {
        menu->selectPanelItemAtIndex(kMenuItemCapture);
        menu->panelChangedToPanelWithIndex(0);  // tells this screen, which hides the library
    }
    hideLibrary();
}

std::vector<std::shared_ptr<UIKeyCommand>> MQLineoViewController::keyCommands() const {
    if (!isLibraryShown() || !escapeCommand_) return {};
    return {escapeCommand_};
}

void MQLineoViewController::hideLibrary() {
    if (!libraryBrowserVC_) return;
    if (libraryCloseBar_) libraryCloseBar_->removeFromSuperview();
    if (libraryBrowserVC_->isViewLoaded()) libraryBrowserVC_->view()->removeFromSuperview();
    libraryBrowserVC_->removeFromParentViewController();
    // The top bar takes touches again once the library has gone.
    viewToolbarTop->setUserInteractionEnabled(true);
    unfreezePreview();
}

void MQLineoViewController::imageForImport(const CIImageRef& image, long orientation) {
    if (auto manager = filterManager()) {
        manager->copyLiveFilterStateToExportFilter();
        manager->filterWrapperForPreview()->setLowLight(false);
        manager->filterWrapperForExport()->setLowLight(false);
    }
    MQLineoGlobals::setCurrentISO(0);
    importPhoto(image, orientation);
}

void MQLineoViewController::importPhoto(const CIImageRef& image, long orientation) {
    if (!image) return;
    lastCaptureMode_ = 1;
    importTakesThumbnail();
    if (auto menu = captureView()) menu->setEnabledOfShareButton(true, false, recentCaptureImage());
    const CGSize limit = MQLineoGlobals::maxImportedImageSize(image->extent().size);
    const double maxSide = std::trunc(std::max(limit.width, limit.height));
    auto frame = MQVideoBufferFrame::CVFrameFromCIImage(image, maxSide);
    if (!frame) return;
    frame->setOrientation(orientation);
    sharingViewHandler()->setStillFrameForProcessing(frame, true);
    pauseTutorial(true);
    if (bubbleMessage_) bubbleMessage_->hide(true);
    freezePreview();
    sharingViewHandler()->setShowSavePhoto(true);
    performSegueWithIdentifier("ImportPhoto");
}

void MQLineoViewController::videoAssetForImport(const std::shared_ptr<AVAsset>& asset, double) {
    if (auto manager = filterManager()) {
        manager->copyLiveFilterStateToExportFilter();
        manager->filterWrapperForPreview()->setLowLight(false);
        manager->filterWrapperForExport()->setLowLight(false);
    }
    MQLineoGlobals::setCurrentISO(0);
    freezePreview();
    lastCaptureMode_ = 2;
    importTakesThumbnail();
    replaceSharedClip(SharingViewHandler::initWithVideo(SharingViewHandlerVideo::initWithVideoAsset(asset)), NSURL());
    performSegueWithIdentifier("ImportVideo");
}

void MQLineoViewController::didFinishPickingMediaWithInfo(UIImagePickerController* picker,
                                                          const UIImagePickerInfo& info) {
    if (auto manager = filterManager()) {
        manager->copyLiveFilterStateToExportFilter();
        manager->filterWrapperForPreview()->setLowLight(false);
        manager->filterWrapperForExport()->setLowLight(false);
    }
    MQLineoGlobals::setCurrentISO(0);
    if (info.originalImage) {
        const CGSize size = info.originalImage->size();
        const CGSize still = MQLineoGlobals::ImportStillBufferSize();
        const double longer = std::max(size.width, size.height),
                     shorter = std::max(1.0, std::min(size.width, size.height));
        const int maxSide = int(std::ceil(longer * std::max(still.width, still.height) / shorter));
        auto upright = MarlquinImageUtilities::scaleAndRotateImage(info.originalImage, maxSide);
        if (!upright || !upright->CGImage()) return;
        auto image = CIImage::imageWithCGImage(upright->CGImage());
        if (picker) picker->dismissViewControllerAnimated(true);
        const CGRect extent = image->extent();
        if (extent.size.width >= extent.size.height)
            importPhoto(image, 3);
        else
            importPhoto(image->imageByApplyingOrientation(8), 1);
        return;
    }
    lastCaptureMode_ = 2;
    importTakesThumbnail();
    const NSURL url = info.referenceURL.value_or(info.mediaURL.value_or(NSURL()));
    replaceSharedClip(SharingViewHandler::initWithVideo(SharingViewHandlerVideo::initWithVideoURL(url)), NSURL());
    auto weak = weakSelf();
    auto done = [weak] {
        if (auto s = weak.lock()) s->performSegueWithIdentifier("ImportVideo");
    };
    if (picker)
        picker->dismissViewControllerAnimated(true, done);
    else
        done();
}

// ---- hand-over ----

void MQLineoViewController::performSegueWithIdentifier(const std::string& identifier,
                                                       const std::shared_ptr<void>& sender) {
    auto weak = weakSelf();
    dispatch_async(dispatch_get_main_queue(), [weak, identifier, sender] {
        auto s = weak.lock();
        if (s && s->storyboard()) s->UIViewController::performSegueWithIdentifier(identifier, sender);
    });
}

void MQLineoViewController::prepareForSegue(UIStoryboardSegue* segue, const std::shared_ptr<void>&) {
    if (bubbleMessage_) bubbleMessage_->hide(false);
    if (!segue) return;
    auto screen = std::dynamic_pointer_cast<SharingViewController>(segue->destination());
    if (!screen || !screen->configureForSegue(segue->identifier())) return;
    auto handler = sharingViewHandler();
    if (segue->identifier() == "ShareVideoAutoSave") handler->setImage(freezeViewImage_);
    screen->setDelegate(handler);
    screen->setDataSource(handler);
}
