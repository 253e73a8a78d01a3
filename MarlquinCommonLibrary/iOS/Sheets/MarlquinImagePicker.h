#pragma once
// The import sheet: an icon action sheet with a row of the newest library
// photos (when the app may read the library) and Photo Library, Camera and
// Paste. Whatever is picked is warned about when large, scaled and turned
// upright to the longest side the client asks for, and handed to the client
// on the main thread.

#include "MQIconActionSheetViewController.h"
#include "MQSystemPHPicker.h"

#include <AssetsLibrary/ALAsset.h>
#include <Foundation/NSError.h>
#include <Photos/PHFetchResult.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UIPopoverController.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MarlquinImagePicker;
class UIActivityIndicatorView;
class UIColor;
class UIPasteboard;

class MarlquinImagePickerDelegate {
public:
    virtual ~MarlquinImagePickerDelegate() = default;
    virtual void imagePickerDidGetImage(MarlquinImagePicker* picker, const std::shared_ptr<UIImage>& image) = 0;
    virtual void imagePickerIsLoadingImage(MarlquinImagePicker*) {}
    virtual void imagePickerCouldNotLoadImage(MarlquinImagePicker*, const NSErrorPtr&) {}
    /// true appends a divider after the client's sections.
    virtual bool setCustomButtonsForSheet(MarlquinImagePicker*, MQIconActionSheetViewController*) { return false; }
    virtual bool respondsToIconSelected() const { return false; }
    virtual void iconSelected(MarlquinImagePicker*, MQIconActionSheetSectionButton*) {}
    virtual bool shouldWarnForImageSize(MarlquinImagePicker*, CGSize) { return false; }
    /// Longest side to deliver; 0 or less: the image's own.
    virtual long maxImageSizeForImage(MarlquinImagePicker*, const std::shared_ptr<UIImage>&) { return 0; }
    /// Longest side to request for a camera result that is a library asset; 0 or less: the asset's own.
    virtual long maxImageSizeForImageAsset(MarlquinImagePicker*, const PHAssetRef&) { return 0; }
    virtual void imagePickerWillLoadImage(MarlquinImagePicker*) {}
    virtual void imagePickerDidDismiss(MarlquinImagePicker*) {}
    virtual std::shared_ptr<UIColor> currentTintColor() { return nullptr; }
};

class MarlquinImagePicker : public MQIconActionSheetViewControllerDelegate,
                            public MQSystemPHPickerVCDelegate,
                            public UIImagePickerControllerDelegate,
                            public UIPopoverControllerDelegate,
                            public PHPhotoLibraryChangeObserver,
                            public std::enable_shared_from_this<MarlquinImagePicker> {
public:
    static std::shared_ptr<MarlquinImagePicker> initWithViewController(UIViewController* controller);
    ~MarlquinImagePicker() override;

    void askForImageWithDelegate(const std::shared_ptr<MarlquinImagePickerDelegate>& delegate,
                                 const std::shared_ptr<UIBarButtonItem>& item);
    void abortAskForImage();
    bool isAskingForImage() const { return askingForImage_; }
    void updateUserInterfaceStyle(UIUserInterfaceStyle style);
    void handleTransitionToSize(CGSize size);
    const std::optional<std::string>& lastFileName() const { return lastFileName_; }
    static bool pasteboardContainsValidImage(UIPasteboard* pasteboard);
    /// A thumbnail made from the asset's original file, at most `size` pixels on the longer
    /// side, turned upright; nullptr (logged) when the file cannot be read.
    static std::shared_ptr<UIImage> thumbnailForAsset(const ALAssetRef& asset, long size);
    /// An alert with the buttons in order; a button's block runs when it is tapped.
    void showAlertWithTitle(const std::string& title, const std::string& message,
                            std::vector<std::pair<std::string, std::function<void()>>> buttons);
    static UIViewController* topMostController();

    void chooseImageFromPhotoLibraryFromBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item);
    void takePhotoWithCamera();
    void pasteImageFromClipboard();
    /// Hands an image to the client: warned about when large, scaled and turned upright to
    /// the client's longest side (from the older asset's file when it is larger than that);
    /// a library asset names lastFileName.
    void finishWithImage(const std::shared_ptr<UIImage>& image, const ALAssetRef& olderAsset, const PHAssetRef& asset);

    // As the sheet's delegate.
    bool dismissActionSheetWithIconSelected(MQIconActionSheetSectionButton* button,
                                            MQIconActionSheetViewController* sheet) override;
    bool respondsToActionSheetDidDismiss() const override { return true; }
    void actionSheetDidDismiss(MQActionSheetViewController*) override;
    bool respondsToActionSheetDidConfirm() const override { return true; }
    bool actionSheetDidConfirm(MQActionSheetViewController*) override { return true; }
    // As the photo picker's, the camera's and the popover's delegate, and a library observer.
    void didSelectImageWithImage(const std::shared_ptr<UIImage>& image, const PHAssetRef& asset) override;
    void didSelectImageWithImage(const std::shared_ptr<UIImage>& image) override;
    void didFinishPickingMediaWithInfo(UIImagePickerController* picker, const UIImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(UIImagePickerController* picker) override;
    void popoverControllerDidDismissPopover(UIPopoverController*) override;
    void photoLibraryDidChange(const PHChangeRef& change) override;

    // State, for hosts and tests.
    const std::shared_ptr<MQIconActionSheetViewController>& sheet() const { return sheet_; }
    MQIconActionSheetSectionButtonRow* recentPhotosRow() const { return recentRow_.get(); }
    MQIconActionSheetSectionButton* photoLibraryButton() const { return photoLibraryButton_.get(); }
    MQIconActionSheetSectionButton* cameraButton() const { return cameraButton_.get(); }
    MQIconActionSheetSectionButton* clipboardButton() const { return clipboardButton_.get(); }
    const std::shared_ptr<MQSystemPHPicker>& phPicker() const { return phPicker_; }
    long cameraFlashMode() const { return cameraFlashMode_; }
    const std::shared_ptr<UIImagePickerController>& camera() const { return camera_; }

private:
    explicit MarlquinImagePicker(UIViewController* controller);
    void setupPHPicker();
    void loadRecentPhotos();
    void loadRecentPhoto(const PHAssetRef& asset);
    void possiblyShowImageSizeWarningForImageSize(CGSize size, std::function<void()> proceed);
    void storeFlashMode(UIImagePickerController* picker);

    UIViewController* viewController_ = nullptr;
    std::weak_ptr<MarlquinImagePickerDelegate> delegate_;
    bool askingForImage_ = false;
    std::shared_ptr<MQIconActionSheetViewController> sheet_;
    std::shared_ptr<MQIconActionSheetSectionButtonRow> recentRow_;
    std::shared_ptr<UIActivityIndicatorView> recentIndicator_;
    std::shared_ptr<MQIconActionSheetSectionButton> photoLibraryButton_, cameraButton_, clipboardButton_;
    std::shared_ptr<UIBarButtonItem> item_;
    long cameraFlashMode_ = 0;
    std::shared_ptr<PHFetchResult<PHAsset>> results_;
    bool observingLibrary_ = false;
    std::shared_ptr<UIPopoverController> popover_;
    std::shared_ptr<MQSystemPHPicker> phPicker_;
    std::shared_ptr<UIImagePickerController> camera_;
    std::optional<std::string> lastFileName_;
    std::shared_ptr<UIImage> imageBeingConfirmed_;
};
