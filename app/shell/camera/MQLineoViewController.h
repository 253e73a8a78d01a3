#pragma once
// MQLineoViewController: the camera screen. It shows every camera frame
// through the live line filter in the chosen style, hosts the capture menu
// (which holds the capture panel), turns capture gestures into photos and
// clips with their sound, imports from the library, sequences visible changes
// through the live filter's white-out and reveal transitions, teaches its
// gestures with hint bubbles and opens the about screen.
//
// Threads: everything runs on the main thread, except the making of the sound
// recorder (a global queue) and the camera and filter work behind the preview.
#include "CaptureViewControllerDelegate.h"
#include "app/shell/library/LibraryBrowserViewController.h"
#include "MarlquinCommonUI/settings/MQAboutController.h"
#include "MarlquinCommonLibrary/iOS/Controls/MQBubbleMessageView.h"
#include "MQFilterSwipeView.h"
#include "app/rendering/MQLineoFilterManagerExport.h"
#include "MQVideoAppViewController.h"
#include "app/rendering/MQVideoLineoFilterAbstract.h"
#include "app/pipeline/MQVideoView.h"

#include <AVFoundation/AVAudioRecorder.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/NSURL.h>

#include <atomic>
#include <limits>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class CaptureViewController;
class PHLibraryImportDropDelegate;
class SharingViewHandler;
class MQLineoFilterManager;
class NSLayoutConstraint;
class StyleLabel;
class UIImageView;
class UILabel;

class MQLineoViewController : public MQVideoAppViewController,
                              public CaptureViewControllerDelegate,
                              public MQVideoLineoFilterDelegate,
                              public MQVideoViewDelegate,
                              public MQFilterSwipeViewDelegate,
                              public MQFilterSwipeViewDatasource,
                              public MQBubbleMessageViewDelegate,
                              public AVAudioRecorderDelegate,
                              public LibraryBrowserViewControllerDelegate,
                              public MQAboutControllerDelegate,
                              public UIImagePickerControllerDelegate {
public:
    /// Free space below this many bytes stops capture.
    static constexpr int64_t kMinimumFreeDiskSpace = 10485760;
    /// The clip sounds' file-name stem in Documents.
    static constexpr const char* kAudioFileStem = "MyAudioMemo";

    static std::shared_ptr<MQLineoViewController> make();
    ~MQLineoViewController() override;

    // ---- Lifecycle ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void didReceiveMemoryWarning() override;
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyleDefault; }
    bool prefersStatusBarHidden() const override;

    void templateDidLoad() override;
    void templateWillAppear() override;
    std::string templatePhotoAlbumName() const override { return "Wemble by Marlquin"; }

    void setupView();
    void sizePreviewForFrames();
    void setupNotifications();
    void setupGestures();
    void setupAudioSession();
    void setupAudioRecorderAtURL();

    void appDidEnterBackground();
    void appDidBecomeActive();
    void interruptionReceived();
    /// The program is ending: a clip being recorded is dropped cleanly and the camera stops.
    void appWillTerminate();
    /// Before a quit: whether the clip not yet in the library is whole in its recording (what a full
    /// disk held in memory is written now, when it fits); when not, the screen says so.
    bool unsavedClipIsKeptWhole();
    void waitForPermissions();
    bool hasMinimumDiskSpace();
    virtual int64_t calculateRemainingDiskSpaceOnThisDevice() const;
    /// Memory the system can still give the program (bytes).
    virtual uint64_t availableMemoryBytes() const;
    void freezePreview();
    void unfreezePreview();
    void pausePreview() { freezePreview(); }
    void resumePreview() { unfreezePreview(); }
    void pauseAudioRecorder();
    void resumeAudioRecorder();
    bool currentlyVideoRecording() const;

    // ---- Style choice, options, transitions (the style half) ----
    unsigned long numberOfItemsinFilterSwipeView(MQFilterSwipeView*) override;
    double widthOfItemInFilterSwipeView(MQFilterSwipeView*) override { return 75; }
    void filterSwipeViewIndexDidChangeTo(MQFilterSwipeView*, unsigned long index) override;
    void filterSwipeViewDidOtherSwipe(MQFilterSwipeView*, unsigned long direction) override;
    std::vector<StyleUIModelRef> stylesForUIWithReset(bool reset) override;
    void selectStyleNamed(const std::string& name) override;
    std::shared_ptr<UILabel> labelForStylesName() override;
    std::shared_ptr<StylesManagerViewControllerDatasource> datasourceForStyleManager() override;
    void didOpenStylesManagerVC() override { pausePreview(); }
    /// The preview resumes, and the strip and the swipe mark the style that draws, wherever the
    /// manager put it (the first offered style draws when it is no longer offered).
    void didDismissStylesManagerVC() override;
    void didPressOptionsButton(CaptureOptionsButton* button, long buttonType) override;
    void updateOptionsButton(CaptureOptionsButton* button, long buttonType) override;
    void didPressFlipCameraButton() override;
    void FilterTransitionDidComplete(MQVideoLineoFilterAbstract* filter, MQLineoTransition transitionType) override;
    bool respondsToISOchangeFractionOfRange() const override { return true; }
    void ISOchangeFractionOfRange(double fraction, double actualISO, double maxISO, double exposureTargetOffset,
                                  MQVideoView* view) override;
    void updateFilterLabel();
    void doubleTap();
    /// Before the first capture, the capture thumbnail shows the library's newest photo or movie.
    void showNewestLibraryItem();
    /// The style a person chose last (by swipe or on the strip) is the one the next run starts with.
    void rememberStyle(const std::string& name);
    /// Where the remembered style is among the styles offered, or -1 (none, or no longer offered).
    long rememberedStyleIndex() const;

    // ---- Capture, record, import, hand-over ----
    bool shouldPressCaptureButton() override;
    bool shouldPressCaptureButtonAt(double pressTime) override;
    bool shouldPressCaptureButtonToRecordVideo() override;
    void didBeginPressCaptureButtonToRecordVideo() override;
    void didPressCaptureButtonToTakePhoto() override;
    void didEndPressCaptureButtonToRecordVideo() override;
    void didEndPressCaptureButtonToRecordVideoAt(double releaseTime) override;
    double getRecordDuration() override;
    void didPressShareButton() override;
    void didChangePanel(long index) override;
    void loadAndPresentLibrary();
    void hideLibrary();
    // The library browser's delegate (always called on the main queue).
    void imageForImport(const CIImageRef& image, long orientation) override;
    void videoAssetForImport(const std::shared_ptr<AVAsset>& asset, double duration) override;
    void didPressButton(UIButton*) override {}
    void importPhoto(const CIImageRef& image, long orientation);
    // The system image picker's finish call.
    void didFinishPickingMediaWithInfo(UIImagePickerController* picker, const UIImagePickerInfo& info) override;
    void prepareForSegue(UIStoryboardSegue* segue, const std::shared_ptr<void>& sender) override;
    /// The sharing screen's handler; a plain one is made on first use.
    std::shared_ptr<SharingViewHandler> sharingViewHandler();
    const std::shared_ptr<LibraryBrowserViewController>& libraryBrowserVC() const { return libraryBrowserVC_; }
    /// Whether the library browser is on screen.
    bool isLibraryShown() const;
    /// Back from the library to the camera, as the close bar's button and Escape do: the menu shows
    /// the capture panel again and the browser goes.
    void closeLibrary();
    /// Escape closes the library while it is shown.
    std::vector<std::shared_ptr<UIKeyCommand>> keyCommands() const override;
    /// The bar below the library browser, over the capture panel while the library is shown.
    const std::shared_ptr<UIView>& libraryCloseBar() const { return libraryCloseBar_; }
    /// The capture thumbnail's picture: the newest camera capture's, made once off the main thread
    /// when it was saved or recorded; an import's is drawn from the sharing screen's picture.
    std::shared_ptr<UIImage> recentCaptureImage();
    /// How many presses the capture button has had, and the press whose capture the thumbnail shows.
    uint64_t capturePresses() const { return pressCount_; }
    uint64_t captureThumbnailPress() const { return captureThumbnailPress_; }
    /// Whether the automatic save of the last clip was cancelled on the sharing screen.
    bool autoSaveWasCanceled() const;
    /// Runs the storyboard segue on a later turn of the main queue.
    void performSegueWithIdentifier(const std::string& identifier, const std::shared_ptr<void>& sender = nullptr);

    // ---- Tutorial and about ----
    void didPressAboutButton() override { showAboutScreen(); }
    void showAboutScreen();
    void willDismissAboutView() override { resumePreview(); }
    /// A swipe down closed the about screen: the preview resumes too.
    void didDismissAboutView() override { resumePreview(); }
    void initiateTutorial();
    void pauseTutorial(bool pause);
    void runWelcomeTutorial();
    bool didWelcomeTutorial() const;
    void runFirstCaptureTutorial();
    void runFirstVideoTutorial();
    bool didFirstCapture() const;
    bool didFirstVideo() const;
    void previewTapped(CGPoint location);
    void bubbleMessageViewDidHide(MQBubbleMessageView* bubble) override;
    bool bubbleMessageViewDidRotate(MQBubbleMessageView* bubble) override;
    void bubbleMessageViewDidMove(MQBubbleMessageView*) override {}
    CGPoint bubbleLocationForCaptureButton();
    CGPoint bubbleLocationForShareButton();

    /// A clip recording an earlier run left: drawn in its style and saved as after its hold (its
    /// autosave screen), once this screen is on top and after those already waiting.
    void saveUnsavedClip(const std::string& recording);

    // ---- State ----
    /// What the screen does when the live filter's cover or reveal ends (`transitionMode`).
    enum TransitionMode : int {
        kTransitionModeNone = 0,
        kTransitionModeFlipCamera = 1,     ///< covered: switch cameras, then reveal
        kTransitionModeStabilization = 2,  ///< covered: apply the stabilisation setting, then reveal
        kTransitionModeShare = 3,          ///< covered: open the sharing screen; revealed: nothing more
        kTransitionModePermission = 6,     ///< revealed once the camera is allowed: show the frames again
        kTransitionModeClipSaved = 7,      ///< a clip was recorded: no white-out on return, the tutorial instead
    };
    int transitionMode() const { return transitionMode_; }
    void setTransitionMode(int m) { transitionMode_ = m; }
    bool isTutorialPaused() const { return pauseTutorial_; }
    unsigned long borderMode() const { return borderMode_; }
    unsigned long lastCaptureMode() const { return lastCaptureMode_; }
    double startTime() const { return startTime_; }
    std::shared_ptr<AVAudioRecorder> recorder() const;
    /// No sound recorder is being made (one is made on a global queue after each clip or resume).
    bool audioRecorderSettled() const { return pendingRecorders_ == 0; }
    std::shared_ptr<CaptureViewController> captureView() const { return captureView_.lock(); }
    std::shared_ptr<MQLineoFilterManager> filterManager() const { return filterManager_.lock(); }
    std::shared_ptr<MQVideoLineoFilterAbstract> liveFilter() const;
    const std::shared_ptr<MQBubbleMessageView>& bubbleMessage() const { return bubbleMessage_; }
    const std::shared_ptr<MQBubbleMessageView>& bubbleMessageForStyles() const { return bubbleMessageForStyles_; }
    const std::shared_ptr<UIImage>& freezeViewImage() const { return freezeViewImage_; }
    /// How many will-resign-active observers the screen holds (one once it has appeared).
    size_t resignActiveObserverCount() const { return resignActiveToken_ ? 1 : 0; }

    // ---- Outlets ----
    std::shared_ptr<UILabel> fpsCounter;
    std::shared_ptr<UIView> viewToolbarTop;
    std::shared_ptr<MQFilterSwipeView> swipeView;
    std::shared_ptr<UIImageView> freezeView;
    std::shared_ptr<UILabel> lowLightWarning;
    /// A short line over the preview saying why a capture did not happen; hides by itself.
    std::shared_ptr<UILabel> captureNotice;
    std::shared_ptr<NSLayoutConstraint> aspectRatioConstraint;
    std::shared_ptr<StyleLabel> stylesLabel;
    std::shared_ptr<NSLayoutConstraint> capturePanelHeight;

private:
    template <class T>
    std::shared_ptr<T> as() {
        return std::shared_ptr<T>(shared_from_this(), static_cast<T*>(this));
    }
    std::weak_ptr<MQLineoViewController> weakSelf();
    void buildScene();
    /// Shows a hint at the share button once photo access is granted, else tries again in 3 s.
    void showShareButtonHint(const std::string& text, const std::string& checkpoint, const std::string& doneKey,
                             void (MQLineoViewController::*retry)());
    CGPoint bubbleLocationAbove(const std::shared_ptr<UIView>& target, CGFloat gap);
    NSURL nextAudioFileURL();
    void discardAudioFile(const NSURL& url);
    /// The sharing screen's clip becomes `handler`'s; the sound file recorded for the clip it replaces goes
    /// once no export may still read it. `sound` is the new clip's own recorded sound, if any.
    void replaceSharedClip(std::shared_ptr<SharingViewHandler> handler, const NSURL& sound);
    /// After a clip's autosave screen: the first-clip hint when it was saved; when its save failed,
    /// what happened (the clip stays under the share button for another try).
    void tellHowTheClipSaveWent();
    /// Recordings of clips an earlier run left, to be drawn and saved one after the other.
    std::deque<std::string> unsavedClips_;
    bool unsavedClipLookPending_ = false;
    /// Takes the next waiting recording to its autosave screen, when the camera screen is on top.
    void saveNextUnsavedClip();

    int transitionMode_ = 0;
    bool pauseTutorial_ = false;
    std::weak_ptr<CaptureViewController> captureView_;
    std::weak_ptr<MQLineoFilterManager> filterManager_;
    double startTime_ = 0;
    /// The last press's own moment (media time): a hold is measured from it.
    double pressMediaTime_ = 0;
    /// Touch-downs that started a recording, and photos released but not saved yet.
    uint64_t pressCount_ = 0;
    uint64_t lastClipPress_ = 0;  ///< the press of the newest clip taken
    int photosSaving_ = 0;
    /// The picture on screen at the last touch-down (a copy of the camera frame it was drawn
    /// from): what a tap saves.
    std::shared_ptr<MQVideoBufferFrame> pressFrame_;
    /// The camera time of the frame the last touch-down took.
    double lastPressShownTime_ = -std::numeric_limits<double>::infinity();
    /// The style chosen at the last touch-down: the one a tap's photo is drawn in.
    MQLineoCaptureStyle pressStyle_;
    /// When the last photo's flash began; taps soon after it do not white the preview out again.
    double lastFlashTime_ = -1e9;
    /// The screen has said that clips will be silent (there is nothing to hear).
    bool silentClipsTold_ = false;
    /// How long a photo waits for the camera's first frame once the camera runs (the wait while
    /// it is still being opened is not counted).
    static constexpr int kPhotoFrameWaits = 30;
    static constexpr double kPhotoFrameWaitInterval = 1.0 / 30;
    /// Memory a photo's render and save may need beyond its frame; a tap is refused only when
    /// less than this would be left.
    static constexpr uint64_t kPhotoMemoryReserve = uint64_t(384) << 20;
    /// Taps this close after a photo's flash are part of a burst: they take their photo without one.
    static constexpr double kBurstFlashGap = 1.5;
    void takePhotoWhenAFrameIsIn(int waitsLeft, const MQLineoCaptureStyle& style, uint64_t press, double pressedAt);
    /// Renders and saves the frame as a photo in the background, named by its press (`pressedAt`,
    /// seconds since 1970); the share button spins meanwhile.
    void savePhotoOfFrame(const std::shared_ptr<MQVideoBufferFrame>& frame, const MQLineoCaptureStyle& style,
                          uint64_t press, double pressedAt);
    /// A photo's save ended (saved or not): the share button, the count of photos being saved and
    /// (for the newest press) the thumbnail follow.
    void photoSaveEnded(const std::shared_ptr<UIImage>& still, uint64_t press);
    /// Shows a small copy of `picture` as the capture thumbnail once it is made (off the main
    /// thread), unless a newer capture than `press` has shown its own meanwhile.
    void showCaptureThumbnail(const std::shared_ptr<UIImage>& picture, uint64_t press);
    /// An imported photo or movie is the newest: its thumbnail is drawn from the sharing screen's picture.
    void importTakesThumbnail();
    /// The newest camera capture's thumbnail and its press (0: none, or the newest is an import).
    std::shared_ptr<UIImage> captureThumbnail_;
    uint64_t thumbnailPress_ = 0;
    uint64_t captureThumbnailPress_ = 0;
    bool thumbnailOfCamera_ = false;
    /// Shows `text` over the preview for `seconds`.
    void showCaptureNotice(const std::string& text, double seconds = 2.5);
    /// How long a notice of a capture that was not saved stays: long enough to read what to do.
    static constexpr double kLongNoticeSeconds = 10;
    uint64_t noticeCount_ = 0;
    bool namingBySwipe_ = false;  // a swipe's bubble names the style being chosen
    std::shared_ptr<PHLibraryImportDropDelegate> libraryDrops_;
    mutable std::mutex recorderMutex_;
    std::shared_ptr<AVAudioRecorder> recorder_;
    unsigned long borderMode_ = 0;
    std::shared_ptr<UIImage> freezeViewImage_;
    unsigned long lastCaptureMode_ = 0;
    std::shared_ptr<MQBubbleMessageView> bubbleMessage_, bubbleMessageForStyles_;
    std::shared_ptr<UIView> capturePanelArea_;
    std::shared_ptr<SharingViewHandler> sharingViewHandler_;
    std::shared_ptr<LibraryBrowserViewController> libraryBrowserVC_;
    std::shared_ptr<UIView> libraryCloseBar_;
    std::shared_ptr<UIKeyCommand> escapeCommand_;
    NSNotificationToken backgroundToken_, activeToken_, resignActiveToken_, terminateToken_;
    bool firstAppearanceDone_ = false;
    bool previewStarted_ = false;
    double welcomeDelay_ = 1;
    unsigned audioFileCounter_ = 0;
    NSURL clipSoundURL_;  ///< the sound file recorded for the clip the sharing handler holds
    std::atomic<int> pendingRecorders_{0};
};
