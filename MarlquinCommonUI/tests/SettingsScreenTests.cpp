// The generic settings screens: rows and styles, switches, option choice,
// data updates, the three closing roads (close button, Esc, swipe), rendered
// off screen.

#include "CommonUITestSupport.h"
#include "MQSettingsScreens.h"
#include "MQViewHelper.h"
#include "MarlquinCommonUIHub.h"

#include <UIKit/UINib.h>

#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UISwitch.h>

namespace {

// Runs the settings screens in a test window and checks what they tell their delegate.
// SettingsHost turns delegate callbacks into short strings in one vector, so a single comparison
// covers content, order and number of reports. sampleData builds the rows, showSettings presents
// them from the fixture's controller, and tapRow taps one on screen; a test calls showWindow first
// and clears the vector between phases. The waits after a step let animations and delayed reports
// finish before anything is checked.
class SettingsHost : public MQSettingsControllerDelegate {
public:
    void settingsDidSelectRow(const std::string& id, const NSIndexPath& p, MQSettingsController*) override {
        events.push_back("row " + id + " " + std::to_string(p.section) + "." + std::to_string(p.row()));
    }
    void settingsDidToggleSwitch(const std::string& id, const std::shared_ptr<UISwitch>& s,
                                 MQSettingsController*) override {
        // The state is read from the switch when the callback arrives, not from the row model, so
        // a late report shows the switch's current position. A null switch is logged as off.
        events.push_back("switch " + id + (s && s->isOn() ? " on" : " off"));
    }
    void settingsDidSelectOption(const std::string& id, const std::shared_ptr<MQSettingSelection>& sel,
                                 MQSettingsController*) override {
        // Needs a selected option to be set, since its title is read without a check. Choosing
        // High in the sample data gives "option quality High".
        events.push_back("option " + id + " " + sel->selectedOption->title());
    }
    // Carries no id, so only its place in the log ties a change to the option report before it.
    void settingsDidChange() override { events.push_back("change"); }
    void settingsDidDismiss() override { events.push_back("dismiss"); }
    std::vector<std::string> events;
};

using Row = MQSettingRow;
using Style = MQSettingCellStyle;

// The chosen title is wrapped in a new option object that is not one of the three in the list. The
// screen therefore has to match it by something other than object identity to put the check mark
// on the right row.
std::shared_ptr<MQSettingSelection> qualitySelection(const std::string& chosen) {
    std::vector<std::shared_ptr<MQSettingSelectionOption>> options;
    for (const char* t : {"Low", "Medium", "High"}) options.push_back(std::make_shared<MQSettingSelectionOption>(t));
    return std::make_shared<MQSettingSelection>("quality", options, std::make_shared<MQSettingSelectionOption>(chosen),
                                                "Export quality", "Higher quality makes larger files.");
}

// The chosen title goes in twice, as the Quality row's detail text and as the selected option of
// its group, so the two agree. Each call builds new sections and rows, so a test can change its
// own copy freely.
std::vector<std::shared_ptr<MQSettingSection>> sampleData(const std::string& chosen = "Medium") {
    auto group = std::make_shared<MQSettingSelectionSectionsGroup>(
        std::vector<std::shared_ptr<MQSettingSelection>>{qualitySelection(chosen)}, "Quality");
    auto disabled = Row::make("legacy", "Legacy Mode", nullptr, Style::disclosure);
    disabled->isDisabled = true;
    // The tests address rows by position, so the order matters: {0, 0} is the switch, {0, 1} opens
    // the options, {0, 2} is the plain detail, {1, 0} is Help and {1, 1} is the disabled row.
    return {
        std::make_shared<MQSettingSection>(
            std::vector<std::shared_ptr<Row>>{
                Row::makeWithToggle("grid", "Show Grid", UIImage::systemImageNamed("photo"), true, Style::toggle),
                Row::makeWithSelection("quality", "Quality", UIImage::systemImageNamed("printer"), chosen, group,
                                       Style::detailDisclosure),
                Row::makeWithDetail("version", "Version", nullptr, "2.1", Style::detail),
            },
            "General", std::nullopt),
        std::make_shared<MQSettingSection>(
            std::vector<std::shared_ptr<Row>>{
                Row::make("help", "Help", UIImage::systemImageNamed("link"), Style::disclosure), disabled},
            std::nullopt, "Wemble 2.1"),
    };
}

class SettingsTest : public CommonUITest {
protected:
    // The delegate is set before the screen appears, so no report can be missed. The wait lets the
    // presentation finish, as callers read the table or tap it straight away.
    std::shared_ptr<MQSettingsController> showSettings(const std::shared_ptr<SettingsHost>& host) {
        auto presenter = std::make_shared<MQSettingsController>(controller, sampleData());
        presenter->setDelegate(host);
        presenter->show();
        run(0.8);
        return presenter;
    }
    // Converting to a nil view gives window coordinates, which the tap needs. The table is not
    // scrolled, so the row must already be visible. The tap lands a third of the way across, at x
    // = 100 for a row 300 points wide from the left edge; on a switch row it must hit the row and
    // not the switch.
    void tapRow(const std::shared_ptr<UITableView>& table, NSIndexPath path) {
        CGRect r = table->convertRectToView(table->rectForRowAtIndexPath(path), nullptr);
        window->tap(CGPointMake(r.origin.x + r.size.width / 3, r.origin.y + r.size.height / 2));
        run(0.6);
    }
};

TEST_F(SettingsTest, ModelDefaults) {
    auto row = Row::make("a", "A", nullptr);
    EXPECT_EQ(row->style(), Style::plain);
    EXPECT_FALSE(row->detail());
    EXPECT_FALSE(row->toggleSwitchStatus());
    EXPECT_FALSE(row->selectionSectionsGroup());
    EXPECT_FALSE(row->height);
    EXPECT_FALSE(row->isDisabled);
    // A raw number with no matching style gives an empty result instead of an invalid enum value.
    EXPECT_FALSE(MQSettingCellStyleFromRawValue(6));
    EXPECT_EQ(MQSettingCellStyleFromRawValue(4), Style::toggle);
    MQSettingsOptions options;
    EXPECT_EQ(options.presentationStyle, UIModalPresentationPageSheet);
    EXPECT_EQ(options.closeButtonType, MQSettingCloseButtonType::close);
    EXPECT_EQ(options.closeButtonPlacement, MQSettingCloseButtonPlacementType::right);
    EXPECT_TRUE(options.isScrollBarsVisible);
    EXPECT_FALSE(MQSettingCloseButtonTypeFromRawValue(2));
}

TEST_F(SettingsTest, CellLooksByInterfaceStyleAndState) {
    // Called for its effect alone, before the nib is looked up by name; the result is not used.
    MarlquinCommonUIHub::bundle();
    std::shared_ptr<MQSettingCell> cell;
    // Takes the first top-level object of the nib that is a settings cell. With no match the
    // pointer stays null and the assertion below ends the test.
    for (auto& o : UINib::nibWithNibName("MQSettingCell")->instantiateWithOwner(nullptr))
        if ((cell = std::dynamic_pointer_cast<MQSettingCell>(o))) break;
    ASSERT_TRUE(cell);
    // The cell is in no window here, so the test fixes the interface style itself and calls the
    // colour steps by hand. The style must be set before applyColors for the dark values to be
    // picked.
    cell->setOverrideUserInterfaceStyle(UIUserInterfaceStyleDark);
    cell->configure(Row::makeWithDetail("a", "A", nullptr, "", Style::detailDisclosure));
    cell->applyColors();
    EXPECT_TRUE(cell->backgroundColor()->isEqual(UIColor::colorWithWhite(1, 0.05)));
    cell->applyHighlight();
    EXPECT_TRUE(cell->backgroundColor()->isEqual(UIColor::colorWithWhite(1, 0.1)));
    EXPECT_FALSE(cell->detailLabel.lock()->isHidden()) << "an empty detail still shows its label";
    EXPECT_FALSE(cell->disclosureImageView.lock()->isHidden());

    cell->setOverrideUserInterfaceStyle(UIUserInterfaceStyleLight);
    // The same cell is configured again, as happens when a table reuses cells, so nothing of the
    // dark, highlighted look may remain after applyColors.
    cell->configure(Row::makeWithToggle("t", "T", nullptr, std::nullopt, Style::toggle));
    cell->applyColors();
    cell->applyHighlight();
    EXPECT_TRUE(cell->backgroundColor()->isEqual(UIColor::whiteColor())) << "switch rows take no pressed look";
    auto disabled = Row::make("d", "D", nullptr);
    disabled->isDisabled = true;
    cell->configure(disabled);
    // applyColors is not called again, so the white expected below is the one left by the switch
    // row; the highlight must leave it alone.
    cell->applyHighlight();
    EXPECT_TRUE(cell->backgroundColor()->isEqual(UIColor::whiteColor())) << "nor do disabled rows";
    EXPECT_FALSE(cell->disabledLayerView.lock()->isHidden());
}

TEST_F(SettingsTest, RowsStylesTapsAndSwitches) {
    showWindow();
    auto host = std::make_shared<SettingsHost>();
    auto presenter = showSettings(host);
    auto screen = presenter->getSettingsVC();
    ASSERT_TRUE(screen);
    auto table = screen->tableView();
    EXPECT_EQ(screen->title(), "Settings");
    EXPECT_EQ(table->numberOfSections(), 2);
    auto toggle = std::dynamic_pointer_cast<MQSettingCell>(screen->getCell({0, 0}));
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->toggleSwitch.lock()->isHidden());
    EXPECT_TRUE(toggle->detailLabel.lock()->isHidden());
    EXPECT_TRUE(toggle->disclosureImageView.lock()->isHidden());
    EXPECT_TRUE(toggle->toggleSwitch.lock()->isOn());
    auto both = std::dynamic_pointer_cast<MQSettingCell>(screen->getCell({0, 1}));
    EXPECT_FALSE(both->detailLabel.lock()->isHidden());
    EXPECT_FALSE(both->disclosureImageView.lock()->isHidden());
    EXPECT_TRUE(both->checkMarkIconImageView.lock()->isHidden()) << "no screen shows a check mark on a row";
    auto disabled = std::dynamic_pointer_cast<MQSettingCell>(screen->getCell({1, 1}));
    EXPECT_FALSE(disabled->disabledLayerView.lock()->isHidden());
    window->layoutAndDisplay();
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("settings")));

    // Both taps are made before the log is compared, so a report from the switch row would show up
    // as a second entry.
    tapRow(table, {1, 0});
    tapRow(table, {0, 0});  // a switch row: no report, deselected
    EXPECT_EQ(host->events, std::vector<std::string>{"row help 1.0"});
    EXPECT_FALSE(table->indexPathForSelectedRow());

    // Two flips inside 0.25 s: two reports, each reading the switch at its own end.
    auto sw = toggle->toggleSwitch.lock();
    host->events.clear();
    // Setting the switch in code sends no event by itself, so the test sends value-changed after
    // each flip.
    sw->setOn(false);
    sw->sendActionsForControlEvents(UIControlEventValueChanged);
    run(0.1);
    sw->setOn(true);
    sw->sendActionsForControlEvents(UIControlEventValueChanged);
    run(0.1);
    EXPECT_TRUE(host->events.empty());
    // The flips come at about 0 and 0.1 s, so their reports are due near 0.25 and 0.35 s. At 0.2 s
    // the log is still empty; by 0.5 s both have arrived. The second flip precedes the first
    // report, so both read "on".
    run(0.3);
    EXPECT_EQ(host->events, (std::vector<std::string>{"switch grid on", "switch grid on"}));
}

TEST_F(SettingsTest, OptionChoiceMovesTheCheckMarkAndReportsOnce) {
    showWindow();
    auto host = std::make_shared<SettingsHost>();
    auto presenter = showSettings(host);
    auto screen = presenter->getSettingsVC();
    tapRow(screen->tableView(), {0, 1});
    auto options = screen->selectOptionsVC();
    ASSERT_TRUE(options);
    EXPECT_EQ(screen->navigationController()->topViewController(), options.get());
    EXPECT_TRUE(host->events.empty()) << "a row with a group opens the option screen, no row report";
    auto table = options->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    // A row without a loaded cell counts as unchecked, and the null test must come before the icon
    // is read.
    auto checked = [&](long r) {
        auto cell = std::dynamic_pointer_cast<MQSettingSelectCell>(table->cellForRowAtIndexPath({0, r}));
        return cell && !cell->selectionIconImageView.lock()->isHidden();
    };
    EXPECT_TRUE(checked(1));
    EXPECT_FALSE(checked(0));
    window->layoutAndDisplay();
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("settings-options")));
    tapRow(table, {0, 2});
    EXPECT_TRUE(checked(2));
    EXPECT_FALSE(checked(1));
    // The option report comes before the general change, and each arrives once for one tap.
    EXPECT_EQ(host->events, (std::vector<std::string>{"option quality High", "change"}));
    auto lastSeparator = std::dynamic_pointer_cast<MQSettingSelectCell>(table->cellForRowAtIndexPath({0, 2}));
    EXPECT_TRUE(lastSeparator->separatorView.lock()->isHidden());

    // The host replaces the data: the open option screen follows it.
    presenter->update(sampleData("Low"), true);
    // The tap had chosen High, but the new data says Low and wins. The same table is read with no
    // wait in between, so the update has to reach the open screen at once.
    EXPECT_TRUE(checked(0));
}

TEST_F(SettingsTest, EachClosingRoadReportsOnce) {
    showWindow();
    auto host = std::make_shared<SettingsHost>();
    auto presenter = showSettings(host);
    // Close button.
    auto item = presenter->getSettingsVC()->navigationItem()->rightBarButtonItems().front();
    item->performAction();
    run(0.8);
    EXPECT_EQ(host->events, std::vector<std::string>{"dismiss"});
    EXPECT_FALSE(controller->presentedViewController());

    // Esc, with the host holding no reference to the presenter.
    host->events.clear();
    {
        // The presenter's only local reference ends with this block, before the run loop has
        // turned. The screen must still finish appearing and report its dismissal to the host,
        // which the test keeps alive.
        auto dropped = std::make_shared<MQSettingsController>(controller, sampleData());
        dropped->setDelegate(host);
        dropped->options->closeButtonType = MQSettingCloseButtonType::done;
        dropped->options->closeButtonPlacement = MQSettingCloseButtonPlacementType::left;
        dropped->show();
        dropped->show();  // already showing: nothing more
    }
    run(0.8);
    auto nav = std::dynamic_pointer_cast<MQSettingsNavController>(controller->presentedViewController());
    ASSERT_TRUE(nav);
    auto screen = std::dynamic_pointer_cast<MQSettingsVC>(nav->viewControllers().front());
    EXPECT_EQ(screen->navigationItem()->leftBarButtonItems().front()->title(), "Done");
    EXPECT_TRUE(screen->navigationItem()->rightBarButtonItems().empty());
    ASSERT_EQ(nav->keyCommands().size(), 1u);
    EXPECT_EQ(nav->keyCommands().front()->discoverabilityTitle(), "Close Settings");
    EXPECT_TRUE(window->sendKeyCommand(UIKeyInputEscape));
    run(0.8);
    EXPECT_EQ(host->events, std::vector<std::string>{"dismiss"});

    // Swipe down.
    host->events.clear();
    // The first presenter is used again after its earlier dismissal, so showing must work more
    // than once with the same delegate.
    presenter->show();
    run(0.8);
    controller->presentedViewController()->presentationController()->dismissInteractively();
    run(0.8);
    EXPECT_EQ(host->events, std::vector<std::string>{"dismiss"});
    EXPECT_EQ(presenter->navigationController()->modalPresentationStyle(), UIModalPresentationPageSheet);
}

TEST_F(SettingsTest, UpdatesWithoutAScreenDoNothingAndHeightsFollowTheRows) {
    // Without a presenting controller and before any show, update and refresh must pass quietly
    // and create no screen.
    auto presenter = std::make_shared<MQSettingsController>(nullptr, sampleData());
    presenter->update(sampleData(), true);
    presenter->refresh();
    EXPECT_FALSE(presenter->getSettingsVC());
    showWindow();
    auto data = sampleData();
    // The height is set on the Version row before the controller gets the data. Only that row
    // becomes 80 points high; the first row, with no height of its own, stays at 44.
    data[0]->rows()[2]->height = 80;
    auto header = std::make_shared<MQSettingRowCustomViewModel>(UIView::make(), 60);
    auto shown = std::make_shared<MQSettingsController>(controller, data);
    shown->options->header = header;
    shown->show();
    run(0.8);
    auto screen = shown->getSettingsVC();
    auto table = screen->tableView();
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}).size.height, 80);
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).size.height, 44);
    EXPECT_EQ(table->tableHeaderView(), header->view());
    // This section has no title of its own, yet a single space is returned instead of nothing,
    // while the titled section keeps "General".
    EXPECT_EQ(screen->titleForHeaderInSection(table.get(), 1), " ") << "the last section under a custom header";
    EXPECT_EQ(screen->titleForHeaderInSection(table.get(), 0), "General");
}

}  // namespace
