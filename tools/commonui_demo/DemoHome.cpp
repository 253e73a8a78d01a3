/*
 * Lists the entries of DemoScreens::all() in a table where row n stands for entry n, so the row
 * count, the cell texts and the function a tap runs come from one list.
 */
#include "DemoHome.h"

#include "DemoScreens.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>
#include <UIKit/UITableView.h>

DemoHomeVC::DemoHomeVC() : UITableViewController(UITableViewStyleInsetGrouped) { setTitle("Common UI"); }

void DemoHomeVC::viewDidLoad() {
    UITableViewController::viewDidLoad();
    tableView()->setRowHeight(64);
}

long DemoHomeVC::numberOfRowsInSection(UITableView*, long) { return long(DemoScreens::all().size()); }

UITableViewCellRef DemoHomeVC::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    auto cell = table->dequeueReusableCellWithIdentifier("screen");
    // Nothing to recycle, so a cell is made under the same identifier. The texts, fonts and
    // colours below are set on reused cells too, which would otherwise keep the previous row's
    // title.
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleSubtitle, "screen");
    const auto& screen = DemoScreens::all()[size_t(indexPath.row())];
    cell->textLabel()->setText(screen.title);
    cell->textLabel()->setFont(UIFont::systemFontOfSize(17, UIFontWeightSemibold));
    cell->detailTextLabel()->setText(screen.subtitle);
    cell->detailTextLabel()->setTextColor(UIColor::secondaryLabelColor());
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    return cell;
}

void DemoHomeVC::didSelectRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    table->deselectRowAtIndexPath(indexPath, true);
    const auto& screens = DemoScreens::all();
    // The index is checked before it is cast, as a negative row would turn into a huge size_t.
    if (indexPath.row() < 0 || size_t(indexPath.row()) >= screens.size()) return;
    screens[size_t(indexPath.row())].open(sharedController());
}
