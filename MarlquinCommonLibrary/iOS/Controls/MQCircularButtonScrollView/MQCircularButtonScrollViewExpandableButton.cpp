/*
 * Runs the open/closed state of a button with a tree of child buttons, and passes taps and
 * selection through that tree. A tap goes to the strip's delegate first, then changes the
 * selection, and last may toggle the button; the strip is asked to act before the flag here
 * changes. Selection queries and updates recurse through the children, so nested expandable
 * buttons answer for their own. The highlight is derived from both selection and the open flag, so
 * code that changes either has to refresh it.
 */
#include "MQCircularButtonScrollViewExpandableButton.h"

#include "MQCircularButtonScrollView.h"

#include <UIKit/UIImageView.h>

#include <cmath>
#include <typeinfo>

std::shared_ptr<MQCircularButtonScrollViewExpandableButton> MQCircularButtonScrollViewExpandableButton::buttonWithType(
    long, const std::shared_ptr<MQCircularButtonScrollView>& owner) {
    return makeButton<MQCircularButtonScrollViewExpandableButton>(owner);
}

void MQCircularButtonScrollViewExpandableButton::setUpSubviews() {
    MQCircularButtonScrollViewButton::setUpSubviews();
    // Unselectable by default: a tap then toggles the button, and setIsSelected goes to the
    // children instead of to the button itself.
    setIsSelectable(false);
}

void MQCircularButtonScrollViewExpandableButton::setChildButtons(
    std::vector<std::shared_ptr<MQCircularButtonScrollViewButton>> children) {
    children_ = std::move(children);
    auto self = std::static_pointer_cast<MQCircularButtonScrollViewExpandableButton>(selfRef());
    // Entries must not be null, since each one is dereferenced here and in the later walks over
    // the children.
    for (auto& c : children_) c->setParent(self);
}

void MQCircularButtonScrollViewExpandableButton::setExpanded(bool expanded, bool animated) {
    if (expanded == expanded_) return;
    // The strip is called while expanded_ still holds the old state. Without an owner only the
    // flag and the highlight change.
    if (auto strip = owner()) strip->updateStateForExpandableButton(this, animated);
    expanded_ = expanded;
    updateHighlightState();
}

void MQCircularButtonScrollViewExpandableButton::toggleExpandedAnimated(bool animated) {
    // Remembered before the call because the strip can set the flag itself through
    // setExpandedFlag; negating expanded_ afterwards could then undo the toggle.
    bool was = expanded_;
    if (auto strip = owner()) strip->updateStateForExpandableButton(this, animated);
    expanded_ = !was;
    updateHighlightState();
}

bool MQCircularButtonScrollViewExpandableButton::isSelectedOrChildSelected(
    const MQCircularButtonScrollViewButton& button) {
    if (auto e = dynamic_cast<const MQCircularButtonScrollViewExpandableButton*>(&button))
        for (auto& c : e->children_)
            if (isSelectedOrChildSelected(*c)) return true;
    return button.isSelected();
}

bool MQCircularButtonScrollViewExpandableButton::anyDescendantSelected() const {
    for (auto& c : children_)
        if (isSelectedOrChildSelected(*c)) return true;
    return false;
}

void MQCircularButtonScrollViewExpandableButton::setIsSelected(bool selected) {
    if (isSelectable())
        MQCircularButtonScrollViewButton::setIsSelected(selected);
    else
        for (auto& c : children_) c->setIsSelected(selected);
    updateHighlightState();
}

void MQCircularButtonScrollViewExpandableButton::setIsSelectedForGroupName(bool selected, const std::string& group) {
    MQCircularButtonScrollViewButton::setIsSelectedForGroupName(selected, group);
    for (auto& c : children_) c->setIsSelectedForGroupName(selected, group);
}

void MQCircularButtonScrollViewExpandableButton::setIsSelectedForNameTag(bool selected, const std::string& tag) {
    MQCircularButtonScrollViewButton::setIsSelectedForNameTag(selected, tag);
    for (auto& c : children_) c->setIsSelectedForNameTag(selected, tag);
    // Runs after the children are updated, because a closed button's highlight depends on their
    // new selection.
    updateHighlightState();
}

MQCircularButtonScrollViewButton* MQCircularButtonScrollViewExpandableButton::isOrHasButtonWithNameTag(
    const std::string& tag) {
    // Children are searched first, so a child that shares this button's tag is the one returned.
    for (auto& c : children_)
        if (auto* found = c->isOrHasButtonWithNameTag(tag)) return found;
    return MQCircularButtonScrollViewButton::isOrHasButtonWithNameTag(tag);
}

std::vector<std::shared_ptr<MQCircularButtonScrollViewButton>>
MQCircularButtonScrollViewExpandableButton::selfAndChildren() {
    std::vector<std::shared_ptr<MQCircularButtonScrollViewButton>> all{selfRef()};
    for (auto& c : children_) {
        auto sub = c->selfAndChildren();
        all.insert(all.end(), sub.begin(), sub.end());
    }
    return all;
}

void MQCircularButtonScrollViewExpandableButton::updateHighlightState() {
    // A closed button lights up on behalf of a selected descendant that is folded away; once open,
    // only its own selection counts.
    setHighlightIsVisible(isSelected() || (!expanded_ && anyDescendantSelected()));
}

void MQCircularButtonScrollViewExpandableButton::buttonTouchUpInside() {
    // Read before the group is unselected below, which could otherwise hide that this button was
    // already selected.
    const bool wasSelected = isSelected();
    auto strip = owner();
    if (strip)
        if (auto d = strip->buttonDelegate()) d->buttonTouchUpWithin(this, nameTag(), strip.get());
    if (isSelectable()) {
        if (strip) strip->unselectAllButtonsMatchGroupTag(groupName());
        setIsSelected(true);
    }
    // A closed button opens on any tap, and an open unselectable one closes. An open selectable
    // one closes only if it was selected before the tap: otherwise the first tap selects it and
    // the second closes it.
    if (!expanded_ || !isSelectable() || (wasSelected && isSelected())) toggleExpandedAnimated(true);
}

void MQCircularButtonScrollViewExpandableButton::layoutSubviews() {
    MQCircularButtonScrollViewButton::layoutSubviews();
    if (background_ && imageView()) background_->setFrame(imageView()->frame());
}

std::optional<std::string> MQCircularButtonScrollViewExpandableButton::getTagForSelectedButton() const {
    if (isHighlighted()) return nameTag();
    for (auto& c : children_) {
        if (c->isHighlighted()) return c->nameTag();
        // The exact type match is what permits the static_cast below. The search ends at
        // grandchildren.
        if (typeid(*c) != typeid(MQCircularButtonScrollViewExpandableButton)) continue;
        for (auto& g : static_cast<const MQCircularButtonScrollViewExpandableButton&>(*c).children_)
            if (g->isHighlighted()) return g->nameTag();
    }
    return std::nullopt;
}

double MQCircularButtonScrollViewExpandableButton::width() const {
    // A single child's width is returned with its fraction intact.
    if (children_.size() == 1) return children_.front()->frame().size.width;
    double total = 0;
    for (auto& c : children_) {
        // The fraction is dropped at each step, not once at the end: two closed children of 50.6
        // give 50, then 100 (from 100.6), where the plain sum would be 101.2. No children give 0.
        total = std::trunc(total + c->frame().size.width);
        auto e = std::dynamic_pointer_cast<MQCircularButtonScrollViewExpandableButton>(c);
        if (e && e->isExpanded()) total = std::trunc(total + e->width());
    }
    return total;
}
