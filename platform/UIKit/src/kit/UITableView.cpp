/*
 * Shows sections of rows as a scrolling list, holding cells just for rows that meet the visible
 * rectangle. reloadData and endUpdates take the row counts from the data source, computeLayout
 * turns them into frames, and updateVisibleCells adds, moves or recycles cells by those frames, so
 * the steps must run in that order. Cells that leave go to a pool by reuse identifier, from which
 * the data source takes them again. Selection is kept in the table as index paths, so it outlives
 * the cells. Batched edits gather in a log until the outermost endUpdates maps old paths to new
 * ones.
 */
#include <UIKit/UITableView.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIStoryboard.h>

#include "KitEngine.h"
#include "KitGlyphs.h"
#include "KitListSupport.h"
#include "ListSelection.h"

#include <UIKit/UIDevice.h>

#include <Foundation/NSException.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>

// ---- cells ----

UITableViewCell::UITableViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 44)), style_(style), reuseIdentifier_(reuseIdentifier) {
    setBackgroundColor(UIColor::whiteColor());
    contentView_ = std::make_shared<UIView>(bounds());
    addSubview(contentView_);
}

// The label is made on the first call, so merely asking for it adds it to the cell. The detail
// label and the image view work the same way.
std::shared_ptr<UILabel> UITableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<UILabel>();
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

std::shared_ptr<UILabel> UITableViewCell::detailTextLabel() {
    // Callers must expect null here: the default style has no second label.
    if (style_ == UITableViewCellStyleDefault) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<UILabel>();
        detailTextLabel_->setFont(UIFont::systemFontOfSize(style_ == UITableViewCellStyleSubtitle ? 12 : 17));
        detailTextLabel_->setTextColor(UIColor::colorWithWhite(0.55, 1));
        if (style_ == UITableViewCellStyleValue1) detailTextLabel_->setTextAlignment(NSTextAlignmentRight);
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

std::shared_ptr<UIImageView> UITableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>();
        imageView_->setContentMode(UIViewContentModeScaleAspectFit);
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

void UITableViewCell::setAccessoryView(std::shared_ptr<UIView> v) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void UITableViewCell::setBackgroundView(std::shared_ptr<UIView> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    // Index 0 puts it behind the content and the selection view.
    if (backgroundView_) insertSubviewAtIndex(backgroundView_, 0);
    setNeedsLayout();
}

void UITableViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> v) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(v);
    // Runs the selection display again, so a row that is selected now shows the new view at once.
    setSelected(selected_);
}

// Draws both states: a row looks selected while it is selected or highlighted. With selection
// style None the flag is still stored but nothing shows.
void UITableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    bool show = (selected_ || highlighted_) && selectionStyle_ != UITableViewCellSelectionStyleNone;
    if (show) {
        if (!selectedBackgroundView_) {
            if (!highlightView_) {
                highlightView_ = std::make_shared<UIView>();
                highlightView_->setBackgroundColor(UIColor::colorWithWhite(0.82, 1));
            }
        }
        auto v = selectedBackgroundView_ ? selectedBackgroundView_ : highlightView_;
        // Below the content view, so the text stays readable. A view that is already in place just
        // gets the current size.
        if (!v->superview()) insertSubviewBelowSubview(v, contentView_.get());
        v->setFrame(bounds());
    } else {
        if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
        if (highlightView_) highlightView_->removeFromSuperview();
    }
    if (textLabel_) textLabel_->setHighlighted(show);
}

// Passes the unchanged selection back in; setSelected combines it with the new highlight.
void UITableViewCell::setHighlighted(bool highlighted, bool animated) {
    highlighted_ = highlighted;
    setSelected(selected_, animated);
}

namespace {

// The standard accessory of a row: a grey chevron, a checkmark or a detail
// button in the tint colour (templates), or both of the latter for detail disclosure.
std::shared_ptr<UIView> accessoryGlyph(UITableViewCellAccessoryType type) {
    auto chevron = [] {
        return std::make_shared<UIImageView>(
            kit::glyphImage("chevron.forward", 14, UIImageSymbolWeightSemibold, UIColor::colorWithWhite(0.77, 1)));
    };
    auto info = [] {
        return std::make_shared<UIImageView>(kit::glyphImage("info.circle", 19, UIImageSymbolWeightRegular));
    };
    std::vector<std::shared_ptr<UIImageView>> parts;
    switch (type) {
    case UITableViewCellAccessoryDisclosureIndicator: parts = {chevron()}; break;
    case UITableViewCellAccessoryCheckmark:
        parts = {std::make_shared<UIImageView>(kit::glyphImage("checkmark", 15, UIImageSymbolWeightSemibold))};
        break;
    case UITableViewCellAccessoryDetailButton: parts = {info()}; break;
    case UITableViewCellAccessoryDetailDisclosureButton: parts = {info(), chevron()}; break;
    default: return nullptr;
    }
    auto holder = std::make_shared<UIView>();
    // Touches pass through the glyphs to the row.
    holder->setUserInteractionEnabled(false);
    CGFloat x = 0, h = 0;
    // The tallest part sets the height, and the others are centred in it.
    for (auto& p : parts) h = std::max(h, p->frame().size.height);
    for (auto& p : parts) {
        CGSize s = p->frame().size;
        p->setFrame(CGRectMake(x, (h - s.height) / 2, s.width, s.height));
        holder->addSubview(p);
        x += s.width + 12;
    }
    // The loop leaves a 12-point gap after the last part, which is taken off here. Parts 19 and 8
    // wide bring x to 31 and then 51, so the holder is 39 wide.
    holder->setFrame(CGRectMake(0, 0, x - 12, h));
    return holder;
}

}  // namespace

void UITableViewCell::setSeparatorVisible(bool visible) {
    // The table calls this for its visible rows on each layout pass; without the check each call
    // would ask for another layout.
    if (visible == separatorVisible_) return;
    separatorVisible_ = visible;
    setNeedsLayout();
}

void UITableViewCell::layoutSubviews() {
    UIView::layoutSubviews();
    CGRect b = bounds();
    CGFloat right = b.size.width;
    // The glyph is rebuilt when its type differs from the one last built. While a custom accessory
    // view is set this waits, and catches up once that view is gone.
    if (!accessoryView_ && accessory_ != glyphType_) {
        if (accessoryGlyph_) accessoryGlyph_->removeFromSuperview();
        accessoryGlyph_ = accessoryGlyph(accessory_);
        glyphType_ = accessory_;
        if (accessoryGlyph_) addSubview(accessoryGlyph_);
    }
    if (accessoryGlyph_) accessoryGlyph_->setHidden(accessoryView_ != nullptr);
    if (accessoryView_) {
        CGSize s = accessoryView_->frame().size;
        accessoryView_->setFrame(CGRectMake(right - 16 - s.width, (b.size.height - s.height) / 2, s.width, s.height));
        // The 16-point margin at the edge plus 8 points between the content and the accessory.
        right -= s.width + 24;
    } else if (accessoryGlyph_) {
        CGSize s = accessoryGlyph_->frame().size;
        accessoryGlyph_->setFrame(CGRectMake(right - 16 - s.width, (b.size.height - s.height) / 2, s.width, s.height));
        // The content view reaches 4 points into the glyph's place, but the text stops 16 points
        // before the content's end, which leaves 12 points clear.
        right -= s.width + 12;
    }
    contentView_->setFrame(CGRectMake(0, 0, right, b.size.height));
    if (backgroundView_) backgroundView_->setFrame(b);
    CGFloat x = 16;
    if (imageView_ && imageView_->image()) {
        // At most 30 points, with at least 4 above and below: a 44-point row gives 30, a 32-point
        // row 24.
        CGFloat side = std::min<CGFloat>(b.size.height - 8, 30);
        imageView_->setFrame(CGRectMake(x, (b.size.height - side) / 2, side, side));
        x += side + 12;
    }
    CGFloat w = std::max(0.0, right - x - 16);
    // The two lines meet 2 points below the middle. In a 44-point row the title takes 2 to 24 and
    // the detail 24 to 40.
    if (style_ == UITableViewCellStyleSubtitle && detailTextLabel_ && !detailTextLabel_->text().empty()) {
        if (textLabel_) textLabel_->setFrame(CGRectMake(x, b.size.height / 2 - 20, w, 22));
        detailTextLabel_->setFrame(CGRectMake(x, b.size.height / 2 + 2, w, 16));
    } else if (style_ == UITableViewCellStyleValue1 && textLabel_ && detailTextLabel_) {
        // The value takes what it needs at the right, up to what the title leaves or half the row,
        // whichever is more; the title has the rest.
        constexpr CGFloat gap = 8;
        CGFloat title = textLabel_->text().empty() ? 0 : std::ceil(textLabel_->intrinsicContentSize().width);
        CGFloat value =
            detailTextLabel_->text().empty() ? 0 : std::ceil(detailTextLabel_->intrinsicContentSize().width);
        // With w = 300, a title of 50 and a value of 280, the value is cut to 300 - 8 - 50 = 242
        // and the title keeps 50. With a title of 200 and a value of 120, the value fits under the
        // half-row limit of 146 and the title is left with 172.
        if (value > 0) value = std::min(value, std::max(w - gap - title, (w - gap) / 2));
        CGFloat titleWidth = value > 0 ? std::max(0.0, w - gap - value) : w;
        textLabel_->setFrame(CGRectMake(x, 0, titleWidth, b.size.height));
        detailTextLabel_->setFrame(CGRectMake(x + w - value, 0, value, b.size.height));
    } else {
        // In the remaining cases the title has the full width until a detail label exists, then
        // each takes half.
        if (textLabel_) textLabel_->setFrame(CGRectMake(x, 0, detailTextLabel_ ? w / 2 : w, b.size.height));
        if (detailTextLabel_) detailTextLabel_->setFrame(CGRectMake(x + w / 2, 0, w / 2, b.size.height));
    }
    // The hairline under the row starts where the text does.
    if (separatorVisible_ && !separator_) {
        separator_ = std::make_shared<UIView>();
        separator_->setBackgroundColor(UIColor::colorWithRed(0.78, 0.78, 0.8, 1));
        separator_->setUserInteractionEnabled(false);
    }
    if (separator_) {
        if (separatorVisible_ && !separator_->superview()) addSubview(separator_);
        separator_->setHidden(!separatorVisible_);
        // One device pixel: 0.5 points at scale 2. The scale is held at 1 or more, so the line is
        // not thicker than a point.
        CGFloat hair = 1 / std::max<CGFloat>(1, UIScreen::mainScreen()->scale());
        // The inset can move the line further right than the text but not left of it: with the
        // text at 16, an inset of 0 gives 16 and an inset of 60 gives 60.
        CGFloat left = std::max(separatorInset_.left, x);
        separator_->setFrame(
            CGRectMake(left, b.size.height - hair, std::max(0.0, b.size.width - left - separatorInset_.right), hair));
        // Views added since the last layout would otherwise cover the line.
        bringSubviewToFront(separator_.get());
    }
}

UITableViewHeaderFooterView::UITableViewHeaderFooterView(const std::string& reuseIdentifier)
    : reuseIdentifier_(reuseIdentifier) {
    contentView_ = std::make_shared<UIView>();
    addSubview(contentView_);
    textLabel_ = std::make_shared<UILabel>();
    textLabel_->setFont(UIFont::systemFontOfSize(13));
    textLabel_->setTextColor(UIColor::colorWithRed(0.43, 0.43, 0.45, 1));
    textLabel_->setNumberOfLines(0);
    contentView_->addSubview(textLabel_);
}

// The table sets this before the first layout; inset matches the side inset of the rows, so the
// text lines up with them.
void UITableViewHeaderFooterView::setPlacement(bool footer, CGFloat inset) {
    footer_ = footer;
    inset_ = inset;
    setNeedsLayout();
}

void UITableViewHeaderFooterView::layoutSubviews() {
    UIView::layoutSubviews();
    CGRect b = bounds();
    contentView_->setFrame(b);
    // The 16-point margins on both sides plus the inset. computeLayout measures titles at this
    // same width, and a difference would wrap the text to more lines than there is room for.
    CGFloat w = std::max(0.0, b.size.width - 32 - 2 * inset_);
    // Limited to the view's own height. For text 16 high in a view of 40, a header's text starts
    // at 17 and a footer's at 7.
    CGFloat h = std::min(b.size.height, textLabel_->sizeThatFits({w, b.size.height}).height);
    // A header's text sits just above its section, a footer's hangs below it.
    CGFloat y = footer_ ? std::min(7.0, b.size.height - h) : std::max(0.0, b.size.height - h - 7);
    textLabel_->setFrame(CGRectMake(16 + inset_, y, w, h));
}

// ---- table ----

UITableView::UITableView(CGRect frame, UITableViewStyle style) : UIListView(frame), style_(style) {
    setBackgroundColor(style == UITableViewStylePlain ? UIColor::whiteColor()
                                                      : UIColor::colorWithRed(0.95, 0.95, 0.97, 1));
    setAlwaysBounceVertical(true);
}

void UITableView::setDataSource(std::weak_ptr<UITableViewDataSource> d) {
    dataSource_ = std::move(d);
    // Makes the next layout pass run reloadData instead of laying out the old counts.
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setTableDelegate(const std::shared_ptr<UITableViewDelegate>& d) {
    delegate_ = d;
    setDelegate(d);
    setNeedsLayout();
}

void UITableView::registerCellClass(const std::string& id, CellFactory factory) { factories_[id] = std::move(factory); }

void UITableView::registerNib(const std::shared_ptr<UINib>& nib, const std::string& id) {
    if (!nib) return;
    // The factory holds the nib for as long as it is registered. Each call instantiates the whole
    // nib and takes its first table cell; with no cell in it the result is null, and dequeuing
    // raises.
    factories_[id] = [nib]() -> UITableViewCellRef {
        for (auto& o : nib->instantiateWithOwner(nullptr))
            if (auto c = std::dynamic_pointer_cast<UITableViewCell>(o)) return c;
        return nullptr;
    };
}

void UITableView::registerHeaderFooterClass(const std::string& id, HeaderFactory factory) {
    headerFactories_[id] = std::move(factory);
}

// Returns null when the pool has no cell for the identifier; the overload with an index path makes
// one instead. A pooled cell is reset by prepareForReuse before it is handed out.
UITableViewCellRef UITableView::dequeueReusableCellWithIdentifier(const std::string& id) {
    auto& pool = pool_[id];
    if (pool.empty()) return nullptr;
    auto cell = pool.back();
    pool.pop_back();
    cell->prepareForReuse();
    return cell;
}

// Tries the pool, then the registered factory, and raises if neither yields a cell. The path plays
// no part in the choice.
UITableViewCellRef UITableView::dequeueReusableCellWithIdentifier(const std::string& id, const NSIndexPath&) {
    if (auto c = dequeueReusableCellWithIdentifier(id)) return c;
    auto it = factories_.find(id);
    if (it == factories_.end())
        NSRaise(NSInternalInconsistencyException, "unable to dequeue a cell with identifier " + id +
                                                      " - must register a nib or a class for the identifier");
    auto cell = it->second();
    if (!cell) NSRaise(NSInternalInconsistencyException, "the cell registered for " + id + " could not be made");
    // The identifier decides which pool the cell returns to; a cell without one is dropped when it
    // leaves the screen.
    cell->setReuseIdentifier(id);
    return cell;
}

std::shared_ptr<UITableViewHeaderFooterView> UITableView::dequeueReusableHeaderFooterViewWithIdentifier(
    const std::string& id) {
    auto& pool = headerPool_[id];
    if (!pool.empty()) {
        auto v = pool.back();
        pool.pop_back();
        v->prepareForReuse();
        return v;
    }
    auto it = headerFactories_.find(id);
    // Unlike for cells, an identifier without a factory gives null and does not raise.
    return it == headerFactories_.end() ? nullptr : it->second();
}

// Answers from the counts of the last reload or update, not from the data source. A section out of
// range has 0 rows.
long UITableView::numberOfRowsInSection(long section) const {
    return section >= 0 && size_t(section) < counts_.size() ? counts_[size_t(section)] : 0;
}

// Starts over: cells go back to the pool, headers and footers are dropped, and the counts are read
// again. Pooling first lets the new rows reuse the cells released here.
void UITableView::reloadData() {
    auto ds = dataSource();
    auto del = tableDelegate();
    for (auto& [path, cell] : visible_) {
        cell->removeFromSuperview();
        if (del) del->didEndDisplayingCell(this, cell.get(), path);
        if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
    }
    visible_.clear();
    for (auto& [s, v] : visibleHeaders_) v->removeFromSuperview();
    for (auto& [s, v] : visibleFooters_) v->removeFromSuperview();
    visibleHeaders_.clear();
    visibleFooters_.clear();
    counts_.clear();
    // Set before the data source is asked, so a layout pass started from its calls does not begin
    // another reload.
    loaded_ = true;
    if (ds) {
        long sections = std::max(0L, ds->numberOfSectionsInTableView(this));
        // A negative count is taken as 0.
        for (long s = 0; s < sections; ++s) counts_.push_back(std::max(0L, ds->numberOfRowsInSection(this, s)));
    }
    std::set<NSIndexPath> stillThere;
    // Selection is kept by position, not by content: row 5 stays selected as long as its section
    // still has at least 6 rows.
    for (auto& p : selected_)
        if (p.section < long(counts_.size()) && p.item < counts_[size_t(p.section)]) stillThere.insert(p);
    selected_ = std::move(stillThere);
    // updateVisibleCells reads the frames that computeLayout makes, so this order is needed.
    computeLayout();
    updateVisibleCells();
}

namespace {
// The height of a section title wrapped to width in the header and footer font.
CGFloat titleHeight(const std::string& text, CGFloat width) {
    UILabel probe;
    probe.setFont(UIFont::systemFontOfSize(13));
    probe.setNumberOfLines(0);
    probe.setText(text);
    // A width of at least 1 keeps the measurement valid in a very narrow table. The height of
    // 10000 is there so that long titles are not cut.
    return probe.sizeThatFits({std::max(1.0, width), 10000}).height;
}
}  // namespace

// Lays everything out from top to bottom, with y as the running edge. The delegate is asked for
// the height of each row, on screen or not, each time this runs, so its answers should be cheap.
void UITableView::computeLayout() {
    auto ds = dataSource();
    auto del = tableDelegate();
    CGFloat w = bounds().size.width;
    CGFloat inset = style_ == UITableViewStyleInsetGrouped ? 16 : 0;
    CGFloat y = 0;
    if (tableHeader_) {
        // The width follows the table; the height is the one the view came with.
        tableHeader_->setFrame(CGRectMake(0, 0, w, tableHeader_->frame().size.height));
        y += tableHeader_->frame().size.height;
    }
    rowFrames_.assign(counts_.size(), {});
    headerFrames_.assign(counts_.size(), CGRectZero);
    footerFrames_.assign(counts_.size(), CGRectZero);
    CGFloat emptyHeader = style_ == UITableViewStylePlain ? 0 : 18;
    for (size_t s = 0; s < counts_.size(); ++s) {
        long sec = long(s);
        // The delegate's height comes first, then headerHeight_ if it is not negative, then a
        // height fitted to the title, then 28 for a delegate's view, and last the empty height of
        // the style.
        std::optional<CGFloat> h = del ? del->heightForHeaderInSection(this, sec) : std::nullopt;
        // A grouped table takes a height of 0 as "the default" (the least height asks for none).
        if (h && *h == 0 && style_ != UITableViewStylePlain) h.reset();
        if (!h) {
            auto title = ds ? ds->titleForHeaderInSection(this, sec) : std::nullopt;
            bool hasContent = title || (del && del->viewForHeaderInSection(this, sec));
            // A title 16 high gives 28, and one of 32 gives 44: the text plus 12, with 28 as the
            // least.
            h = headerHeight_ >= 0 ? headerHeight_
                                   : (title ? std::max(28.0, titleHeight(*title, w - 32 - 2 * inset) + 12)
                                            : (hasContent ? 28.0 : emptyHeader));
        }
        headerFrames_[s] = CGRectMake(0, y, w, std::max(0.0, *h));
        y += headerFrames_[s].size.height;
        for (long r = 0; r < counts_[s]; ++r) {
            // The delegate's height wins, then rowHeight_ if it is not negative, then a positive
            // estimate, then 44. An estimate is used as the real height and is not corrected
            // later.
            std::optional<CGFloat> rh = del ? del->heightForRowAtIndexPath(this, {sec, r}) : std::nullopt;
            CGFloat height =
                rh ? *rh : (rowHeight_ >= 0 ? rowHeight_ : (estimatedRowHeight_ > 0 ? estimatedRowHeight_ : 44));
            // A negative height from the delegate means the default.
            if (height < 0) height = 44;
            rowFrames_[s].push_back(CGRectMake(inset, y, w - 2 * inset, height));
            y += height;
        }
        // The same order of choices as for the header, with the footer's own height and title.
        std::optional<CGFloat> f = del ? del->heightForFooterInSection(this, sec) : std::nullopt;
        if (f && *f == 0 && style_ != UITableViewStylePlain) f.reset();
        if (!f) {
            auto title = ds ? ds->titleForFooterInSection(this, sec) : std::nullopt;
            bool hasContent = title || (del && del->viewForFooterInSection(this, sec));
            // A footer's text wraps to as many lines as it needs.
            f = footerHeight_ >= 0 ? footerHeight_
                                   : (title ? std::max(28.0, titleHeight(*title, w - 32 - 2 * inset) + 12)
                                            : (hasContent ? 28.0 : emptyHeader));
        }
        footerFrames_[s] = CGRectMake(0, y, w, std::max(0.0, *f));
        y += footerFrames_[s].size.height;
    }
    if (tableFooter_) {
        tableFooter_->setFrame(CGRectMake(0, y, w, tableFooter_->frame().size.height));
        y += tableFooter_->frame().size.height;
    }
    // The final y is the full height of the list, which sets how far it can scroll.
    setContentSize({w, y});
}

// Brings the views on screen into line with the computed frames. Rows that stay keep their cells,
// so the data source is asked just for rows that come into view.
void UITableView::updateVisibleCells() {
    if (!loaded_) return;
    auto ds = dataSource();
    auto del = tableDelegate();
    // A scroll view's bounds origin is its content offset, so this rectangle has the same
    // coordinates as the row frames.
    CGRect visibleRect = bounds();
    // Cells that left the screen go back to the pool.
    for (auto it = visible_.begin(); it != visible_.end();) {
        const NSIndexPath& p = it->first;
        // A path beyond the present layout is dropped too, as after a reload with fewer rows. The
        // range checks come first because the frame lookup is not checked itself.
        bool keep = size_t(p.section) < rowFrames_.size() && size_t(p.item) < rowFrames_[size_t(p.section)].size() &&
                    CGRectIntersectsRect(rowFrames_[size_t(p.section)][size_t(p.item)], visibleRect);
        if (keep) {
            ++it;
            continue;
        }
        auto cell = it->second;
        cell->removeFromSuperview();
        it = visible_.erase(it);
        if (del) del->didEndDisplayingCell(this, cell.get(), p);
        if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
    }
    for (size_t s = 0; s < rowFrames_.size(); ++s) {
        long sec = long(s);
        // Section headers and footers.
        auto place = [&](std::map<long, std::shared_ptr<UIView>>& shown, CGRect frame, bool header) {
            // A height of 0 takes the header or footer off even when its position is on screen.
            bool on = frame.size.height > 0 && CGRectIntersectsRect(frame, visibleRect);
            auto it = shown.find(sec);
            if (!on) {
                if (it != shown.end()) it->second->removeFromSuperview(), shown.erase(it);
                return;
            }
            if (it == shown.end()) {
                // The delegate's view is preferred; the data source's title is used when the
                // delegate gives none.
                std::shared_ptr<UIView> v =
                    del ? (header ? del->viewForHeaderInSection(this, sec) : del->viewForFooterInSection(this, sec))
                        : nullptr;
                if (!v && ds) {
                    auto title =
                        header ? ds->titleForHeaderInSection(this, sec) : ds->titleForFooterInSection(this, sec);
                    if (title) {
                        auto hv = std::make_shared<UITableViewHeaderFooterView>();
                        // Header titles are in capitals except in the plain style; footer titles
                        // are left as written.
                        hv->textLabel()->setText(header && style_ != UITableViewStylePlain ? NSStringUppercase(*title)
                                                                                           : *title);
                        hv->setPlacement(!header, style_ == UITableViewStyleInsetGrouped ? 16 : 0);
                        v = hv;
                    }
                }
                // The room from computeLayout stays empty. Nothing is stored, so the delegate and
                // data source are asked again on the next pass.
                if (!v) return;
                shown[sec] = v;
                addSubview(v);
                if (header && del) del->willDisplayHeaderView(this, v.get(), sec);
                it = shown.find(sec);
            }
            // Runs for views already shown as well, since the rows above may have changed height.
            it->second->setFrame(frame);
        };
        place(visibleHeaders_, headerFrames_[s], true);
        place(visibleFooters_, footerFrames_[s], false);
        // Rows of grouped sections have no hairline under the last one; inset
        // sections round their first and last rows.
        size_t rows = rowFrames_[s].size();
        // Applied to kept cells as well as new ones, because an inserted or deleted row can make
        // another one the first or last.
        auto dress = [&](UITableViewCell& cell, size_t r) {
            bool last = r + 1 == rows;
            cell.setSeparatorVisible(separatorStyle_ != UITableViewCellSeparatorStyleNone &&
                                     !(last && style_ != UITableViewStylePlain));
            if (style_ == UITableViewStyleInsetGrouped) {
                // A single row is both first and last and gets four rounded corners; a middle row
                // gets none, and its radius goes back to 0, since a reused cell may have been an
                // end row.
                unsigned corners = (r == 0 ? kCALayerMinXMinYCorner | kCALayerMaxXMinYCorner : 0u) |
                                   (last ? kCALayerMinXMaxYCorner | kCALayerMaxXMaxYCorner : 0u);
                cell.layer()->setCornerRadius(corners ? 10 : 0);
                cell.layer()->setMaskedCorners(corners ? corners : 15u);
                cell.setClipsToBounds(corners != 0);
            }
        };
        for (size_t r = 0; r < rowFrames_[s].size(); ++r) {
            CGRect f = rowFrames_[s][r];
            if (!CGRectIntersectsRect(f, visibleRect)) continue;
            NSIndexPath p{sec, long(r)};
            auto it = visible_.find(p);
            // A row already on screen keeps its cell and gets the new frame and edges.
            if (it != visible_.end()) {
                it->second->setFrame(f);
                dress(*it->second, r);
                continue;
            }
            if (!ds) continue;
            auto cell = ds->cellForRowAtIndexPath(this, p);
            if (!cell)
                NSRaise(NSInternalInconsistencyException, "UITableView dataSource returned a nil cell for row " +
                                                              std::to_string(r) + " in section " + std::to_string(s));
            cell->setFrame(f);
            dress(*cell, r);
            // A pooled cell can still carry the state of its former row, so it is set from the
            // table's selection.
            cell->setSelected(selected_.count(p) > 0);
            // Stored before willDisplayCell, so the delegate can already find the cell by its path
            // there.
            visible_[p] = cell;
            // At the bottom of the subviews, so rows do not cover headers, footers and other views
            // of the table.
            insertSubviewAtIndex(cell, 0);
            if (del) del->willDisplayCell(this, cell.get(), p);
        }
    }
}

// The first pass loads the data, and reloadData does its own layout. Later passes compute the
// frames anew, since the width may have changed, and then match the cells to the scroll position.
void UITableView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    if (!loaded_) {
        reloadData();
        return;
    }
    computeLayout();
    updateVisibleCells();
}

// Null means the row is not on screen, not that it does not exist.
UITableViewCellRef UITableView::cellForRowAtIndexPath(const NSIndexPath& path) const {
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second;
}

// The map is ordered by path, so the cells come from top to bottom, in step with
// indexPathsForVisibleRows.
std::vector<UITableViewCellRef> UITableView::visibleCells() const {
    std::vector<UITableViewCellRef> out;
    for (auto& [p, c] : visible_) out.push_back(c);
    return out;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() const {
    std::vector<NSIndexPath> out;
    for (auto& [p, c] : visible_) out.push_back(p);
    return out;
}

// Compares by identity among the cells on screen; a cell waiting in a pool has no path.
std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell* cell) const {
    for (auto& [p, c] : visible_)
        if (c.get() == cell) return p;
    return std::nullopt;
}

// The point is in content coordinates. Rows off screen are found too, as the frames cover the
// whole table; points on headers and footers give nothing.
std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint pt) const {
    for (size_t s = 0; s < rowFrames_.size(); ++s)
        for (size_t r = 0; r < rowFrames_[s].size(); ++r)
            if (CGRectContainsPoint(rowFrames_[s][r], pt)) return NSIndexPath{long(s), long(r)};
    return std::nullopt;
}

// An invalid path gives CGRectZero, whose zero height scrollToRowAtIndexPath takes as a missing
// row.
CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& p) const {
    if (p.section < 0 || size_t(p.section) >= rowFrames_.size() || p.item < 0 ||
        size_t(p.item) >= rowFrames_[size_t(p.section)].size())
        return CGRectZero;
    return rowFrames_[size_t(p.section)][size_t(p.item)];
}

CGRect UITableView::rectForHeaderInSection(long s) const {
    return s >= 0 && size_t(s) < headerFrames_.size() ? headerFrames_[size_t(s)] : CGRectZero;
}

std::shared_ptr<UIView> UITableView::headerViewForSection(long s) const {
    auto it = visibleHeaders_.find(s);
    return it == visibleHeaders_.end() ? nullptr : it->second;
}

void UITableView::scrollToRowAtIndexPath(const NSIndexPath& p, UITableViewScrollPosition position, bool animated) {
    // Pending changes must be laid out first, or the row's frame could be out of date.
    layoutIfNeeded();
    CGRect f = rectForRowAtIndexPath(p);
    if (f.size.height <= 0) return;
    CGRect b = bounds();
    UIEdgeInsets in = adjustedContentInset();
    CGPoint o = b.origin;
    switch (position) {
    // The inset is taken off so the row is not hidden under a bar: a row at 440 with a top inset
    // of 64 gives an offset of 376.
    case UITableViewScrollPositionTop: o.y = f.origin.y - in.top; break;
    case UITableViewScrollPositionMiddle: o.y = CGRectGetMidY(f) - b.size.height / 2; break;
    // The reverse at the lower edge: a row ending at 484 in a 400-point table with a bottom inset
    // of 34 gives 118.
    case UITableViewScrollPositionBottom: o.y = CGRectGetMaxY(f) - b.size.height + in.bottom; break;
    // Scrolls no further than needed to show the row, and skips the clamping below.
    case UITableViewScrollPositionNone: scrollRectToVisible(f, animated); return;
    }
    CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    // A row near either end of the list cannot reach the wanted position, so the table stops at
    // its limit.
    o.y = std::clamp(o.y, lo.y, hi.y);
    setContentOffset(o, animated);
}

void UITableView::setTableHeaderView(std::shared_ptr<UIView> v) {
    if (tableHeader_) tableHeader_->removeFromSuperview();
    tableHeader_ = std::move(v);
    if (tableHeader_) addSubview(tableHeader_);
    setNeedsLayout();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> v) {
    if (tableFooter_) tableFooter_->removeFromSuperview();
    tableFooter_ = std::move(v);
    if (tableFooter_) addSubview(tableFooter_);
    setNeedsLayout();
}

// ---- selection ----

std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // With several rows selected this is the first in path order, not the one selected last.
    return *selected_.begin();
}

namespace {

/// The table's side of the shared touch selection: its cells and its delegate.
class RowSelection final : public kit::ListSelection {
public:
    // Holds references to the table's own selection and highlight, so changes made through it take
    // effect in the table, and it must not outlive the table. The delegate is held by a
    // shared_ptr, so it stays alive through its callbacks.
    RowSelection(UITableView& table, std::set<NSIndexPath>& selected, std::optional<NSIndexPath>& highlighted,
                 bool allowsMultiple)
        : ListSelection(selected, highlighted, allowsMultiple), table_(table), delegate_(table.tableDelegate()) {}

private:
    // A row off screen has no cell to change. Its selection shows later, when updateVisibleCells
    // sets the state of its new cell.
    void showHighlighted(const NSIndexPath& p, bool on) override {
        if (auto c = table_.cellForRowAtIndexPath(p)) c->setHighlighted(on);
    }
    void showSelected(const NSIndexPath& p, bool on) override {
        if (auto c = table_.cellForRowAtIndexPath(p)) c->setSelected(on);
    }
    bool shouldHighlight(const NSIndexPath& p) override {
        // Without a delegate, highlighting is allowed.
        return !delegate_ || delegate_->shouldHighlightRowAtIndexPath(&table_, p);
    }
    void didHighlight(const NSIndexPath& p) override {
        if (delegate_) delegate_->didHighlightRowAtIndexPath(&table_, p);
    }
    void didUnhighlight(const NSIndexPath& p) override {
        if (delegate_) delegate_->didUnhighlightRowAtIndexPath(&table_, p);
    }
    std::optional<NSIndexPath> willSelect(const NSIndexPath& p) override {
        // The delegate may answer with another row or with none, and that answer is passed on as
        // it is. Without a delegate the row itself is the answer.
        return delegate_ ? delegate_->willSelectRowAtIndexPath(&table_, p) : p;
    }
    std::optional<NSIndexPath> willDeselect(const NSIndexPath& p) override {
        return delegate_ ? delegate_->willDeselectRowAtIndexPath(&table_, p) : p;
    }
    void didSelect(const NSIndexPath& p) override {
        if (delegate_) delegate_->didSelectRowAtIndexPath(&table_, p);
    }
    void didDeselect(const NSIndexPath& p) override {
        if (delegate_) delegate_->didDeselectRowAtIndexPath(&table_, p);
    }

    UITableView& table_;
    std::shared_ptr<UITableViewDelegate> delegate_;
};

}  // namespace

// Made with the table's present delegate and multiple-selection setting, so a later change of
// either needs a new object.
std::unique_ptr<kit::ListSelection> UITableView::makeSelection() {
    return std::make_unique<RowSelection>(*this, selected_, highlighted_, allowsMultiple_);
}

void UITableView::selectRowAtIndexPath(const std::optional<NSIndexPath>& p, bool animated,
                                       UITableViewScrollPosition position) {
    // Scrolls when selectIfPresent reports success, and reads p just in that case.
    if (selectIfPresent(p) && position != UITableViewScrollPositionNone) scrollToRowAtIndexPath(*p, position, animated);
}

void UITableView::deselectRowAtIndexPath(const NSIndexPath& p, bool) { deselect(p, false); }

// ---- updates ----

namespace {
// The updates of the batch each table has open (between begin and end).
std::map<void*, kit::UpdateLog>& logs() {
    // Keyed by the table's address. endUpdates removes the entry, so a table without an open batch
    // leaves no log behind.
    static std::map<void*, kit::UpdateLog> l;
    return l;
}
kit::UpdateLog& logOf(void* key) { return logs()[key]; }
}  // namespace

// Calls may be nested. The outermost one records the counts from before the changes and starts an
// empty log; inner ones just add to the depth.
void UITableView::beginUpdates() {
    if (updateDepth_++ == 0) {
        countsBefore_ = counts_;
        logOf(this) = {};
    }
}

void UITableView::endUpdates() {
    // An end without a matching begin is ignored, and an inner end leaves the work to the
    // outermost one.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    // The log is taken out before the data source and delegate are called, so updates they start
    // get a log of their own.
    kit::UpdateLog log = std::move(logOf(this));
    logs().erase(this);
    auto ds = dataSource();
    std::vector<long> after;
    if (ds) {
        long sections = std::max(0L, ds->numberOfSectionsInTableView(this));
        // The new counts come from the data source, so its data must already have changed when the
        // outermost batch ends.
        for (long s = 0; s < sections; ++s) after.push_back(std::max(0L, ds->numberOfRowsInSection(this, s)));
    }
    // Before the first load the old counts did not come from the data source, so there is nothing
    // to check them against.
    if (loaded_) kit::validateCounts(log, countsBefore_, after, "rows");
    counts_ = after;
    // Keep the cells of rows that remain, under their new paths.
    std::map<NSIndexPath, UITableViewCellRef> moved;
    auto del = tableDelegate();
    for (auto& [p, cell] : visible_) {
        // A row that maps to a new path keeps its cell; one without a path loses it to the pool.
        // With a row inserted at 0, for example, the cell of row 3 is filed under row 4.
        if (auto np = kit::mapIndexPath(log, p)) {
            moved[*np] = cell;
        } else {
            cell->removeFromSuperview();
            if (del) del->didEndDisplayingCell(this, cell.get(), p);
            if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
        }
    }
    visible_ = std::move(moved);
    std::set<NSIndexPath> sel;
    // The selection moves with its rows, and a row that is gone is no longer selected.
    for (auto& p : selected_)
        if (auto np = kit::mapIndexPath(log, p)) sel.insert(*np);
    selected_ = std::move(sel);
    // Section numbers may have shifted, so headers and footers are made again rather than mapped.
    for (auto& [s, v] : visibleHeaders_) v->removeFromSuperview();
    for (auto& [s, v] : visibleFooters_) v->removeFromSuperview();
    visibleHeaders_.clear();
    visibleFooters_.clear();
    // Kept cells get their new frames here, and rows that are new on screen get cells.
    computeLayout();
    updateVisibleCells();
}

// Edits made inside updates join one batch and take effect together when it ends. The completion
// is deferred through the engine instead of being called here, and receives true.
void UITableView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    beginUpdates();
    if (updates) updates();
    endUpdates();
    if (completion) kit::Engine::shared().defer([completion] { completion(true); });
}

// Inside an open batch this just records the paths. Called on its own it is a whole batch, and
// endUpdates applies it at once, so the data source must already report the new rows.
void UITableView::insertRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation) {
    beginUpdates();
    for (auto& p : paths) logOf(this).inserted.insert(p);
    endUpdates();
}

// The begin and end pair makes this a batch of its own when none is open, so the rows must be gone
// from the data before the call.
void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation) {
    beginUpdates();
    for (auto& p : paths) logOf(this).deleted.insert(p);
    endUpdates();
}

// Goes through the log like an insert or delete, though the number of rows must stay the same.
void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation) {
    beginUpdates();
    for (auto& p : paths) logOf(this).reloaded.insert(p);
    endUpdates();
}

// Stored as a pair, so the log can tell a move from a separate delete and insert.
void UITableView::moveRowAtIndexPath(const NSIndexPath& from, const NSIndexPath& to) {
    beginUpdates();
    logOf(this).moves.push_back({from, to});
    endUpdates();
}

// endUpdates asks for the row counts of the new sections, so these rows need no entries of their
// own here.
void UITableView::insertSections(const NSIndexSet& sections, UITableViewRowAnimation) {
    beginUpdates();
    for (auto s : sections) logOf(this).insertedSections.insert(long(s));
    endUpdates();
}

void UITableView::deleteSections(const NSIndexSet& sections, UITableViewRowAnimation) {
    beginUpdates();
    for (auto s : sections) logOf(this).deletedSections.insert(long(s));
    endUpdates();
}

void UITableView::reloadSections(const NSIndexSet& sections, UITableViewRowAnimation) {
    beginUpdates();
    for (auto s : sections) logOf(this).reloadedSections.insert(long(s));
    endUpdates();
}
