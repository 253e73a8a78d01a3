/*
 * Shows a horizontal strip of buttons and spacers, acting as its own data source and delegate. The
 * add methods build a tree of records: top-level ones in records_, nested ones in the children of
 * an expanding button. When the collection view asks for the item count, the visible records are
 * flattened and numbered, and later cell and size requests find their record by that number, so
 * the count has to come first. A tap passes through itemTapped(), which settles the selection
 * group and then tells the delegate. Selection and expansion live in the records, since cells are
 * reused.
 */
#include "MQButtonCollectionView.h"

#include "MQButtonCollectionViewCellItem.h"

#include <Dispatch/NSRunLoop.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

const char* const kSimple = "simple_button";
const char* const kMultistate = "multistate_button";
const char* const kExpanding = "expanding_button";
const char* const kSpacer = "spacer";

// Picks the reuse identifier from the record's dynamic type; a record matching none of the three
// button types gets the spacer. The result must agree with the class registered in sharedInit(),
// because cellForItemAtIndexPath() casts the cell without a check.
const char* reuseIdentifierFor(const MQButtonCollectionViewCellItemRecord& r) {
    if (dynamic_cast<const MQButtonCollectionViewCellSimpleButtonRecord*>(&r)) return kSimple;
    if (dynamic_cast<const MQButtonCollectionViewCellMultistateButtonRecord*>(&r)) return kMultistate;
    if (dynamic_cast<const MQButtonCollectionViewCellExpandingButtonRecord*>(&r)) return kExpanding;
    return kSpacer;
}

// Returns a factory that the collection view runs when it needs a new cell. buildPrototype() is
// called once the cell is already owned by a shared_ptr, and the result is cast to the base type
// the factory has to return.
template <class Cell>
UICollectionView::CellFactory prototype() {
    return [] {
        auto cell = std::make_shared<Cell>();
        cell->buildPrototype();
        return std::static_pointer_cast<UICollectionViewCell>(cell);
    };
}

}  // namespace

MQButtonCollectionView::MQButtonCollectionView(CGRect frame)
    : UICollectionView(frame, std::make_shared<UICollectionViewFlowLayout>()) {}

// Setup cannot move into the constructor: sharedInit() calls shared_from_this(), which needs an
// existing shared_ptr owner. A view constructed directly has no registered cells and no data
// source.
std::shared_ptr<MQButtonCollectionView> MQButtonCollectionView::make(CGRect frame) {
    auto view = std::make_shared<MQButtonCollectionView>(frame);
    view->sharedInit();
    return view;
}

void MQButtonCollectionView::registerNib() {
    static std::once_flag once;
    // Repeated calls, even from several threads, register the nib once. A view made from it starts
    // with a height constraint of 80, because sharedInit() takes the constant from the frame.
    std::call_once(once, [] {
        UINib::registerNib("MQButtonCollectionView", [](UIResponder*) {
            return std::vector<std::shared_ptr<UIResponder>>{make(CGRectMake(0, 0, 375, 80))};
        });
    });
}

void MQButtonCollectionView::sharedInit() {
    auto layout = collectionViewLayout();
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    // With both spacings at 0 the cells touch, and contentWidth() comes to the plain sum of the
    // record widths. In a horizontal flow layout the line spacing is the gap between columns.
    layout->setMinimumInteritemSpacing(0);
    layout->setMinimumLineSpacing(0);
    setBackgroundColor(UIColor::clearColor());
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    registerCellClass(kSimple, prototype<MQButtonCollectionViewCellSimpleButton>());
    registerCellClass(kMultistate, prototype<MQButtonCollectionViewCellMultistateButton>());
    registerCellClass(kExpanding, prototype<MQButtonCollectionViewCellExpandingButton>());
    registerCellClass(kSpacer, prototype<MQButtonCollectionViewCellSpacer>());
    // Used for measuring in sizeToFit(), so its font and line limit decide which texts count as
    // needing two rows.
    prototypeLabel_ = std::make_shared<UILabel>();
    prototypeLabel_->setFont(UIFont::fontWithName("AvenirNext-Medium", 11));
    prototypeLabel_->setNumberOfLines(2);
    heightConstraint_ = heightAnchor()->constraintEqualToConstant(frame().size.height);
    auto self = std::static_pointer_cast<MQButtonCollectionView>(shared_from_this());
    setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
    setCollectionDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
    setPrefetchingEnabled(true);
}

// ---------------------------------------------------------------- building

template <class R>
std::shared_ptr<R> MQButtonCollectionView::attach(std::shared_ptr<R> record,
                                                  MQButtonCollectionViewCellItemRecord* parent) {
    // A null parent, or one that is not an expanding button, fails the cast and the record goes to
    // the top level. Under an expanding button of depth 1 the new record gets depth 2. The view is
    // not reloaded here; visible records are numbered at the next item count.
    if (auto* expanding = dynamic_cast<MQButtonCollectionViewCellExpandingButtonRecord*>(parent)) {
        record->depth = expanding->depth + 1;
        expanding->children.push_back(record);
    } else {
        records_.push_back(record);
    }
    return record;
}

std::shared_ptr<MQButtonCollectionViewCellSpacerRecord> MQButtonCollectionView::addSpacerWithWidth(
    double width, MQButtonCollectionViewCellItemRecord* parent) {
    auto r = std::make_shared<MQButtonCollectionViewCellSpacerRecord>();
    // This width is used as it stands, both for the cell size and for centring the strip.
    r->width = width;
    return attach(r, parent);
}

std::shared_ptr<MQButtonCollectionViewCellSimpleButtonRecord> MQButtonCollectionView::addSimpleButtonWithIdentifier(
    const std::string& identifier, const std::string& labelText, std::shared_ptr<UIImage> iconImage,
    const std::string& selectionGroup, MQButtonCollectionViewCellItemRecord* parent) {
    auto r = std::make_shared<MQButtonCollectionViewCellSimpleButtonRecord>();
    r->identifier = identifier;
    r->image = std::move(iconImage);
    r->selectionGroup = selectionGroup;
    // An empty group name means the button takes no part in exclusive selection, and
    // enforceExclusiveSelection() returns early for it.
    r->exclusiveSelection = !selectionGroup.empty();
    r->labelText = labelText;
    r->showSelectionIndicator = true;
    return attach(r, parent);
}

std::shared_ptr<MQButtonCollectionViewCellMultistateButtonRecord>
MQButtonCollectionView::addMultistateButtonWithIdentifier(const std::string& identifier,
                                                          const std::vector<std::string>& stateIdentifiers,
                                                          const std::vector<std::string>& labelTexts,
                                                          const std::vector<std::shared_ptr<UIImage>>& iconImages,
                                                          const std::string& selectionGroup,
                                                          MQButtonCollectionViewCellItemRecord* parent) {
    auto r = std::make_shared<MQButtonCollectionViewCellMultistateButtonRecord>();
    r->identifier = identifier;
    // currentState is a position in this list, so the order given here is the order of the states.
    r->stateIdentifiers = stateIdentifiers;
    r->labelTexts = labelTexts;
    r->images = iconImages;
    r->selectionGroup = selectionGroup;
    r->exclusiveSelection = !selectionGroup.empty();
    r->showSelectionIndicator = true;
    // A multistate button counts as selected from the start, whichever state it is in.
    r->isSelected = true;
    return attach(r, parent);
}

std::shared_ptr<MQButtonCollectionViewCellExpandingButtonRecord>
MQButtonCollectionView::addExpandingButtonWithIdentifier(const std::string& identifier,
                                                         const std::vector<std::string>& labelTexts,
                                                         const std::vector<std::shared_ptr<UIImage>>& iconImages,
                                                         const std::string& selectionGroup,
                                                         MQButtonCollectionViewCellItemRecord* parent) {
    // The returned record is what callers pass as the parent to the add methods to put buttons
    // inside this one.
    auto r = std::make_shared<MQButtonCollectionViewCellExpandingButtonRecord>();
    r->identifier = identifier;
    r->labelTexts = labelTexts;
    r->images = iconImages;
    r->selectionGroup = selectionGroup;
    r->exclusiveSelection = !selectionGroup.empty();
    r->showSelectionIndicator = true;
    return attach(r, parent);
}

// ---------------------------------------------------------------- queries

std::vector<MQButtonCollectionView::RecordRef> MQButtonCollectionView::flatten(bool visibleOnly) const {
    // Joins the lists of the top-level records in the order they were added. assignIndicies()
    // numbers this same sequence, so its order is also the order of the items.
    std::vector<RecordRef> all;
    for (auto& r : records_) {
        auto sub = r->flatten(visibleOnly);
        all.insert(all.end(), sub.begin(), sub.end());
    }
    return all;
}

MQButtonCollectionViewCellItemRecord* MQButtonCollectionView::itemRecordWithIdentifier(
    const std::string& identifier) const {
    // The first match wins when identifiers repeat. The pointer returned is owned by the record
    // tree, so it must not be kept beyond the life of the record.
    for (auto& r : records_)
        if (auto* found = r->itemRecordWithIdentifier(identifier)) return found;
    return nullptr;
}

std::optional<NSIndexPath> MQButtonCollectionView::indexPathOfRecordWithIdentifier(
    const std::string& identifier) const {
    // Searches the visible records, so a button that is currently not shown yields no path. The
    // match is on the record's own identifier, not on the state identifiers of a multistate
    // button.
    for (auto& r : flatten(true))
        if (r->identifier == identifier && r->index >= 0) return NSIndexPath::indexPathForItem(long(r->index), 0);
    return std::nullopt;
}

MQButtonCollectionView::RecordRef MQButtonCollectionView::buttonWithIndex(long long index) const {
    // Relies on the numbers from the last assignIndicies(). An index that matches no visible
    // record gives null, which the cell and size callbacks both handle.
    for (auto& r : flatten(true))
        if (r->index == index) return r;
    return nullptr;
}

double MQButtonCollectionView::contentWidth() const {
    double w = 0;
    // Adds up the top-level records alone, with one gap fewer than there are records. Widths of
    // 60, 20 and 60 with no spacing give 140. The size test also keeps the unsigned subtraction
    // from wrapping on an empty strip.
    for (auto& r : records_) w += r->width;
    if (records_.size() >= 2) w += collectionViewLayout()->minimumInteritemSpacing() * double(records_.size() - 1);
    return w;
}

void MQButtonCollectionView::assignIndicies() {
    // Top-level records are reset first, so one missing from the visible list keeps -1 instead of
    // an old number. The visible ones then count up from 0 without gaps, matching the item numbers
    // of the collection view.
    for (auto& r : records_) r->index = -1;
    long long i = 0;
    for (auto& r : flatten(true)) r->index = i++;
}

// ---------------------------------------------------------------- selection

void MQButtonCollectionView::itemTapped(MQButtonCollectionViewCellItem*, MQButtonCollectionViewCellItemRecord& record) {
    std::string identifier = record.identifier;
    // A multistate button reports the identifier of its current state. With states "off" and "on"
    // and currentState 1, the delegate gets "on"; a currentState of 2 is out of range, and the
    // record's own identifier is sent instead.
    if (auto* m = dynamic_cast<MQButtonCollectionViewCellMultistateButtonRecord*>(&record))
        if (m->currentState < m->stateIdentifiers.size()) identifier = m->stateIdentifiers[m->currentState];
    // Runs before the delegate call, so the delegate finds the group already updated.
    enforceExclusiveSelection(record);
    if (auto d = buttonsDelegate()) d->buttonTappedWithIdentifier(identifier, &record, this);
}

void MQButtonCollectionView::enforceExclusiveSelection(MQButtonCollectionViewCellItemRecord& record) {
    if (record.selectionGroup.empty() || !record.exclusiveSelection) return;
    // Goes over hidden records too, so a group stays consistent even when some of its buttons are
    // inside a collapsed one. Each record decides for itself how the newly selected one affects
    // it.
    for (auto& r : flatten(false)) r->updateSelectionIndicatorForNewlySelectedRecord(record);
}

void MQButtonCollectionView::setSelected(bool selected, MQButtonCollectionViewCellItemRecord& record) {
    // Selecting from code updates the record and its group without calling
    // buttonTappedWithIdentifier(); that call is made in itemTapped().
    record.isSelected = selected;
    enforceExclusiveSelection(record);
}

void MQButtonCollectionView::setSelectedOfMultiStateRecord(const std::string& stateIdentifier,
                                                           MQButtonCollectionViewCellMultistateButtonRecord& record) {
    // The position of the name becomes the state: "brush" in "pen", "brush", "eraser" gives 1. An
    // unknown name leaves the state as it was, but the group is still updated.
    auto it = std::find(record.stateIdentifiers.begin(), record.stateIdentifiers.end(), stateIdentifier);
    if (it != record.stateIdentifiers.end())
        record.currentState = (unsigned long long)(it - record.stateIdentifiers.begin());
    enforceExclusiveSelection(record);
}

void MQButtonCollectionView::setSelectedOfRecordWithIdentifier(const std::string& identifier) {
    auto* record = itemRecordWithIdentifier(identifier);
    if (!record) return;
    // For a multistate button the same string is passed on as a state name. If it names no state,
    // the current state stays.
    if (auto* m = dynamic_cast<MQButtonCollectionViewCellMultistateButtonRecord*>(record))
        setSelectedOfMultiStateRecord(identifier, *m);
    else
        setSelected(true, *record);
}

void MQButtonCollectionView::setExpanded(bool expanded, MQButtonCollectionViewCellItemRecord& record, bool scrollTo) {
    auto* e = dynamic_cast<MQButtonCollectionViewCellExpandingButtonRecord*>(&record);
    // Other kinds of record, and a request for the state already in place, do nothing.
    if (!e || e->expanded == expanded) return;
    e->expanded = expanded;
    // The cell may be gone, as the record holds it weakly. The new state is then kept in the
    // record alone, and no cell is told.
    if (auto cell = std::dynamic_pointer_cast<MQButtonCollectionViewCellExpandingButton>(e->cell.lock()))
        cell->setExpanded(expanded, scrollTo);
}

// ---------------------------------------------------------------- scrolling

void MQButtonCollectionView::scrollToButtonWithIdentifier(const std::string& identifier) {
    scrollToButtonWithIdentifier(identifier, UICollectionViewScrollPositionRight, true);
}

void MQButtonCollectionView::scrollToButtonWithIdentifier(const std::string& identifier, unsigned position, bool) {
    // An identifier with no visible, numbered record leaves the scroll position alone.
    if (auto path = indexPathOfRecordWithIdentifier(identifier)) scrollToItemAtIndexPath(*path, position, true);
}

void MQButtonCollectionView::scrollToButtonWithIdentifier(const std::string& identifier, double duration,
                                                          bool thenDoTap, double delay) {
    auto path = indexPathOfRecordWithIdentifier(identifier);
    if (!path) return;
    auto attributes = layoutAttributesForItemAtIndexPath(*path);
    if (attributes) {
        // The item centred, moved over the given time.
        const double lo = -contentInset().left, hi = std::max(lo, contentSize().width - bounds().size.width);
        // std::clamp needs lo <= hi, which the std::max above ensures when the content is narrower
        // than the view. For a view of 375, content of 1000 and no inset, hi is 625: an item
        // centred at 900 asks for 712.5 and gets 625, while one centred at 100 asks for -87.5 and
        // gets 0.
        const double x = std::clamp(CGRectGetMidX(attributes->frame) - bounds().size.width / 2, lo, hi);
        std::weak_ptr<MQButtonCollectionView> weak =
            std::static_pointer_cast<MQButtonCollectionView>(shared_from_this());
        UIView::animateWithDuration(duration, 0, UIViewAnimationOptionCurveEaseInOut, [weak, x] {
            if (auto v = weak.lock()) v->setContentOffset(CGPointMake(x, v->contentOffset().y));
        });
    }
    // The tap waits for the scroll time plus the extra delay, since tapButtonWithIdentifier()
    // needs a live cell. It is queued even when there were no layout attributes to scroll by.
    if (thenDoTap) {
        std::weak_ptr<MQButtonCollectionView> weak =
            std::static_pointer_cast<MQButtonCollectionView>(shared_from_this());
        performAfterDelay(
            this,
            [weak, identifier] {
                if (auto v = weak.lock()) v->tapButtonWithIdentifier(identifier);
            },
            duration + delay);
    }
}

void MQButtonCollectionView::tapButtonWithIdentifier(const std::string& identifier) {
    std::weak_ptr<MQButtonCollectionView> weak = std::static_pointer_cast<MQButtonCollectionView>(shared_from_this());
    // A delay of 0 still defers the tap until the current call has returned to the run loop. The
    // record is looked up again at that point, because a pointer taken now could be stale by then.
    performAfterDelay(
        this,
        [weak, identifier] {
            auto v = weak.lock();
            if (!v) return;
            auto* record = v->itemRecordWithIdentifier(identifier);
            auto cell = record ? record->cell.lock() : nullptr;
            // A button without a cell, for example one scrolled far out of view, is not tapped.
            if (!cell) return;
            cell->scrollTo(0);
            cell->tapButton(v.get());
        },
        0);
}

// ---------------------------------------------------------------- layout

void MQButtonCollectionView::sizeToFit() {
    UIView::sizeToFit();
    const double height = heightConstraint_ ? heightConstraint_->constant() : frame().size.height;
    for (auto& r : records_) {
        for (auto& entry : r->labelsAndWidths()) {
            if (entry.labelText.empty()) continue;
            prototypeLabel_->setText(entry.labelText);
            // A text wraps at its button's width when two lines measure taller than one: 15
            // against 30 wraps, 15 against 15 does not.
            const CGRect box = CGRectMake(0, 0, entry.width, height);
            const double h1 = prototypeLabel_->textRectForBounds(box, 1).size.height;
            const double h2 = prototypeLabel_->textRectForBounds(box, 2).size.height;
            if (h2 > h1) {
                auto d = buttonsDelegate();
                // No delegate, or an answer of 0, keeps the present height.
                const double answer = d ? d->heightForTwoRowsOfButtonTextForButtonCollectionView(this) : 0;
                if (answer > 0 && heightConstraint_) {
                    heightConstraint_->setConstant(answer);
                    CGRect f = frame();
                    // The frame changes along with the constraint because sizeForItemAtIndexPath()
                    // takes the cell height from the frame; invalidating the layout makes it ask
                    // for the sizes again.
                    setFrame(CGRectMake(f.origin.x, f.origin.y, f.size.width, answer));
                    collectionViewLayout()->invalidateLayout();
                }
                // The first wrapping label settles the height for the whole strip, so the delegate
                // is asked at most once per call.
                return;
            }
        }
    }
}

void MQButtonCollectionView::updateCentringInset() {
    // Centres a strip narrower than the view: content of 200 in 375 gives floor(87.5) = 87. Wider
    // content gives a negative value, raised to 0, so it starts at the left edge.
    const double left = std::max(std::floor((bounds().size.width - contentWidth()) / 2), 0.0);
    UIEdgeInsets inset = contentInset();
    if (inset.left != left || inset.top != 0 || inset.bottom != 0 || inset.right != 0)
        setContentInset(UIEdgeInsetsMake(0, left, 0, 0));
}

void MQButtonCollectionView::setBounds(CGRect b) {
    // Scrolling changes the bounds origin and so comes through here as well; comparing sizes
    // avoids new inset work on each scroll step. The comparison has to precede the base call,
    // which overwrites the old bounds.
    const bool resized = b.size.width != bounds().size.width || b.size.height != bounds().size.height;
    UICollectionView::setBounds(b);
    if (resized) updateCentringInset();
}

// ---------------------------------------------------------------- data source and delegate

long MQButtonCollectionView::numberOfItemsInSection(UICollectionView*, long) {
    // Numbering precedes the count, so that items 0 to count - 1 each have a record when cells and
    // sizes are requested. The section argument is ignored, as the strip has a single section.
    assignIndicies();
    updateCentringInset();
    return long(flatten(true).size());
}

UICollectionViewCellRef MQButtonCollectionView::cellForItemAtIndexPath(UICollectionView*, const NSIndexPath& path) {
    auto record = buttonWithIndex(path.item);
    // With no record for the index, a bare spacer cell is returned, because the collection view
    // needs a cell for each item it asks about.
    if (!record) return dequeueReusableCellWithReuseIdentifier(kSpacer, path);
    auto cell = std::static_pointer_cast<MQButtonCollectionViewCellItem>(
        dequeueReusableCellWithReuseIdentifier(reuseIdentifierFor(*record), path));
    // A dequeued cell may have served another record before, so owner and record are both set on
    // every request.
    cell->setOwner(std::static_pointer_cast<MQButtonCollectionView>(shared_from_this()));
    cell->set(record);
    return cell;
}

void MQButtonCollectionView::willDisplayCell(UICollectionView*, UICollectionViewCell* cell, const NSIndexPath&) {
    if (auto* item = dynamic_cast<MQButtonCollectionViewCellItem*>(cell)) item->willDisplay();
}

std::optional<CGSize> MQButtonCollectionView::sizeForItemAtIndexPath(UICollectionView*, const NSIndexPath& path) {
    auto record = buttonWithIndex(path.item);
    // The width comes from the record and the height is that of the whole strip. An index without
    // a record gets width 0 and takes up no room.
    return CGSizeMake(record ? record->width : 0, frame().size.height);
}
