#pragma once
// PhotosHelper: the app's photo-library and camera-permission needs. Asks for
// photo-library access and runs work once it is granted, finds or makes the
// app's album by name, saves a still into a named album, answers camera
// permission questions and shows the alert that sends the user to the system
// settings when access is missing. Class methods only.
//
// Completions are called exactly once, also when something fails, on the photo
// library's queues (or at once on the caller's queue when nothing needs asking).

#include <Foundation/NSData.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class PHAssetCollection;
class UIImage;
class UIAlertController;

class PhotosHelper {
public:
    PhotosHelper() = delete;

    /// Asks for access; the block gets true when it is authorised, else the
    /// permission alert for "photos" is shown and the block gets false.
    static void performAuthorizedPhotoLibraryOperation(std::function<void(bool granted)> block);
    /// Asks for access; the block gets whether it is authorised. No alert.
    static void hasSuccessfullyRequestedPhotosAccess(std::function<void(bool granted)> block);
    static bool hasPhotosPermissions();
    static bool hasVideoPermissions();
    /// Camera access was refused (not merely never asked, nor restricted).
    static bool hasDeniedVideoPermissions();
    /// Builds the alert for the feature word and presents it, on the main queue,
    /// from the top-most presented controller of the key window. Returns the alert.
    static std::shared_ptr<UIAlertController> showPermissionAlertForFeature(const std::string& feature);
    /// The regular album of that title, made when there is none; nullptr when it
    /// could not be made.
    static void assetCollectionForName(const std::string& title,
                                       std::function<void(std::shared_ptr<PHAssetCollection>)> completion);
    /// Saves the image as JPEG (quality 0.98) to the saved photos, named `fileName` in the
    /// library when one is given, then adds it to the album of that name (made when missing);
    /// the block gets whether both happened, on the main queue.
    static void saveImage(const std::shared_ptr<UIImage>& image, const std::string& toAlbum,
                          std::function<void(bool success)> completion, const std::string& fileName = {});
    /// The same for a still already encoded (`jpeg`); the block also gets why it was not saved.
    static void saveImageData(const NSData& jpeg, const std::string& toAlbum,
                              std::function<void(bool success, const std::string& why)> completion,
                              const std::string& fileName = {});
    /// The quality stills are encoded at for the photo library.
    static constexpr double kStillQuality = 0.98;

    /// A save into the photo library under way, counted from its start (before access is
    /// asked) until the last copy of the token goes; hand copies to every step's completion.
    using LibrarySaveToken = std::shared_ptr<void>;
    static LibrarySaveToken beginLibrarySave();
    /// Saves begun and not yet over, over the whole process (a quit waits for them).
    static int librarySavesInProgress();
    /// Saves over (saved or not) since the process started: a quit sees that saves still go on.
    static uint64_t librarySavesEnded();
    /// A save of something the person made failed and they were told: a quit that waited for it
    /// leaves them to decide.
    static void noteLibrarySaveFailed();
    static uint64_t librarySavesFailed();
};
