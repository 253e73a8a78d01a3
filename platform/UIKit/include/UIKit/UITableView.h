/*
 * Presents rows grouped in sections inside a scrolling list, with cells taken from pools by reuse
 * identifier. The table asks a weakly held data source for counts and cells, and a weakly held
 * delegate for heights, header views and selection decisions, so both need an owner elsewhere.
 * Frames of rows, headers and footers are kept in vectors, while the views on screen sit in maps
 * keyed by index path or section. Callers change their own data and then tell the table, through a
 * reload or the update methods.
 */
#pragma once
// Table views: rows in sections, asked of the data source as the platform
// asks (sections, rows per section, a cell per visible row with reuse,
// heights and titles from the delegate), selection by tap, and updates
// that are checked against the data source's new counts.

#include <Foundation/NSIndexPath.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIListView.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The data source and delegate below take a UITableView pointer before that class is defined.
class UITableView;
class UINib;

enum UITableViewCellStyle {
    UITableViewCellStyleDefault,
    UITableViewCellStyleValue1,
    UITableViewCellStyleValue2,
    UITableViewCellStyleSubtitle,
};
enum UITableViewCellSelectionStyle {
    UITableViewCellSelectionStyleNone,
    UITableViewCellSelectionStyleBlue,
    UITableViewCellSelectionStyleGray,
    UITableViewCellSelectionStyleDefault,
};
// The values are implicit and follow the order, 0 to 4, so a new one put in the middle would
// renumber those after it.
enum UITableViewCellAccessoryType {
    UITableViewCellAccessoryNone,
    UITableViewCellAccessoryDisclosureIndicator,
    UITableViewCellAccessoryDetailDisclosureButton,
    UITableViewCellAccessoryCheckmark,
    UITableViewCellAccessoryDetailButton,
};
enum UITableViewCellEditingStyle {
    UITableViewCellEditingStyleNone,
    UITableViewCellEditingStyleDelete,
    UITableViewCellEditingStyleInsert,
};

// One row's view. The style is given at construction and has no setter, so rows of another style
// need other cells, and normally a reuse identifier of their own.
class UITableViewCell : public UIView {
public:
    explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyleDefault,
                             const std::string& reuseIdentifier = "");
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(const std::string& r) { reuseIdentifier_ = r; }
    std::shared_ptr<UIView> contentView() const { return contentView_; }
    std::shared_ptr<UILabel> textLabel();
    std::shared_ptr<UILabel> detailTextLabel();
    std::shared_ptr<UIImageView> imageView();
    UITableViewCellAccessoryType accessoryType() const { return accessory_; }
    // Builds nothing itself: it records the type and asks for layout, so several changes before
    // the next pass cost one pass.
    void setAccessoryType(UITableViewCellAccessoryType a) {
        accessory_ = a;
        setNeedsLayout();
    }
    std::shared_ptr<UIView> accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<UIView> v);
    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    // Only stored, with no request for layout or display, so choose it before the row is touched.
    void setSelectionStyle(UITableViewCellSelectionStyle s) { selectionStyle_ = s; }
    std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<UIView> v);
    std::shared_ptr<UIView> selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<UIView> v);
    UIEdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(UIEdgeInsets i) { separatorInset_ = i; }
    bool isSelected() const { return selected_; }
    // An override should call the base, because isSelected reads the private selected_, which a
    // subclass cannot set.
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    // Kept apart from selection, since a finger can rest on a row without choosing it. An override
    // should call the base here too, for the sake of highlighted_.
    virtual void setHighlighted(bool highlighted, bool animated = false);
    // The base version resets nothing. A subclass clears here whatever the last row left behind,
    // such as a pending image load.
    virtual void prepareForReuse() {}
    void layoutSubviews() override;
    /// Internal: whether the table wants the hairline under this row.
    void setSeparatorVisible(bool visible);

private:
    UITableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_, accessoryView_, backgroundView_, selectedBackgroundView_, highlightView_;
    std::shared_ptr<UILabel> textLabel_, detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UITableViewCellAccessoryType accessory_ = UITableViewCellAccessoryNone;
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyleDefault;
    // The order is top, left, bottom, right: 16 points on the left and none on the right. In a
    // cell 390 points wide that leaves a hairline 374 points long.
    UIEdgeInsets separatorInset_{0, 16, 0, 0};
    bool selected_ = false, highlighted_ = false, separatorVisible_ = false;
    // The glyph of accessoryType (chevron, checkmark, detail button) and the row's hairline.
    std::shared_ptr<UIView> accessoryGlyph_, separator_;
    // The type the glyph view stands for, held apart from accessory_, which its setter changes at
    // once while the glyph view has to follow later. None matches an accessoryGlyph_ that starts
    // null.
    UITableViewCellAccessoryType glyphType_ = UITableViewCellAccessoryNone;
};
using UITableViewCellRef = std::shared_ptr<UITableViewCell>;

// A reusable view for a section's header or footer. Unlike a cell it has no setter for its
// identifier, so a factory must pass the name to the constructor.
class UITableViewHeaderFooterView : public UIView {
public:
    explicit UITableViewHeaderFooterView(const std::string& reuseIdentifier = "");
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    std::shared_ptr<UIView> contentView() const { return contentView_; }
    std::shared_ptr<UILabel> textLabel() const { return textLabel_; }
    virtual void prepareForReuse() {}
    void layoutSubviews() override;
    /// Internal: a footer's text hangs from its top, a header's sits on its
    /// bottom; `inset` is the table's side inset (inset-grouped sections).
    void setPlacement(bool footer, CGFloat inset);

private:
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_;
    // Counts as a header with no side inset until setPlacement says otherwise.
    bool footer_ = false;
    CGFloat inset_ = 0;
};

// A mark for "no fixed height", negative so that 0 remains a real height. Test for it before doing
// arithmetic: ten rows added up at this value would come to -10.
inline constexpr CGFloat UITableViewAutomaticDimension = -1;

// Only the row count and the cell are required; the defaults of the others describe a plain list
// with one section. The table passes itself to each question, so one object can serve several
// tables.
class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(UITableView*) { return 1; }
    virtual long numberOfRowsInSection(UITableView*, long section) = 0;
    // The usual body dequeues a cell by identifier, sets every property that its rows use, and
    // returns it. A property set for some rows only would show up on others, because a reused cell
    // still carries its old content.
    virtual UITableViewCellRef cellForRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) = 0;
    // The optional keeps "no title" apart from a title without characters.
    virtual std::optional<std::string> titleForHeaderInSection(UITableView*, long) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(UITableView*, long) { return std::nullopt; }
    // Editing is allowed by default while moving is not, because a move also needs
    // moveRowAtIndexPath to reorder the data, and its default body does nothing.
    virtual bool canEditRowAtIndexPath(UITableView*, const NSIndexPath&) { return true; }
    virtual bool canMoveRowAtIndexPath(UITableView*, const NSIndexPath&) { return false; }
    // The implementer moves the item in its own data here, so that later cell questions match the
    // new order.
    virtual void moveRowAtIndexPath(UITableView*, const NSIndexPath& /*from*/, const NSIndexPath& /*to*/) {}
    // The implementer changes its data first and then calls the matching insert or delete method
    // on the table. The default ignores the edit.
    virtual void commitEditingStyle(UITableView*, UITableViewCellEditingStyle, const NSIndexPath&) {}
};

// Extends the scroll delegate so that one object can follow both scrolling and rows;
// setTableDelegate installs it in both roles.
class UITableViewDelegate : public UIScrollViewDelegate {
public:
    /// Heights: nothing = not implemented (the table's own value is used).
    virtual std::optional<CGFloat> heightForRowAtIndexPath(UITableView*, const NSIndexPath&) { return std::nullopt; }
    // Zero is an answer, not a missing one: it asks for a header without height, whereas nothing
    // falls back to sectionHeaderHeight.
    virtual std::optional<CGFloat> heightForHeaderInSection(UITableView*, long) { return std::nullopt; }
    virtual std::optional<CGFloat> heightForFooterInSection(UITableView*, long) { return std::nullopt; }
    virtual std::shared_ptr<UIView> viewForHeaderInSection(UITableView*, long) { return nullptr; }
    virtual std::shared_ptr<UIView> viewForFooterInSection(UITableView*, long) { return nullptr; }
    /// Return another path to select it instead, or nothing to select none.
    virtual std::optional<NSIndexPath> willSelectRowAtIndexPath(UITableView*, const NSIndexPath& p) { return p; }
    // A notice only, with no way to refuse; a refusal belongs in willSelectRowAtIndexPath.
    virtual void didSelectRowAtIndexPath(UITableView*, const NSIndexPath&) {}
    // The default hands the same path back, which lets the deselection go ahead.
    virtual std::optional<NSIndexPath> willDeselectRowAtIndexPath(UITableView*, const NSIndexPath& p) { return p; }
    virtual void didDeselectRowAtIndexPath(UITableView*, const NSIndexPath&) {}
    virtual bool shouldHighlightRowAtIndexPath(UITableView*, const NSIndexPath&) { return true; }
    virtual void didHighlightRowAtIndexPath(UITableView*, const NSIndexPath&) {}
    virtual void didUnhighlightRowAtIndexPath(UITableView*, const NSIndexPath&) {}
    // The cell comes as a plain pointer with no share in its ownership, and it may serve another
    // row later, so remember the index path rather than the pointer.
    virtual void willDisplayCell(UITableView*, UITableViewCell*, const NSIndexPath&) {}
    virtual void didEndDisplayingCell(UITableView*, UITableViewCell*, const NSIndexPath&) {}
    virtual void willDisplayHeaderView(UITableView*, UIView*, long) {}
    // Together with canEditRowAtIndexPath answering true, this makes rows deletable unless one of
    // the two is overridden.
    virtual UITableViewCellEditingStyle editingStyleForRowAtIndexPath(UITableView*, const NSIndexPath&) {
        return UITableViewCellEditingStyleDelete;
    }
};

// Chosen in the table's constructor and not changeable afterwards, as the table has no setter for
// it.
enum UITableViewStyle { UITableViewStylePlain, UITableViewStyleGrouped, UITableViewStyleInsetGrouped };
enum UITableViewScrollPosition {
    UITableViewScrollPositionNone,
    UITableViewScrollPositionTop,
    UITableViewScrollPositionMiddle,
    UITableViewScrollPositionBottom,
};
// The first seven values run from 0 to 6 by order. Automatic stands apart at 100, so a value added
// after Middle would not collide with it.
enum UITableViewRowAnimation {
    UITableViewRowAnimationFade,
    UITableViewRowAnimationRight,
    UITableViewRowAnimationLeft,
    UITableViewRowAnimationTop,
    UITableViewRowAnimationBottom,
    UITableViewRowAnimationNone,
    UITableViewRowAnimationMiddle,
    UITableViewRowAnimationAutomatic = 100,
};
enum UITableViewCellSeparatorStyle {
    UITableViewCellSeparatorStyleNone,
    UITableViewCellSeparatorStyleSingleLine,
};

// Plugs into UIListView through updateVisibleCells, indexPathAtPoint and makeSelection, which
// supply what the general list cannot know: the rows, where they lie, and how choosing them is
// handled.
class UITableView : public UIListView {
public:
    using CellFactory = std::function<UITableViewCellRef()>;
    using HeaderFactory = std::function<std::shared_ptr<UITableViewHeaderFooterView>()>;
    explicit UITableView(CGRect frame = CGRectZero, UITableViewStyle style = UITableViewStylePlain);
    UITableViewStyle style() const { return style_; }

    // Null when no source was set or when it has been destroyed, so check the result. Holding the
    // returned pointer keeps the source alive while it is being asked.
    std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<UITableViewDataSource> d);
    std::shared_ptr<UITableViewDelegate> tableDelegate() const { return delegate_.lock(); }
    /// Sets the table delegate (also the scroll delegate).
    void setTableDelegate(const std::shared_ptr<UITableViewDelegate>& d);

    // Cells
    void registerCellClass(const std::string& reuseIdentifier, CellFactory factory);
    // The nib comes first and the identifier second, the reverse of registerCellClass.
    void registerNib(const std::shared_ptr<UINib>& nib, const std::string& reuseIdentifier);
    void registerHeaderFooterClass(const std::string& reuseIdentifier, HeaderFactory factory);
    /// A reused cell or nullptr (the form without an index path).
    UITableViewCellRef dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
    /// A reused or new cell; throws NSException (NSInternalInconsistencyException)
    /// when nothing is registered for the identifier.
    UITableViewCellRef dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier, const NSIndexPath& path);
    // Headers and footers have their own factories and pool, so an identifier used for cells can
    // be used here again without a clash.
    std::shared_ptr<UITableViewHeaderFooterView> dequeueReusableHeaderFooterViewWithIdentifier(const std::string& id);

    // Data
    void reloadData();
    long numberOfRowsInSection(long section) const;
    // Being const, this cannot put a cell into visible_. Use it to look a row up, not to bring one
    // on screen, and be ready for null.
    UITableViewCellRef cellForRowAtIndexPath(const NSIndexPath& path) const;
    std::vector<UITableViewCellRef> visibleCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleRows() const;
    std::optional<NSIndexPath> indexPathForCell(const UITableViewCell* cell) const;
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint p) const;
    CGRect rectForRowAtIndexPath(const NSIndexPath& path) const;
    CGRect rectForHeaderInSection(long section) const;
    std::shared_ptr<UIView> headerViewForSection(long section) const;
    void scrollToRowAtIndexPath(const NSIndexPath& path, UITableViewScrollPosition position, bool animated);

    // Selection
    std::optional<NSIndexPath> indexPathForSelectedRow() const;
    // The selection is kept by the base list; the table has no field of its own for it.
    std::vector<NSIndexPath> indexPathsForSelectedRows() const { return selectedIndexPaths(); }
    void selectRowAtIndexPath(const std::optional<NSIndexPath>& path, bool animated,
                              UITableViewScrollPosition position);
    void deselectRowAtIndexPath(const NSIndexPath& path, bool animated);

    // Updates
    void beginUpdates();
    // Closes what beginUpdates opened, so the two must be paired. By now the data source must
    // report the new counts: a section of 5 rows with 2 deleted and 1 inserted has to answer 4.
    void endUpdates();
    // The completion is taken by value so that it can be kept until after this call returns; left
    // out, it is an empty function, which must be tested before it is called.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});
    void insertRowsAtIndexPaths(const std::vector<NSIndexPath>& paths,
                                UITableViewRowAnimation a = UITableViewRowAnimationAutomatic);
    void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& paths,
                                UITableViewRowAnimation a = UITableViewRowAnimationAutomatic);
    void reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths,
                                UITableViewRowAnimation a = UITableViewRowAnimationAutomatic);
    void moveRowAtIndexPath(const NSIndexPath& from, const NSIndexPath& to);
    void insertSections(const NSIndexSet& sections, UITableViewRowAnimation a = UITableViewRowAnimationAutomatic);
    void deleteSections(const NSIndexSet& sections, UITableViewRowAnimation a = UITableViewRowAnimationAutomatic);
    void reloadSections(const NSIndexSet& sections, UITableViewRowAnimation a = UITableViewRowAnimationAutomatic);

    // Metrics
    CGFloat rowHeight() const { return rowHeight_; }
    // Used for rows where the delegate gives no height of its own. The frames change at the next
    // layout pass, not inside this call.
    void setRowHeight(CGFloat h) {
        rowHeight_ = h;
        setNeedsLayout();
    }
    CGFloat estimatedRowHeight() const { return estimatedRowHeight_; }
    // Unlike setRowHeight, this stores the estimate without asking for layout.
    void setEstimatedRowHeight(CGFloat h) { estimatedRowHeight_ = h; }
    CGFloat sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(CGFloat h) {
        headerHeight_ = h;
        setNeedsLayout();
    }
    CGFloat sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(CGFloat h) {
        footerHeight_ = h;
        setNeedsLayout();
    }
    CGFloat estimatedSectionHeaderHeight() const { return estimatedHeader_; }
    void setEstimatedSectionHeaderHeight(CGFloat h) { estimatedHeader_ = h; }
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    // Only stored; this call does not touch rows already on screen, so set it before they appear.
    void setSeparatorStyle(UITableViewCellSeparatorStyle s) { separatorStyle_ = s; }
    std::shared_ptr<UIView> tableHeaderView() const { return tableHeader_; }
    // One view for the whole table, not to be confused with the section headers kept in
    // visibleHeaders_.
    void setTableHeaderView(std::shared_ptr<UIView> v);
    std::shared_ptr<UIView> tableFooterView() const { return tableFooter_; }
    void setTableFooterView(std::shared_ptr<UIView> v);
    bool isEditing() const { return editing_; }
    void setEditing(bool e, bool animated = false) {
        (void)animated;
        editing_ = e;
    }

    // The layout requests made by the height setters end up here.
    void layoutSubviews() override;

protected:
    void updateVisibleCells() override;
    // Taps handled by the base list and callers of indexPathForRowAtPoint thus find a row in the
    // same way.
    std::optional<NSIndexPath> indexPathAtPoint(CGPoint p) const override { return indexPathForRowAtPoint(p); }
    // Ownership passes to the caller; the table keeps no pointer to the object.
    std::unique_ptr<kit::ListSelection> makeSelection() override;

private:
    void computeLayout();

    UITableViewStyle style_;
    // Weak because the source is often a controller that owns this table, as UITableViewController
    // does. A strong pointer would make a cycle, and neither would be freed.
    std::weak_ptr<UITableViewDataSource> dataSource_;
    // A second, typed reference beside the scroll delegate of the base class. Change it through
    // setTableDelegate; the base's setDelegate alone would leave this one pointing at the old
    // object.
    std::weak_ptr<UITableViewDelegate> delegate_;
    // Makers of new cells by identifier, needed when the pool has none to give.
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, HeaderFactory> headerFactories_;
    // Cells waiting for reuse, grouped by identifier. A cell must not be here and in visible_ at
    // the same time, or one view could be handed out for two rows.
    std::map<std::string, std::vector<UITableViewCellRef>> pool_;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewHeaderFooterView>>> headerPool_;
    // A sorted map, so walking it gives the cells in index path order rather than in the order
    // they appeared.
    std::map<NSIndexPath, UITableViewCellRef> visible_;
    // Keyed by section number. The values are plain views because the delegate may supply any
    // kind; only a UITableViewHeaderFooterView fits the typed headerPool_.
    std::map<long, std::shared_ptr<UIView>> visibleHeaders_, visibleFooters_;
    // The outer index is the section and the inner one the row: sections of 2 and 3 rows give two
    // inner vectors, of sizes 2 and 3. Check both indexes, since a section may be empty.
    std::vector<std::vector<CGRect>> rowFrames_;
    std::vector<CGRect> headerFrames_, footerFrames_;
    bool editing_ = false;
    // Every height starts as the automatic mark, so none of these can be used as a length without
    // testing it first.
    CGFloat rowHeight_ = UITableViewAutomaticDimension, estimatedRowHeight_ = UITableViewAutomaticDimension;
    CGFloat headerHeight_ = UITableViewAutomaticDimension, footerHeight_ = UITableViewAutomaticDimension;
    CGFloat estimatedHeader_ = UITableViewAutomaticDimension;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyleSingleLine;
    std::shared_ptr<UIView> tableHeader_, tableFooter_;
};
using UITableViewRef = std::shared_ptr<UITableView>;
