#pragma once
// Standard views with one fixed look, applied in their layout or drawing
// pass: a continuous-corner (or circular) button, the same with symbol images
// of a fixed size, a continuous-corner image view, a filled or outlined
// circle, and an image view whose image changes can skip the implicit animation.

#include <UIKit/UIButton.h>
#include <UIKit/UIImageView.h>

#include <memory>

class UIColor;

class MQSquircleButton : public UIButton {
public:
    explicit MQSquircleButton(CGRect frame = CGRectZero) : UIButton(frame) {}
    CGFloat cornerRadius = 10.0;
    bool circular = false;
    void layoutSubviews() override;
};

class SquircleSymbolButton : public MQSquircleButton {
public:
    using MQSquircleButton::MQSquircleButton;
    CGFloat symbolPointSize = 30.0;
    void layoutSubviews() override;
};

class MQSquircleImageView : public UIImageView {
public:
    explicit MQSquircleImageView(CGRect frame = CGRectZero) : UIImageView(frame) {}
    explicit MQSquircleImageView(std::shared_ptr<UIImage> image) : UIImageView(std::move(image)) {}
    CGFloat cornerRadius = 10.0;
    void layoutSubviews() override;
};

class MQCircleView : public UIView {
public:
    explicit MQCircleView(CGRect frame = CGRectZero);
    std::shared_ptr<UIColor> circleColor;
    /// 0: as large as the bounds allow.
    CGFloat circleRadius = 0.0;
    /// 0 or less: a filled disc.
    CGFloat circleStrokeWidth = 0.0;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
};

class MQImageView : public UIImageView {
public:
    using UIImageView::UIImageView;
    bool disableImplicitAnimations = false;
    /// Inside a transaction without actions when disableImplicitAnimations is on.
    void setImage(std::shared_ptr<UIImage> image);
};
