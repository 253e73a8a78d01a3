// The export sheet's choices: which form a movie goes out in (the selector under the preview, which
// also hides the targets a form cannot go to), whether it keeps its sound (the sound switch), and the
// settings popovers for a still's format and size and for a movie. A changed still setting makes the
// export bytes again (MQExportMediaVCExporting.cpp).
#include "MQExportMediaVC.h"

#include "MQExportMediaVCQueues.h"
#include "MarlquinCommonUI/helpers/MQFrameworkBundle.h"
#include "MarlquinCommonUI/helpers/MQVideoHelper.h"

#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UILabel.h>
#include <UIKit/UISegmentedControl.h>

#include <algorithm>

using namespace export_media;

// ---- the movie's form and sound ----

void MQExportMediaVC::setupVideoExportTypeSegments() {
    auto control = videoExportTypeSegmentControl.lock();
    if (!control) return;
    control->removeAllSegments();
    if (mediaType_ == MQMediaType::video) {
        for (auto form : availableVideoExportTypes)
            control->insertSegmentWithTitle(form.descriptiveName(), control->numberOfSegments(), false);
        control->setSelectedSegmentIndex(0);
    }
    // One form is no choice: the selector shows only when there are several.
    formsOffered_ = exportOptions_->isMultipleExportTypeForVideoSupported && mediaType_ == MQMediaType::video &&
                    availableVideoExportTypes.size() >= 2;
    // At the smallest height the controls fill the sheet and the selector would stand above its top edge.
    control->setHidden(!formsOffered_ || sheetSize == SheetSize::small);
}

std::optional<MQVideoExportType> MQExportMediaVC::selectedVideoExportType() const {
    auto control = videoExportTypeSegmentControl.lock();
    const long index = control ? control->selectedSegmentIndex() : 0;
    if (index < 0 || size_t(index) >= availableVideoExportTypes.size()) return std::nullopt;
    return availableVideoExportTypes[size_t(index)];
}

void MQExportMediaVC::showFormTitleAndSound() {
    const auto form = selectedVideoExportType();
    const bool video = mediaType_ == MQMediaType::video;
    if (auto l = shareMediaActionsTitleLabel.lock()) {
        const char* key = !video                                 ? "Export_Share_Image_Title"
                          : form == MQVideoExportType::gif       ? "Export_Share_GIF_Title"
                          : form == MQVideoExportType::livePhoto ? "Export_Share_Live_Photo_Title"
                                                                 : "Export_Share_Video_Title";
        auto bundle = MQFrameworkBundle::bundle();
        l->setText(bundle ? bundle->localizedStringForKey(key, "", "Localizable") : key);
    }
    // A GIF has no sound to switch; the pair's movie keeps its sound or goes without it as switched.
    if (auto b = audioButton.lock())
        b->setHidden(!(video && exportOptions_->isAudioMutingInVideoExportAvailable && form != MQVideoExportType::gif));
}

void MQExportMediaVC::videoExportTypeChanged(long index) {
    if (index < 0 || size_t(index) >= availableVideoExportTypes.size()) return;
    const auto form = availableVideoExportTypes[size_t(index)];
    showFormTitleAndSound();
    for (auto& icon : layout_->allShareIconViewsCollection()) {
        auto t = icon->exportMediaOptionType();
        if (!t) continue;
        if (form == MQVideoExportType::video) {
            if (std::find(availableVideoExportOptionTypes.begin(), availableVideoExportOptionTypes.end(), *t) !=
                availableVideoExportOptionTypes.end())
                icon->setHidden(false);
        } else if (*t == MQExportMediaOptionType::message || *t == MQExportMediaOptionType::mail) {
            icon->setHidden(true);
        }
    }
}

void MQExportMediaVC::toggleAudio() {
    sound_.toggle();
    if (auto b = audioButton.lock())
        b->setImage(UIImage::systemImageNamed(sound_.isOn() ? "speaker.wave.2" : "speaker.slash",
                                              UIImageSymbolConfiguration::configurationWithPointSize(
                                                  17, UIImageSymbolWeightMedium, UIImageSymbolScaleMedium)),
                    UIControlStateNormal);
    if (preview_) preview_->setMuted(!sound_.isOn());
}

// ---- the settings popovers ----

void MQExportMediaVC::showImageSettings() {
    const auto& imageData = still_->imageData();
    if (!imageData || !exportOptions_->imageSettings) return;
    auto size = encodedImageSize(imageData);
    if (!size) return;
    CGSize original = *size;
    // A host that does not tell its original's size leaves the encoded still's own.
    if (auto d = delegate.lock())
        if (const CGSize told = d->exportMediaVCRequestsOriginalImageSize(); told.width > 0 && told.height > 0)
            original = told;
    auto vc = std::make_shared<MQImageSettingsVC>(exportOptions_->imageSettings, original);
    vc->delegate = std::static_pointer_cast<MQImageSettingsVCDelegate>(weakSelf().lock());
    vc->isPresentedInPopover = true;
    presentSettingsPopover(vc);
}

void MQExportMediaVC::showVideoSettings() {
    if (!exportOptions_->videoSettings) return;
    // The movie is written at its own picture size: the popover offers nothing above it and says it.
    const auto size = videoURL_ ? MQVideoHelper::getResolution(*videoURL_) : std::nullopt;
    auto vc = std::make_shared<MQVideoSettingsVC>(*exportOptions_->videoSettings, size.value_or(CGSizeZero));
    vc->isPresentedInPopover = true;
    presentSettingsPopover(vc);
}

void MQExportMediaVC::presentSettingsPopover(const std::shared_ptr<UIViewController>& popover) {
    settingsPopover_ = popover;
    auto button = settingsButton.lock();
    const CGFloat width = view()->bounds().size.width *
                          (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad ? 0.7 : 1.0);
    popover->setModalPresentationStyle(UIModalPresentationPopover);
    // Laid out once at that width, so that the popover knows its own height.
    popover->view()->setFrame(CGRectMake(0, 0, width, popover->view()->bounds().size.height));
    popover->view()->layoutIfNeeded();
    popover->setPreferredContentSize(CGSizeMake(width, popover->preferredContentSize().height));
    if (auto pc = popover->popoverPresentationController()) {
        if (traitCollection().horizontalSizeClass == UIUserInterfaceSizeClassCompact)
            pc->setDelegate(std::static_pointer_cast<UIAdaptivePresentationControllerDelegate>(weakSelf().lock()));
        pc->setPermittedArrowDirections(UIPopoverArrowDirectionAny);
        if (button) {
            pc->setSourceView(button);
            pc->setSourceRect(button->bounds());
        }
        pc->setBackgroundColor(UIColor::clearColor());
    }
    presentViewController(popover, true);
}

UIModalPresentationStyle MQExportMediaVC::adaptivePresentationStyleForPresentationController(
    UIPresentationController*) {
    return UIModalPresentationNone;
}

void MQExportMediaVC::presentationControllerDidDismiss(UIPresentationController* controller) {
    if (controller && controller->presentedViewController() == this) {
        // Swiped away: the same end as the close button.
        pending_ = false;
        if (auto d = delegate.lock()) d->exportMediaVCDidDismiss();
        return;
    }
    if (mediaType_ == MQMediaType::image) prepareExportImageData(nullptr, true);
}

void MQExportMediaVC::imageSettingsVCDidChange() {
    // A new size or format reaches the export bytes and the preview at once.
    if (mediaType_ == MQMediaType::image) prepareExportImageData(nullptr, true);
}
