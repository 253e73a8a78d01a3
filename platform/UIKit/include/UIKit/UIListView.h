#pragma once
// What table and collection views share: a scroll view of items in sections, whose counts the data
// source gives, and their selection. A touch down highlights the item under it, the touch up
// selects it (a long press or a drag that becomes a scroll selects nothing); a program selects and
// deselects without the delegate hearing. Cells, their reuse and their layout are each list's own.

#include <UIKit/UIScrollView.h>

#include <Foundation/NSIndexPath.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kit {
class ListSelection;
}

class UIListView : public UIScrollView {
public:
    using UIScrollView::UIScrollView;

    long numberOfSections() const { return long(counts_.size()); }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsMultipleSelection() const { return allowsMultiple_; }
    void setAllowsMultipleSelection(bool a) { allowsMultiple_ = a; }

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    void contentOffsetDidChange() override { updateVisibleCells(); }
    /// Shows the cells of the visible part of the content (and takes away the others).
    virtual void updateVisibleCells() = 0;
    /// The item under a point of the content (nothing: between items).
    virtual std::optional<NSIndexPath> indexPathAtPoint(CGPoint point) const = 0;
    /// The selection over this list's cells and its delegate's answers (kit/ListSelection.h).
    virtual std::unique_ptr<kit::ListSelection> makeSelection() = 0;

    void select(const NSIndexPath& p, bool notify);
    void deselect(const NSIndexPath& p, bool notify);
    /// A program's selection: nothing deselects all; an item that exists is selected (true), one
    /// that does not is left alone (false).
    bool selectIfPresent(const std::optional<NSIndexPath>& p);
    std::vector<NSIndexPath> selectedIndexPaths() const { return {selected_.begin(), selected_.end()}; }

    /// The items per section as the data source last gave them (and before the open batch update).
    std::vector<long> counts_, countsBefore_;
    std::set<NSIndexPath> selected_;
    std::optional<NSIndexPath> highlighted_;
    bool loaded_ = false, allowsSelection_ = true, allowsMultiple_ = false;
    int updateDepth_ = 0;  // open batch updates
};
