/*
 * Runs the sharing screen from the storyboard segue to the outcome of an export, for a photo, a
 * clip or an automatic save as sharingMode_ says. configureForSegue must come before the view
 * loads, since viewDidLoad and the method row branch on the mode. A tapped method becomes a
 * ShareProperties request, which is shown in the progress drawer where one is used and handed to
 * the delegate after a short delay. disableUIForExport locks the controls meanwhile, changeState
 * draws the progress, and enableUIAfterExportIsSuccessful shows the outcome and releases the
 * controls.
 */
#include "SharingViewController.h"

#include "EditSliderView.h"
#include "MQLineoGlobals.h"
#include "MQStringUtilities.h"
#include "MarlquinCommonLibrary/Cross-Platform/General/MarlquinUtilities.h"
#include "ShareProperties.h"
#include "SharingCollectionViewCell.h"
#include "SharingStyle.h"
#include "SharingViewHandler.h"
#include "VideoExportProgressView.h"

#include <AVFoundation/AVPlayer.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSUserDefaults.h>
#include <QuartzCore/CATransaction.h>
#include <StoreKit/SKStoreReviewController.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFeedbackGenerator.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIMenuController.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIStoryboard.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Process-wide: successful exports and the method row's last centring offset.
int64_t successfulExports = 0;
// It outlives the controller, so a newly opened screen starts centring its row from the offset the
// former one ended with.
double lastRowOffset = 0;

// Side of a square icon cell in points. The row's height, the layout's item size and the test for
// a row that fits must agree, so all of them use this constant.
constexpr double kMethodCellSide = 58;

bool isTallPlus() {
    // The height must match exactly, so a phone of another height does not count, however tall. An
    // iPad is ruled out before its height is looked at.
    return UIDevice::currentDevice()->userInterfaceIdiom() != UIUserInterfaceIdiomPad &&
           UIScreen::mainScreen()->bounds().size.height == MQLineoGlobals::kLargePhoneScreenHeight;
}

void afterDelay(double seconds, std::function<void()> block) {
    // Seconds become nanoseconds: 0.25 gives 250,000,000. The block runs on the main queue, as
    // UIKit work requires.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds * NSEC_PER_SEC)), dispatch_get_main_queue(),
                   std::move(block));
}

// An empty title or image name leaves that part unset. The autoresizing mask is turned off, so the
// caller must position the button with constraints.
std::shared_ptr<UIButton> makeButton(const std::string& title, const std::string& image) {
    auto b = UIButton::buttonWithType(UIButtonTypeCustom);
    if (!title.empty()) {
        b->setTitle(title, UIControlStateNormal);
        b->setTitleColor(sharingstyle::darkColor(), UIControlStateNormal);
        b->setTitleFont(sharingstyle::fontNamed("JosefinSans-Bold", 13));
    }
    if (!image.empty()) b->setImage(UIImage::imageNamed(image), UIControlStateNormal);
    b->setTranslatesAutoresizingMaskIntoConstraints(false);
    return b;
}

}  // namespace

const std::string& SharingViewController::storyboardIdentifier() {
    static const std::string id = "SharingViewController";
    return id;
}

void SharingViewController::addToStoryboard(UIStoryboard& storyboard, const std::string& sourceScene) {
    storyboard.addScene(storyboardIdentifier(), [] { return SharingViewController::make(); });
    auto push = [](const std::string& identifier, std::shared_ptr<UIViewController> source,
                   std::shared_ptr<UIViewController> destination) -> UIStoryboardSegueRef {
        return std::make_shared<ShareViewControllerFadeSegue>(identifier, std::move(source), std::move(destination));
    };
    // The five segues lead to the same scene with the same fade. What sets them apart is read from
    // the identifier in configureForSegue, so a name added here needs an entry in its table too.
    for (const char* id : {"SharePhoto", "ImportPhoto", "ShareVideo", "ImportVideo", "ShareVideoAutoSave"})
        storyboard.addSegue(sourceScene, id, storyboardIdentifier(), UIStoryboardSegueKindCustom, push);
    // Leaving unwinds to the screen below (no new camera screen is built for it).
    storyboard.addUnwindSegue(storyboardIdentifier(), "DismissShareVC", "DismissShareVC");
}

// Turns a segue identifier into the mode and the import flag: "ImportVideo" gives mode 1 with
// isImport_ true. The numbers in the table are those of ShareProperties::Mode. An unknown
// identifier returns false and leaves both fields as they were.
bool SharingViewController::configureForSegue(const std::string& identifier) {
    struct Entry {
        const char* id;
        uint64_t mode;
        bool import;
    };
    for (const Entry e : {Entry{"SharePhoto", 0, false}, Entry{"ImportPhoto", 0, true}, Entry{"ShareVideo", 1, false},
                          Entry{"ImportVideo", 1, true}, Entry{"ShareVideoAutoSave", 2, false}}) {
        if (identifier == e.id) {
            sharingMode_ = e.mode;
            isImport_ = e.import;
            return true;
        }
    }
    return false;
}

std::shared_ptr<SharingViewController> SharingViewController::make() {
    return std::make_shared<SharingViewController>();
}

SharingViewController::SharingViewController() = default;

SharingViewController::~SharingViewController() {
    // Tests the field rather than calling videoScrubberView(), which could create a scrubber and
    // would call self() on an object that is being destroyed.
    if (videoScrubberView_) videoScrubberView_->setAutoPlay(false);
}

std::shared_ptr<SharingViewController> SharingViewController::self() {
    // shared_from_this works only while a shared_ptr owns the controller, so self() must not be
    // used in the constructor or the destructor.
    return std::static_pointer_cast<SharingViewController>(shared_from_this());
}

const std::map<int64_t, std::string>& SharingViewController::shareButtonsIconNames() {
    // These are base names to which imageNamedForIcon adds " Icon M"; method 4 thus shows the
    // image "Live Photos Icon M".
    static const std::map<int64_t, std::string> names = {{0, "Facebook"},    {1, "Instagram"},   {2, "iMessage"},
                                                         {3, "Gif"},         {4, "Live Photos"}, {5, "Still"},
                                                         {6, "Still Photo"}, {7, "Video"},       {8, "Other"}};
    return names;
}

std::string SharingViewController::exportTitleForMethod(int64_t method) {
    static const char* const keys[] = {
        "sharing.export.facebook", "sharing.export.instagram",  "sharing.export.messages",
        "sharing.export.GIF",      "sharing.export.LivePhoto",  "sharing.export.CameraRoll",
        "sharing.export.Image",    "sharing.export.CameraRoll", "sharing.export.Other"};
    // Entry 0 serves code 0 and also every code outside 1 to 8, so a negative or unlisted method
    // does not index past the array. Methods 5 and 7 share one title key.
    const char* key = method >= 1 && method <= 8 ? keys[method] : keys[0];
    return MQLocalizedAppString(key);
}

int64_t SharingViewController::successfulExportCount() { return successfulExports; }

double SharingViewController::progressOfIndex(uint64_t index, uint64_t start, uint64_t end) {
    // Signed differences: a start past the end, or an empty range, neither wraps nor divides by zero.
    const double s = double(start), e = double(end), i = double(index);
    // For the range 10 to 30, index 15 gives 5 / 20 = 0.25, and index 5 gives -0.25, which the
    // clamp raises to 0. For the empty range 10 to 10 the result is 1 from index 10 on and 0
    // before it.
    const double p = e > s ? (i - s) / (e - s) : (i >= s ? 1.0 : 0.0);
    return std::clamp(p, 0.0, 1.0);
}

void SharingViewController::resetProcessWideStateForTesting() {
    successfulExports = 0;
    lastRowOffset = 0;
}

// Besides keeping the source, this asks it at once for the sound and prepares the player. The
// source should be set before the view loads, because viewDidLoad takes its preview picture from
// it and uses clipHasSound_ to choose the speaker's state.
void SharingViewController::setDataSource(std::weak_ptr<SharingViewControllerDatasource> d) {
    dataSource_ = std::move(d);
    auto ds = dataSource();
    auto sound = ds ? ds->audioURLForShareViewController(this) : nullptr;
    // An asset without an audio track counts as silent, just like no asset.
    clipHasSound_ = sound && !sound->tracksWithMediaType(AVMediaTypeAudio).empty();
    player_ = AVPlayer::playerWithPlayerItem(sound ? AVPlayerItem::playerItemWithAsset(sound) : nullptr);
    if (player_) player_->setMuted(!soundOn_);
}

// ---------------------------------------------------------------- the scene

void SharingViewController::loadView() {
    auto root = UIView::make(UIScreen::mainScreen()->bounds());
    root->setBackgroundColor(UIColor::whiteColor());
    // The root must be in place before buildScene, which fetches it through view() and hangs the
    // whole scene on it.
    setView(root);
    buildScene();
}

// Builds the view tree in code and gathers its constraints in c. They are activated together at
// the end, once every view has its parent; activating a constraint between views without a common
// ancestor raises an exception. Some constraints are kept in fields because their constants change
// later: panelHeight in viewDidLoad, clipboardHashtagVerticalSpacing in viewWillAppear, and the
// label centres and spaceToIcons in configureAutosaveView.
void SharingViewController::buildScene() {
    using namespace sharingstyle;
    auto root = view();
    auto safe = root->safeAreaLayoutGuide();
    std::vector<NSLayoutConstraintRef> c;

    // Top bar: Cancel / Back / Done on the left, the toggles on the right.
    cancelButton = makeButton(MQStringUtilities::uppercase(MQLocalizedCommonString("Cancel")), "");
    enhanceIndicator = makeButton("", "Enhance");
    aspectRatioIndicator = makeButton("", "Aspect Ratio");
    trimIndicator = makeButton("", "Trim");
    soundIndicator = makeButton("", "Audio Off");
    // One button under two names. Its title alone tells the person whether it will cancel, go back
    // or finish, and cancel() handles the tap in each case.
    backButton = cancelButton;
    // The controller owns the views that store these callbacks, so a strong pointer in them would
    // keep the screen alive after it has been left.
    std::weak_ptr<SharingViewController> weak = self();
    auto on = [weak](const std::shared_ptr<UIButton>& b, void (SharingViewController::*action)()) {
        b->addTarget(
            b.get(),
            [weak, action](UIControl*) {
                if (auto s = weak.lock()) ((*s).*action)();
            },
            UIControlEventTouchUpInside);
    };
    on(cancelButton, &SharingViewController::cancel);
    on(enhanceIndicator, &SharingViewController::enhanceToggl);
    on(aspectRatioIndicator, &SharingViewController::aspectRatioToggl);
    on(trimIndicator, &SharingViewController::trimToggl);
    on(soundIndicator, &SharingViewController::toggleSound);
    for (auto& b : {cancelButton, enhanceIndicator, aspectRatioIndicator, trimIndicator, soundIndicator})
        root->addSubview(b);
    c.push_back(cancelButton->leadingAnchor()->constraintEqualToAnchor(root->leadingAnchor(), 16));
    c.push_back(cancelButton->topAnchor()->constraintEqualToAnchor(safe->topAnchor(), 8));
    c.push_back(cancelButton->heightAnchor()->constraintEqualToConstant(32));
    // The toggles are chained inwards from the right edge: the sound button ends 12 points from
    // it, and each following one ends 8 points before its predecessor, which "right" holds.
    std::shared_ptr<UIView> right = root;
    bool first = true;
    for (auto& b : {soundIndicator, trimIndicator, aspectRatioIndicator, enhanceIndicator}) {
        c.push_back(first ? b->trailingAnchor()->constraintEqualToAnchor(root->trailingAnchor(), -12)
                          : b->trailingAnchor()->constraintEqualToAnchor(right->leadingAnchor(), -8));
        c.push_back(b->centerYAnchor()->constraintEqualToAnchor(cancelButton->centerYAnchor()));
        c.push_back(b->widthAnchor()->constraintEqualToConstant(32));
        c.push_back(b->heightAnchor()->constraintEqualToConstant(32));
        right = b;
        first = false;
    }

    // The bottom panel: adjustments, the method row, the hashtag.
    optionsPanels = UIView::make();
    optionsPanels->setBackgroundColor(panelColor());
    optionsPanels->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(optionsPanels);
    // A starting value only; viewDidLoad sets the height that suits the screen.
    panelHeight = optionsPanels->heightAnchor()->constraintEqualToConstant(168);
    c.push_back(panelHeight);
    c.push_back(optionsPanels->leadingAnchor()->constraintEqualToAnchor(root->leadingAnchor()));
    c.push_back(optionsPanels->trailingAnchor()->constraintEqualToAnchor(root->trailingAnchor()));
    c.push_back(optionsPanels->bottomAnchor()->constraintEqualToAnchor(safe->bottomAnchor()));
    // The panel's colour continues under the home indicator.
    auto panelFill = UIView::make();
    panelFill->setBackgroundColor(panelColor());
    panelFill->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(panelFill);
    c.push_back(panelFill->leadingAnchor()->constraintEqualToAnchor(root->leadingAnchor()));
    c.push_back(panelFill->trailingAnchor()->constraintEqualToAnchor(root->trailingAnchor()));
    c.push_back(panelFill->topAnchor()->constraintEqualToAnchor(optionsPanels->bottomAnchor()));
    c.push_back(panelFill->bottomAnchor()->constraintEqualToAnchor(root->bottomAnchor()));

    previewView = std::make_shared<UIImageView>(CGRectZero);
    previewView->setContentMode(UIViewContentModeScaleAspectFit);
    previewView->setBackgroundColor(UIColor::whiteColor());
    previewView->setClipsToBounds(true);
    previewView->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(previewView);
    c.push_back(previewView->leadingAnchor()->constraintEqualToAnchor(root->leadingAnchor()));
    c.push_back(previewView->trailingAnchor()->constraintEqualToAnchor(root->trailingAnchor()));
    c.push_back(previewView->topAnchor()->constraintEqualToAnchor(cancelButton->bottomAnchor(), 8));
    // The preview has no height constraint. Its top hangs on the cancel button and its bottom on
    // the panel, so a taller panel makes the picture area smaller.
    spaceToPreviewView = optionsPanels->topAnchor()->constraintEqualToAnchor(previewView->bottomAnchor(), 0);
    c.push_back(spaceToPreviewView);

    activityIndicatorView = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleLarge);
    activityIndicatorView->setHidesWhenStopped(true);
    activityIndicatorView->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(activityIndicatorView);
    c.push_back(activityIndicatorView->centerXAnchor()->constraintEqualToAnchor(previewView->centerXAnchor()));
    c.push_back(activityIndicatorView->centerYAnchor()->constraintEqualToAnchor(previewView->centerYAnchor()));

    roundIndicator = RoundProgressIndicator::fromStoryboard(CGRectMake(0, 0, 22, 22));
    roundIndicator->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(roundIndicator);
    c.push_back(roundIndicator->trailingAnchor()->constraintEqualToAnchor(previewView->trailingAnchor(), -12));
    c.push_back(roundIndicator->topAnchor()->constraintEqualToAnchor(previewView->topAnchor(), 12));
    c.push_back(roundIndicator->widthAnchor()->constraintEqualToConstant(22));
    c.push_back(roundIndicator->heightAnchor()->constraintEqualToConstant(22));

    brightnessButton = makeButton("", "Edit Brightness.png");
    contrastButton = makeButton("", "Edit Contrast.png");
    shadowsButton = makeButton("", "Edit Shadows.png");
    detailButton = makeButton("", "Edit Detail.png");
    lineWeightButton = makeButton("", "Edit Line Weight.png");
    on(brightnessButton, &SharingViewController::brightnessTapped);
    on(contrastButton, &SharingViewController::contrastTapped);
    on(shadowsButton, &SharingViewController::shadowsTapped);
    on(detailButton, &SharingViewController::detailTapped);
    on(lineWeightButton, &SharingViewController::lineWeightTapped);
    const std::shared_ptr<UIButton> edits[] = {brightnessButton, contrastButton, shadowsButton, detailButton,
                                               lineWeightButton};
    for (size_t i = 0; i < 5; ++i) {
        auto& b = edits[i];
        optionsPanels->addSubview(b);
        c.push_back(b->topAnchor()->constraintEqualToAnchor(optionsPanels->topAnchor(), 12));
        c.push_back(b->widthAnchor()->constraintEqualToConstant(44));
        c.push_back(b->heightAnchor()->constraintEqualToConstant(44));
        // Indices 0 to 4 give offsets of -128, -64, 0, 64 and 128 points, which puts the third
        // button in the middle. The conversion to double must come before the subtraction, as 0 -
        // 2 would wrap in size_t.
        c.push_back(b->centerXAnchor()->constraintEqualToAnchor(optionsPanels->centerXAnchor(), (double(i) - 2) * 64));
    }

    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    layout->setItemSize(CGSizeMake(kMethodCellSide, kMethodCellSide));
    // With no spacing, n cells take exactly n times 58 points, which is what
    // configureCollectionViewWithAnimation counts on when it decides whether the row fits.
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    shareMethodCollectionView = std::make_shared<UICollectionView>(CGRectZero, layout);
    shareMethodCollectionView->setBackgroundColor(UIColor::clearColor());
    shareMethodCollectionView->setShowsHorizontalScrollIndicator(false);
    shareMethodCollectionView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // cellForItemAtIndexPath dequeues by this identifier and casts the result statically, so the
    // identifier and the cell class must stay in step with it.
    shareMethodCollectionView->registerCellClass("ShareMethod", [] {
        return std::make_shared<SharingCollectionViewCell>(CGRectMake(0, 0, kMethodCellSide, kMethodCellSide));
    });
    shareMethodCollectionView->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self()));
    shareMethodCollectionView->setCollectionDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self()));
    optionsPanels->addSubview(shareMethodCollectionView);
    c.push_back(shareMethodCollectionView->leadingAnchor()->constraintEqualToAnchor(optionsPanels->leadingAnchor()));
    c.push_back(shareMethodCollectionView->trailingAnchor()->constraintEqualToAnchor(optionsPanels->trailingAnchor()));
    c.push_back(shareMethodCollectionView->topAnchor()->constraintEqualToAnchor(brightnessButton->bottomAnchor(), 12));
    c.push_back(shareMethodCollectionView->heightAnchor()->constraintEqualToConstant(kMethodCellSide));

    clipboardHashtag = makeButton(SharingViewHandler::hashtagText(), "");
    clipboardHashtag->setTitleFont(fontNamed("JosefinSans-Bold", 12));
    clipboardHashtag->setTitleColor(UIColor::colorWithWhite(128 / 255.0, 1), UIControlStateNormal);
    on(clipboardHashtag, &SharingViewController::copyHashtagStringToClipboard);
    optionsPanels->addSubview(clipboardHashtag);
    c.push_back(clipboardHashtag->centerXAnchor()->constraintEqualToAnchor(optionsPanels->centerXAnchor()));
    clipboardHashtagVerticalSpacing =
        clipboardHashtag->topAnchor()->constraintEqualToAnchor(shareMethodCollectionView->bottomAnchor(), 0);
    c.push_back(clipboardHashtagVerticalSpacing);

    // The autosave panel (mode 2): capture, style, library, and the ring-shaped cancel.
    autosavePanel = UIView::make();
    autosavePanel->setBackgroundColor(panelColor());
    autosavePanel->setTranslatesAutoresizingMaskIntoConstraints(false);
    autosavePanel->setHidden(true);
    // Added after the edit buttons, the method row and the hashtag, and as large as the whole
    // panel, so it covers them once viewDidLoad shows it.
    optionsPanels->addSubview(autosavePanel);
    c.push_back(autosavePanel->leadingAnchor()->constraintEqualToAnchor(optionsPanels->leadingAnchor()));
    c.push_back(autosavePanel->trailingAnchor()->constraintEqualToAnchor(optionsPanels->trailingAnchor()));
    c.push_back(autosavePanel->topAnchor()->constraintEqualToAnchor(optionsPanels->topAnchor()));
    c.push_back(autosavePanel->bottomAnchor()->constraintEqualToAnchor(optionsPanels->bottomAnchor()));
    autosaveCancelButton = std::make_shared<AutosaveCancelButton>(CGRectMake(0, 0, 64, 64));
    autosaveCancelButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    autosaveCancelButton->setTitle("\xC3\x97", UIControlStateNormal);  // ×
    autosaveCancelButton->setTitleColor(accentColor(), UIControlStateNormal);
    autosaveCancelButton->setTitleFont(fontNamed("JosefinSans-Bold", 26));
    autosaveCancelButton->addTarget(
        autosaveCancelButton.get(),
        [weak](UIControl*) {
            if (auto s = weak.lock()) s->cancel();
        },
        UIControlEventTouchUpInside);
    autosavePanel->addSubview(autosaveCancelButton);
    c.push_back(autosaveCancelButton->widthAnchor()->constraintEqualToConstant(64));
    c.push_back(autosaveCancelButton->heightAnchor()->constraintEqualToConstant(64));
    c.push_back(autosaveCancelButton->centerXAnchor()->constraintEqualToAnchor(autosavePanel->centerXAnchor()));
    c.push_back(autosaveCancelButton->topAnchor()->constraintEqualToAnchor(autosavePanel->topAnchor(), 20));
    // Pointers to the fields let the loop fill them while it builds the labels. The first offsets
    // are -80, 0 and 80 points; configureAutosaveView replaces them.
    std::shared_ptr<NSLayoutConstraint>* centres[] = {&captureCenterX, &styleCenterX, &libraryCenterX};
    const char* words[] = {"Capture", "Style", "Library"};
    for (int i = 0; i < 3; ++i) {
        auto label = std::make_shared<UILabel>(CGRectZero);
        label->setAttributedText(std::make_shared<NSAttributedString>(
            words[i], NSTextAttributes::with(fontNamed("JosefinSans-Bold", 12), darkColor())));
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        autosavePanel->addSubview(label);
        autosavePanelLabels.push_back(label);
        *centres[i] = label->centerXAnchor()->constraintEqualToAnchor(autosavePanel->centerXAnchor(), (i - 1) * 80.0);
        c.push_back(*centres[i]);
        auto space = label->topAnchor()->constraintEqualToAnchor(autosaveCancelButton->bottomAnchor(), 0);
        spaceToIcons.push_back(space);
        c.push_back(space);
    }
    NSLayoutConstraint::activateConstraints(c);
}

// ---------------------------------------------------------------- lifecycle

void SharingViewController::viewDidLoad() {
    // The scene's own colours are fixed light ones. Forcing the light style keeps parts drawn in
    // system colours from turning dark among them.
    setOverrideUserInterfaceStyle(UIUserInterfaceStyleLight);
    activityIndicatorView->stopAnimating();
    clipboardHashtag->setHidden(false);
    drawerMode_ = 0;
    selectionFeedback_ = std::make_shared<UISelectionFeedbackGenerator>();
    notificationFeedback_ = std::make_shared<UINotificationFeedbackGenerator>();
    auto ds = dataSource();
    // The autosave mode shows the sharing picture as it is and lays its panel over the options,
    // while photo mode asks for a reprocessed preview. Video mode sets no picture at this point.
    if (sharingMode_ == ShareProperties::ModeAutosaveVideo) {
        if (ds) previewView->setImage(ds->imageForImageSharing());
        autosavePanel->setHidden(false);
        configureAutosaveView();
    } else if (sharingMode_ == ShareProperties::ModePhoto) {
        if (ds) previewView->setImage(ds->reprocessImageForImagePreview());
    }
    // A still has no length to trim and no sound: those buttons are for clips only.
    trimIndicator->setHidden(sharingMode_ == ShareProperties::ModePhoto);
    soundIndicator->setHidden(sharingMode_ == ShareProperties::ModePhoto);
    // The panel is 218 points high on the large phone, 198 where the view has the standard phone's
    // height, and 168 everywhere else.
    if (isTallPlus())
        panelHeight->setConstant(218);
    else
        panelHeight->setConstant(view()->bounds().size.height == MQLineoGlobals::kStandardPhoneScreenHeight ? 198
                                                                                                            : 168);
    // The speaker says what the preview plays: a clip's sound unless the person turned it off (the
    // choice is kept); a clip without sound, or a still, shows it silent.
    const Plist stored = NSUserDefaults::standardUserDefaults().objectForKey("SoundTogglKey");
    // A null entry means that no choice has been stored, and it counts as sound on. A clip without
    // sound stays silent whatever is stored.
    setSoundOn(clipHasSound_ && (stored.isNull() || stored.boolValue()));
    // The methods must be known before the layout pass on the next line, because the row asks
    // numberOfItemsInSection for its count.
    shareMethods_ = allAvailableMethods();
    view()->layoutIfNeeded();
    std::weak_ptr<SharingViewController> weak = self();
    if (sharingMode_ == ShareProperties::ModeVideo) {
        auto tap = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer*) {
            if (auto s = weak.lock()) s->imageTapped();
        });
        previewView->addGestureRecognizer(tap);
        recognizers_.push_back(tap);
    }
    // A single recognizer set to both directions could not tell which way the finger went, hence
    // one for each.
    for (auto direction : {UISwipeGestureRecognizerDirectionLeft, UISwipeGestureRecognizerDirectionRight}) {
        auto swipe = std::make_shared<UISwipeGestureRecognizer>([weak](UIGestureRecognizer* g) {
            if (auto s = weak.lock()) s->swipe(g);
        });
        swipe->setDirection(direction);
        previewView->addGestureRecognizer(swipe);
        recognizers_.push_back(swipe);
    }
    // A UIImageView ignores touches by default, and the recognizers added above would not fire
    // without this.
    previewView->setUserInteractionEnabled(true);
}

void SharingViewController::viewWillAppear(bool) {
    configureCollectionViewWithAnimation(false);
    resetEditButtons();
    // Cancel only while something runs that it stops (the autosave starts as the screen appears);
    // otherwise the button just leaves.
    cancelButton->setTitle(MQStringUtilities::uppercase(MQLocalizedCommonString(
                               sharingMode_ == ShareProperties::ModeAutosaveVideo ? "Cancel" : "Back")),
                           UIControlStateNormal);
    if (isImport_) {
        auto ds = dataSource();
        // The redraw is made only when the data source reports that it restored a filter.
        if (ds && ds->restoreLastFilterUsed()) redrawAfterStyleChange();
    }
    roundIndicator->setHidden(true);
    if (sharingMode_ == ShareProperties::ModeVideo) {
        // An imported clip starts muted. This comes after viewDidLoad and so overrides the sound
        // choice made there.
        if (isImport_) {
            setSoundOn(false);
            trimToggl();
        }
        // The accessor is used on purpose: in video mode the scrubber has to exist from here on,
        // and this call creates it if nothing has done so before.
        videoScrubberView()->setAutoPlay(true);
    }
    const bool pad = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    const double screenHeight = UIScreen::mainScreen()->bounds().size.height;
    clipboardHashtagVerticalSpacing->setConstant(!pad && screenHeight == MQLineoGlobals::kLargePhoneScreenHeight   ? -5
                                                 : !pad && screenHeight == MQLineoGlobals::kSmallPhoneScreenHeight ? 5
                                                                                                                   : 0);
}

void SharingViewController::viewDidAppear(bool) {
    // This method runs again when a screen that covered this one closes. The flag limits the
    // automatic export to the first appearance, so coming back does not save the clip a second
    // time.
    if (!autosaveStarted_) {
        autosaveStarted_ = true;
        if (sharingMode_ == ShareProperties::ModeAutosaveVideo)
            showExportUIWithShareProperties(createSharePropertiesForSharingMethod(ShareProperties::MethodVideo));
    }
    // One registration for the screen's life, removed with the screen.
    if (!resignToken_) {
        std::weak_ptr<SharingViewController> weak = self();
        resignToken_ = NSNotificationCenter::defaultCenter().addObserverForName(
            UIApplicationWillResignActiveNotification, nullptr, [weak](const NSNotification&) {
                if (auto s = weak.lock()) s->appDidResignActive();
            });
        activeToken_ = NSNotificationCenter::defaultCenter().addObserverForName(
            UIApplicationDidBecomeActiveNotification, nullptr, [weak](const NSNotification&) {
                if (auto s = weak.lock()) s->appBecameActive();
            });
    }
}

void SharingViewController::viewWillDisappear(bool) {
    // The field is tested so that leaving does not create a scrubber just to stop it.
    if (videoScrubberView_) videoScrubberView_->stopAutoPlay();
    // What was made for this screen goes with it: its exported files and its preview pictures.
    if (auto ds = dataSource()) {
        ds->invalidateURLCacheForShareViewController(this);
        ds->invalidateImageCacheForShareViewController(this);
    }
    // The delegate is detached before the bubble is removed, so taking it down cannot call back
    // into the leaving screen. Resetting the pointer then gives up this screen's hold on it.
    for (auto* bubble : {&bubbleMessageForStyles_, &bubbleMessage_}) {
        if (*bubble) {
            (*bubble)->setDelegate({});
            (*bubble)->removeFromSuperview();
            bubble->reset();
        }
    }
}

void SharingViewController::didReceiveMemoryWarning() {
    UIViewController::didReceiveMemoryWarning();
    // Only the preview pictures are given up here. The cache of exported files is left alone until
    // viewWillDisappear.
    if (auto ds = dataSource()) ds->invalidateImageCacheForShareViewController(this);
}

bool SharingViewController::prefersStatusBarHidden() const {
    // viewIfLoaded answers without forcing the view to load. Until there is a view the bar counts
    // as hidden; afterwards it shows only where the top inset exceeds 20 points.
    auto v = viewIfLoaded();
    return !(v && v->safeAreaInsets().top > 20);
}

void SharingViewController::appDidResignActive() {
    // The notification also comes with short interruptions such as a phone call, so a pause does
    // not imply that the app reached the background. appBecameActive sends the matching restart.
    if (auto d = delegate()) d->pauseExportForBackground(this);
}

void SharingViewController::appBecameActive() {
    if (auto d = delegate()) d->restartExportForBackground(this);
}

// Creates the scrubber at first use and keeps it. Code that must not bring one into being, such as
// viewWillDisappear and startFrame, tests videoScrubberView_ instead of calling this.
const std::shared_ptr<VideoScrubberView>& SharingViewController::videoScrubberView() {
    if (!videoScrubberView_) {
        videoScrubberView_ = VideoScrubberView::make(CGRectZero);
        videoScrubberView_->setTranslatesAutoresizingMaskIntoConstraints(false);
        videoScrubberView_->setDataSource(std::static_pointer_cast<VideoScrubberViewDatasource>(self()));
        videoScrubberView_->setDelegate(std::static_pointer_cast<VideoScrubberViewDelegate>(self()));
    }
    return videoScrubberView_;
}

const std::shared_ptr<VideoExportProgressView>& SharingViewController::videoExportProgressView() {
    if (!videoExportProgressView_)
        videoExportProgressView_ = VideoExportProgressView::initWithFrame(CGRectZero, view()->bounds().size.width / 2);
    return videoExportProgressView_;
}

// ---------------------------------------------------------------- methods

std::vector<int64_t> SharingViewController::allAvailableMethods() {
    using P = ShareProperties;
    // The lists are indexed by mode, and the order within a list is the order of the icons in the
    // row. A method appears only if the delegate confirms it, so without a delegate the row is
    // empty.
    static const std::vector<int64_t> candidates[] = {
        {P::MethodImage, P::MethodInstagram, P::MethodFacebook, P::MethodMessages, P::MethodOther},
        {P::MethodVideo, P::MethodInstagram, P::MethodMessages, P::MethodGIF, P::MethodLivePhoto, P::MethodOther},
        {P::MethodVideo}};
    static_assert(P::ModePhoto == 0 && P::ModeVideo == 1 && P::ModeAutosaveVideo == 2, "candidates by mode");
    std::vector<int64_t> methods;
    // Guards the index into candidates: a mode above 2 offers no methods.
    if (sharingMode_ > P::ModeAutosaveVideo) return methods;
    auto d = delegate();
    for (int64_t m : candidates[sharingMode_])
        if (d && d->isMethodAvailable(m, sharingMode_ == ShareProperties::ModePhoto)) methods.push_back(m);
    return methods;
}

void SharingViewController::updateCollectionViewIfNecessary() {
    auto available = allAvailableMethods();
    if (available.size() <= shareMethods_.size()) return;
    shareMethods_ = std::move(available);
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    shareMethodCollectionView->insertItemsAtIndexPaths({NSIndexPath::indexPathForItem(0, 0)});
    CATransaction::commit();
    configureCollectionViewWithAnimation(true);
}

// Centres the icons when they fit and otherwise leaves the row to scroll with insets of 20 points.
// On a view 375 points wide, 375 / 58 is 6.47, rounded up to 7, so seven or more methods scroll
// and up to six are centred.
void SharingViewController::configureCollectionViewWithAnimation(bool animated) {
    const size_t n = shareMethods_.size();
    const double W = view()->bounds().size.width;
    // The item frames are read below, so the layout has to be up to date first.
    shareMethodCollectionView->layoutIfNeeded();
    if (double(n) >= std::ceil(W / kMethodCellSide)) {
        shareMethodCollectionView->setContentInset(UIEdgeInsetsMake(0, 20, 0, 20));
        return;
    }
    if (n == 0) return;
    const double centre = view()->bounds().size.width / 2;
    double d;
    // With an odd count the middle icon's centre goes to the middle of the view. Of five icons the
    // third starts at 116 and is centred at 145, so a width of 375 gives a shift of 187.5 - 145 =
    // 42.5.
    if (n % 2 == 1) {
        auto a = shareMethodCollectionView->layoutAttributesForItemAtIndexPath(
            NSIndexPath::indexPathForItem(long(n / 2), 0));
        d = a ? centre - (a->frame.origin.x + a->frame.size.width / 2) : 0;
    } else {
        // With an even count the right edge of the left middle icon is placed 7 points before the
        // centre. Of six icons the third ends at 174, so a width of 375 gives 187.5 - 7 - 174 =
        // 6.5.
        auto a = shareMethodCollectionView->layoutAttributesForItemAtIndexPath(
            NSIndexPath::indexPathForItem(long(n / 2 - 1), 0));
        d = a ? centre - 7 - (a->frame.origin.x + a->frame.size.width) : 0;
    }
    if (animated) shareMethodCollectionView->setContentInset(UIEdgeInsetsMake(0, 20, 0, 20));
    // A negative content offset moves the icons to the right, hence the minus signs. The row first
    // jumps to its last offset, so that an animated change sets out from there.
    shareMethodCollectionView->setContentOffset(CGPointMake(-lastRowOffset, 0), false);
    shareMethodCollectionView->setContentOffset(CGPointMake(-d, 0), animated);
    lastRowOffset = d;
}

long SharingViewController::numberOfItemsInSection(UICollectionView*, long) { return long(shareMethods_.size()); }

UICollectionViewCellRef SharingViewController::cellForItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) {
    auto cell = std::static_pointer_cast<SharingCollectionViewCell>(
        view->dequeueReusableCellWithReuseIdentifier("ShareMethod", path));
    // A path beyond the list gives -1, which has no icon name, rather than reading past the
    // vector.
    const int64_t method = size_t(path.item) < shareMethods_.size() ? shareMethods_[size_t(path.item)] : -1;
    auto it = shareButtonsIconNames().find(method);
    cell->imageNamedForIcon(it == shareButtonsIconNames().end() ? "" : it->second);
    // A reused cell may still be dimmed from its former use, so the alpha is always set back.
    cell->changeCellState(false);
    return cell;
}

void SharingViewController::didHighlightItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) {
    // A cell that is not on screen comes back null; the cast then gives null too and nothing is
    // changed.
    if (auto cell = std::dynamic_pointer_cast<SharingCollectionViewCell>(view->cellForItemAtIndexPath(path)))
        cell->changeCellState(true);
}

void SharingViewController::didUnhighlightItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) {
    if (auto cell = std::dynamic_pointer_cast<SharingCollectionViewCell>(view->cellForItemAtIndexPath(path)))
        cell->changeCellState(false);
}

void SharingViewController::didDeselectItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) {
    didUnhighlightItemAtIndexPath(view, path);
}

void SharingViewController::didSelectItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) {
    // A tap that arrives with an index the list no longer has is ignored before anything is
    // stopped or started.
    if (size_t(path.item) >= shareMethods_.size()) return;
    // Not kept selected: the next tap on the same method is a new request.
    view->deselectItemAtIndexPath(path, false);
    activityIndicatorView->startAnimating();
    // Taken before playback is stopped, to remember what the clip was doing.
    // enableUIAfterExportIsSuccessful restarts autoplay only when this is true.
    preExportAutoplayStatus_ = videoScrubberView_ && videoScrubberView_->autoPlay();
    if (videoScrubberView_) videoScrubberView_->stopAutoPlay();
    if (player_) player_->pause();
    auto properties = createSharePropertiesForSharingMethod(shareMethods_[size_t(path.item)]);
    auto ds = dataSource();
    if (!properties->isPhoto && ds) {
        const uint64_t n = ds->numberOfFramesInViewController(this);
        // Frames count from 0, so 120 frames give a last index of 119. The test keeps an empty
        // clip from wrapping 0 - 1 to a huge unsigned number.
        properties->maxEndIndex = n ? n - 1 : 0;
    }
    properties->currentIndex = videoScrubberView_ ? videoScrubberView_->frameIndex() : 0;
    showExportUIWithShareProperties(properties);
    // The highlight ends when the finger lifts, so the cell is dimmed again here to mark the
    // running export. unhighlightItem finds it through selectedItemIndex_ and restores it.
    if (auto cell = std::dynamic_pointer_cast<SharingCollectionViewCell>(view->cellForItemAtIndexPath(path)))
        cell->changeCellState(true);
    selectedItemIndex_ = path.item;
}

std::shared_ptr<ShareProperties> SharingViewController::createSharePropertiesForSharingMethod(int64_t method) {
    auto p = ShareProperties::make();
    p->isPhoto = sharingMode_ == ShareProperties::ModePhoto;
    p->sharingMethod = method;
    if (!p->isPhoto) {
        // The accessor creates the scrubber if there is none. The autosave request depends on
        // this, since viewWillAppear sets one up for video mode only.
        auto& scrubber = videoScrubberView();
        const uint64_t s = scrubber->startFrameIndex();
        const uint64_t e = scrubber->endFrameIndex();
        p->startIndex = s;
        // The end lies at least one frame after the start: 10 to 10 becomes 10 to 11, while 10 to
        // 40 stays as it is.
        p->endIndex = e >= s + 1 ? e : s + 1;
        p->audioON = true;
        p->videoExportResolution = MQLineoGlobals::DefaultVideoExportPixelSize();
    }
    p->exportTitle = exportTitleForMethod(method);
    p->currentIndex = videoScrubberView_ ? videoScrubberView_->frameIndex() : 0;
    p->sharingMode = sharingMode_;
    return p;
}

// The controls are locked at once, but the request goes out 0.25 seconds later, which leaves the
// main queue free to draw the locked screen first. If the screen is gone by then, the request is
// dropped.
void SharingViewController::sendShareRequest(const std::shared_ptr<ShareProperties>& properties) {
    disableUIForExport();
    std::weak_ptr<SharingViewController> weak = self();
    afterDelay(0.25, [weak, properties] {
        auto s = weak.lock();
        if (!s) return;
        if (auto d = s->delegate()) d->sharingViewControllerSharePressed(s.get(), properties);
    });
}

void SharingViewController::showExportUIWithShareProperties(const std::shared_ptr<ShareProperties>& p) {
    if (!p) return;
    // Every clip request and the photo saved as an image show the progress drawer. The other photo
    // requests go ahead without it.
    if (!p->isPhoto || p->sharingMethod == ShareProperties::MethodImage) {
        if (player_) player_->pause();
        auto& progress = videoExportProgressView();
        // Has to be noted before expandDrawerWithView gives the drawer to the progress view. When
        // the export is over, the trim strip is put back if it was there.
        trimStripBeforeExport_ =
            videoScrubberView_ && drawerChild() == std::static_pointer_cast<UIView>(videoScrubberView_);
        // The reset comes first so that nothing from an earlier export shows; then the title goes
        // in at progress 0.
        progress->changeState(VideoExportProgressView::StateReset, std::nullopt, 0);
        progress->changeState(VideoExportProgressView::StateProgress, p->exportTitle, 0);
        expandDrawerWithView(progress);
        videoExportCounter_ = 0;
    }
    const Plist options = MQLineoGlobals::VideoExportPixelSizeOptions();
    // The size is asked for only in video mode and only if there is a choice of at least two.
    // Among the methods offered for a clip, "Other" is the one that asks. In the remaining cases
    // the default size set by createSharePropertiesForSharingMethod stands.
    if (sharingMode_ == ShareProperties::ModeVideo && p->askUserToPickExportResolution() && options.count() >= 2) {
        auto sheet = UIAlertController::alertControllerWithTitle(
            MQLocalizedAppString("sharing.export.resolution.title"),
            MQLocalizedAppString("sharing.export.resolution.message"), UIAlertControllerStyleActionSheet);
        std::weak_ptr<SharingViewController> weak = self();
        for (const Plist& option : options.arrayValue()) {
            const double resolution = option["resolution"].doubleValue();
            // The action holds the request itself, so it lasts until a size is chosen, but holds
            // the screen only weakly. The chosen size is written into that same request before it
            // is sent.
            sheet->addAction(UIAlertAction::actionWithTitle(MQLocalizedAppString(option["description"].stringValue()),
                                                            UIAlertActionStyleDefault,
                                                            [weak, p, resolution](UIAlertAction*) {
                                                                p->videoExportResolution = double(float(resolution));
                                                                if (auto s = weak.lock()) s->sendShareRequest(p);
                                                            }));
        }
        // Nothing has reached the delegate's export call yet, so the controls are simply released,
        // with no outcome shown.
        sheet->addAction(UIAlertAction::actionWithTitle(MQLocalizedCommonString("Cancel"), UIAlertActionStyleCancel,
                                                        [weak](UIAlertAction*) {
                                                            if (auto s = weak.lock())
                                                                s->enableUIAfterExportIsSuccessful(false, false);
                                                        }));
        presentViewController(sheet, true);
        return;
    }
    sendShareRequest(p);
}

// ---------------------------------------------------------------- export reports

void SharingViewController::disableUIForExport() {
    // The tap started the spinner in every mode. A photo keeps it, while a clip shows its progress
    // in the drawer and so stops it.
    if (sharingMode_ == ShareProperties::ModePhoto)
        activityIndicatorView->startAnimating();
    else
        activityIndicatorView->stopAnimating();
    if (videoScrubberView_) videoScrubberView_->setUserInteractionEnabled(false);
    // What is locked here is released in enableUIAfterExportIsSuccessful, so a control added to
    // this list must be added there too. The method row is released last, after the drawer has
    // closed when it collapses.
    for (const std::shared_ptr<UIView>& v :
         {std::static_pointer_cast<UIView>(previewView), std::static_pointer_cast<UIView>(soundIndicator),
          std::static_pointer_cast<UIView>(trimIndicator), std::static_pointer_cast<UIView>(shareMethodCollectionView)})
        v->setUserInteractionEnabled(false);
    cancelButton->setTitle(MQStringUtilities::uppercase(MQLocalizedCommonString("Cancel")), UIControlStateNormal);
}

void SharingViewController::changeState(VideoExportProgressView::State state, uint64_t index,
                                        const std::shared_ptr<UIImage>& frameImage) {
    double p = progressOfIndex(index, startFrame(), endFrame());
    VideoExportProgressView::State shown = state;
    // The end states always draw full progress. A running export whose index reaches the end of
    // the range, say frame 30 of 10 to 30, has p = 1 and is shown as indeterminate until an end
    // state arrives.
    if (state == VideoExportProgressView::StateComplete || state == VideoExportProgressView::StateCancelled ||
        state == VideoExportProgressView::StateFailed)
        p = 1.0;
    else if (p >= 1.0)
        shown = VideoExportProgressView::StateIndeterminate;
    videoExportProgressView()->changeState(shown, std::nullopt, p);
    // A picture that comes with the report replaces the preview. Without one, a clip's scrubber is
    // given its own index again, so its position does not move.
    if (frameImage)
        previewView->setImage(frameImage);
    else if (sharingMode_ == ShareProperties::ModeVideo && videoScrubberView_)
        videoScrubberView_->setFrameIndex(videoScrubberView_->frameIndex());
}

// Ends an export or a request given up. "ok" says whether it succeeded and "show" whether an
// outcome is displayed; with both false the screen quietly returns to use. The steps are releasing
// most controls, showing the outcome and any alert, closing the drawer if the delegate agrees, and
// then releasing the method row.
void SharingViewController::enableUIAfterExportIsSuccessful(bool ok, bool show) {
    activityIndicatorView->stopAnimating();
    if (videoScrubberView_) videoScrubberView_->setUserInteractionEnabled(true);
    previewView->setUserInteractionEnabled(true);
    soundIndicator->setUserInteractionEnabled(true);
    trimIndicator->setUserInteractionEnabled(true);
    if (ok && show) {
        notificationFeedback_->prepare();
        notificationFeedback_->notificationOccurred(UINotificationFeedbackTypeSuccess);
    }
    // A failure (as against a cancel) is told: its outcome says so, and an alert says what was not done
    // even when the request shows no outcome of its own.
    const std::optional<std::string> failure = ok ? std::nullopt : exportFailure_;
    const std::optional<std::string> notice = ok ? exportNotice_ : std::nullopt;
    // Both messages are copied above and cleared here, so that an old one cannot turn up at the
    // end of a later export.
    exportFailure_.reset();
    exportNotice_.reset();
    double collapseDelay = 0;
    if (show) {
        changeState(ok        ? VideoExportProgressView::StateComplete
                    : failure ? VideoExportProgressView::StateFailed
                              : VideoExportProgressView::StateCancelled,
                    1, nullptr);
        // The outcome stays in view for two seconds before the drawer closes. When none is shown,
        // the delay is 0.
        collapseDelay = 2;
    }
    // At most one of the two is set, because a failure requires ok to be false and a notice
    // requires it to be true.
    if (failure || notice) {
        auto alert = UIAlertController::alertControllerWithTitle(
            MQLocalizedAppString(failure ? "sharing.export.failed.title" : "sharing.export.saved.title"),
            failure ? *failure : *notice, UIAlertControllerStyleAlert);
        alert->addAction(
            UIAlertAction::actionWithTitle(MQLocalizedCommonString("OK"), UIAlertActionStyleCancel, nullptr));
        presentViewController(alert, true);
    }
    auto d = delegate();
    std::weak_ptr<SharingViewController> weak = self();
    if (d && d->shouldCollapseAfterExportOnSharingViewController(this)) {
        // The failure is captured by value, since exportFailure_ has been cleared by now. Each
        // later stage locks the weak pointer anew, because the screen may go away during the wait
        // or while the drawer moves.
        afterDelay(collapseDelay, [weak, failed = failure.has_value()] {
            auto s = weak.lock();
            if (!s) return;
            UIView::transitionWithView(s->previewView, 0.2, UIViewAnimationOptionTransitionCrossDissolve, [weak] {
                auto s = weak.lock();
                if (s && s->sharingMode_ == ShareProperties::ModeAutosaveVideo)
                    if (auto ds = s->dataSource()) s->previewView->setImage(ds->imageForImageSharing());
            });
            // Commits the pending cross-fade to Core Animation before the drawer's own movement is
            // set up.
            CATransaction::flush();
            s->collapseDrawerWithCompletion([weak, failed] {
                auto s = weak.lock();
                if (!s) return;
                // Released only when the drawer has closed, so that a tap cannot begin another
                // export while it is still moving.
                s->shareMethodCollectionView->setUserInteractionEnabled(true);
                s->unhighlightItem();
                s->videoExportProgressView()->changeState(VideoExportProgressView::StateComplete, std::nullopt, 0);
                // A failed autosave stays until the person leaves it: closing would take its alert along
                // unread. (The clip stays under the camera's share button, to be saved from there.)
                if (s->sharingMode_ == ShareProperties::ModeAutosaveVideo && !failed)
                    s->dismissSharingViewController();
                else if (std::exchange(s->trimStripBeforeExport_, false))
                    s->expandDrawerWithView(s->videoScrubberView());
            });
        });
    } else {
        // No drawer has to close in this case, so the row is free at once.
        shareMethodCollectionView->setUserInteractionEnabled(true);
        unhighlightItem();
    }
    cancelButton->setTitle(MQStringUtilities::uppercase(MQLocalizedCommonString("Done")), UIControlStateNormal);
    if (ok) {
        // Automatic saves are not counted. The review request is tied to a count of exactly 5, and
        // the system itself decides whether a prompt appears.
        if (sharingMode_ != ShareProperties::ModeAutosaveVideo) ++successfulExports;
        if (successfulExports == 5) MarlquinUtilities::runBlock([] { SKStoreReviewController::requestReview(); }, 3);
    }
    if (sharingMode_ == ShareProperties::ModeVideo && videoScrubberView_) {
        // A clip that was playing before the tap plays on. One that stood still is redrawn, since
        // changeState may have left a frame of the export in the preview.
        if (preExportAutoplayStatus_)
            videoScrubberView_->setAutoPlay(true);
        else
            videoScrubberView_->redrawCurrentFrame();
    }
}

void SharingViewController::unhighlightItem() {
    // A negative index means that there is no tapped cell to restore. A cell scrolled out of view
    // is skipped as well; cellForItemAtIndexPath resets its alpha when it is needed again.
    if (selectedItemIndex_ < 0) return;
    if (auto cell = std::dynamic_pointer_cast<SharingCollectionViewCell>(
            shareMethodCollectionView->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(selectedItemIndex_, 0))))
        cell->changeCellState(false);
}

void SharingViewController::dismissSharingViewController() {
    auto navigation = navigationController();
    if (storyboard() && navigation) {
        // The screen below takes the unwind (it need not declare the action itself).
        const auto stack = navigation->viewControllers();
        // Each controller is compared with the one above it, so only the screen directly below
        // this one is given the action. Writing i + 1 on the left also keeps an empty stack from
        // wrapping, as size() - 1 would. The action can be empty because the segue does the
        // popping.
        for (size_t i = 0; i + 1 < stack.size(); ++i)
            if (stack[i + 1].get() == this && !stack[i]->canPerformUnwindSegueAction("DismissShareVC", this, nullptr))
                stack[i]->registerUnwindAction("DismissShareVC", [](UIStoryboardSegue*) {});
        performSegueWithIdentifier("DismissShareVC", shared_from_this());
        return;
    }
    // Shown without the storyboard: leave the way it came.
    if (navigation)
        navigation->popViewControllerAnimated(true);
    else if (presentingViewController())
        dismissViewControllerAnimated(true);
}

std::vector<std::shared_ptr<UIKeyCommand>> SharingViewController::keyCommands() const {
    if (presentedViewController()) return {};  // an alert or sheet over the screen answers first
    // The command is made at the first request and reused. The const_cast serves only to obtain a
    // weak pointer to the screen from a const method.
    if (!escapeCommand_) {
        std::weak_ptr<SharingViewController> weak = const_cast<SharingViewController*>(this)->self();
        escapeCommand_ = UIKeyCommand::keyCommandWithInput(UIKeyInputEscape, 0, [weak](UIKeyCommand*) {
            if (auto s = weak.lock()) s->cancel();
        });
    }
    return {escapeCommand_};
}

void SharingViewController::cancel() {
    auto d = delegate();
    // The Cancel button, the autosave ring and the Escape key all end up here. Without a delegate,
    // or when it allows dismissal, the screen leaves; otherwise the export is cancelled and the
    // screen stays.
    if (!d || d->canDismissOnSharingViewController(this)) {
        // Leaving waits for the drawer to settle.
        if (animationInProgress_) return;
        dismissSharingViewController();
        return;
    }
    // A running export stops at once, even while the drawer still moves: the autosave screen's
    // export starts while its progress drawer is sliding in, and the ring must stop it then too.
    d->cancelPressedOnSharingViewController(this);
    // Not successful, but shown: the drawer displays the cancelled state, or the failed one if a
    // failure message is waiting.
    enableUIAfterExportIsSuccessful(false, true);
}

// ---------------------------------------------------------------- trimmed range

uint64_t SharingViewController::startFrame() { return videoScrubberView_ ? videoScrubberView_->startFrameIndex() : 0; }
uint64_t SharingViewController::endFrame() { return videoScrubberView_ ? videoScrubberView_->endFrameIndex() : 0; }
uint64_t SharingViewController::totalCurrentFrames() {
    // A range from 10 to 30 counts 20. An end at or before the start counts 0, where the unsigned
    // subtraction could wrap.
    const uint64_t s = startFrame(), e = endFrame();
    return e > s ? e - s : 0;
}

// ---------------------------------------------------------------- autosave panel and hashtag

void SharingViewController::configureAutosaveView() {
    const double h = view()->bounds().size.height;
    const double x = isTallPlus() ? 100 : h == MQLineoGlobals::kStandardPhoneScreenHeight ? 90 : 80;
    captureCenterX->setConstant(-x);
    libraryCenterX->setConstant(x);
    styleCenterX->setConstant(0);
    // Off the large phone the gap follows the width: 375 points give 0.106 times 375 = 39.75.
    for (auto& space : spaceToIcons) space->setConstant(isTallPlus() ? 50 : 0.106 * view()->bounds().size.width);
    auto font = sharingstyle::fontNamed("JosefinSans-Bold", isTallPlus() ? 14 : 12);
    for (auto& label : autosavePanelLabels)
        updateAttributedText(*label, [font](NSMutableAttributedString& text) {
            // The spacing set here survives the next step, because uppercaseAttributedText carries
            // each run's attributes over to the new text.
            MQStringUtilities::applyAppropriateKerningToString(text);
            MQStringUtilities::uppercaseAttributedText(text);
            NSTextAttributes a;
            a.font = font;
            // The length is read after the upper-casing, which can change it, so the font reaches
            // the last character.
            text.addAttributes(a, NSMakeRange(0, text.length()));
        });
    // Room for the letter spacing, which the label's own measure leaves out.
    for (auto& label : autosavePanelLabels) {
        auto text = label->attributedText();
        // The first character's kern stands for the whole label, since
        // applyAppropriateKerningToString treats the whole text alike.
        const double kern = text && text->length() ? text->attributesAtIndex(0).kern.value_or(0) : 0;
        // Kerning counts once for each character: the seven letters of CAPTURE at 1.4 add 9.8
        // points. Two more points are added as a margin, and the sum is rounded up below.
        const double width = (text ? text->size().width : 0) + kern * double(text ? text->length() : 0) + 2;
        label->widthAnchor()->constraintEqualToConstant(std::ceil(width))->setActive(true);
    }
    autosavePanel->setNeedsLayout();
    autosavePanel->layoutIfNeeded();
}

void SharingViewController::copyHashtagStringToClipboard() {
    // The menu offers only actions that the responder chain accepts. The screen therefore becomes
    // first responder, and canPerformAction admits "copy:".
    becomeFirstResponder();
    auto menu = UIMenuController::sharedMenuController();
    std::weak_ptr<SharingViewController> weak = self();
    menu->setCopyAction([weak] {
        if (auto s = weak.lock()) s->copy();
    });
    // A frame is expressed in its superview's coordinates, so the two must be passed together for
    // the menu to point at the hashtag.
    menu->showMenuFromView(clipboardHashtag->superview(), clipboardHashtag->frame());
}

bool SharingViewController::canPerformAction(const std::string& action, const void* sender) const {
    if (action == "copy:") return true;
    return UIViewController::canPerformAction(action, sender);
}

void SharingViewController::copy() {
    // The pasteboard is written in a later turn of the main queue, after the menu's action has
    // returned. The block captures nothing, so it works even if the screen has gone by then.
    dispatch_async(dispatch_get_main_queue(),
                   [] { UIPasteboard::generalPasteboard()->setString(SharingViewHandler::hashtagText()); });
}
