/*
 * Shows a two-state control that finishes a touch in endTrackingWithTouch and paints itself in
 * drawRect. Its size never varies: both size methods answer 51 by 31 whatever room is offered.
 */
#pragma once
#include <UIKit/UIControl.h>

/// An on/off switch (51 × 31 points); a tap toggles it and sends ValueChanged.
class UISwitch : public UIControl {
public:
    explicit UISwitch(CGRect frame = CGRectZero);
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::shared_ptr<UIColor> onTintColor() const { return onTint_; }
    // Stores the colour and only marks the switch for redrawing, so several changes in a row share
    // the next draw.
    void setOnTintColor(std::shared_ptr<UIColor> c) {
        onTint_ = std::move(c);
        setNeedsDisplay();
    }
    std::shared_ptr<UIColor> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::shared_ptr<UIColor> c) {
        thumbTint_ = std::move(c);
        setNeedsDisplay();
    }
    CGSize intrinsicContentSize() const override { return {51, 31}; }
    CGSize sizeThatFits(CGSize) const override { return {51, 31}; }
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void drawRect(CGRect rect) override;

private:
    bool on_ = false;
    std::shared_ptr<UIColor> onTint_, thumbTint_;
    std::shared_ptr<CALayer> thumb_;  // over the track, its shadow past the bounds
};
