/*
 * Arranges a chosen list of views along one axis, with layoutSubviews placing them according to
 * distribution, alignment and spacing. The property setters don't move anything themselves: they
 * store the value and mark the layout as needed, so several changes can be made before one layout
 * pass. Axis and spacing also invalidate the intrinsic size, because they affect the room the row
 * or column asks for.
 */
#pragma once
#include <UIKit/UIView.h>

#include <vector>

enum UIStackViewDistribution {
    UIStackViewDistributionFill,
    UIStackViewDistributionFillEqually,
    UIStackViewDistributionFillProportionally,
    UIStackViewDistributionEqualSpacing,
    UIStackViewDistributionEqualCentering,
};
enum UIStackViewAlignment {
    UIStackViewAlignmentFill,
    UIStackViewAlignmentLeading,
    // An alias with the same value, 1, as Leading, for use with a row. A switch can't list both
    // names as separate cases.
    UIStackViewAlignmentTop = UIStackViewAlignmentLeading,
    UIStackViewAlignmentFirstBaseline,
    UIStackViewAlignmentCenter,
    UIStackViewAlignmentTrailing,
    // Shares the value 4 with Trailing, so the two can't be told apart once stored.
    UIStackViewAlignmentBottom = UIStackViewAlignmentTrailing,
    UIStackViewAlignmentLastBaseline,
};

/// Lays its arranged subviews out in a row or column; hidden ones take no room.
class UIStackView : public UIView {
public:
    explicit UIStackView(CGRect frame = CGRectZero) : UIView(frame) {}
    explicit UIStackView(std::vector<std::shared_ptr<UIView>> arranged);
    const std::vector<std::shared_ptr<UIView>>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(std::shared_ptr<UIView> view);
    void insertArrangedSubview(std::shared_ptr<UIView> view, long index);
    /// Stops arranging the view (it stays a subview, as on the platform).
    void removeArrangedSubview(const std::shared_ptr<UIView>& view);
    UILayoutConstraintAxis axis() const { return axis_; }
    // Turning a row into a column swaps the direction in which lengths add up, so the old
    // intrinsic size no longer holds and is invalidated along with the layout.
    void setAxis(UILayoutConstraintAxis a) {
        axis_ = a;
        setNeedsLayout();
        invalidateIntrinsicContentSize();
    }
    UIStackViewDistribution distribution() const { return distribution_; }
    void setDistribution(UIStackViewDistribution d) {
        distribution_ = d;
        setNeedsLayout();
    }
    UIStackViewAlignment alignment() const { return alignment_; }
    void setAlignment(UIStackViewAlignment a) {
        alignment_ = a;
        setNeedsLayout();
    }
    CGFloat spacing() const { return spacing_; }
    // The gaps count towards the length: three views with a spacing of 8 have two gaps, 16 points
    // in all.
    void setSpacing(CGFloat s) {
        spacing_ = s;
        setNeedsLayout();
        invalidateIntrinsicContentSize();
    }
    bool isLayoutMarginsRelativeArrangement() const { return marginsRelative_; }
    void setLayoutMarginsRelativeArrangement(bool m) {
        marginsRelative_ = m;
        setNeedsLayout();
    }
    void layoutSubviews() override;
    CGSize intrinsicContentSize() const override;
    void willRemoveSubview(UIView* subview) override;

private:
    // Strong references, held apart from the view's own subviews. An entry left here keeps its
    // view alive after it leaves the hierarchy; willRemoveSubview is where such a departure
    // becomes known.
    std::vector<std::shared_ptr<UIView>> arranged_;
    UILayoutConstraintAxis axis_ = UILayoutConstraintAxisHorizontal;
    UIStackViewDistribution distribution_ = UIStackViewDistributionFill;
    UIStackViewAlignment alignment_ = UIStackViewAlignmentFill;
    CGFloat spacing_ = 0;
    bool marginsRelative_ = false;
};
