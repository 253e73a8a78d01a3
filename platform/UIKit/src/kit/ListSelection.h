#pragma once
// How table and collection views select by touch, written once.

#include <Foundation/NSIndexPath.h>

#include <optional>
#include <set>

namespace kit {

/// A touch held this long on an item is a long press: its release selects nothing (a press and
/// hold is not a tap).
constexpr double kLongPressSeconds = 0.5;
/// A touch went down on the list at `time` (the touch's timestamp; main thread).
void noteListTouchDown(const void* list, double time);
/// Whether the list's touch going up at `time` was held as a long press; forgets the touch.
bool listTouchWasLongPress(const void* list, double time);

/// The touch selection of a list: a touch down highlights the item under it
/// (when the delegate lets it); a cancelled touch — a drag that becomes a
/// scroll — takes the highlight away; a touch up selects the item, or, under
/// multiple selection, deselects an item already selected. Single selection
/// deselects the others first. A tap on an item already selected is heard
/// again (the delegate is asked and told), as a second tap is a new request.
///
/// The list keeps the state (its batch updates move it) and gives its cells
/// and its delegate's answers through the virtuals; the delegate is asked and
/// told only when `notify` is set (a touch), never for programmatic changes.
class ListSelection {
public:
    ListSelection(std::set<NSIndexPath>& selected, std::optional<NSIndexPath>& highlighted, bool allowsMultiple)
        : selected_(selected), highlighted_(highlighted), allowsMultiple_(allowsMultiple) {}
    virtual ~ListSelection() = default;
    ListSelection(const ListSelection&) = delete;
    ListSelection& operator=(const ListSelection&) = delete;

    /// A touch went down on `item` (nothing: between items).
    void touchDown(const std::optional<NSIndexPath>& item);
    /// The touch went up: the highlighted item is selected (or deselected).
    void touchUp();
    /// The touch was cancelled: the highlight goes, nothing is selected.
    void touchCancelled();

    void select(const NSIndexPath& item, bool notify);
    void deselect(const NSIndexPath& item, bool notify);
    /// Programmatic: every selection goes, the delegate is not told.
    void deselectAll();

protected:
    // The list's cells (when the item's cell is on screen).
    virtual void showHighlighted(const NSIndexPath& item, bool highlighted) = 0;
    virtual void showSelected(const NSIndexPath& item, bool selected) = 0;
    // The delegate; without one, everything is allowed and nothing is heard.
    virtual bool shouldHighlight(const NSIndexPath& item) = 0;
    virtual void didHighlight(const NSIndexPath& item) = 0;
    virtual void didUnhighlight(const NSIndexPath& item) = 0;
    /// The item to select in its place; nothing refuses the selection.
    virtual std::optional<NSIndexPath> willSelect(const NSIndexPath& item) = 0;
    /// The item to deselect in its place; nothing refuses the deselection.
    virtual std::optional<NSIndexPath> willDeselect(const NSIndexPath& item) = 0;
    virtual void didSelect(const NSIndexPath& item) = 0;
    virtual void didDeselect(const NSIndexPath& item) = 0;

private:
    std::set<NSIndexPath>& selected_;
    std::optional<NSIndexPath>& highlighted_;
    bool allowsMultiple_;
};

}  // namespace kit
