#include "MQExportMediaVC.h"

#include "MQMovieFormWriter.h"

#include "MarlquinCommonUI/helpers/MQAlertHelper.h"
#include "MarlquinCommonUI/helpers/MQAnimationHelper.h"
#include "MarlquinCommonUI/helpers/MQFileHelper.h"
#include "MarlquinCommonUI/helpers/MQStoringManager.h"
#include "MarlquinCommonUI/helpers/MQURLHelper.h"
#include "MarlquinCommonUI/helpers/MQVideoHelper.h"
#include "MarlquinCommonUI/helpers/MQViewStyling.h"
#include "MarlquinCommonUI/helpers/MarlquinCommonUIHub.h"
#include "MarlquinCommonUI/picker/MQPhotosHelper.h"
#include "MarlquinCommonUI/picker/MQPhotosPermissionHelper.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVPlayer.h>
#include <AVFoundation/AVPlayerLayer.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSUUID.h>
#include <Foundation/NSNotificationCenter.h>
#include <ImageIO/CGImageProperties.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIBezierPath.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UISegmentedControl.h>
#include <UIKit/UIStackView.h>
#include <UIKit/UIVisualEffectView.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

std::string localized(const NSBundleRef& bundle, const std::string& key) {
    return bundle ? bundle->localizedStringForKey(key, "", "Localizable") : key;
}

dispatch_queue_t background() { return dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0); }

void onMain(std::function<void()> block) { dispatch_async(dispatch_get_main_queue(), std::move(block)); }

void after(double seconds, std::function<void()> block) {
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds * NSEC_PER_SEC)), dispatch_get_main_queue(),
                   std::move(block));
}

std::optional<MQImageFormatType> storedFormat() {
    return MQImageFormatType::fromRawValue(MQStoringManager::MediaExport::imageFormat());
}

std::optional<MQImageExportSizeType> storedSize() {
    return MQImageExportSizeType::fromRawValue(MQStoringManager::MediaExport::imageSize());
}

void countSuccess() {
    MQStoringManager::Statistics::increment(MQStoringManager::Statistics::Keys::totalSuccessfulExports);
}

MQAlertModel saveFailedAlert(const NSErrorPtr& error) {
    MQAlertModel model;
    model.title = "Not Saved";
    model.message = "The photo library did not take the export" +
                    (error && !error->localizedDescription.empty() ? ": " + error->localizedDescription : ".");
    model.action1 = {MQAlertHelper::Actions::ok, UIAlertActionStyleDefault};
    return model;
}

UIBezierPathRef roundedRectPath(CGRect r, CGFloat radius) {
    radius = std::max<CGFloat>(0, std::min({radius, r.size.width / 2, r.size.height / 2}));
    auto path = UIBezierPath::bezierPath();
    const CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
    path->moveToPoint(CGPointMake(x0 + radius, y0));
    path->addLineToPoint(CGPointMake(x1 - radius, y0));
    path->addArcWithCenter(CGPointMake(x1 - radius, y0 + radius), radius, -M_PI / 2, 0, true);
    path->addLineToPoint(CGPointMake(x1, y1 - radius));
    path->addArcWithCenter(CGPointMake(x1 - radius, y1 - radius), radius, 0, M_PI / 2, true);
    path->addLineToPoint(CGPointMake(x0 + radius, y1));
    path->addArcWithCenter(CGPointMake(x0 + radius, y1 - radius), radius, M_PI / 2, M_PI, true);
    path->addLineToPoint(CGPointMake(x0, y0 + radius));
    path->addArcWithCenter(CGPointMake(x0 + radius, y0 + radius), radius, M_PI, 1.5 * M_PI, true);
    path->closePath();
    return path;
}

/// The upright pixel size of encoded image bytes, read from their properties (no decoding).
std::optional<CGSize> encodedImageSize(const std::shared_ptr<const NSData>& data) {
    return MQImageHelper::uprightPixelSize(MQImageSourceType::data(data));
}

}  // namespace

MQExportMediaVC::MQExportMediaVC(const MQMediaData& mediaData, std::shared_ptr<MQExportMediaViewOptions> options)
    : UIViewController("MQExportMediaVC"),
      exportOptions_(options ? std::move(options) : std::make_shared<MQExportMediaViewOptions>()) {
    MarlquinCommonUIHub::bundle();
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
    if (avQueuePlayer_) avQueuePlayer_->pause();
    for (auto& o : observers_)
        NSNotificationCenter::defaultCenter().removeObserver(std::static_pointer_cast<NSNotificationObserver>(o));
}

std::weak_ptr<MQExportMediaVC> MQExportMediaVC::weakSelf() {
    return std::static_pointer_cast<MQExportMediaVC>(sharedController());
}

// ---- export bytes ----

MQExportMediaVC::EditedImage MQExportMediaVC::editedImage() const {
    std::lock_guard lock(editedMutex_);
    return edited_;
}

bool MQExportMediaVC::editedImageIsPresent() const {
    std::lock_guard lock(editedMutex_);
    return edited_.data && !edited_.data->empty();
}

std::optional<NSData> MQExportMediaVC::editedImageData() const {
    auto bytes = editedBytes();
    if (!bytes) return std::nullopt;
    return *bytes;
}

std::shared_ptr<const NSData> MQExportMediaVC::editedBytes() const {
    std::lock_guard lock(editedMutex_);
    if (!edited_.data || edited_.data->empty()) return nullptr;
    return edited_.data;
}

void MQExportMediaVC::setEdited(EditedImage edited, unsigned long ticket) {
    std::lock_guard lock(editedMutex_);
    if (ticket < editedTicket_) return;  // an older request finished late: the newer one stays
    editedTicket_ = ticket;
    edited_ = std::move(edited);
}

bool MQExportMediaVC::editedImageIsCurrent() const {
    auto format = storedFormat();
    auto size = storedSize();
    if (!format || !size) return false;
    std::lock_guard lock(editedMutex_);
    return edited_.data && !edited_.data->empty() && edited_.format == format && edited_.size == size;
}

// ---- loading ----

void MQExportMediaVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto bundle = MarlquinCommonUIHub::bundle();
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

void MQExportMediaVC::setupExportIcons() {
    std::vector<MQExportMediaOptionType> stills = exportOptions_->availableImageExportOptionTypes;
    std::vector<MQExportMediaOptionType> movies;
    const auto forVideo = MQExportMediaOptionType::availableForVideo();
    for (auto t : exportOptions_->availableVideoExportOptionTypes)
        if (std::find(forVideo.begin(), forVideo.end(), t) != forVideo.end()) movies.push_back(t);
    auto dropLibrary = [](std::vector<MQExportMediaOptionType>& list) {
        list.erase(std::remove(list.begin(), list.end(), MQExportMediaOptionType::photoLibrary), list.end());
    };
    dropLibrary(stills);
    dropLibrary(movies);
    MQExportMediaOptionType::filterExportTypesForMac(stills);
    MQExportMediaOptionType::filterExportTypesForMac(movies);
    availableImageExportOptionTypes = stills;
    availableVideoExportOptionTypes = movies;
    for (auto t : mediaType_ == MQMediaType::image ? stills : movies) addExportIcon(t);
    updateRowWidth();
}

void MQExportMediaVC::updateRowWidth() {
    // The row is as wide as its icons (each its height less 18 points) and the gaps between them.
    auto stack = exportButtonsStackView.lock();
    auto height = exportButtonsStackViewHeightConstraint.lock();
    if (!stack || !height) return;
    const CGFloat n = CGFloat(allShareIconViews_.size());
    const CGFloat width =
        std::max<CGFloat>(0, n * (height->constant() - 18) + std::max<CGFloat>(0, n - 1) * stack->spacing());
    if (!rowWidth_) {
        rowWidth_ = NSLayoutConstraint::constraintWithItem(stack, NSLayoutAttributeWidth, NSLayoutRelationEqual,
                                                           nullptr, NSLayoutAttributeNotAnAttribute, 1, width);
        rowWidth_->setActive(true);
    } else if (rowWidth_->constant() != width) {
        rowWidth_->setConstant(width);
    }
}

void MQExportMediaVC::addExportIcon(MQExportMediaOptionType type) {
    auto icon = MQExportIconImageView::make();
    icon->setTranslatesAutoresizingMaskIntoConstraints(false);
    icon->setSubDelegate(std::static_pointer_cast<MQExportIconImageViewDelegate>(weakSelf().lock()));
    icon->setExportMediaOptionType(type);
    if (auto image = type.iconImage()) {
        icon->setIconInfo(type.title());
        icon->update(image, UIViewContentModeScaleAspectFit);
    }
    CGFloat padding = exportOptions_->iconsStyle.padding.value_or(11.0);
    if (type == MQExportMediaOptionType::systemShare || type == MQExportMediaOptionType::systemCopy)
        padding *= 1.15;
    else if (type == MQExportMediaOptionType::pdf)
        padding *= 1.45;
    icon->iconPadding = padding;
    icon->setPaddingInsets(UIEdgeInsetsMake(padding, padding, padding, padding));
    icon->setBgColor(MQColors::Button::transparency01());
    icon->setCornerType(exportOptions_->iconsStyle.cornerType.value_or(CornerType::squircleRadius(12)));
    icon->updateCorners();
    if (auto stack = exportButtonsStackView.lock()) {
        stack->addArrangedSubview(icon);
        NSLayoutConstraint::activateConstraints({NSLayoutConstraint::constraintWithItem(
            icon, NSLayoutAttributeWidth, NSLayoutRelationEqual, stack, NSLayoutAttributeHeight, 1, -18)});
    }
    allShareIconViews_.push_back(icon);
}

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

void MQExportMediaVC::setupExportProgressView() {
    auto overlay = exportLoadingProgressView.lock();
    if (!overlay) return;
    overlay->setHidden(true);
    overlay->setProcessType(MQLoadingProgressView::ProcessType::exporting);
    overlay->setTitle("EXPORTING");
    overlay->setDisplayType(MQLoadingProgressView::DisplayType::activityIndicator);
    overlay->updateTitle();
    overlay->updateDisplayType();
    // The overlay's spinner turns only while the overlay shows: a turning
    // spinner, seen or not, has every frame of the sheet drawn again.
    if (auto spinner = overlay->activityIndicatorView.lock()) spinner->stopAnimating();
    overlay->setDelegate(std::static_pointer_cast<MQLoadingProgressViewDelegate>(weakSelf().lock()));
}

void MQExportMediaVC::setupSaveToPhotoLibraryButton() {
    auto button = saveToPhotoLibraryButton.lock();
    if (!button) return;
    button->setDelegate(std::static_pointer_cast<MQIconImageViewDelegate>(weakSelf().lock()));
    auto main = NSBundle::mainBundle();
    const std::string title =
        main ? main->localizedStringForKey("Save to Photo Library", "", "Localizable") : "Save to Photo Library";
    button->setTitle(title);
    if (auto inner = button->blankButton.lock()) inner->setTitle(title, UIControlStateNormal);
    button->setIconImage(nullptr);
    const auto& style = *exportOptions_->saveToPhotosButtonStyle;
    button->setCornerType(
        MQViewStyleObjC::value<CornerType>(style.cornerType).value_or(CornerType::squircleRadius(12)));
    button->updateCorners();
    const bool dark = traitCollection().userInterfaceStyle == UIUserInterfaceStyleDark;
    using Colour = std::shared_ptr<UIColor>;
    Colour bg = dark ? MQViewStyleObjC::value<Colour>(style.backgroundColorDark).value_or(nullptr) : nullptr;
    if (!bg) bg = MQViewStyleObjC::value<Colour>(style.backgroundColor).value_or(nullptr);
    // Without a host colour: the system's yellow, which is made for buttons in light and dark appearance.
    button->setBgColor(bg ? bg : UIColor::systemYellowColor());
    Colour tint = dark ? MQViewStyleObjC::value<Colour>(style.foregroundColorDark).value_or(nullptr) : nullptr;
    if (!tint) tint = MQViewStyleObjC::value<Colour>(style.foregroundColor).value_or(nullptr);
    button->setIconTintColor(tint ? tint : UIColor::blackColor());
    if (auto inner = button->blankButton.lock())
        inner->setTitleColor(tint ? tint : UIColor::blackColor(), UIControlStateNormal);
}

void MQExportMediaVC::updateColors() {
    const bool light = traitCollection().userInterfaceStyle != UIUserInterfaceStyleDark;
    auto label = UIColor::labelColor();
    for (auto& b : {settingsButton.lock(), audioButton.lock(), trimButton.lock(), hashTagButton.lock()})
        if (b) b->setTintColor(label);
    if (auto l = shareMediaActionsTitleLabel.lock()) l->setTextColor(label);
    if (auto b = closeButton.lock())
        b->setTintColor(light ? UIColor::blackColor()->colorWithAlphaComponent(0.35)
                              : UIColor::whiteColor()->colorWithAlphaComponent(0.4));
    for (auto& icon : allShareIconViews_) {
        icon->setIconTintColor(label);
        if (auto iv = icon->imageView.lock()) iv->setTintColor(label);
        if (auto inner = icon->blankButton.lock()) inner->setTitleColor(label, UIControlStateNormal);
        if (auto info = icon->iconInfoLabel.lock()) info->setTextColor(label->colorWithAlphaComponent(0.8));
        icon->setBgColor(UIColor::whiteColor()->colorWithAlphaComponent(light ? 0.8 : 0.1));
    }
    if (auto a = previewActivityIndicatorView.lock()) a->setColor(label->colorWithAlphaComponent(0.3));
    for (auto& icon : allShareIconViews_) MQUIView::applyStyle(*icon, exportOptions_->iconsStyle);
    if (exportOptions_->userInterfaceStyle != UIUserInterfaceStyleUnspecified)
        setOverrideUserInterfaceStyle(exportOptions_->userInterfaceStyle);
}

void MQExportMediaVC::traitCollectionDidChange(const UITraitCollection& previous) {
    UIViewController::traitCollectionDidChange(previous);
    updateColors();
}

// ---- layout ----

void MQExportMediaVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    layoutPreview();
    if (mediaType_ == MQMediaType::video) updatePlayerLayerFrame();
    updateSheetLayout();
    // The icons' style and the panel's corners change only with the views' sizes: a pass that
    // changed no size leaves them (restyling them would ask for another pass, every frame).
    const CGSize size = view()->bounds().size;
    if (size.width != styledSize_.width || size.height != styledSize_.height) {
        styledSize_ = size;
        for (auto& icon : allShareIconViews_) {
            MQUIView::applyStyle(*icon, exportOptions_->iconsStyle);
            icon->setBackgroundColor(UIColor::clearColor());
        }
        if (auto v = exportSuccessContainerView.lock()) MQUIView::applyCornerType(*v, CornerType::squircleRadius(12));
    }
}

void MQExportMediaVC::updateSheetLayout() {
    const auto& style = exportOptions_->iconsStyle;
    if (style.height)
        if (auto c = exportButtonsStackViewHeightConstraint.lock(); c && c->constant() != *style.height)
            c->setConstant(*style.height);
    updateRowWidth();
    const CGFloat h = view()->bounds().size.height;
    const CGFloat S = UIScreen::mainScreen()->bounds().size.height;
    const SheetSize size = h <= 0.3 * S ? SheetSize::small : h <= 0.6 * S ? SheetSize::medium : SheetSize::large;
    if (size != SheetSize::large)
        if (auto a = previewActivityIndicatorView.lock()) a->setHidden(true);
    if (auto p = previewImageView.lock()) p->setHidden(size == SheetSize::small);
    if (auto s = shadowView.lock(); s && size == SheetSize::small) s->setHidden(true);
    if (auto forms = videoExportTypeSegmentControl.lock()) forms->setHidden(!formsOffered_ || size == SheetSize::small);
    const bool changed = size != sheetSize;
    sheetSize = size;
    if (style.height && *style.height > 50)
        if (auto c = bottomControlsHeightConstraint.lock(); c && c->constant() != *style.height - 50 + 200)
            c->setConstant(*style.height - 50 + 200);
    if (!changed) return;  // a pass that does not change the sheet's height class changes nothing below
    if (mediaType_ == MQMediaType::image) {
        auto weak = weakSelf();
        UIView::animateWithDuration(0.25, [weak] {
            if (auto self = weak.lock()) {
                self->view()->layoutIfNeeded();
                self->loadPreviewImage();
            }
        });
    } else {
        layoutPreview();
        if (avQueuePlayer_) {
            if (size == SheetSize::large)
                avQueuePlayer_->play();
            else
                avQueuePlayer_->pause();
        }
        auto weak = weakSelf();
        after(0.1, [weak] {
            if (auto self = weak.lock()) self->updatePlayerLayerFrame();
        });
    }
}

void MQExportMediaVC::layoutPreview() {
    if (!assetSize_) {
        // A movie's size is known once its tracks are read (playerAssetLoaded).
        if (image_) {
            assetSize_ = image_->size();
        } else {
            // Read from the bytes' properties (the host's own bytes when there are some, not a copy):
            // decoding a full-size still here would hold the main thread for the whole decode while
            // the sheet is being shown.
            const std::shared_ptr<const NSData> bytes = imageData_ ? imageData_ : editedBytes();
            if (bytes && !(assetSize_ = encodedImageSize(bytes)))
                if (auto decoded = UIImage::imageWithData(*bytes)) assetSize_ = decoded->size();
        }
    }
    if (!assetSize_ || !isViewLoaded()) return;
    fitPreviewToAsset();
    if (auto p = previewImageView.lock()) p->layoutIfNeeded();
    auto weak = weakSelf();
    onMain([weak] {
        if (auto self = weak.lock()) {
            if (auto s = self->shadowView.lock()) s->layoutIfNeeded();
            self->updatePreviewShadow();
        }
    });
}

void MQExportMediaVC::fitPreviewToAsset() {
    auto container = previewContainerView.lock();
    if (!container || !assetSize_ || assetSize_->width <= 0) return;
    const CGFloat H = container->bounds().size.height, W = container->bounds().size.width;
    if (W <= 0 || H <= 0) return;
    const CGFloat r = assetSize_->height / assetSize_->width;
    auto set = [](const std::weak_ptr<NSLayoutConstraint>& c, CGFloat v) {
        if (auto k = c.lock(); k && k->constant() != v) k->setConstant(v);
    };
    if (r > H / W) {
        const CGFloat side = (W - (H - 32) / r) * 0.5;
        set(previewImageViewLeadingConstraint, side);
        set(previewImageViewTrailingConstraint, side);
        set(previewImageViewTopConstraint, 16);
        set(previewImageViewBottomConstraint, 16);
    } else if (r < H / W) {
        const CGFloat tb = (H - r * (W - 32)) * 0.5;
        set(previewImageViewTopConstraint, tb);
        set(previewImageViewBottomConstraint, tb);
        set(previewImageViewLeadingConstraint, 16);
        set(previewImageViewTrailingConstraint, 16);
    }
}

void MQExportMediaVC::updatePreviewShadow() {
    auto shadow = shadowView.lock();
    if (!shadow || !assetSize_) return;
    if (!exportOptions_->isShadowEnabledForPreview) {
        shadow->setHidden(true);
        return;
    }
    const bool light = traitCollection().userInterfaceStyle != UIUserInterfaceStyleDark;
    const CGRect b0 = shadow->bounds();
    if (shadowFor_ && shadowFor_->width == b0.size.width && shadowFor_->height == b0.size.height &&
        shadowLight_ == light)
        return;
    shadowFor_ = b0.size;
    shadowLight_ = light;
    shadow->setBackgroundColor(UIColor::clearColor());
    auto layer = shadow->layer();
    layer->setShadowOffset(CGSizeMake(0, 0));
    layer->setShadowColor(UIColor::blackColor()->CGColor());
    layer->setShadowOpacity(light ? 0.1f : 0.2f);
    layer->setShadowRadius(14);
    const CGRect b = shadow->bounds();
    auto path =
        roundedRectPath(CGRectMake(-6, -6, b.size.width + 12, b.size.height + 12), exportOptions_->previewRadius);
    layer->setShadowPath(path->CGPath());
}

// ---- popovers ----

void MQExportMediaVC::showImageSettings() {
    if (!imageData_ || !exportOptions_->imageSettings) return;
    auto size = encodedImageSize(imageData_);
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
    auto vc = std::make_shared<MQVideoSettingsVC>(*exportOptions_->videoSettings);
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

// ---- actions ----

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

// ---- dispatch ----

void MQExportMediaVC::exportOptionSelected(MQExportMediaOptionType type) {
    if (pending_) return;
    pending_ = true;
    hapticEngine_.soft();
    if (!requiresCustomExportRender) {
        runWhenExportBytesAreCurrent(type);
        return;
    }
    showExportProgress();
    auto weak = weakSelf();
    auto owner = delegate;
    dispatch_async(background(), [weak, owner, type] {
        auto size = storedSize();
        auto d = owner.lock();
        std::shared_ptr<UIImage> rendered = size && d ? d->exportMediaVCRequestsExportImage(size->rawValue()) : nullptr;
        onMain([weak, rendered, type] {
            auto self = weak.lock();
            if (!self) return;
            if (!rendered) {
                // Nothing to export: the controls come back and the targets stay usable.
                self->endFailedExport();
                return;
            }
            self->image_ = rendered;
            self->prepareImageData();
            self->prepareExportImageData(
                [weak, type] {
                    onMain([weak, type] {
                        auto self = weak.lock();
                        if (!self) return;
                        if (self->editedImageIsCurrent())
                            self->performExport(type);
                        else
                            self->endFailedExport();
                    });
                },
                false);
        });
    });
}

void MQExportMediaVC::runWhenExportBytesAreCurrent(MQExportMediaOptionType type) {
    // Still targets ship the export bytes under the stored format's name and
    // type, so the bytes must be of that format and size. Out-of-range
    // settings leave it to the target, which then does nothing.
    if (mediaType_ == MQMediaType::video) {
        runWhenMovieFormIsMade(type);
        return;
    }
    const bool needsBytes = mediaType_ == MQMediaType::image && type != MQExportMediaOptionType::pdf;
    if (!needsBytes || !storedFormat() || !storedSize() || editedImageIsCurrent()) {
        performExport(type);
        return;
    }
    showExportProgress();
    auto weak = weakSelf();
    prepareExportImageData(
        [weak, type] {
            onMain([weak, type] {
                auto self = weak.lock();
                if (!self) return;
                self->hideExportProgress();
                if (self->editedImageIsCurrent())
                    self->performExport(type);
                else
                    self->endFailedExport();
            });
        },
        false);
}

std::optional<MQVideoExportType> MQExportMediaVC::selectedVideoExportType() const {
    auto control = videoExportTypeSegmentControl.lock();
    const long index = control ? control->selectedSegmentIndex() : 0;
    if (index < 0 || size_t(index) >= availableVideoExportTypes.size()) return std::nullopt;
    return availableVideoExportTypes[size_t(index)];
}

void MQExportMediaVC::runWhenMovieFormIsMade(MQExportMediaOptionType type) {
    auto form = selectedVideoExportType();
    if (!videoURL_ || !form) {
        performExport(type);  // nothing to ship: the target does nothing
        return;
    }
    // With the sound switched off the movie goes without its sound track (a GIF has none).
    const bool sound = isAudioExportON_ || *form == MQVideoExportType::gif;
    if (movieForm_ == form && movieFormHasSound_ == sound && !movieFormFiles_.empty() &&
        std::all_of(movieFormFiles_.begin(), movieFormFiles_.end(),
                    [](const NSURL& f) { return MQFileHelper::doesFileExist(f); })) {
        performExport(type);
        return;
    }
    if (*form == MQVideoExportType::video && sound) {
        movieForm_ = form;
        movieFormHasSound_ = true;
        movieFormFiles_ = {*videoURL_};
        performExport(type);
        return;
    }
    // The GIF, the pair or the silent movie is made from the movie in the background, under the overlay.
    showExportProgress();
    const NSURL movie = *videoURL_;
    const std::string name = safeFileName(exportOptions_->exportFileName);
    const double quality = exportOptions_->compressionOptions->heicQuality();
    auto weak = weakSelf();
    dispatch_async(background(), [weak, movie, name, quality, form, type, sound] {
        std::vector<NSURL> files;
        auto folder = MQFileHelper::FileDirectoryType(MQFileHelper::FileDirectoryType::temporaryExportMediaView);
        folder.remove();
        auto fileNamed = [&](const std::string& extension) {
            return MQFileHelper::getFileURL(MQFileHelper::FileDirectoryType::temporaryExportMediaView, name, extension);
        };
        if (*form == MQVideoExportType::gif) {
            auto url = fileNamed(form->fileExtension());
            if (url && MQMovieFormWriter::writeAnimatedGif(movie, *url)) files = {*url};
        } else if (*form == MQVideoExportType::video) {
            auto url = fileNamed("mov");
            if (url && MQMovieFormWriter::writeMovieWithoutSound(movie, *url)) files = {*url};
        } else {
            // The pair's still is the movie's middle picture, HEIC as the form names it
            // (JPEG where HEIC cannot be written); its movie is the host's, under the same name.
            const double middle = CMTimeGetSeconds(AVURLAsset::URLAssetWithURL(movie)->duration()) / 2;
            auto picture = MQMovieFormWriter::movieFrame(movie, std::isfinite(middle) ? middle : 0);
            const std::string identifier = NSUUID().UUIDString();
            MQImageFormatType format = MQImageFormatType::heic;
            NSData still = MQMovieFormWriter::stillWithAssetIdentifier(picture, identifier, format, quality);
            if (still.empty()) {
                format = MQImageFormatType::jpeg;
                still = MQMovieFormWriter::stillWithAssetIdentifier(picture, identifier, format, quality);
            }
            auto stillURL = fileNamed(format.fileExtension());
            auto movieURL = fileNamed("mov");
            std::error_code ec;
            if (!still.empty() && stillURL && movieURL && NSDataWriteToFile(still, stillURL->path())) {
                if (sound)
                    std::filesystem::copy_file(movie.path(), movieURL->path(),
                                               std::filesystem::copy_options::overwrite_existing, ec);
                if (sound ? !ec : MQMovieFormWriter::writeMovieWithoutSound(movie, *movieURL))
                    files = {*stillURL, *movieURL};
            }
        }
        onMain([weak, files, form, type, sound] {
            auto self = weak.lock();
            if (!self) return;
            self->hideExportProgress();
            if (files.empty()) {
                NSLog("The %s could not be made from the movie", form->descriptiveName().c_str());
                self->endFailedExport();
                return;
            }
            self->movieForm_ = form;
            self->movieFormHasSound_ = sound;
            self->movieFormFiles_ = files;
            self->performExport(type);
        });
    });
}

void MQExportMediaVC::endFailedExport() {
    if (progressShown_) hideExportProgress();
    pending_ = false;
    hapticEngine_.failure();
}

std::shared_ptr<MQExportIconImageView> MQExportMediaVC::firstIcon(MQExportMediaOptionType type) const {
    for (auto& icon : allShareIconViews_)
        if (icon->exportMediaOptionType() == type) return icon;
    return nullptr;
}

void MQExportMediaVC::performExport(MQExportMediaOptionType type) {
    MQStoringManager::Statistics::increment(MQStoringManager::Statistics::Keys::totalAttemptedExports);
    pending_ = false;
    if (requiresCustomExportRender) {
        auto weak = weakSelf();
        after(1.0, [weak] {
            if (auto self = weak.lock()) self->hideExportProgress();
        });
    }
    const bool still = mediaType_ == MQMediaType::image;
    switch (MQExportMediaOptionType::Value(type)) {
    case MQExportMediaOptionType::systemShare:
    case MQExportMediaOptionType::twitter:
    case MQExportMediaOptionType::facebook:
    case MQExportMediaOptionType::tiktok:
    case MQExportMediaOptionType::mastodon:
        if (auto icon = firstIcon(type)) presentShareSheet(icon);
        break;
    case MQExportMediaOptionType::photoLibrary: saveToPhotoLibrary(); break;
    case MQExportMediaOptionType::systemCopy:
        if (still) copyToPasteboard();
        break;
    case MQExportMediaOptionType::systemPrint:
        if (still) printImage();
        break;
    case MQExportMediaOptionType::message: sendMessage(); break;
    case MQExportMediaOptionType::mail: sendMail(); break;
    case MQExportMediaOptionType::instagram: shareToInstagram(); break;
    case MQExportMediaOptionType::pdf:
        if (auto d = delegate.lock()) d->exportMediaVCDidSelectExportOption(type);
        break;
    }
}

void MQExportMediaVC::presentShareSheet(const std::shared_ptr<UIView>& anchor) {
    std::vector<UIActivityViewController::Item> items;
    std::vector<NSURL> files;
    if (mediaType_ == MQMediaType::video)
        files = movieFormFiles_;
    else if (auto url = writeExportFile())
        files = {*url};
    for (const auto& file : files) {
        UIActivityViewController::Item item;
        item.url = std::make_shared<NSURL>(file);
        items.push_back(item);
    }
    if (items.empty()) return;
    auto sheet = std::make_shared<UIActivityViewController>(items);
    if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad) {
        sheet->setModalPresentationStyle(UIModalPresentationPopover);
        if (auto pc = sheet->popoverPresentationController(); pc && anchor) {
            const CGRect f = anchor->frame();
            pc->setSourceView(anchor);
            pc->setSourceRect(CGRectMake(0, CGRectGetMidY(f) - f.size.height / 2 - 8, f.size.width, f.size.height));
            pc->setPermittedArrowDirections(UIPopoverArrowDirectionDown);
        }
    }
    auto weak = weakSelf();
    sheet->setCompletionWithItemsHandler(
        [weak](const std::string&, bool completed, const std::vector<std::shared_ptr<void>>&) {
            auto self = weak.lock();
            if (!self || !completed) return;
            self->showExportSuccess(1.0);
            self->incrementSuccessfulExports();
        });
    shareSheet_ = sheet;
    presentViewController(sheet, true);
}

void MQExportMediaVC::withLibraryPermission(std::function<void()> granted) {
    auto weak = weakSelf();
    MQPhotosPermissionHelper::check(true, PHAccessLevel::readWrite, [weak, granted](MQPermissionStatusType status) {
        auto self = weak.lock();
        if (!self) return;
        if (status == MQPermissionStatusType::granted) {
            granted();
            return;
        }
        MQAlertHelper::showAlert(MQAlertHelper::Alerts::photoAccessPermissionExport(), self, nullptr,
                                 [](UIAlertAction* action) {
                                     if (action && action->title() == MQAlertHelper::Actions::settings)
                                         MQURLHelper::openSettings();
                                 });
    });
}

void MQExportMediaVC::saveToPhotoLibrary() {
    auto weak = weakSelf();
    withLibraryPermission([weak] {
        if (auto self = weak.lock()) self->saveMediaToLibrary(false);
    });
}

void MQExportMediaVC::saveMediaToLibrary(bool forInstagram) {
    auto weak = weakSelf();
    auto done = [weak, forInstagram](bool success, NSErrorPtr error, std::optional<std::string> identifier) {
        onMain([weak, forInstagram, success, error, identifier] {
            auto self = weak.lock();
            if (!self) return;
            if (!success && !forInstagram) MQAlertHelper::showAlert(saveFailedAlert(error), self, nullptr, nullptr);
            self->savedToLibrary(success, identifier, forInstagram);
        });
    };
    const auto album = exportOptions_->appAlbumName;
    if (mediaType_ == MQMediaType::video) {
        if (movieFormFiles_.empty() || !movieForm_) return;
        switch (MQVideoExportType::Value(*movieForm_)) {
        case MQVideoExportType::video:
            MQPhotosHelper::exportVideoToPhotoLibrary(movieFormFiles_.front(), album, NSDate::date(), done);
            break;
        case MQVideoExportType::gif:
            MQPhotosHelper::exportImageToPhotoLibrary(movieFormFiles_.front(), album, std::nullopt, NSDate::date(),
                                                      std::nullopt, done);
            break;
        case MQVideoExportType::livePhoto:
            if (movieFormFiles_.size() == 2)
                MQPhotosHelper::exportLivePhotoToPhotoLibrary(movieFormFiles_[0], movieFormFiles_[1], album,
                                                              NSDate::date(), done);
            break;
        }
        return;
    }
    auto url = writeExportFile();
    if (!url) {
        done(false, nullptr, std::nullopt);
        return;
    }
    MQPhotosHelper::exportImageToPhotoLibrary(*url, album, std::nullopt, NSDate::date(), std::nullopt, done);
}

void MQExportMediaVC::savedToLibrary(bool success, const std::optional<std::string>& identifier, bool forInstagram) {
    if (forInstagram) {
        if (success) openInstagram(identifier);
        return;
    }
    if (!success) return;
    incrementSuccessfulExports();
    auto weak = weakSelf();
    after(0.1, [weak] {
        if (auto self = weak.lock()) self->showExportSuccess(1.0);
    });
}

void MQExportMediaVC::copyToPasteboard() {
    auto bytes = editedImageData();
    auto format = storedFormat();
    if (!bytes || !format) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    // The app's own temporary folder: the machine-wide one is shared by every running copy of the
    // app, and one copy's clearing of the folder would take another's staged file mid-way (its
    // copy then fell back to the HEIC bytes, which most programs cannot paste).
    const fs::path folder = fs::path(NSTemporaryDirectory()) / "Pasteboard";
    MQFileHelper::removeFile(NSURL::fileURLWithPath(folder.string()));
    fs::create_directories(folder, ec);
    std::string identifier = format->typeIdentifier();
    NSData out = *bytes;
    bool staged = false;
    if (!ec && fs::is_directory(folder)) {
        if (*format == MQImageFormatType::heic) {
            // The clipboard gets JPEG for HEIC: most programs cannot paste HEIC.
            auto decoded = UIImage::imageWithData(*bytes);
            NSData jpeg = decoded
                              ? UIImageJPEGRepresentation(decoded, exportOptions_->compressionOptions->jpegQuality())
                              : NSData();
            if (jpeg.empty()) return;
            out = jpeg;
            identifier = MQImageFormatType(MQImageFormatType::jpeg).typeIdentifier();
        }
        const fs::path file = folder / ("PasteboardFile_" + safeFileName(exportOptions_->exportFileName) +
                                        MQImageFormatType::fromTypeIdentifier(identifier)->fileExtension());
        if (NSDataWriteToFile(out, file.string()))
            if (auto back = NSDataContentsOfFile(file.string())) {
                out = *back;
                staged = true;
            }
    }
    if (!staged) {
        NSLog("Clipboard staging failed; copying the export bytes as they are");
        out = *bytes;
        identifier = format->typeIdentifier();
    }
    UIPasteboard::generalPasteboard()->setDataForPasteboardType(out, identifier);
    showExportSuccess(1.0);
    incrementSuccessfulExports();
}

void MQExportMediaVC::printImage() {
    auto bytes = editedImageData();
    if (!bytes || !UIPrintInteractionController::canPrintData(*bytes)) return;
    printController_ = UIPrintInteractionController::make();
    printController_->setPrintingItem(*bytes);
    printController_->setJobName(safeFileName(exportOptions_->exportFileName));
    printController_->setDelegate(std::static_pointer_cast<UIPrintInteractionControllerDelegate>(weakSelf().lock()));
    printController_->presentAnimated(true, [](UIPrintInteractionController* c, bool, NSErrorPtr) {
        if (c) c->dismissAnimated(true);
    });
}

void MQExportMediaVC::sendMessage() {
    if (!MFMessageComposeViewController::canSendText()) {
        MQAlertHelper::showAlert(MQAlertHelper::Alerts::noMessageAccount(), sharedController(), nullptr, nullptr);
        return;
    }
    auto composer = std::make_shared<MFMessageComposeViewController>();
    composer->setMessageComposeDelegate(
        std::static_pointer_cast<MFMessageComposeViewControllerDelegate>(weakSelf().lock()));
    auto name = exportFileNameAndExtension();
    if (!name) return;
    const std::string file = name->first + "." + name->second;
    if (mediaType_ == MQMediaType::video) {
        if (movieFormFiles_.empty()) return;
        composer->addAttachmentURL(movieFormFiles_.front(), file);
    } else {
        auto bytes = editedImageData();
        auto format = storedFormat();
        if (!bytes || !format) return;
        composer->addAttachmentData(*bytes, format->typeIdentifier(), file);
    }
    presentViewController(composer, true);
}

void MQExportMediaVC::messageComposeViewController(MFMessageComposeViewController* controller,
                                                   MessageComposeResult result) {
    if (controller) controller->dismissViewControllerAnimated(true);
    if (result == MessageComposeResultSent) incrementSuccessfulExports();
}

void MQExportMediaVC::sendMail() {
    if (!MFMailComposeViewController::canSendMail()) {
        MQAlertHelper::showAlert(MQAlertHelper::Alerts::noMailAccount(), sharedController(), nullptr, nullptr);
        return;
    }
    auto composer = std::make_shared<MFMailComposeViewController>();
    composer->setMailComposeDelegate(std::static_pointer_cast<MFMailComposeViewControllerDelegate>(weakSelf().lock()));
    composer->setSubject(exportOptions_->exportMailSubject);
    auto name = exportFileNameAndExtension();
    if (!name) return;
    const std::string file = name->first + "." + name->second;
    if (mediaType_ == MQMediaType::video) {
        if (movieFormFiles_.empty() || !movieForm_) return;
        auto bytes = NSDataContentsOfFile(movieFormFiles_.front().path());
        if (!bytes) return;
        composer->addAttachmentData(*bytes, movieForm_->mimeType(), file);
    } else {
        auto bytes = editedImageData();
        auto format = storedFormat();
        if (!bytes || !format) return;
        composer->addAttachmentData(*bytes, format->mimeType(), file);
    }
    mailComposer_ = composer;
    presentViewController(composer, true);
}

void MQExportMediaVC::mailComposeController(MFMailComposeViewController* controller, MFMailComposeResult result,
                                            NSErrorPtr) {
    if (controller) controller->dismissViewControllerAnimated(true);
    if (result == MFMailComposeResultSent) incrementSuccessfulExports();
}

bool MQExportMediaVC::isInstagramAvailable() const {
    return UIApplication::sharedApplication()->canOpenURL(NSURL::URLWithString("instagram://app"));
}

void MQExportMediaVC::shareToInstagram() {
    if (!isInstagramAvailable()) {
        if (auto icon = firstIcon(MQExportMediaOptionType::instagram)) presentShareSheet(icon);
        return;
    }
    auto weak = weakSelf();
    withLibraryPermission([weak] {
        if (auto self = weak.lock()) self->saveMediaToLibrary(true);
    });
}

void MQExportMediaVC::openInstagram(const std::optional<std::string>& localIdentifier) {
    if (!localIdentifier) return;
    NSURL url = NSURL::URLWithString("instagram://library?LocalIdentifier=" + *localIdentifier);
    if (url.isValid()) {
        auto* app = UIApplication::sharedApplication();
        if (app->canOpenURL(url)) app->openURL(url);
        incrementSuccessfulExports();
    }
}

std::string MQExportMediaVC::safeFileName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) out += (c == '/' || c == '\\' || c < 0x20) ? '-' : char(c);
    size_t start = out.find_first_not_of(". ");
    out = start == std::string::npos ? std::string() : out.substr(start);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    return out.empty() ? "Export" : out;
}

std::optional<std::pair<std::string, std::string>> MQExportMediaVC::exportFileNameAndExtension() const {
    const std::string name = safeFileName(exportOptions_->exportFileName);
    if (mediaType_ == MQMediaType::video) {
        auto control = videoExportTypeSegmentControl.lock();
        const long index = control ? control->selectedSegmentIndex() : 0;
        if (index < 0 || size_t(index) >= availableVideoExportTypes.size()) return std::nullopt;
        return std::make_pair(name, availableVideoExportTypes[size_t(index)].fileExtension());
    }
    auto format = storedFormat();
    if (!format) return std::nullopt;
    return std::make_pair(name, format->fileExtension());
}

std::optional<NSURL> MQExportMediaVC::writeExportFile() {
    MQFileHelper::FileDirectoryType(MQFileHelper::FileDirectoryType::temporaryExportMediaView).remove();
    auto bytes = editedImageData();
    auto name = exportFileNameAndExtension();
    if (!bytes || !name) return std::nullopt;
    auto url =
        MQFileHelper::getFileURL(MQFileHelper::FileDirectoryType::temporaryExportMediaView, name->first, name->second);
    if (!url) return std::nullopt;
    NSData out = *bytes;
    if (exportOptions_->photoMetadata) {
        auto format = storedFormat();
        if (!format) return std::nullopt;
        out = MQImageHelper::addMetadata(out, *exportOptions_->photoMetadata, *format);
    }
    // Written beside and renamed into place, so a reader never sees half a file.
    const std::string partial = url->path() + ".partial";
    if (!NSDataWriteToFile(out, partial)) return std::nullopt;
    std::error_code ec;
    std::filesystem::rename(partial, url->path(), ec);
    if (ec) return std::nullopt;
    return url;
}

void MQExportMediaVC::showExportProgress() {
    progressShown_ = true;
    auto controls = bottomControlsView.lock();
    auto save = saveToPhotoLibraryButton.lock();
    // An overlay taken down before these hidings end must not leave the controls hidden.
    auto weak = weakSelf();
    for (auto v : {std::static_pointer_cast<UIView>(controls), std::static_pointer_cast<UIView>(save)}) {
        if (!v) continue;
        std::weak_ptr<UIView> weakView = v;
        MQAnimationHelper::hideViewAndScale(v, CGAffineTransformMakeScale(0.1, 0.1), 0.2, 0, [weak, weakView] {
            auto self = weak.lock();
            auto view = weakView.lock();
            if (self && view && !self->progressShown_) {
                view->setTransform(CGAffineTransformIdentity);
                view->setHidden(false);
            }
        });
    }
    if (auto overlay = exportLoadingProgressView.lock()) {
        overlay->setAlpha(0);
        overlay->setTransform(CGAffineTransformMakeScale(2, 2));
        overlay->setHidden(false);
        overlay->updateDisplayType();
        MQAnimationHelper::showViewAndScale(overlay, CGAffineTransformIdentity, 0.35, 0);
        if (auto title = overlay->titleLabel.lock())
            UIView::animateWithDuration(
                0.75, 0,
                UIViewAnimationOptionRepeat | UIViewAnimationOptionAutoreverse | UIViewAnimationOptionCurveEaseOut,
                [title] { title->setAlpha(0.6); });
    }
}

void MQExportMediaVC::hideExportProgress() {
    progressShown_ = false;
    if (auto overlay = exportLoadingProgressView.lock()) {
        auto weak = weakSelf();
        std::weak_ptr<UIView> weakOverlay = overlay;
        MQAnimationHelper::hideViewAndScale(overlay, CGAffineTransformMakeScale(2, 2), 0.2, 0, [weak, weakOverlay] {
            auto self = weak.lock();
            auto view = weakOverlay.lock();
            if (self && view && self->progressShown_) {
                view->setTransform(CGAffineTransformIdentity);
                view->setHidden(false);
            } else if (auto overlay = self && view ? self->exportLoadingProgressView.lock() : nullptr) {
                if (auto spinner = overlay->activityIndicatorView.lock()) spinner->stopAnimating();
            }
        });
        if (auto title = overlay->titleLabel.lock()) {
            title->layer()->removeAllAnimations();
            title->setAlpha(1);
        }
        overlay->reset();
    }
    for (auto v : {std::static_pointer_cast<UIView>(bottomControlsView.lock()),
                   std::static_pointer_cast<UIView>(saveToPhotoLibraryButton.lock())}) {
        if (!v) continue;
        v->setAlpha(0);
        v->setTransform(CGAffineTransformMakeScale(0.1, 0.1));
        v->setHidden(false);
        MQAnimationHelper::showViewAndScale(v, CGAffineTransformIdentity, 0.35, 0);
    }
}

void MQExportMediaVC::showExportSuccess(double hideAfter) {
    auto panel = exportSuccessContainerView.lock();
    if (!panel || !panel->isHidden()) return;
    hapticEngine_.success();
    panel->setTransform(CGAffineTransformMakeScale(0.1, 0.1));
    panel->setHidden(false);
    std::weak_ptr<UIView> weak = panel;
    UIView::animateWithDuration(
        0.15, 0, UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionAllowAnimatedContent,
        [weak] {
            if (auto p = weak.lock()) {
                p->setTransform(CGAffineTransformIdentity);
                p->setAlpha(1);
            }
        },
        [weak, hideAfter](bool) {
            UIView::animateWithDuration(
                0.2, hideAfter, 0,
                [weak] {
                    if (auto p = weak.lock()) {
                        p->setTransform(CGAffineTransformMakeScale(0.1, 0.1));
                        p->setAlpha(0);
                    }
                },
                [weak](bool) {
                    if (auto p = weak.lock()) {
                        p->setHidden(true);
                        p->setAlpha(1);
                    }
                });
        });
}

void MQExportMediaVC::incrementSuccessfulExports() { countSuccess(); }

// ---- preparation ----

void MQExportMediaVC::prepareImageData() {
    if (image_) {
        NSData jpeg = UIImageJPEGRepresentation(image_, 0.9);
        imageData_ = jpeg.empty() ? nullptr : std::make_shared<const NSData>(std::move(jpeg));
    } else if (!imageData_) {
        if (!imageURL_) return;
        auto read = NSDataContentsOfFile(imageURL_->path());
        imageData_ = read ? std::make_shared<const NSData>(std::move(*read)) : nullptr;
    }
    if (imageData_) {
        auto format = MQImageHelper::getImageFormat(MQImageSourceType::data(imageData_));
        setEdited({imageData_, format, MQImageExportSizeType(MQImageExportSizeType::original)}, ++requestTicket_);
    }
    auto weak = weakSelf();
    onMain([weak] {
        if (auto self = weak.lock()) self->loadPreviewImage();
    });
}

void MQExportMediaVC::prepareExportImageData(std::function<void()> completion, bool refreshPreview) {
    // Everything the background step reads is taken here, on the main thread.
    const unsigned long ticket = ++requestTicket_;
    auto format = storedFormat();
    auto size = storedSize();
    // The still's bytes are shared with the worker, never copied: they are not changed once
    // handed over.
    std::shared_ptr<const NSData> originalBytes = !image_ ? imageData_ : nullptr;
    const std::shared_ptr<UIImage> image = image_;
    const std::optional<NSURL> url = imageURL_;
    const bool custom = requiresCustomExportRender;
    const double heicQ = exportOptions_->compressionOptions->heicQuality();
    const double jpegQ = exportOptions_->compressionOptions->jpegQuality();
    auto weak = weakSelf();
    ++pendingPreparations_;
    dispatch_async(background(), [=] {
        auto finish = [&](std::optional<EditedImage> result) {
            auto self = weak.lock();
            if (!self) return;
            if (result) self->setEdited(*result, ticket);
            if (completion) completion();
            if (refreshPreview && result && result->data && ticket == self->requestTicket_.load())
                if (auto decoded = UIImage::imageWithData(*result->data))
                    onMain([weak, decoded] {
                        if (auto s = weak.lock()) s->setPreviewImage(decoded);
                    });
            --self->pendingPreparations_;
        };
        std::optional<MQImageSourceType> source;
        if (image)
            source = MQImageSourceType::image(image);
        else if (originalBytes)
            source = MQImageSourceType::data(originalBytes);
        else if (url)
            source = MQImageSourceType::url(*url);
        if (!weak.lock() || !source || !format || !size) return finish(std::nullopt);
        const auto full = MQImageHelper::uprightPixelSize(*source);
        if (!full) return finish(std::nullopt);
        // A size is a limit: a still within it is written at its own size, never enlarged.
        const CGSize target = MQImageHelper::exportPixelSize(*full, custom ? std::nullopt : size->sizeLimit());
        if (target == *full && MQImageHelper::getImageFormat(*source) == format) {
            // Its own size in the source's own format: the source's bytes, unchanged.
            if (originalBytes) return finish(EditedImage{originalBytes, format, size});
            if (source->kind() == MQImageSourceType::Kind::url)
                if (auto bytes = NSDataContentsOfFile(source->urlValue().path()))
                    return finish(EditedImage{std::make_shared<const NSData>(std::move(*bytes)), format, size});
        }
        // Re-encoded stills are written upright (orientation 1) and keep the photo's metadata.
        auto upright = MQImageHelper::uprightImage(*source, target);
        if (!upright) return finish(std::nullopt);
        Plist properties = MQImageHelper::carriedMetadata(*source, target);
        if (*format == MQImageFormatType::heic)
            properties.setObject(Plist(heicQ), kCGImageDestinationLossyCompressionQuality);
        else if (*format == MQImageFormatType::jpeg)
            properties.setObject(Plist(jpegQ), kCGImageDestinationLossyCompressionQuality);
        MQImageHelper helper;
        const MQImageSourceType toEncode = MQImageSourceType::image(upright);
        std::optional<NSData> encoded;
        try {
            helper.createImageData(toEncode, properties, *format, [&](const std::optional<NSData>& d) { encoded = d; });
        } catch (const MQCreateImageDataError& e) {
            NSLog("Export encoding failed (%d)", int(e.code()));
        }
        if (!encoded || encoded->empty()) return finish(std::nullopt);
        finish(EditedImage{std::make_shared<const NSData>(std::move(*encoded)), format, size});
    });
}

void MQExportMediaVC::updateMedia(const MQMediaData& mediaData) {
    switch (mediaData.kind()) {
    case MQMediaData::Kind::imageUIImage: image_ = mediaData.image(); break;
    case MQMediaData::Kind::imageURL: imageURL_ = mediaData.url(); break;
    case MQMediaData::Kind::imageData: imageData_ = mediaData.sharedData(); break;
    case MQMediaData::Kind::videoURL: return;
    }
    assetSize_.reset();
    prepareImageData();
    prepareExportImageData(nullptr, false);
}

void MQExportMediaVC::loadPreviewImage() {
    auto preview = previewImageView.lock();
    if (!preview || !editedImageIsPresent()) return;
    // Reading the bytes' size and shrinking or decoding them all happen on a worker: the bytes are
    // a full-size still, and even copying them is more than a frame's worth of main-thread time.
    const CGSize bounds = preview->bounds().size;
    auto weak = weakSelf();
    ++pendingPreparations_;
    dispatch_async(background(), [weak, bounds] {
        auto decoded = [&]() -> std::shared_ptr<UIImage> {
            std::shared_ptr<const NSData> bytes;
            if (auto self = weak.lock()) bytes = self->editedBytes();
            if (!bytes) return nullptr;
            auto size = encodedImageSize(bytes);
            if (!size) return nullptr;
            if (!MQImageHelper::isResizeNeeded(*size, bounds)) return UIImage::imageWithData(*bytes);
            const CGFloat limit = MQImageHelper::getMaxSizeLimitForResize(bounds);
            if (limit <= 0) return nullptr;
            MQImageHelper helper;
            std::optional<NSData> small;
            try {
                helper.resizeImageUsingImageIO(MQImageSourceType::data(bytes), limit, true, false,
                                               [&](const std::optional<NSData>& d) { small = d; });
            } catch (const MQCreateImageDataError&) {}
            return small ? UIImage::imageWithData(*small) : nullptr;
        }();
        if (decoded)
            onMain([weak, decoded] {
                if (auto self = weak.lock()) self->setPreviewImage(decoded);
            });
        if (auto self = weak.lock()) --self->pendingPreparations_;
    });
}

void MQExportMediaVC::setPreviewImage(const std::shared_ptr<UIImage>& image) {
    if (auto a = previewActivityIndicatorView.lock()) a->stopAnimating();
    auto preview = previewImageView.lock();
    if (!preview) return;
    if (preview->image()) {
        preview->setImage(image);
        return;
    }
    const double fade = exportOptions_->animationTimeForImagePreviewFadeIn;
    std::weak_ptr<UIImageView> weakPreview = preview;
    UIView::transitionWithView(preview, fade, UIViewAnimationOptionTransitionCrossDissolve, [weakPreview, image] {
        if (auto p = weakPreview.lock()) p->setImage(image);
    });
    if (auto shadow = shadowView.lock()) {
        std::weak_ptr<UIView> weakShadow = shadow;
        const bool small = sheetSize == SheetSize::small;
        UIView::transitionWithView(shadow, std::max(0.0, fade - 0.05),
                                   UIViewAnimationOptionTransitionCrossDissolve |
                                       UIViewAnimationOptionAllowUserInteraction |
                                       UIViewAnimationOptionAllowAnimatedContent,
                                   [weakShadow, small] {
                                       if (auto s = weakShadow.lock()) s->setHidden(small);
                                   });
    }
}

// ---- movie ----

void MQExportMediaVC::setupVideoPlayer(const NSURL& url) {
    // Opening the file and reading its track table take longer than a frame of the
    // screen: they are done on a worker, as the asset's asynchronous key loading does.
    auto asset = AVURLAsset::URLAssetWithURL(url);
    auto weak = weakSelf();
    ++pendingPreparations_;
    asset->loadValuesAsynchronouslyForKeys({"playable", "tracks", "duration"}, [weak, asset] {
        onMain([weak, asset] {
            auto self = weak.lock();
            if (!self) return;  // closed meanwhile: nothing is made
            self->playerAssetLoaded(asset);
            --self->pendingPreparations_;
        });
    });
}

void MQExportMediaVC::playerAssetLoaded(const std::shared_ptr<AVAsset>& asset) {
    if (!assetSize_) assetSize_ = MQVideoHelper::getResolution(asset);
    avPlayerItem_ = AVPlayerItem::playerItemWithAsset(asset);
    avQueuePlayer_ = AVQueuePlayer::queuePlayerWithItems({});
    avPlayerLooper_ = AVPlayerLooper::playerLooperWithPlayer(avQueuePlayer_, avPlayerItem_);
    avPlayerLayer_ = AVPlayerLayer::playerLayerWithPlayer(avQueuePlayer_);
    avPlayerLayer_->setVideoGravity(AVLayerVideoGravityResizeAspect);
    avQueuePlayer_->setMuted(audioSwitched_ ? !isAudioExportON_ : exportOptions_->isAudioForVideoPreviewMuted);
    if (auto preview = previewImageView.lock()) preview->layer()->addSublayer(avPlayerLayer_);
    if (auto a = previewActivityIndicatorView.lock()) a->stopAnimating();
    if (!isViewLoaded()) return;
    layoutPreview();
    updatePlayerLayerFrame();
    // The sheet may have reached its large height while the movie was being opened.
    if (sheetSize == SheetSize::large) avQueuePlayer_->play();
}

void MQExportMediaVC::updatePlayerLayerFrame() {
    auto preview = previewImageView.lock();
    if (!preview || !avPlayerLayer_) return;
    const CGRect b = preview->bounds();
    if (b.size.width > 0 && b.size.height > 0) avPlayerLayer_->setFrame(b);
}

void MQExportMediaVC::toggleAudio() {
    isAudioExportON_ = !isAudioExportON_;
    audioSwitched_ = true;
    if (auto b = audioButton.lock())
        b->setImage(UIImage::systemImageNamed(isAudioExportON_ ? "speaker.wave.2" : "speaker.slash",
                                              UIImageSymbolConfiguration::configurationWithPointSize(
                                                  17, UIImageSymbolWeightMedium, UIImageSymbolScaleMedium)),
                    UIControlStateNormal);
    if (avQueuePlayer_) avQueuePlayer_->setMuted(!isAudioExportON_);
}

void MQExportMediaVC::togglePlayback() {
    if (avQueuePlayer_) {
        if (avQueuePlayer_->timeControlStatus() == AVPlayerTimeControlStatusPaused)
            avQueuePlayer_->play();
        else
            avQueuePlayer_->pause();
    }
    if (exportOptions_->isHapticForVideoPreviewTapOn) hapticEngine_.soft();
}

void MQExportMediaVC::videoExportTypeChanged(long index) {
    if (index < 0 || size_t(index) >= availableVideoExportTypes.size()) return;
    const auto form = availableVideoExportTypes[size_t(index)];
    for (auto& icon : allShareIconViews_) {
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

void MQExportMediaVC::appDidEnterBackground() {
    if (mediaType_ != MQMediaType::video) return;
    isVideoPlayerPlaying_ = !avQueuePlayer_ || (avQueuePlayer_->rate() != 0 && !avQueuePlayer_->error());
    if (avQueuePlayer_) avQueuePlayer_->pause();
}

void MQExportMediaVC::appWillEnterForeground() {
    if (mediaType_ == MQMediaType::video && isVideoPlayerPlaying_ && avQueuePlayer_) avQueuePlayer_->play();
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
