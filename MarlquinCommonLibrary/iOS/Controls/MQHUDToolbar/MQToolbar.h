#pragma once
// A toolbar with a transparent bar and an image view behind its items.

#include <UIKit/UIToolbar.h>

#include <memory>

class UIImageView;

class MQToolbar : public UIToolbar {
public:
    explicit MQToolbar(CGRect frame = CGRectZero) : UIToolbar(frame) {}
    /// Makes the bar transparent and adds backgroundImageView, pinned to all edges.
    void awakeFromNib() override;
    std::shared_ptr<UIImageView> backgroundImageView() const { return backgroundImageView_; }
    void setBackgroundImageView(std::shared_ptr<UIImageView> v) { backgroundImageView_ = std::move(v); }

private:
    std::shared_ptr<UIImageView> backgroundImageView_;
};
