// The visual-effect view: a blurred, tinted veil over what lies behind it.

#include <UIKit/UIVisualEffectView.h>

#include <UIKit/UIColor.h>

std::shared_ptr<UIBlurEffect> UIBlurEffect::effectWithStyle(UIBlurEffectStyle style) {
    auto e = std::make_shared<UIBlurEffect>();
    e->style_ = style;
    return e;
}

// The content view exists from here on, which lets layoutSubviews use it without a null check.
UIVisualEffectView::UIVisualEffectView(std::shared_ptr<UIVisualEffect> effect) {
    contentView_ = std::make_shared<UIView>();
    addSubview(contentView_);
    setEffect(std::move(effect));
}

// Each path through here sets both the blur and the background, so nothing of a former effect
// stays behind when effects are swapped.
void UIVisualEffectView::setEffect(std::shared_ptr<UIVisualEffect> effect) {
    effect_ = std::move(effect);
    auto blur = std::dynamic_pointer_cast<UIBlurEffect>(effect_);
    // A null effect and an effect of some other kind both end up here, because the cast yields
    // null for either. effect_ still keeps what was passed.
    if (!blur) {
        setBackgroundColor(nullptr);
        layer()->setBackdropBlur(0);
        return;
    }
    // Each material: what lies behind is blurred and its colours deepened,
    // then veiled by the material's tint (thinner materials veil less).
    switch (blur->style()) {
    case UIBlurEffectStyleDark:
    case UIBlurEffectStyleSystemMaterialDark:
        layer()->setBackdropBlur(20, 1.6);
        setBackgroundColor(UIColor::colorWithWhite(0.11, 0.6));
        break;
    case UIBlurEffectStyleExtraLight:
        layer()->setBackdropBlur(20, 1.6);
        setBackgroundColor(UIColor::colorWithWhite(0.97, 0.75));
        break;
    case UIBlurEffectStyleSystemUltraThinMaterial:
        layer()->setBackdropBlur(12, 1.8);
        // The second number is the tint's opacity: 0.3 lets 70 percent of the blurred backdrop
        // through, against 25 percent for the 0.75 of the extra light style.
        setBackgroundColor(UIColor::colorWithWhite(0.95, 0.3));
        break;
    case UIBlurEffectStyleSystemThinMaterial:
        layer()->setBackdropBlur(16, 1.8);
        setBackgroundColor(UIColor::colorWithWhite(0.95, 0.45));
        break;
    case UIBlurEffectStyleSystemChromeMaterial:
        layer()->setBackdropBlur(20, 1.8);
        setBackgroundColor(UIColor::colorWithWhite(0.97, 0.72));
        break;
    default:
        layer()->setBackdropBlur(20, 1.8);
        setBackgroundColor(UIColor::colorWithWhite(0.95, 0.6));
        break;
    }
}

void UIVisualEffectView::layoutSubviews() {
    UIView::layoutSubviews();
    // Uses bounds, not frame, since a subview's frame is given in this view's own coordinates.
    contentView_->setFrame(bounds());
}
