#pragma once
// CaptureViewController: the menu bar of the camera screen ("Capture",
// "Styles", "Library" with a marker under the active title, swipes between
// them, an about button) over the capture panel, its first child. It tells
// the panel which page to show, keeps the share button's enabled and busy
// look, flashes the current style's name and reports panel changes to its
// delegate, the camera screen.
#include "CaptureViewControllerDelegate.h"
#include "MQSnappingScrollView.h"
#include "MenuModel.h"

#include <UIKit/UIViewController.h>

#include <memory>

class NSLayoutConstraint;
class PanelsViewController;
class UIButton;
class UIImage;
class UIImageView;
class UILabel;

class CaptureViewController : public UIViewController,
                              public MQSnappingScrollViewDelegate,
                              public CaptureViewControllerDelegate {
public:
    static std::shared_ptr<CaptureViewController> make();

    void loadView() override;
    void awakeFromNib() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void captureTapped() { changeActiveMenuItem(kMenuItemCapture); }
    void styleTapped() { changeActiveMenuItem(kMenuItemStyles); }
    void libraryTapped() { changeActiveMenuItem(kMenuItemLibrary); }
    void swipeLeft();
    void swipeRight();
    void showAbout();

    void changeActiveMenuItem(long index);
    void selectPanelItemAtIndex(long index);
    void panelChangedToPanelWithIndex(long index);
    long currentPanelIndex() const { return menuModel_ ? menuModel_->activeMenuItem : kMenuItemCapture; }
    void animateTriangleSelectorTo(const std::shared_ptr<UILabel>& label);
    void showAboutButton();
    void hideAboutButton();

    bool shareButtonIsBusy() const;
    /// Applied on the main queue; a null image leaves the thumbnail as it is.
    void setEnabledOfShareButton(bool enabled, bool busy, std::shared_ptr<UIImage> image);
    void setVisibleOfShareButton(bool visible);
    /// How many photos are still being saved, shown above the thumbnail (hidden at 0); applied on
    /// the main queue.
    void setSavingCount(int photos);
    /// The count shown now ("" when hidden).
    std::string savingCountText() const;
    /// Before the first capture: the thumbnail shows the library's newest item, and with an empty
    /// library (nullptr) there is no thumbnail at all rather than an empty square.
    void showLibraryThumbnail(std::shared_ptr<UIImage> image);
    void setEnabledOfFlipCameraButton(bool) {}
    void setVisibleOfFlipCameraButton(bool) {}
    void centerScrollOfStyleViewAndSelectItemWithIndex(long index);
    void highlightStyleWithName(const std::string& name);

    void configureCaptureTypesScroll();
    void scrollToMenuItemWithChangedIndexBy(long offset);
    bool respondsToDidScrollToNewIndex() const override { return true; }
    void snappingScrollViewDidScrollToNewIndex(MQSnappingScrollView*, long index) override {
        panelChangedToPanelWithIndex(index);
    }

    std::shared_ptr<PanelsViewController> menuPanelsVC() const { return menuPanelsVC_.lock(); }
    std::shared_ptr<CaptureViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CaptureViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<MenuModel>& menuModel() const { return menuModel_; }

    // Outlets.
    std::shared_ptr<UILabel> libraryLabel, styleLabel, captureLabel;
    std::shared_ptr<MQSnappingScrollView> menuScrollView;
    std::shared_ptr<UIButton> aboutButton;
    std::shared_ptr<UILabel> stylesLabel;
    std::shared_ptr<UIImageView> arrow;
    std::shared_ptr<NSLayoutConstraint> captureCenterX, styleCenterX, libraryCenterX, triangleArrowCenterX;
    std::shared_ptr<UIView> captureView;

private:
    std::weak_ptr<CaptureViewController> weakSelf();

    std::weak_ptr<PanelsViewController> menuPanelsVC_;
    std::weak_ptr<CaptureViewControllerDelegate> delegate_;
    std::shared_ptr<MenuModel> menuModel_;
};
