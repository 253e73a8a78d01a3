// The stack view: arranged subviews laid out along an axis.

#include <UIKit/UIStackView.h>

#include <algorithm>
#include <vector>

UIStackView::UIStackView(std::vector<std::shared_ptr<UIView>> arranged) {
    for (auto& v : arranged) addArrangedSubview(v);
}

void UIStackView::addArrangedSubview(std::shared_ptr<UIView> view) {
    insertArrangedSubview(std::move(view), long(arranged_.size()));
}

// Moves a view that is already arranged instead of listing it twice. The index counts in the list
// without that view: moving A to 2 in A, B, C first leaves B, C and ends as B, C, A.
void UIStackView::insertArrangedSubview(std::shared_ptr<UIView> view, long index) {
    if (!view) return;
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    // Clamped after the erase, which may have shortened the list; addArrangedSubview passes the
    // old length when it adds a view again.
    index = std::clamp(index, 0L, long(arranged_.size()));
    arranged_.insert(arranged_.begin() + index, view);
    if (view->superview() != this) addSubview(view);
    setNeedsLayout();
    invalidateIntrinsicContentSize();
}

// Takes the view out of the arrangement but leaves it a subview, with the frame it had.
void UIStackView::removeArrangedSubview(const std::shared_ptr<UIView>& view) {
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    setNeedsLayout();
    invalidateIntrinsicContentSize();
}

// Keeps arranged_ from holding views that are no longer subviews, since layoutSubviews would go on
// giving them room.
void UIStackView::willRemoveSubview(UIView* subview) {
    arranged_.erase(std::remove_if(arranged_.begin(), arranged_.end(), [&](auto& v) { return v.get() == subview; }),
                    arranged_.end());
    setNeedsLayout();
}

namespace {
// A negative intrinsic dimension means there is none, and the current frame stands in for it.
// Width and height are decided separately.
CGSize naturalSize(const UIView& v) {
    CGSize s = v.intrinsicContentSize();
    CGSize f = v.frame().size;
    return {s.width >= 0 ? s.width : f.width, s.height >= 0 ? s.height : f.height};
}
}  // namespace

CGSize UIStackView::intrinsicContentSize() const {
    CGFloat main = 0, cross = 0;
    int n = 0;
    for (auto& v : arranged_) {
        if (v->isHidden()) continue;
        CGSize s = naturalSize(*v);
        main += axis_ == UILayoutConstraintAxisHorizontal ? s.width : s.height;
        cross = std::max(cross, axis_ == UILayoutConstraintAxisHorizontal ? s.height : s.width);
        ++n;
    }
    // Spacing lies between shown views, not at the ends: three views of 40 with spacing 8 need
    // 136.
    if (n > 1) main += spacing_ * (n - 1);
    return axis_ == UILayoutConstraintAxisHorizontal ? CGSize{main, cross} : CGSize{cross, main};
}

void UIStackView::layoutSubviews() {
    UIView::layoutSubviews();
    CGRect b = marginsRelative_ ? UIEdgeInsetsInsetRect(bounds(), layoutMargins()) : bounds();
    bool horizontal = axis_ == UILayoutConstraintAxisHorizontal;
    std::vector<UIView*> shown;
    for (auto& v : arranged_)
        if (!v->isHidden()) shown.push_back(v.get());
    if (shown.empty()) return;
    CGFloat mainLen = horizontal ? b.size.width : b.size.height;
    CGFloat crossLen = horizontal ? b.size.height : b.size.width;
    size_t n = shown.size();
    std::vector<CGFloat> sizes(n);
    CGFloat natural = 0;
    for (size_t i = 0; i < n; ++i) {
        CGSize s = naturalSize(*shown[i]);
        sizes[i] = horizontal ? s.width : s.height;
        natural += sizes[i];
    }
    CGFloat gap = spacing_;
    // Negative when the views and their spacing are longer than the stack.
    CGFloat spare = mainLen - natural - spacing_ * double(n - 1);
    switch (distribution_) {
    case UIStackViewDistributionFillEqually:
        // Three views in 320 points with spacing 10 get (320 - 20) / 3 = 100 each, whatever their
        // natural sizes.
        for (auto& s : sizes) s = std::max(0.0, (mainLen - spacing_ * double(n - 1)) / double(n));
        break;
    case UIStackViewDistributionFillProportionally:
        // With no natural length there is no proportion to keep, and the division would be by
        // zero. Otherwise views of 50 and 100 in 310 points with spacing 10 become 100 and 200.
        if (natural > 0)
            for (auto& s : sizes) s = s / natural * (mainLen - spacing_ * double(n - 1));
        break;
    case UIStackViewDistributionEqualSpacing:
    case UIStackViewDistributionEqualCentering:
        // Sizes stay natural and the gaps take the spare room: three views with spacing 8 and 40
        // spare get gaps of 28. Without spare room the plain spacing stays and the views run past
        // the end.
        if (n > 1 && spare > 0) gap = spacing_ + spare / double(n - 1);
        break;
    case UIStackViewDistributionFill: {
        // The view that hugs least takes the spare room (the last on ties).
        size_t flex = n - 1;
        UILayoutConstraintAxis ax = horizontal ? UILayoutConstraintAxisHorizontal : UILayoutConstraintAxisVertical;
        for (size_t i = 0; i < n; ++i)
            if (shown[i]->contentHuggingPriorityForAxis(ax) < shown[flex]->contentHuggingPriorityForAxis(ax)) flex = i;
        // A negative spare shrinks this view, down to zero at the least; the others keep their
        // natural sizes.
        sizes[flex] = std::max(0.0, sizes[flex] + spare);
        break;
    }
    }
    CGFloat pos = horizontal ? b.origin.x : b.origin.y;
    for (size_t i = 0; i < n; ++i) {
        CGSize s = naturalSize(*shown[i]);
        CGFloat c = horizontal ? s.height : s.width;
        CGFloat cross0 = horizontal ? b.origin.y : b.origin.x;
        CGFloat len = c, at = cross0;
        switch (alignment_) {
        case UIStackViewAlignmentFill: len = crossLen; break;
        case UIStackViewAlignmentCenter: at = cross0 + (crossLen - c) / 2; break;
        case UIStackViewAlignmentTrailing:
        case UIStackViewAlignmentLastBaseline: at = cross0 + crossLen - c; break;
        // The remaining alignments keep the natural cross size at the top or left edge.
        default: break;
        }
        shown[i]->setFrame(horizontal ? CGRectMake(pos, at, sizes[i], len) : CGRectMake(at, pos, len, sizes[i]));
        pos += sizes[i] + gap;
    }
}
