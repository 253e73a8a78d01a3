/*
 * Ties one view's edges, size or centre to fixed values or to another view. MQAutoLayoutHelper
 * builds constraint items and adds them to a holding view, while MQConstraintHelper uses anchors
 * and activates them on the spot. Each of these routes first switches off autoresizing-mask
 * translation on the view being placed, because the constraints made from the mask would otherwise
 * compete with the new ones. The views must already share a hierarchy when a call ties them
 * together. MQShareSafeArea works on insets alone and adds no constraints.
 */
#include "MQAutoLayoutHelper.h"

#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIColor.h>

#include <algorithm>

namespace {

// Relates the same attribute of both views: a.attr = b.attr + constant. The result has no effect
// until a caller adds it to a view.
NSLayoutConstraintRef equal(const std::shared_ptr<UIView>& a, NSLayoutAttribute attr, const std::shared_ptr<UIView>& b,
                            CGFloat constant) {
    return NSLayoutConstraint::constraintWithItem(a, attr, NSLayoutRelationEqual, b, attr, 1, constant);
}

// The holder has to be an ancestor of both views, or one of them, or UIKit rejects the
// constraints. Right and bottom are negated because coordinates grow rightwards and downwards:
// with a right inset of 16 and a reference edge at 300, the child ends at 284.
void addEdges(const std::shared_ptr<UIView>& child, const std::shared_ptr<UIView>& reference, UIView& holder,
              UIEdgeInsets insets) {
    holder.addConstraint(equal(child, NSLayoutAttributeLeft, reference, insets.left));
    holder.addConstraint(equal(child, NSLayoutAttributeRight, reference, -insets.right));
    holder.addConstraint(equal(child, NSLayoutAttributeTop, reference, insets.top));
    holder.addConstraint(equal(child, NSLayoutAttributeBottom, reference, -insets.bottom));
}

}  // namespace

void MQAutoLayoutHelper::matchSizeAndPosition(const std::shared_ptr<UIView>& child,
                                              const std::shared_ptr<UIView>& parent, UIEdgeInsets insets) {
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    addEdges(child, parent, *parent, insets);
}

void MQAutoLayoutHelper::matchSizeAndPositionToView(const std::shared_ptr<UIView>& view,
                                                    const std::shared_ptr<UIView>& toView, UIEdgeInsets insets) {
    UIView* superview = view->superview();
    // Leaves before the mask flag is touched, so a view without a superview keeps its old layout
    // behaviour.
    if (!superview) return;
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    addEdges(view, toView, *superview, insets);
}

void MQAutoLayoutHelper::set(const std::shared_ptr<UIView>& view, CGFloat width, CGFloat height) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // A fixed size has no second item, so the view itself can hold the constraint. Each call adds
    // a new pair and removes none.
    view->addConstraint(NSLayoutConstraint::constraintWithItem(view, NSLayoutAttributeWidth, NSLayoutRelationEqual,
                                                               nullptr, NSLayoutAttributeNotAnAttribute, 1, width));
    view->addConstraint(NSLayoutConstraint::constraintWithItem(view, NSLayoutAttributeHeight, NSLayoutRelationEqual,
                                                               nullptr, NSLayoutAttributeNotAnAttribute, 1, height));
}

void MQAutoLayoutHelper::center(const std::shared_ptr<UIView>& child, const std::shared_ptr<UIView>& parent,
                                CGVector offset) {
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    // A positive dx shifts the child right of the parent's centre, a positive dy below it.
    parent->addConstraint(equal(child, NSLayoutAttributeCenterX, parent, offset.dx));
    parent->addConstraint(equal(child, NSLayoutAttributeCenterY, parent, offset.dy));
}

void MQConstraintHelper::fit(const std::shared_ptr<UIView>& child, const std::shared_ptr<UIView>& parent) {
    fit(child, parent, UIEdgeInsets{0, 0, 0, 0});
}

void MQConstraintHelper::fit(const std::shared_ptr<UIView>& child, const std::shared_ptr<UIView>& parent,
                             UIEdgeInsets insets) {
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Leading and trailing follow the layout direction, unlike the left and right used by
    // addEdges. In a right-to-left layout insets.left therefore applies at the right-hand edge.
    child->leadingAnchor()->constraintEqualToAnchor(parent->leadingAnchor(), insets.left)->setActive(true);
    child->trailingAnchor()->constraintEqualToAnchor(parent->trailingAnchor(), -insets.right)->setActive(true);
    child->topAnchor()->constraintEqualToAnchor(parent->topAnchor(), insets.top)->setActive(true);
    child->bottomAnchor()->constraintEqualToAnchor(parent->bottomAnchor(), -insets.bottom)->setActive(true);
}

void MQShareSafeArea(UIView& parent, UIView& child) {
    // Clears what an earlier call stored, so the next read does not count it and repeated calls do
    // not build up.
    child.setLocalSafeAreaInsets(UIEdgeInsets{});
    const UIEdgeInsets fromWindow = child.safeAreaInsets();
    const UIEdgeInsets wanted = parent.safeAreaInsets();
    // Adds only the shortfall. If the parent has 91 at the top and the child already has 47, the
    // child gets 44 more; where the child has as much or more, the result is 0, not negative.
    child.setLocalSafeAreaInsets(
        UIEdgeInsets{std::max(0.0, wanted.top - fromWindow.top), std::max(0.0, wanted.left - fromWindow.left),
                     std::max(0.0, wanted.bottom - fromWindow.bottom), std::max(0.0, wanted.right - fromWindow.right)});
}

MQSpacerView::MQSpacerView(CGRect frame) : UIView(frame) { setBackgroundColor(UIColor::clearColor()); }

MQFirstResponderView::MQFirstResponderView(CGRect frame) : UIView(frame) { setBackgroundColor(UIColor::clearColor()); }

void MQFirstResponderView::prepareForInterfaceBuilder() { setBackgroundColor(UIColor::clearColor()); }
