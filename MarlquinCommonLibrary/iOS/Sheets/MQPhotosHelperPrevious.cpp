/*
 * Wraps the photo library, camera permission and the permission alert in static calls that report
 * through blocks. A save encodes the item, writes it to the saved photos, then uses the returned
 * URL to add it to the album. A batch is a chain of such saves, each started from the completion
 * of the one before. Save results arrive on the main queue, while the album and authorization
 * blocks run on whatever queue the library calls back on, so UI work there needs its own hop.
 */
#include "MQPhotosHelperPrevious.h"

#include "MQPhotoAppExportItem.h"
#include "MQSheetSupport.h"

#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVCaptureSettings.h>
#include <AssetsLibrary/ALAssetsLibrary.h>
#include <Dispatch/Dispatch.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHFetchOptions.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UIViewController.h>

void MQPhotosHelperPrevious::assetCollectionForName(const std::string& name,
                                                    std::function<void(PHAssetCollectionRef)> completion) {
    PHFetchOptions options;
    options.setPredicate(PHPredicate::titleEquals(name));
    auto found = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album,
                                                                  PHAssetCollectionSubtype::albumRegular, options);
    if (auto album = found->firstObject()) {
        if (completion) completion(album);
        return;
    }
    // Shared by both blocks below: the change block writes the identifier, and the completion
    // block reads it once the change has ended.
    auto identifier = std::make_shared<std::string>();
    PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
        [name, identifier] {
            auto request = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(name);
            // Inside a change block the album does not exist yet; the placeholder only lends the
            // identifier it will have.
            if (request && request->placeholderForCreatedAssetCollection())
                *identifier = request->placeholderForCreatedAssetCollection()->localIdentifier();
        },
        [completion, identifier](bool success, NSErrorPtr) {
            // Stays null when the change failed or gave no identifier, so the caller still gets
            // its one answer.
            PHAssetCollectionRef album;
            if (success && !identifier->empty())
                album = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({*identifier})->firstObject();
            if (completion) completion(album);
        });
}

bool MQPhotosHelperPrevious::hasPhotosPermissions() {
    // Reads the current status without prompting; a user who was never asked counts as false.
    return PHPhotoLibrary::authorizationStatus() == PHAuthorizationStatus::authorized;
}

// Asks and reports but shows nothing on refusal, unlike performAuthorizedPhotoLibraryOperation.
void MQPhotosHelperPrevious::hasSuccessfullyRequestedPhotosAccess(std::function<void(bool)> block) {
    PHPhotoLibrary::requestAuthorization([block](PHAuthorizationStatus status) {
        if (block) block(status == PHAuthorizationStatus::authorized);
    });
}

void MQPhotosHelperPrevious::performAuthorizedPhotoLibraryOperation(std::function<void(bool)> block) {
    PHPhotoLibrary::requestAuthorization([block](PHAuthorizationStatus status) {
        if (status == PHAuthorizationStatus::authorized) {
            if (block) block(true);
            return;
        }
        // The authorization callback may come on a background queue and UIKit needs the main one.
        // The alert is only queued here, so the block below can hear false before it appears.
        dispatch_async(dispatch_get_main_queue(), [] { showPermissionAlertForFeature("photos"); });
        if (block) block(false);
    });
}

bool MQPhotosHelperPrevious::hasVideoPermissions() {
    return AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo) == AVAuthorizationStatusAuthorized;
}

bool MQPhotosHelperPrevious::hasDeniedVideoPermissions() {
    // Not the opposite of hasVideoPermissions: both are false while the user has not been asked,
    // which is when a request can still prompt.
    return AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo) == AVAuthorizationStatusDenied;
}

std::shared_ptr<UIAlertController> MQPhotosHelperPrevious::permissionAlertForFeature(const std::string& feature) {
    // Any feature other than "camera" gets the photo library's explanation. The name also
    // completes the text keys, so "camera" reads permission_alert.title.camera, and a new feature
    // needs its own table entries.
    const std::string whereSet = feature == "camera" ? AVCaptureSettings::cameraAccessExplanation()
                                                     : PHPhotoLibrary::sharedPhotoLibrary()->accessExplanation();
    auto alert = UIAlertController::alertControllerWithTitle(
        mqsheets::text("permission_alert.title." + feature),
        mqsheets::text("permission_alert.message." + feature) + " " + whereSet, UIAlertControllerStyleAlert);
    alert->addAction(
        UIAlertAction::actionWithTitle(mqsheets::text("permission_alert.ok_action"), UIAlertActionStyleDefault));
    return alert;
}

void MQPhotosHelperPrevious::showPermissionAlertForFeature(const std::string& feature) {
    // Without a screen to present on, the alert is dropped silently.
    if (auto* top = UITopMostController().get()) top->presentViewController(permissionAlertForFeature(feature), true);
}

void MQPhotosHelperPrevious::saveItem(const std::shared_ptr<MQPhotoAppExportItem>& item, const std::string& album,
                                      std::function<void(bool)> completion) {
    // Every exit goes through this, so even an immediate failure is reported later, on the main
    // queue, and not inside the caller's own call.
    auto done = [completion](bool ok) {
        if (completion) dispatch_async(dispatch_get_main_queue(), [completion, ok] { completion(ok); });
    };
    // A null item, a missing image and an unknown format all end as false before the library is
    // touched.
    auto data = item ? item->imageData() : std::nullopt;
    if (!data) {
        done(false);
        return;
    }
    ALAssetsLibrary().writeImageDataToSavedPhotosAlbum(
        *data, item->metadata(), [album, done](const NSURL& url, const NSErrorPtr& error) {
            // The URL is the only link to the second step, so an empty one counts as failure even
            // without an error.
            if (error || url.absoluteString().empty()) {
                done(false);
                return;
            }
            // If this step fails the result is false, yet the image remains in the saved photos.
            ALAssetsLibrary().addAssetURL(url, album, [done](const NSErrorPtr& albumError) { done(!albumError); });
        });
}

void MQPhotosHelperPrevious::saveItems(const std::vector<std::shared_ptr<MQPhotoAppExportItem>>& items,
                                       const std::string& album, std::function<void(bool)> completion) {
    if (items.empty()) {
        // Nothing to save counts as success, still reported asynchronously like the other
        // outcomes.
        if (completion) dispatch_async(dispatch_get_main_queue(), [completion] { completion(true); });
        return;
    }
    // Each item starts when the previous one has ended; the result is every item's.
    struct Run {
        std::vector<std::shared_ptr<MQPhotoAppExportItem>> items;
        std::string album;
        std::function<void(bool)> completion;
        size_t next = 0;
        bool allSaved = true;
    };
    // Holds copies of the list and album name, because the caller's references may be gone before
    // later items run. After the first step it is touched only from saveItem's main-queue
    // callbacks, so it needs no lock.
    auto run = std::make_shared<Run>(Run{items, album, std::move(completion)});
    auto step = std::make_shared<std::function<void()>>();
    *step = [run, step] {
        if (run->next == run->items.size()) {
            if (run->completion) run->completion(run->allSaved);
            *step = nullptr;  // ends the cycle
            return;
        }
        // The index moves on before the save starts, so the callback finds the following item.
        // With three items it goes 0, 1, 2, 3, and at 3 the check above finishes the run.
        auto item = run->items[run->next++];
        saveItem(item, run->album, [run, step](bool ok) {
            // A failure is remembered but does not stop the chain: if the second of three fails,
            // the third is still saved and the completion hears false.
            run->allSaved = run->allSaved && ok;
            if (*step) (*step)();
        });
    };
    (*step)();
}
