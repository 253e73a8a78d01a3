// The camera screen's hint bubbles: welcome, hold-to-record, first photo, first
// clip and the taps on the preview. Which hints were shown is kept in the user
// defaults; the bubble's checkpoints last for the process.
#include "MQLineoViewController.h"

#include "CaptureViewController.h"
#include "MQLineoGlobals.h"
#include "PanelsViewController.h"
#include "PhotosHelper.h"

#include <Dispatch/Dispatch.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGestureRecognizer.h>

namespace {

const char* const kHello = "DidCompleteHello";
const char* const kWelcome = "DidCompleteWelcomeTutorial";
const char* const kFirstCapture = "DidCompleteFirstCaptureTutorial";
const char* const kFirstVideo = "DidCompleteFirstVideoTutorial";
const char* const kPreview = "DidCompletePreviewViewTutorial";
// A request rather than a record: when it is true, initiateTutorial clears the five keys above
// together with this one, so one reset is carried out once.
const char* const kReset = "settings_reset_tutorial";

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

std::string hint(const std::string& key) {
    auto bundle = NSBundle::mainBundle();
    return bundle ? bundle->localizedStringForKey(key, "") : key;
}

}  // namespace

void MQLineoViewController::setupGestures() {
    auto weak = weakSelf();
    auto twice = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer*) {
        if (auto s = weak.lock()) s->doubleTap();
    });
    twice->setNumberOfTapsRequired(2);
    auto once = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer* r) {
        auto s = weak.lock();
        if (s && r) s->previewTapped(r->locationInView(s->view().get()));
    });
    // The single tap has to wait until the double tap has failed. Without this, the first touch of
    // a double tap would also run previewTapped.
    once->requireGestureRecognizerToFail(twice);
    swipeView->addGestureRecognizer(twice);
    swipeView->addGestureRecognizer(once);
}

void MQLineoViewController::initiateTutorial() {
    if (defaults().boolForKey(kReset)) {
        for (const char* key : {kHello, kWelcome, kFirstCapture, kFirstVideo, kPreview, kReset})
            defaults().setBool(false, key);
        // The checkpoints must go too: didFirstCapture and didFirstVideo accept a passed "7" or
        // "8" even when their defaults are false, so leftovers from this run would keep those
        // hints away.
        if (bubbleMessage_) bubbleMessage_->messageCheckPoints().clear();
    }
    // kHello is set when the welcome bubble is shown, kWelcome later, after checkpoint "4". With
    // kHello already true the welcome is not scheduled here again, even if the sequence was cut
    // short.
    if (!defaults().boolForKey(kHello)) {
        auto weak = weakSelf();
        performAfterDelay(
            this, "runWelcomeTutorial",
            [weak] {
                if (auto s = weak.lock()) s->runWelcomeTutorial();
            },
            0);
    }
}

bool MQLineoViewController::didWelcomeTutorial() const { return defaults().boolForKey(kWelcome); }

void MQLineoViewController::runWelcomeTutorial() {
    if (!didWelcomeTutorial()) {
        auto menu = captureView();
        // The welcome needs video permission, the capture panel in front, no recording and a
        // bubble to show it in. If one is missing, the else branch tries again in 3 seconds, until
        // the hint is shown or kWelcome gets set.
        if (PhotosHelper::hasVideoPermissions() && menu && menu->currentPanelIndex() == kMenuItemCapture &&
            !currentlyVideoRecording() && bubbleMessage_) {
            bubbleMessage_->passCheckpoint("3");
            defaults().setBool(true, kHello);
            bubbleMessage_->showMessage(hint("tutorial.welcome"), view(), bubbleLocationForCaptureButton(), 3,
                                        welcomeDelay_, true);
        } else {
            auto weak = weakSelf();
            performAfterDelay(
                this, "runWelcomeTutorial",
                [weak] {
                    if (auto s = weak.lock()) s->runWelcomeTutorial();
                },
                3);
        }
    }
    welcomeDelay_ = 3;
}

void MQLineoViewController::pauseTutorial(bool pause) {
    pauseTutorial_ = pause;
    // Resuming handles the last checkpoint at once instead of waiting for the 3-second retry.
    // After a handled "4", a retry still pending finds kWelcome set and repeats nothing.
    if (!pause && bubbleMessage_) bubbleMessageViewDidHide(bubbleMessage_.get());
}

void MQLineoViewController::bubbleMessageViewDidHide(MQBubbleMessageView* bubble) {
    if (!bubble || bubble != bubbleMessage_.get()) return;
    const std::string last = bubble->lastCheckpointPassed().value_or("");
    LogDebug("Passed tutorial checkpoint: %s", last.c_str());
    if (pauseTutorial_) {
        // While paused the event is put off, not lost. Cancelling the earlier request first keeps
        // a single retry pending, however often the bubble hides.
        cancelPreviousPerformRequestsWithTarget(this, "bubbleMessageViewDidHide");
        auto weak = weakSelf();
        performAfterDelay(
            this, "bubbleMessageViewDidHide",
            [weak] {
                if (auto s = weak.lock())
                    if (s->bubbleMessage_) s->bubbleMessageViewDidHide(s->bubbleMessage_.get());
            },
            3);
        return;
    }
    if (last == "4" && !didWelcomeTutorial()) {
        // kWelcome is stored before the panel is checked, so the record hint gets one chance: if
        // the user is on another panel or recording at this moment, it is not tried again until a
        // reset.
        defaults().setBool(true, kWelcome);
        auto menu = captureView();
        if (menu && menu->currentPanelIndex() == kMenuItemCapture && !currentlyVideoRecording())
            bubbleMessage_->showMessage(hint("tutorial.record"), view(), bubbleLocationForCaptureButton(), 6, 3, true);
        return;
    }
    // The first-photo hint was passed before the welcome was finished, and the clip hint was not.
    // Passing "4" and entering again sends this case through the branch above, which marks the
    // welcome done and may show the record hint.
    if (last == "7" && !didWelcomeTutorial() && !bubble->didPassCheckpoint("8")) {
        bubble->passCheckpoint("4");
        bubbleMessageViewDidHide(bubble);
    }
}

bool MQLineoViewController::bubbleMessageViewDidRotate(MQBubbleMessageView* bubble) {
    if (bubble && bubble == bubbleMessageForStyles_.get()) {
        bubble->hide(false);
        return true;
    }
    return false;
}

bool MQLineoViewController::didFirstCapture() const {
    return (bubbleMessage_ && bubbleMessage_->didPassCheckpoint("7")) || defaults().boolForKey(kFirstCapture);
}

bool MQLineoViewController::didFirstVideo() const {
    return (bubbleMessage_ && bubbleMessage_->didPassCheckpoint("8")) || defaults().boolForKey(kFirstVideo);
}

void MQLineoViewController::showShareButtonHint(const std::string& text, const std::string& checkpoint,
                                                const std::string& doneKey, void (MQLineoViewController::*retry)()) {
    auto weak = weakSelf();
    PhotosHelper::hasSuccessfullyRequestedPhotosAccess([weak, text, checkpoint, doneKey, retry](bool granted) {
        // The answer may come on a queue of the photo library's: UI work goes to the main queue.
        dispatch_async(dispatch_get_main_queue(), [weak, text, checkpoint, doneKey, retry, granted] {
            auto s = weak.lock();
            if (!s) return;
            // A refusal brings the whole calling method back in 3 seconds, through retry, so its
            // own conditions are checked again. The checkpoint doubles as the request's name,
            // which keeps the photo hint ("7") and the clip hint ("8") apart.
            if (!granted) {
                performAfterDelay(
                    s.get(), checkpoint,
                    [weak, retry] {
                        if (auto again = weak.lock()) ((*again).*retry)();
                    },
                    3);
                return;
            }
            // Leaves before the checkpoint and the default are written, so a hint that had no
            // bubble to appear in still counts as not shown.
            if (!s->bubbleMessage_) return;
            s->bubbleMessage_->showMessage(hint(text), s->view(), s->bubbleLocationForShareButton(), 6, 1, true);
            s->bubbleMessage_->passCheckpoint(checkpoint);
            defaults().setBool(true, doneKey);
        });
    });
}

void MQLineoViewController::runFirstCaptureTutorial() {
    if (didFirstCapture()) return;
    showShareButtonHint("tutorial.first-capture", "7", kFirstCapture, &MQLineoViewController::runFirstCaptureTutorial);
}

void MQLineoViewController::runFirstVideoTutorial() {
    auto menu = captureView();
    auto panels = menu ? menu->menuPanelsVC() : nullptr;
    // A disabled share button ends the call without a retry. The 3-second retry is for refused
    // photo access, and it comes back through these checks.
    if (didFirstVideo() || !panels || !panels->shareButton->isEnabled()) return;
    showShareButtonHint("tutorial.first-video", "8", kFirstVideo, &MQLineoViewController::runFirstVideoTutorial);
}

void MQLineoViewController::previewTapped(CGPoint location) {
    if (!bubbleMessage_) return;
    bubbleMessage_->hide(false);
    if (!defaults().boolForKey(kPreview)) {
        bubbleMessage_->setPointerOffset(CGPointMake(0, 5));
        bubbleMessage_->setHideAfterDelay(3);
        if (!bubbleMessage_->didPassCheckpoint("1")) {
            bubbleMessage_->showMessage(hint("tutorial.tap.styles"), view(), location, 3, 0, true);
            defaults().setBool(true, kPreview);
        }
    }
    if (MQLineoGlobals::UseVideoStabilization()) {
        bubbleMessage_->showMessage(hint("tutorial.tap.stabilize"), view(), location, 3, 0, true);
        return;
    }
    auto menu = captureView();
    const bool landscape = UIDeviceOrientationIsLandscape(UIDevice::currentDevice()->orientation());
    // Checkpoint "9" has no default beside it, so this hint can return after a restart. A device
    // lying flat does not count as landscape and may still get it.
    if (menu && menu->currentPanelIndex() != kMenuItemCapture && !bubbleMessage_->didPassCheckpoint("9") &&
        !landscape) {
        bubbleMessage_->passCheckpoint("9");
        bubbleMessage_->showMessage(hint("tutorial.tap.capture"), view(), location, 3, 0, true);
    }
}

// Gives the target's centre, moved up by half its height plus the gap, in the coordinates of this
// controller's view. The frame is in the superview's coordinates, hence the conversion from there.
// For the 66-point capture placeholder with gap 10 the point lies 33 + 10 = 43 above the centre.
// Without a target or a superview the result is CGPointZero.
CGPoint MQLineoViewController::bubbleLocationAbove(const std::shared_ptr<UIView>& target, CGFloat gap) {
    if (!target || !target->superview()) return CGPointZero;
    const CGRect f = target->frame();
    CGPoint c = target->superview()->convertPointToView(CGPointMake(CGRectGetMidX(f), CGRectGetMidY(f)), view().get());
    c.y -= f.size.height / 2 + gap;
    return c;
}

CGPoint MQLineoViewController::bubbleLocationForCaptureButton() {
    auto menu = captureView();
    auto panels = menu ? menu->menuPanelsVC() : nullptr;
    return panels ? bubbleLocationAbove(panels->captureButtonPositionPlaceholder, 10) : CGPointZero;
}

CGPoint MQLineoViewController::bubbleLocationForShareButton() {
    auto menu = captureView();
    auto panels = menu ? menu->menuPanelsVC() : nullptr;
    return panels ? bubbleLocationAbove(panels->shareButton, 12) : CGPointZero;
}
