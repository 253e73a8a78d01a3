#pragma once
#include <UIKit/UIView.h>

enum UIBlurEffectStyle {
    UIBlurEffectStyleExtraLight,
    UIBlurEffectStyleLight,
    UIBlurEffectStyleDark,
    UIBlurEffectStyleRegular = 4,
    UIBlurEffectStyleProminent = 5,
    UIBlurEffectStyleSystemUltraThinMaterial = 6,
    UIBlurEffectStyleSystemThinMaterial = 7,
    UIBlurEffectStyleSystemMaterial = 8,
    UIBlurEffectStyleSystemThickMaterial = 9,
    UIBlurEffectStyleSystemChromeMaterial = 10,
    UIBlurEffectStyleSystemMaterialDark = 16,
};

class UIVisualEffect {
public:
    virtual ~UIVisualEffect() = default;
};

class UIBlurEffect : public UIVisualEffect {
public:
    static std::shared_ptr<UIBlurEffect> effectWithStyle(UIBlurEffectStyle style);
    UIBlurEffectStyle style() const { return style_; }

private:
    UIBlurEffectStyle style_ = UIBlurEffectStyleRegular;
};

/// A translucent material over what lies behind it: the compositor blurs the
/// backdrop (a Gaussian, colours deepened) and the style's tint veils it; a
/// content view holds the subviews.
class UIVisualEffectView : public UIView {
public:
    explicit UIVisualEffectView(std::shared_ptr<UIVisualEffect> effect);
    std::shared_ptr<UIVisualEffect> effect() const { return effect_; }
    void setEffect(std::shared_ptr<UIVisualEffect> effect);
    std::shared_ptr<UIView> contentView() const { return contentView_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UIVisualEffect> effect_;
    std::shared_ptr<UIView> contentView_;
};
