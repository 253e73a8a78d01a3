/*
 * Serves and drives the style strip. The delegate's list is read afresh through items() for each
 * request, so there is no copy here to keep in step. A tap goes either to
 * selectStyleInCollectionView(), which stores the index, reloads the cells and then tells the
 * delegate, or to the delegate's style manager. The second route also sets stopConfiguring_, which
 * the next configureScrollPositionForCollectionView() uses up instead of centring the selection.
 * The delegate is held weakly; without it the strip shows just the settings cell.
 */
#include "StylesController.h"

#include "StylesCollectionViewCell.h"

#include <Foundation/NSLog.h>
#include <UIKit/UIDevice.h>

StylesController::StylesController() {
    const UIDeviceOrientation o = UIDevice::currentDevice()->orientation();
    // A device lying flat, or one whose position is not known yet, reports a value that is no
    // interface orientation; portrait stands in for it.
    deviceOrientation_ = UIDeviceOrientationIsValidInterfaceOrientation(o) ? o : UIDeviceOrientationPortrait;
}

void StylesController::registerCells(UICollectionView* collectionView) {
    collectionView->registerCellClass("Style", [] { return std::make_shared<StylesCollectionViewCell>(); });
    collectionView->registerCellClass("StylesSettings",
                                      [] { return std::make_shared<StylesSettingsCollectionViewCell>(); });
}

std::vector<StyleUIModelRef> StylesController::items() const {
    auto d = stylesDelegate();
    return d ? d->styleItems() : std::vector<StyleUIModelRef>{};
}

long StylesController::numberOfItemsInSection(UICollectionView*, long) { return long(items().size()) + 1; }

UICollectionViewCellRef StylesController::cellForItemAtIndexPath(UICollectionView* collectionView,
                                                                 const NSIndexPath& path) {
    const auto list = items();
    const long i = path.item;
    UICollectionViewCellRef cell;
    // The item just past the styles is the settings cell: with 5 styles, items 0 to 4 are styles
    // and item 5 is settings.
    if (i < long(list.size())) {
        cell = collectionView->dequeueReusableCellWithReuseIdentifier("Style", path);
        if (auto styleCell = std::dynamic_pointer_cast<StylesCollectionViewCell>(cell))
            styleCell->configureStyleCellWith(list[size_t(i)], list[size_t(i)]->unusedAndNew(),
                                              i == selectedStyleIndex_);
    } else {
        cell = collectionView->dequeueReusableCellWithReuseIdentifier("StylesSettings", path);
    }
    if (auto styled = std::dynamic_pointer_cast<StylesAbstractCollectionViewCell>(cell))
        styled->configureCellForOrientation(deviceOrientation_);
    return cell;
}

std::optional<CGSize> StylesController::sizeForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath&) {
    const CGRect b = collectionView->bounds();
    // The width follows the strip: 375 points give 375 × 0.213 − 10 = 69.875.
    itemWidth_ = b.size.width * 0.213 - 10;
    return CGSizeMake(itemWidth_, b.size.height - 10);
}

void StylesController::didSelectItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& path) {
    const long n = long(items().size());
    const long i = path.item;
    if (i < n) {
        selectStyleInCollectionView(collectionView, static_cast<unsigned long>(i));
    } else {
        LogDebug("Open style settings");
        if (auto d = stylesDelegate()) d->openStylesManager();
        stopConfiguring_ = true;
    }
}

void StylesController::selectStyleInCollectionView(UICollectionView* collectionView, unsigned long index) {
    const auto list = items();
    // An index beyond the current list is dropped before any state changes.
    if (index >= list.size()) return;
    auto entry = list[index];
    // Stored ahead of the reload, because cellForItemAtIndexPath() compares each item with it to
    // mark the selected one.
    selectedStyleIndex_ = long(index);
    collectionView->reloadData();
    LogDebug("select style: %s", entry->styleName().c_str());
    if (auto d = stylesDelegate()) d->selectStyle(entry->styleName());
}

void StylesController::updateCollectionView(UICollectionView* collectionView, const std::vector<StyleUIModelRef>&) {
    collectionView->reloadData();
}

void StylesController::refreshCollectionView(UICollectionView* collectionView) { collectionView->reloadData(); }

void StylesController::configureScrollPositionForCollectionView(UICollectionView* collectionView) {
    if (stopConfiguring_) {
        stopConfiguring_ = false;
        return;
    }
    centerScrollOfCollectionView(collectionView, selectedStyleIndex_, false);
}

void StylesController::centerScrollOfCollectionView(UICollectionView* collectionView, long index, bool animated) {
    // The count includes the settings cell, so an index equal to the number of styles still passes
    // and scrolls to the end.
    if (index < 0 || index >= collectionView->numberOfItemsInSection(0)) return;
    collectionView->scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(index, 0),
                                            UICollectionViewScrollPositionCenteredHorizontally, animated);
}
