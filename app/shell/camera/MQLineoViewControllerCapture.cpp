// The camera screen's capture half: every press records from touch-down; a
// release within 0.5 s makes it a photo, a longer hold a clip with its sound.
#include "MQLineoViewController.h"

#include "CaptureViewController.h"
#include "MQLineoFilterManager.h"
#include "MQLineoGlobals.h"
#include "MQVideoBuffer.h"
#include "MQVideoBufferFrame.h"
#include "MQVideoSessionManager.h"
#include "PhotosHelper.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIStoryboard.h>

bool MQLineoViewController::shouldPressCaptureButton() {
    if (bubbleMessage_) bubbleMessage_->hide(true);
    // Too little space: the alert is up and nothing records.
    if (!hasMinimumDiskSpace()) return false;
    if (!PhotosHelper::hasVideoPermissions()) return false;
    auto live = liveFilter();
    live->setNeedsFlip(previewVideoView->sessionManager()->isFrontCameraInput());
    live->startRecording();
    if (auto r = recorder()) r->record();
    startTime_ = NSDate::date().timeIntervalSinceReferenceDate();
    NSLog("Begin record video");
    return true;
}

bool MQLineoViewController::shouldPressCaptureButtonToRecordVideo() {
    auto menu = captureView();
    return !(menu && menu->shareButtonIsBusy());
}

void MQLineoViewController::didBeginPressCaptureButtonToRecordVideo() {
    if (bubbleMessage_) bubbleMessage_->hide(true);
}

double MQLineoViewController::getRecordDuration() { return MQLineoGlobals::MaxVideoDuration(); }

bool MQLineoViewController::autoSaveWasCanceled() const { return false; }

std::shared_ptr<UIImage> MQLineoViewController::recentCaptureImage() { return nullptr; }

void MQLineoViewController::didPressCaptureButtonToTakePhoto() {
    if (!PhotosHelper::hasVideoPermissions()) return;
    if (!hasMinimumDiskSpace()) return;
    auto live = liveFilter();
    live->stopRecording();
    // The sound recorded since touch-down belongs to no clip.
    if (auto r = recorder()) {
        r->stop();
        discardAudioFile(r->url());
        setupAudioRecorderAtURL();
    }
    live->performTransition(1, 20);
    live->performTransition(2, 1.0, 0.1);
    NSLog("Take a picture");
}

void MQLineoViewController::didEndPressCaptureButtonToRecordVideo() {
    auto live = liveFilter();
    if (!PhotosHelper::hasVideoPermissions() || !hasMinimumDiskSpace()) {
        // The clip cannot be kept: end the recording and drop it.
        live->stopRecording();
        if (auto r = recorder()) {
            r->stop();
            discardAudioFile(r->url());
            setupAudioRecorderAtURL();
        }
        return;
    }
    freezePreview();
    live->stopRecording();
    if (auto r = recorder()) r->stop();
    if (auto manager = filterManager()) manager->copyLiveFilterStateToExportFilter();
    transitionMode_ = 7;
    lastCaptureMode_ = 2;
    setupAudioRecorderAtURL();
}

void MQLineoViewController::didPressShareButton() {
    pauseTutorial(true);
    if (bubbleMessage_) bubbleMessage_->hide(true);
    if (currentlyVideoRecording()) return;
    transitionMode_ = 3;
    liveFilter()->performTransition(3, 0.35);
}

std::shared_ptr<MQVideoBufferFrame> MQLineoViewController::lineoFilterManager(MQLineoFilterManager*,
                                                                              uint64_t frameAtIndex) {
    auto live = liveFilter();
    auto buffer = live ? live->liveVideoBuffer() : nullptr;
    auto ring = buffer ? buffer->preProcessedVideoBuffer() : nullptr;
    auto frame = ring ? ring->frameAtFormattedIndex(frameAtIndex) : nullptr;
    if (frame) {
        frame->setOrientation(live->startOrientation());
        frame->setNeedsFlip(previewVideoView->sessionManager()->isFrontCameraInput());
    }
    return frame;
}

void MQLineoViewController::performSegueWithIdentifier(const std::string& identifier,
                                                       const std::shared_ptr<void>& sender) {
    auto weak = weakSelf();
    dispatch_async(dispatch_get_main_queue(), [weak, identifier, sender] {
        auto s = weak.lock();
        if (s && s->storyboard()) s->UIViewController::performSegueWithIdentifier(identifier, sender);
    });
}
