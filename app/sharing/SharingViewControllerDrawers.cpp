// The sharing screen's second half: the drawer between the preview and the
// bottom panel (the edit slider, the trim scrubber or the export progress),
// the five adjustments, the style swipe, the enhance and framing toggles, and
// the preview playback of a clip with its sound.

#include "SharingViewController.h"

#include "EditSliderView.h"
#include "MQLineoGlobals.h"
#include "MQStringUtilities.h"
#include "ShareProperties.h"
#include "SharingStyle.h"
#include "VideoExportProgressView.h"

#include <AVFoundation/AVPlayer.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIFeedbackGenerator.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>
#include <UIKit/UISlider.h>

#include <cmath>

// One row per adjustment, holding pointers to members: the outlet of its button and the data
// source's getter and setter. resetEditButtons and adjustmentTapped work on rows, so a further
// adjustment needs a row here and a tap method passing its index, not new logic. The image field
// is a base name, completed with ".png", " Changed.png" or " Selected.png".
struct SharingViewController::Adjustment {
    std::shared_ptr<UIButton> SharingViewController::*button;
    uint64_t mode;
    double (SharingViewControllerDatasource::*get)();
    void (SharingViewControllerDatasource::*set)(double);
    const char* titleKey;
    const char* image;
    bool mutesInsteadOfPausing;  // contrast and detail mute the player; the others pause it
};

const std::vector<SharingViewController::Adjustment>& SharingViewController::adjustments() {
    using D = SharingViewControllerDatasource;
    // The position of a row is its identity: brightnessTapped to lineWeightTapped pass 0 to 4, so
    // reordering rows would make a button edit another value. The modes must differ from each
    // other and from 0, which stands for no adjustment being open.
    static const std::vector<Adjustment> list = {
        {&SharingViewController::brightnessButton, 2, &D::currentBrightness, &D::setBrightness,
         "sharing.edit.brightness", "Edit Brightness", false},
        {&SharingViewController::contrastButton, 3, &D::currentContrast, &D::setContrast, "sharing.edit.contrast",
         "Edit Contrast", true},
        {&SharingViewController::shadowsButton, 4, &D::currentShadows, &D::setShadows, "sharing.edit.shading",
         "Edit Shadows", false},
        {&SharingViewController::detailButton, 5, &D::currentDetail, &D::setDetail, "sharing.edit.detail",
         "Edit Detail", true},
        {&SharingViewController::lineWeightButton, 6, &D::currentLineWeight, &D::setLineWeight,
         "sharing.edit.line-weight", "Edit Line Weight", false},
    };
    return list;
}

// ---------------------------------------------------------------- drawer

void SharingViewController::expandDrawerWithView(const std::shared_ptr<UIView>& v) {
    if (!v) return;
    animationInProgress_ = true;
    // A view already in the drawer leaves at once, without a fade. Its constraints are deactivated
    // first, since drawerConstraints_ is about to be refilled for the new view.
    if (auto child = drawerChild()) {
        NSLayoutConstraint::deactivateConstraints(drawerConstraints_);
        drawerConstraints_.clear();
        child->removeFromSuperview();
    }
    const bool progress = std::dynamic_pointer_cast<VideoExportProgressView>(v) != nullptr;
    const bool slider = std::dynamic_pointer_cast<EditSliderView>(v) != nullptr;
    const bool scrubber = std::dynamic_pointer_cast<VideoScrubberView>(v) != nullptr;
    spaceToPreviewView->setConstant(progress ? 87 : 80);
    // Here a is the inset at both sides and b the one below the preview. Progress and slider get 0
    // and 0, the scrubber 0 and 20 (full width, but starting 20 points lower), and other views 20
    // and 20.
    const double a = progress || slider || scrubber ? 0 : 20, b = progress || slider ? 0 : 20;
    v->setAlpha(0);
    // The member is weak, so until addSubview runs the view is kept alive by the capture of v in
    // the completion below. Setting it this early lets drawerChild() name the new view while the
    // gap is still opening.
    drawerChild_ = v;
    // The animation blocks hold the screen weakly, so one that is released halfway ends the
    // sequence instead of being kept alive by it.
    std::weak_ptr<SharingViewController> weak = self();
    UIView::animateWithDuration(
        0.2,
        [weak] {
            // Changing the constant above moves nothing by itself; running the layout inside the
            // animation block is what makes the gap open gradually.
            if (auto s = weak.lock()) s->view()->layoutIfNeeded();
        },
        [weak, v, a, b](bool) {
            auto s = weak.lock();
            if (!s) return;
            auto root = s->view();
            root->addSubview(v);
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
            // The trailing constraint is written from the root to the view so that a positive a
            // insets both sides equally. The bottom meets the options panel without a gap, so the
            // view's height follows from the space opened above.
            s->drawerConstraints_ = {
                v->leadingAnchor()->constraintEqualToAnchor(root->leadingAnchor(), a),
                root->trailingAnchor()->constraintEqualToAnchor(v->trailingAnchor(), a),
                v->topAnchor()->constraintEqualToAnchor(s->previewView->bottomAnchor(), b),
                v->bottomAnchor()->constraintEqualToAnchor(s->optionsPanels->topAnchor()),
            };
            NSLayoutConstraint::activateConstraints(s->drawerConstraints_);
            // The view gets its final frame before the fade starts, so that only its alpha
            // animates and not its position or size.
            root->layoutIfNeeded();
            v->layoutIfNeeded();
            UIView::animateWithDuration(
                0.2, [v] { v->setAlpha(1); },
                [weak](bool) {
                    if (auto s = weak.lock()) s->animationInProgress_ = false;
                });
        });
}

// Runs the opening backwards: fade out, remove the view, then animate the gap shut. The completion
// is called after the last step, with animationInProgress_ already cleared, so it may start
// another drawer animation. It is not called if the screen has been released by then.
void SharingViewController::collapseDrawerWithCompletion(std::function<void()> completion) {
    animationInProgress_ = true;
    // Playback is remembered here and put back in finish, so folding the drawer leaves the clip
    // playing or stopped as it was, even if autoplay changed during the animation.
    const bool wasPlaying = videoScrubberView_ && videoScrubberView_->autoPlay();
    // The mode is cleared before the animation begins, while drawerChild_ keeps naming the old
    // view until the fade is over.
    drawerMode_ = 0;
    auto child = drawerChild();
    std::weak_ptr<SharingViewController> weak = self();
    auto finish = [weak, wasPlaying, completion](bool) {
        auto s = weak.lock();
        if (!s) return;
        s->animationInProgress_ = false;
        if (s->videoScrubberView_ && s->videoScrubberView_->autoPlay() != wasPlaying)
            s->videoScrubberView_->setAutoPlay(wasPlaying);
        if (completion) completion();
    };
    UIView::animateWithDuration(
        0.2,
        [child] {
            if (child) child->setAlpha(0);
        },
        [weak, child, finish](bool) {
            auto s = weak.lock();
            if (!s) return;
            NSLayoutConstraint::deactivateConstraints(s->drawerConstraints_);
            s->drawerConstraints_.clear();
            if (child) child->removeFromSuperview();
            s->drawerChild_.reset();
            // Takes the "Selected" picture off the button of the adjustment that was open,
            // replacing it with the plain or the changed one.
            s->resetEditButtons();
            // Set outside the animation block; the layoutIfNeeded in the next animation turns it
            // into a visible movement.
            s->spaceToPreviewView->setConstant(0);
            UIView::animateWithDuration(
                0.2,
                [weak] {
                    if (auto s = weak.lock()) s->view()->layoutIfNeeded();
                },
                finish);
        });
}

// ---------------------------------------------------------------- adjustments

void SharingViewController::resetEditButtons() {
    auto ds = dataSource();
    for (const auto& adj : adjustments()) {
        const double v = ds ? ((*ds).*adj.get)() : 0;
        // Rounds the value to a slider step, with 10 as the middle. 0 gives 10.5, cut to 10, so
        // unchanged; 0.1 gives 11.55, cut to 11, and -0.1 gives 9.45, cut to 9, so both are
        // changed. Values within about 0.047 of zero still count as unchanged, which absorbs
        // floating-point error.
        const bool unchanged = int64_t(10.5 * v + 10.5) == 10;
        (this->*adj.button)
            ->setImage(UIImage::imageNamed(std::string(adj.image) + (unchanged ? ".png" : " Changed.png")),
                       UIControlStateNormal);
    }
}

void SharingViewController::brightnessTapped() { adjustmentTapped(0); }
void SharingViewController::contrastTapped() { adjustmentTapped(1); }
void SharingViewController::shadowsTapped() { adjustmentTapped(2); }
void SharingViewController::detailTapped() { adjustmentTapped(3); }
void SharingViewController::lineWeightTapped() { adjustmentTapped(4); }

// Tapping the adjustment that is open folds the drawer; tapping another one turns the shared
// slider over to it. The slider's callback then writes each new step to the data source and
// refreshes what is on screen.
void SharingViewController::adjustmentTapped(size_t which) {
    if (animationInProgress_) return;
    const Adjustment& adj = adjustments()[which];
    std::weak_ptr<SharingViewController> weak = self();
    if (drawerMode_ == adj.mode) {
        collapseDrawerWithCompletion([weak] {
            if (auto s = weak.lock()) s->resetEditButtons();
        });
        return;
    }
    // Kept because drawerMode_ is overwritten next, and the end of the method needs to know
    // whether an adjustment was open before this tap.
    const uint64_t previous = drawerMode_;
    drawerMode_ = adj.mode;
    // Must come before the "Selected" picture is set, because it repaints all five buttons, this
    // one included.
    resetEditButtons();
    (this->*adj.button)->setImage(UIImage::imageNamed(std::string(adj.image) + " Selected.png"), UIControlStateNormal);
    auto slider = loadSliderViewWithName(MQLocalizedAppString(adj.titleKey));
    auto ds = dataSource();
    const double v = ds ? ((*ds).*adj.get)() : 0;
    // Maps the value range -1 to 1 onto the slider's 0 to 1: -1 gives 0, 0 gives 0.5 and 0.4 gives
    // 0.7.
    slider->slider->setValue(float((v + 1) / 2));
    updateSliderLabel();
    // The callback captures the row's index and a weak screen. The slider belongs to the screen,
    // so a strong capture would form a cycle that keeps both alive.
    slider->setValueChangedBlock([weak, which](EditSliderView*, uint64_t step) {
        auto s = weak.lock();
        if (!s) return;
        const Adjustment& a = adjustments()[which];
        s->selectionFeedback_->prepare();
        s->selectionFeedback_->selectionChanged();
        auto ds = s->dataSource();
        // Turns a step into a value in tenths: step 0 gives -1, step 10 gives 0, step 13 gives 0.3
        // and step 20 gives 1. A higher step is capped at 1.
        if (ds) ((*ds).*a.set)(std::min(0.1 * double(step) - 1, 1.0));
        s->updateSliderLabel();
        // A clip has its sound silenced and autoplay stopped, so the person judges the edit on a
        // still frame. The caches are dropped before redrawCurrentFrame, since a redraw from them
        // could show the frame with the old value. A photo is simply reprocessed.
        if (s->sharingMode_ != ShareProperties::ModePhoto) {
            if (s->player_) {
                if (a.mutesInsteadOfPausing)
                    s->player_->setMuted(true);
                else
                    s->player_->pause();
            }
            if (s->videoScrubberView_) s->videoScrubberView_->stopAutoPlay();
            if (ds) {
                ds->invalidateURLCacheForShareViewController(s.get());
                ds->invalidateImageCacheForShareViewController(s.get());
            }
            if (s->videoScrubberView_) s->videoScrubberView_->redrawCurrentFrame();
        } else if (ds) {
            s->previewView->setImage(ds->reprocessImageForImagePreview());
        }
        s->updateCollectionViewIfNecessary();
    });
    // From one adjustment to the next no drawer animation is needed: the same slider view has been
    // retitled and given a new value and callback in place.
    if (previous == 0) expandDrawerWithView(slider);
}

// Loads the slider from its nib on first use and returns that same instance for every adjustment,
// so state left by the previous one is reset on each call. The caller still has to set the value
// and the callback.
std::shared_ptr<EditSliderView> SharingViewController::loadSliderViewWithName(const std::string& title) {
    using sharingstyle::fontNamed;
    if (!sliderView_) {
        EditSliderView::registerNib();
        auto objects = UINib::loadNibNamed("EditSliderView", this);
        sliderView_ = objects.empty() ? nullptr : std::dynamic_pointer_cast<EditSliderView>(objects.front());
        sliderView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    sliderView_->reset();
    // 21 positions, steps 0 to 20, give the labels -10 to 10 with 0 in the middle. The conversion
    // in adjustmentTapped, the label in updateSliderLabel and the test in resetEditButtons all
    // rest on this count.
    sliderView_->setRangeCount(21);
    sliderView_->label->setFont(fontNamed("JosefinSans-Bold", 15));
    sliderView_->labelValue->setFont(fontNamed("JosefinSans-Bold", 15));
    sliderView_->label->setText(title);
    sliderView_->labelZero->setFont(fontNamed("JosefinSans-Bold", 15));
    sliderView_->labelPlus->setFont(fontNamed("JosefinSans-Bold", 19));
    sliderView_->labelMinus->setFont(fontNamed("JosefinSans-Bold", 19));
    return sliderView_;
}

void SharingViewController::updateSliderLabel() {
    if (!sliderView_) return;
    // Step 0 reads as -10, step 10 as 0 and step 13 as 3. The cap at 10 matches the cap at 1.0 on
    // the value sent to the data source, so label and value agree at the top end.
    const int64_t k = std::min<int64_t>(int64_t(sliderView_->lastValue()) - 10, 10);
    std::string text = std::to_string(k);
    // substr(1) drops the ASCII minus that to_string wrote, so "-3" keeps its digit and gets the
    // longer sign in front.
    if (k < 0) text = "\xE2\x80\x93" + text.substr(1);  // an en dash for the minus
    sliderView_->labelZero->setText(text);
}

void SharingViewController::enhanceToggl() {
    auto ds = dataSource();
    if (!ds) return;
    // The data source receives the current state and answers with the new one, which is stored for
    // the next tap.
    enchanceToggleButtonState_ = ds->tapEnhance(enchanceToggleButtonState_);
    // The exported files and the rendered previews were made without (or with) the enhancement.
    ds->invalidateURLCacheForShareViewController(this);
    ds->invalidateImageCacheForShareViewController(this);
    if (sharingMode_ == ShareProperties::ModeVideo) {
        redrawFullResolutionPreview();
        if (videoScrubberView_) videoScrubberView_->updateThumbnails();
    } else {
        previewView->setImage(ds->reprocessImageForImagePreview());
    }
}

// Changes the framing at once but redraws 0.1 seconds later. The caches are emptied right away, so
// an export asked for during the wait does not pick up a file with the old framing.
void SharingViewController::aspectRatioToggl() {
    auto ds = dataSource();
    if (!ds) return;
    ds->tapAspectRatio();
    // The framing changed: earlier exports and previews are stale; redraw once the framing has settled.
    ds->invalidateURLCacheForShareViewController(this);
    ds->invalidateImageCacheForShareViewController(this);
    std::weak_ptr<SharingViewController> weak = self();
    // Screen and data source are looked up again when the block runs, as either may be gone after
    // the delay.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.1 * NSEC_PER_SEC)), dispatch_get_main_queue(), [weak] {
        auto s = weak.lock();
        if (!s) return;
        auto ds = s->dataSource();
        if (s->sharingMode_ == ShareProperties::ModeVideo) {
            s->redrawFullResolutionPreview();
            if (s->videoScrubberView_) s->videoScrubberView_->updateThumbnails();
        } else if (ds) {
            s->previewView->setImage(ds->reprocessImageForImagePreview());
        }
    });
}

// ---------------------------------------------------------------- styles

void SharingViewController::swipe(UIGestureRecognizer* recognizer) {
    auto ds = dataSource();
    if (!ds) return;
    auto swipe = dynamic_cast<UISwipeGestureRecognizer*>(recognizer);
    // A left swipe goes forward; any other direction, or a recognizer that is not a swipe, goes
    // back.
    const bool left = swipe && swipe->direction() == UISwipeGestureRecognizerDirectionLeft;
    const std::string name = left ? ds->incrementFilter() : ds->decrementFilter();
    if (!bubbleMessageForStyles_) {
        bubbleMessageForStyles_ = MQLineoGlobals::bubbleMessageForStylesForView(view());
        bubbleMessageForStyles_->setDelegate(std::static_pointer_cast<MQBubbleMessageViewDelegate>(self()));
    } else {
        // The name before goes at once, with its pending auto-hide: each style's name is shown for
        // its own time, also when the swipes come quicker than that.
        bubbleMessageForStyles_->hide(false);
    }
    bubbleMessageForStyles_->setMessage(name);
    bubbleMessageForStyles_->setHideAfterDelay(1.75);
    const CGPoint p =
        MQLineoGlobals::bubbleLocationForPreviewView(previewView.get(), bubbleMessageForStyles_->superview(), false);
    // The bubble is placed 60 points below the location computed for the preview.
    bubbleMessageForStyles_->appearAtPoint(CGPointMake(p.x, p.y + 60), 0, false);
    selectionFeedback_->prepare();
    selectionFeedback_->selectionChanged();
    redrawAfterStyleChange();
}

// Empties both caches before asking for pictures, so that nothing rendered in the previous style
// comes back. A photo is reprocessed whole, while a clip redraws the frame the scrubber stands on,
// then reloads the strip and its thumbnails.
void SharingViewController::redrawAfterStyleChange() {
    auto ds = dataSource();
    if (!ds) return;
    ds->invalidateURLCacheForShareViewController(this);
    ds->invalidateImageCacheForShareViewController(this);
    if (sharingMode_ == ShareProperties::ModePhoto) {
        previewView->setImage(ds->reprocessImageForImagePreview());
    } else if (sharingMode_ == ShareProperties::ModeVideo) {
        previewView->setImage(ds->sharingViewControllerImageForPreview(this, videoScrubberView()->frameIndex(), false));
        videoScrubberView()->reload();
    }
    if (videoScrubberView_) videoScrubberView_->updateThumbnails();
    updateCollectionViewIfNecessary();
}

// ---------------------------------------------------------------- trim, sound, playback

void SharingViewController::trimToggl() {
    if (animationInProgress_) return;
    auto& scrubber = videoScrubberView();
    // Decides by the view that is really in the drawer, not by drawerMode_, which has no value for
    // the trim strip.
    if (drawerChild() == std::static_pointer_cast<UIView>(scrubber)) {
        collapseDrawerWithCompletion(nullptr);
        return;
    }
    // Mutes the player directly, so soundOn_ and the stored preference keep the person's choice.
    if (player_) player_->setMuted(true);
    expandDrawerWithView(scrubber);
}

// Keeps the flag, the button's picture and the player's muting in step. It does not store the
// choice; toggleSound does that, so code can set the sound without changing the preference.
void SharingViewController::setSoundOn(bool on) {
    soundOn_ = on;
    if (soundIndicator)
        soundIndicator->setImage(UIImage::imageNamed(on ? "Audio On" : "Audio Off"), UIControlStateNormal);
    if (player_) player_->setMuted(!on);
}

void SharingViewController::toggleSound() {
    setSoundOn(!soundOn_);
    NSUserDefaults::standardUserDefaults().setBool(soundOn_, "SoundTogglKey");
}

// Switches between playing and stopped. On stopping, the sound pauses too and the current frame is
// requested once more through redrawFullResolutionPreview, replacing the picture shown during
// playback.
void SharingViewController::imageTapped() {
    auto& scrubber = videoScrubberView();
    LogDebug("interaction %i", int(scrubber->collectionViewThumbnails()->isUserInteractionEnabled()));
    scrubber->setAutoPlay(!scrubber->autoPlay());
    if (!scrubber->autoPlay()) {
        if (player_) player_->pause();
        redrawFullResolutionPreview();
    }
}

void SharingViewController::redrawFullResolutionPreview() {
    if (sharingMode_ != ShareProperties::ModeVideo) return;
    if (auto ds = dataSource())
        previewView->setImage(ds->sharingViewControllerImageForPreview(this, videoScrubberView()->frameIndex(), false));
}

// Called for every frame the scrubber moves to; it keeps the sound in step and puts the frame into
// the preview.
void SharingViewController::videoScrubberViewWillChangedToFrameIndex(VideoScrubberView* scrubber, uint64_t index) {
    // The start frame restarts the sound on each pass of the loop. A rate of 0 means the player is
    // stopped, for example after a trimmer moved, so the sound can also set in midway through the
    // clip.
    if (index == scrubber->startFrameIndex() || (player_ && player_->rate() == 0)) playSoundIfAppropiate();
    if (!scrubber->autoPlay() && player_) player_->pause();
    // Passes true as the last argument, as imageForVideoScrubberView does, whereas
    // redrawFullResolutionPreview passes false once the movement is over.
    if (auto ds = dataSource()) previewView->setImage(ds->sharingViewControllerImageForPreview(this, index, true));
}

// Lets the sound start only while the clip is autoplaying and the data source counts every frame
// of the trimmed range. With 45 of 60 frames the progress is 0.75 and the clip stays silent; at 60
// of 60 playAudioNow runs.
void SharingViewController::playSoundIfAppropiate() {
    if (!videoScrubberView_ || !videoScrubberView_->autoPlay()) return;
    auto ds = dataSource();
    if (!ds) return;
    const double cached = double(ds->countOfFramesInRangeInclusive(startFrame(), endFrame()));
    const double total = double(totalCurrentFrames());
    // An empty range would divide by zero, so it counts as complete if the data source reports any
    // frame and as not started otherwise.
    const double progress = total > 0 ? cached / total : (cached > 0 ? 1.0 : 0.0);
    if (progress >= 1.0) playAudioNow();
}

// Lines the sound up with the picture from the frame the scrubber is on. A is the length of the
// sound and R the time left until the end trimmer, both in seconds.
void SharingViewController::playAudioNow() {
    if (!player_ || !videoScrubberView_) return;
    auto ds = dataSource();
    auto item = player_->currentItem();
    const CMTime duration = item ? item->duration() : kCMTimeZero;
    // A missing item, or a duration that is indefinite or invalid, counts as 0 seconds, which also
    // avoids dividing by a zero timescale.
    const double A =
        duration.timescale > 0 && CMTIME_IS_NUMERIC(duration) ? double(duration.value) / duration.timescale : 0;
    const double f = double(videoScrubberView_->frameIndex()), e = double(videoScrubberView_->endFrameIndex());
    const double N = ds ? double(ds->numberOfFramesInViewController(this)) : 0;
    const double r = ds ? double(ds->frameRateInViewController(this)) : 0;
    // The frame rate divides below. It is also 0 when there is no data source, so that case ends
    // here too.
    if (r <= 0) return;
    const double R = (e - f) / r;
    // A sound shorter than the rest of the clip starts late so that both end together. From frame
    // 0 to 90 at 30 frames per second R is 3; a sound of 2 seconds is rewound and begins after 1
    // second. The block holds the player weakly and does nothing if it has been released.
    if (A < R) {
        player_->seekToTime(kCMTimeZero);
        std::weak_ptr<AVPlayer> weakPlayer = player_;
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t((R - A) * NSEC_PER_SEC)), dispatch_get_main_queue(),
                       [weakPlayer] {
                           if (auto p = weakPlayer.lock()) p->play();
                       });
        return;
    }
    // The sound's end meets the clip's last frame.
    const double offset = A - double(float((N - f) / r));
    // Seeking in the sound's own timescale avoids a conversion; 600 serves when the duration has
    // none.
    const CMTimeScale scale = duration.timescale > 0 ? duration.timescale : 600;
    player_->seekToTime(CMTimeMake(CMTimeValue(offset * scale), scale));
    player_->play();
}

// Shows the pie while frames are missing and the clip is playing, and hides it when c reaches t.
// The fraction is updated in either case: 3 of 12 gives 0.25, and a total of 0 counts as finished,
// so the pie hides and nothing is divided by zero.
void SharingViewController::showPreviewProgressPieWithCurrentFrameIndex(uint64_t c, uint64_t t) {
    if (!roundIndicator) return;
    const bool playing = videoScrubberView_ && videoScrubberView_->autoPlay();
    if (c < t && roundIndicator->isHidden() && playing)
        roundIndicator->show(true);
    else if (c >= t && !roundIndicator->isHidden())
        roundIndicator->hide(true);
    roundIndicator->changeProgress(t ? double(c) / double(t) : 1.0);
}

// Walks the progress view through its states, one per call, without running an export: the first
// call opens the drawer with progress at 0, the next three show cancelled, indeterminate and
// complete, and the one after resets the view and folds the drawer. Opening it again starts from
// the beginning.
void SharingViewController::exportToggl() {
    auto& progress = videoExportProgressView();
    if (drawerChild() != std::static_pointer_cast<UIView>(progress)) {
        progress->changeState(VideoExportProgressView::StateProgress, std::nullopt, 0);
        expandDrawerWithView(progress);
        videoExportCounter_ = 0;
        return;
    }
    switch (videoExportCounter_) {
    case 0:
        progress->changeState(VideoExportProgressView::StateCancelled, std::nullopt, 0.7);
        videoExportCounter_ = 1;
        break;
    case 1:
        progress->changeState(VideoExportProgressView::StateIndeterminate, std::nullopt, 1.0);
        videoExportCounter_ = 2;
        break;
    case 2:
        progress->changeState(VideoExportProgressView::StateComplete, std::nullopt, 1.0);
        videoExportCounter_ = 3;
        break;
    default:
        progress->changeState(VideoExportProgressView::StateReset, std::nullopt, 0);
        collapseDrawerWithCompletion(nullptr);
        break;
    }
}

// ---------------------------------------------------------------- the scrubber's data source and delegate

std::shared_ptr<UIImage> SharingViewController::thumbnailForVideoScrubberView(VideoScrubberView*, uint64_t index) {
    auto ds = dataSource();
    return ds ? ds->sharingViewControllerThumbnailForPreview(this, index) : nullptr;
}
uint64_t SharingViewController::numberOfFramesForVideoScrubberView(VideoScrubberView*) {
    auto ds = dataSource();
    return ds ? ds->numberOfFramesInViewController(this) : 0;
}
uint64_t SharingViewController::frameRateForVideoScrubberView(VideoScrubberView*) {
    auto ds = dataSource();
    return ds ? ds->frameRateInViewController(this) : 0;
}
double SharingViewController::durationOfVideoForVideoScrubberView(VideoScrubberView*) {
    auto ds = dataSource();
    return ds ? ds->durationOfVideoInViewController(this) : 0;
}
std::shared_ptr<UIImage> SharingViewController::imageForVideoScrubberView(VideoScrubberView*, uint64_t index) {
    auto ds = dataSource();
    return ds ? ds->sharingViewControllerImageForPreview(this, index, true) : nullptr;
}
// A new start makes exported files stale, as they cover the old range. The rendered frames
// themselves are the same, so the image cache is kept. The paused sound sets in again through
// videoScrubberViewWillChangedToFrameIndex, which checks for a rate of 0.
void SharingViewController::videoScrubberViewStartTrimmerChanged(VideoScrubberView*, uint64_t) {
    if (player_) player_->pause();
    if (auto ds = dataSource()) ds->invalidateURLCacheForShareViewController(this);
}
void SharingViewController::videoScrubberViewEndTrimmerChanged(VideoScrubberView*, uint64_t) {
    if (player_) player_->pause();
    if (auto ds = dataSource()) ds->invalidateURLCacheForShareViewController(this);
}
void SharingViewController::videoScrubberViewAutoPlayStopped(VideoScrubberView*, bool stopped) {
    if (!roundIndicator) return;
    if (stopped)
        roundIndicator->hide(false);
    else
        roundIndicator->show(false);
}
// Dragging shows frames requested with the last argument true; when the finger lifts, the resting
// frame is requested again with false.
void SharingViewController::videoScrubberViewDidEndInteraction(VideoScrubberView*) { redrawFullResolutionPreview(); }
