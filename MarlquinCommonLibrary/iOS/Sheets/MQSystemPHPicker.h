#pragma once
// Wraps the system photo picker for the import sheet: a picker for still
// images and live photos, presented over a host screen; a pick becomes one
// image, handed to the delegate on the main queue with its library asset when
// the asset could be read, else loaded from the picked item.

#include <PhotosUI/PHPicker.h>
#include <UIKit/UIView.h>

#include <memory>
#include <mutex>
#include <vector>

class PHImageManager;
class UIImage;
class UIViewController;

class MQSystemPHPickerVCDelegate {
public:
    virtual ~MQSystemPHPickerVCDelegate() = default;
    virtual void didSelectImageWithImage(const std::shared_ptr<UIImage>& image, const PHAssetRef& asset) = 0;
    virtual void didSelectImageWithImage(const std::shared_ptr<UIImage>& image) = 0;
};

class MQSystemPHPicker : public PHPickerViewControllerDelegate, public std::enable_shared_from_this<MQSystemPHPicker> {
public:
    MQSystemPHPicker();

    const PHPickerViewControllerRef& pickerVC();
    void setPickerVC(PHPickerViewControllerRef picker) { pickerVC_ = std::move(picker); }
    void setupPicker();
    void openWithTargetVC(UIViewController* host);
    std::shared_ptr<UIPopoverPresentationController> getPopoverForiPadWithTargetVC(UIViewController* host, CGSize size);
    void refresh();
    void updateUserInterfaceStyle(UIUserInterfaceStyle style) { userInterfaceStyle_ = style; }
    UIUserInterfaceStyle userInterfaceStyle() const { return userInterfaceStyle_; }

    std::shared_ptr<MQSystemPHPickerVCDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQSystemPHPickerVCDelegate> d) { delegate_ = std::move(d); }
    bool allowMultipleSelection = false;

    void picker(PHPickerViewController* picker, const std::vector<PHPickerResult>& results) override;

private:
    PHPickerViewControllerRef makePicker() const;
    void loadFromItemProviders(const std::vector<PHPickerResult>& results);

    std::shared_ptr<PHImageManager> imageManager_;
    UIUserInterfaceStyle userInterfaceStyle_ = UIUserInterfaceStyleDark;
    std::weak_ptr<MQSystemPHPickerVCDelegate> delegate_;
    PHPickerViewControllerRef pickerVC_;
};
