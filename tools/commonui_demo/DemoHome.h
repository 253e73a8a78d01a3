#pragma once
// The demo's home screen: one row per framework screen.

#include <UIKit/UITableViewController.h>

class DemoHomeVC : public UITableViewController {
public:
    DemoHomeVC();
    void viewDidLoad() override;
    long numberOfRowsInSection(UITableView*, long) override;
    UITableViewCellRef cellForRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) override;
};
