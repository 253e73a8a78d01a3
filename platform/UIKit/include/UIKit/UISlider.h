/*
 * Turns a touch on a track into a float within a range that starts as 0 to 1. The three tracking
 * overrides carry a drag from touch to release, and valueAt gives the value for a point. Geometry
 * comes from two overridable rectangle methods, the thumb's depending on the track's. Tint and
 * track image setters store their argument and request a redraw.
 */
#pragma once
#include <UIKit/UIControl.h>

class UIImage;

/// A slider: dragging the thumb sets the value between the minimum and
/// maximum, sending ValueChanged while it moves (or at the end when not continuous).
class UISlider : public UIControl {
public:
    explicit UISlider(CGRect frame = CGRectZero);
    float value() const { return value_; }
    void setValue(float v, bool animated = false);
    float minimumValue() const { return min_; }
    void setMinimumValue(float v);
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }
    std::shared_ptr<UIColor> minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(std::shared_ptr<UIColor> c) {
        minTint_ = std::move(c);
        setNeedsDisplay();
    }
    std::shared_ptr<UIColor> maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(std::shared_ptr<UIColor> c) {
        maxTint_ = std::move(c);
        setNeedsDisplay();
    }
    std::shared_ptr<UIColor> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::shared_ptr<UIColor> c) {
        thumbTint_ = std::move(c);
        setNeedsDisplay();
    }
    void setThumbImage(std::shared_ptr<UIImage> image, UIControlState state);
    std::shared_ptr<UIImage> thumbImageForState(UIControlState state) const;
    // The state is unnamed and ignored: there is one image for all states, so a second call for
    // another state replaces the first image.
    void setMinimumTrackImage(std::shared_ptr<UIImage> image, UIControlState) {
        minTrackImage_ = std::move(image);
        setNeedsDisplay();
    }
    // As with the minimum track, the state has no effect and the last image set wins.
    void setMaximumTrackImage(std::shared_ptr<UIImage> image, UIControlState) {
        maxTrackImage_ = std::move(image);
        setNeedsDisplay();
    }
    // The thumb method takes this rectangle as an argument, so the track has to be worked out
    // first. Both are virtual, and a subclass can move one without replacing the other.
    virtual CGRect trackRectForBounds(CGRect bounds) const;
    virtual CGRect thumbRectForBounds(CGRect bounds, CGRect trackRect, float value) const;
    // The height is 34 points whatever images are set; the width is left to the frame or
    // constraints.
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 34}; }
    bool beginTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    bool continueTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void drawRect(CGRect rect) override;

private:
    float valueAt(CGPoint p) const;
    float value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true, changed_ = false;
    CGFloat grab_ = 0;
    std::shared_ptr<UIColor> minTint_, maxTint_, thumbTint_;
    std::shared_ptr<CALayer> thumbLayer_;  // over the track, its shadow past the bounds
    std::shared_ptr<UIImage> thumbImage_, minTrackImage_, maxTrackImage_;
};
