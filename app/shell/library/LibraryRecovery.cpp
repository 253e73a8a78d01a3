#include "LibraryRecovery.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UIWindow.h>

#include <algorithm>

namespace LibraryRecovery {

namespace {

std::string counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void rebuildSharedLibrary(std::function<void(bool, const std::string&)> done) {
    const std::string folder = PHPhotoLibrary::sharedPhotoLibrary()->path();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [folder, done] {
        // The damaged library holds no store: nothing has the database open while it is set aside.
        NSErrorPtr error;
        auto rebuilt = PHPhotoLibrary::rebuildLibraryAtPath(folder, &error);
        dispatch_async(dispatch_get_main_queue(), [rebuilt, error, done] {
            std::string outcome;
            if (rebuilt) {
                PHPhotoLibrary::setSharedPhotoLibrary(rebuilt);
                PHFetchOptions all;
                all.includeHiddenAssets = true;
                const size_t count = PHAsset::fetchAssetsWithOptions(all, rebuilt)->count();
                outcome = "The photo library was rebuilt with " +
                          counted(count, "photo or video", "photos and videos") + " from its files.";
                NSNotificationCenter::defaultCenter().postNotificationName(kSharedLibraryReplacedNotification);
            } else {
                outcome = "The photo library could not be rebuilt: " +
                          (error ? error->localizedDescription : std::string("unknown reason")) +
                          " Its files were left as they are.";
            }
            NSLog("%s", outcome.c_str());
            if (done) done(bool(rebuilt), outcome);
        });
    });
}

void recoverSharedLibraryOriginals(std::function<void(bool, const std::string&)> done) {
    auto library = PHPhotoLibrary::sharedPhotoLibrary();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [library, done] {
        NSErrorPtr error;
        const auto made = library->recoverOriginals(&error);
        const size_t left = library->recoverableOriginals().size();
        dispatch_async(dispatch_get_main_queue(), [made, error, left, done] {
            std::string outcome;
            if (error)
                outcome = "Nothing was recovered: " + error->localizedDescription + " The files were left as they are.";
            else
                outcome = "Recovered " + counted(made.size(), "photo or video", "photos and videos") +
                          " into the photo library.";
            if (!error && left > 0)
                outcome += " " + counted(left, "folder holds", "folders hold") +
                           " nothing that can be shown; left as it is in the library folder.";
            NSLog("%s", outcome.c_str());
            if (done) done(!error, outcome);
        });
    });
}

std::shared_ptr<UIAlertController> alertForLibrary(const PHPhotoLibraryRef& library,
                                                   std::function<void(const std::string&)> done) {
    if (!library) return nullptr;
    auto tell = [done](bool, const std::string& outcome) {
        if (done) done(outcome);
    };
    if (NSErrorPtr damage = library->openError()) {
        auto alert = UIAlertController::alertControllerWithTitle(
            "The Photo Library Is Damaged",
            damage->localizedDescription +
                "\n\nRebuilding makes every photo and video in the library folder part of the library again; the "
                "damaged database is kept beside it and no file is deleted. Albums, favourites and hidden marks were "
                "kept only in the database and do not come back.",
            UIAlertControllerStyleAlert);
        auto rebuild = UIAlertAction::actionWithTitle("Rebuild Library", UIAlertActionStyleDefault,
                                                      [tell](UIAlertAction*) { rebuildSharedLibrary(tell); });
        alert->addAction(rebuild);
        alert->addAction(UIAlertAction::actionWithTitle("Not Now", UIAlertActionStyleCancel));
        alert->setPreferredAction(rebuild);
        return alert;
    }
    const size_t waiting = library->recoverableOriginals().size();
    if (waiting == 0) return nullptr;
    auto alert = UIAlertController::alertControllerWithTitle(
        "Recover Photos and Videos?",
        "The program stopped before it had finished keeping " + counted(waiting, "photo or video", "photos or videos") +
            " in the photo library. " + (waiting == 1 ? "Its file is" : "Their files are") +
            " still in the library folder.\n\nRecovering brings " + (waiting == 1 ? "it" : "them") +
            " back into the library; nothing else in it changes. Nothing is deleted either way.",
        UIAlertControllerStyleAlert);
    auto recover = UIAlertAction::actionWithTitle("Recover", UIAlertActionStyleDefault,
                                                  [tell](UIAlertAction*) { recoverSharedLibraryOriginals(tell); });
    alert->addAction(recover);
    alert->addAction(UIAlertAction::actionWithTitle("Not Now", UIAlertActionStyleCancel));
    alert->setPreferredAction(recover);
    return alert;
}

void offerAtLaunch() {
    // Opening the library checks its store against its folder: not on the main queue.
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [] {
        auto library = PHPhotoLibrary::sharedPhotoLibrary();
        dispatch_async(dispatch_get_main_queue(), [library] {
            auto alert = alertForLibrary(library, [](const std::string& outcome) {
                auto notice =
                    UIAlertController::alertControllerWithTitle("Photo Library", outcome, UIAlertControllerStyleAlert);
                notice->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleCancel));
                if (auto top = UITopMostController()) top->presentViewController(notice, true);
            });
            if (!alert) return;
            if (auto top = UITopMostController()) top->presentViewController(alert, true);
        });
    });
}

std::string explanationForUndrawableAsset(const PHAssetRef& asset, const NSErrorPtr& error) {
    const bool movie = asset && asset->mediaType() == PHAssetMediaType::video;
    const std::string what = movie ? "video" : "photo";
    auto library = asset ? asset->photoLibrary() : nullptr;
    if (!library) library = PHPhotoLibrary::sharedPhotoLibrary();
    const auto missing = library->assetsWithMissingOriginals();
    const bool gone =
        (asset && std::find(missing.begin(), missing.end(), asset->localIdentifier()) != missing.end()) ||
        (error && error->domain == PHPhotosErrorDomain && error->code == long(PHPhotosError::missingResource));
    if (gone)
        return "This " + what +
               "'s file is no longer in the photo library's folder, so it cannot be shown. The library keeps its "
               "entry (favourite, albums and dates) until you remove it; if the file comes back to its folder, the "
               "library finds it again the next time it opens.";
    return "This " + what +
           " cannot be shown: " + (error ? error->localizedDescription : std::string("its file cannot be read."));
}

}  // namespace LibraryRecovery
