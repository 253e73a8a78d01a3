// The export sheet's life: what it is made from, what it does once its views are loaded, the buttons
// of its top row (close, settings, sound, trim, hashtag), the Escape key, the app going to the
// background and back, and its layout passes and height classes. The units it owns and its other
// files are listed in MQExportMediaVC.h.
#include "MQExportMediaVC.h"

#include "MQExportMediaVCQueues.h"

#include "MarlquinCommonUI/helpers/MQViewStyling.h"
#include "MarlquinCommonUI/helpers/MQFrameworkBundle.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSNotificationCenter.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UISegmentedControl.h>
#include <UIKit/UIVisualEffectView.h>

#include <algorithm>

using namespace export_media;

namespace {

// Without a bundle the key itself is shown, so a label is never left without text for that reason.
std::string localized(const NSBundleRef& bundle, const std::string& key) {
    return bundle ? bundle->localizedStringForKey(key, "", "Localizable") : key;
}

}  // namespace

// ---- making and ending ----

MQExportMediaVC::MQExportMediaVC(const MQMediaData& mediaData, std::shared_ptr<MQExportMediaViewOptions> options)
    : UIViewController("MQExportMediaVC"),
      exportOptions_(options ? std::move(options) : std::make_shared<MQExportMediaViewOptions>()),
      still_(std::make_shared<MQExportStill>(exportOptions_)) {
    MQFrameworkBundle::bundle();
    still_->setMedia(mediaData);
    // A movie also sets its address and the media type, which choose the branches in viewDidLoad
    // and in the layout passes. For other media both keep their defaults.
    if (mediaData.kind() == MQMediaData::Kind::videoURL) {
        videoURL_ = mediaData.url();
        mediaType_ = MQMediaType::video;
    }
}

// The views may never have been loaded, so preview_ can be null here. The observer tokens are
// stored without their type and are cast back to be removed; otherwise the notification center
// would keep their blocks.
MQExportMediaVC::~MQExportMediaVC() {
    if (preview_) preview_->pause();
    for (auto& o : observers_)
        NSNotificationCenter::defaultCenter().removeObserver(std::static_pointer_cast<NSNotificationObserver>(o));
}

// Before viewDidLoad there is no preview, and only the still's own work counts.
int MQExportMediaVC::pendingPreparations() const {
    return still_->pendingPreparations() + (preview_ ? preview_->pendingPreparations() : 0);
}

// Closures that may outlive the sheet take this pointer and lock it when they run, so none of them
// keeps the sheet alive.
std::weak_ptr<MQExportMediaVC> MQExportMediaVC::weakSelf() {
    return std::static_pointer_cast<MQExportMediaVC>(sharedController());
}

// ---- loading ----

void MQExportMediaVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto weak = weakSelf();
    // Made once the outlets are filled. A null layout_ is also how viewDidLayoutSubviews and
    // traitCollectionDidChange tell that the views are not loaded yet, so it must not be created
    // earlier.
    layout_ = std::make_shared<MQExportSheetLayout>(*this, exportOptions_);
    // The size is asked through a closure because sheetSize changes with the layout passes; a
    // plain value would be stale after the first change.
    preview_ = std::make_shared<MQExportPreview>(*this, exportOptions_, still_, [weak] {
        auto self = weak.lock();
        return self && self->sheetSize == SheetSize::small;
    });
    auto bundle = MQFrameworkBundle::bundle();
    if (auto l = titleLabel.lock()) {
        l->setText(localized(bundle, "Export_Share_Title"));
        l->setHidden(true);
    }
    if (auto l = shareMediaActionsTitleLabel.lock()) l->setText(localized(bundle, "Export_Share_Image_Title"));
    auto& center = NSNotificationCenter::defaultCenter();
    // The notification center holds each block, so the block holds the sheet weakly. The tokens go
    // into observers_ for the destructor to remove.
    auto observe = [&](const std::string& name, void (MQExportMediaVC::*method)()) {
        observers_.push_back(center.addObserverForName(name, nullptr, [weak, method](const NSNotification&) {
            if (auto self = weak.lock()) ((*self).*method)();
        }));
    };
    observe(UIApplicationWillEnterForegroundNotification, &MQExportMediaVC::appWillEnterForeground);
    observe(UIApplicationDidEnterBackgroundNotification, &MQExportMediaVC::appDidEnterBackground);
    observe(UIApplicationDidBecomeActiveNotification, &MQExportMediaVC::sceneDidBecomeActive);

    const bool video = mediaType_ == MQMediaType::video;
    if (auto b = trimButton.lock()) b->setHidden(!(video && exportOptions_->isVideoTrimSupported));
    if (auto b = hashTagButton.lock()) {
        b->setTitle(exportOptions_->brandHashTagTitle, UIControlStateNormal);
        b->setHidden(!exportOptions_->hasBrandHashTag());
    }
    if (auto b = settingsButton.lock()) {
        // Settings need the general switch and also settings for the kind of media shown: a movie
        // without videoSettings hides the button even when isSettingsAvailable is on.
        bool show = exportOptions_->isSettingsAvailable;
        if (mediaType_ == MQMediaType::image) show = show && exportOptions_->imageSettings;
        if (video) show = show && exportOptions_->videoSettings.has_value();
        b->setHidden(!show);
    }
    if (auto v = visualEffectBGView.lock()) v->setHidden(!exportOptions_->isBackgroundTransclucent);

    if (mediaType_ == MQMediaType::image) {
        prepareImageData();
        prepareExportImageData(nullptr, false);
    } else if (videoURL_) {
        // Muting is worked out whenever the preview asks, so a later change of sound is seen. If
        // the sheet is gone the answer is false.
        preview_->setupVideoPlayer(
            *videoURL_,
            [weak] {
                auto self = weak.lock();
                return self && self->sound_.mutesPreview(self->exportOptions_->isAudioForVideoPreviewMuted);
            },
            [weak] {
                // The sheet may have reached its large height while the movie was being opened.
                if (auto self = weak.lock(); self && self->sheetSize == SheetSize::large) self->preview_->play();
            });
        if (auto preview = previewImageView.lock()) {
            auto tap = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer*) {
                auto self = weak.lock();
                if (!self) return;
                self->preview_->togglePlayback();
                if (self->exportOptions_->isHapticForVideoPreviewTapOn) self->hapticEngine_.soft();
            });
            preview->addGestureRecognizer(tap);
            // An image view ignores touches by default, and without this the tap recognizer would
            // never fire.
            preview->setUserInteractionEnabled(true);
        }
    }
    setupExportIcons();
    setupVideoExportTypeSegments();
    showFormTitleAndSound();
    layout_->setupExportProgressView(std::static_pointer_cast<MQLoadingProgressViewDelegate>(weak.lock()));
    if (auto v = shadowView.lock()) v->setHidden(true);
    if (auto v = exportSuccessContainerView.lock()) v->setHidden(true);
    layout_->setupSaveToPhotoLibraryButton(std::static_pointer_cast<MQIconImageViewDelegate>(weak.lock()),
                                           traitCollection().userInterfaceStyle == UIUserInterfaceStyleDark);
    presentationController()->setDelegate(
        std::static_pointer_cast<UIAdaptivePresentationControllerDelegate>(weak.lock()));
    // A clear background lets the blur view show what is behind the sheet. The blur is hidden in
    // the other case, so the sheet then needs an opaque colour of its own.
    view()->setBackgroundColor(exportOptions_->isBackgroundTransclucent ? UIColor::clearColor()
                                                                        : UIColor::systemBackgroundColor());
    if (auto v = bottomControlsView.lock()) v->setBackgroundColor(UIColor::clearColor());
    if (auto v = previewImageView.lock())
        MQUIView::applyCornerType(*v, CornerType::squircleRadius(exportOptions_->previewRadius));
    updateColors();
}

// Works out the share targets for both kinds of media but shows icons only for the present one.
// Movie targets must also be in availableForVideo, and they keep the order of the options. For
// example, with photoLibrary, X and Y in the options and only photoLibrary and X fit for movies, X
// alone is left before the Mac filter.
void MQExportMediaVC::setupExportIcons() {
    std::vector<MQExportMediaOptionType> stills = exportOptions_->availableImageExportOptionTypes;
    std::vector<MQExportMediaOptionType> movies;
    const auto forVideo = MQExportMediaOptionType::availableForVideo();
    for (auto t : exportOptions_->availableVideoExportOptionTypes)
        if (std::find(forVideo.begin(), forVideo.end(), t) != forVideo.end()) movies.push_back(t);
    // The photo library has its own button, handled in didTapIconImageView, so an icon for it
    // would offer the same thing twice. Every occurrence is removed.
    auto dropLibrary = [](std::vector<MQExportMediaOptionType>& list) {
        list.erase(std::remove(list.begin(), list.end(), MQExportMediaOptionType::photoLibrary), list.end());
    };
    dropLibrary(stills);
    dropLibrary(movies);
    MQExportMediaOptionType::filterExportTypesForMac(stills);
    MQExportMediaOptionType::filterExportTypesForMac(movies);
    availableImageExportOptionTypes = stills;
    availableVideoExportOptionTypes = movies;
    layout_->addExportIcons(mediaType_ == MQMediaType::image ? stills : movies,
                            std::static_pointer_cast<MQExportIconImageViewDelegate>(weakSelf().lock()));
}

void MQExportMediaVC::updateColors() {
    // Any style but dark counts as light, an unspecified one included.
    layout_->updateColors(traitCollection().userInterfaceStyle != UIUserInterfaceStyleDark);
    // An unspecified style leaves the sheet following the system. A forced one changes the traits,
    // which brings traitCollectionDidChange and so this method again; the second time the style is
    // already set, and it ends there.
    if (exportOptions_->userInterfaceStyle != UIUserInterfaceStyleUnspecified)
        setOverrideUserInterfaceStyle(exportOptions_->userInterfaceStyle);
}

void MQExportMediaVC::prepareImageData() {
    still_->prepareImageData();
    auto weak = weakSelf();
    // The still is prepared first, as the preview image is loaded from it. The preview is checked
    // because updateMedia can run before the views are loaded.
    onMain([weak] {
        if (auto self = weak.lock(); self && self->preview_) self->preview_->loadPreviewImage();
    });
}

void MQExportMediaVC::updateMedia(const MQMediaData& mediaData) {
    // Only a still can be replaced. A movie is ignored, and the sheet keeps what it shows.
    if (mediaData.kind() == MQMediaData::Kind::videoURL) return;
    still_->setMedia(mediaData);
    // The remembered size belongs to the old picture and has to go before the new one is loaded.
    if (preview_) preview_->forgetAssetSize();
    prepareImageData();
    prepareExportImageData(nullptr, false);
}

// ---- the top row and the keys ----

void MQExportMediaVC::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    // Asked before the base call, which may already clear the presented controller.
    const bool closesPresented = presentedViewController() != nullptr;
    UIViewController::dismissViewControllerAnimated(animated, std::move(completion));
    // Something shown over the sheet, such as the image settings, may have changed the result, so
    // the picture for export is prepared again. closeExporter calls the base class directly and so
    // skips this.
    if (mediaType_ == MQMediaType::image && closesPresented) prepareExportImageData(nullptr, true);
}

void MQExportMediaVC::closeButtonTapped() { closeExporter(); }

void MQExportMediaVC::keyShortcutEsc() { closeExporter(); }

void MQExportMediaVC::closeExporter() {
    pending_ = false;
    hapticEngine_.light();
    auto weak = weakSelf();
    // The completion holds only this weak delegate, so it can still report the dismissal after the
    // sheet itself is gone.
    auto owner = delegate;
    UIViewController::dismissViewControllerAnimated(true, [owner] {
        if (auto d = owner.lock()) d->exportMediaVCDidDismiss();
    });
}

void MQExportMediaVC::settingsButtonTapped() {
    // While pending_ is set the tap is ignored, without even a haptic. Cancel on the progress view
    // and closing the sheet both clear it.
    if (pending_) return;
    hapticEngine_.soft();
    if (mediaType_ == MQMediaType::image)
        showImageSettings();
    else if (mediaType_ == MQMediaType::video)
        showVideoSettings();
}

void MQExportMediaVC::audioButtonTapped() {
    hapticEngine_.soft();
    toggleAudio();
}

void MQExportMediaVC::trimButtonTapped() { hapticEngine_.soft(); }

void MQExportMediaVC::hashTagButtonTapped() {
    // A desktop has no press-and-hold menu: the tap shows it, as a sheet of its choices.
    hapticEngine_.soft();
    auto menu = UIAlertController::alertControllerWithTitle(exportOptions_->brandHashTagTitle, "",
                                                            UIAlertControllerStyleActionSheet);
    std::weak_ptr<MQExportMediaVC> weak = weakSelf();
    menu->addAction(UIAlertAction::actionWithTitle("Copy", UIAlertActionStyleDefault, [weak](UIAlertAction*) {
        if (auto self = weak.lock()) self->hashTagMenuCopyAction();
    }));
    menu->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyleCancel, nullptr));
    if (auto button = hashTagButton.lock())
        if (auto popover = menu->popoverPresentationController()) {
            // On an iPad an action sheet is shown as a popover and UIKit raises an exception if it
            // has no anchor. Elsewhere there may be no popover, and this is skipped.
            popover->setSourceView(button);
            popover->setSourceRect(button->bounds());
        }
    presentViewController(menu, true);
}

// Copies the title exactly as the button shows it. The success haptic comes only when
// showExportSuccess returns true.
void MQExportMediaVC::hashTagMenuCopyAction() {
    UIPasteboard::generalPasteboard()->setString(exportOptions_->brandHashTagTitle);
    // Copied, as a copied picture is: the success panel.
    if (layout_ && layout_->showExportSuccess(1.0)) hapticEngine_.success();
}

std::vector<std::shared_ptr<UIKeyCommand>> MQExportMediaVC::keyCommands() const {
    // The const_cast is needed only to reach sharedController from a const method; nothing in the
    // sheet is changed.
    std::weak_ptr<MQExportMediaVC> weak =
        std::static_pointer_cast<MQExportMediaVC>(const_cast<MQExportMediaVC*>(this)->sharedController());
    return {UIKeyCommand::commandWithTitle("Close", UIKeyInputEscape, 0, [weak](UIKeyCommand*) {
        if (auto self = weak.lock()) self->keyShortcutEsc();
    })};
}

// The sender is told by its address, so a null view or any other icon view does nothing. The save
// button then takes the same path as a tapped share icon.
void MQExportMediaVC::didTapIconImageView(MQIconImageView* view) {
    if (view && view == saveToPhotoLibraryButton.lock().get())
        exportOptionSelected(MQExportMediaOptionType::photoLibrary);
}

void MQExportMediaVC::loadingProgressViewDidTapCancel() {
    // Cancel gives the screen back: the controls and the targets.
    layout_->hideExportProgress();
    pending_ = false;
}

// ---- the app in the background and back ----

void MQExportMediaVC::appDidEnterBackground() {
    // preview_ needs no check here: the observers are registered in viewDidLoad after it is made.
    if (mediaType_ == MQMediaType::video) preview_->pauseForBackground();
}

void MQExportMediaVC::appWillEnterForeground() {
    if (mediaType_ == MQMediaType::video) preview_->resumeFromBackground();
}

void MQExportMediaVC::sceneDidBecomeActive() {
    auto weak = weakSelf();
    after(0.1, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The image view's layout is brought up to date first, because the preview and the player
        // layer are then sized from it.
        if (auto p = self->previewImageView.lock()) p->layoutIfNeeded();
        self->preview_->layoutPreview();
        if (self->mediaType_ == MQMediaType::video) self->preview_->updatePlayerLayerFrame();
    });
}

// ---- layout passes and the sheet's height classes ----

void MQExportMediaVC::traitCollectionDidChange(const UITraitCollection& previous) {
    UIViewController::traitCollectionDidChange(previous);
    if (layout_) updateColors();
}

void MQExportMediaVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    if (!layout_) return;  // the views are not loaded yet
    preview_->layoutPreview();
    if (mediaType_ == MQMediaType::video) preview_->updatePlayerLayerFrame();
    // This may change constraints and so cause another pass, which ends because the constants and
    // the height class are written or acted on only when they differ.
    updateSheetLayout();
    layout_->sheetDidLayout(view()->bounds().size);
}

void MQExportMediaVC::updateSheetLayout() {
    layout_->updateRowSize();
    const CGFloat h = view()->bounds().size.height;
    const CGFloat S = UIScreen::mainScreen()->bounds().size.height;
    // Both limits belong to the smaller class. On a screen 812 high they are 243.6 and 487.2, so a
    // sheet of 240 is small, one of 400 medium and one of 700 large.
    const SheetSize size = h <= 0.3 * S ? SheetSize::small : h <= 0.6 * S ? SheetSize::medium : SheetSize::large;
    if (size != SheetSize::large)
        if (auto a = previewActivityIndicatorView.lock()) a->setHidden(true);
    if (auto p = previewImageView.lock()) p->setHidden(size == SheetSize::small);
    if (auto s = shadowView.lock(); s && size == SheetSize::small) s->setHidden(true);
    // formsOffered_ wins over size: a selector that is not offered stays hidden at every height.
    if (auto forms = videoExportTypeSegmentControl.lock()) forms->setHidden(!formsOffered_ || size == SheetSize::small);
    const bool changed = size != sheetSize;
    // Stored before the work below, since the preview reads it through the closure given in
    // viewDidLoad.
    sheetSize = size;
    const auto& style = exportOptions_->iconsStyle;
    // The nib's 200 leaves room for icons up to 50 high, and taller ones add the difference: a
    // height of 70 gives 220. The constant is compared first so that a pass with nothing new does
    // not ask for another layout.
    if (style.height && *style.height > 50)
        if (auto c = bottomControlsHeightConstraint.lock(); c && c->constant() != *style.height - 50 + 200)
            c->setConstant(*style.height - 50 + 200);
    if (!changed) return;  // a pass that does not change the sheet's height class changes nothing below
    if (mediaType_ == MQMediaType::image) {
        auto weak = weakSelf();
        // Laying out inside the animation makes the pending constraint changes move smoothly
        // instead of jumping.
        UIView::animateWithDuration(0.25, [weak] {
            if (auto self = weak.lock()) {
                self->view()->layoutIfNeeded();
                self->preview_->loadPreviewImage();
            }
        });
    } else {
        preview_->layoutPreview();
        // A movie plays only at the large height. If it is still being opened at this point, the
        // second closure given to setupVideoPlayer starts it later.
        if (size == SheetSize::large)
            preview_->play();
        else
            preview_->pause();
        auto weak = weakSelf();
        // The player layer does not follow constraints, so its frame is set once more after the
        // sheet has had time to settle.
        after(0.1, [weak] {
            if (auto self = weak.lock()) self->preview_->updatePlayerLayerFrame();
        });
    }
}
