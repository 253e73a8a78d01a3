/*
 * Presents the system photo picker and hands one chosen image to the delegate. On system 16 or
 * later a first result with an asset identifier is fetched from the library and delivered with its
 * asset; otherwise, or when that fails, the item providers supply the image without one. The
 * picker is built once and reused until refresh(). setupPicker() or refresh() has to come before
 * opening, since they set the picker's delegate. Callbacks hold this object weakly, so a result
 * that arrives after its release is dropped.
 */
#include "MQSystemPHPicker.h"

#include <Dispatch/Dispatch.h>
#include <Photos/PHImageManager.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIViewController.h>
#include <UIKit/UIWindow.h>

#include <cstdlib>
#include <mutex>

MQSystemPHPicker::MQSystemPHPicker() : imageManager_(PHImageManager::defaultManager()) {}

PHPickerViewControllerRef MQSystemPHPicker::makePicker() const {
    // Results carry asset identifiers only when the configuration is made with a photo library;
    // without it the asset route in picker() could not be taken.
    auto configuration = PHPickerConfiguration::withPhotoLibrary(PHPhotoLibrary::sharedPhotoLibrary());
    configuration.filter = PHPickerFilter::anyFilterMatchingSubfilters(
        {PHPickerFilter::imagesFilter(), PHPickerFilter::livePhotosFilter()});
    // Read only while building, so a change of allowMultipleSelection has no effect on an existing
    // picker until refresh().
    configuration.selectionLimit = allowMultipleSelection ? 50 : 1;
    configuration.preferredAssetRepresentationMode = PHPickerConfigurationAssetRepresentationMode::automatic;
    auto picker = PHPickerViewController::make(configuration);
    picker->setOverrideUserInterfaceStyle(userInterfaceStyle_);
    return picker;
}

const PHPickerViewControllerRef& MQSystemPHPicker::pickerVC() {
    // Built on first use, without a delegate.
    if (!pickerVC_) pickerVC_ = makePicker();
    return pickerVC_;
}

// shared_from_this() requires that a shared_ptr already owns this object, so this cannot be called
// from the constructor.
void MQSystemPHPicker::setupPicker() { pickerVC()->setDelegate(shared_from_this()); }

void MQSystemPHPicker::refresh() {
    // A new picker starts with no earlier selection and picks up the current settings, but it also
    // needs the delegate set again.
    pickerVC_ = makePicker();
    pickerVC_->setDelegate(shared_from_this());
}

void MQSystemPHPicker::openWithTargetVC(UIViewController* host) {
    auto picker = pickerVC();
    // Applied again because the cached picker may predate a change of style.
    picker->setOverrideUserInterfaceStyle(userInterfaceStyle_);
    auto windows = UIApplication::sharedApplication()->windows();
    if (!windows.empty() && windows.front()->rootViewController())
        if (auto tint = windows.front()->rootViewController()->view()->tintColor()) picker->view()->setTintColor(tint);
    if (host) host->presentViewController(picker, true);
}

std::shared_ptr<UIPopoverPresentationController> MQSystemPHPicker::getPopoverForiPadWithTargetVC(UIViewController*,
                                                                                                 CGSize size) {
    auto picker = pickerVC();
    // The style must be set before presentationController() is read, because UIKit creates that
    // controller to match the style. Nothing is presented here: the caller sets the popover's
    // anchor and presents it.
    picker->setModalPresentationStyle(UIModalPresentationPopover);
    picker->setPreferredContentSize(size);
    return std::dynamic_pointer_cast<UIPopoverPresentationController>(picker->presentationController());
}

void MQSystemPHPicker::picker(PHPickerViewController* picker, const std::vector<PHPickerResult>& results) {
    // Holds a shared reference until this method returns, so the plain pointer stays valid through
    // the dismissal.
    auto keepPicker = picker ? std::static_pointer_cast<PHPickerViewController>(picker->sharedController()) : nullptr;
    // atoi stops at the first dot: "16.4" gives 16 and passes, "15.7" gives 15 and goes to the
    // item providers.
    bool recentSystem = std::atoi(UIDevice::currentDevice()->systemVersion().c_str()) >= 16;
    if (!results.empty() && results[0].assetIdentifier && recentSystem) {
        const std::string id = *results[0].assetIdentifier;
        // The picker is reused, so without this the photo would still be marked as selected at the
        // next opening. The call exists from system 16 on, hence the version check.
        if (picker) picker->deselectAssetsWithIdentifiers({id});
        PHAssetRef asset;
        auto fetched = PHAsset::fetchAssetsWithLocalIdentifiers({id}, {});
        for (auto& a : fetched->objects()) asset = a;
        // The fetch can come back empty, for example when the app has no access to that photo; the
        // picker's item provider can still supply it.
        if (asset) {
            PHImageRequestOptions options;
            // Asks for the full-quality result rather than a quick preview first.
            options.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
            options.version = PHImageRequestOptionsVersion::current;
            // Lets an original kept only in iCloud be downloaded, so the callback may come long
            // after the picker has closed.
            options.networkAccessAllowed = true;
            options.resizeMode = PHImageRequestOptionsResizeMode::none;
            options.progressHandler = [](double, NSErrorPtr, bool*, const PHImageResultInfo&) {};
            std::weak_ptr<MQSystemPHPicker> weak = weak_from_this();
            imageManager_->requestImageDataAndOrientationForAsset(
                asset, options,
                [weak, asset, results](const std::optional<NSData>& data, const std::string&, int,
                                       const PHImageResultInfo&) {
                    auto self = weak.lock();
                    if (!self) return;
                    auto image = data ? UIImage::imageWithData(*data) : nullptr;
                    // Missing or undecodable data falls back to the providers; the results were
                    // captured by value for this.
                    if (!image) {
                        self->loadFromItemProviders(results);
                        return;
                    }
                    if (auto d = self->delegate()) d->didSelectImageWithImage(image, asset);
                });
        } else {
            loadFromItemProviders(results);
        }
        if (picker) picker->dismissViewControllerAnimated(true);
        return;
    }
    // A cancelled picker also lands here with no results: the delegate hears nothing and the
    // picker closes.
    loadFromItemProviders(results);
    if (picker) picker->dismissViewControllerAnimated(true);
}

void MQSystemPHPicker::loadFromItemProviders(const std::vector<PHPickerResult>& results) {
    // Loads finish on worker threads: the list is guarded, and read once the group is empty.
    struct Loaded {
        std::mutex lock;
        std::vector<std::shared_ptr<UIImage>> images;
    };
    auto loaded = std::make_shared<Loaded>();
    auto group = dispatch_group_create();
    for (auto& result : results) {
        dispatch_group_enter(group);
        // Each enter needs exactly one leave, on this early path as well as in the callback, or
        // the notify block below would never run.
        if (!result.itemProvider || !result.itemProvider->canLoadImage()) {
            dispatch_group_leave(group);
            continue;
        }
        result.itemProvider->loadDataRepresentationForTypeIdentifier(
            "public.image", [loaded, group](std::optional<NSData> data, NSErrorPtr) {
                auto image = data ? UIImage::imageWithData(*data) : nullptr;
                if (image) {
                    std::lock_guard guard(loaded->lock);
                    // Images are listed in the order their loads finish, which need not be the
                    // order of selection.
                    loaded->images.push_back(image);
                }
                dispatch_group_leave(group);
            });
    }
    std::weak_ptr<MQSystemPHPicker> weak = weak_from_this();
    dispatch_group_notify(group, dispatch_get_main_queue(), [weak, loaded] {
        std::shared_ptr<UIImage> first;
        {
            std::lock_guard guard(loaded->lock);
            if (!loaded->images.empty()) first = loaded->images.front();
        }
        // Nothing loaded means no message to the delegate, so it cannot tell a failed load from a
        // cancel.
        if (!first) return;
        dispatch_async(dispatch_get_main_queue(), [weak, first] {
            auto self = weak.lock();
            if (!self) return;
            if (auto d = self->delegate()) d->didSelectImageWithImage(first);
        });
    });
}
