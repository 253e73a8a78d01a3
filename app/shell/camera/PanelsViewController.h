#pragma once
// PanelsViewController: the paged bottom area of the camera screen. Page 0 is
// the capture panel (capture, share, flip and option buttons), page 1 the
// style strip; the library (2) covers the screen instead. It tells a photo (a
// press shorter than 0.5 s) from a clip (a longer hold, ending at release or
// at the record limit), forwards the other buttons to its delegate, opens the
// styles manager and turns its buttons with the device.
#include "CaptureViewControllerDelegate.h"
#include "StylesController.h"
#include "app/shell/library/StylesManagerViewController.h"

#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIViewController.h>

#include <memory>
#include <vector>

class CaptureButton;
class CaptureOptionsButton;
class FlipButton;
class NSLayoutConstraint;
class NSTimer;
class UIActivityIndicatorView;
class UIButton;
class UIControl;
class UICollectionView;
class UIImageView;
class UIScrollView;

class PanelsViewController : public UIViewController, public StylesControllerDelegate, public StylesManagerVCDelegate {
public:
    static std::shared_ptr<PanelsViewController> make();

    void loadView() override;
    void awakeFromNib() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;

    // Capture button actions.
    void captureButtonPressed(UIControl* sender);
    void takePhoto(UIControl* sender);
    void captureButtonTouchUpOutside(UIControl* sender) { takePhoto(sender); }
    void captureButtonTouchCanceled(UIControl* sender);
    /// The hold and limit timers' actions.
    void videoCaptureStarted();
    void videoCaptureEnded();

    // Other buttons.
    void share(UIControl* sender);
    void flipCamera(UIControl* sender);
    void rectangleOptionChanged(UIControl* sender) { optionChanged(sender, 0); }
    void borderOptionChanged(UIControl* sender) { optionChanged(sender, 1); }
    void stabilizationOptionChanged(UIControl* sender) { optionChanged(sender, 2); }

    // From the capture menu.
    void selectMenuItemAtIndex(long index, long maxItemsIndex);
    void centerScrollOfStyleViewAndSelectItemWithIndex(long index);

    // StylesControllerDelegate
    std::vector<StyleUIModelRef> styleItems() override;
    void selectStyle(const std::string& styleName) override;
    void openStylesManager() override;
    /// The styles manager closed.
    void didDismissStylesManagerVC() override;

    void didRotate();
    void rotateUIElementsToOrientation(long orientation);

    std::shared_ptr<CaptureViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CaptureViewControllerDelegate> d) { delegate_ = std::move(d); }
    long activePanel() const { return activePanel_; }
    bool videoRecording() const { return videoRecording_; }
    bool videoRecordingEndByTimer() const { return videoRecordingEndByTimer_; }
    bool configurationRequired() const { return configurationRequired_; }
    bool needsReset() const { return needsReset_; }
    const std::shared_ptr<NSTimer>& captureTimer() const { return captureTimer_; }
    const std::shared_ptr<StylesController>& stylesController() const { return stylesController_; }

    // Outlets.
    std::shared_ptr<UIButton> shareButton;
    std::shared_ptr<UIActivityIndicatorView> shareActivity;
    /// Above the thumbnail while photos are being saved: how many are left.
    std::shared_ptr<UILabel> savingCount;
    std::shared_ptr<UIImageView> recentCaptureImageView;
    std::shared_ptr<UIView> recentCaptureContainerView;
    std::shared_ptr<CaptureButton> captureButton;
    std::shared_ptr<UIView> captureButtonPositionPlaceholder;
    std::shared_ptr<CaptureOptionsButton> aspectRatioButton, borderButton, stabilizationButton;
    std::shared_ptr<UIScrollView> panelsScrollView;
    std::shared_ptr<UICollectionView> stylesCollectionView;
    std::vector<std::shared_ptr<NSLayoutConstraint>> spaceToIcons;
    std::shared_ptr<FlipButton> flipButton;

private:
    void setupView();
    /// An option button (0 aspect, 1 border, 2 stabilisation) was pressed.
    void optionChanged(UIControl* sender, long type);
    void scrollPanelsTo(long index, bool animated);
    std::weak_ptr<PanelsViewController> weakSelf();

    bool configurationRequired_ = true;
    bool videoRecording_ = false;
    // When the press being handled happened (media time); a hold begins this long after it.
    double pressTime_ = 0;
    static constexpr double kHoldAfter = 0.5;
    bool videoRecordingEndByTimer_ = false;
    bool needsReset_ = false;
    bool captureButtonStartedAnimationRequired_ = true;
    std::weak_ptr<CaptureViewControllerDelegate> delegate_;
    long activePanel_ = 0;
    std::shared_ptr<StylesController> stylesController_;
    std::shared_ptr<NSTimer> captureTimer_;
    NSNotificationToken orientationToken_;
    std::shared_ptr<UIView> capturePage_, stylesPage_;
};
