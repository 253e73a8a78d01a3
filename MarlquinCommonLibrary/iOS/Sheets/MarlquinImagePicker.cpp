/*
 * Offers the sources of an image on an action sheet and turns the user's choice into one image for
 * the client. The camera, the system picker, a paste and a tapped recent photo all lead to
 * finishWithImage, which may ask about a large image, scales it off the main thread and hands it
 * over on the main thread. askingForImage_ marks an open request, and a second request while it is
 * set closes the first. Work that outlives a call holds the picker weakly and locks it again on
 * the main thread, where the shared state is read and written.
 */
#include "MarlquinImagePicker.h"

#include "MQPhotosHelperPrevious.h"
#include "MQSheetSupport.h"
#include "MarlquinImageUtilities.h"

#include <AVFoundation/UIImagePickerCamera.h>
#include <AssetsLibrary/ALAssetsLibrary.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSUserDefaults.h>
#include <ImageIO/CGImageSource.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHFetchOptions.h>
#include <Photos/PHImageManager.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UIWindow.h>

#include <cmath>

using mqsheets::isPad;
using mqsheets::text;

namespace {
// Names the stored setting. Changing the string would make users lose their remembered flash mode.
const std::string kCameraFlashModeKey = "CameraFlashMode";
// Bounds both the library fetch and the loop that requests thumbnails.
constexpr size_t kRecentPhotoCount = 100;
}  // namespace

// Setup is a second step because it calls shared_from_this, which works only once a shared_ptr
// owns the object and so cannot be called from the constructor. The constructor is called with new
// here, as make_shared could not reach a private one.
std::shared_ptr<MarlquinImagePicker> MarlquinImagePicker::initWithViewController(UIViewController* controller) {
    auto picker = std::shared_ptr<MarlquinImagePicker>(new MarlquinImagePicker(controller));
    picker->setupPHPicker();
    return picker;
}

void MarlquinImagePicker::setupPHPicker() {
    // The system photo picker, with this sheet as its delegate.
    phPicker_ = std::make_shared<MQSystemPHPicker>();
    phPicker_->setupPicker();
    phPicker_->setDelegate(std::static_pointer_cast<MQSystemPHPickerVCDelegate>(shared_from_this()));
}

MarlquinImagePicker::MarlquinImagePicker(UIViewController* controller) : viewController_(controller) {
    // The camera item takes its pictures through the capture layer's camera screen.
    UIImagePickerControllerInstallCaptureCamera();
    // An integer that was never stored reads as 0, which is the automatic flash mode.
    cameraFlashMode_ = NSUserDefaults::standardUserDefaults().integerForKey(kCameraFlashModeKey);
}

MarlquinImagePicker::~MarlquinImagePicker() = default;

// Relies on phPicker_, which exists once initWithViewController has returned.
void MarlquinImagePicker::updateUserInterfaceStyle(UIUserInterfaceStyle style) {
    phPicker_->updateUserInterfaceStyle(style);
}

// A null pasteboard counts as having no image. The check fetches the image itself, so content of
// other kinds does not enable Paste.
bool MarlquinImagePicker::pasteboardContainsValidImage(UIPasteboard* pasteboard) {
    return pasteboard && pasteboard->image() != nullptr;
}

// The pointer is borrowed. Use it at once and don't store it.
UIViewController* MarlquinImagePicker::topMostController() { return UITopMostController().get(); }

void MarlquinImagePicker::askForImageWithDelegate(const std::shared_ptr<MarlquinImagePickerDelegate>& delegate,
                                                  const std::shared_ptr<UIBarButtonItem>& item) {
    // Works as a toggle: tapping the bar button again while a request is open closes it and starts
    // nothing new. The delegate and item passed with that second call are ignored.
    if (askingForImage_) {
        abortAskForImage();
        return;
    }
    delegate_ = delegate;
    item_ = item;
    askingForImage_ = true;
    sheet_ = MQIconActionSheetViewController::make();
    sheet_->setDelegate(std::static_pointer_cast<MQIconActionSheetViewControllerDelegate>(shared_from_this()));
    if (delegate)
        if (auto tint = delegate->currentTintColor()) sheet_->view()->setTintColor(tint);
    // Reading the view makes it load, so it exists before the client and the code below add
    // sections, even when no tint colour was set.
    sheet_->view();
    bool hasCamera = UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera);
    // The client's buttons come first. The divider is added only when the client reports that it
    // added something, so an unchanged sheet does not start with a stray line.
    if (delegate && delegate->setCustomButtonsForSheet(this, sheet_.get()))
        MQActionSheetSectionDivider::initAndAppendToActionSheet(sheet_.get());

    // The old row belongs to an earlier sheet. Without photo permission no new one is made, and
    // the null tells later code that this sheet has no recent photos.
    recentRow_.reset();
    if (MQPhotosHelperPrevious::hasPhotosPermissions()) {
        MQActionSheetSectionLabel::initWithText(text("Recent Photos"), sheet_.get());
        recentRow_ = MQIconActionSheetSectionButtonRow::initAndAppendToActionSheet(sheet_.get());
        recentRow_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        MQActionSheetSectionDivider::initAndAppendToActionSheet(sheet_.get());
        recentIndicator_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleLarge);
        recentIndicator_->setColor(UIColor::colorWithWhite(0, 0.15));
        recentIndicator_->setCenter(
            CGPointMake(recentRow_->bounds().size.width / 2, recentRow_->bounds().size.height / 2));
        recentRow_->addSubview(recentIndicator_);
        recentIndicator_->startAnimating();
        // Returns at once. The thumbnails arrive through the main queue, so none can be added
        // before this method has finished building the sheet.
        loadRecentPhotos();
    }
    auto row = MQIconActionSheetSectionButtonRow::initAndAppendToActionSheet(sheet_.get());
    row->setUsePaging(true);
    row->centerButtonsInRow = true;
    row->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // Falls back to a button with an empty 60 by 60 image area when the icon cannot be found, so
    // the choice stays available with its label. Labels are localised here, so pass the
    // untranslated text.
    auto add = [&](const std::string& label, const std::string& icon) {
        auto image = mqsheets::frameworkImage(icon);
        return image ? row->makeNewButtonWithLabel(text(label), image)
                     : row->makeNewButtonWithLabel(text(label), row->buttonWidth(), CGSizeMake(60, 60));
    };
    photoLibraryButton_ = add("Photo Library", "ImportFilmRoll_iOS9.png");
    cameraButton_ = add("Camera", "ImportCamera_iOS9.png");
    // Unavailable choices are disabled and not left out, which keeps the row at three buttons in
    // the same places.
    cameraButton_->setEnabled(hasCamera);
    clipboardButton_ = add("Paste", "ImportClipboard_iOS9.png");
    // Checked once, when the sheet opens. pasteImageFromClipboard reads the pasteboard again,
    // since its content may have changed by then.
    clipboardButton_->setEnabled(pasteboardContainsValidImage(UIPasteboard::generalPasteboard()));

    sheet_->showFromBarButtonItem(item, viewController_);
}

// Closes whichever of the camera, the sheet and the popover is open. It may be called when none
// is.
void MarlquinImagePicker::abortAskForImage() {
    askingForImage_ = false;
    if (camera_ && camera_->presentingViewController()) camera_->dismissViewControllerAnimated(true);
    if (sheet_) sheet_->dismiss();
    if (popover_) {
        popover_->dismissPopoverAnimated(false);
        // UIKit does not notify the delegate when a popover is dismissed from code, so its
        // clean-up is called by hand. That call has to come before the reset, because it passes
        // the popover along.
        popoverControllerDidDismissPopover(popover_.get());
        popover_.reset();
    }
}

// ---- recent photos ----

void MarlquinImagePicker::loadRecentPhotos() {
    std::weak_ptr<MarlquinImagePicker> weak = weak_from_this();
    // Identifies the sheet this load is for. It is weak, so the load does not keep a closed sheet
    // alive and can stop when the sheet is gone.
    std::weak_ptr<MQIconActionSheetViewController> sheet = sheet_;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak, sheet] {
        auto self = weak.lock();
        if (!self) return;
        // The cached fetch and the observer belong to the main thread; the fetch itself runs here.
        std::shared_ptr<PHFetchResult<PHAsset>> results;
        // Waits for the main thread, so the lambda may capture locals by reference. This is valid
        // only because the surrounding block runs on a background queue; the same call made from
        // the main thread would deadlock.
        dispatch_sync(dispatch_get_main_queue(), [&] {
            results = self->results_;
            // Registers once per picker, and only when a fetch is needed. From then on
            // photoLibraryDidChange clears the cached result.
            if (!results && !self->observingLibrary_) {
                PHPhotoLibrary::sharedPhotoLibrary()->registerChangeObserver(
                    std::static_pointer_cast<PHPhotoLibraryChangeObserver>(self));
                self->observingLibrary_ = true;
            }
        });
        if (!results) {
            PHFetchOptions options;
            // Descending by creation date, so that the fetch limit keeps the newest photos and not
            // the oldest.
            options.sortDescriptors = {NSSortDescriptor::sortDescriptorWithKey("creationDate", false)};
            options.fetchLimit = kRecentPhotoCount;
            results = PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image, options);
        }
        dispatch_sync(dispatch_get_main_queue(), [&] {
            // Another load may have stored its result in the meantime; the first one stays. The
            // spinner stops here, before the first thumbnail is requested.
            if (!self->results_) self->results_ = results;
            if (self->recentIndicator_) self->recentIndicator_->stopAnimating();
        });
        // Lets go of the picker before the long loop, so that requesting up to 100 thumbnails does
        // not keep it alive. The callbacks lock the weak reference again.
        self.reset();
        double scale = UIScreen::mainScreen()->scale();
        size_t n = std::min(results->count(), kRecentPhotoCount);
        for (size_t i = 0; i < n; ++i) {
            // A closed sheet ends the loop, so no more thumbnails are requested for a row nobody
            // sees.
            if (!sheet.lock()) return;
            auto asset = results->objectAtIndex(i);
            PHImageRequestOptions options;
            // High quality delivery gives one result for each request. The handler adds a button
            // for each image it receives, so a quick preview followed by the final image would
            // show the same photo twice.
            options.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
            options.resizeMode = PHImageRequestOptionsResizeMode::exact;
            PHImageManager::defaultManager()->requestImageForAsset(
                asset, CGSizeMake(90 * scale, 90 * scale), PHImageContentMode::aspectFill, options,
                [weak, sheet, asset, scale](const std::shared_ptr<UIImage>& result, const PHImageResultInfo&) {
                    if (!result || !result->CGImage()) return;
                    // Wraps the pixels again with the screen scale: on a 3x screen the 90-point
                    // thumbnail is requested at 270 pixels, and with scale 3 it measures 90 points
                    // again.
                    auto image = UIImage::imageWithCGImage(result->CGImage(), scale, result->imageOrientation());
                    dispatch_async(dispatch_get_main_queue(), [weak, sheet, asset, image] {
                        auto self = weak.lock();
                        auto s = sheet.lock();
                        // The user may have closed the sheet and opened another since the request.
                        // The comparison keeps late thumbnails of the old sheet out of the new
                        // one's row, and the row is null once a choice has been made.
                        if (!self || !s || s != self->sheet_ || !self->recentRow_) return;
                        auto button = self->recentRow_->makeNewButtonWithLabel("", 91, CGSizeMake(90, 90));
                        button->desc = "Recent Photo";
                        // Stored as a PHAssetRef inside a std::any. The cast in
                        // dismissActionSheetWithIconSelected succeeds only for exactly that type,
                        // so change both together, as well as the "Asset" key and the "Recent
                        // Photo" description.
                        button->data["Asset"] = asset;
                        if (auto* view = button->buttonImageViewReference) {
                            // Aspect fill draws past the square for any photo that is not square,
                            // so the overflow has to be cut off.
                            view->setClipsToBounds(true);
                            view->setContentMode(UIViewContentModeScaleAspectFill);
                            view->setImage(image);
                        }
                    });
                });
        }
    });
}

// Photos delivers changes on a queue of its own, hence the hop to the main thread, where results_
// is used. Only the cache is dropped: an open sheet keeps its buttons, and the next load fetches
// anew.
void MarlquinImagePicker::photoLibraryDidChange(const PHChangeRef&) {
    std::weak_ptr<MarlquinImagePicker> weak = weak_from_this();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto self = weak.lock()) self->results_.reset();
    });
}

// Loads the tapped photo in full. The client is told before the request starts, since the wait can
// be long, and hears either an error or, through finishWithImage, the image.
void MarlquinImagePicker::loadRecentPhoto(const PHAssetRef& asset) {
    auto delegate = delegate_.lock();
    if (delegate) delegate->imagePickerIsLoadingImage(this);
    PHImageRequestOptions options;
    options.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
    options.resizeMode = PHImageRequestOptionsResizeMode::exact;
    // The original may exist only in iCloud, and without this the request could not download it.
    options.networkAccessAllowed = true;
    std::weak_ptr<MarlquinImagePicker> weak = weak_from_this();
    PHImageManager::defaultManager()->requestImageForAsset(
        asset, PHImageManagerMaximumSize, PHImageContentMode::aspectFit, options,
        [weak, asset](const std::shared_ptr<UIImage>& result, const PHImageResultInfo& info) {
            dispatch_async(dispatch_get_main_queue(), [weak, asset, result, info] {
                auto self = weak.lock();
                if (!self) return;
                if (info.error) {
                    if (auto d = self->delegate_.lock()) d->imagePickerCouldNotLoadImage(self.get(), info.error);
                    return;
                }
                // A degraded result is only a preview. Passing it on would deliver a small image
                // first and the real one after it.
                if (!result || info.resultIsDegraded || !result->CGImage()) return;
                // Scale 1 makes points equal pixels: a 4032 by 3024 photo reports that size, and
                // finishWithImage compares it with the client's limit.
                self->finishWithImage(UIImage::imageWithCGImage(result->CGImage(), 1.0, result->imageOrientation()),
                                      nullptr, asset);
            });
        });
}

// ---- icons ----

bool MarlquinImagePicker::dismissActionSheetWithIconSelected(MQIconActionSheetSectionButton* button,
                                                             MQIconActionSheetViewController*) {
    // Holds the picker to the end of the method, as the client's callbacks may release the last
    // outside reference to it.
    auto keep = shared_from_this();
    LogDebug("%s(%d): Selected: %s (notified via delegate callback)", "MarlquinImagePicker.cpp", __LINE__,
             button->desc.c_str());
    // Built-in buttons are recognised by identity, so translated labels don't matter. Recent
    // photos are made on the fly and are recognised by their description; whatever remains is the
    // client's own icon.
    if (button == photoLibraryButton_.get()) {
        chooseImageFromPhotoLibraryFromBarButtonItem(item_);
    } else if (button == cameraButton_.get()) {
        takePhotoWithCamera();
    } else if (button == clipboardButton_.get()) {
        pasteImageFromClipboard();
    } else if (button->desc == "Recent Photo") {
        auto found = button->data.find("Asset");
        if (found != button->data.end())
            if (auto* asset = std::any_cast<PHAssetRef>(&found->second)) loadRecentPhoto(*asset);
    } else {
        askingForImage_ = false;
        auto d = delegate_.lock();
        if (d && d->respondsToIconSelected())
            d->iconSelected(this, button);
        else
            NSLog("%s(%d): %s", "MarlquinImagePicker.cpp", __LINE__, "Unknown icon!");
    }
    askingForImage_ = false;
    // Released only after the choice has been handled, because the iPad popover takes its width
    // from the sheet. Clearing the row also turns away thumbnails that are still on their way.
    sheet_.reset();
    recentRow_.reset();
    return true;
}

// The request ends without an image: the client hears imagePickerDidDismiss, not
// imagePickerDidGetImage.
void MarlquinImagePicker::actionSheetDidDismiss(MQActionSheetViewController*) {
    LogDebug("%s(%d): Nothing selected (notified via delegate callback)", "MarlquinImagePicker.cpp", __LINE__);
    askingForImage_ = false;
    if (auto d = delegate_.lock()) d->imagePickerDidDismiss(this);
    sheet_.reset();
    recentRow_.reset();
}

void MarlquinImagePicker::chooseImageFromPhotoLibraryFromBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item) {
    if (isPad()) {
        auto content = phPicker_->pickerVC();
        // As wide as the sheet it follows, or 360 points when there is none, and 80 percent of the
        // screen height: 819.2 points on a screen 1024 points high.
        CGSize size = CGSizeMake(sheet_ ? sheet_->view()->frame().size.width : 360,
                                 UIScreen::mainScreen()->bounds().size.height * 0.8);
        content->setPreferredContentSize(size);
        popover_ = UIPopoverController::initWithContentViewController(content);
        popover_->setPopoverContentSize(size);
        popover_->setDelegate(std::static_pointer_cast<UIPopoverControllerDelegate>(shared_from_this()));
        if (item) popover_->presentPopoverFromBarButtonItem(item, UIPopoverArrowDirectionAny, true);
        return;
    }
    phPicker_->openWithTargetVC(viewController_);
}

void MarlquinImagePicker::takePhotoWithCamera() {
    // Comes before the availability check, so that a user who refused camera access gets an
    // explanation and not a button that does nothing.
    if (MQPhotosHelperPrevious::hasDeniedVideoPermissions()) {
        MQPhotosHelperPrevious::showPermissionAlertForFeature("camera");
        return;
    }
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera)) return;
    camera_ = std::make_shared<UIImagePickerController>();
    // The source type has to be set before the flash mode, because camera settings apply only to a
    // picker whose source is the camera.
    camera_->setSourceType(UIImagePickerControllerSourceTypeCamera);
    camera_->setDelegate(std::static_pointer_cast<UIImagePickerControllerDelegate>(shared_from_this()));
    camera_->setCameraFlashMode(UIImagePickerControllerCameraFlashMode(cameraFlashMode_));
    camera_->setModalPresentationStyle(UIModalPresentationOverCurrentContext);
    if (viewController_) viewController_->presentViewController(camera_, true);
}

// The pasted image has no library asset, so it is passed on without one and no file name is
// recorded for it.
void MarlquinImagePicker::pasteImageFromClipboard() {
    askingForImage_ = false;
    auto image = UIPasteboard::generalPasteboard()->image();
    if (image) {
        finishWithImage(image, nullptr, nullptr);
        return;
    }
    showAlertWithTitle("Error loading content", "Paste a valid image or URL", {{"OK", nullptr}});
}

void MarlquinImagePicker::showAlertWithTitle(const std::string& title, const std::string& message,
                                             std::vector<std::pair<std::string, std::function<void()>>> buttons) {
    auto alert = UIAlertController::alertControllerWithTitle(title, message, UIAlertControllerStyleAlert);
    for (auto& [name, block] : buttons) {
        // The alert outlives this call, so the action needs its own copy of the block. The
        // parameter it came from is gone when the user taps.
        auto run = block;
        alert->addAction(UIAlertAction::actionWithTitle(name, UIAlertActionStyleDefault, [run](UIAlertAction*) {
            if (run) run();
        }));
        if (!block) break;  // a button without a block ends the list
    }
    // Presented from the topmost controller, since the host may already be covered by another
    // screen and could not present the alert itself.
    if (auto* top = topMostController()) top->presentViewController(alert, true);
}

// ---- results ----

void MarlquinImagePicker::didSelectImageWithImage(const std::shared_ptr<UIImage>& image, const PHAssetRef& asset) {
    askingForImage_ = false;
    finishWithImage(image, nullptr, asset);
}

// For a choice that comes without a library asset. The image is delivered the same way, but
// lastFileName_ stays empty.
void MarlquinImagePicker::didSelectImageWithImage(const std::shared_ptr<UIImage>& image) {
    askingForImage_ = false;
    finishWithImage(image, nullptr, nullptr);
}

void MarlquinImagePicker::storeFlashMode(UIImagePickerController* picker) {
    // Only a camera has a flash mode to remember, so a library picker leaves the stored value
    // alone.
    if (!picker || picker->sourceType() != UIImagePickerControllerSourceTypeCamera) return;
    cameraFlashMode_ = picker->cameraFlashMode();
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setInteger(cameraFlashMode_, kCameraFlashModeKey);
    defaults.synchronize();
}

// Handles a finished picker in three steps: save a new camera picture, close the screen, then load
// the photo. A result with a known asset is requested again from the library at the size the
// client wants; otherwise the image that came with the result is used.
void MarlquinImagePicker::didFinishPickingMediaWithInfo(UIImagePickerController* picker,
                                                        const UIImagePickerInfo& info) {
    auto keep = shared_from_this();
    auto image = info.originalImage;
    if (picker && picker->sourceType() == UIImagePickerControllerSourceTypeCamera) {
        storeFlashMode(picker);
        // A picture just taken exists only in memory, so it is saved to the library. One chosen
        // from the library is there already and would be duplicated.
        if (image) UIImageWriteToSavedPhotosAlbum(image, nullptr);
    }
    askingForImage_ = false;
    // Inside a popover the popover has to be closed, not the picker it contains. It was not
    // presented modally, so dismissing the picker would be the wrong call.
    if (popover_) {
        popover_->dismissPopoverAnimated(true);
        popover_.reset();
    } else if (picker) {
        picker->dismissViewControllerAnimated(true);
    }
    PHAssetRef asset;
    // The photo may have been deleted or be out of reach, in which case the fetch is empty,
    // firstObject is null and the fallback below applies.
    if (!info.assetIdentifier.empty()) {
        auto fetched = PHAsset::fetchAssetsWithLocalIdentifiers({info.assetIdentifier}, {});
        asset = fetched->firstObject();
    }
    if (!asset) {
        LogInfo("%s(%d): No asset URL found; falling back to loading full image.", "MarlquinImagePicker.cpp", __LINE__);
        finishWithImage(image, nullptr, nullptr);
        return;
    }
    auto delegate = delegate_.lock();
    long side = delegate ? delegate->maxImageSizeForImageAsset(this, asset) : 0;
    // Zero or less means that the client sets no limit, so the longer side of the asset is used.
    // The request then asks for a square box with aspect fit: for a 4032 by 3024 asset a limit of
    // 2048 gives 2048 by 1536, and no limit gives the full size.
    if (side <= 0) side = std::max(asset->pixelWidth(), asset->pixelHeight());
    std::weak_ptr<MarlquinImagePicker> weak = weak_from_this();
    // Asks about the asset's full pixel size before anything is loaded. finishWithImage makes its
    // own check later, on the size of the loaded image.
    possiblyShowImageSizeWarningForImageSize(
        CGSizeMake(asset->pixelWidth(), asset->pixelHeight()), [weak, asset, side] {
            auto self = weak.lock();
            if (!self) return;
            if (auto d = self->delegate_.lock()) d->imagePickerWillLoadImage(self.get());
            // Requested off the main thread; the result comes back to it.
            PHImageRequestOptions options;
            options.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
            options.resizeMode = PHImageRequestOptionsResizeMode::exact;
            PHImageManager::defaultManager()->requestImageForAsset(
                asset, CGSizeMake(double(side), double(side)), PHImageContentMode::aspectFit, options,
                [weak, asset, side](const std::shared_ptr<UIImage>& result, const PHImageResultInfo& info) {
                    // Skipping the preview makes sure that finishWithImage runs for the final
                    // result only.
                    if (info.resultIsDegraded) return;
                    auto scaled = result ? MarlquinImageUtilities::scaleAndRotateImage(result, int(side)) : nullptr;
                    dispatch_async(dispatch_get_main_queue(), [weak, asset, scaled] {
                        if (auto self = weak.lock()) self->finishWithImage(scaled, nullptr, asset);
                    });
                });
        });
}

void MarlquinImagePicker::imagePickerControllerDidCancel(UIImagePickerController* picker) {
    auto keep = shared_from_this();
    // The flash setting is kept on cancel too, because the user may have changed it before leaving
    // the camera.
    storeFlashMode(picker);
    askingForImage_ = false;
    if (picker) picker->dismissViewControllerAnimated(true);
}

// Reached from the popover itself and by hand from abortAskForImage. When no image is waiting for
// confirmation, finishWithImage gets null and returns at once, so the client receives nothing.
void MarlquinImagePicker::popoverControllerDidDismissPopover(UIPopoverController*) {
    if (viewController_ && viewController_->presentedViewController())
        viewController_->dismissViewControllerAnimated(false);
    popover_.reset();
    askingForImage_ = false;
    finishWithImage(imageBeingConfirmed_, nullptr, nullptr);
}

// Runs proceed at once, inside this call, when there is no client or it sees no need to warn.
// Otherwise proceed runs when the user taps Use Image, possibly much later, so callers should
// capture weakly. On Cancel it does not run, and the client is not told.
void MarlquinImagePicker::possiblyShowImageSizeWarningForImageSize(CGSize size, std::function<void()> proceed) {
    auto delegate = delegate_.lock();
    if (!delegate || !delegate->shouldWarnForImageSize(this, size)) {
        proceed();
        return;
    }
    showAlertWithTitle(text("Large Image"),
                       text("This image is quite large and might not work correctly. Use it anyway?"),
                       {{text("Use Image"), proceed}, {text("Cancel"), nullptr}});
}

// Common last step for the image sources. A null image ends it silently. Otherwise it notes the
// file name, lets the client warn about the size, and delivers a scaled image on the main thread.
void MarlquinImagePicker::finishWithImage(const std::shared_ptr<UIImage>& image, const ALAssetRef& olderAsset,
                                          const PHAssetRef& asset) {
    if (!image) return;
    auto delegate = delegate_.lock();
    long m = delegate ? delegate->maxImageSizeForImage(this, image) : 0;
    CGSize size = image->size();
    // Without a limit the image's own longer side is used, so a 4032 by 3024 image is passed to
    // the scaling step with 4032. That step still runs, as it deals with the orientation as well
    // as the size.
    if (m <= 0) m = long(std::max(size.width, size.height));
    // A larger original of an older asset is read at the size wanted rather than scaled down.
    const bool fromThumbnail = olderAsset && (size.width > double(m) || size.height > double(m));
    if (fromThumbnail) size = CGSizeMake(double(m), double(m));
    // Cleared first, so that an image without an asset does not keep the name of the one before
    // it. It is set before the image is delivered, so it is in place when the client hears
    // imagePickerDidGetImage.
    lastFileName_.reset();
    if (asset) {
        auto resources = PHAssetResource::assetResourcesForAsset(asset);
        if (!resources.empty()) lastFileName_ = resources[0]->originalFilename();
    }
    std::weak_ptr<MarlquinImagePicker> weak = weak_from_this();
    ALAssetRef thumbnailOf = fromThumbnail ? olderAsset : nullptr;
    possiblyShowImageSizeWarningForImageSize(size, [weak, image, m, thumbnailOf] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->imagePickerWillLoadImage(self.get());
        // Decoding and scaling a large photo would freeze the interface, so this runs on a
        // background queue. The block holds the image itself but the picker only weakly.
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak, image, m, thumbnailOf] {
            auto result = thumbnailOf ? thumbnailForAsset(thumbnailOf, m)
                                      : MarlquinImageUtilities::scaleAndRotateImage(image, int(m));
            dispatch_async(dispatch_get_main_queue(), [weak, result] {
                auto self = weak.lock();
                // A failed scale or read ends here without a callback to the client.
                if (!self || !result) return;
                if (auto d = self->delegate_.lock()) d->imagePickerDidGetImage(self.get(), result);
            });
        });
    });
}

// Makes an upright image whose longer side is at most size pixels from the asset's original file.
// Returns null when the file cannot be read in full or is not an image. It touches no picker
// state, so it can run on a background queue.
std::shared_ptr<UIImage> MarlquinImagePicker::thumbnailForAsset(const ALAssetRef& asset, long size) {
    auto representation = asset ? asset->defaultRepresentation() : nullptr;
    if (!representation || size <= 0) return nullptr;
    // The original file, read piece by piece.
    NSData bytes(size_t(std::max(0LL, representation->size())));
    size_t filled = 0;
    NSErrorPtr error;
    while (filled < bytes.size()) {
        // Reads at most 1 MiB at a time and continues from filled, so short reads are fine. A file
        // of 2.5 MiB takes at least three reads: 1, 1 and 0.5 MiB.
        const size_t got = representation->getBytes(bytes.data() + filled, (long long)filled,
                                                    std::min<size_t>(bytes.size() - filled, size_t(1) << 20), &error);
        // Zero bytes means an error or an early end. Without this exit the loop would never
        // finish.
        if (got == 0) break;
        filled += got;
    }
    // A partly filled buffer is rejected, since a cut-off file could still decode into a damaged
    // picture.
    if (error || filled < bytes.size()) {
        NSLog("%s(%d): MarlquinImagePicker: Error reading asset: %s", "MarlquinImagePicker.cpp", __LINE__,
              error ? error->localizedDescription.c_str() : "the file ended early");
        return nullptr;
    }
    auto source = CGImageSourceCreateWithData(bytes);
    if (!source) {
        NSLog("%s(%d): MarlquinImagePicker: Error reading asset: %s", "MarlquinImagePicker.cpp", __LINE__,
              "not an image");
        return nullptr;
    }
    // The thumbnail is made from the full image, as a small preview embedded in the file could be
    // smaller than asked for. The transform option applies the stored orientation to the pixels,
    // so the UIImage made from them needs none.
    Plist options = Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, true},
                                       {kCGImageSourceThumbnailMaxPixelSize, (long long)size},
                                       {kCGImageSourceCreateThumbnailWithTransform, true}});
    auto thumbnail = CGImageSourceCreateThumbnailAtIndex(source, 0, options);
    return thumbnail ? UIImage::imageWithCGImage(thumbnail) : nullptr;
}

// After a rotation on a phone, fits the row of sources to its new width. On an iPad, or with no
// sheet open, there is nothing to do.
void MarlquinImagePicker::handleTransitionToSize(CGSize) {
    if (isPad() || !sheet_) return;
    // The row of Photo Library, Camera and Paste is the last section.
    for (auto it = sheet_->groupings().rbegin(); it != sheet_->groupings().rend(); ++it) {
        auto row = std::dynamic_pointer_cast<MQIconActionSheetSectionButtonRow>(*it);
        // The search runs from the end of the sheet. The cast filters out labels and dividers, and
        // the recent photos are passed over because that row keeps its own scrolling width.
        if (!row || row.get() == recentRow_.get()) continue;
        auto scroll = row->groupBackingView();
        double oldWidth = scroll->contentSize().width, width = scroll->frame().size.width;
        scroll->setContentSize(CGSizeMake(width, scroll->contentSize().height));
        // A negative offset moves the content to the right, which centres it in a wider row. Going
        // from 320 to 568 points gives (568 - 320) / 2 = 124, so the offset is -124; the
        // conversion to long drops any half point. A row that became narrower keeps its offset.
        if (oldWidth < width) scroll->setContentOffset(CGPointMake(-double(long((width - oldWidth) / 2)), 0), false);
        return;
    }
}
