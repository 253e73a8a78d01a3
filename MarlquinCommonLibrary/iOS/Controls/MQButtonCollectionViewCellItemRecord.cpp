/*
 * Answers questions about a tree of button records and keeps its selection marks consistent. A
 * plain record answers for itself, while an expanding one also asks its children, so a call on a
 * root reaches the whole subtree. Deselection compares selection groups, then refreshes the cell
 * through a weak reference, which does nothing once the cell is gone.
 */
#include "MQButtonCollectionViewCellItemRecord.h"

#include "MQButtonCollectionViewCellItem.h"

MQButtonCollectionViewCellItemRecord* MQButtonCollectionViewCellItemRecord::itemRecordWithIdentifier(
    const std::string& id) {
    return identifier == id ? this : nullptr;
}

std::vector<MQButtonCollectionViewCellItemRecord::RecordRef> MQButtonCollectionViewCellItemRecord::flatten(bool) {
    // The record must already be owned by a shared_ptr, otherwise shared_from_this throws
    // std::bad_weak_ptr.
    return {shared_from_this()};
}

std::vector<MQButtonCollectionViewCellItemRecordLabelTextAndWidth>
MQButtonCollectionViewCellItemRecord::labelsAndWidths() const {
    return {{"", width}};
}

bool MQButtonCollectionViewCellItemRecord::isSelfOrChildInSameSelectionGroup(
    const MQButtonCollectionViewCellItemRecord& r) const {
    return sameGroupAs(r);
}

void MQButtonCollectionViewCellItemRecord::updateCellHighlight() {
    if (auto c = cell.lock()) c->updateHighlight();
}

void MQButtonCollectionViewCellItemRecord::updateSelectionIndicatorForNewlySelectedRecord(
    const MQButtonCollectionViewCellItemRecord& r) {
    // The newly selected record keeps its own mark, and a record with an empty group is never
    // deselected here.
    if (this == &r || !sameGroupAs(r)) return;
    isSelected = false;
    updateCellHighlight();
}

std::vector<MQButtonCollectionViewCellItemRecordLabelTextAndWidth>
MQButtonCollectionViewCellSimpleButtonRecord::labelsAndWidths() const {
    return {{labelText, width}};
}

MQButtonCollectionViewCellItemRecord* MQButtonCollectionViewCellMultistateButtonRecord::itemRecordWithIdentifier(
    const std::string& id) {
    // Matches against the identifiers of the states, not the record's own identifier, so a hit
    // does not tell which state matched.
    for (auto& s : stateIdentifiers)
        if (s == id) return this;
    return nullptr;
}

std::vector<MQButtonCollectionViewCellItemRecordLabelTextAndWidth>
MQButtonCollectionViewCellMultistateButtonRecord::labelsAndWidths() const {
    std::vector<MQButtonCollectionViewCellItemRecordLabelTextAndWidth> all;
    for (auto& t : labelTexts) all.push_back({t, width});
    return all;
}

MQButtonCollectionViewCellItemRecord* MQButtonCollectionViewCellExpandingButtonRecord::itemRecordWithIdentifier(
    const std::string& id) {
    if (identifier == id) return this;
    for (auto& c : children)
        if (auto* found = c->itemRecordWithIdentifier(id)) return found;
    return nullptr;
}

std::vector<MQButtonCollectionViewCellItemRecord::RecordRef> MQButtonCollectionViewCellExpandingButtonRecord::flatten(
    bool visibleOnly) {
    std::vector<RecordRef> all{shared_from_this()};
    // Parents come before their children. A collapsed button yields just itself when visibleOnly
    // is set; otherwise its children follow regardless.
    if (visibleOnly && !expanded) return all;
    for (auto& c : children) {
        auto sub = c->flatten(visibleOnly);
        all.insert(all.end(), sub.begin(), sub.end());
    }
    return all;
}

std::vector<MQButtonCollectionViewCellItemRecordLabelTextAndWidth>
MQButtonCollectionViewCellExpandingButtonRecord::labelsAndWidths() const {
    std::vector<MQButtonCollectionViewCellItemRecordLabelTextAndWidth> all;
    for (auto& t : labelTexts) all.push_back({t, width});
    for (auto& c : children) {
        auto sub = c->labelsAndWidths();
        all.insert(all.end(), sub.begin(), sub.end());
    }
    return all;
}

bool MQButtonCollectionViewCellExpandingButtonRecord::isAnyChildSelected_recurse() const {
    // The button's own mark counts only if it is selectable and shows an indicator; otherwise the
    // children decide.
    return (parentIsSelectable && showSelectionIndicator && isSelected) || isAnyChildSelected();
}

bool MQButtonCollectionViewCellExpandingButtonRecord::isAnyChildSelected() const {
    for (auto& c : children)
        if (c->isAnyChildSelected_recurse()) return true;
    return false;
}

bool MQButtonCollectionViewCellExpandingButtonRecord::isSelfOrChildInSameSelectionGroup(
    const MQButtonCollectionViewCellItemRecord& r) const {
    if (sameGroupAs(r)) return true;
    for (auto& c : children)
        if (c->isSelfOrChildInSameSelectionGroup(r)) return true;
    return false;
}

void MQButtonCollectionViewCellExpandingButtonRecord::updateSelectionIndicatorForNewlySelectedRecord(
    const MQButtonCollectionViewCellItemRecord& r) {
    // Clear first, because the step below may set the mark again. The children's flags are read as
    // they stand; this call does not update them.
    if (this != &r && isSelfOrChildInSameSelectionGroup(r)) isSelected = false;
    if (isAnyChildSelected()) {
        // A collapsed button with a selected child opens if it is selectable itself, and otherwise
        // takes the mark on the child's behalf.
        if (!expanded && parentIsSelectable)
            expanded = true;
        else if (!expanded)
            isSelected = true;
    }
    updateCellHighlight();
}
