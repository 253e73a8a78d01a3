#pragma once
// Solves the active constraints among a view's subviews in its layout pass.

#include <UIKit/NSLayoutConstraint.h>

#include <vector>

class UIView;

namespace kit {

/// Sets the frames of `superview`'s subviews that do not translate their
/// autoresizing masks, from the active constraints that refer to them.
void solveConstraints(UIView* superview);
/// The active constraints whose nearest common ancestor is `view`.
std::vector<NSLayoutConstraintRef> constraintsOwnedBy(const UIView* view);

}  // namespace kit
