#pragma once
// SharingViewController: the screen shown after a photo capture, a clip
// recording or a library import. It shows the styled result, offers a row of
// share methods, and turns a tap on one into an export request for its
// delegate. While the delegate exports, a drawer above the bottom panel shows
// the progress and the controls are locked; at the end the outcome shows, the
// drawer folds and, in autosave mode, the screen closes itself. Before sharing
// the user swipes styles, adjusts five values with the edit slider, toggles
// enhancement and framing, trims the clip and plays it with its sound.
//
// The camera screen reaches it through the storyboard "Main" (segues
// "SharePhoto", "ImportPhoto", "ShareVideo", "ImportVideo",
// "ShareVideoAutoSave"; `addToStoryboard` declares the scene and the segues)
// and sets, before the view loads, `sharingMode`, `delegate`, `dataSource`
// and `isImport` (`configureForSegue` does it from the segue's identifier). It
// leaves through "DismissShareVC". Main thread only.

#include "SharingViewControllerProtocols.h"
#include "VideoExportProgressView.h"
#include "VideoScrubberView.h"

#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UICollectionView.h>
#include <UIKit/UIViewController.h>

#include "MarlquinCommonLibrary/iOS/Controls/MQBubbleMessageView.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

class AVPlayer;
class EditSliderView;
class NSLayoutConstraint;
class RoundProgressIndicator;
class AutosaveCancelButton;
class ShareProperties;
class UIActivityIndicatorView;
class UIButton;
class UIImageView;
class UILabel;
class UIStoryboard;
class UIStoryboardSegue;
class UISelectionFeedbackGenerator;
class UINotificationFeedbackGenerator;
class UISwipeGestureRecognizer;
class UIGestureRecognizer;

class SharingViewController : public UIViewController,
                              public UICollectionViewDataSource,
                              public UICollectionViewDelegate,
                              public VideoScrubberViewDatasource,
                              public VideoScrubberViewDelegate,
                              public MQBubbleMessageViewDelegate {
public:
    /// Scene identifier in the storyboard "Main".
    static const std::string& storyboardIdentifier();
    /// Declares the screen's scene in `storyboard`, the five segues from `sourceScene`
    /// that reach it (pushed, with the fade of the navigation controller) and "DismissShareVC".
    static void addToStoryboard(UIStoryboard& storyboard, const std::string& sourceScene);
    /// Sets the mode and the import flag for one of the five segue identifiers; false for others.
    bool configureForSegue(const std::string& identifier);
    /// A screen built as the storyboard builds it.
    static std::shared_ptr<SharingViewController> make();
    SharingViewController();
    ~SharingViewController() override;

    // ---- configuration (before the view loads) ----
    uint64_t sharingMode() const { return sharingMode_; }
    void setSharingMode(uint64_t m) { sharingMode_ = m; }
    bool isImport() const { return isImport_; }
    void setIsImport(bool v) { isImport_ = v; }
    std::shared_ptr<SharingViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SharingViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<SharingViewControllerDatasource> dataSource() const { return dataSource_.lock(); }
    /// Also builds the preview sound player from the data source's sound.
    void setDataSource(std::weak_ptr<SharingViewControllerDatasource> d);

    // ---- lifecycle ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;
    bool prefersStatusBarHidden() const override;
    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformAction(const std::string& action, const void* sender) const override;
    bool respondsToAction(const std::string& action) const override { return action == "copy:"; }
    /// Puts the hashtag on the general pasteboard (asynchronously on the main queue).
    void copy();

    // ---- operations the delegate sends during an export (virtual for test doubles) ----
    virtual void disableUIForExport();
    /// State 1 progress of frame `index` in the trimmed range (with its picture), 2 indeterminate,
    /// 3 complete, 5 cancelled, 6 failed.
    virtual void changeState(VideoExportProgressView::State state, uint64_t index,
                             const std::shared_ptr<UIImage>& frameImage);
    virtual void enableUIAfterExportIsSuccessful(bool success, bool showCompletionAnimation);
    /// The export that ends next (unsuccessfully) failed rather than being cancelled: its outcome reads
    /// as a failure, an alert says what was not done and why, and an autosave screen stays open (with
    /// its alert) until the person leaves it.
    void setExportFailure(std::string message) { exportFailure_ = std::move(message); }
    /// The export that ends next (successfully) made something the screen shows nothing of: an alert
    /// says what it made and where it is.
    void setExportNotice(std::string message) { exportNotice_ = std::move(message); }
    virtual void dismissSharingViewController();
    void showPreviewProgressPieWithCurrentFrameIndex(uint64_t current, uint64_t total);
    uint64_t startFrame();
    uint64_t endFrame();
    uint64_t totalCurrentFrames();

    // ---- actions ----
    void cancel();
    /// Escape does what Cancel / Done / Back does (while nothing is presented over the screen).
    std::vector<std::shared_ptr<UIKeyCommand>> keyCommands() const override;
    void copyHashtagStringToClipboard();
    void toggleSound();
    void trimToggl();
    void brightnessTapped();
    void contrastTapped();
    void shadowsTapped();
    void detailTapped();
    void lineWeightTapped();
    void enhanceToggl();
    void aspectRatioToggl();
    void exportToggl();
    void pressBack() {}
    void swipe(UIGestureRecognizer* recognizer);
    void imageTapped();

    // ---- the request and the export user interface ----
    std::vector<int64_t> allAvailableMethods();
    std::shared_ptr<ShareProperties> createSharePropertiesForSharingMethod(int64_t method);
    void showExportUIWithShareProperties(const std::shared_ptr<ShareProperties>& properties);
    void updateCollectionViewIfNecessary();
    void configureCollectionViewWithAnimation(bool animated);
    /// Localised export title of a method.
    static std::string exportTitleForMethod(int64_t method);
    static const std::map<int64_t, std::string>& shareButtonsIconNames();
    /// Successful exports of the process (the rating request comes at the fifth).
    static int64_t successfulExportCount();
    /// The part of the trimmed range [start, end] that frame `index` has reached, 0 to 1
    /// (an empty range counts as done once its start is reached).
    static double progressOfIndex(uint64_t index, uint64_t start, uint64_t end);
    static void resetProcessWideStateForTesting();

    // ---- drawers ----
    void expandDrawerWithView(const std::shared_ptr<UIView>& view);
    void collapseDrawerWithCompletion(std::function<void()> completion);
    void resetEditButtons();
    void redrawAfterStyleChange();
    void redrawFullResolutionPreview();
    void playSoundIfAppropiate();
    void playAudioNow();
    bool soundOn() const { return soundOn_; }
    void setSoundOn(bool on);

    // ---- state for the camera screen and tests ----
    const std::vector<int64_t>& shareMethods() const { return shareMethods_; }
    uint64_t drawerMode() const { return drawerMode_; }
    std::shared_ptr<UIView> drawerChild() const { return drawerChild_.lock(); }
    bool animationInProgress() const { return animationInProgress_; }
    const std::shared_ptr<VideoScrubberView>& videoScrubberView();
    const std::shared_ptr<VideoExportProgressView>& videoExportProgressView();
    const std::shared_ptr<EditSliderView>& sliderView() const { return sliderView_; }
    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    bool enchanceToggleButtonState() const { return enchanceToggleButtonState_; }
    std::shared_ptr<MQBubbleMessageView> bubbleMessageForStyles() const { return bubbleMessageForStyles_; }

    // Outlets.
    std::shared_ptr<UIImageView> previewView;
    std::shared_ptr<UICollectionView> shareMethodCollectionView;
    std::shared_ptr<UIButton> cancelButton, soundIndicator, trimIndicator, aspectRatioIndicator, enhanceIndicator,
        backButton, clipboardHashtag, brightnessButton, contrastButton, detailButton, shadowsButton, lineWeightButton;
    std::shared_ptr<AutosaveCancelButton> autosaveCancelButton;
    std::shared_ptr<UIActivityIndicatorView> activityIndicatorView;
    std::shared_ptr<RoundProgressIndicator> roundIndicator;
    std::shared_ptr<UIView> optionsPanels, autosavePanel;
    std::shared_ptr<NSLayoutConstraint> panelHeight, clipboardHashtagVerticalSpacing, captureCenterX, styleCenterX,
        libraryCenterX, spaceToPreviewView;
    std::vector<std::shared_ptr<NSLayoutConstraint>> spaceToIcons;
    std::vector<std::shared_ptr<UILabel>> autosavePanelLabels;

    // UICollectionView (the method row)
    long numberOfItemsInSection(UICollectionView*, long section) override;
    UICollectionViewCellRef cellForItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override;
    void didHighlightItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override;
    void didUnhighlightItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override;
    void didDeselectItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override;
    void didSelectItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override;

    // VideoScrubberViewDatasource / Delegate
    std::shared_ptr<UIImage> thumbnailForVideoScrubberView(VideoScrubberView* scrubber, uint64_t index) override;
    uint64_t numberOfFramesForVideoScrubberView(VideoScrubberView* scrubber) override;
    uint64_t frameRateForVideoScrubberView(VideoScrubberView* scrubber) override;
    double durationOfVideoForVideoScrubberView(VideoScrubberView* scrubber) override;
    std::shared_ptr<UIImage> imageForVideoScrubberView(VideoScrubberView* scrubber, uint64_t index) override;
    void videoScrubberViewStartTrimmerChanged(VideoScrubberView* scrubber, uint64_t index) override;
    void videoScrubberViewEndTrimmerChanged(VideoScrubberView* scrubber, uint64_t index) override;
    void videoScrubberViewWillChangedToFrameIndex(VideoScrubberView* scrubber, uint64_t index) override;
    void videoScrubberViewAutoPlayStopped(VideoScrubberView* scrubber, bool stopped) override;
    void videoScrubberViewDidEndInteraction(VideoScrubberView* scrubber) override;

    // MQBubbleMessageViewDelegate
    void bubbleMessageViewDidMove(MQBubbleMessageView*) override {}
    void bubbleMessageViewDidHide(MQBubbleMessageView*) override {}
    bool bubbleMessageViewDidRotate(MQBubbleMessageView*) override { return false; }

private:
    std::optional<std::string> exportFailure_;
    std::optional<std::string> exportNotice_;
    mutable std::shared_ptr<UIKeyCommand> escapeCommand_;
    struct Adjustment;
    static const std::vector<Adjustment>& adjustments();
    void adjustmentTapped(size_t which);
    std::shared_ptr<EditSliderView> loadSliderViewWithName(const std::string& title);
    void updateSliderLabel();
    void configureAutosaveView();
    void unhighlightItem();
    void sendShareRequest(const std::shared_ptr<ShareProperties>& properties);
    void appDidResignActive();
    void appBecameActive();
    void buildScene();
    std::shared_ptr<SharingViewController> self();

    uint64_t sharingMode_ = 0;
    bool isImport_ = false;
    std::weak_ptr<SharingViewControllerDelegate> delegate_;
    std::weak_ptr<SharingViewControllerDatasource> dataSource_;
    std::vector<int64_t> shareMethods_;
    int64_t selectedItemIndex_ = -1;
    std::shared_ptr<UISelectionFeedbackGenerator> selectionFeedback_;
    std::shared_ptr<UINotificationFeedbackGenerator> notificationFeedback_;
    std::shared_ptr<VideoScrubberView> videoScrubberView_;
    std::shared_ptr<VideoExportProgressView> videoExportProgressView_;
    std::shared_ptr<MQBubbleMessageView> bubbleMessageForStyles_, bubbleMessage_;
    bool preExportAutoplayStatus_ = false;
    // The trim strip stood in the drawer when an export's progress took its place: it comes back when
    // the progress folds away.
    bool trimStripBeforeExport_ = false;
    bool autosaveStarted_ = false;
    uint64_t drawerMode_ = 0;
    std::weak_ptr<UIView> drawerChild_;
    bool animationInProgress_ = false;
    std::shared_ptr<EditSliderView> sliderView_;
    bool enchanceToggleButtonState_ = false;
    bool soundOn_ = false;
    bool clipHasSound_ = false;  // the data source's clip has a sound track
    std::shared_ptr<AVPlayer> player_;
    int64_t videoExportCounter_ = 0;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    NSNotificationToken resignToken_, activeToken_;
    std::vector<std::shared_ptr<NSLayoutConstraint>> drawerConstraints_;
};
using SharingViewControllerRef = std::shared_ptr<SharingViewController>;
