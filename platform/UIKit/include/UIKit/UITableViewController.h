/*
 * Runs a screen made of one list, with the controller itself as the list's data source and
 * delegate. The table style or the collection layout is held from construction because the view is
 * made later, in loadView. Both count methods answer 0 by default, so a subclass shows nothing
 * until it overrides the count.
 */
#pragma once
// Controllers whose view is a table or a collection view, and which act as
// its data source and delegate (subclasses override the questions).

#include <UIKit/UICollectionView.h>
#include <UIKit/UITableView.h>
#include <UIKit/UIViewController.h>

class UITableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit UITableViewController(UITableViewStyle style = UITableViewStylePlain) : style_(style) {}
    std::shared_ptr<UITableView> tableView();
    bool clearsSelectionOnViewWillAppear() const { return clears_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clears_ = c; }
    void loadView() override;
    void viewWillAppear(bool animated) override;
    long numberOfRowsInSection(UITableView*, long) override { return 0; }
    // A subclass that raises the row count above the default 0 should override this as well.
    UITableViewCellRef cellForRowAtIndexPath(UITableView*, const NSIndexPath&) override;

private:
    UITableViewStyle style_;
    bool clears_ = true;
};

class UICollectionViewController : public UIViewController,
                                   public UICollectionViewDataSource,
                                   public UICollectionViewDelegate {
public:
    // A null layout is replaced by a new flow layout, so layout_ is set after construction. The
    // pointer is tested before it is moved from.
    explicit UICollectionViewController(UICollectionViewFlowLayoutRef layout)
        : layout_(layout ? std::move(layout) : std::make_shared<UICollectionViewFlowLayout>()) {}
    std::shared_ptr<UICollectionView> collectionView();
    bool clearsSelectionOnViewWillAppear() const { return clears_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clears_ = c; }
    void loadView() override;
    void viewWillAppear(bool animated) override;
    long numberOfItemsInSection(UICollectionView*, long) override { return 0; }
    UICollectionViewCellRef cellForItemAtIndexPath(UICollectionView*, const NSIndexPath&) override;

private:
    UICollectionViewFlowLayoutRef layout_;
    bool clears_ = true;
};
