/*
 * Builds a modal settings stack, fills its tables from a shared model and passes what the user
 * does back to the host. The presenter puts the settings table in a navigation controller; tapping
 * a row that has selections pushes an option screen, which writes the choice into the selection
 * object and reports it through the table to the presenter and on to the host. The close button,
 * the Esc key and a swipe take separate routes that end in the presenter's settingsDidDismiss.
 * Until show() has built a screen, update() and refresh() have nothing to act on and return.
 */
#include "MQSettingsScreens.h"

#include "MQAutoLayoutHelper.h"
#include "MQViewStyle.h"
#include "MQFrameworkBundle.h"

#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>
#include <UIKit/UISwitch.h>

namespace {

// A null color means that none was set. Both screens resolve their background here, so they share
// the same fallback.
std::shared_ptr<UIColor> backgroundOr(const std::shared_ptr<UIColor>& color) {
    if (color) return color;
    return MQColors::settingsBG();
}

}  // namespace

// ---- Option screen ----

MQSettingSelectOptionVC::MQSettingSelectOptionVC(std::shared_ptr<MQSettingRow> row,
                                                 std::vector<std::shared_ptr<MQSettingSelection>> sections,
                                                 std::optional<std::string> customTitle)
    : settingSelectionSections(std::move(sections)), row_(std::move(row)), customTitle_(std::move(customTitle)) {}

// Created on first use with the view's bounds at that moment; later calls return the stored table.
const std::shared_ptr<UITableView>& MQSettingSelectOptionVC::tableView() {
    if (!tableView_) tableView_ = std::make_shared<UITableView>(view()->bounds(), UITableViewStyleInsetGrouped);
    return tableView_;
}

void MQSettingSelectOptionVC::dismissSelf() { dismissViewControllerAnimated(true); }

void MQSettingSelectOptionVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle(customTitle_.value_or(""));
    auto table = tableView();
    view()->addSubview(table);
    // The table is already a subview at this point, because layout constraints between two views
    // need a common ancestor.
    MQConstraintHelper::fit(table, view());
    MQFrameworkBundle::bundle();
    // cellForRowAtIndexPath dequeues with this same identifier, and UIKit raises an exception for
    // one that was not registered.
    table->registerNib(UINib::nibWithNibName("MQSettingSelectCell"), "MQSettingSelectCell");
    auto self = std::dynamic_pointer_cast<MQSettingSelectOptionVC>(sharedController());
    table->setDataSource(self);
    table->setTableDelegate(self);
    table->setRowHeight(44);
    // Single selection covers the whole table, not one row per section. The check marks are
    // therefore driven by each selection's selectedOption instead of the table's own selected row.
    table->setAllowsMultipleSelection(false);
    table->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    table->setShowsVerticalScrollIndicator(false);
    // A clear table lets the color that applyBackground() puts on the view behind it show through.
    table->setBackgroundColor(UIColor::clearColor());
    applyBackground();
}

// The safe area and bounds can change with rotation or resizing, so this is repeated after each
// layout pass instead of being done once at load.
void MQSettingSelectOptionVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    MQShareSafeArea(*view(), *tableView());
}

void MQSettingSelectOptionVC::applyBackground() { view()->setBackgroundColor(backgroundOr(bgColor)); }

void MQSettingSelectOptionVC::traitCollectionDidChange(const UITraitCollection& previous) {
    UIViewController::traitCollectionDidChange(previous);
    // Calling view() on a controller whose view is not loaded would load it, so the check comes
    // first; viewDidLoad applies the background in that case.
    if (isViewLoaded()) applyBackground();
}

long MQSettingSelectOptionVC::numberOfSectionsInTableView(UITableView*) {
    return long(settingSelectionSections.size());
}

// The index is not checked: the table asks for sections below the count it was last given. Whoever
// replaces settingSelectionSections must therefore reload the table, as refreshSelectionScreen()
// does.
long MQSettingSelectOptionVC::numberOfRowsInSection(UITableView*, long section) {
    return long(settingSelectionSections[size_t(section)]->options().size());
}

// Cells are recycled, so the check mark and separator are set in both directions, hidden or shown,
// to clear what an earlier row left behind.
UITableViewCellRef MQSettingSelectOptionVC::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<MQSettingSelectCell>(
        table->dequeueReusableCellWithIdentifier("MQSettingSelectCell", indexPath));
    // The table requires a cell for each row, so a failed cast yields a plain empty one instead of
    // null.
    if (!cell) return std::make_shared<UITableViewCell>();
    const auto& selection = settingSelectionSections[size_t(indexPath.section)];
    const auto& option = selection->options()[size_t(indexPath.row())];
    if (auto title = cell->titleLabel.lock()) title->setText(option->title());
    // Options are matched by title, so selectedOption may be a different object from the one in
    // options(). With the titles "Light" and "Dark" and a selectedOption titled "Dark", row 1 is
    // marked; two options with equal titles would both be marked.
    const bool chosen = selection->selectedOption && selection->selectedOption->title() == option->title();
    if (chosen) table->selectRowAtIndexPath(indexPath, false, UITableViewScrollPositionNone);
    if (auto check = cell->selectionIconImageView.lock()) check->setHidden(!chosen);
    cell->setOverrideUserInterfaceStyle(view()->overrideUserInterfaceStyle());
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    cell->setAccentColor(view()->tintColor());
    // The last row has no line below it. With three options, row 2 equals 3 - 1 and hides its
    // line, while rows 0 and 1 show theirs.
    if (auto line = cell->separatorView.lock())
        line->setHidden(indexPath.row() == long(selection->options().size()) - 1);
    cell->applyColors();
    return cell;
}

std::optional<std::string> MQSettingSelectOptionVC::titleForHeaderInSection(UITableView*, long section) {
    return settingSelectionSections[size_t(section)]->headerTitle();
}

std::optional<std::string> MQSettingSelectOptionVC::titleForFooterInSection(UITableView*, long section) {
    return settingSelectionSections[size_t(section)]->footerTitle();
}

void MQSettingSelectOptionVC::didSelectRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<MQSettingSelectCell>(table->cellForRowAtIndexPath(indexPath));
    // The table returns no cell for a row that is off screen. The return comes before the model is
    // touched, so the choice stays as it was and nothing is reported.
    if (!cell) return;
    const auto& selection = settingSelectionSections[size_t(indexPath.section)];
    // Stored before the delegate is called, so a receiver that reads the selection already sees
    // the new option.
    selection->selectedOption = selection->options()[size_t(indexPath.row())];
    if (auto d = delegate_.lock()) d->selectOptionVCDidSelectOption(row_, selection);
    if (auto check = cell->selectionIconImageView.lock()) check->setHidden(false);
    // One check mark per selection: the section's other rows lose theirs.
    for (long r = 0; r < long(selection->options().size()); ++r) {
        if (r == indexPath.row()) continue;
        auto other =
            std::dynamic_pointer_cast<MQSettingSelectCell>(table->cellForRowAtIndexPath({indexPath.section, r}));
        // Rows without a cell are skipped; cellForRowAtIndexPath works out their mark from
        // selectedOption when they scroll into view.
        if (other)
            if (auto check = other->selectionIconImageView.lock()) check->setHidden(true);
    }
}

void MQSettingSelectOptionVC::didDeselectRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    // The table keeps one selected row across its sections; a check mark in
    // another section stands for that section's own choice and stays.
    (void)table;
    (void)indexPath;
}

// The cells use UITableViewCellSelectionStyleNone, so UIKit draws no highlight and the pressed
// look is applied here. didUnhighlightRowAtIndexPath puts the normal colors back.
void MQSettingSelectOptionVC::didHighlightRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    if (auto cell = std::dynamic_pointer_cast<MQSettingSelectCell>(table->cellForRowAtIndexPath(indexPath)))
        cell->applyHighlight();
}

void MQSettingSelectOptionVC::didUnhighlightRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    if (auto cell = std::dynamic_pointer_cast<MQSettingSelectCell>(table->cellForRowAtIndexPath(indexPath)))
        cell->applyColors();
}

// ---- Settings table ----

MQSettingsVC::MQSettingsVC(std::vector<std::shared_ptr<MQSettingSection>> data,
                           std::shared_ptr<MQSettingsOptions> options)
    : data(std::move(data)), options_(options ? std::move(options) : std::make_shared<MQSettingsOptions>()) {
    // Read from options_, not from the parameter, which has been moved from by now and may have
    // been null. options_ holds an object in either case.
    header = options_->header;
    footer = options_->footer;
}

const std::shared_ptr<UITableView>& MQSettingsVC::tableView() {
    if (!tableView_) tableView_ = std::make_shared<UITableView>(view()->bounds(), UITableViewStyleInsetGrouped);
    return tableView_;
}

// Turns an index path into a row, or null when it is out of range. With two sections, section 2
// gives null. The sizes are cast to long so that negative indexes compare correctly before the
// conversion to size_t.
std::shared_ptr<MQSettingRow> MQSettingsVC::rowAt(const NSIndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= long(data.size())) return nullptr;
    const auto& rows = data[size_t(indexPath.section)]->rows();
    if (indexPath.row() < 0 || indexPath.row() >= long(rows.size())) return nullptr;
    return rows[size_t(indexPath.row())];
}

// Gives null for a row that is not on screen, since the table keeps cells for visible rows only.
std::shared_ptr<UITableViewCell> MQSettingsVC::getCell(const NSIndexPath& indexPath) {
    return tableView()->cellForRowAtIndexPath(indexPath);
}

void MQSettingsVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle("Settings");
    // The cells and the option screen copy their style from this view, so it is set before the
    // table is given its data source.
    view()->setOverrideUserInterfaceStyle(options_->userInterfaceStyle);
    auto table = tableView();
    view()->addSubview(table);
    MQConstraintHelper::fit(table, view());
    MQFrameworkBundle::bundle();
    table->registerNib(UINib::nibWithNibName("MQSettingCell"), "MQSettingCell");
    setUpHeaderView();
    setUpFooterView();
    auto self = std::dynamic_pointer_cast<MQSettingsVC>(sharedController());
    table->setDataSource(self);
    table->setTableDelegate(self);
    table->setShowsVerticalScrollIndicator(options_->isScrollBarsVisible);

    // The controller owns its navigation item and, through it, this button action. A weak pointer
    // keeps the action from holding the controller in a cycle.
    std::weak_ptr<MQSettingsVC> weak = self;
    auto close = [weak](UIBarButtonItem*) {
        if (auto s = weak.lock()) s->dismissSelf();
    };
    auto item = options_->closeButtonType == MQSettingCloseButtonType::done
                    ? UIBarButtonItem::itemWithTitle("Done", UIBarButtonItemStyleDone, close)
                    : UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemClose, close);
    if (options_->closeButtonPlacement == MQSettingCloseButtonPlacementType::left)
        navigationItem()->setLeftBarButtonItem(item);
    else
        navigationItem()->setRightBarButtonItem(item);

    table->setBackgroundColor(UIColor::clearColor());
    // Without an accent color the view keeps the tint it inherits.
    if (options_->accentColor) view()->setTintColor(options_->accentColor);
    applyBackground();
}

void MQSettingsVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    MQShareSafeArea(*view(), *tableView());
}

void MQSettingsVC::applyBackground() { view()->setBackgroundColor(backgroundOr(options_->viewBackgroundColor)); }

void MQSettingsVC::traitCollectionDidChange(const UITraitCollection& previous) {
    UIViewController::traitCollectionDidChange(previous);
    if (isViewLoaded()) applyBackground();
}

// The report is sent from the completion block, so the delegate hears of the dismissal after the
// animation has ended. The block holds the controller weakly and stays silent if it is gone by
// then.
void MQSettingsVC::dismissSelf() {
    std::weak_ptr<UIViewController> weak = sharedController();
    dismissViewControllerAnimated(true, [weak] {
        auto self = std::static_pointer_cast<MQSettingsVC>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate()) d->settingsDidDismiss();
    });
}

// Applies when this screen was itself the presented controller. In a stack built by show() the
// navigation controller is the one presented, and the presenter receives this callback instead.
void MQSettingsVC::presentationControllerDidDismiss(UIPresentationController* presentationController) {
    if (presentationController && presentationController->presentedViewController() == this)
        if (auto d = delegate()) d->settingsDidDismiss();
}

void MQSettingsVC::setUpHeaderView() {
    auto table = tableView();
    if (header) {
        // The table takes the header's height from the view's frame, so the frame is set before
        // the view is handed over. A view 390 points wide gives a header frame of 358.
        header->view()->setFrame(CGRectMake(0, 0, view()->bounds().size.width - 32, header->height()));
        table->setTableHeaderView(header->view());
    } else {
        table->setTableHeaderView(nullptr);
    }
}

void MQSettingsVC::setUpFooterView() {
    auto table = tableView();
    if (!footer) {
        // Assigning null removes a footer left from earlier options.
        table->setTableFooterView(nullptr);
        return;
    }
    footer->view()->setFrame(CGRectMake(0, 0, view()->bounds().size.width - 32, footer->height()));
    table->setTableFooterView(footer->view());
    if (traitCollection().userInterfaceIdiom == UIUserInterfaceIdiomPad) {
        UIEdgeInsets insets = table->contentInset();
        // The value is assigned, not added, so repeated calls from update() and refresh() leave
        // the bottom inset at 32 instead of letting it grow.
        insets.bottom = 32;
        table->setContentInset(insets);
    }
}

// Only stores the options, with null replaced by defaults. The caller must then reload the table
// and set up the header and footer again, as refresh() does.
void MQSettingsVC::updateOptions(std::shared_ptr<MQSettingsOptions> options) {
    options_ = options ? std::move(options) : std::make_shared<MQSettingsOptions>();
    header = options_->header;
    footer = options_->footer;
}

// Brings an option screen in line with data that update() has just replaced. Rows are matched by
// id because the new data may hold new row objects; the first match ends the search. If the id is
// gone or the row has no selections, the option screen keeps its old sections.
void MQSettingsVC::refreshSelectionScreen() {
    if (!selectOptionsVC_) return;
    const std::string& id = selectOptionsVC_->row()->id();
    for (const auto& section : data)
        for (const auto& row : section->rows())
            if (row->id() == id) {
                if (row->selectionSectionsGroup()) {
                    selectOptionsVC_->settingSelectionSections = row->selectionSectionsGroup()->sections();
                    // The sections and their row counts may differ from before, so the table has
                    // to ask for them again.
                    selectOptionsVC_->tableView()->reloadData();
                }
                return;
            }
}

void MQSettingsVC::showSelectionScreen(const std::shared_ptr<MQSettingRow>& row,
                                       const std::shared_ptr<MQSettingSelectionSectionsGroup>& group) {
    selectOptionsVC_ = std::make_shared<MQSettingSelectOptionVC>(row, group->sections(), group->title());
    // Must precede the view() call below, which loads the view and so runs viewDidLoad, where
    // bgColor is read for the background.
    selectOptionsVC_->bgColor = options_->viewBackgroundColor;
    selectOptionsVC_->setDelegate(std::dynamic_pointer_cast<MQSettingSelectOptionVCDelegate>(sharedController()));
    selectOptionsVC_->view()->setOverrideUserInterfaceStyle(view()->overrideUserInterfaceStyle());
    if (options_->accentColor) selectOptionsVC_->view()->setTintColor(options_->accentColor);
    // Without a navigation controller the screen is created and stored but not shown.
    if (auto nav = navigationController()) nav->pushViewController(selectOptionsVC_, true);
}

long MQSettingsVC::numberOfSectionsInTableView(UITableView*) { return long(data.size()); }

long MQSettingsVC::numberOfRowsInSection(UITableView*, long section) {
    return long(data[size_t(section)]->rows().size());
}

UITableViewCellRef MQSettingsVC::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    auto cell =
        std::dynamic_pointer_cast<MQSettingCell>(table->dequeueReusableCellWithIdentifier("MQSettingCell", indexPath));
    auto row = rowAt(indexPath);
    // Covers both a cell of another class and an index path outside the current data, for which
    // rowAt() gives null.
    if (!cell || !row) return std::make_shared<UITableViewCell>();
    cell->configure(row);
    cell->setOverrideUserInterfaceStyle(view()->overrideUserInterfaceStyle());
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    cell->setIconColor(options_->iconColor);
    // The tint is replaced only when an icon color is given; otherwise the cell keeps the tint it
    // has.
    if (options_->iconColor) cell->setTintColor(options_->iconColor);
    cell->setDelegate(std::dynamic_pointer_cast<MQSettingCellDelegate>(sharedController()));
    cell->applyColors();
    return cell;
}

// A row's own height wins: a row with height 60 gets 60, one without gets 44.
std::optional<CGFloat> MQSettingsVC::heightForRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) {
    auto row = rowAt(indexPath);
    return row && row->height ? *row->height : 44.0;
}

std::optional<std::string> MQSettingsVC::titleForHeaderInSection(UITableView*, long section) {
    if (auto& title = data[size_t(section)]->headerTitle()) return title;
    if (header && section == long(data.size()) - 1) return std::string(" ");
    return std::nullopt;
}

std::optional<std::string> MQSettingsVC::titleForFooterInSection(UITableView*, long section) {
    if (auto& title = data[size_t(section)]->footerTitle()) return title;
    // With a footer view below the table, the last section gets a blank footer title if it has
    // none of its own. With three sections that is section 2; the others return no title.
    if (footer && section == long(data.size()) - 1) return std::string(" ");
    return std::nullopt;
}

void MQSettingsVC::didSelectRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    auto row = rowAt(indexPath);
    if (!row) return;
    // Tapping a toggle row changes nothing but the highlight. Its changes arrive from the cell
    // through settingCellDidToggleSwitch.
    if (row->style() == MQSettingCellStyle::toggle) {
        table->deselectRowAtIndexPath(indexPath, true);
        return;
    }
    // A row with selections opens its option screen and is not reported as selected; the host
    // hears of it once an option is chosen. Other rows go straight to the delegate.
    if (row->selectionSectionsGroup())
        showSelectionScreen(row, row->selectionSectionsGroup());
    else if (auto d = delegate())
        d->settingsDidSelectRow(row->id(), indexPath);
    table->deselectRowAtIndexPath(indexPath, true);
}

void MQSettingsVC::didHighlightRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    if (auto cell = std::dynamic_pointer_cast<MQSettingCell>(table->cellForRowAtIndexPath(indexPath)))
        cell->applyHighlight();
}

void MQSettingsVC::didUnhighlightRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    if (auto cell = std::dynamic_pointer_cast<MQSettingCell>(table->cellForRowAtIndexPath(indexPath)))
        cell->applyColors();
}

void MQSettingsVC::settingCellDidToggleSwitch(const std::shared_ptr<MQSettingRow>& row,
                                              const std::shared_ptr<UISwitch>& toggleSwitch) {
    if (auto d = delegate()) d->settingsDidToggleSwitch(row->id(), toggleSwitch);
}

void MQSettingsVC::selectOptionVCDidSelectOption(const std::shared_ptr<MQSettingRow>& row,
                                                 const std::shared_ptr<MQSettingSelection>& selection) {
    if (auto d = delegate()) {
        // The specific report goes first, so the host already knows which option was chosen when
        // the general change notice arrives.
        d->settingsDidSelectOption(row->id(), selection);
        d->settingsDidChange();
    }
}

// ---- Navigation controller and presenter ----

std::vector<std::shared_ptr<UIKeyCommand>> MQSettingsNavController::keyCommands() const {
    // keyCommands() is const, but the action has to call the non-const keyShortcutEsc().
    auto* self = const_cast<MQSettingsNavController*>(this);
    auto command = UIKeyCommand::commandWithTitle("Close Settings", UIKeyInputEscape, 0,
                                                  [self](UIKeyCommand*) { self->keyShortcutEsc(); });
    // Lets this command win when the system would also act on Esc.
    command->setWantsPriorityOverSystemBehavior(true);
    return {command};
}

void MQSettingsNavController::keyShortcutEsc() {
    if (requestedDimsiss) requestedDimsiss();
}

MQSettingsController::MQSettingsController(std::shared_ptr<UIViewController> presentingController,
                                           std::vector<std::shared_ptr<MQSettingSection>> data)
    : presentingController_(std::move(presentingController)), data_(std::move(data)) {}

// The navigation controller is kept after it closes, so its existence alone proves nothing: it
// must also be presented. One that is animating away already counts as gone, and show() may then
// build a new stack.
bool MQSettingsController::isShowing() const {
    return navigationController_ && navigationController_->presentingViewController() &&
           !navigationController_->isBeingDismissed();
}

// The presenter must be owned by a shared_ptr, since shared_from_this() throws otherwise. options
// must not be null here, as its fields are read directly.
void MQSettingsController::show() {
    if (isShowing() || !presentingController_) return;
    settingsVC_ = std::make_shared<MQSettingsVC>(data_, options);
    // The screen holds its delegate weakly, so reports reach the host only while something else
    // keeps the presenter alive.
    settingsVC_->setDelegate(weak_from_this());
    navigationController_ = std::make_shared<MQSettingsNavController>(settingsVC_);
    // The Esc key's action holds the presenter, so a host may drop its reference.
    auto self = shared_from_this();
    navigationController_->requestedDimsiss = [self] {
        // Looked up when the key is pressed, so the action closes the stack that is current at
        // that time.
        auto nav = self->navigationController_;
        if (!nav) return;
        std::weak_ptr<MQSettingsController> weak = self;
        // A dismissal made in code does not trigger presentationControllerDidDismiss, so the
        // completion block reports it.
        nav->dismissViewControllerAnimated(true, [weak] {
            if (auto presenter = weak.lock()) presenter->settingsDidDismiss();
        });
    };
    // The style has to be set before presentationController() is called below, because UIKit
    // creates that object to suit the style in force at first access.
    navigationController_->setModalPresentationStyle(options->presentationStyle);
    navigationController_->setOverrideUserInterfaceStyle(options->userInterfaceStyle);
    navigationController_->presentationController()->setDelegate(weak_from_this());
    presentingController_->presentViewController(navigationController_, true);
}

// Hands new sections to the screen built by the last show(). With shouldReload false the settings
// table is not told to redraw, but an option screen is still refreshed.
void MQSettingsController::update(std::vector<std::shared_ptr<MQSettingSection>> data, bool shouldReload) {
    if (!settingsVC_) return;
    settingsVC_->data = std::move(data);
    if (shouldReload) {
        settingsVC_->tableView()->reloadData();
        settingsVC_->setUpHeaderView();
        settingsVC_->setUpFooterView();
    }
    settingsVC_->refreshSelectionScreen();
}

// The new options go in first, because the reload and the header and footer setup read them from
// the screen.
void MQSettingsController::refresh() {
    if (!settingsVC_) return;
    settingsVC_->updateOptions(options);
    settingsVC_->tableView()->reloadData();
    settingsVC_->setUpHeaderView();
    settingsVC_->setUpFooterView();
}

// Presents modally on top of the settings screen, whereas pushCustomVC adds to the navigation
// stack and gets a back button. Both do nothing before the first show().
void MQSettingsController::presentCustomVC(const std::shared_ptr<UIViewController>& viewController) {
    if (settingsVC_) settingsVC_->presentViewController(viewController, true);
}

void MQSettingsController::pushCustomVC(const std::shared_ptr<UIViewController>& viewController) {
    if (navigationController_) navigationController_->pushViewController(viewController, true);
}

// UIKit calls this when the user closes the sheet by gesture. The close button and Esc report
// through their own completion blocks.
void MQSettingsController::presentationControllerDidDismiss(UIPresentationController*) { settingsDidDismiss(); }

// Forwards the report and adds this presenter, so a host serving several presenters can tell which
// one it came from.
void MQSettingsController::settingsDidSelectRow(const std::string& id, const NSIndexPath& indexPath) {
    if (auto d = delegate()) d->settingsDidSelectRow(id, indexPath, this);
}

void MQSettingsController::settingsDidToggleSwitch(const std::string& id,
                                                   const std::shared_ptr<UISwitch>& toggleSwitch) {
    if (auto d = delegate()) d->settingsDidToggleSwitch(id, toggleSwitch, this);
}

void MQSettingsController::settingsDidSelectOption(const std::string& id,
                                                   const std::shared_ptr<MQSettingSelection>& selection) {
    if (auto d = delegate()) d->settingsDidSelectOption(id, selection, this);
}

void MQSettingsController::settingsDidChange() {
    if (auto d = delegate()) d->settingsDidChange();
}

void MQSettingsController::settingsDidDismiss() {
    if (auto d = delegate()) d->settingsDidDismiss();
}
