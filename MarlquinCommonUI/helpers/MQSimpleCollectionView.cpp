/*
 * Shows a strip of text pills in a horizontal collection view and asks the delegate for counts,
 * titles, sizes and the current choice whenever they are needed. make() builds the view and runs
 * setupCollectionView, which connects the view as data source and delegate of its own collection
 * view. A cell request then fetches a title, compares it with the delegate's selected title and
 * paints the pill to match. A tap records the title, informs the delegate and repaints. Each
 * layout pass ends by recomputing the side insets; without a delegate the strip is empty.
 */
#include "MQSimpleCollectionView.h"

#include "MQAutoLayoutHelper.h"
#include "MQFrameworkNibs.h"
#include "MQFrameworkBundle.h"

#include <Dispatch/Dispatch.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>

// The outlets are weak and checked before use, so a cell whose container is not connected passes
// through here unchanged.
void MQTextPillCell::awakeFromNib() {
    UICollectionViewCell::awakeFromNib();
    updateAppearance();
}

void MQTextPillCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    contentView()->layoutIfNeeded();  // the pill's own size first
    if (auto c = containerView.lock()) {
        // Half the height makes the ends fully round: a container 32 points high gets a radius of
        // 16. The layout call above has to come first, or the radius would follow the previous
        // height.
        c->layer()->setCornerRadius(c->bounds().size.height / 2);
        c->setClipsToBounds(true);
    }
}

// Resets the background only; border, text colour and font are left to the two methods below.
void MQTextPillCell::updateAppearance() {
    if (auto c = containerView.lock()) c->setBackgroundColor(UIColor::clearColor());
}

// Border, text colour, font and background set here are each reset by applyDeselectedAppearance.
// Cells are reused, so a further property set here needs its counterpart there, or it would linger
// on a pill that is no longer selected.
void MQTextPillCell::applySelectedAppearance() {
    auto c = containerView.lock();
    auto t = titleLabel.lock();
    if (c) {
        c->layer()->setBorderColor(UIColor::colorWithWhite(1, 0.1)->CGColor());
        c->layer()->setBorderWidth(1);
        c->setClipsToBounds(true);
    }
    if (t) {
        t->setTextColor(UIColor::whiteColor());
        // The size is read from the current font, so only the weight changes and a 14-point title
        // stays at 14 points.
        t->setFont(UIFont::systemFontOfSize(t->font()->pointSize(), UIFontWeightBold));
    }
    if (c) c->setBackgroundColor(UIColor::colorWithWhite(1, 0.1));
}

void MQTextPillCell::applyDeselectedAppearance() {
    if (auto c = containerView.lock()) {
        c->layer()->setBorderColor(UIColor::clearColor()->CGColor());
        c->layer()->setBorderWidth(0);
    }
    if (auto t = titleLabel.lock()) {
        t->setTextColor(UIColor::colorWithWhite(1, 0.75));
        t->setFont(UIFont::systemFontOfSize(t->font()->pointSize(), UIFontWeightRegular));
    }
    updateAppearance();
}

// Setup is a separate step after construction because it needs a shared pointer to the view
// itself, which an object cannot give out from within its constructor.
std::shared_ptr<MQSimpleCollectionView> MQSimpleCollectionView::make(CGRect frame) {
    auto view = std::make_shared<MQSimpleCollectionView>(frame);
    view->setupCollectionView();
    view->collectionView()->setBackgroundColor(UIColor::clearColor());
    return view;
}

// Creates the collection view on first use, with the bounds the view has at that moment, and
// returns the same one from then on. Other methods go through this accessor, so none of them
// depends on setup having created it.
const std::shared_ptr<UICollectionView>& MQSimpleCollectionView::collectionView() {
    if (!collectionView_) {
        auto layout = std::make_shared<UICollectionViewFlowLayout>();
        layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
        collectionView_ = std::make_shared<UICollectionView>(bounds(), layout);
    }
    return collectionView_;
}

// Fallback for when no delegate is set. The height is taken from the collection view at the first
// call and then kept.
CGSize MQSimpleCollectionView::itemSize() {
    if (!itemSize_) itemSize_ = CGSizeMake(44, collectionView()->bounds().size.height);
    return *itemSize_;
}

void MQSimpleCollectionView::setupCollectionView() {
    auto cv = collectionView();
    // Otherwise the constraints derived from the autoresizing mask would compete with the explicit
    // ones.
    cv->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Added before it is tied to this view, since constraints between two views need a common
    // ancestor.
    addSubview(cv);
    MQAutoLayoutHelper::matchSizeAndPosition(cv, sharedView(), UIEdgeInsets{});
    MQFrameworkBundle::bundle();
    // The same string is the name used in registerPillNib and the reuse identifier in
    // cellForItemAtIndexPath; all three must agree.
    cv->registerNib(UINib::nibWithNibName("MQTextPillCell"), "MQTextPillCell");
    auto self = std::static_pointer_cast<MQSimpleCollectionView>(sharedView());
    cv->setDataSource(self);
    cv->setCollectionDelegate(self);
    cv->setAllowsSelection(true);
    // With single selection, tapping one pill makes the collection view deselect the previous one,
    // and didDeselectItemAtIndexPath then restores its plain look.
    cv->setAllowsMultipleSelection(false);
    cv->setAlwaysBounceHorizontal(true);
    cv->setShowsHorizontalScrollIndicator(false);
}

void MQSimpleCollectionView::reloadData() { collectionView()->reloadData(); }

void MQSimpleCollectionView::updateLayout() {
    collectionView()->collectionViewLayout()->invalidateLayout();
    // The delayed block holds the view weakly, so a pending relayout does not prolong the life of
    // a strip that has been removed.
    std::weak_ptr<UIView> weak = sharedView();
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.25 * 1e9)), dispatch_get_main_queue(), [weak] {
        auto self = std::static_pointer_cast<MQSimpleCollectionView>(weak.lock());
        if (!self) return;
        self->collectionView()->collectionViewLayout()->invalidateLayout();
        // Called directly so that the insets are recomputed in this same step rather than at some
        // later layout pass.
        self->layoutSubviews();
    });
}

// Centres short content and gives long content fixed margins. In a view 300 wide, content of 200
// gets (300 - 200) * 0.5 = 50 on each side and no bounce; content of 400 gets 12 on each side and
// bounces.
void MQSimpleCollectionView::updateCollectionViewInsets() {
    auto cv = collectionView();
    // Pending layout is finished first, as the content width read below would otherwise be the one
    // from before the change.
    cv->layoutIfNeeded();
    const CGFloat w = bounds().size.width;
    const CGFloat content = cv->collectionViewLayout()->collectionViewContentSize().width;
    UIEdgeInsets insets = cv->contentInset();
    insets.top = insets.bottom = 0;
    if (content < w + 24) {
        insets.left = insets.right = (w - content) * 0.5;
        cv->setAlwaysBounceHorizontal(false);
    } else {
        insets.left = insets.right = 12;
        cv->setAlwaysBounceHorizontal(true);
    }
    cv->setContentInset(insets);
}

void MQSimpleCollectionView::layoutSubviews() {
    UIView::layoutSubviews();
    updateCollectionViewInsets();
}

// A selection made in code is not reported back through didSelectItemAtIndexPath, so the pill is
// painted here, while selectedItem and the delegate are left alone. An item out of view has no
// cell to paint; it gets its look when cellForItemAtIndexPath builds it, from the delegate's
// selected title.
void MQSimpleCollectionView::selectItem(const NSIndexPath& indexPath) {
    auto cv = collectionView();
    cv->selectItemAtIndexPath(indexPath, false, UICollectionViewScrollPositionCenteredHorizontally);
    if (auto cell = std::dynamic_pointer_cast<MQTextPillCell>(cv->cellForItemAtIndexPath(indexPath)))
        cell->applySelectedAppearance();
}

long MQSimpleCollectionView::numberOfSectionsInCollectionView(UICollectionView*) {
    auto d = delegate();
    return d ? d->numberOfSectionsWithCollectionVC(this) : 0;
}

long MQSimpleCollectionView::numberOfItemsInSection(UICollectionView*, long section) {
    auto d = delegate();
    return d ? d->numberOfItems(this, section) : 0;
}

UICollectionViewCellRef MQSimpleCollectionView::cellForItemAtIndexPath(UICollectionView* cv, const NSIndexPath& path) {
    auto cell =
        std::dynamic_pointer_cast<MQTextPillCell>(cv->dequeueReusableCellWithReuseIdentifier("MQTextPillCell", path));
    auto d = delegate();
    // The data source must return some cell, so a failed dequeue or a vanished delegate yields a
    // blank one.
    if (!cell || !d) return std::make_shared<UICollectionViewCell>();
    const std::string title = d->itemWithCollectionVC(this, path);
    if (auto label = cell->titleLabel.lock()) label->setText(title);
    cell->updateAppearance();
    // The height goes into the constraint, which is what resizes the pill. When the delegate gives
    // none, the constraint keeps its present constant.
    if (auto height = d->containerViewHeightWithCollectionVC(this)) {
        cell->containerViewHeight = *height;
        if (auto c = cell->containerViewHeightConstraint.lock()) c->setConstant(*height);
    }
    // Items are matched by title and not by index path, so titles need to be distinct for one pill
    // alone to be highlighted.
    if (title == d->selectedItemWithCollectionVC(this)) {
        // The collection view must know of the selection too, or a tap on another pill would not
        // deselect this one. No scroll position is given, so building a cell does not move the
        // strip.
        cv->selectItemAtIndexPath(path, false, UICollectionViewScrollPositionNone);
        cell->applySelectedAppearance();
    } else {
        // A reused cell may still carry the bold title and border of a selected pill.
        cell->applyDeselectedAppearance();
    }
    return cell;
}

void MQSimpleCollectionView::didSelectItemAtIndexPath(UICollectionView* cv, const NSIndexPath& path) {
    auto cell = std::dynamic_pointer_cast<MQTextPillCell>(cv->cellForItemAtIndexPath(path));
    if (!cell) return;
    auto d = delegate();
    if (!d) return;
    // Stored before the delegate is called, so a delegate that reads selectedItem in its callback
    // sees the new title.
    selectedItem = d->itemWithCollectionVC(this, path);
    d->didSelectItemWithCollectionVC(this, selectedItem, path);
    cell->applySelectedAppearance();
}

// A pill scrolled out of view has no cell and is skipped; it is painted afresh when it is next
// built.
void MQSimpleCollectionView::didDeselectItemAtIndexPath(UICollectionView* cv, const NSIndexPath& path) {
    if (auto cell = std::dynamic_pointer_cast<MQTextPillCell>(cv->cellForItemAtIndexPath(path)))
        cell->applyDeselectedAppearance();
}

std::optional<CGSize> MQSimpleCollectionView::sizeForItemAtIndexPath(UICollectionView*, const NSIndexPath& path) {
    auto d = delegate();
    return d ? d->itemSizeWithCollectionVC(this, path) : itemSize();
}

// A missing delegate and a delegate that gives no value both lead to 0.
std::optional<CGFloat> MQSimpleCollectionView::minimumInteritemSpacingForSectionAtIndex(UICollectionView*,
                                                                                        long section) {
    auto d = delegate();
    return d ? d->minimumInteritemSpacingWithCollectionVC(this, section).value_or(0) : 0;
}

std::optional<CGFloat> MQSimpleCollectionView::minimumLineSpacingForSectionAtIndex(UICollectionView*, long section) {
    auto d = delegate();
    return d ? d->minimumLineSpacingWithCollectionVC(this, section).value_or(0) : 0;
}

// Registers a builder that creates the pill's views in code under the nib name, with the title
// inside a container inside the content view.
void MQFrameworkNibs::registerPillNib() {
    UINib::registerNib("MQTextPillCell", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
        auto cell = std::make_shared<MQTextPillCell>();
        auto container = std::make_shared<UIView>();
        auto title = std::make_shared<UILabel>();
        title->setFont(UIFont::systemFontOfSize(14));
        title->setTextAlignment(NSTextAlignmentCenter);
        container->addSubview(title);
        cell->contentView()->addSubview(container);
        container->setTranslatesAutoresizingMaskIntoConstraints(false);
        title->setTranslatesAutoresizingMaskIntoConstraints(false);
        auto content = cell->contentView();
        container->leadingAnchor()->constraintEqualToAnchor(content->leadingAnchor())->setActive(true);
        container->trailingAnchor()->constraintEqualToAnchor(content->trailingAnchor())->setActive(true);
        container->centerYAnchor()->constraintEqualToAnchor(content->centerYAnchor())->setActive(true);
        // Kept in a variable because the cell needs it later: cellForItemAtIndexPath changes its
        // constant when the delegate supplies a height.
        auto height = container->heightAnchor()->constraintEqualToConstant(32);
        height->setActive(true);
        // The title is inset by 12 on both sides, so a pill 80 wide leaves 56 for the text.
        title->leadingAnchor()->constraintEqualToAnchor(container->leadingAnchor(), 12)->setActive(true);
        title->trailingAnchor()->constraintEqualToAnchor(container->trailingAnchor(), -12)->setActive(true);
        title->topAnchor()->constraintEqualToAnchor(container->topAnchor())->setActive(true);
        title->bottomAnchor()->constraintEqualToAnchor(container->bottomAnchor())->setActive(true);
        // The cell's outlets are weak; the view hierarchy and the active constraint keep these
        // objects alive after the builder returns.
        cell->containerView = container;
        cell->titleLabel = title;
        cell->containerViewHeightConstraint = height;
        return {cell};
    });
}
