/*
 * Keeps a page count and a current page in step, so that the current page stays within the count,
 * or is 0 when there are no pages.
 */
#pragma once
#include <UIKit/UIControl.h>

#include <algorithm>

/// Dots for pages; tapping left or right of the current dot moves one page.
class UIPageControl : public UIControl {
public:
    explicit UIPageControl(CGRect frame = CGRectZero) : UIControl(frame) {}
    long numberOfPages() const { return pages_; }
    void setNumberOfPages(long n) {
        pages_ = n < 0 ? 0 : n;
        // Shrinking the count pulls the current page back: on page 4, a new count of 3 gives
        // min(4, 2) = 2.
        current_ = std::min(current_, std::max(0L, pages_ - 1));
        setNeedsDisplay();
    }
    long currentPage() const { return current_; }
    void setCurrentPage(long p) {
        // The inner max keeps the upper bound from being -1 with no pages, which std::clamp does
        // not allow. Set the count first, as any page becomes 0 while it is 0.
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
    // Three pages give 3 * 16 + 16 = 64 points of width.
    CGSize intrinsicContentSize() const override { return {double(pages_) * 16 + 16, 26}; }
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void drawRect(CGRect rect) override;

private:
    long pages_ = 0, current_ = 0;
    bool hidesForSingle_ = false;
    std::shared_ptr<UIColor> tint_, currentTint_;
};
