#pragma once
#include <UIKit/UIControl.h>

#include <algorithm>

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
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 4}; }
    void drawRect(CGRect rect) override;

private:
    float progress_ = 0;
    std::shared_ptr<UIColor> progressTint_, trackTint_;
};

enum UIActivityIndicatorViewStyle {
    UIActivityIndicatorViewStyleMedium = 100,
    UIActivityIndicatorViewStyleLarge = 101,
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
    UIActivityIndicatorViewStyle style_;
    bool animating_ = false, hidesWhenStopped_ = true;
    std::shared_ptr<UIColor> color_;
};

/// Dots for pages; tapping left or right of the current dot moves one page.
class UIPageControl : public UIControl {
public:
    explicit UIPageControl(CGRect frame = CGRectZero) : UIControl(frame) {}
    long numberOfPages() const { return pages_; }
    void setNumberOfPages(long n) {
        pages_ = n < 0 ? 0 : n;
        current_ = std::min(current_, std::max(0L, pages_ - 1));
        setNeedsDisplay();
    }
    long currentPage() const { return current_; }
    void setCurrentPage(long p) {
        current_ = std::clamp(p, 0L, std::max(0L, pages_ - 1));
        setNeedsDisplay();
    }
    bool hidesForSinglePage() const { return hidesForSingle_; }
    void setHidesForSinglePage(bool h) { hidesForSingle_ = h; }
    std::shared_ptr<UIColor> pageIndicatorTintColor() const { return tint_; }
    void setPageIndicatorTintColor(std::shared_ptr<UIColor> c) {
        tint_ = std::move(c);
        setNeedsDisplay();
    }
    std::shared_ptr<UIColor> currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::shared_ptr<UIColor> c) {
        currentTint_ = std::move(c);
        setNeedsDisplay();
    }
    CGSize intrinsicContentSize() const override { return {double(pages_) * 16 + 16, 26}; }
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void drawRect(CGRect rect) override;

private:
    long pages_ = 0, current_ = 0;
    bool hidesForSingle_ = false;
    std::shared_ptr<UIColor> tint_, currentTint_;
};
