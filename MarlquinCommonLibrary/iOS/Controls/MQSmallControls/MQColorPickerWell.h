#pragma once
// A colour swatch: a rounded (or circular) inset plate with a faint border, a
// diagonal bar when the colour is translucent and a faint outline when it is
// too light to show on white. MQUITouchControl, its base, remembers the last
// touch that began on it.

#include <CoreGraphics/CGColor.h>
#include <UIKit/UIControl.h>

#include <memory>

/// Kinds of touch as the platform numbers them.
enum MQTouchType { MQTouchTypeDirect = 0, MQTouchTypeIndirect = 1, MQTouchTypeStylus = 2 };

class MQUITouchControl : public UIControl {
public:
    explicit MQUITouchControl(CGRect frame = CGRectZero) : UIControl(frame) {}
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    /// The remembered touch's kind; direct when none began yet. Every touch
    /// this window system delivers (mouse or touch screen) is a direct one.
    MQTouchType lastTouchType() const { return MQTouchTypeDirect; }
    bool hasLastTouch() const { return static_cast<bool>(lastTouch_); }

private:
    std::shared_ptr<UITouch> lastTouch_;
};

class MQColorPickerWell : public MQUITouchControl {
public:
    /// A well with the values it has when loaded from an interface file.
    static std::shared_ptr<MQColorPickerWell> make(CGRect frame);
    explicit MQColorPickerWell(CGRect frame = CGRectZero);

    const CGColorRef& color() const { return color_; }
    /// Grey colours (one or two components) are stored as RGB; redraws.
    void setColor(const CGColorRef& color);
    bool drawBorder() const { return drawBorder_; }
    void setDrawBorder(bool b) { drawBorder_ = b; }
    double drawOutsideStrokeWidth() const { return outsideStroke_; }
    void setDrawOutsideStrokeWidth(double w) { outsideStroke_ = w; }
    double drawInsetWidth() const { return inset_; }
    void setDrawInsetWidth(double w) { inset_ = w; }
    double drawCornerRadius() const { return cornerRadius_; }
    void setDrawCornerRadius(double r) { cornerRadius_ = r; }
    double drawAlphaBarWidth() const { return alphaBarWidth_; }
    void setDrawAlphaBarWidth(double w) { alphaBarWidth_ = w; }
    const CGColorRef& drawAlphaBarColor() const { return alphaBarColor_; }
    void setDrawAlphaBarColor(CGColorRef c) { alphaBarColor_ = std::move(c); }
    bool circular() const { return circular_; }
    void setCircular(bool c) { circular_ = c; }

    /// Alpha 0, or every component (with alpha) at least 0.95.
    bool colorIsTooLightForWhiteBackground() const;
    void drawRect(CGRect rect) override;

private:
    CGColorRef color_, alphaBarColor_;
    bool drawBorder_ = true, circular_ = false;
    double outsideStroke_ = 2, inset_ = 3, cornerRadius_ = 8, alphaBarWidth_ = 2;
};
