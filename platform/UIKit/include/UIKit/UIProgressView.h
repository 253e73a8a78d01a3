/*
 * Holds a progress fraction and two tints for a bar that drawRect paints; changing a tint stores
 * it and requests a redraw.
 */
#pragma once
#include <UIKit/UIView.h>

enum UIProgressViewStyle { UIProgressViewStyleDefault, UIProgressViewStyleBar };

/// A bar filled to `progress` (0…1).
class UIProgressView : public UIView {
public:
    explicit UIProgressView(UIProgressViewStyle style = UIProgressViewStyleDefault);
    float progress() const { return progress_; }
    void setProgress(float p, bool animated = false);
    std::shared_ptr<UIColor> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::shared_ptr<UIColor> c) {
        progressTint_ = std::move(c);
        setNeedsDisplay();
    }
    std::shared_ptr<UIColor> trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::shared_ptr<UIColor> c) {
        trackTint_ = std::move(c);
        setNeedsDisplay();
    }
    // Only the height is intrinsic, at 4 points. The width has no natural value, so the frame or
    // constraints must supply it.
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 4}; }
    void drawRect(CGRect rect) override;

private:
    float progress_ = 0;
    std::shared_ptr<UIColor> progressTint_, trackTint_;
};
