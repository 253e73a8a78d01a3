// The export sheet's life: what it is made from, what it does once its views are loaded, the buttons
// of its top row (close, settings, sound, trim, hashtag), the Escape key, and the app going to the
// background and back. The sheet's other work stands in files of its own, each readable alone:
//   MQExportMediaVCLayout.cpp     the views: the row of targets, the sheet's height classes, the
//                                 preview's frame and shadow, the progress overlay and success panel
//   MQExportMediaVCOptions.cpp    the choices: the movie-form selector, the sound switch, the settings
//                                 popovers
//   MQExportMediaVCPreview.cpp    the preview: the still's bytes and its downscaled picture, the
//                                 movie's player
//   MQExportMediaVCExporting.cpp  a target chosen: the export bytes in the stored format and size,
//                                 the movie's forms, what the target ships
// and apart from the sheet, MQExportTargets: the targets themselves (share sheet, photo library,
// pasteboard, print, message, mail, the photo-sharing app), handed what they ship.
#include "MQExportMediaVC.h"

#include "MQExportMediaVCQueues.h"

#include "MarlquinCommonUI/helpers/MQViewStyling.h"
#include "MarlquinCommonUI/helpers/MQFrameworkBundle.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UIVisualEffectView.h>

using namespace export_media;

namespace {

std::string localized(const NSBundleRef& bundle, const std::string& key) {
    return bundle ? bundle->localizedStringForKey(key, "", "Localizable") : key;
}

}  // namespace

// ---- making and ending ----

MQExportMediaVC::MQExportMediaVC(const MQMediaData& mediaData, std::shared_ptr<MQExportMediaViewOptions> options)
    : UIViewController("MQExportMediaVC"),
      exportOptions_(options ? std::move(options) : std::make_shared<MQExportMediaViewOptions>()) {
    MQFrameworkBundle::bundle();
    switch (mediaData.kind()) {
    case MQMediaData::Kind::imageUIImage: image_ = mediaData.image(); break;
    case MQMediaData::Kind::imageURL: imageURL_ = mediaData.url(); break;
    case MQMediaData::Kind::imageData: imageData_ = mediaData.sharedData(); break;
    case MQMediaData::Kind::videoURL:
        videoURL_ = mediaData.url();
        mediaType_ = MQMediaType::video;
        break;
    }
}

MQExportMediaVC::~MQExportMediaVC() {
    if (moviePlayer_) moviePlayer_->pause();
    for (auto& o : observers_)
        NSNotificationCenter::defaultCenter().removeObserver(std::static_pointer_cast<NSNotificationObserver>(o));
}

std::weak_ptr<MQExportMediaVC> MQExportMediaVC::weakSelf() {
    return std::static_pointer_cast<MQExportMediaVC>(sharedController());
}

// ---- loading ----

void MQExportMediaVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto bundle = MQFrameworkBundle::bundle();
    if (auto l = titleLabel.lock()) {
        l->setText(localized(bundle, "Export_Share_Title"));
        l->setHidden(true);
    }
    if (auto l = shareMediaActionsTitleLabel.lock())
        l->setText(localized(
            bundle, mediaType_ == MQMediaType::image ? "Export_Share_Image_Title" : "Export_Share_Video_Title"));
    auto weak = weakSelf();
    auto& center = NSNotificationCenter::defaultCenter();
    auto observe = [&](const std::string& name, void (MQExportMediaVC::*method)()) {
        observers_.push_back(center.addObserverForName(name, nullptr, [weak, method](const NSNotification&) {
            if (auto self = weak.lock()) ((*self).*method)();
        }));
    };
    observe(UIApplicationWillEnterForegroundNotification, &MQExportMediaVC::appWillEnterForeground);
    observe(UIApplicationDidEnterBackgroundNotification, &MQExportMediaVC::appDidEnterBackground);
    observe(UIApplicationDidBecomeActiveNotification, &MQExportMediaVC::sceneDidBecomeActive);

    const bool video = mediaType_ == MQMediaType::video;
    if (auto b = audioButton.lock()) b->setHidden(!(video && exportOptions_->isAudioMutingInVideoExportAvailable));
    if (auto b = trimButton.lock()) b->setHidden(!(video && exportOptions_->isVideoTrimSupported));
    if (auto b = hashTagButton.lock()) {
        b->setTitle(exportOptions_->brandHashTagTitle, UIControlStateNormal);
        b->setHidden(!exportOptions_->isBrandHashTagVisible || exportOptions_->brandHashTagTitle.empty());
    }
    if (auto b = settingsButton.lock()) {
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
        setupVideoPlayer(*videoURL_);
        if (auto preview = previewImageView.lock()) {
            auto tap = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer*) {
                if (auto self = weak.lock()) self->togglePlayback();
            });
            preview->addGestureRecognizer(tap);
            preview->setUserInteractionEnabled(true);
        }
    }
    setupExportIcons();
    setupVideoExportTypeSegments();
    setupExportProgressView();
    if (auto v = shadowView.lock()) v->setHidden(true);
    if (auto v = exportSuccessContainerView.lock()) v->setHidden(true);
    setupSaveToPhotoLibraryButton();
    presentationController()->setDelegate(
        std::static_pointer_cast<UIAdaptivePresentationControllerDelegate>(weak.lock()));
    view()->setBackgroundColor(exportOptions_->isBackgroundTransclucent ? UIColor::clearColor()
                                                                        : UIColor::systemBackgroundColor());
    if (auto v = bottomControlsView.lock()) v->setBackgroundColor(UIColor::clearColor());
    if (auto v = previewImageView.lock())
        MQUIView::applyCornerType(*v, CornerType::squircleRadius(exportOptions_->previewRadius));
    updateColors();
}

// ---- the top row and the keys ----

void MQExportMediaVC::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    const bool closesPresented = presentedViewController() != nullptr;
    UIViewController::dismissViewControllerAnimated(animated, std::move(completion));
    if (mediaType_ == MQMediaType::image && closesPresented) prepareExportImageData(nullptr, true);
}

void MQExportMediaVC::closeButtonTapped() { closeExporter(); }

void MQExportMediaVC::keyShortcutEsc() { closeExporter(); }

void MQExportMediaVC::closeExporter() {
    pending_ = false;
    hapticEngine_.light();
    auto weak = weakSelf();
    auto owner = delegate;
    UIViewController::dismissViewControllerAnimated(true, [owner] {
        if (auto d = owner.lock()) d->exportMediaVCDidDismiss();
    });
}

void MQExportMediaVC::settingsButtonTapped() {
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
            popover->setSourceView(button);
            popover->setSourceRect(button->bounds());
        }
    presentViewController(menu, true);
}

void MQExportMediaVC::hashTagMenuCopyAction() {
    UIPasteboard::generalPasteboard()->setString(exportOptions_->brandHashTagTitle);
}

std::vector<std::shared_ptr<UIKeyCommand>> MQExportMediaVC::keyCommands() const {
    std::weak_ptr<MQExportMediaVC> weak =
        std::static_pointer_cast<MQExportMediaVC>(const_cast<MQExportMediaVC*>(this)->sharedController());
    return {UIKeyCommand::commandWithTitle("Close", UIKeyInputEscape, 0, [weak](UIKeyCommand*) {
        if (auto self = weak.lock()) self->keyShortcutEsc();
    })};
}

void MQExportMediaVC::didTapIconImageView(MQIconImageView* view) {
    if (view && view == saveToPhotoLibraryButton.lock().get())
        exportOptionSelected(MQExportMediaOptionType::photoLibrary);
}

void MQExportMediaVC::loadingProgressViewDidTapCancel() {
    // Cancel gives the screen back: the controls and the targets.
    hideExportProgress();
    pending_ = false;
}

// ---- the app in the background and back ----

void MQExportMediaVC::appDidEnterBackground() {
    if (mediaType_ != MQMediaType::video) return;
    isVideoPlayerPlaying_ = !moviePlayer_ || moviePlayer_->isPlaying();
    if (moviePlayer_) moviePlayer_->pause();
}

void MQExportMediaVC::appWillEnterForeground() {
    if (mediaType_ == MQMediaType::video && isVideoPlayerPlaying_ && moviePlayer_) moviePlayer_->play();
}

void MQExportMediaVC::sceneDidBecomeActive() {
    auto weak = weakSelf();
    after(0.1, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto p = self->previewImageView.lock()) p->layoutIfNeeded();
        self->layoutPreview();
        if (self->mediaType_ == MQMediaType::video) self->updatePlayerLayerFrame();
    });
}
