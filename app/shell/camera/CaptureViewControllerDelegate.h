#pragma once
// What the capture menu and the capture panel tell the camera screen. Every
// operation is optional; the defaults answer "no", nothing or an empty list.
#include "app/rendering/StyleUIModel.h"

#include <memory>
#include <string>
#include <vector>

class CaptureOptionsButton;
class StylesManagerViewControllerDatasource;
class UILabel;

class CaptureViewControllerDelegate {
public:
    virtual ~CaptureViewControllerDelegate() = default;

    // Capture gestures.
    virtual bool shouldPressCaptureButton() { return false; }
    virtual void didPressCaptureButtonToTakePhoto() {}
    virtual bool shouldPressCaptureButtonToRecordVideo() { return false; }
    virtual void didBeginPressCaptureButtonToRecordVideo() {}
    virtual void didEndPressCaptureButtonToRecordVideo() {}
    virtual double getRecordDuration() { return 0; }
    /// The same, told when the press and the release of a hold happened (media time, the touches'
    /// own times), which may be well before a busy main thread handles them.
    virtual bool shouldPressCaptureButtonAt(double pressTime) {
        (void)pressTime;
        return shouldPressCaptureButton();
    }
    virtual void didEndPressCaptureButtonToRecordVideoAt(double releaseTime) {
        (void)releaseTime;
        didEndPressCaptureButtonToRecordVideo();
    }

    // Other buttons.
    virtual void didPressFlipCameraButton() {}
    virtual void didPressShareButton() {}
    virtual void didPressOptionsButton(CaptureOptionsButton*, long /*buttonType*/) {}
    virtual void updateOptionsButton(CaptureOptionsButton*, long /*buttonType*/) {}
    virtual void didPressAboutButton() {}

    // Styles.
    virtual std::vector<StyleUIModelRef> stylesForUIWithReset(bool) { return {}; }
    virtual void selectStyleNamed(const std::string&) {}
    virtual void didOpenStylesManagerVC() {}
    virtual void didDismissStylesManagerVC() {}
    virtual std::shared_ptr<StylesManagerViewControllerDatasource> datasourceForStyleManager() { return nullptr; }
    virtual std::shared_ptr<UILabel> labelForStylesName() { return nullptr; }

    // Panels.
    virtual void didChangePanel(long) {}
    virtual void openLibrary() {}
    virtual void closeLibrary() {}
};
