/*
 * Answers permission questions and stores pictures in the photo library, reporting through
 * callbacks. A save runs in two steps: saveImage encodes and hands over to saveImageData, which
 * writes the asset first and then links it to the album, because the second step needs the URL
 * that the first one yields. Neither of them asks for access or touches the save counters, so a
 * caller that wants a save counted has to hold a token from beginLibrarySave around it. The
 * counters are process-wide atomics, so one thread may read them while a save ends on another.
 */
#include "PhotosHelper.h"

#include "MarlquinCommonLibrary/iOS/Sheets/MQPhotosHelperPrevious.h"

#include <AVFoundation/AVCaptureDevice.h>
#include <AssetsLibrary/ALAssetsLibrary.h>
#include <AVFoundation/AVMediaFormat.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSLog.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIWindow.h>

#include <atomic>

namespace {

// Saves whose token still lives. A function-local static is set up on first use, and the language
// makes that set-up thread-safe.
std::atomic<int>& librarySaves() {
    static std::atomic<int> count{0};
    return count;
}

std::atomic<uint64_t>& librarySavesOver() {
    static std::atomic<uint64_t> count{0};
    return count;
}

std::atomic<uint64_t>& librarySavesFailedCount() {
    static std::atomic<uint64_t> count{0};
    return count;
}

// Full authorisation alone counts: denied, restricted and not yet asked all give false.
bool authorized(PHAuthorizationStatus status) { return status == PHAuthorizationStatus::authorized; }

}  // namespace

void PhotosHelper::performAuthorizedPhotoLibraryOperation(std::function<void(bool)> block) {
    PHPhotoLibrary::requestAuthorization([block = std::move(block)](PHAuthorizationStatus status) {
        const bool granted = authorized(status);
        // The alert is only queued here, so the block below runs without waiting for the person to
        // answer it.
        if (!granted) showPermissionAlertForFeature("photos");
        if (block) block(granted);
    });
}

void PhotosHelper::hasSuccessfullyRequestedPhotosAccess(std::function<void(bool)> block) {
    PHPhotoLibrary::requestAuthorization([block = std::move(block)](PHAuthorizationStatus status) {
        if (block) block(authorized(status));
    });
}

// Reads the current status without prompting, so it is also false before the person was ever
// asked.
bool PhotosHelper::hasPhotosPermissions() { return authorized(PHPhotoLibrary::authorizationStatus()); }

bool PhotosHelper::hasVideoPermissions() {
    return AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo) == AVAuthorizationStatusAuthorized;
}

bool PhotosHelper::hasDeniedVideoPermissions() {
    return AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo) == AVAuthorizationStatusDenied;
}

std::shared_ptr<UIAlertController> PhotosHelper::showPermissionAlertForFeature(const std::string& feature) {
    auto alert = MQPhotosHelperPrevious::permissionAlertForFeature(feature);
    // Only the presentation is queued, so the returned alert may not be on screen yet. When there
    // is no top controller nothing is shown, though the caller still gets the alert.
    dispatch_async(dispatch_get_main_queue(), [alert] {
        if (auto top = UITopMostController()) top->presentViewController(alert, true);
    });
    return alert;
}

void PhotosHelper::assetCollectionForName(const std::string& title,
                                          std::function<void(std::shared_ptr<PHAssetCollection>)> completion) {
    // Looks before creating, since Photos allows several albums with one title and would otherwise
    // gain another on each call. Among duplicates the first match is taken.
    PHFetchOptions options;
    options.setPredicate(PHPredicate::titleEquals(title));
    auto found = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album,
                                                                  PHAssetCollectionSubtype::albumRegular, options);
    if (auto album = found ? found->firstObject() : nullptr) {
        if (completion) completion(album);
        return;
    }
    // The change block and the completion are separate closures; this shared string carries the
    // new album's identifier from one to the other.
    auto identifier = std::make_shared<std::string>();
    PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
        [title, identifier] {
            // The placeholder only stands in for the album until the change is committed, so just
            // its identifier is kept and the real album is fetched by it afterwards.
            auto request = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(title);
            if (request && request->placeholderForCreatedAssetCollection())
                *identifier = request->placeholderForCreatedAssetCollection()->localIdentifier();
        },
        [identifier, completion = std::move(completion)](bool success, NSErrorPtr error) {
            std::shared_ptr<PHAssetCollection> album;
            // Success with an empty identifier is treated as a failure too, because there is
            // nothing to fetch the album by.
            if (success && !identifier->empty()) {
                auto made = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({*identifier});
                album = made ? made->firstObject() : nullptr;
            } else {
                NSLog("album could not be made: %s", error ? error->localizedDescription.c_str() : "no identifier");
            }
            if (completion) completion(album);
        });
}

PhotosHelper::LibrarySaveToken PhotosHelper::beginLibrarySave() {
    ++librarySaves();
    // The pointer is null but still owns a control block, so the deleter runs once when the last
    // copy goes. A live token therefore tests false as a bool; never use that to ask whether a
    // save is under way.
    return LibrarySaveToken(static_cast<void*>(nullptr), [](void*) {
        // Counted as ended before it leaves the saves in progress, so a reader that sees the
        // progress count fall already finds this save among the ended ones.
        ++librarySavesOver();
        --librarySaves();
    });
}

int PhotosHelper::librarySavesInProgress() { return librarySaves(); }

uint64_t PhotosHelper::librarySavesEnded() { return librarySavesOver(); }

void PhotosHelper::noteLibrarySaveFailed() { ++librarySavesFailedCount(); }

uint64_t PhotosHelper::librarySavesFailed() { return librarySavesFailedCount(); }

void PhotosHelper::saveImage(const std::shared_ptr<UIImage>& image, const std::string& toAlbum,
                             std::function<void(bool)> completion, const std::string& fileName) {
    // A null image becomes empty data, which saveImageData reports as a failure, so the completion
    // still runs.
    NSData jpeg = image ? UIImageJPEGRepresentation(image, kStillQuality) : NSData();
    saveImageData(
        jpeg, toAlbum,
        [completion](bool success, const std::string&) {
            if (completion) completion(success);
        },
        fileName);
}

void PhotosHelper::saveImageData(const NSData& jpeg, const std::string& toAlbum,
                                 std::function<void(bool, const std::string&)> completion,
                                 const std::string& fileName) {
    if (jpeg.empty()) {
        NSLog("image could not be encoded for the photo library");
        if (completion) completion(false, "The picture could not be encoded.");
        return;
    }
    // Into the saved photos first, then into the album of that name (found or made).
    auto library = std::make_shared<ALAssetsLibrary>();
    // The callback holds the library, which keeps it alive past this function's return for the
    // album step.
    library->writeImageDataToSavedPhotosAlbum(
        jpeg, Plist(),
        [library, toAlbum, completion](const NSURL& assetURL, const NSErrorPtr& error) {
            if (!assetURL.isValid()) {
                const std::string why = error ? error->localizedDescription : "no asset";
                NSLog("image not saved: %s", why.c_str());
                if (completion) completion(false, why);
                return;
            }
            // When only this step fails, the picture is already in the saved photos although the
            // completion gets false, so calling again writes it a second time.
            library->addAssetURL(assetURL, toAlbum, [completion](const NSErrorPtr& albumError) {
                if (albumError) NSLog("image not added to its album: %s", albumError->localizedDescription.c_str());
                if (completion) completion(!albumError, albumError ? albumError->localizedDescription : std::string());
            });
        },
        fileName);
}
