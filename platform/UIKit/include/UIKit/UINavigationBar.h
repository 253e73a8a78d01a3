#pragma once
#include <UIKit/UIBarButtonItem.h>

#include <functional>
#include <memory>
#include <vector>

class UIButton;
class UILabel;

/// The bar of a navigation controller: the top item's title and buttons.
class UINavigationBar : public UIView {
public:
    explicit UINavigationBar(CGRect frame = CGRectZero);
    UINavigationItemRef topItem() const { return items_.empty() ? nullptr : items_.back(); }
    const std::vector<UINavigationItemRef>& items() const { return items_; }
    void setItems(std::vector<UINavigationItemRef> items);
    std::shared_ptr<UIColor> barTintColor() const { return barTint_; }
    void setBarTintColor(std::shared_ptr<UIColor> c);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t);
    bool prefersLargeTitles() const { return largeTitles_; }
    void setPrefersLargeTitles(bool l) { largeTitles_ = l; }
    /// Called when the back button is tapped.
    void setBackAction(std::function<void()> a) { back_ = std::move(a); }
    /// Rebuilds the bar's views from the top item.
    void reload();
    void layoutSubviews() override;
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    std::shared_ptr<UIButton> backButton() const { return backButton_; }

private:
    std::vector<UINavigationItemRef> items_;
    std::shared_ptr<UIColor> barTint_;
    bool translucent_ = true, largeTitles_ = false;
    std::function<void()> back_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIButton> backButton_;
    std::vector<std::shared_ptr<UIView>> itemViews_;
    // The bar's material (reaching up under the status bar when the bar sits
    // on the top safe-area edge) and its bottom hairline.
    std::shared_ptr<UIView> backdrop_, hairline_;
};
