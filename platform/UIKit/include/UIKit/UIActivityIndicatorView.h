/*
 * Holds a spinner's style, colour and running flag in a UIView subclass; a new colour requests a
 * redraw, while a new style makes layout ask for the intrinsic size again.
 */
#pragma once
#include <UIKit/UIView.h>

enum UIActivityIndicatorViewStyle {
    UIActivityIndicatorViewStyleMedium = 100,
    UIActivityIndicatorViewStyleLarge = 101,
    // Zero is this style, not the constructor's default of Medium (100), so a value-initialised
    // style means WhiteLarge.
    UIActivityIndicatorViewStyleWhiteLarge = 0,
    UIActivityIndicatorViewStyleWhite = 1,
    UIActivityIndicatorViewStyleGray = 2,
};

/// A spinner whose spokes turn on the process clock while animating.
class UIActivityIndicatorView : public UIView {
public:
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyleMedium);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    std::shared_ptr<UIColor> color() const { return color_; }
    void setColor(std::shared_ptr<UIColor> c) {
        color_ = std::move(c);
        setNeedsDisplay();
    }
    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle s) {
        style_ = s;
        invalidateIntrinsicContentSize();
    }
    CGSize intrinsicContentSize() const override;
    void drawRect(CGRect rect) override;

private:
    // Has no default here, unlike the flags below, so a constructor must set it before anything
    // reads it.
    UIActivityIndicatorViewStyle style_;
    bool animating_ = false, hidesWhenStopped_ = true;
    std::shared_ptr<UIColor> color_;
};
