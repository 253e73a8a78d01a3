// The camera screen's style half: choosing a style by swipe or from the strip,
// the border and stabilisation options, the camera flip, the transition state
// machine and the low-light warning.
#include "MQLineoViewController.h"

#include "CaptureOptionsButton.h"
#include "CaptureViewController.h"
#include "MQLineoFilterManager.h"
#include "MQLineoGlobals.h"
#include "MQLineoSettingsV3.h"
#include "MQStringUtilities.h"
#include "MQVideoSessionManager.h"
#include "PanelsViewController.h"
#include "StyleLabel.h"
#include "StyleManager.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/UIFeedbackGenerator.h>
#include <UIKit/UIImage.h>

namespace {

// Without a main bundle the key itself becomes the visible text, so a caller still gets a string
// to show.
std::string appString(const std::string& key) {
    auto bundle = NSBundle::mainBundle();
    return bundle ? bundle->localizedStringForKey(key, "") : key;
}

// Mode 0, like any value other than 1 and 2, means full size; 1 shrinks the picture to 0.85 and 2
// to 0.65.
double scaleForBorderMode(unsigned long mode) { return mode == 1 ? 0.85 : mode == 2 ? 0.65 : 1.0; }

/// The style last chosen on the camera screen, kept from one run to the next.
const char* const kLastCameraStyleKey = "MQLineoLastCameraStyle";

}  // namespace

// An empty name is ignored, so the choice stored earlier survives.
void MQLineoViewController::rememberStyle(const std::string& name) {
    if (!name.empty()) NSUserDefaults::standardUserDefaults().setObject(Plist(name), kLastCameraStyleKey);
}

// The style is stored by name and turned into a place in the current selection list here, so
// reordering the list does no harm. The result is -1 both when nothing was stored and when the
// stored style is not in the list.
long MQLineoViewController::rememberedStyleIndex() const {
    const auto name = NSUserDefaults::standardUserDefaults().stringForKey(kLastCameraStyleKey);
    if (!name) return -1;
    const auto styles = StyleManager::sharedManager()->stylesForSelection();
    for (size_t i = 0; i < styles.size(); ++i)
        if (styles[i]->styleName() == *name) return long(i);
    return -1;  // no longer offered: the first style draws
}

// This count and the index handled in filterSwipeViewIndexDidChangeTo must come from the same
// list, stylesForSelection, or a swipe would pick the wrong style.
unsigned long MQLineoViewController::numberOfItemsinFilterSwipeView(MQFilterSwipeView*) {
    return StyleManager::sharedManager()->stylesForSelection().size();
}

void MQLineoViewController::filterSwipeViewIndexDidChangeTo(MQFilterSwipeView*, unsigned long index) {
    if (bubbleMessage_) {
        // The check runs before this swipe passes its own checkpoint, so it sees what an earlier
        // action left: a first swipe leaves the bubble up, and a repeated one hides it.
        if (bubbleMessage_->lastCheckpointPassed() == std::optional<std::string>("1")) bubbleMessage_->hide(true);
        bubbleMessage_->passCheckpoint("1");
    }
    const auto styles = StyleManager::sharedManager()->stylesForSelection();
    // An index past the end of the list changes no style, though the haptic tick below still
    // fires.
    if (index < styles.size()) {
        const std::string& name = styles[index]->styleName();
        liveFilter()->useFilterName(name);
        rememberStyle(name);
        // The bubble below names the style: the strip's selection gives the badge the name quietly
        // instead of flashing it over the bubble.
        namingBySwipe_ = bubbleMessageForStyles_ != nullptr;
        // updateFilterLabel reads namingBySwipe_, so the flag has to be set before this call and
        // cleared straight after it; left on, later style changes would no longer highlight their
        // name.
        if (auto menu = captureView()) menu->centerScrollOfStyleViewAndSelectItemWithIndex(long(index));
        namingBySwipe_ = false;
        if (bubbleMessageForStyles_) {
            bubbleMessageForStyles_->setMessage(
                styles[index]->styleDisplayName().empty() ? name : styles[index]->styleDisplayName());
            bubbleMessageForStyles_->setHideAfterDelay(1.75);
            bubbleMessageForStyles_->appearAtPoint(
                MQLineoGlobals::bubbleLocationForPreviewView(previewVideoView.get(),
                                                             bubbleMessageForStyles_->superview(), true),
                0, false);
        }
    }
    static UISelectionFeedbackGenerator haptic;
    haptic.selectionChanged();
}

// A downward swipe toggles panels: from the capture panel it opens the styles, and from any other
// panel it goes back to capture. Other directions are ignored.
void MQLineoViewController::filterSwipeViewDidOtherSwipe(MQFilterSwipeView*, unsigned long direction) {
    if (direction != UISwipeGestureRecognizerDirectionDown) return;
    auto menu = captureView();
    auto panels = menu ? menu->menuPanelsVC() : nullptr;
    if (!menu || !panels) return;
    menu->selectPanelItemAtIndex(panels->activePanel() == kMenuItemCapture ? kMenuItemStyles : kMenuItemCapture);
}

// Returns the display list, which is fetched separately from the selection list behind the swipe
// view; an index into one should not be used on the other.
std::vector<StyleUIModelRef> MQLineoViewController::stylesForUIWithReset(bool reset) {
    if (reset)
        if (auto manager = filterManager()) manager->resetFilters();
    return StyleManager::sharedManager()->stylesForDisplay();
}

// The filter is switched first because updateFilterLabel works out the name from the live filter's
// current index. A style missing from the selection list is still applied, remembered and marked
// as used; only the swipe view stays where it was.
void MQLineoViewController::selectStyleNamed(const std::string& name) {
    liveFilter()->useFilterName(name);
    rememberStyle(name);
    updateFilterLabel();
    auto manager = StyleManager::sharedManager();
    const uint64_t index = manager->selectionIndexOfStyle(name);
    if (index != StyleManager::NSNotFound) swipeView->scrollToIndex(long(index), false, false);
    manager->markAsUsed(name);
}

std::shared_ptr<UILabel> MQLineoViewController::labelForStylesName() { return stylesLabel; }

// Hands out the same shared StyleManager that the swipe view reads, which is why
// didDismissStylesManagerVC fetches the selection list afresh.
std::shared_ptr<StylesManagerViewControllerDatasource> MQLineoViewController::datasourceForStyleManager() {
    return StyleManager::sharedManager();
}

// Brings the strip and the swipe view back in line with the live filter after the list may have
// been edited, or moves to the first style if the live one is no longer offered.
void MQLineoViewController::didDismissStylesManagerVC() {
    resumePreview();
    // The style the live filter draws, by its place in the filter manager's list.
    auto live = liveFilter();
    auto manager = filterManager();
    std::string name;
    if (live && manager) {
        const auto all = manager->filterSettings();
        const int64_t i = live->currentFilterIndex();
        // The index is checked against the list and the entry against null; if either check fails,
        // the name stays empty.
        if (i >= 0 && size_t(i) < all.size() && all[size_t(i)]) name = all[size_t(i)]->filterName();
    }
    const auto styles = StyleManager::sharedManager()->stylesForSelection();
    if (styles.empty()) return;
    size_t index = 0;
    while (index < styles.size() && styles[index]->styleName() != name) ++index;
    if (index == styles.size()) {
        // Calling the swipe handler directly makes the fallback a full style change: filter,
        // remembered name, strip and bubble all follow. The scroll after it only moves the view.
        filterSwipeViewIndexDidChangeTo(swipeView.get(), 0);
        if (swipeView) swipeView->scrollToIndex(0, true, false);
        return;
    }
    if (auto menu = captureView()) menu->centerScrollOfStyleViewAndSelectItemWithIndex(long(index));
    if (swipeView) swipeView->scrollToIndex(long(index), true, false);
    updateFilterLabel();
}

void MQLineoViewController::updateFilterLabel() {
    auto live = liveFilter();
    // The style just chosen: the filter's settings of its last frame may still be the one before.
    MQLineoSettingsV3Ref settings;
    if (live) {
        const auto all = live->filterSettings();
        const int64_t i = live->currentFilterIndex();
        // The list entry at the current index is preferred; the settings of the last frame serve
        // only when there is no list or the index lies outside it.
        settings = all && i >= 0 && uint64_t(i) < all->size() ? (*all)[size_t(i)] : live->currentLineoSettings();
    }
    std::string name = settings ? settings->filterName() : "";
    // A style without a name is shown by its position counted from 1, so index 4 reads "5".
    if (name.empty() && live) name = NSStringWithFormat("%ld", long(live->currentFilterIndex() + 1));
    // The label shows the name the user knows the style by.
    for (auto& style : StyleManager::sharedManager()->stylesForDisplay())
        if (style->styleName() == name && !style->styleDisplayName().empty()) name = style->styleDisplayName();
    if (namingBySwipe_ && stylesLabel) {
        // A fade still running could keep the label visible, so it is stopped before the alpha
        // drops to 0. The text is still updated, and the highlight below is skipped.
        stylesLabel->layer()->removeAllAnimations();
        stylesLabel->setAlpha(0);
        stylesLabel->setText(name);
        return;
    }
    if (auto menu = captureView()) menu->highlightStyleWithName(name);
}

// Type 1 steps the border and type 2 toggles stabilisation. The button pointer is not used, which
// lets doubleTap pass null.
void MQLineoViewController::didPressOptionsButton(CaptureOptionsButton*, long buttonType) {
    auto manager = filterManager();
    if (buttonType == 1) {
        // The mode cycles 0, 1, 2, 0, giving scales of 1.0, 0.85, 0.65 and 1.0 again.
        borderMode_ = (borderMode_ + 1) % 3;
        const double scale = scaleForBorderMode(borderMode_);
        liveFilter()->animateCompositeScale(scale, 0.25);
        // The export filter gets the same scale, so that exported pictures keep the border seen in
        // the preview.
        if (manager) manager->filterWrapperForExport()->animateCompositeScale(scale, 0.25);
    } else if (buttonType == 2) {
        // The mode must be set before the cover starts, because FilterTransitionDidComplete uses
        // it to decide what to do. Only the setting flips here; the session is reconfigured once
        // the cover has completed.
        transitionMode_ = kTransitionModeStabilization;
        MQLineoGlobals::SetUseVideoStabilization(!MQLineoGlobals::UseVideoStabilization());
        liveFilter()->performTransition(kMQLineoTransitionCover, 0.35);
    }
}

void MQLineoViewController::updateOptionsButton(CaptureOptionsButton* button, long buttonType) {
    if (!button) return;
    std::string image, title;
    if (buttonType == 2) {
        const bool on = MQLineoGlobals::UseVideoStabilization();
        image = on ? "Stabilization Icon On" : "Stabilization Icon Off";
        title = appString(on ? "Stabilize On" : "Stabilize Off");
    } else if (buttonType == 1) {
        image = "Border Icon";
        // The title names the current size, not the one the next press would give.
        title = MQLocalizedCommonString(borderMode_ == 0 ? "Large" : borderMode_ == 1 ? "Medium" : "Small");
    }
    button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
    button->setTitle(title);
}

void MQLineoViewController::doubleTap() {
    if (currentlyVideoRecording()) return;
    if (bubbleMessage_) bubbleMessage_->hide(true);
    didPressOptionsButton(nullptr, 2);
    // The stabilisation button shows the new state too.
    auto menu = captureView();
    // This has to follow the simulated press, since updateOptionsButton reads the setting which
    // that press has just flipped.
    if (auto panels = menu ? menu->menuPanelsVC() : nullptr) updateOptionsButton(panels->stabilizationButton.get(), 2);
    if (bubbleMessage_) bubbleMessage_->passCheckpoint("2");
}

// Starts the flip only; switchCameras is called from FilterTransitionDidComplete when the cover is
// done, so the change happens behind it. Nothing happens during a recording.
void MQLineoViewController::didPressFlipCameraButton() {
    LogDebug("Flip camera");
    if (currentlyVideoRecording()) return;
    transitionMode_ = kTransitionModeFlipCamera;
    auto live = liveFilter();
    live->performTransition(kMQLineoTransitionCover, 0.35);
    live->setNeedsFlip(previewVideoView->sessionManager()->isFrontCameraInput());
    if (auto menu = captureView()) menu->setEnabledOfShareButton(false, false, recentCaptureImage());
}

// Each completed transition starts the next. A flip runs cover, switchCameras, white, reveal, then
// reset and none. Completions of the white and none transitions need no action, and callbacks from
// any filter but the live one are dropped.
void MQLineoViewController::FilterTransitionDidComplete(MQVideoLineoFilterAbstract* filter, MQLineoTransition type) {
    auto live = liveFilter();
    if (!live || filter != live.get()) return;
    auto session = previewVideoView->sessionManager();
    if (type == kMQLineoTransitionReveal) {
        switch (transitionMode_) {
        case kTransitionModeFlipCamera:
        case kTransitionModeStabilization:
            live->reset();
            live->performTransition(kMQLineoTransitionNone, 0.65);
            break;
        case kTransitionModeShare: live->performTransition(kMQLineoTransitionNone, 0.65); break;
        case kTransitionModePermission:
            live->performTransition(kMQLineoTransitionWhite, 20);
            unfreezePreview();
            live->performTransition(kMQLineoTransitionNone, 0.65);
            break;
        default: break;
        }
    } else if (type == kMQLineoTransitionCover) {
        switch (transitionMode_) {
        case kTransitionModeFlipCamera:
            switchCameras();
            live->performTransition(kMQLineoTransitionWhite, 20);
            // The last argument is the length of three frames: 0.1 at 30 frames per second. A rate
            // of 0 is raised to 1, giving 3.0 instead of a division by zero.
            live->performTransition(kMQLineoTransitionReveal, 0.65,
                                    3.0 / double(std::max<uint64_t>(1, session->framesPerSecond())));
            break;
        case kTransitionModeStabilization: {
            // The setting was already flipped by the button press, so this is the new state to
            // apply.
            const bool on = MQLineoGlobals::UseVideoStabilization();
            // With stabilisation on, the camera focuses once and holds; with it off, it keeps
            // refocusing. Exposure stays continuous either way.
            session->autoFocusWithMode(on ? AVCaptureFocusModeAutoFocus : AVCaptureFocusModeContinuousAutoFocus,
                                       AVCaptureExposureModeContinuousAutoExposure);
            session->setPreferVideoStabilizationAndBinning(on);
            session->setCaptureSessionPreset(MQLineoGlobals::CapturePreset());
            live->performTransition(kMQLineoTransitionWhite, 20);
            live->performTransition(kMQLineoTransitionReveal, 0.65, 0.25);
            break;
        }
        case kTransitionModeShare:
            // Mode 2 shares a video and mode 1 a photo; any other value leaves the preview running
            // and opens nothing.
            if (lastCaptureMode_ == 2) {
                previewVideoView->pause();
                performSegueWithIdentifier("ShareVideo", as<MQLineoViewController>());
            } else if (lastCaptureMode_ == 1) {
                previewVideoView->pause();
                performSegueWithIdentifier("SharePhoto", as<MQLineoViewController>());
            }
            break;
        default: break;
        }
    }
}

void MQLineoViewController::ISOchangeFractionOfRange(double, double actualISO, double maxISO, double, MQVideoView*) {
    MQLineoGlobals::setCurrentISO(actualISO);
    // The block holds only a weak reference, so a pending animation neither keeps the controller
    // alive nor touches it once it is gone.
    auto weak = weakSelf();
    UIView::animateWithDuration(0.2, 0.2, UIViewAnimationOptionBeginFromCurrentState, [weak, actualISO, maxISO] {
        auto s = weak.lock();
        if (!s) return;
        // The lower limit wins: with a maximum of 800 and an absolute threshold of 1000, the
        // warning starts at 800, so a camera that cannot reach the absolute value can still
        // trigger it.
        const double threshold = std::min(maxISO, MQLineoGlobals::LowLightThresholdABS());
        std::string prefix;
        if (actualISO >= threshold) {
            s->lowLightWarning->setAlpha(1);
            s->liveFilter()->setLowLight(true);
            prefix = "Low Light ";
        } else {
            s->liveFilter()->setLowLight(false);
        }
        // The fraction is cut off: with a threshold of 400, an ISO of 640.5 reads "Low Light (ISO
        // 640)", and 100 reads "(ISO 100)".
        s->lowLightWarning->setText(NSStringWithFormat("%s(ISO %i)", prefix.c_str(), int(actualISO)));
    });
}
