#pragma once
// Photo-library chores of a photo app: a named album found or made, access
// checks and requests for the photo library and the camera, the permission
// alert that says where that access is set, and saving export items into
// the saved photos and a named album.

#include <Photos/PHAssetCollection.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MQPhotoAppExportItem;

class MQPhotosHelperPrevious {
public:
    /// The first regular album with that title, at once; else the album made
    /// for it, on the library's queue. nullptr when it cannot be made.
    static void assetCollectionForName(const std::string& name, std::function<void(PHAssetCollectionRef)> completion);
    static void performAuthorizedPhotoLibraryOperation(std::function<void(bool)> block);
    static void hasSuccessfullyRequestedPhotosAccess(std::function<void(bool)> block);
    static bool hasPhotosPermissions();
    static bool hasVideoPermissions();
    static bool hasDeniedVideoPermissions();
    /// The alert for a feature ("photos", "camera"): why it is needed and where its access is set on
    /// this computer (no settings page holds it here), with one button that closes it.
    static std::shared_ptr<class UIAlertController> permissionAlertForFeature(const std::string& feature);
    /// That alert over the top-most screen.
    static void showPermissionAlertForFeature(const std::string& feature);
    /// Writes the item with its metadata into the saved photos and adds it to
    /// the album; the block hears, once and on the main queue, whether both steps worked.
    static void saveItem(const std::shared_ptr<MQPhotoAppExportItem>& item, const std::string& album,
                         std::function<void(bool)> completion);
    /// One after another, in order; the block hears once whether every item was saved.
    static void saveItems(const std::vector<std::shared_ptr<MQPhotoAppExportItem>>& items, const std::string& album,
                          std::function<void(bool)> completion);
};
