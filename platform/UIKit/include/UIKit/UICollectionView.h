/*
 * Turns a data source's sections and items into positioned, reusable cells. The view asks the data
 * source for counts, and the flow layout combines them with its own measures and the delegate's
 * optional answers into a table of frames. The view then fills the visible part with cells, which
 * the data source usually obtains by dequeuing from the view. Factories must therefore be
 * registered before the first dequeue, and the layout prepared before its frames are read. The
 * view owns the layout but holds the data source, delegate and prefetch source weakly.
 */
#pragma once
// Collection views with a flow layout: items in lines (vertical scrolling)
// or columns (horizontal), section insets and spacings, headers and footers,
// cells with reuse, selection and highlighting, prefetching of the items
// next to the visible ones, batch updates checked against the data source.

#include <Foundation/NSIndexPath.h>
#include <UIKit/UIListView.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Declared early because the protocols below take pointers to the view ahead of its definition.
class UICollectionView;
class UINib;

// These are objects constructed at start-up, so the initialiser of a global in another source file
// must not rely on them being ready.
extern const std::string UICollectionElementKindSectionHeader, UICollectionElementKindSectionFooter;

// Common base of cells, headers and footers. The pools are keyed by string and recycle() receives
// only a path and a cell, so the reuse identifier travels on the view itself. prepareForReuse() is
// the place for a subclass to clear what its last use left behind.
class UICollectionReusableView : public UIView {
public:
    using UIView::UIView;
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(const std::string& r) { reuseIdentifier_ = r; }
    virtual void prepareForReuse() {}

private:
    std::string reuseIdentifier_;
};

class UICollectionViewCell : public UICollectionReusableView {
public:
    explicit UICollectionViewCell(CGRect frame = CGRectZero);
    std::shared_ptr<UIView> contentView() const { return contentView_; }
    std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<UIView> v);
    std::shared_ptr<UIView> selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<UIView> v);
    bool isSelected() const { return selected_; }
    // The flag behind isSelected() is private, so an override has to call this version or
    // isSelected() will go stale. The same holds for setHighlighted().
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    void layoutSubviews() override;

private:
    std::shared_ptr<UIView> contentView_, backgroundView_, selectedBackgroundView_;
    bool selected_ = false, highlighted_ = false;
};
using UICollectionViewCellRef = std::shared_ptr<UICollectionViewCell>;

// Only the item count and the cell are mandatory. A source that overrides nothing else has one
// section, no headers or footers, and items that can't be moved.
class UICollectionViewDataSource {
public:
    virtual ~UICollectionViewDataSource() = default;
    virtual long numberOfSectionsInCollectionView(UICollectionView*) { return 1; }
    virtual long numberOfItemsInSection(UICollectionView*, long section) = 0;
    virtual UICollectionViewCellRef cellForItemAtIndexPath(UICollectionView*, const NSIndexPath& path) = 0;
    virtual std::shared_ptr<UICollectionReusableView> viewForSupplementaryElementOfKind(UICollectionView*,
                                                                                        const std::string& /*kind*/,
                                                                                        const NSIndexPath&) {
        return nullptr;
    }
    virtual bool canMoveItemAtIndexPath(UICollectionView*, const NSIndexPath&) { return false; }
    // The default leaves the data untouched, so override it together with
    // canMoveItemAtIndexPath(); otherwise the data keeps its old order after a move.
    virtual void moveItemAtIndexPath(UICollectionView*, const NSIndexPath&, const NSIndexPath&) {}
};

class UICollectionViewDataSourcePrefetching {
public:
    virtual ~UICollectionViewDataSourcePrefetching() = default;
    virtual void prefetchItemsAtIndexPaths(UICollectionView*, const std::vector<NSIndexPath>&) = 0;
    // Cancelling is optional; a source that ignores it merely finishes work that may no longer be
    // wanted.
    virtual void cancelPrefetchingForItemsAtIndexPaths(UICollectionView*, const std::vector<NSIndexPath>&) {}
};

/// The delegate, including the flow layout's questions (nothing = not
/// implemented: the layout's own value is used).
class UICollectionViewDelegate : public UIScrollViewDelegate {
public:
    // The should questions default to true and the notifications to nothing, so a delegate that
    // overrides none of them leaves highlighting and selection unrestricted.
    virtual bool shouldHighlightItemAtIndexPath(UICollectionView*, const NSIndexPath&) { return true; }
    virtual void didHighlightItemAtIndexPath(UICollectionView*, const NSIndexPath&) {}
    virtual void didUnhighlightItemAtIndexPath(UICollectionView*, const NSIndexPath&) {}
    virtual bool shouldSelectItemAtIndexPath(UICollectionView*, const NSIndexPath&) { return true; }
    virtual bool shouldDeselectItemAtIndexPath(UICollectionView*, const NSIndexPath&) { return true; }
    virtual void didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath&) {}
    virtual void didDeselectItemAtIndexPath(UICollectionView*, const NSIndexPath&) {}
    virtual void willDisplayCell(UICollectionView*, UICollectionViewCell*, const NSIndexPath&) {}
    virtual void didEndDisplayingCell(UICollectionView*, UICollectionViewCell*, const NSIndexPath&) {}
    virtual void willDisplaySupplementaryView(UICollectionView*, UICollectionReusableView*, const std::string&,
                                              const NSIndexPath&) {}
    // Flow layout
    virtual std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView*, const NSIndexPath&) { return std::nullopt; }
    // A zero is an answer, not a missing one. If the layout's own inset is 10 on each side,
    // returning UIEdgeInsets{} removes it for this section, while std::nullopt keeps the 10. The
    // same goes for the sizes and spacings.
    virtual std::optional<UIEdgeInsets> insetForSectionAtIndex(UICollectionView*, long) { return std::nullopt; }
    virtual std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(UICollectionView*, long) { return std::nullopt; }
    virtual std::optional<CGFloat> minimumInteritemSpacingForSectionAtIndex(UICollectionView*, long) {
        return std::nullopt;
    }
    virtual std::optional<CGSize> referenceSizeForHeaderInSection(UICollectionView*, long) { return std::nullopt; }
    virtual std::optional<CGSize> referenceSizeForFooterInSection(UICollectionView*, long) { return std::nullopt; }
};

enum UICollectionViewScrollDirection {
    UICollectionViewScrollDirectionVertical,
    UICollectionViewScrollDirectionHorizontal
};

struct UICollectionViewLayoutAttributes {
    NSIndexPath indexPath;
    CGRect frame{};
    std::string representedElementKind;  // empty for cells
    // Derived from frame, the only geometry stored, so the two can't disagree. A frame at (10, 20)
    // with size 50 by 50 gives the centre (35, 45).
    CGPoint center() const { return {CGRectGetMidX(frame), CGRectGetMidY(frame)}; }
    CGSize size() const { return frame.size; }
};

// None of the methods is virtual, so sizes and spacings that vary by item or section come from the
// delegate and not from a subclass.
class UICollectionViewFlowLayout {
public:
    UICollectionViewScrollDirection scrollDirection() const { return direction_; }
    // The value is stored before invalidateLayout() because the invalidation reaches the
    // collection view, which must find the new value. There is no test for an equal value, so
    // setting the same one again still invalidates; avoid doing so from within a layout pass. The
    // other measure setters follow the same pattern.
    void setScrollDirection(UICollectionViewScrollDirection d) {
        direction_ = d;
        invalidateLayout();
    }
    CGSize itemSize() const { return itemSize_; }
    void setItemSize(CGSize s) {
        itemSize_ = s;
        invalidateLayout();
    }
    CGSize estimatedItemSize() const { return estimatedItemSize_; }
    void setEstimatedItemSize(CGSize s) {
        estimatedItemSize_ = s;
        invalidateLayout();
    }
    CGFloat minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(CGFloat s) {
        lineSpacing_ = s;
        invalidateLayout();
    }
    CGFloat minimumInteritemSpacing() const { return interitemSpacing_; }
    void setMinimumInteritemSpacing(CGFloat s) {
        interitemSpacing_ = s;
        invalidateLayout();
    }
    UIEdgeInsets sectionInset() const { return sectionInset_; }
    void setSectionInset(UIEdgeInsets i) {
        sectionInset_ = i;
        invalidateLayout();
    }
    CGSize headerReferenceSize() const { return headerSize_; }
    void setHeaderReferenceSize(CGSize s) {
        headerSize_ = s;
        invalidateLayout();
    }
    CGSize footerReferenceSize() const { return footerSize_; }
    void setFooterReferenceSize(CGSize s) {
        footerSize_ = s;
        invalidateLayout();
    }
    void invalidateLayout();
    UICollectionView* collectionView() const { return collectionView_; }
    // A plain pointer, since the view already owns the layout and an owning pointer back would
    // form a cycle. A layout can be held elsewhere and outlive its view, so the pointer must be
    // cleared when the view lets go of it.
    void setCollectionView(UICollectionView* cv) { collectionView_ = cv; }

    /// Computes every item's and supplementary view's frame.
    void prepareLayout();
    // Returns the stored result without preparing anything; it is zero until a first
    // prepareLayout() has set it.
    CGSize collectionViewContentSize() const { return contentSize_; }
    // The lookups are const and prepareLayout() is not, so the caller must have prepared the
    // layout beforehand. An empty result means there is no frame for that path.
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const NSIndexPath& p) const;
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
        const std::string& kind, const NSIndexPath& p) const;
    std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(CGRect rect) const;
    bool isPrepared() const { return prepared_; }

private:
    UICollectionViewScrollDirection direction_ = UICollectionViewScrollDirectionVertical;
    CGSize itemSize_{50, 50}, estimatedItemSize_{}, headerSize_{}, footerSize_{};
    CGFloat lineSpacing_ = 10, interitemSpacing_ = 10;
    UIEdgeInsets sectionInset_{};
    UICollectionView* collectionView_ = nullptr;
    bool prepared_ = false;
    // Frames are grouped by section and then by item, so item 3 of section 1 is items_[1][3].
    // Headers and footers need just one level.
    std::vector<std::vector<CGRect>> items_;
    std::vector<CGRect> headers_, footers_;
    CGSize contentSize_{};
};
using UICollectionViewFlowLayoutRef = std::shared_ptr<UICollectionViewFlowLayout>;

// Each position is a separate bit, so one vertical and one horizontal choice can be combined: Top
// | Left is 1 | 8 = 9. The result of | is an unsigned number and not this enum, which is why the
// scrolling methods take unsigned.
enum UICollectionViewScrollPosition : unsigned {
    UICollectionViewScrollPositionNone = 0,
    UICollectionViewScrollPositionTop = 1 << 0,
    UICollectionViewScrollPositionCenteredVertically = 1 << 1,
    UICollectionViewScrollPositionBottom = 1 << 2,
    UICollectionViewScrollPositionLeft = 1 << 3,
    UICollectionViewScrollPositionCenteredHorizontally = 1 << 4,
    UICollectionViewScrollPositionRight = 1 << 5,
};

// UIListView keeps the selection and calls back through the protected overrides below for what
// depends on the kind of list.
class UICollectionView : public UIListView {
public:
    using CellFactory = std::function<UICollectionViewCellRef()>;
    using ViewFactory = std::function<std::shared_ptr<UICollectionReusableView>()>;
    UICollectionView(CGRect frame, UICollectionViewFlowLayoutRef layout);
    ~UICollectionView() override;

    UICollectionViewFlowLayoutRef collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(UICollectionViewFlowLayoutRef layout, bool animated = false);
    // Null once the data source's owner has released it, so test the result. The view does not
    // keep the source alive; passing a freshly made shared_ptr that nobody else holds leaves
    // nothing to lock.
    std::shared_ptr<UICollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<UICollectionViewDataSource> d);
    std::shared_ptr<UICollectionViewDelegate> collectionDelegate() const { return delegate_.lock(); }
    void setCollectionDelegate(const std::shared_ptr<UICollectionViewDelegate>& d);
    std::shared_ptr<UICollectionViewDataSourcePrefetching> prefetchDataSource() const { return prefetch_.lock(); }
    void setPrefetchDataSource(std::weak_ptr<UICollectionViewDataSourcePrefetching> p) { prefetch_ = std::move(p); }
    bool isPrefetchingEnabled() const { return prefetchingEnabled_; }
    void setPrefetchingEnabled(bool e) { prefetchingEnabled_ = e; }

    // The factory takes no arguments, so it can't tailor a cell to an item; that belongs in the
    // data source after dequeuing.
    void registerCellClass(const std::string& reuseIdentifier, CellFactory factory);
    void registerNib(const std::shared_ptr<UINib>& nib, const std::string& reuseIdentifier);
    void registerSupplementaryViewClass(const std::string& kind, const std::string& reuseIdentifier, ViewFactory f);
    /// Throws NSException (NSInternalInconsistencyException) when nothing is
    /// registered for the identifier.
    UICollectionViewCellRef dequeueReusableCellWithReuseIdentifier(const std::string& id, const NSIndexPath& path);
    std::shared_ptr<UICollectionReusableView> dequeueReusableSupplementaryViewOfKind(const std::string& kind,
                                                                                     const std::string& id,
                                                                                     const NSIndexPath& path);

    void reloadData();
    long numberOfItemsInSection(long section) const;
    // Unlike the data source method of the same name, this makes no cell: it finds one already on
    // show and returns null for an item that has none.
    UICollectionViewCellRef cellForItemAtIndexPath(const NSIndexPath& path) const;
    std::vector<UICollectionViewCellRef> visibleCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleItems() const;
    std::optional<NSIndexPath> indexPathForCell(const UICollectionViewCell* cell) const;
    std::optional<NSIndexPath> indexPathForItemAtPoint(CGPoint p) const;
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const NSIndexPath& p) const;
    std::shared_ptr<UICollectionReusableView> supplementaryViewForElementKind(const std::string& kind,
                                                                              const NSIndexPath& p) const;
    void scrollToItemAtIndexPath(const NSIndexPath& path, unsigned position, bool animated);

    // The selection lives in the base class as index paths and not in the cells, so an item stays
    // selected after its cell has been scrolled away and reused.
    std::vector<NSIndexPath> indexPathsForSelectedItems() const { return selectedIndexPaths(); }
    // An empty path clears the selection. Mind the argument order: position comes last here but
    // before animated in scrollToItemAtIndexPath(), and since bool and unsigned convert silently,
    // swapped arguments still compile.
    void selectItemAtIndexPath(const std::optional<NSIndexPath>& path, bool animated, unsigned position);
    void deselectItemAtIndexPath(const NSIndexPath& path, bool animated);

    // The data source must already report the new counts when the updates are checked. If a
    // section had 5 items and the block inserts 2 and deletes 1, the source has to answer 5 + 2 -
    // 1 = 6. Change the data along with the calls made in the block.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});
    void insertItemsAtIndexPaths(const std::vector<NSIndexPath>& paths);
    void deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& paths);
    void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& paths);
    void moveItemAtIndexPath(const NSIndexPath& from, const NSIndexPath& to);
    void insertSections(const NSIndexSet& sections);
    void deleteSections(const NSIndexSet& sections);
    void reloadSections(const NSIndexSet& sections);

    /// Asks the data source and delegate again for the layout (the layout's invalidateLayout).
    void layoutDidInvalidate();
    void layoutSubviews() override;

protected:
    void updateVisibleCells() override;
    // Lets the base class find the item under a point without knowing about layouts; a point in
    // the spacing between items yields nothing.
    std::optional<NSIndexPath> indexPathAtPoint(CGPoint p) const override { return indexPathForItemAtPoint(p); }
    // Being virtual, this can't be reached from the base class constructor, so the selection
    // object has to be requested once the view is fully built.
    std::unique_ptr<kit::ListSelection> makeSelection() override;

private:
    void updatePrefetching();
    void beginUpdates();
    void endUpdates();
    // One count per section: sections with 3 and 5 items give {3, 5}, so the size of the vector is
    // the number of sections.
    std::vector<long> askCounts();
    void recycle(const NSIndexPath& p, const UICollectionViewCellRef& cell);

    UICollectionViewFlowLayoutRef layout_;
    std::weak_ptr<UICollectionViewDataSource> dataSource_;
    std::weak_ptr<UICollectionViewDelegate> delegate_;
    std::weak_ptr<UICollectionViewDataSourcePrefetching> prefetch_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, ViewFactory> viewFactories_;
    // The pools own their cells, which keeps them alive while off screen. A cell must leave
    // visible_ when it enters a pool, or it could be handed out for a second item while still on
    // show.
    std::map<std::string, std::vector<UICollectionViewCellRef>> pool_;
    std::map<std::string, std::vector<std::shared_ptr<UICollectionReusableView>>> viewPool_;
    std::map<NSIndexPath, UICollectionViewCellRef> visible_;
    // The kind is part of the key because the header and footer of one section can share an index
    // path.
    std::map<std::pair<std::string, NSIndexPath>, std::shared_ptr<UICollectionReusableView>> visibleViews_;
    std::set<NSIndexPath> prefetched_;
    bool prefetchingEnabled_ = true;
    // The void pointer keeps the real type out of this header; shared_ptr remembers the deleter it
    // was created with, so the object is still destroyed correctly.
    std::shared_ptr<void> log_;
};
using UICollectionViewRef = std::shared_ptr<UICollectionView>;
