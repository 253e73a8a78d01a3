/*
 * Builds the capture menu's panels, a capture page and a style strip side by side in a scroll
 * view, and turns touches into calls on a delegate. A touch on the capture button starts a timer;
 * whether it becomes a photo or a clip depends on whether the release or the timer comes first.
 * The press time, the timer and two recording flags carry that decision between the handlers.
 * Instances come from make, which prepares the styles controller that loading and appearing rely
 * on. The first layout finishes the configuration, and later ones keep the active panel in place.
 */
#include "PanelsViewController.h"

#include "CaptureButton.h"
#include "CaptureOptionsButton.h"
#include "FlipButton.h"
#include "MQLineoGlobals.h"
#include "StylesCollectionViewCell.h"
#include "StylesManagerViewController.h"

#include <Dispatch/NSTimer.h>
#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIButton.h>
#include <UIKit/UICollectionView.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIScrollView.h>
#include <UIKit/UIStoryboard.h>

#include <cmath>

namespace {

// Switches off the automatic constraints, which would conflict with the explicit ones, and adds
// the view at once, since a constraint can be activated only between views of one hierarchy.
template <class V>
std::shared_ptr<V> placed(std::shared_ptr<V> view, const std::shared_ptr<UIView>& parent) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(view);
    return view;
}

// With no second item the constraint is a plain constant: the attribute equals value.
NSLayoutConstraintRef sized(const std::shared_ptr<UIView>& v, NSLayoutAttribute attr, CGFloat value) {
    return NSLayoutConstraint::constraintWithItem(v, attr, NSLayoutRelationEqual, nullptr,
                                                  NSLayoutAttributeNotAnAttribute, 1, value);
}

// Reads as attrA of a = attrB of b * multiplier + constant. On a page 375 wide, CenterX times 1/3
// puts a view's centre at 62.5, and times 5/3 at 312.5, the same distance from either edge.
NSLayoutConstraintRef constrain(const std::shared_ptr<UIView>& a, NSLayoutAttribute attrA,
                                const std::shared_ptr<UIView>& b, NSLayoutAttribute attrB, CGFloat multiplier = 1,
                                CGFloat constant = 0) {
    return NSLayoutConstraint::constraintWithItem(a, attrA, NSLayoutRelationEqual, b, attrB, multiplier, constant);
}

}  // namespace

std::shared_ptr<PanelsViewController> PanelsViewController::make() {
    auto panels = std::make_shared<PanelsViewController>();
    // Called after construction because it uses shared_from_this, which needs an owning
    // shared_ptr. A controller made without this step has no stylesController_ when setupView
    // wants it.
    panels->awakeFromNib();
    return panels;
}

std::weak_ptr<PanelsViewController> PanelsViewController::weakSelf() {
    return std::static_pointer_cast<PanelsViewController>(shared_from_this());
}

void PanelsViewController::awakeFromNib() {
    UIViewController::awakeFromNib();
    activePanel_ = 0;
    // Stays true until the first layout, and marks the work that viewWillAppear and
    // viewDidLayoutSubviews do for the first showing.
    configurationRequired_ = true;
    stylesController_ = std::make_shared<StylesController>();
    stylesController_->setStylesDelegate(std::static_pointer_cast<PanelsViewController>(shared_from_this()));
}

void PanelsViewController::loadView() {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 168));
    root->setBackgroundColor(UIColor::blackColor());
    setView(root);

    panelsScrollView = std::make_shared<UIScrollView>(root->bounds());
    panelsScrollView->setPagingEnabled(true);
    // The finger cannot move the pages; scrollPanelsTo does. The strip on the style page scrolls
    // on its own.
    panelsScrollView->setScrollEnabled(false);
    panelsScrollView->setShowsHorizontalScrollIndicator(false);
    panelsScrollView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(panelsScrollView);
    // The two pages start empty and get their frames in viewDidLayoutSubviews. What placed puts on
    // the capture page follows through constraints.
    capturePage_ = std::make_shared<UIView>(CGRectZero);
    stylesPage_ = std::make_shared<UIView>(CGRectZero);
    panelsScrollView->addSubview(capturePage_);
    panelsScrollView->addSubview(stylesPage_);

    // The capture page: two option buttons above, share — capture — flip below.
    auto page = capturePage_;
    // Pinned below to the capture button's centre and size. The tutorial's bubble is placed by
    // this view, so it has to keep matching the button.
    captureButtonPositionPlaceholder = placed(std::make_shared<UIView>(CGRectZero), page);
    captureButton = placed(std::make_shared<CaptureButton>(CGRectMake(0, 0, 66, 66)), page);
    recentCaptureContainerView = placed(std::make_shared<UIView>(CGRectZero), page);
    recentCaptureContainerView->setBackgroundColor(UIColor::colorWithWhite(0.15, 1));
    recentCaptureImageView = placed(std::make_shared<UIImageView>(CGRectZero), recentCaptureContainerView);
    recentCaptureImageView->setContentMode(UIViewContentModeScaleAspectFill);
    // Added after the image view and therefore above it, so touches on the thumbnail reach the
    // button.
    shareButton = placed(std::make_shared<UIButton>(CGRectZero), recentCaptureContainerView);
    shareActivity = placed(std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleMedium), page);
    shareActivity->setColor(UIColor::whiteColor());
    shareActivity->setHidesWhenStopped(true);
    // A child of the page and not of the thumbnail's container: it sits 4 points above the
    // container, which clips its contents and would cut the label off.
    savingCount = placed(std::make_shared<UILabel>(CGRectZero), page);
    savingCount->setTextColor(UIColor::whiteColor());
    savingCount->setFont(UIFont::fontWithName("JosefinSans-SemiBold", 12));
    savingCount->setTextAlignment(NSTextAlignmentCenter);
    savingCount->setHidden(true);
    flipButton = placed(std::make_shared<FlipButton>(CGRectZero), page);
    aspectRatioButton = placed(std::make_shared<CaptureOptionsButton>(CGRectMake(0, 0, 70, 30)), page);
    aspectRatioButton->setHidden(true);
    borderButton = placed(std::make_shared<CaptureOptionsButton>(CGRectMake(0, 0, 70, 30)), page);
    stabilizationButton = placed(std::make_shared<CaptureOptionsButton>(CGRectMake(0, 0, 70, 30)), page);
    for (auto& b : {borderButton, stabilizationButton, aspectRatioButton})
        b->buttonTitleLabel()->setTextColor(UIColor::whiteColor());
    // A spacer of no width on the page's centre line. The border button hangs to its left and the
    // stabilization button to its right, so one spacing value keeps them symmetrical.
    auto middle = placed(std::make_shared<UIView>(CGRectZero), page);

    // With the initial height of 168 the capture button spans 88 to 154, while the option buttons
    // added below span 6 to 36, which leaves 52 points between the rows.
    std::vector<NSLayoutConstraintRef> cs{
        sized(captureButton, NSLayoutAttributeWidth, 66),
        sized(captureButton, NSLayoutAttributeHeight, 66),
        constrain(captureButton, NSLayoutAttributeCenterX, page, NSLayoutAttributeCenterX),
        constrain(captureButton, NSLayoutAttributeBottom, page, NSLayoutAttributeBottom, 1, -14),
        constrain(captureButtonPositionPlaceholder, NSLayoutAttributeCenterX, captureButton, NSLayoutAttributeCenterX),
        constrain(captureButtonPositionPlaceholder, NSLayoutAttributeCenterY, captureButton, NSLayoutAttributeCenterY),
        constrain(captureButtonPositionPlaceholder, NSLayoutAttributeWidth, captureButton, NSLayoutAttributeWidth),
        constrain(captureButtonPositionPlaceholder, NSLayoutAttributeHeight, captureButton, NSLayoutAttributeHeight),
        sized(recentCaptureContainerView, NSLayoutAttributeWidth, 46),
        sized(recentCaptureContainerView, NSLayoutAttributeHeight, 46),
        constrain(recentCaptureContainerView, NSLayoutAttributeCenterY, captureButton, NSLayoutAttributeCenterY),
        constrain(recentCaptureContainerView, NSLayoutAttributeCenterX, page, NSLayoutAttributeCenterX, 1.0 / 3.0),
        constrain(shareActivity, NSLayoutAttributeCenterX, recentCaptureContainerView, NSLayoutAttributeCenterX),
        constrain(shareActivity, NSLayoutAttributeCenterY, recentCaptureContainerView, NSLayoutAttributeCenterY),
        constrain(savingCount, NSLayoutAttributeCenterX, recentCaptureContainerView, NSLayoutAttributeCenterX),
        constrain(savingCount, NSLayoutAttributeBottom, recentCaptureContainerView, NSLayoutAttributeTop, 1, -4),
        sized(savingCount, NSLayoutAttributeWidth, 90),
        sized(savingCount, NSLayoutAttributeHeight, 16),
        sized(flipButton, NSLayoutAttributeWidth, 46),
        sized(flipButton, NSLayoutAttributeHeight, 46),
        constrain(flipButton, NSLayoutAttributeCenterY, captureButton, NSLayoutAttributeCenterY),
        constrain(flipButton, NSLayoutAttributeCenterX, page, NSLayoutAttributeCenterX, 5.0 / 3.0),
        sized(middle, NSLayoutAttributeWidth, 0),
        sized(middle, NSLayoutAttributeHeight, 1),
        constrain(middle, NSLayoutAttributeCenterX, page, NSLayoutAttributeCenterX),
        constrain(middle, NSLayoutAttributeTop, page, NSLayoutAttributeTop, 1, 8),
    };
    for (auto& b : {borderButton, stabilizationButton, aspectRatioButton}) {
        cs.push_back(sized(b, NSLayoutAttributeWidth, 70));
        cs.push_back(sized(b, NSLayoutAttributeHeight, 30));
        cs.push_back(constrain(b, NSLayoutAttributeTop, page, NSLayoutAttributeTop, 1, 6));
    }
    // Pins the image and the share button to all four edges of the container, so the whole
    // 46-point square can be tapped.
    for (auto& inner : std::vector<std::shared_ptr<UIView>>{recentCaptureImageView, shareButton})
        for (auto attr :
             {NSLayoutAttributeLeading, NSLayoutAttributeTrailing, NSLayoutAttributeTop, NSLayoutAttributeBottom})
            cs.push_back(constrain(inner, attr, recentCaptureContainerView, attr));
    // Kept in a member because the real spacing is not set here; the constants are 0 until
    // setupView replaces them.
    spaceToIcons = {
        constrain(middle, NSLayoutAttributeLeading, borderButton, NSLayoutAttributeTrailing, 1, 0),
        constrain(stabilizationButton, NSLayoutAttributeLeading, middle, NSLayoutAttributeTrailing, 1, 0),
        constrain(aspectRatioButton, NSLayoutAttributeLeading, stabilizationButton, NSLayoutAttributeTrailing, 1, 0),
    };
    cs.insert(cs.end(), spaceToIcons.begin(), spaceToIcons.end());
    // Activated together, after the views involved have been added to the page.
    NSLayoutConstraint::activateConstraints(cs);

    // The style page: the strip.
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    layout->setMinimumLineSpacing(8);
    layout->setSectionInset(UIEdgeInsets{0, 8, 0, 8});
    stylesCollectionView = std::make_shared<UICollectionView>(CGRectZero, layout);
    stylesCollectionView->setBackgroundColor(UIColor::blackColor());
    stylesCollectionView->setShowsHorizontalScrollIndicator(false);
    // The cell classes have to be registered before the strip asks its data source for a cell,
    // which setupView makes possible.
    StylesController::registerCells(stylesCollectionView.get());
    stylesPage_->addSubview(stylesCollectionView);
}

void PanelsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setupView();
}

void PanelsViewController::setupView() {
    stylesCollectionView->setDataSource(stylesController_);
    stylesCollectionView->setCollectionDelegate(stylesController_);
    captureButton->setBackgroundColor(UIColor::clearColor());
    captureButtonStartedAnimationRequired_ = true;
    recentCaptureContainerView->layer()->setCornerRadius(8);
    recentCaptureContainerView->setClipsToBounds(true);
    const bool plus = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPhone &&
                      UIScreen::mainScreen()->bounds().size.height == MQLineoGlobals::kLargePhoneScreenHeight;
    // Worked out once, from the width the view has at load time; a later layout does not change
    // it. At 375 points the spacing is 0.106 * 375 = 39.75. A phone whose screen height equals
    // kLargePhoneScreenHeight gets 50 instead.
    const CGFloat space = plus ? 50 : 0.106 * view()->bounds().size.width;
    for (auto& c : spaceToIcons) c->setConstant(space);
    needsReset_ = true;

    // The handlers hold the controller weakly. The controller owns the controls and the controls
    // own the handlers, so a strong reference would form a cycle.
    auto weak = weakSelf();
    // The capture button needs separate handlers for touching down and for letting go, because the
    // time between the two decides between photo and clip. The other buttons act on the release
    // inside them.
    captureButton->addTarget(
        this,
        [weak](UIControl* s) {
            if (auto p = weak.lock()) p->captureButtonPressed(s);
        },
        UIControlEventTouchDown);
    captureButton->addTarget(
        this,
        [weak](UIControl* s) {
            if (auto p = weak.lock()) p->takePhoto(s);
        },
        UIControlEventTouchUpInside);
    captureButton->addTarget(
        this,
        [weak](UIControl* s) {
            if (auto p = weak.lock()) p->captureButtonTouchUpOutside(s);
        },
        UIControlEventTouchUpOutside);
    captureButton->addTarget(
        this,
        [weak](UIControl* s) {
            if (auto p = weak.lock()) p->captureButtonTouchCanceled(s);
        },
        UIControlEventTouchCancel);
    shareButton->addTarget(
        this,
        [weak](UIControl* s) {
            if (auto p = weak.lock()) p->share(s);
        },
        UIControlEventTouchUpInside);
    flipButton->addTarget(
        this,
        [weak](UIControl* s) {
            if (auto p = weak.lock()) p->flipCamera(s);
        },
        UIControlEventTouchUpInside);
    aspectRatioButton->addTarget(
        this,
        [weak](UIControl* s) {
            if (auto p = weak.lock()) p->rectangleOptionChanged(s);
        },
        UIControlEventTouchUpInside);
    borderButton->addTarget(
        this,
        [weak](UIControl* s) {
            if (auto p = weak.lock()) p->borderOptionChanged(s);
        },
        UIControlEventTouchUpInside);
    stabilizationButton->addTarget(
        this,
        [weak](UIControl* s) {
            if (auto p = weak.lock()) p->stabilizationOptionChanged(s);
        },
        UIControlEventTouchUpInside);

    // UIDevice reports orientation changes only after this call, so it comes with the observer
    // whose handler reads the orientation.
    UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    orientationToken_ = NSNotificationCenter::defaultCenter().addObserverForName(
        UIDeviceOrientationDidChangeNotification, nullptr, [weak](const NSNotification&) {
            if (auto p = weak.lock()) p->didRotate();
        });
}

void PanelsViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    auto d = delegate();
    // Without a delegate the strip is given an empty list, not left with its old contents.
    stylesController_->updateCollectionView(stylesCollectionView.get(),
                                            d ? d->stylesForUIWithReset(needsReset_) : std::vector<StyleUIModelRef>{});
    // Work for the first showing. The first layout clears configurationRequired_, so the delegate
    // has to be in place before then, or the record duration and the option buttons are not set
    // here.
    if (configurationRequired_ && d) {
        captureButton->setRecordButtonDuration(d->getRecordDuration());
        // The option buttons show their current state from the start.
        d->updateOptionsButton(borderButton.get(), 1);
        d->updateOptionsButton(stabilizationButton.get(), 2);
    }
    if (activePanel_ == 0) stylesController_->configureScrollPositionForCollectionView(stylesCollectionView.get());
}

void PanelsViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    const CGRect b = view()->bounds();
    panelsScrollView->setFrame(b);
    capturePage_->setFrame(CGRectMake(0, 0, b.size.width, b.size.height));
    stylesPage_->setFrame(CGRectMake(b.size.width, 0, b.size.width, b.size.height));
    // Leaves 18 points free above and below the strip: a height of 168 gives 132. The max keeps
    // the height from going negative when the view is lower than 36.
    stylesCollectionView->setFrame(CGRectMake(0, 18, b.size.width, std::max<CGFloat>(0, b.size.height - 36)));
    // Three widths for two pages, because activePanel_ can be 2: at a width of 375 that panel's
    // offset is 750, which needs 1125 of content.
    panelsScrollView->setContentSize(CGSizeMake(b.size.width * 3, b.size.height));
    if (configurationRequired_) {
        scrollPanelsTo(activePanel_, false);
        configurationRequired_ = false;
        stylesCollectionView->reloadData();
        // The strip was centred before it had its width (on appearing): centre it again now that it has.
        if (activePanel_ == 0) stylesController_->configureScrollPositionForCollectionView(stylesCollectionView.get());
    } else {
        // The offset is a multiple of the width, so it has to be set again when the width changes.
        // Panel 1 moves from 375 to 414 if the view grows to that width; an animation would show
        // the page sliding.
        scrollPanelsTo(activePanel_ == 2 ? 2 : activePanel_, false);
    }
}

void PanelsViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // The flag makes the opening animation run at the first appearance and not when the screen is
    // returned to.
    if (captureButtonStartedAnimationRequired_) {
        captureButtonStartedAnimationRequired_ = false;
        captureButton->startUpCaptureButtonAnimation();
    }
}

void PanelsViewController::scrollPanelsTo(long index, bool animated) {
    panelsScrollView->setContentOffset(CGPointMake(double(index) * view()->bounds().size.width, 0), animated);
}

// ---- capture gesture ----

void PanelsViewController::captureButtonPressed(UIControl*) {
    // A new press starts clean. Left over from a clip that ran to its limit, the flag would make
    // takePhoto swallow this press's release.
    videoRecordingEndByTimer_ = false;
    captureButton->startCapturingAnimation();
    auto d = delegate();
    // The press's own moment: a busy main thread may handle it late.
    const double now = ProcessClock::mediaTime();
    pressTime_ = captureButton->pressTime() > 0 ? std::min(captureButton->pressTime(), now) : now;
    // The delegate can refuse the press; no hold timer is then started for it.
    if (!d || !d->shouldPressCaptureButtonAt(pressTime_)) return;
    auto weak = weakSelf();
    // One member holds both the hold timer and the end timer, so an earlier one is stopped before
    // it is replaced. For a hold of 0.5 s, a press at 10.0 handled at 10.2 leaves 0.3 s to wait,
    // and one handled at 10.7 leaves none.
    if (captureTimer_) captureTimer_->invalidate();
    // Half a second after the press, not after its handling, a hold begins.
    captureTimer_ =
        NSTimer::scheduledTimerWithTimeInterval(std::max(0.0, pressTime_ + kHoldAfter - now), false, [weak](NSTimer&) {
            if (auto p = weak.lock()) p->videoCaptureStarted();
        });
}

void PanelsViewController::videoCaptureStarted() {
    auto d = delegate();
    // The delegate is asked again when the hold is reached. If it refuses, videoRecording_ stays
    // false and the release is treated as a photo.
    if (!d || !d->shouldPressCaptureButtonToRecordVideo()) return;
    videoRecording_ = true;
    captureButton->startVideoRecordingAnimation();
    d->didBeginPressCaptureButtonToRecordVideo();
    auto weak = weakSelf();
    // Counted from the press, so a late start shortens the timer and does not move the end. With a
    // hold of 0.5 s and a duration of 6 s, a press at 10.0 ends at 16.5; if this runs at 10.7, the
    // timer gets 5.8 s.
    const double end = pressTime_ + kHoldAfter + captureButton->recordButtonDuration();
    captureTimer_ = NSTimer::scheduledTimerWithTimeInterval(std::max(0.0, end - ProcessClock::mediaTime()), false,
                                                            [weak](NSTimer&) {
                                                                if (auto p = weak.lock()) p->videoCaptureEnded();
                                                            });
}

void PanelsViewController::videoCaptureEnded() {
    // Reports the planned end and not the current time, so a timer that fires late does not
    // lengthen the clip's reported span.
    if (auto d = delegate())
        d->didEndPressCaptureButtonToRecordVideoAt(pressTime_ + kHoldAfter + captureButton->recordButtonDuration());
    // The finger is still down at this point. The flag tells takePhoto that the coming release
    // belongs to the finished clip and must not take a photo.
    videoRecordingEndByTimer_ = true;
    captureTimer_ = nullptr;
    videoRecording_ = false;
    captureButton->endAnimation();
}

// Runs on each release inside the button, so it ends a clip as well as taking a photo. Three
// cases: the clip already ended by its timer, a clip is running, or the hold was not reached.
void PanelsViewController::takePhoto(UIControl*) {
    if (videoRecordingEndByTimer_) {
        videoRecordingEndByTimer_ = false;
        return;
    }
    // Stops a pending hold from starting a clip after the finger has left, or the end timer from
    // ending the same clip a second time.
    if (captureTimer_) captureTimer_->invalidate();
    captureButton->endAnimation();
    if (auto d = delegate()) {
        if (videoRecording_) {
            // The hold ends at the release's own moment, however late it is handled.
            const double release = captureButton->releaseTime();
            // The release is not allowed to lie before the press, which would give the hold a
            // negative length. Without a recorded release time the current time is used.
            d->didEndPressCaptureButtonToRecordVideoAt(release > 0 ? std::max(release, pressTime_)
                                                                   : ProcessClock::mediaTime());
        } else
            d->didPressCaptureButtonToTakePhoto();
    }
    captureTimer_ = nullptr;
    // Cleared after the delegate call, since the choice between clip and photo above depends on
    // it.
    videoRecording_ = false;
}

void PanelsViewController::captureButtonTouchCanceled(UIControl*) {
    if (captureTimer_) captureTimer_->invalidate();
    captureButton->endAnimation();
}

// ---- other buttons ----

void PanelsViewController::share(UIControl*) {
    if (auto d = delegate()) d->didPressShareButton();
}

void PanelsViewController::flipCamera(UIControl* sender) {
    // The arrows turn only for a real FlipButton, while the delegate is told in either case, so
    // the camera can also be flipped with another sender or with null.
    if (auto* flip = dynamic_cast<FlipButton*>(sender)) flip->rotateArrows();
    if (auto d = delegate()) d->didPressFlipCameraButton();
}

void PanelsViewController::optionChanged(UIControl* sender, long type) {
    auto* button = dynamic_cast<CaptureOptionsButton*>(sender);
    if (auto d = delegate()) {
        // The press comes first because it may change the option; the second call then brings the
        // button in line with the resulting state. The types match viewWillAppear, where 1 is the
        // border and 2 the stabilization.
        d->didPressOptionsButton(button, type);
        d->updateOptionsButton(button, type);
    }
}

// ---- menu and strip ----

void PanelsViewController::selectMenuItemAtIndex(long index, long) {
    // Panels 0 and 1 slide into each other. Going to 2 leaves the current page where it is, and
    // leaving 2 jumps without animation. At a width of 375, going 0, 1, 2, 0 gives the offsets 0,
    // 375, 375 and 0, unless a layout in between moves panel 2 to 750.
    if (activePanel_ == 2)
        scrollPanelsTo(index, false);
    else if (index != 2)
        scrollPanelsTo(index, true);
    activePanel_ = index;
}

void PanelsViewController::centerScrollOfStyleViewAndSelectItemWithIndex(long index) {
    // Checked against what the strip currently holds, so an index from a newer or longer list, or
    // an empty strip, is ignored.
    if (index < 0 || index >= stylesCollectionView->numberOfItemsInSection(0)) return;
    stylesCollectionView->selectItemAtIndexPath(NSIndexPath::indexPathForItem(index, 0), false,
                                                UICollectionViewScrollPositionCenteredHorizontally);
    // Selecting an item from code does not trigger the collection view's selection callback, so
    // the styles controller has to be told separately.
    stylesController_->selectStyleInCollectionView(stylesCollectionView.get(), static_cast<unsigned long>(index));
}

std::vector<StyleUIModelRef> PanelsViewController::styleItems() {
    auto d = delegate();
    // Passes false, so reading the list does not ask the delegate for a reset, as viewWillAppear
    // can through needsReset_.
    return d ? d->stylesForUIWithReset(false) : std::vector<StyleUIModelRef>{};
}

void PanelsViewController::selectStyle(const std::string& styleName) {
    if (auto d = delegate()) d->selectStyleNamed(styleName);
}

void PanelsViewController::openStylesManager() {
    auto manager = std::dynamic_pointer_cast<StylesManagerViewController>(
        UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("StylesManager"));
    // Covers both a missing controller and one of another class; nothing is presented and the
    // delegate hears nothing.
    if (!manager) return;
    auto d = delegate();
    // The data source and the delegate are set before presenting, so the manager has both when its
    // view loads. Being its delegate lets this controller pass the dismissal on to its own
    // delegate.
    if (d) manager->setDatasource(d->datasourceForStyleManager());
    manager->setDelegate(std::static_pointer_cast<PanelsViewController>(shared_from_this()));
    presentViewController(manager, true);
    if (d) d->didOpenStylesManagerVC();
}

void PanelsViewController::didDismissStylesManagerVC() {
    if (auto d = delegate()) d->didDismissStylesManagerVC();
}

// ---- orientation ----

void PanelsViewController::didRotate() {
    const UIDeviceOrientation o = UIDevice::currentDevice()->orientation();
    // Lying face up or face down and an unknown orientation are not interface orientations, so the
    // icons keep the turn they had.
    if (UIDeviceOrientationIsValidInterfaceOrientation(o)) rotateUIElementsToOrientation(o);
}

void PanelsViewController::rotateUIElementsToOrientation(long orientation) {
    // The styles controller learns the orientation first, because the reload after the animation
    // asks it for the cells again.
    stylesController_->orientationDidChange(orientation);
    // Upright is a whole turn, so the buttons turn back the way they came.
    const double angle = iconTurnForOrientation(orientation, 2 * M_PI);
    auto weak = weakSelf();
    UIView::animateWithDuration(
        0.2,
        [weak, angle, orientation] {
            auto p = weak.lock();
            if (!p) return;
            p->shareButton->setTransform(CGAffineTransformMakeRotation(angle));
            p->flipButton->setTransform(CGAffineTransformMakeRotation(angle));
            // Cells on screen can be turned within the animation; those scrolled out of sight are
            // not in this list.
            for (auto& cell : p->stylesCollectionView->visibleCells())
                if (auto styled = std::dynamic_pointer_cast<StylesAbstractCollectionViewCell>(cell))
                    styled->configureCellForOrientation(orientation);
        },
        [weak](bool) {
            // The reload waits for the animation to end, since replacing the cells earlier would
            // cut their turn short.
            if (auto p = weak.lock()) p->stylesCollectionView->reloadData();
        });
}
