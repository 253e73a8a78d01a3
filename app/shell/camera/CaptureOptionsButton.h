#pragma once
// CaptureOptionsButton: an option button of the capture panel (aspect,
// border, stabilisation): its icon, and an upper-case caption of up to two
// lines under it.
#include <UIKit/UIButton.h>

class UILabel;

class CaptureOptionsButton : public UIButton {
public:
    explicit CaptureOptionsButton(CGRect frame = CGRectZero);
    const std::shared_ptr<UILabel>& buttonTitleLabel() const { return buttonTitleLabel_; }
    /// The caption, upper-cased with a kern of 1.
    void setTitle(const std::string& title);
    double labelWidth() const { return bounds().size.width * 0.98; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> buttonTitleLabel_;
};
