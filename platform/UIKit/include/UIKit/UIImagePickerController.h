#pragma once
// The system image picker, as a controller: it shows the choice and
// answers its delegate with an info record (image, URL, asset id, media
// type) or a cancel. The app's photo library lives in the Photos layer; the
// host or a test completes the pick with finishPicking / cancel.

#include <Foundation/NSURL.h>
#include <Foundation/UTType.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIImage;
class UIImagePickerController;

enum UIImagePickerControllerSourceType {
    UIImagePickerControllerSourceTypePhotoLibrary = 0,
    UIImagePickerControllerSourceTypeCamera = 1,
    UIImagePickerControllerSourceTypeSavedPhotosAlbum = 2,
};

enum UIImagePickerControllerCameraDevice {
    UIImagePickerControllerCameraDeviceRear = 0,
    UIImagePickerControllerCameraDeviceFront = 1
};
enum UIImagePickerControllerCameraFlashMode {
    UIImagePickerControllerCameraFlashModeOff = -1,
    UIImagePickerControllerCameraFlashModeAuto = 0,
    UIImagePickerControllerCameraFlashModeOn = 1,
};

/// The info of a pick (the platform's info dictionary).
struct UIImagePickerInfo {
    std::string mediaType;                   // UIImagePickerControllerMediaType
    std::shared_ptr<UIImage> originalImage;  // UIImagePickerControllerOriginalImage
    std::shared_ptr<UIImage> editedImage;    // UIImagePickerControllerEditedImage
    std::optional<NSURL> referenceURL;       // UIImagePickerControllerReferenceURL
    std::optional<NSURL> mediaURL;           // UIImagePickerControllerMediaURL
    std::optional<NSURL> imageURL;           // UIImagePickerControllerImageURL
    std::string assetIdentifier;             // the PHAsset's local identifier
};

class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    virtual void didFinishPickingMediaWithInfo(UIImagePickerController*, const UIImagePickerInfo&) {}
    virtual void imagePickerControllerDidCancel(UIImagePickerController* picker);
};

class UIImagePickerController : public UIViewController {
public:
    UIImagePickerController();
    /// Photo library and saved photos are available; a camera only when the
    /// host says one is (setCameraAvailable).
    static bool isSourceTypeAvailable(UIImagePickerControllerSourceType type);
    static void setCameraAvailable(bool available);
    static std::vector<std::string> availableMediaTypesForSourceType(UIImagePickerControllerSourceType type);
    /// Whether the camera on that side has a flash: desktop cameras have none
    /// unless the host says otherwise (setFlashAvailable).
    static bool isFlashAvailableForCameraDevice(UIImagePickerControllerCameraDevice device);
    static void setFlashAvailable(UIImagePickerControllerCameraDevice device, bool available);

    UIImagePickerControllerCameraDevice cameraDevice() const { return cameraDevice_; }
    void setCameraDevice(UIImagePickerControllerCameraDevice device);
    /// Off whenever the current camera has no flash; a mode set for such a camera is not kept.
    UIImagePickerControllerCameraFlashMode cameraFlashMode() const;
    void setCameraFlashMode(UIImagePickerControllerCameraFlashMode mode) { flashMode_ = mode; }

    UIImagePickerControllerSourceType sourceType() const { return source_; }
    /// An unavailable source is misuse on the platform: throws NSException.
    void setSourceType(UIImagePickerControllerSourceType s);
    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(std::vector<std::string> t) { mediaTypes_ = std::move(t); }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool a) { allowsEditing_ = a; }
    double videoMaximumDuration() const { return maxDuration_; }
    void setVideoMaximumDuration(double d) { maxDuration_ = d; }
    std::shared_ptr<UIImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIImagePickerControllerDelegate> d) { delegate_ = std::move(d); }

    /// What the camera source shows: the capture layer installs a live
    /// camera screen here (AVFoundation/UIImagePickerCamera.h); without one
    /// the camera source shows a plain screen that says there is no camera.
    using CameraScreenBuilder = std::function<std::shared_ptr<UIView>(UIImagePickerController* picker)>;
    static void setCameraScreenBuilder(CameraScreenBuilder builder);
    /// What the photo-library sources show: the photos layer installs the
    /// library's grid here (PhotosUI/PHImagePickerLibraryScreen.h); without one
    /// they show a plain screen with Cancel.
    using LibraryScreenBuilder = CameraScreenBuilder;
    static void setLibraryScreenBuilder(LibraryScreenBuilder builder);

    /// The user picked: tells the delegate (which dismisses, as on the platform).
    void finishPicking(const UIImagePickerInfo& info);
    void cancel();
    void loadView() override;

private:
    UIImagePickerControllerSourceType source_ = UIImagePickerControllerSourceTypePhotoLibrary;
    std::vector<std::string> mediaTypes_{"public.image"};
    bool allowsEditing_ = false;
    double maxDuration_ = 600;
    UIImagePickerControllerCameraDevice cameraDevice_ = UIImagePickerControllerCameraDeviceRear;
    UIImagePickerControllerCameraFlashMode flashMode_ = UIImagePickerControllerCameraFlashModeAuto;
    std::weak_ptr<UIImagePickerControllerDelegate> delegate_;
};

class UIDocumentInteractionController;

class UIDocumentInteractionControllerDelegate {
public:
    virtual ~UIDocumentInteractionControllerDelegate() = default;
    virtual void willBeginSendingToApplication(UIDocumentInteractionController*, const std::string&) {}
    virtual void didEndSendingToApplication(UIDocumentInteractionController*, const std::string&) {}
    virtual void didDismissOpenInMenu(UIDocumentInteractionController*) {}
};

/// Hands a file to another program. The open-in menu offers the desktop's
/// application for the file's type (from the freedesktop MIME-application
/// lists; nothing is run to find it) and Cancel; without such an application
/// no menu is shown. Choosing it hands the file to the desktop's opener with a
/// fixed argument vector, when the application opens URLs externally.
class UIDocumentInteractionController : public std::enable_shared_from_this<UIDocumentInteractionController> {
public:
    static std::shared_ptr<UIDocumentInteractionController> interactionControllerWithURL(const NSURL& url);
    const NSURL& URL() const { return url_; }
    void setURL(const NSURL& url) { url_ = url; }
    const std::string& UTI() const { return uti_; }
    void setUTI(const std::string& u) { uti_ = u; }
    const std::string& name() const { return name_; }
    void setName(const std::string& n) { name_ = n; }
    std::shared_ptr<void> annotation;
    std::shared_ptr<UIDocumentInteractionControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIDocumentInteractionControllerDelegate> d) { delegate_ = std::move(d); }
    /// Shows the open-in menu; false when no program can take the file.
    bool presentOpenInMenuFromRect(CGRect rect, UIView* view, bool animated);
    bool isMenuVisible() const { return visible_; }
    /// The application the menu offers (its desktop name); empty while no menu shows.
    const std::string& menuApplicationName() const { return applicationName_; }
    /// The user chose a program: the file goes to the desktop's opener when
    /// the application opens URLs externally (the host sets that).
    void chooseApplication(const std::string& application = "xdg-open");
    void dismissMenuAnimated(bool animated);

private:
    NSURL url_;
    std::string uti_, name_, applicationName_;
    std::weak_ptr<UIDocumentInteractionControllerDelegate> delegate_;
    std::weak_ptr<UIViewController> menu_;
    bool visible_ = false;
};
