/*
 * Turns touches on a row of equal-width views into one selected index and marks that view. Pan and
 * tap both go through touchSelect, which maps the x position with indexAt and passes the result to
 * select; select stores the index, tells the delegate and calls updateAppearance. Layout calls
 * updateAppearance too, so the marking follows changes in the arranged views. An index of -1 means
 * that nothing is selected.
 */
#include "MQTouchSelectStackView.h"

#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGestureRecognizer.h>

#include <cmath>
#include <typeinfo>

std::shared_ptr<MQTouchSelectStackView> MQTouchSelectStackView::make(CGRect frame) {
    auto row = std::make_shared<MQTouchSelectStackView>(frame);
    row->setDistribution(UIStackViewDistributionFillEqually);
    // The row owns its recognisers, so their callbacks hold a raw pointer; a shared_ptr captured
    // here would form a cycle and keep the row alive.
    MQTouchSelectStackView* raw = row.get();
    row->addGestureRecognizer(
        std::make_shared<UIPanGestureRecognizer>([raw](UIGestureRecognizer* g) { raw->didPanGesture(g); }));
    row->addGestureRecognizer(
        std::make_shared<UITapGestureRecognizer>([raw](UIGestureRecognizer* g) { raw->didTap(g); }));
    return row;
}

MQTouchSelectStackView::MQTouchSelectStackView(CGRect frame)
    : UIStackView(frame), inactiveColor(UIColor::labelColor()) {}

bool MQTouchSelectStackView::isSpacer(const UIView* view) {
    return view && typeid(*view) == typeid(MQTouchSelectStackViewSpacer);
}

void MQTouchSelectStackView::layoutSubviews() {
    UIStackView::layoutSubviews();
    for (auto& view : arrangedSubviews()) view->setNeedsDisplay();
    if (highlightView) highlightView->setNeedsDisplay();
    updateAppearance();
}

std::optional<long> MQTouchSelectStackView::indexAt(CGFloat x, CGFloat width, long count) {
    if (count <= 0) return std::nullopt;
    const CGFloat w = width / CGFloat(count);
    // A row with no width has no option under any touch.
    if (!(w > 0)) return std::nullopt;
    // Shifting by half a width, rounding and subtracting one gives the slot holding x: with three
    // 100-point options, x = 150 gives round(2.0) - 1 = 1. The clamp keeps a finger that slides
    // past an end on the end option, so x = 350 gives 3 and becomes 2.
    long i = long(std::round((w * 0.5 + x) / w)) - 1;
    return std::clamp(i, 0L, count - 1);
}

void MQTouchSelectStackView::touchSelect(CGFloat x) {
    if (auto i = indexAt(x, frame().size.width, long(arrangedSubviews().size()))) select(*i);
}

void MQTouchSelectStackView::didPanGesture(UIGestureRecognizer* gesture) {
    touchSelect(gesture->locationInView(this).x);
}

void MQTouchSelectStackView::didTap(UIGestureRecognizer* gesture) {
    const long before = selectedIndex_;
    touchSelect(gesture->locationInView(this).x);
    if (selectedIndex_ != before || before < 0) return;
    auto view = viewAt(before);
    if (!view) return;
    if (auto d = delegate()) d->touchSelectDidTouchAgain(this, selectedIndex_, view.get());
}

void MQTouchSelectStackView::select(long index) {
    if (index == selectedIndex_) return;
    // Frames must be current before the view's x origin is copied into the highlight constraint.
    layoutIfNeeded();
    const auto& views = arrangedSubviews();
    std::shared_ptr<UIView> view;
    if (index < 0 || index >= long(views.size())) {
        index = -1;
    } else {
        view = views[size_t(index)];
        // A spacer ends the call here, so the earlier selection stays.
        if (isSpacer(view.get())) return;
        if (highlightViewLeadingConstraint) highlightViewLeadingConstraint->setConstant(view->frame().origin.x);
    }
    selectedIndex_ = index;
    if (auto d = delegate()) d->touchSelectDidSelect(this, index, view.get());
    updateAppearance();
}

void MQTouchSelectStackView::select(long index, bool updateDelegate) {
    if (updateDelegate) return select(index);
    // With the delegate taken away, the plain select runs in full but reports nothing; the
    // delegate is put back afterwards.
    auto kept = delegate_;
    delegate_.reset();
    select(index);
    delegate_ = kept;
}

std::shared_ptr<UIView> MQTouchSelectStackView::viewAt(long index) const {
    const auto& views = arrangedSubviews();
    if (index < 0 || index >= long(views.size())) return nullptr;
    return isSpacer(views[size_t(index)].get()) ? nullptr : views[size_t(index)];
}

void MQTouchSelectStackView::updateAppearance() {
    const long count = long(arrangedSubviews().size());
    const bool inside = selectedIndex_ >= 0 && selectedIndex_ < count;
    // A highlight view replaces tinting altogether, and it ignores touches so that it does not
    // take them from the row.
    if (highlightView) {
        highlightView->setUserInteractionEnabled(false);
        highlightView->setHidden(!inside);
        return;
    }
    for (auto& view : arrangedSubviews())
        if (!isSpacer(view.get())) view->setTintColor(inactiveColor);
    if (inside) arrangedSubviews()[size_t(selectedIndex_)]->setTintColor(tintColor());
}
