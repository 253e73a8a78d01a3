/*
 * Runs a table or a collection view as the controller's root view, with the controller itself as
 * data source and delegate. In both halves loadView() builds a screen-sized view that resizes with
 * its parent and hands it to setView(); the typed accessor later casts view() back.
 * viewWillAppear() clears the selection when clears_ is set, and the default cell methods raise
 * until a subclass supplies cells.
 */
#include <UIKit/UITableViewController.h>
#include <UIKit/UIDevice.h>

#include <Foundation/NSException.h>

// Gives null when the root view is of another kind.
std::shared_ptr<UITableView> UITableViewController::tableView() {
    return std::dynamic_pointer_cast<UITableView>(view());
}

void UITableViewController::loadView() {
    auto table = std::make_shared<UITableView>(UIScreen::mainScreen()->bounds(), style_);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The data source and delegate setters are given shared pointers, so the controller passes its
    // shared handle rather than this.
    auto self = std::dynamic_pointer_cast<UITableViewController>(sharedController());
    table->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    table->setTableDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    setView(table);
}

void UITableViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (!clears_) return;
    auto table = tableView();
    for (auto& p : table->indexPathsForSelectedRows()) table->deselectRowAtIndexPath(p, animated);
}

UITableViewCellRef UITableViewController::cellForRowAtIndexPath(UITableView*, const NSIndexPath&) {
    NSRaise(NSInternalInconsistencyException, "UITableViewController subclasses with rows must return cells");
}

std::shared_ptr<UICollectionView> UICollectionViewController::collectionView() {
    return std::dynamic_pointer_cast<UICollectionView>(view());
}

void UICollectionViewController::loadView() {
    auto cv = std::make_shared<UICollectionView>(UIScreen::mainScreen()->bounds(), layout_);
    cv->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto self = std::dynamic_pointer_cast<UICollectionViewController>(sharedController());
    cv->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
    cv->setCollectionDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
    setView(cv);
}

void UICollectionViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // The superclass call above runs even when the selection is kept.
    if (!clears_) return;
    auto cv = collectionView();
    for (auto& p : cv->indexPathsForSelectedItems()) cv->deselectItemAtIndexPath(p, animated);
}

// Raises instead of returning an empty cell reference, so a missing override shows at the first
// item requested.
UICollectionViewCellRef UICollectionViewController::cellForItemAtIndexPath(UICollectionView*, const NSIndexPath&) {
    NSRaise(NSInternalInconsistencyException, "UICollectionViewController subclasses with items must return cells");
}
