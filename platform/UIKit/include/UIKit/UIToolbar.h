#pragma once
#include <UIKit/UIBarButtonItem.h>

#include <memory>
#include <vector>

enum UIBarStyle { UIBarStyleDefault = 0, UIBarStyleBlack = 1 };

/// A bar of items laid out left to right; flexible spaces share the room left.
class UIToolbar : public UIView {
public:
    explicit UIToolbar(CGRect frame = CGRectZero);
    const std::vector<UIBarButtonItemRef>& items() const { return items_; }
    void setItems(std::vector<UIBarButtonItemRef> items, bool animated = false);
    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle s) { barStyle_ = s; }
    std::shared_ptr<UIColor> barTintColor() const { return barTint_; }
    void setBarTintColor(std::shared_ptr<UIColor> c);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t);
    /// A background image replaces the bar's material (drawn stretched; an
    /// empty image leaves the bar transparent).
    void setBackgroundImage(std::shared_ptr<UIImage> image);
    std::shared_ptr<UIImage> backgroundImage() const { return background_; }
    /// A shadow image replaces the top hairline (an empty image: no line).
    void setShadowImage(std::shared_ptr<UIImage> image);
    std::shared_ptr<UIImage> shadowImage() const { return shadow_; }
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
    CGSize sizeThatFits(CGSize size) const override { return {size.width, 44}; }

private:
    std::vector<UIBarButtonItemRef> items_;
    UIBarStyle barStyle_ = UIBarStyleDefault;
    std::shared_ptr<UIColor> barTint_;
    std::shared_ptr<UIImage> background_, shadow_;
    bool translucent_ = true;
    // The bar's material (reaching down over the home-indicator area when
    // the bar sits on the bottom safe-area edge) and its top hairline.
    std::shared_ptr<UIView> backdrop_, hairline_;
};
