#pragma once

#include <UIKit/UIImageSymbolConfiguration.h>
#include <UIKit/UIView.h>

#include <memory>
#include <vector>

class UIImage;

/// Shows an image as its layer's contents, placed by the content mode; can
/// cycle through animation images on the process clock.
class UIImageView : public UIView {
public:
    explicit UIImageView(CGRect frame = CGRectZero);
    explicit UIImageView(std::shared_ptr<UIImage> image);
    std::shared_ptr<UIImage> image() const { return image_; }
    void setImage(std::shared_ptr<UIImage> image);
    std::shared_ptr<UIImage> highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<UIImage> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    void setContentMode(UIViewContentMode mode) override;
    const std::vector<std::shared_ptr<UIImage>>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<std::shared_ptr<UIImage>> images) { animationImages_ = std::move(images); }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double d) { animationDuration_ = d; }
    long animationRepeatCount() const { return repeatCount_; }
    void setAnimationRepeatCount(long n) { repeatCount_ = n; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(CGSize size) const override;
    /// The image the view shows now.
    std::shared_ptr<UIImage> displayedImage() const;
    /// Applied over the configuration of symbol images the view shows (nullptr: none).
    UIImageSymbolConfigurationRef preferredSymbolConfiguration() const { return preferredSymbolConfiguration_; }
    void setPreferredSymbolConfiguration(UIImageSymbolConfigurationRef configuration);
    /// Template images (symbols among them) are shown in the tint colour.
    void tintColorDidChange() override { updateContents(); }
    void didMoveToSuperview() override;

private:
    void updateContents();
    void scheduleFrame();
    std::shared_ptr<UIImage> image_, highlightedImage_, frameImage_;
    UIImageSymbolConfigurationRef preferredSymbolConfiguration_;
    bool highlighted_ = false, animating_ = false;
    std::vector<std::shared_ptr<UIImage>> animationImages_;
    double animationDuration_ = 0, animationStart_ = 0;
    long repeatCount_ = 0;
    uint64_t timer_ = 0;
};
using UIImageViewRef = std::shared_ptr<UIImageView>;
