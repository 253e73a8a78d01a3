/*
 * Binds reusable cells to button records and turns taps into changes of those records. set()
 * stores the record, installs the tap recogniser and calls configure(), which each kind of cell
 * implements to show its icon and label. Selection, current state and expansion live in the
 * record, so they outlast the binding of a cell. A tap reports to the owning view through
 * itemTapped(), and an expanding button may then have that view insert or delete its children's
 * items. View and record are held weakly, so methods lock them again and give up when either is
 * gone.
 */
#include "MQButtonCollectionViewCellItem.h"

#include "MQButtonCollectionView.h"
#include "MQButtonCollectionViewCellItemRecord.h"

#include <UIKit/NSAttributedString.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

MQButtonCollectionViewCellItem::MQButtonCollectionViewCellItem(CGRect frame) : UICollectionViewCell(frame) {}

void MQButtonCollectionViewCellItem::buildPrototype() {
    icon_ = std::make_shared<UIImageView>();
    icon_->setContentMode(UIViewContentModeCenter);
    icon_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    contentView()->addSubview(icon_);
    label_ = std::make_shared<UILabel>();
    label_->setFont(UIFont::fontWithName("AvenirNext-Medium", 11));
    label_->setTextColor(UIColor::whiteColor());
    label_->setTextAlignment(NSTextAlignmentCenter);
    label_->setNumberOfLines(2);
    // The single space gives setLabelText() a first character to copy font and colour from; with
    // no text there it would return without setting anything.
    label_->setAttributedText(
        std::make_shared<NSAttributedString>(" ", NSTextAttributes::with(label_->font(), UIColor::whiteColor())));
    contentView()->addSubview(label_);
}

std::shared_ptr<UIView> MQButtonCollectionViewCellItem::highlight() {
    if (!highlight_) {
        highlight_ = UIView::make();
        highlight_->setBackgroundColor(UIColor::whiteColor());
        highlight_->layer()->setCornerRadius(2);
        highlight_->setUserInteractionEnabled(false);
        contentView()->insertSubviewBelowSubview(highlight_, label_.get());
    }
    return highlight_;
}

// Needs a cell already owned by a shared_ptr, because of selfRef(). The record is stored before
// configure() runs, since setLabelText() and the expanding button's update() read it back through
// record(). A null record only clears the binding.
void MQButtonCollectionViewCellItem::set(const std::shared_ptr<MQButtonCollectionViewCellItemRecord>& record) {
    record_ = record;
    if (!record) return;
    record->cell = selfRef();
    updateHighlight();
    // Without this removal a re-bound cell would collect recognisers and handle one tap several
    // times. The new one captures the cell weakly, as the cell owns it and a strong capture would
    // form a cycle.
    if (tap_) contentView()->removeGestureRecognizer(tap_);
    std::weak_ptr<MQButtonCollectionViewCellItem> weak = selfRef();
    tap_ = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer* r) {
        if (auto s = weak.lock()) s->tapButton(r->view());
    });
    contentView()->addGestureRecognizer(tap_);
    configure(*record);
}

// Empty text becomes a space so the attributes at index 0 survive for the next call. The
// delegate's customizeItem() runs at the end of each completed call, layout passes included, so it
// must not call back into this method.
void MQButtonCollectionViewCellItem::setLabelText(const std::string& given) {
    const std::string text = given.empty() ? " " : given;
    auto current = label_ ? label_->attributedText() : nullptr;
    if (!current || current->string().empty()) return;
    NSTextAttributes attributes = current->attributesAtIndex(0);
    auto attributed = std::make_shared<NSAttributedString>(text, attributes);
    label_->setAttributedText(attributed);
    label_->setNeedsLayout();
    const CGSize size = bounds().size;
    const double tw = attributed->boundingRectWithSize(CGSizeMake(size.width, FLT_MAX)).size.width;
    // Centres the bar under the text: in a cell 80 wide and 60 high, text 50 wide puts it at x 15,
    // y 50.
    highlight()->setFrame(CGRectMake((size.width - tw) / 2, size.height - 10, tw, 4));
    updateHighlight();
    if (auto o = owner())
        if (auto d = o->buttonsDelegate()) d->customizeItem(this, o.get());
}

void MQButtonCollectionViewCellItem::updateHighlight() {
    auto r = record();
    highlight()->setHidden(!(r && r->showSelectionIndicator && r->isSelected));
}

double MQButtonCollectionViewCellItem::displayWidth() const {
    auto r = record();
    return r ? r->width : 0;
}

// g is the distance from the view's left edge to the cell's, negative when the cell is cut off on
// the left. Both are measured in the view's superview, so the scroll offset is already included.
void MQButtonCollectionViewCellItem::scrollTo(int mode) {
    auto view = owner();
    auto r = record();
    if (!view || !r || (mode != 0 && mode != 1)) return;
    CGRect inSuper = superview() ? superview()->convertRectToView(frame(), view->superview()) : frame();
    const double g = inSuper.origin.x - view->frame().origin.x;
    const double l = view->frame().size.width, dw = displayWidth(), w = r->width;
    if (mode == 0) {
        // displayWidth() counts an expanding button's children too, so the whole group is tested
        // against the room to the right. Centring applies only when the cell starts in the right
        // half.
        if (dw > l - g && g > l / 2) {
            if (auto path = view->indexPathForCell(this))
                view->scrollToItemAtIndexPath(*path, UICollectionViewScrollPositionCenteredHorizontally, true);
            return;
        }
        if (g >= 0) return;
    }
    double x = view->contentOffset().x;
    // Leaves half a cell of margin. With offset 100 and width 60, g = -20 gives 100 - 20 - 30 =
    // 50; in a view 320 wide, g = 290 gives 100 + 30 + 30 = 160. The limits keep the offset within
    // the content.
    if (g < 0)
        x = std::max(0.0, x + g - w / 2);
    else if (dw > l - g)
        x = std::min(x + (g + w - l) + w / 2, view->contentSize().width - l);
    view->setContentOffset(CGPointMake(x, view->contentOffset().y), true);
}

void MQButtonCollectionViewCellItem::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    const CGSize s = contentView()->bounds().size;
    if (icon_) icon_->setFrame(CGRectMake(0, 2, s.width, std::max(0.0, s.height - 32)));
    if (label_) {
        label_->setFrame(CGRectMake(2, s.height - 30, std::max(0.0, s.width - 4), 18));
        // The bar's place depends on the cell's size, so the same text is set again after each
        // layout.
        setLabelText(label_->text());
    }
}

// ---------------------------------------------------------------- simple

void MQButtonCollectionViewCellSimpleButton::configure(MQButtonCollectionViewCellItemRecord& r) {
    // The cast is unchecked: this cell may only be bound to a simple button record.
    auto& simple = static_cast<MQButtonCollectionViewCellSimpleButtonRecord&>(r);
    identifier_ = simple.identifier;
    icon()->setImage(simple.image);
    setLabelText(simple.labelText);
}

void MQButtonCollectionViewCellSimpleButton::tapButton(UIView*) {
    auto r = std::dynamic_pointer_cast<MQButtonCollectionViewCellSimpleButtonRecord>(record());
    auto view = owner();
    if (!r || !view) return;
    r->isSelected = r->togglesSelection ? !r->isSelected : true;
    updateHighlight();
    view->itemTapped(this, *r);
    scrollTo(1);
}

// ---------------------------------------------------------------- multistate

void MQButtonCollectionViewCellMultistateButton::configure(MQButtonCollectionViewCellItemRecord& r) {
    auto& m = static_cast<MQButtonCollectionViewCellMultistateButtonRecord&>(r);
    identifier_ = m.identifier;
    if (m.currentState < m.images.size()) icon()->setImage(m.images[m.currentState]);
    if (m.currentState < m.labelTexts.size()) setLabelText(m.labelTexts[m.currentState]);
}

void MQButtonCollectionViewCellMultistateButton::tapButton(UIView*) {
    auto m = std::dynamic_pointer_cast<MQButtonCollectionViewCellMultistateButtonRecord>(record());
    auto view = owner();
    if (!m || !view || m->images.empty()) return;
    // Wraps by the number of images, so three images give 0, 1, 2, 0; the empty check above
    // prevents a division by zero. The state advances before itemTapped(), which therefore sees
    // the new one.
    m->currentState = (m->currentState + 1) % m->images.size();
    icon()->setImage(m->images[m->currentState]);
    if (m->currentState < m->labelTexts.size()) setLabelText(m->labelTexts[m->currentState]);
    view->itemTapped(this, *m);
}

// ---------------------------------------------------------------- expanding

void MQButtonCollectionViewCellExpandingButton::buildPrototype() {
    // Added before the base layout so that it lies behind the icon and label.
    stackedBackground_ = std::make_shared<UIImageView>();
    stackedBackground_->setContentMode(UIViewContentModeCenter);
    stackedBackground_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    contentView()->addSubview(stackedBackground_);
    MQButtonCollectionViewCellItem::buildPrototype();
}

void MQButtonCollectionViewCellExpandingButton::configure(MQButtonCollectionViewCellItemRecord& r) {
    identifier_ = r.identifier;
    update();
}

void MQButtonCollectionViewCellExpandingButton::update() {
    auto e = std::dynamic_pointer_cast<MQButtonCollectionViewCellExpandingButtonRecord>(record());
    if (!e) return;
    const size_t i = e->expanded ? 1 : 0;
    // Entry 0 is for collapsed, entry 1 for expanded; a single entry serves both, and an empty
    // list leaves what is shown.
    if (!e->images.empty()) icon()->setImage(e->images.size() < 2 ? e->images[0] : e->images[i]);
    if (!e->labelTexts.empty()) setLabelText(e->labelTexts.size() < 2 ? e->labelTexts[0] : e->labelTexts[i]);
    if (stackedBackground_) stackedBackground_->setImage(e->expanded ? nullptr : e->backgroundImage);
    if (stackedBackground_) stackedBackground_->setFrame(icon()->frame());
}

// Adds the direct children whether or not they are expanded: a button of 60 with three children of
// 50 gives 210.
double MQButtonCollectionViewCellExpandingButton::displayWidth() const {
    auto e = std::dynamic_pointer_cast<MQButtonCollectionViewCellExpandingButtonRecord>(record());
    if (!e) return 0;
    double w = e->width;
    for (auto& c : e->children) w += c->width;
    return w;
}

void MQButtonCollectionViewCellExpandingButton::tapButton(UIView*) {
    auto e = std::dynamic_pointer_cast<MQButtonCollectionViewCellExpandingButtonRecord>(record());
    auto view = owner();
    if (!e || !view) return;
    // Copied first, because the selection below and itemTapped() can change the record; S must
    // tell whether the button was selected before this tap.
    const bool C = e->collapseWhenParentIsExpanded, E = e->expanded, S = e->isSelected;
    if (e->parentIsSelectable) {
        e->isSelected = true;
        updateHighlight();
    }
    view->itemTapped(this, *e);
    bool next;
    // With C set, each tap toggles. Otherwise a collapsed button opens, an open one closes only if
    // it was already selected, and an open unselected one stays open.
    if (C)
        next = !E;
    else if (!E)
        next = true;
    else if (S)
        next = false;
    else
        return;
    e->expanded = next;
    setExpanded(next, true);
}

void MQButtonCollectionViewCellExpandingButton::setExpanded(bool flag, bool scroll) {
    auto e = std::dynamic_pointer_cast<MQButtonCollectionViewCellExpandingButtonRecord>(record());
    auto view = owner();
    if (!e || !view) return;
    // The flag must change before assignIndicies() and the flatten() calls below, which work from
    // the new state.
    e->expanded = flag;
    view->assignIndicies();
    std::vector<MQButtonCollectionViewCellItemRecord::RecordRef> affected;
    // Takes visible descendants, so children of a nested button that is itself expanded move along
    // with it.
    for (auto& c : e->children) {
        auto sub = c->flatten(true);
        affected.insert(affected.end(), sub.begin(), sub.end());
    }
    const long long total = (long long)view->flatten(false).size();
    std::vector<NSIndexPath> paths;
    for (auto& r : affected)
        if (r->index >= 0 && r->index < total) paths.push_back(NSIndexPath::indexPathForItem(long(r->index), 0));
    if (paths.empty()) return;
    const long visible = long(view->flatten(true).size());
    const long now = view->UICollectionView::numberOfItemsInSection(0);
    // A collection view rejects a batch update whose counts disagree. Expanding 3 children in a
    // row of 5 needs 8 visible records; collapsing them again needs 5. On a mismatch no items
    // move, though the record keeps the new flag.
    if ((flag ? now + long(paths.size()) : now - long(paths.size())) != visible) return;
    std::weak_ptr<MQButtonCollectionView> weakView = view;
    auto self = std::static_pointer_cast<MQButtonCollectionViewCellExpandingButton>(selfRef());
    if (flag) {
        // The update block runs during the call and may use locals by reference; the completion
        // runs later, so it holds the view weakly and keeps the cell alive. Scrolling waits there
        // until the children are part of the content.
        view->performBatchUpdates([&] { view->insertItemsAtIndexPaths(paths); },
                                  [weakView, self, scroll](bool) {
                                      auto v = weakView.lock();
                                      if (!v) return;
                                      v->reloadData();
                                      if (scroll) self->scrollTo(0);
                                  });
        // An unselectable parent drops its mark once its children are in view.
        if (!e->parentIsSelectable) {
            e->isSelected = false;
            updateHighlight();
        }
    } else {
        view->performBatchUpdates([&] { view->deleteItemsAtIndexPaths(paths); },
                                  [weakView](bool) {
                                      if (auto v = weakView.lock()) v->reloadData();
                                  });
        // On collapse the parent takes over the mark of a selected child, which would otherwise
        // vanish with the hidden cells.
        if (!e->parentIsSelectable && e->isAnyChildSelected()) {
            e->isSelected = true;
            updateHighlight();
        }
    }
    update();
}

// ---------------------------------------------------------------- spacer

void MQButtonCollectionViewCellSpacer::configure(MQButtonCollectionViewCellItemRecord& r) {
    identifier_ = r.identifier;
}
