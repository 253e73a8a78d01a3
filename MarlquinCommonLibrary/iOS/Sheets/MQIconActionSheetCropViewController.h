#pragma once
// The crop sheet: the user frames an image inside a fixed square area before
// it is exported at a fixed size. The image zooms between three snap levels
// (whole image visible, area filled, twice that), pans, and where the whole
// image does not fill the area it lies on a black or white background that
// becomes part of the result.

#include <UIKit/UIScrollView.h>
#include <UIKit/UIViewController.h>

#include <memory>

class MQIconActionSheetCropViewController;
class UIButton;
class UIColor;
class UIDocumentInteractionController;
class UIImage;
class UIImageView;
class UILabel;
class UISwitch;

class MQIconActionSheetCropScrollViewDelegate {
public:
    virtual ~MQIconActionSheetCropScrollViewDelegate() = default;
    virtual void didZoomIn() {}
    virtual void didZoomOut() {}
    virtual void didEndZooming() {}
};

class MQIconActionSheetCropScrollView : public UIScrollView, public UIScrollViewDelegate {
public:
    explicit MQIconActionSheetCropScrollView(CGRect frame = CGRectZero);
    /// Makes the view its own delegate and adds the double tap (after construction).
    static std::shared_ptr<MQIconActionSheetCropScrollView> make(CGRect frame);
    ~MQIconActionSheetCropScrollView() override;

    void setImage(const std::shared_ptr<UIImage>& image);
    void zoomIn() { snapTo(maximumZoomScale()); }
    void zoomMedium() { snapTo(mediumZoomScale); }
    void zoomOut() { snapTo(minimumZoomScale()); }
    void snapToClosestZoom(double target);
    bool imageIsSquare() const { return minimumZoomScale() == mediumZoomScale; }
    void handleDoubleTap();
    UIView* viewForZoomingInScrollView(UIScrollView*) override;
    void scrollViewDidEndZooming(UIScrollView*, UIView*, CGFloat scale) override;

    std::shared_ptr<UIImageView> preview;
    std::shared_ptr<UIImage> previewSource;
    double mediumZoomScale = 1;
    std::weak_ptr<MQIconActionSheetCropScrollViewDelegate> cropDelegate;
    MQIconActionSheetCropViewController* controller = nullptr;
    CGSize cropSize = CGSizeZero;
    CGPoint cropOffset = CGPointZero;

private:
    void snapTo(double scale);
};

class MQIconActionSheetCropViewController : public UIViewController, public MQIconActionSheetCropScrollViewDelegate {
public:
    MQIconActionSheetCropViewController();
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    const std::shared_ptr<UIImage>& imageToEdit() const { return imageToEdit_; }
    void setImageToEdit(const std::shared_ptr<UIImage>& image);
    const std::shared_ptr<UIColor>& defaultBackgroundColor() const { return defaultBackgroundColor_; }
    /// Also paints the background view (the screen observes this value).
    void setDefaultBackgroundColor(std::shared_ptr<UIColor> color);

    void zoomIn();
    void zoomOut();
    void pickBlack();
    void pickWhite();
    void imageColorPicked(std::shared_ptr<UIColor> color);
    void didZoomIn() override {}
    void didZoomOut() override {}
    void didEndZooming() override;
    void cancelCrop();
    bool shouldAutorotateToInterfaceOrientation(long) const { return true; }

    CGSize getSizeOfImageBeforeCrop(const std::shared_ptr<UIImage>& image, long maxSize) const;
    std::shared_ptr<UIImage> cropImage(const std::shared_ptr<UIImage>& image, long maxSize) const;

    // Outlets.
    std::shared_ptr<UIView> backgroundColorView, cropViewFrame;
    std::shared_ptr<MQIconActionSheetCropScrollView> cropView;
    std::shared_ptr<UIButton> zoomInButton, zoomOutButton, backgroundBlackButton, backgroundWhiteButton;
    std::shared_ptr<UISwitch> doCopyTextSwitch;
    std::shared_ptr<UILabel> doCopyToClipboardMessage;
    std::shared_ptr<UIDocumentInteractionController> interactionController;

private:
    CGSize zoomedPreviewSize() const;
    std::shared_ptr<UIImage> imageToEdit_;
    std::shared_ptr<UIColor> defaultBackgroundColor_;
};
