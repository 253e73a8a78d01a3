/*
 * Forwards selection calls and touches on a list to the object from makeSelection, which does the
 * actual selecting.
 */
#include <UIKit/UIListView.h>

#include "ListSelection.h"

void UIListView::select(const NSIndexPath& p, bool notify) { makeSelection()->select(p, notify); }

void UIListView::deselect(const NSIndexPath& p, bool notify) { makeSelection()->deselect(p, notify); }

// No path clears the selection, while a path past the end leaves it alone; both return false. With
// counts of 3 and 2, section 1 item 2 is refused. Success selects without notifying.
bool UIListView::selectIfPresent(const std::optional<NSIndexPath>& p) {
    if (!p) {
        makeSelection()->deselectAll();
        return false;
    }
    if (p->section >= long(counts_.size()) || p->item >= counts_[size_t(p->section)]) return false;
    select(*p, false);
    return true;
}

void UIListView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    UITouch* t = touches.anyObject();
    if (!t || !allowsSelection_) return;
    kit::noteListTouchDown(this, t->timestamp());
    makeSelection()->touchDown(indexPathAtPoint(t->locationInView(this)));
}

void UIListView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    // Keeps the list alive in case selecting a row leads to its removal.
    auto keep = sharedView();
    auto selection = makeSelection();
    UITouch* t = touches.anyObject();
    // A long press must not also select the row, so its touch ends as cancelled.
    if (t && kit::listTouchWasLongPress(this, t->timestamp()))
        selection->touchCancelled();
    else
        selection->touchUp();
}

void UIListView::touchesCancelled(const UITouchSet&, UIEvent*) {
    kit::listTouchWasLongPress(this, 0);  // the touch is over
    makeSelection()->touchCancelled();
}
