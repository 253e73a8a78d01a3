/*
 * Runs the camera screen: builds its views in code, starts the live preview on the remembered
 * style, prepares the sound recorder and freezes the picture when the screen is left. loadView
 * builds the scene; viewDidLoad then lets templateDidLoad set up filter and session before
 * setupView wires the menu, audio, notifications and swipe view. Each appearance covers the
 * preview with white and reveals it a moment later, except after a clip save. Blocks given to
 * queues, timers and observers hold the controller weakly and do nothing once it is gone. The
 * recorder is replaced from a background queue, so recorderMutex_ guards it.
 */
#include "MQLineoViewController.h"

#include "AppDelegate.h"
#include "LibraryRecovery.h"

#include "CaptureViewController.h"
#include "MQLineoFilterManager.h"
#include "MQLineoGlobals.h"
#include "MQVideoSessionManager.h"
#include "PanelsViewController.h"
#include "PhotosHelper.h"
#include "SharingViewHandler.h"
#include "SharingViewHandlerVideo.h"
#include "StyleLabel.h"
#include "StyleManager.h"

#include <AVFoundation/AVAudioSession.h>
#include <AVFoundation/AVMediaFormat.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSString.h>
#include <MetalKit/MTKView.h>
#include <Photos/PHAsset.h>
#include <Photos/PHFetchOptions.h>
#include <Photos/PHImageManager.h>
#include <PhotosUI/PHLibraryImport.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINavigationController.h>

#include <cstdio>
#include <filesystem>

namespace {

// Height of the strip above the capture panel. The menu child's frame covers strip and panel
// together, so a panel of 168 gives a menu view 208 high.
constexpr CGFloat kMenuBarHeight = 40;

// Reads as a.attrA = b.attrB * multiplier + constant. The relation comes last here, unlike in
// constraintWithItem, so that it can default to equal.
NSLayoutConstraintRef constrain(const std::shared_ptr<UILayoutItem>& a, NSLayoutAttribute attrA,
                                const std::shared_ptr<UILayoutItem>& b, NSLayoutAttribute attrB, CGFloat multiplier = 1,
                                CGFloat constant = 0, NSLayoutRelation relation = NSLayoutRelationEqual) {
    return NSLayoutConstraint::constraintWithItem(a, attrA, relation, b, attrB, multiplier, constant);
}

// Without a main bundle the key itself is returned, so the caller still has some text to show.
std::string appString(const std::string& key) {
    auto bundle = NSBundle::mainBundle();
    return bundle ? bundle->localizedStringForKey(key, "") : key;
}

}  // namespace

// The menu child is added before the view loads, because buildScene and setupView both take the
// first child as the menu.
std::shared_ptr<MQLineoViewController> MQLineoViewController::make() {
    auto screen = std::make_shared<MQLineoViewController>();
    screen->addChildViewController(CaptureViewController::make());
    return screen;
}

// Delayed blocks are registered under this pointer as their target, so those still waiting are
// cancelled before the address becomes invalid.
MQLineoViewController::~MQLineoViewController() { cancelPreviousPerformRequestsWithTarget(this); }

// Works once a shared_ptr owns the object, as make() arranges; shared_from_this cannot be used in
// the constructor or destructor.
std::weak_ptr<MQLineoViewController> MQLineoViewController::weakSelf() {
    return std::static_pointer_cast<MQLineoViewController>(shared_from_this());
}

// Null when there is no manager. interruptionReceived and currentlyVideoRecording count on that
// and take it as not recording.
std::shared_ptr<MQVideoLineoFilterAbstract> MQLineoViewController::liveFilter() const {
    auto manager = filterManager();
    return manager ? manager->filterWrapper() : nullptr;
}

// Hands out a counted copy taken under the lock, so the caller's recorder stays alive even if the
// background block in setupAudioRecorderAtURL swaps in another one meanwhile.
std::shared_ptr<AVAudioRecorder> MQLineoViewController::recorder() const {
    std::lock_guard<std::mutex> lock(recorderMutex_);
    return recorder_;
}

// ---- the scene ----

void MQLineoViewController::loadView() {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    root->setBackgroundColor(UIColor::blackColor());
    setView(root);
    buildScene();
}

// Later subviews lie over earlier ones: the freeze still covers the video, the swipe view covers
// both, and the labels come on top. Views made with CGRectZero get their frames in
// viewDidLayoutSubviews, so the order of addSubview calls matters here more than the sizes.
void MQLineoViewController::buildScene() {
    auto root = view();
    const CGRect b = root->bounds();
    previewView = std::make_shared<UIView>(b);
    previewView->setBackgroundColor(UIColor::blackColor());
    root->addSubview(previewView);
    previewVideoView = MQVideoView::make(b);
    previewVideoView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    previewView->addSubview(previewVideoView);
    freezeView = std::make_shared<UIImageView>(b);
    // Aspect fill can draw beyond the view's bounds, hence the clipping on the next line.
    freezeView->setContentMode(UIViewContentModeScaleAspectFill);
    freezeView->setClipsToBounds(true);
    freezeView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    freezeView->setHidden(true);
    previewView->addSubview(freezeView);
    swipeView = MQFilterSwipeView::make(b);
    swipeView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    previewView->addSubview(swipeView);

    lowLightWarning = std::make_shared<UILabel>(CGRectMake(12, 12, 220, 20));
    lowLightWarning->setTextColor(UIColor::whiteColor());
    previewView->addSubview(lowLightWarning);
    // Starts 72 above the bottom and is 32 high, which leaves 40 below it. The flexible top margin
    // keeps that distance when the preview is later made shorter than the root.
    captureNotice = std::make_shared<UILabel>(CGRectMake(16, b.size.height - 72, b.size.width - 32, 32));
    captureNotice->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    captureNotice->setTextColor(UIColor::whiteColor());
    captureNotice->setBackgroundColor(UIColor::colorWithWhite(0, 0.65));
    captureNotice->setTextAlignment(NSTextAlignmentCenter);
    captureNotice->setNumberOfLines(2);
    captureNotice->setHidden(true);
    previewView->addSubview(captureNotice);
    fpsCounter = std::make_shared<UILabel>(CGRectMake(12, 34, 120, 20));
    fpsCounter->setTextColor(UIColor::whiteColor());
    previewView->addSubview(fpsCounter);
    stylesLabel = std::make_shared<StyleLabel>(CGRectZero);
    // No nib loads this label, so its awakeFromNib has to be called by hand.
    stylesLabel->awakeFromNib();
    stylesLabel->setFont(UIFont::fontWithName("JosefinSans-Bold", 14));
    stylesLabel->setTextColor(UIColor::whiteColor());
    stylesLabel->setBackgroundColor(UIColor::colorWithWhite(0, 0.45));
    stylesLabel->setTextAlignment(NSTextAlignmentCenter);
    stylesLabel->setAlpha(0);
    // The label lies over the swipe view; without this a swipe that starts on it would not get
    // through.
    stylesLabel->setUserInteractionEnabled(false);
    previewView->addSubview(stylesLabel);

    viewToolbarTop = std::make_shared<UIView>(CGRectZero);
    root->addSubview(viewToolbarTop);

    // An empty area that marks the panel's place and carries its height constraint. It takes no
    // touches.
    capturePanelArea_ = std::make_shared<UIView>(CGRectZero);
    capturePanelArea_->setUserInteractionEnabled(false);
    root->addSubview(capturePanelArea_);

    std::shared_ptr<UIView> menuView;
    if (!childViewControllers().empty()) {
        menuView = childViewControllers().front()->view();
        root->addSubview(menuView);
        // addChildViewController leaves this second half of the containment handshake to the
        // parent, once the child's view is in the hierarchy.
        childViewControllers().front()->didMoveToParentViewController(this);
    }

    // The layout reads its two adjustable measures from these constraints: the
    // capture panel's height and the preview's aspect (with its priority).
    capturePanelHeight =
        NSLayoutConstraint::constraintWithItem(capturePanelArea_, NSLayoutAttributeHeight, NSLayoutRelationEqual,
                                               nullptr, NSLayoutAttributeNotAnAttribute, 1, 168);
    // The multiplier is width over height because the preview's height is computed from its width,
    // and an upright picture is as tall as the buffer is wide. A 1280 by 720 buffer, for example,
    // gives 1.78, so a preview 360 wide would be 640 high.
    const CGSize frameSize = MQLineoGlobals::CaptureBufferSize();
    aspectRatioConstraint = constrain(previewView, NSLayoutAttributeHeight, previewView, NSLayoutAttributeWidth,
                                      frameSize.width / frameSize.height);
    // One below required, so that the priority can still be changed later. setupView lowers it to
    // 1 on short screens, and the layout takes a value under 500 as the aspect being given up.
    aspectRatioConstraint->setPriority(999);
}

// Works from the bottom up, then gives the preview what is left. With a view 812 high and 375
// wide, safe insets of 44 and 34 and a panel of 168, the bottom is 778, the panel starts at 610,
// the menu at 570, and 526 remain for the preview. An aspect of 1.78 would want 667, so the height
// is cut to 526.
void MQLineoViewController::viewDidLayoutSubviews() {
    MQVideoAppViewController::viewDidLayoutSubviews();
    const CGRect b = view()->bounds();
    const UIEdgeInsets safe = UIDevice::profile().safeAreaPortrait;
    const CGFloat panel = capturePanelHeight->constant();
    const CGFloat bottom = b.size.height - safe.bottom;
    capturePanelArea_->setFrame(CGRectMake(0, bottom - panel, b.size.width, panel));
    const CGFloat menuTop = bottom - panel - kMenuBarHeight;
    if (!childViewControllers().empty())
        childViewControllers().front()->view()->setFrame(CGRectMake(0, menuTop, b.size.width, bottom - menuTop));
    viewToolbarTop->setFrame(CGRectMake(0, safe.top, b.size.width, 0));
    // The preview keeps the camera frame's shape unless that would run under
    // the menu (or the aspect has been given up on small screens).
    const CGFloat available = std::max<CGFloat>(0, menuTop - safe.top);
    CGFloat height = b.size.width * aspectRatioConstraint->multiplier();
    if (height > available || aspectRatioConstraint->priority() < 500) height = available;
    previewView->setFrame(CGRectMake(0, safe.top, b.size.width, height));
    const CGRect p = previewView->bounds();
    previewVideoView->setFrame(p);
    freezeView->setFrame(p);
    swipeView->setFrame(p);
    // The label is as wide as its text, so its frame has to be computed again when the text
    // changes.
    const CGSize labelSize = stylesLabel->intrinsicContentSize();
    stylesLabel->setFrame(CGRectMake((p.size.width - labelSize.width) / 2, 16, labelSize.width, 28));
}

// Uses viewIfLoaded so that asking does not load the view; until then the bar counts as hidden. A
// top inset of up to 20 hides it, while one of 44, as on screens with a notch, leaves it visible.
bool MQLineoViewController::prefersStatusBarHidden() const {
    auto v = viewIfLoaded();
    return !v || v->safeAreaInsets().top <= 20;
}

// ---- loading ----

void MQLineoViewController::viewDidLoad() {
    MQVideoAppViewController::viewDidLoad();  // runs templateDidLoad
    setOverrideUserInterfaceStyle(UIUserInterfaceStyleLight);
    // Must follow the base call: setupView uses the live filter, which templateDidLoad has set up
    // by then.
    setupView();
}

void MQLineoViewController::templateDidLoad() {
    fpsCounter->setText("");
    fpsCounter->setHidden(true);
    lowLightWarning->setHidden(true);
    filterManager_ = MQLineoFilterManager::sharedFilterManager();
    auto live = liveFilter();
    live->setFilterDelegate(as<MQVideoLineoFilterDelegate>());
    live->incrementFilter();
    live->decrementFilter();
    auto session = previewVideoView->sessionManager();
    // sizePreviewForFrames reads this size back for the preview's drawable, so it has to be set
    // before the preview starts.
    session->setMaxVideoSize(MQLineoGlobals::CaptureBufferSize());
    session->setAlwaysRawCaptureAt30FPS(true);
    previewVideoView->setFilterWrapper(live);
    previewVideoView->setBackgroundColor(UIColor::clearColor());
    session->setPipelineMode(MQVideoSessionManager::kPipelineModeOpenCV);
    session->setDevicePosition(AVCaptureDevicePositionBack);
    session->setFramesPerSecond(MQLineoGlobals::FramesPerSecond());
    session->setCaptureSessionPreset(MQLineoGlobals::CapturePreset());
}

void MQLineoViewController::setupView() {
    transitionMode_ = kTransitionModeNone;
    if (!childViewControllers().empty()) {
        captureView_ = std::dynamic_pointer_cast<CaptureViewController>(childViewControllers().front());
        if (auto menu = captureView()) menu->setDelegate(as<CaptureViewControllerDelegate>());
    }
    const CGFloat screenHeight = UIScreen::mainScreen()->bounds().size.height;
    // On short screens the preview gives up the camera's shape and fills the space above the menu,
    // since 1 is under the layout's threshold of 500.
    if (screenHeight <= MQLineoGlobals::kShortPhoneScreenHeight) aspectRatioConstraint->setPriority(1);
    const bool phone = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPhone;
    const CGFloat viewHeight = view()->bounds().size.height;
    // The first test looks at the whole screen's height, the second at this view's. The layout
    // picks the chosen constant up on its next pass.
    if (phone && screenHeight == MQLineoGlobals::kLargePhoneScreenHeight)
        capturePanelHeight->setConstant(218);
    else
        capturePanelHeight->setConstant(viewHeight == MQLineoGlobals::kStandardPhoneScreenHeight ? 198 : 168);
    setupAudioSession();
    setupAudioRecorderAtURL();
    // Keeps the device from dimming and locking while the user aims without touching the screen.
    UIApplication::sharedApplication()->setIdleTimerDisabled(true);
    setupNotifications();
    setupGestures();
    // The style chosen last, in the last run too; else the first.
    auto styles = StyleManager::sharedManager()->stylesForSelection();
    const long remembered = rememberedStyleIndex();
    // A negative index is raised to 0 before the cast, since -1 as size_t would become a huge
    // index. With no styles at all, the filter stays as it is.
    if (!styles.empty()) liveFilter()->useFilterName(styles[size_t(std::max(0L, remembered))]->styleName());
    swipeView->setDatasource(as<MQFilterSwipeViewDatasource>());
    swipeView->setDelegate(as<MQFilterSwipeViewDelegate>());
    // Photos and videos dropped on the window go into the photo library (the browser shows them).
    auto weak = weakSelf();
    // The screen owns this delegate through libraryDrops_, so a strong capture would make a cycle
    // and keep the screen alive for good.
    libraryDrops_ = std::make_shared<PHLibraryImportDropDelegate>([weak](const PHLibraryImportResult& result) {
        if (auto s = weak.lock()) s->showCaptureNotice(result.summary());
    });
    view()->addInteraction(std::make_shared<UIDropInteraction>(libraryDrops_));
    // Clips an earlier run left unsaved are saved from here, as after their hold.
    LibraryRecovery::setUnsavedClipSaver([weak](const std::string& recording) {
        if (auto s = weak.lock()) s->saveUnsavedClip(recording);
    });
}

// Play-and-record would by default send sound to the earpiece; the option sends it to the speaker.
void MQLineoViewController::setupAudioSession() {
    AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayAndRecord,
                                                 AVAudioSessionCategoryOptionDefaultToSpeaker, nullptr);
}

NSURL MQLineoViewController::nextAudioFileURL() {
    // One file per recorder: a clip handed to the sharing screen keeps its sound
    // while the next clip records into a new file.
    const std::string dir = NSDocumentsDirectory();
    NSFileManager::defaultManager().createDirectoryAtPath(dir, true);
    std::string path;
    // Process id and counter make the name, for example one ending in -4711-3.m4a. A file left by
    // an earlier run with the same id makes the loop go on to -4, so an existing recording is not
    // overwritten.
    do {
        path = dir + "/" + kAudioFileStem + "-" + std::to_string(getpid()) + "-" + std::to_string(++audioFileCounter_) +
               ".m4a";
    } while (NSFileManager::defaultManager().fileExistsAtPath(path));
    return NSURL::fileURLWithPath(path);
}

// Acts on file URLs alone. The result is ignored, so a file that is already gone does no harm.
void MQLineoViewController::discardAudioFile(const NSURL& url) {
    if (url.isFileURL()) NSFileManager::defaultManager().removeItemAtPath(url.path());
}

// Replaces the recorder with one on a new file. The file name is chosen on the calling thread;
// making and preparing the recorder happens in the background, so recorder() may return the old
// one, or null at first, for a while after this returns. If making fails, null is stored, which is
// why users of recorder() test it.
void MQLineoViewController::setupAudioRecorderAtURL() {
    const NSURL url = nextAudioFileURL();
    Plist settings = Plist::dictionary({{AVFormatIDKey, Plist(static_cast<long long>(kAudioFormatMPEG4AAC))},
                                        {AVSampleRateKey, Plist(44100.0)},
                                        {AVNumberOfChannelsKey, Plist(2LL)}});
    auto weak = weakSelf();
    auto delegate = std::weak_ptr<AVAudioRecorderDelegate>(as<AVAudioRecorderDelegate>());
    // Counts the recorders still being made. The block lowers it after the lock is released, so a
    // count back at zero means the new recorder has already been put in place or dropped.
    ++pendingRecorders_;
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [weak, url, settings, delegate] {
        auto made = AVAudioRecorder::make(url, settings, nullptr);
        if (made) {
            made->setDelegate(delegate);
            made->setMeteringEnabled(true);
            // Creates the file and readies the hardware, so recording can start with little delay.
            made->prepareToRecord();
        }
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard<std::mutex> lock(self->recorderMutex_);
            // A recorder that is recording a clip is never dropped for a new one.
            if (!self->recorder_ || !self->recorder_->isRecording()) self->recorder_ = made;
        }
        --self->pendingRecorders_;
    });
}

void MQLineoViewController::pauseAudioRecorder() {
    if (auto r = recorder()) r->pause();
}

// Does not continue the paused recorder: a new one on a new file takes its place, as a paused
// recorder does not count as recording.
void MQLineoViewController::resumeAudioRecorder() { setupAudioRecorderAtURL(); }

void MQLineoViewController::setupNotifications() {
    auto weak = weakSelf();
    auto& center = NSNotificationCenter::defaultCenter();
    backgroundToken_ =
        center.addObserverForName(UIApplicationDidEnterBackgroundNotification, nullptr, [weak](const NSNotification&) {
            if (auto s = weak.lock()) s->appDidEnterBackground();
        });
    activeToken_ =
        center.addObserverForName(UIApplicationDidBecomeActiveNotification, nullptr, [weak](const NSNotification&) {
            if (auto s = weak.lock()) s->appDidBecomeActive();
        });
    terminateToken_ =
        center.addObserverForName(UIApplicationWillTerminateNotification, nullptr, [weak](const NSNotification&) {
            if (auto s = weak.lock()) s->appWillTerminate();
        });
    // True lets the app quit, so a screen that no longer exists does not hold it back.
    AppDelegate::setQuitCheck([weak] {
        auto s = weak.lock();
        return !s || s->unsavedClipIsKeptWhole();
    });
}

// True when nothing can be lost: no clip, a clip without a recording, or one whose recording could
// be completed. The call tries to complete the recording each time it is reached, so asking again
// after space was freed can succeed.
bool MQLineoViewController::unsavedClipIsKeptWhole() {
    auto clip = sharingViewHandler_ ? sharingViewHandler_->sharingVideo() : nullptr;
    if (!clip || clip->recordingPath().empty() || clip->keepRecordingWhole()) return true;
    showCaptureNotice(
        "Your clip is kept only in part: the disk is full. Free some space, then save it with the share "
        "button or quit again; quitting again now keeps only its first part.",
        kLongNoticeSeconds);
    return false;
}

// ---- appearing ----

void MQLineoViewController::viewWillAppear(bool animated) {
    MQVideoAppViewController::viewWillAppear(animated);  // runs templateWillAppear
    // The white cover gets 20 where the reveal gets 0.65, so it is still up when viewDidAppear's
    // delayed block starts the reveal. After a clip save that block shows the outcome instead of
    // revealing, so no cover is put up.
    if (transitionMode_ != kTransitionModeClipSaved) liveFilter()->performTransition(kMQLineoTransitionWhite, 20);
    if (bubbleMessage_) bubbleMessage_->hide(false);
    auto menu = captureView();
    // With the library panel open the preview stays frozen, and the observer and style reset wait
    // for a later appearance.
    if (!menu || menu->currentPanelIndex() != kMenuItemLibrary) {
        unfreezePreview();
        // One observer however often the screen appears.
        if (!resignActiveToken_) {
            auto weak = weakSelf();
            resignActiveToken_ = NSNotificationCenter::defaultCenter().addObserverForName(
                UIApplicationWillResignActiveNotification, nullptr, [weak](const NSNotification&) {
                    if (auto s = weak.lock()) s->interruptionReceived();
                });
        }
        auto styleManager = StyleManager::sharedManager();
        if (styleManager->needsReset()) {
            auto styles = styleManager->stylesForSelection();
            if (!styles.empty()) {
                liveFilter()->useFilterName(styles.front()->styleName());
                if (menu) menu->centerScrollOfStyleViewAndSelectItemWithIndex(0);
            }
            // Cleared even when there were no styles to choose from, so the reset is not tried
            // again at each appearance.
            styleManager->setNeedsReset(false);
        }
    }
    if (!bubbleMessage_) {
        bubbleMessage_ = MQLineoGlobals::bubbleMessageForView(view());
        bubbleMessage_->setDelegate(as<MQBubbleMessageViewDelegate>());
        bubbleMessage_->setAutoRotates(true);
    }
    if (!bubbleMessageForStyles_) {
        // Attached to the swipe view, not the whole screen, so this bubble is placed relative to
        // the preview. Both bubbles are made once and then reused.
        bubbleMessageForStyles_ = MQLineoGlobals::bubbleMessageForStylesForView(swipeView);
        bubbleMessageForStyles_->setDelegate(as<MQBubbleMessageViewDelegate>());
        bubbleMessageForStyles_->setAutoRotates(true);
    }
}

// The live filter draws frames of the session's size; a drawable of that size from the start lets the
// first frame be drawn, where a drawable of the view's size would be resized by it and the frame not drawn.
void MQLineoViewController::sizePreviewForFrames() {
    const CGSize frames = previewVideoView->sessionManager()->maxVideoSize();
    // Nothing happens when the preview is not a Metal view or the session has no size yet.
    if (auto metal = std::dynamic_pointer_cast<MTKView>(previewVideoView->previewView()))
        if (frames.width > 0 && frames.height > 0) metal->setDrawableSize(frames);
}

void MQLineoViewController::templateWillAppear() {
    // Once per screen: a camera screen made after another (the first one closed) starts its own
    // preview; one flag for the whole process left that screen without camera frames.
    if (!previewStarted_) {
        previewStarted_ = true;
        previewVideoView->setVideoDelegate(as<MQVideoViewDelegate>());
        previewVideoView->start();
        previewVideoView->rotatePreview(true);
        sizePreviewForFrames();
        initiateTutorial();
        // The strip and the swipe start on the style that draws.
        if (const long index = rememberedStyleIndex(); index > 0) {
            if (auto menu = captureView()) menu->centerScrollOfStyleViewAndSelectItemWithIndex(index);
            if (swipeView) swipeView->scrollToIndex(index, false, false);
        }
    }
    if (auto menu = captureView())
        menu->setEnabledOfShareButton(lastCaptureMode_ != 0 && !autoSaveWasCanceled(), false, recentCaptureImage());
    // Without a capture from this screen, the thumbnail comes from the photo library instead.
    if (lastCaptureMode_ == 0) showNewestLibraryItem();
}

void MQLineoViewController::showNewestLibraryItem() {
    if (!PhotosHelper::hasPhotosPermissions()) {
        // Nothing of the library to show: no thumbnail rather than an empty square.
        if (auto menu = captureView()) menu->showLibraryThumbnail(nullptr);
        return;
    }
    auto weak = weakSelf();
    // The image request below is synchronous and blocks its thread, so fetch and request run in
    // the background and show() returns to the main queue for the menu.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak] {
        PHFetchOptions options;
        // Newest first with a limit of one, so firstObject is the latest item, or null in an empty
        // library.
        options.sortDescriptors = {NSSortDescriptor::sortDescriptorWithKey("creationDate", false)};
        options.fetchLimit = 1;
        auto newest = PHAsset::fetchAssetsWithOptions(options)->firstObject();
        auto show = [weak](std::shared_ptr<UIImage> image) {
            dispatch_async(dispatch_get_main_queue(), [weak, image] {
                auto s = weak.lock();
                // A capture made meanwhile has its own thumbnail.
                if (!s || s->lastCaptureMode_ != 0) return;
                if (auto menu = s->captureView()) menu->showLibraryThumbnail(image);
            });
        };
        if (!newest) {
            show(nullptr);
            return;
        }
        PHImageRequestOptions request;
        request.synchronous = true;
        request.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
        PHImageManager::defaultManager()->requestImageForAsset(
            newest, CGSizeMake(138, 138), PHImageContentMode::aspectFill, request,
            [show](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
                // Lower-quality interim images are passed over, so the thumbnail does not change
                // from blurred to sharp.
                if (!info.resultIsDegraded) show(image);
            });
    });
}

void MQLineoViewController::viewDidAppear(bool animated) {
    MQVideoAppViewController::viewDidAppear(animated);
    // The first reveal waits longer, 0.5 seconds against 0.25, because the preview has just been
    // started.
    const double delay = firstAppearanceDone_ ? 0.25 : 0.5;
    firstAppearanceDone_ = true;
    auto weak = weakSelf();
    performAfterDelay(
        this, "reveal",
        [weak] {
            auto s = weak.lock();
            if (!s) return;
            s->updateFilterLabel();
            if (s->transitionMode_ == kTransitionModeClipSaved)
                s->tellHowTheClipSaveWent();
            else
                s->liveFilter()->performTransition(kMQLineoTransitionReveal, 0.65);
            s->pauseTutorial(false);
        },
        delay);
    if (PhotosHelper::hasDeniedVideoPermissions()) PhotosHelper::showPermissionAlertForFeature("camera");
    if (!PhotosHelper::hasVideoPermissions()) waitForPermissions();
    setNeedsStatusBarAppearanceUpdate();
}

void MQLineoViewController::viewWillDisappear(bool animated) {
    pauseTutorial(true);
    MQVideoAppViewController::viewWillDisappear(animated);
    // The freeze is queued on the main queue, so it takes place after this method has returned.
    freezePreview();
}

void MQLineoViewController::didReceiveMemoryWarning() {
    MQVideoAppViewController::didReceiveMemoryWarning();
    if (auto manager = filterManager()) {
        manager->dumpBuffers();
        // The renders' kept buffers and what the allocator holds free go too (unless an export runs).
        manager->releaseExportRenderBuffers();
    }
}

// ---- application notes ----

void MQLineoViewController::appDidEnterBackground() {
    pauseTutorial(true);
    liveFilter()->dumpLiveVideoBuffer();
}

void MQLineoViewController::appDidBecomeActive() {
    pauseTutorial(false);
    initiateTutorial();
    // The permission can change in Settings while the app is away, so it is looked at again on
    // each return.
    if (PhotosHelper::hasDeniedVideoPermissions()) PhotosHelper::showPermissionAlertForFeature("camera");
}

// Ends a running clip and throws its sound away. The recorder must be stopped before the new one
// is requested: setupAudioRecorderAtURL keeps a recorder that is still recording and would drop
// the new one.
void MQLineoViewController::interruptionReceived() {
    auto live = liveFilter();
    if (live && live->isRecording()) {
        live->stopRecording();
        if (auto r = recorder()) {
            r->stop();
            discardAudioFile(r->url());
        }
        // The interrupted clip is not handed over; the next one records into a new file.
        setupAudioRecorderAtURL();
    }
}

void MQLineoViewController::appWillTerminate() {
    // A clip not in the library outlives the run in its recording: what a full disk left in memory is
    // written to it now, when there is room (else the next start offers what the disk took).
    if (auto clip = sharingViewHandler_ ? sharingViewHandler_->sharingVideo() : nullptr)
        if (!clip->recordingPath().empty() && !clip->keepRecordingWhole())
            NSLog("The unsaved clip's recording %s lacks what the full disk could not take",
                  clip->recordingPath().c_str());
    interruptionReceived();
    // Preparing a recorder already creates its file, so one that has recorded nothing is deleted
    // rather than left behind.
    if (auto r = recorder(); r && !r->isRecording() && r->currentTime() == 0) r->deleteRecording();
    previewVideoView->stopAndFinishRendering();
}

// ---- camera permission ----

void MQLineoViewController::waitForPermissions() {
    if (PhotosHelper::hasVideoPermissions()) {
        transitionMode_ = kTransitionModePermission;
        liveFilter()->performTransition(kMQLineoTransitionReveal, 0.65);
        return;
    }
    cancelPreviousPerformRequestsWithTarget(this, "waitForPermissions");
    auto weak = weakSelf();
    performAfterDelay(
        this, "waitForPermissions",
        [weak] {
            if (auto s = weak.lock()) s->waitForPermissions();
        },
        0.5);
}

// ---- disk space ----

int64_t MQLineoViewController::calculateRemainingDiskSpaceOnThisDevice() const {
    auto attributes = NSFileManager::defaultManager().attributesOfFileSystemForPath(NSHomeDirectory());
    // Unreadable attributes count as no free space, so the check in hasMinimumDiskSpace errs
    // towards refusing, the opposite of the memory figure below.
    if (!attributes) return 0;
    return (*attributes)[NSFileSystemFreeSize].integerValue();
}

uint64_t MQLineoViewController::availableMemoryBytes() const {
    uint64_t kib = 0;
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        // Reads up to the one line that matches. "MemAvailable: 2048000 kB" sets kib to 2048000,
        // which is returned as 2097152000 bytes.
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "MemAvailable: %lu kB", &kib) == 1) break;
        std::fclose(f);
    }
    // Unknown: taken as plenty, so a system without the figure never refuses photos.
    return kib ? kib * 1024 : UINT64_MAX;
}

// Free space equal to the minimum is enough. Otherwise the alert is already on its way when false
// is returned, so the caller just has to stop.
bool MQLineoViewController::hasMinimumDiskSpace() {
    if (calculateRemainingDiskSpaceOnThisDevice() >= kMinimumFreeDiskSpace) return true;
    auto alert = UIAlertController::alertControllerWithTitle(appString("maxspace.title"), appString("maxspace.body"),
                                                             UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle(appString("maxspace.ok"), UIAlertActionStyleDestructive, {}));
    presentViewController(alert, true);
    return false;
}

// ---- freezing ----

void MQLineoViewController::freezePreview() {
    auto weak = weakSelf();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto s = weak.lock();
        if (!s) return;
        if (PhotosHelper::hasVideoPermissions()) {
            // Already frozen (a capture froze it, then the screen is left): the paused preview's
            // picture is on show, and drawing it again at full size would only take time.
            if (s->freezeViewImage_ && !s->freezeView->isHidden()) return;
            // Paused before the still is taken, so the picture shown matches the frame the preview
            // stopped on.
            s->previewVideoView->pause();
            s->pauseAudioRecorder();
            s->freezeViewImage_ = s->previewVideoView->lastProcessedImageAsUIImage();
            s->freezeView->setImage(s->freezeViewImage_);
            s->freezeView->setHidden(false);
        } else {
            // Without camera permission there is no picture to keep, so the video view is hidden
            // instead.
            s->previewVideoView->setHidden(true);
        }
    });
}

void MQLineoViewController::unfreezePreview() {
    auto weak = weakSelf();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto s = weak.lock();
        if (!s) return;
        if (PhotosHelper::hasVideoPermissions()) {
            // The still of the frozen picture (the whole frame, drawn for the sharing screen) is not
            // needed once the camera runs again.
            s->freezeViewImage_ = nullptr;
            // Drops the view's reference too; otherwise the full-size image would stay in memory
            // behind the hidden view.
            s->freezeView->setImage(nullptr);
            s->freezeView->setHidden(true);
            // Undoes the hiding that a freeze without permission left behind.
            s->previewVideoView->setHidden(false);
            s->previewVideoView->resume();
            // Each thaw requests a recorder on a new file, as the freeze paused the old one.
            s->resumeAudioRecorder();
        } else {
            s->previewVideoView->setHidden(true);
        }
    });
}

bool MQLineoViewController::currentlyVideoRecording() const {
    auto live = liveFilter();
    return live && live->isRecording();
}
