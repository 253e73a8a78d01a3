#pragma once
// FlipButton: the camera-flip button; its arrows turn half a revolution each
// time the camera is flipped.
#include <UIKit/UIButton.h>

class UIImageView;

class FlipButton : public UIButton {
public:
    explicit FlipButton(CGRect frame = CGRectZero);
    const std::shared_ptr<UIImageView>& arrows() const { return arrows_; }
    void layoutSubviews() override;
    void rotateArrows();

private:
    std::shared_ptr<UIImageView> arrows_;
};
