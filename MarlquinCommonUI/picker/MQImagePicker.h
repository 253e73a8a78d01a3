#pragma once
// The object a host makes to let its user choose one photo or movie from the
// photo library: it checks and asks for access, loads the album groups in
// the background, presents its own navigation controller (albums, then a
// grid) and reports the outcome through ImagePickerDelegate. It keeps its
// screens between presentations when asked to and follows library changes.

#include "MQImagePickerAlbumsVC.h"
#include "MarlquinCommonUI/media/MQImagePickerTypes.h"

#include "MarlquinCommonUI/helpers/MQHapticEngineHelper.h"

#include <Dispatch/NSOperation.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSNotificationCenter.h>
#include <Photos/PHChange.h>
#include <UIKit/UINavigationController.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class AVAsset;
class AVURLAsset;
class UIImage;

/// What the host hears; every call arrives on the main thread.
class ImagePickerDelegate {
public:
    virtual ~ImagePickerDelegate() = default;
    virtual void imagePickerDidPickImage(const PHAssetRef& /*asset*/, const NSData& /*data*/) {}
    virtual void imagePickerDidPickVideo(const PHAssetRef& /*asset*/, const std::shared_ptr<AVURLAsset>& /*urlAsset*/,
                                         const std::shared_ptr<AVAsset>& /*movie*/) {}
    virtual void imagePickerDidPasteImage(const std::shared_ptr<UIImage>& /*image*/) {}
    /// After every dismissal, also those that follow a pick or a paste.
    virtual void imagePickerDidDismiss() {}
    virtual void imagePickerDidFailPhotoAccess() {}
    virtual void imagePickerHasNoAlbums() {}
};

/// The presented navigation controller; Esc asks it to close.
class MQImagePickerNavController : public UINavigationController {
public:
    explicit MQImagePickerNavController(std::shared_ptr<UIViewController> root);
    std::function<void()> requestedDimsiss;
    bool canBecomeFirstResponder() const override { return true; }
    std::vector<std::shared_ptr<UIKeyCommand>> keyCommands() const override;
    void keyShortcutEsc();
};

class MQImagePicker : public MQImagePickerAlbumsVCDelegate, public std::enable_shared_from_this<MQImagePicker> {
public:
    /// Album thumbnails: on a phone, and elsewhere.
    static constexpr CGSize albumThumbnailSizePhone{200, 200};
    static constexpr CGSize albumThumbnailSizeOther{260, 260};

    static std::shared_ptr<MQImagePicker> make(MQImagePickerMediaType mediaType);
    explicit MQImagePicker(MQImagePickerMediaType mediaType);

    std::weak_ptr<ImagePickerDelegate> delegate;
    std::shared_ptr<UIViewController> presentingController;
    MQImagePickerViewOptions options;
    bool isPresentationActive = false;

    void load();
    void show();
    void resetAllViews();
    static bool simulateRAWPhotoAlbum() { return false; }

    // State the tests and the host can look at.
    const std::shared_ptr<MQImagePickerAlbumsVC>& imagePickerAlbumsVC() const { return albumsVC_; }
    const std::shared_ptr<MQImagePickerNavController>& imagePickerNavC() const { return navC_; }
    MQImagePickerMediaType mediaType() const { return mediaType_; }
    bool hasFinishedLoadingOnce() const { return hasFinishedLoadingOnce_; }
    bool isLoadingInProgress() const { return isLoadingInProgress_; }
    bool isPendingPresentingAlbumVC() const { return isPendingPresentingAlbumVC_; }
    std::optional<double> pickerDismissedLastAt() const { return dismissedAt_; }
    const std::map<MQImagePickerAlbumCollectionType, std::vector<MQImagePickerAlbum>>& albumsContainer() const {
        return albumsContainer_;
    }
    /// The album list's sections, in display order.
    std::vector<MQImagePickerAlbumCollection> sections() const;
    /// The thumbnail size a load uses now.
    CGSize albumThumbnailSize() const;
    const std::shared_ptr<NSOperationQueue>& fetchPhotoLibraryQueue();

    void photoLibraryNeedsUpdate(const PHChangeRef& change);
    void appWillEnterForeground();

    // The album list's reports.
    void albumsVCDidTapSortButton() override;
    void albumsVCDidPickImage(const PHAssetRef& asset, const NSData& data) override;
    void albumsVCDidPickVideo(const PHAssetRef& asset, const std::shared_ptr<AVURLAsset>& urlAsset,
                              const std::shared_ptr<AVAsset>& movie) override;
    void albumsVCDidPasteImage(const std::shared_ptr<UIImage>& image) override;
    void albumsVCDidDismiss() override;

private:
    void registerObservers();
    void handleAccess(bool refused, PHAuthorizationStatus initialStatus);
    void startLoad();
    void handleBatch(MQImagePickerAlbumCollectionType group, std::vector<MQImagePickerAlbum> albums, int64_t number);
    void resortUserAlbums(std::function<void()> completion);
    void refreshAlbumList();
    void loadFinished();
    void present();
    void dismissalBookkeeping();
    void escClose();
    bool isOnScreen() const;

    MQImagePickerMediaType mediaType_;
    MQHapticEngineHelper hapticEngine_;
    std::shared_ptr<MQImagePickerAlbumsVC> albumsVC_;
    std::shared_ptr<MQImagePickerNavController> navC_;
    std::shared_ptr<NSOperationQueue> fetchQueue_;
    std::map<MQImagePickerAlbumCollectionType, std::vector<MQImagePickerAlbum>> albumsContainer_;
    PHChangeRef changeInstance_;
    bool hasFinishedLoadingOnce_ = false;
    bool isLoadingInProgress_ = false;
    bool isPendingPresentingAlbumVC_ = false;
    std::optional<double> dismissedAt_;  // absolute time
    NSNotificationToken libraryObservation_, foregroundObservation_;
};
