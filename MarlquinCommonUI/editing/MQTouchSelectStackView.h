#pragma once
// A row of equal-width options in which the option under the finger is
// selected as the finger taps or slides along the row, marked by a moving
// highlight view or by tint colours. Spacers (MQTouchSelectStackViewSpacer)
// are gaps that are never selected.

#include <UIKit/UIStackView.h>

#include <memory>

class MQTouchSelectStackView;
class NSLayoutConstraint;
class UIColor;
class UIGestureRecognizer;

class MQTouchSelectStackViewSpacer : public UIView {
public:
    using UIView::UIView;
};

class MQTouchSelectStackViewDelegate {
public:
    virtual ~MQTouchSelectStackViewDelegate() = default;
    virtual void touchSelectDidSelect(MQTouchSelectStackView* touchSelect, long index, UIView* view) = 0;
    virtual void touchSelectDidTouchAgain(MQTouchSelectStackView* touchSelect, long index, UIView* view) = 0;
};

class MQTouchSelectStackView : public UIStackView {
public:
    /// A row with its pan and tap recognisers (fill-equally distribution).
    static std::shared_ptr<MQTouchSelectStackView> make(CGRect frame = CGRectZero);
    explicit MQTouchSelectStackView(CGRect frame = CGRectZero);

    long selectedIndex() const { return selectedIndex_; }
    std::shared_ptr<UIView> highlightView;
    std::shared_ptr<NSLayoutConstraint> highlightViewLeadingConstraint;
    /// Held weakly, so a host that owns the row and is its delegate makes no cycle.
    std::shared_ptr<MQTouchSelectStackViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQTouchSelectStackViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UIColor> inactiveColor;

    void layoutSubviews() override;
    /// Selects the option under x (in the row's coordinates).
    virtual void touchSelect(CGFloat x);
    virtual void updateAppearance();
    virtual void didTap(UIGestureRecognizer* gesture);
    virtual void didPanGesture(UIGestureRecognizer* gesture);
    virtual void select(long index);
    virtual void select(long index, bool updateDelegate);
    /// The arranged view at the index; none for a spacer or an index outside the row.
    virtual std::shared_ptr<UIView> viewAt(long index) const;

    /// The option under x in a row of `count` options `width` points wide;
    /// none when the row has no options or no width.
    static std::optional<long> indexAt(CGFloat x, CGFloat width, long count);
    static bool isSpacer(const UIView* view);

private:
    long selectedIndex_ = -1;
    std::weak_ptr<MQTouchSelectStackViewDelegate> delegate_;
};
