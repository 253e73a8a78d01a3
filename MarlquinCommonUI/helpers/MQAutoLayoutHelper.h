#pragma once
// Pinning a child view to a parent with layout constraints. Insets are
// (top, left, bottom, right) and always mean "inside the parent".

#include <UIKit/UIGeometry.h>
#include <UIKit/UIView.h>

#include <memory>

class MQAutoLayoutHelper {
public:
    /// Left, right, top, bottom equal to the parent's, inset; added to the parent.
    static void matchSizeAndPosition(const std::shared_ptr<UIView>& childView,
                                     const std::shared_ptr<UIView>& parentView, UIEdgeInsets insets);
    /// The same against a reference view, added to the view's superview; nothing without one.
    static void matchSizeAndPositionToView(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& toView,
                                           UIEdgeInsets insets);
    /// Constant width and height, added to the view itself.
    static void set(const std::shared_ptr<UIView>& view, CGFloat width, CGFloat height);
    /// Centres plus an offset (dx, dy), added to the parent.
    static void center(const std::shared_ptr<UIView>& childView, const std::shared_ptr<UIView>& parentView,
                       CGVector offset);
};

class MQConstraintHelper {
public:
    /// Leading, trailing, top and bottom anchors equal, activated.
    static void fit(const std::shared_ptr<UIView>& childView, const std::shared_ptr<UIView>& parentView);
    /// The same, inset: the right and bottom insets are measured inwards like
    /// the left and top ones (trailing = parent's trailing − right, bottom =
    /// parent's bottom − bottom), so positive insets keep the child inside.
    static void fit(const std::shared_ptr<UIView>& childView, const std::shared_ptr<UIView>& parentView,
                    UIEdgeInsets insets);
};

/// Gives a child that covers its parent the parent's safe area (the bars a
/// container puts over the parent), so a table pinned to a screen's edges
/// scrolls its first rows out from under the navigation bar.
void MQShareSafeArea(UIView& parent, UIView& child);

/// A transparent view (clear background).
class MQSpacerView : public UIView {
public:
    explicit MQSpacerView(CGRect frame = CGRectZero);
};

/// A transparent view that can become first responder.
class MQFirstResponderView : public UIView {
public:
    explicit MQFirstResponderView(CGRect frame = CGRectZero);
    void prepareForInterfaceBuilder();
    bool canBecomeFirstResponder() const override { return true; }
};
