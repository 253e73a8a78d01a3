/*
 * Shows a scrolling grid of cells with section headers and footers, creating views only for what
 * meets the bounds. Item counts are read from the data source into counts_, the flow layout turns
 * them into frames, and updateVisibleCells compares those frames with the views on screen,
 * recycling some and asking the data source for others. The counts must therefore be current
 * before the layout is prepared, and the layout before the visible views are updated. Edits are
 * gathered in a log between beginUpdates and endUpdates, and the outermost end applies them in
 * that same order. Touch selection runs through a small adapter that works on the view's own
 * selection state.
 */
#include <UIKit/UICollectionView.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIStoryboard.h>

#include "KitEngine.h"
#include "KitListSupport.h"
#include "ListSelection.h"

#include <Foundation/NSException.h>

#include <algorithm>
#include <cmath>

const std::string UICollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader",
                  UICollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

// ---- cells ----

UICollectionViewCell::UICollectionViewCell(CGRect frame) : UICollectionReusableView(frame) {
    contentView_ = std::make_shared<UIView>(bounds());
    addSubview(contentView_);
}

void UICollectionViewCell::setBackgroundView(std::shared_ptr<UIView> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    // Index 0 puts it under the content view and also under the selected background, which is
    // inserted directly below the content view.
    if (backgroundView_) insertSubviewAtIndex(backgroundView_, 0);
    setNeedsLayout();
}

void UICollectionViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> v) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(v);
    // Reapplying the current value attaches the new view at once if the cell is already selected
    // or highlighted.
    setSelected(selected_);
}

// Selection and highlight share one background view, which is in the hierarchy only while at least
// one of them is on. setHighlighted comes through here too, so releasing a highlight on a selected
// cell leaves the background showing.
void UICollectionViewCell::setSelected(bool s) {
    selected_ = s;
    if (!selectedBackgroundView_) return;
    if (selected_ || highlighted_) {
        if (!selectedBackgroundView_->superview())
            insertSubviewBelowSubview(selectedBackgroundView_, contentView_.get());
        selectedBackgroundView_->setFrame(bounds());
    } else {
        selectedBackgroundView_->removeFromSuperview();
    }
}

void UICollectionViewCell::setHighlighted(bool h) {
    highlighted_ = h;
    setSelected(selected_);
}

void UICollectionViewCell::layoutSubviews() {
    UIView::layoutSubviews();
    contentView_->setFrame(bounds());
    if (backgroundView_) backgroundView_->setFrame(bounds());
    if (selectedBackgroundView_ && selectedBackgroundView_->superview()) selectedBackgroundView_->setFrame(bounds());
}

// ---- flow layout ----

void UICollectionViewFlowLayout::invalidateLayout() {
    prepared_ = false;
    // An owning view that has loaded its data prepares the layout again during this call; one that
    // has not only schedules a layout pass.
    if (collectionView_) collectionView_->layoutDidInvalidate();
}

// Walks the sections along the scroll direction, with main as the running position, and stores one
// header, one footer and one list of item frames per section. The result depends on the view's
// bounds, insets, counts and delegate, so it has to be rebuilt when one of these changes.
void UICollectionViewFlowLayout::prepareLayout() {
    prepared_ = true;
    items_.clear();
    headers_.clear();
    footers_.clear();
    contentSize_ = CGSizeZero;
    auto* cv = collectionView_;
    // Without a view the layout counts as prepared but holds no sections and a zero content size.
    if (!cv) return;
    auto del = cv->collectionDelegate();
    bool vertical = direction_ == UICollectionViewScrollDirectionVertical;
    UIEdgeInsets ci = cv->contentInset();
    CGSize b = cv->bounds().size;
    CGFloat crossExtent = vertical ? b.width - ci.left - ci.right : b.height - ci.top - ci.bottom;
    // Rects are built in (main, cross) terms, then turned into frames.
    auto rect = [&](CGFloat main, CGFloat cross, CGFloat mainLen, CGFloat crossLen) {
        return vertical ? CGRectMake(cross, main, crossLen, mainLen) : CGRectMake(main, cross, mainLen, crossLen);
    };
    CGFloat main = 0;
    for (long s = 0; s < cv->numberOfSections(); ++s) {
        // An empty optional from the delegate means no opinion, and the layout's own property is
        // used. The spacings and header and footer sizes below follow the same pattern.
        UIEdgeInsets in =
            del && del->insetForSectionAtIndex(cv, s) ? *del->insetForSectionAtIndex(cv, s) : sectionInset_;
        CGFloat lineGap = del && del->minimumLineSpacingForSectionAtIndex(cv, s)
                              ? *del->minimumLineSpacingForSectionAtIndex(cv, s)
                              : lineSpacing_;
        CGFloat itemGap = del && del->minimumInteritemSpacingForSectionAtIndex(cv, s)
                              ? *del->minimumInteritemSpacingForSectionAtIndex(cv, s)
                              : interitemSpacing_;
        CGSize hs = del && del->referenceSizeForHeaderInSection(cv, s) ? *del->referenceSizeForHeaderInSection(cv, s)
                                                                       : headerSize_;
        CGFloat hMain = vertical ? hs.height : hs.width;
        // A section without a header still gets an entry, an empty rect, so that headers_, items_
        // and footers_ share the same section index.
        headers_.push_back(hMain > 0 ? rect(main, 0, hMain, crossExtent) : CGRectZero);
        main += std::max(0.0, hMain);
        CGFloat crossStart = vertical ? in.left : in.top, crossEnd = vertical ? in.right : in.bottom;
        CGFloat mainStart = vertical ? in.top : in.left, mainEnd = vertical ? in.bottom : in.right;
        CGFloat available = crossExtent - crossStart - crossEnd;
        main += mainStart;
        std::vector<CGRect> frames;
        struct Item {
            size_t index;
            CGFloat mainLen, crossLen;
        };
        std::vector<Item> line;
        CGFloat lineUsed = 0, lineMain = 0;
        long count = cv->numberOfItemsInSection(s);
        // Sized up front because frames are filled by item index as each line is closed, not as
        // items are read.
        frames.resize(size_t(std::max(0L, count)));
        // A line of one item is centred across; so is a last line of one after lines of one (a one-item
        // column of a strip stands level with the others), where a lone item after full lines starts them.
        bool allSingle = true;
        // Closes the current line: spreads its items across, stores their frames and moves main
        // past it. Full lines are justified. With 330 available, a gap of 10 and items 100 wide,
        // three items use 320, the spare 10 is split over two gaps of 15, and they start at 0, 115
        // and 230. A last line of two keeps the plain gap and starts at 0 and 110.
        auto flush = [&](bool last) {
            if (line.empty()) return;
            CGFloat spare = available - lineUsed;
            CGFloat gap = itemGap, cross = crossStart;
            if (line.size() == 1)
                cross = crossStart + (last && !allSingle ? 0 : std::max(0.0, spare / 2));
            else if (!last)
                gap = itemGap + std::max(0.0, spare) / double(line.size() - 1);
            // Updated after the position is chosen, so that a last line is judged by the lines
            // before it and not by itself.
            allSingle = allSingle && line.size() == 1;
            for (auto& it : line) {
                CGFloat offset = (lineMain - it.mainLen) / 2;  // centred across the line
                frames[it.index] = rect(main + offset, cross, it.mainLen, it.crossLen);
                cross += it.crossLen + gap;
            }
            main += lineMain;
            line.clear();
            lineUsed = lineMain = 0;
        };
        for (long i = 0; i < count; ++i) {
            CGSize size = itemSize_;
            // An estimated size with both sides positive replaces itemSize_ and is used as the
            // real size, unless the delegate gives one for the item.
            if (estimatedItemSize_.width > 0 && estimatedItemSize_.height > 0) size = estimatedItemSize_;
            if (del)
                if (auto d = del->sizeForItemAtIndexPath(cv, {s, i})) size = *d;
            CGFloat m = vertical ? size.height : size.width, c = vertical ? size.width : size.height;
            // The gap counts only between items, so the first item on a line needs just its own
            // length.
            CGFloat needed = line.empty() ? c : lineUsed + itemGap + c;
            // The small tolerance keeps rounding from wrapping an item whose size was computed to
            // fill the line exactly. An item longer than the whole line is still placed, alone,
            // because an empty line is not flushed.
            if (!line.empty() && needed > available + 1e-6) {
                flush(false);
                // Line spacing is added only when another line follows, so none trails the last
                // line.
                main += lineGap;
                needed = c;
            }
            line.push_back({size_t(i), m, c});
            lineUsed = needed;
            lineMain = std::max(lineMain, m);
        }
        // An empty section flushes nothing, but its insets, header and footer still take up room.
        flush(true);
        main += mainEnd;
        items_.push_back(std::move(frames));
        CGSize fs = del && del->referenceSizeForFooterInSection(cv, s) ? *del->referenceSizeForFooterInSection(cv, s)
                                                                       : footerSize_;
        CGFloat fMain = vertical ? fs.height : fs.width;
        footers_.push_back(fMain > 0 ? rect(main, 0, fMain, crossExtent) : CGRectZero);
        main += std::max(0.0, fMain);
    }
    contentSize_ = vertical ? CGSize{crossExtent, main} : CGSize{main, crossExtent};
}

std::optional<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(
    const NSIndexPath& p) const {
    if (p.section < 0 || size_t(p.section) >= items_.size() || p.item < 0 ||
        size_t(p.item) >= items_[size_t(p.section)].size())
        return std::nullopt;
    // An empty kind marks an item; updateVisibleCells uses it to tell cells from supplementary
    // views.
    return UICollectionViewLayoutAttributes{p, items_[size_t(p.section)][size_t(p.item)], ""};
}

std::optional<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, const NSIndexPath& p) const {
    // Any kind other than the header constant reads the footer list. The item part of the path is
    // ignored and comes back as 0, the form in which these views are keyed.
    const auto& list = kind == UICollectionElementKindSectionHeader ? headers_ : footers_;
    if (p.section < 0 || size_t(p.section) >= list.size() || CGRectIsEmpty(list[size_t(p.section)]))
        return std::nullopt;
    return UICollectionViewLayoutAttributes{{p.section, 0}, list[size_t(p.section)], kind};
}

std::vector<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForElementsInRect(
    CGRect r) const {
    std::vector<UICollectionViewLayoutAttributes> out;
    // Scans every element, in section order with header, items, then footer. Indexing headers_ and
    // footers_ by the item section relies on prepareLayout pushing one entry to each per section.
    for (size_t s = 0; s < items_.size(); ++s) {
        if (!CGRectIsEmpty(headers_[s]) && CGRectIntersectsRect(headers_[s], r))
            out.push_back({{long(s), 0}, headers_[s], UICollectionElementKindSectionHeader});
        for (size_t i = 0; i < items_[s].size(); ++i)
            if (CGRectIntersectsRect(items_[s][i], r)) out.push_back({{long(s), long(i)}, items_[s][i], ""});
        if (!CGRectIsEmpty(footers_[s]) && CGRectIntersectsRect(footers_[s], r))
            out.push_back({{long(s), 0}, footers_[s], UICollectionElementKindSectionFooter});
    }
    return out;
}

// ---- collection view ----

UICollectionView::UICollectionView(CGRect frame, UICollectionViewFlowLayoutRef layout) : UIListView(frame) {
    setBackgroundColor(UIColor::whiteColor());
    setCollectionViewLayout(layout ? layout : std::make_shared<UICollectionViewFlowLayout>());
}

UICollectionView::~UICollectionView() {
    // The layout is shared and keeps a plain pointer back, so it may outlive this view and must
    // not be left pointing at it. The check leaves alone a layout that another view has since
    // taken over.
    if (layout_ && layout_->collectionView() == this) layout_->setCollectionView(nullptr);
}

void UICollectionView::setCollectionViewLayout(UICollectionViewFlowLayoutRef layout, bool) {
    // A null layout is ignored, which keeps layout_ set for the many calls here that use it
    // unchecked.
    if (!layout) return;
    if (layout_ && layout_->collectionView() == this) layout_->setCollectionView(nullptr);
    layout_ = std::move(layout);
    layout_->setCollectionView(this);
    layoutDidInvalidate();
}

void UICollectionView::setDataSource(std::weak_ptr<UICollectionViewDataSource> d) {
    dataSource_ = std::move(d);
    // Nothing is asked of the new source yet; the next layout pass sees the flag and does a full
    // reload.
    loaded_ = false;
    setNeedsLayout();
}

void UICollectionView::setCollectionDelegate(const std::shared_ptr<UICollectionViewDelegate>& d) {
    delegate_ = d;
    // The same object also serves as the scroll view's delegate. The layout is invalidated because
    // the delegate can supply sizes, insets and spacings.
    setDelegate(d);
    layoutDidInvalidate();
}

void UICollectionView::registerCellClass(const std::string& id, CellFactory factory) {
    factories_[id] = std::move(factory);
}

void UICollectionView::registerNib(const std::shared_ptr<UINib>& nib, const std::string& id) {
    if (!nib) return;
    // Each new cell instantiates the nib again and takes the first top-level object that is a
    // cell. If there is none, the null makes the dequeue raise.
    factories_[id] = [nib]() -> UICollectionViewCellRef {
        for (auto& o : nib->instantiateWithOwner(nullptr))
            if (auto c = std::dynamic_pointer_cast<UICollectionViewCell>(o)) return c;
        return nullptr;
    };
}

void UICollectionView::registerSupplementaryViewClass(const std::string& kind, const std::string& id, ViewFactory f) {
    // Kind and identifier together form the key, so a header and a footer may use the same
    // identifier. The reuse pool is keyed the same way.
    viewFactories_[kind + "/" + id] = std::move(f);
}

UICollectionViewCellRef UICollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& id,
                                                                                 const NSIndexPath&) {
    // Takes a recycled cell if there is one and resets it before handing it out; otherwise the
    // registered factory makes a new one.
    auto& pool = pool_[id];
    if (!pool.empty()) {
        auto c = pool.back();
        pool.pop_back();
        c->prepareForReuse();
        return c;
    }
    auto it = factories_.find(id);
    if (it == factories_.end())
        NSRaise(NSInternalInconsistencyException,
                "could not dequeue a view of kind: UICollectionElementKindCell with identifier " + id +
                    " - must register a nib or a class for the identifier");
    auto cell = it->second();
    if (!cell) NSRaise(NSInternalInconsistencyException, "the cell registered for " + id + " could not be made");
    // recycle files the cell under this identifier, so a cell without it would not return to the
    // pool.
    cell->setReuseIdentifier(id);
    return cell;
}

std::shared_ptr<UICollectionReusableView> UICollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind, const std::string& id, const NSIndexPath&) {
    std::string key = kind + "/" + id;
    auto& pool = viewPool_[key];
    if (!pool.empty()) {
        auto v = pool.back();
        pool.pop_back();
        v->prepareForReuse();
        return v;
    }
    auto it = viewFactories_.find(key);
    if (it == viewFactories_.end())
        NSRaise(NSInternalInconsistencyException,
                "could not dequeue a view of kind: " + kind + " with identifier " + id + " - must register a class");
    auto v = it->second();
    // Unlike a cell, a supplementary view may come back null; updateVisibleCells skips a null view
    // from the data source.
    if (v) v->setReuseIdentifier(id);
    return v;
}

long UICollectionView::numberOfItemsInSection(long s) const {
    // An unknown section has no items, so callers need no range check of their own.
    return s >= 0 && size_t(s) < counts_.size() ? counts_[size_t(s)] : 0;
}

// Returns the counts without storing them, which lets endUpdates compare them with the old ones
// first. Negative answers become 0, and no data source means no sections.
std::vector<long> UICollectionView::askCounts() {
    std::vector<long> c;
    if (auto ds = dataSource()) {
        long sections = std::max(0L, ds->numberOfSectionsInCollectionView(this));
        for (long s = 0; s < sections; ++s) c.push_back(std::max(0L, ds->numberOfItemsInSection(this, s)));
    }
    return c;
}

void UICollectionView::recycle(const NSIndexPath& p, const UICollectionViewCellRef& cell) {
    cell->removeFromSuperview();
    if (auto del = collectionDelegate()) del->didEndDisplayingCell(this, cell.get(), p);
    // A cell with no identifier is dropped, as no dequeue could ask for it.
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

void UICollectionView::reloadData() {
    // recycle calls the delegate, so the map is emptied first: a callback that asks for visible
    // cells sees none of the outgoing ones, and the loop runs over a local map.
    auto visible = std::move(visible_);
    visible_.clear();
    for (auto& [p, c] : visible) recycle(p, c);
    for (auto& [k, v] : visibleViews_) {
        v->removeFromSuperview();
        viewPool_[k.first + "/" + v->reuseIdentifier()].push_back(v);
    }
    visibleViews_.clear();
    counts_ = askCounts();
    // Must be set before updateVisibleCells below, which returns at once while the flag is false.
    loaded_ = true;
    // Selection survives a reload by position, as long as the path still exists. With one section
    // of 3 items, item 1 stays selected and item 5 is dropped.
    std::set<NSIndexPath> keep;
    for (auto& p : selected_)
        if (p.section < long(counts_.size()) && p.item < counts_[size_t(p.section)]) keep.insert(p);
    selected_ = std::move(keep);
    layout_->prepareLayout();
    setContentSize(layout_->collectionViewContentSize());
    updateVisibleCells();
}

void UICollectionView::layoutDidInvalidate() {
    // There are no counts to lay out yet; the reload in layoutSubviews will prepare the layout.
    if (!loaded_) {
        setNeedsLayout();
        return;
    }
    layout_->prepareLayout();
    setContentSize(layout_->collectionViewContentSize());
    updateVisibleCells();
}

void UICollectionView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    if (!loaded_) {
        reloadData();
        return;
    }
    // Line lengths depend on the bounds, so frames are recomputed on each pass and a resize or
    // rotation reflows the items.
    layout_->prepareLayout();
    setContentSize(layout_->collectionViewContentSize());
    updateVisibleCells();
}

void UICollectionView::updateVisibleCells() {
    if (!loaded_) return;
    if (!layout_->isPrepared()) layout_->prepareLayout();
    auto ds = dataSource();
    auto del = collectionDelegate();
    // The origin of the bounds is the scroll offset, so this rect is already in the layout's
    // content coordinates.
    CGRect visibleRect = bounds();
    auto attrs = layout_->layoutAttributesForElementsInRect(visibleRect);
    std::set<NSIndexPath> wantedCells;
    std::set<std::pair<std::string, NSIndexPath>> wantedViews;
    for (auto& a : attrs) {
        if (a.representedElementKind.empty())
            wantedCells.insert(a.indexPath);
        else
            wantedViews.insert({a.representedElementKind, a.indexPath});
    }
    // Cells that left the rect are recycled before new ones are requested, so the data source can
    // dequeue them again in the loop below.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wantedCells.count(it->first)) {
            ++it;
            continue;
        }
        // Path and cell are copied because erase destroys the entry that recycle would otherwise
        // refer to.
        auto p = it->first;
        auto c = it->second;
        it = visible_.erase(it);
        recycle(p, c);
    }
    for (auto it = visibleViews_.begin(); it != visibleViews_.end();) {
        if (wantedViews.count(it->first)) {
            ++it;
            continue;
        }
        it->second->removeFromSuperview();
        viewPool_[it->first.first + "/" + it->second->reuseIdentifier()].push_back(it->second);
        it = visibleViews_.erase(it);
    }
    for (auto& a : attrs) {
        if (a.representedElementKind.empty()) {
            auto it = visible_.find(a.indexPath);
            if (it != visible_.end()) {
                // A cell already on screen is only moved; the data source is not asked for it
                // again.
                it->second->setFrame(a.frame);
                continue;
            }
            if (!ds) continue;
            auto cell = ds->cellForItemAtIndexPath(this, a.indexPath);
            if (!cell)
                NSRaise(NSInternalInconsistencyException,
                        "the collection view's data source did not return a valid cell for item " +
                            std::to_string(a.indexPath.item) + " in section " + std::to_string(a.indexPath.section));
            cell->setFrame(a.frame);
            // A reused cell can still carry the selection of the item it showed before, so the
            // state is set from selected_ each time.
            cell->setSelected(selected_.count(a.indexPath) > 0);
            visible_[a.indexPath] = cell;
            // The item is on screen now, so forgetting it lets it be prefetched afresh once it has
            // scrolled away, without a cancel call.
            prefetched_.erase(a.indexPath);
            // Cells go to the bottom while headers and footers are added on top, so a cell does
            // not cover them.
            insertSubviewAtIndex(cell, 0);
            if (del) del->willDisplayCell(this, cell.get(), a.indexPath);
        } else {
            auto key = std::make_pair(a.representedElementKind, a.indexPath);
            auto it = visibleViews_.find(key);
            if (it != visibleViews_.end()) {
                it->second->setFrame(a.frame);
                continue;
            }
            if (!ds) continue;
            auto v = ds->viewForSupplementaryElementOfKind(this, a.representedElementKind, a.indexPath);
            if (!v) continue;
            v->setFrame(a.frame);
            visibleViews_[key] = v;
            addSubview(v);
            if (del) del->willDisplaySupplementaryView(this, v.get(), a.representedElementKind, a.indexPath);
        }
    }
    // Runs last because it leaves out the paths now in visible_.
    updatePrefetching();
}

void UICollectionView::updatePrefetching() {
    auto pf = prefetchDataSource();
    if (!pf || !prefetchingEnabled_) return;
    // Items within one screen ahead or behind, not yet visible.
    CGRect b = bounds();
    bool vertical = layout_->scrollDirection() == UICollectionViewScrollDirectionVertical;
    // A negative inset grows the rect by one screen on both sides. With bounds from 1000 to 1800,
    // the search covers 200 to 2600.
    CGRect near = vertical ? CGRectInset(b, 0, -b.size.height) : CGRectInset(b, -b.size.width, 0);
    std::set<NSIndexPath> wanted;
    for (auto& a : layout_->layoutAttributesForElementsInRect(near))
        if (a.representedElementKind.empty() && !visible_.count(a.indexPath)) wanted.insert(a.indexPath);
    std::vector<NSIndexPath> fresh, cancelled;
    for (auto& p : wanted)
        if (!prefetched_.count(p)) fresh.push_back(p);
    // A path that has become visible is not cancelled, since its data is in use.
    for (auto& p : prefetched_)
        if (!wanted.count(p) && !visible_.count(p)) cancelled.push_back(p);
    // The set is brought up to date before the callbacks, so a callback that leads back here does
    // not report the same paths twice.
    for (auto& p : cancelled) prefetched_.erase(p);
    for (auto& p : fresh) prefetched_.insert(p);
    if (!fresh.empty()) pf->prefetchItemsAtIndexPaths(this, fresh);
    if (!cancelled.empty()) pf->cancelPrefetchingForItemsAtIndexPaths(this, cancelled);
}

UICollectionViewCellRef UICollectionView::cellForItemAtIndexPath(const NSIndexPath& p) const {
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<UICollectionViewCellRef> UICollectionView::visibleCells() const {
    std::vector<UICollectionViewCellRef> out;
    for (auto& [p, c] : visible_) out.push_back(c);
    return out;
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() const {
    std::vector<NSIndexPath> out;
    for (auto& [p, c] : visible_) out.push_back(p);
    return out;
}

std::optional<NSIndexPath> UICollectionView::indexPathForCell(const UICollectionViewCell* cell) const {
    for (auto& [p, c] : visible_)
        if (c.get() == cell) return p;
    return std::nullopt;
}

std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint pt) const {
    // Asks the layout for a one-point box around the point, then tests the exact frame, so items
    // scrolled off screen are found too. The point is in content coordinates.
    for (auto& a : layout_->layoutAttributesForElementsInRect(CGRectMake(pt.x - 0.5, pt.y - 0.5, 1, 1)))
        if (a.representedElementKind.empty() && CGRectContainsPoint(a.frame, pt)) return a.indexPath;
    return std::nullopt;
}

std::optional<UICollectionViewLayoutAttributes> UICollectionView::layoutAttributesForItemAtIndexPath(
    const NSIndexPath& p) const {
    return layout_->layoutAttributesForItemAtIndexPath(p);
}

std::shared_ptr<UICollectionReusableView> UICollectionView::supplementaryViewForElementKind(
    const std::string& kind, const NSIndexPath& p) const {
    auto it = visibleViews_.find({kind, {p.section, 0}});
    return it == visibleViews_.end() ? nullptr : it->second;
}

void UICollectionView::scrollToItemAtIndexPath(const NSIndexPath& p, unsigned position, bool animated) {
    // Brings frames and content size up to date first, so the target is not computed from an old
    // layout.
    layoutIfNeeded();
    auto a = layout_->layoutAttributesForItemAtIndexPath(p);
    if (!a) return;
    CGRect f = a->frame, b = bounds();
    UIEdgeInsets in = adjustedContentInset();
    CGPoint o = b.origin;
    // Positions are bit flags, and an axis without a flag keeps its offset. For an item at y 1000,
    // 100 high, in bounds 600 high, centring gives 1050 - 300 = 750 before clamping to the scroll
    // range.
    if (position & UICollectionViewScrollPositionTop) o.y = f.origin.y - in.top;
    if (position & UICollectionViewScrollPositionCenteredVertically) o.y = CGRectGetMidY(f) - b.size.height / 2;
    if (position & UICollectionViewScrollPositionBottom) o.y = CGRectGetMaxY(f) - b.size.height + in.bottom;
    if (position & UICollectionViewScrollPositionLeft) o.x = f.origin.x - in.left;
    if (position & UICollectionViewScrollPositionCenteredHorizontally) o.x = CGRectGetMidX(f) - b.size.width / 2;
    if (position & UICollectionViewScrollPositionRight) o.x = CGRectGetMaxX(f) - b.size.width + in.right;
    if (position == UICollectionViewScrollPositionNone) {
        // With no position given, the scroll view is asked to make the item's frame visible.
        scrollRectToVisible(f, animated);
        return;
    }
    CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    setContentOffset({std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)}, animated);
}

// ---- selection ----

namespace {

/// The collection view's side of the shared touch selection: its cells and its delegate.
class ItemSelection final : public kit::ListSelection {
public:
    // Holds references into the view, so it must not outlive it. The delegate is taken once and
    // kept alive by this object, which will not notice a delegate set later.
    ItemSelection(UICollectionView& view, std::set<NSIndexPath>& selected, std::optional<NSIndexPath>& highlighted,
                  bool allowsMultiple)
        : ListSelection(selected, highlighted, allowsMultiple), view_(view), delegate_(view.collectionDelegate()) {}

private:
    void showHighlighted(const NSIndexPath& p, bool on) override {
        // An item that is off screen has no cell to update; its selection is applied when
        // updateVisibleCells brings one in.
        if (auto c = view_.cellForItemAtIndexPath(p)) c->setHighlighted(on);
    }
    void showSelected(const NSIndexPath& p, bool on) override {
        if (auto c = view_.cellForItemAtIndexPath(p)) c->setSelected(on);
    }
    bool shouldHighlight(const NSIndexPath& p) override {
        // With no delegate everything is allowed; the will methods below use an empty optional as
        // the veto.
        return !delegate_ || delegate_->shouldHighlightItemAtIndexPath(&view_, p);
    }
    void didHighlight(const NSIndexPath& p) override {
        if (delegate_) delegate_->didHighlightItemAtIndexPath(&view_, p);
    }
    void didUnhighlight(const NSIndexPath& p) override {
        if (delegate_) delegate_->didUnhighlightItemAtIndexPath(&view_, p);
    }
    std::optional<NSIndexPath> willSelect(const NSIndexPath& p) override {
        if (delegate_ && !delegate_->shouldSelectItemAtIndexPath(&view_, p)) return std::nullopt;
        return p;
    }
    std::optional<NSIndexPath> willDeselect(const NSIndexPath& p) override {
        if (delegate_ && !delegate_->shouldDeselectItemAtIndexPath(&view_, p)) return std::nullopt;
        return p;
    }
    void didSelect(const NSIndexPath& p) override {
        if (delegate_) delegate_->didSelectItemAtIndexPath(&view_, p);
    }
    void didDeselect(const NSIndexPath& p) override {
        if (delegate_) delegate_->didDeselectItemAtIndexPath(&view_, p);
    }

    UICollectionView& view_;
    std::shared_ptr<UICollectionViewDelegate> delegate_;
};

}  // namespace

std::unique_ptr<kit::ListSelection> UICollectionView::makeSelection() {
    // Built anew on each call, so it picks up the current delegate and multiple-selection setting.
    return std::make_unique<ItemSelection>(*this, selected_, highlighted_, allowsMultiple_);
}

void UICollectionView::selectItemAtIndexPath(const std::optional<NSIndexPath>& p, bool animated, unsigned position) {
    if (selectIfPresent(p) && position != UICollectionViewScrollPositionNone)
        scrollToItemAtIndexPath(*p, position, animated);
}

void UICollectionView::deselectItemAtIndexPath(const NSIndexPath& p, bool) { deselect(p, false); }

// ---- updates ----

namespace {
kit::UpdateLog& logIn(std::shared_ptr<void>& holder) {
    // The holder is untyped but is only ever given an UpdateLog, which is what makes the cast
    // below valid.
    if (!holder) holder = std::make_shared<kit::UpdateLog>();
    return *static_cast<kit::UpdateLog*>(holder.get());
}
}  // namespace

void UICollectionView::beginUpdates() {
    // Only the outermost call records the starting point; nested calls just raise the depth and
    // share the same log.
    if (updateDepth_++ == 0) {
        // Loads first if needed, so that countsBefore_ holds real counts rather than an empty
        // list.
        if (!loaded_) reloadData();
        countsBefore_ = counts_;
        log_ = std::make_shared<kit::UpdateLog>();
    }
}

void UICollectionView::endUpdates() {
    // Ignores a call without a matching begin, and leaves the work to the outermost end.
    if (updateDepth_ == 0 || --updateDepth_ > 0) return;
    kit::UpdateLog log = std::move(logIn(log_));
    log_.reset();
    // The data source must already reflect the edits at this point. The log is checked against the
    // counts before and after, and counts_ is replaced only after that check.
    auto after = askCounts();
    kit::validateCounts(log, countsBefore_, after, "items");
    counts_ = after;
    std::map<NSIndexPath, UICollectionViewCellRef> moved;
    auto visible = std::move(visible_);
    visible_.clear();
    // A cell whose old path maps to a new one is kept and just gets a new frame later; the others
    // are recycled, and their places are filled from the data source if still visible.
    for (auto& [p, cell] : visible) {
        if (auto np = kit::mapIndexPath(log, p))
            moved[*np] = cell;
        else
            recycle(p, cell);
    }
    visible_ = std::move(moved);
    std::set<NSIndexPath> sel;
    // Selected paths move with their items, and those without a new path are dropped.
    for (auto& p : selected_)
        if (auto np = kit::mapIndexPath(log, p)) sel.insert(*np);
    selected_ = std::move(sel);
    // These paths use the old numbering. Nearby items are requested again by updatePrefetching.
    prefetched_.clear();
    // Headers and footers are not mapped across the edit; all go back to the pool and the visible
    // ones are requested again.
    for (auto& [k, v] : visibleViews_) {
        v->removeFromSuperview();
        viewPool_[k.first + "/" + v->reuseIdentifier()].push_back(v);
    }
    visibleViews_.clear();
    // Needs the new counts_, since the layout reads the item counts through the view.
    layout_->prepareLayout();
    setContentSize(layout_->collectionViewContentSize());
    updateVisibleCells();
}

void UICollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    beginUpdates();
    if (updates) updates();
    endUpdates();
    // The completion is handed to the engine's defer rather than called here, and receives true.
    if (completion) kit::Engine::shared().defer([completion] { completion(true); });
}

void UICollectionView::insertItemsAtIndexPaths(const std::vector<NSIndexPath>& paths) {
    // Inside an outer batch this pair only changes the depth, so the edit waits for the outer end.
    // Called alone it is a batch of its own, and the data source must already contain the new
    // items. The other edit methods work the same way.
    beginUpdates();
    for (auto& p : paths) logIn(log_).inserted.insert(p);
    endUpdates();
}

void UICollectionView::deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& paths) {
    beginUpdates();
    for (auto& p : paths) logIn(log_).deleted.insert(p);
    endUpdates();
}

void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& paths) {
    beginUpdates();
    // A reload is logged like the other edits but adds and removes nothing, so the counts should
    // stay as they were.
    for (auto& p : paths) logIn(log_).reloaded.insert(p);
    endUpdates();
}

void UICollectionView::moveItemAtIndexPath(const NSIndexPath& from, const NSIndexPath& to) {
    beginUpdates();
    logIn(log_).moves.push_back({from, to});
    endUpdates();
}

void UICollectionView::insertSections(const NSIndexSet& sections) {
    beginUpdates();
    // Index set values are converted to long to match the signed section numbers in index paths.
    for (auto s : sections) logIn(log_).insertedSections.insert(long(s));
    endUpdates();
}

void UICollectionView::deleteSections(const NSIndexSet& sections) {
    beginUpdates();
    for (auto s : sections) logIn(log_).deletedSections.insert(long(s));
    endUpdates();
}

void UICollectionView::reloadSections(const NSIndexSet& sections) {
    beginUpdates();
    // Only the section numbers need logging: endUpdates requests the visible headers and footers
    // again after any edit.
    for (auto s : sections) logIn(log_).reloadedSections.insert(long(s));
    endUpdates();
}
