/*
 * Declares two table screens, their navigation controller and the presenter that ties them
 * together. Ownership runs downward through shared pointers, from presenter to settings table to
 * option screen, while reports run upward through weakly held delegates. Each step changes the
 * report's form: the option screen sends row and selection, the settings table sends the row's id,
 * and the presenter adds itself for most calls to the host. A host creates the presenter in a
 * shared_ptr, sets its options and delegate, and then calls show().
 */
#pragma once
// The generic settings screens: the option screen (one section per
// selection, a check mark on each chosen option), the settings table (the
// host's sections, a close button, reports of taps, switches and choices), and
// the presenter with its navigation controller (Esc closes it).

#include "MQSettingCells.h"
#include "MQSettingModel.h"

#include <UIKit/UINavigationController.h>
#include <UIKit/UITableView.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UISwitch;
class MQSettingSelectOptionVC;

// Receives the choice made on an option screen; MQSettingsVC implements it.
class MQSettingSelectOptionVCDelegate {
public:
    virtual ~MQSettingSelectOptionVCDelegate() = default;
    // Called after the selection's selectedOption has been updated. The row is the one the screen
    // was opened for.
    virtual void selectOptionVCDidSelectOption(const std::shared_ptr<MQSettingRow>& row,
                                               const std::shared_ptr<MQSettingSelection>& selection) = 0;
};

// Shows one table section per selection and acts as its own table's data source and delegate.
// Choices are written straight into the shared selection objects, so other holders of those
// objects see them without a copy back.
class MQSettingSelectOptionVC : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    MQSettingSelectOptionVC(std::shared_ptr<MQSettingRow> row,
                            std::vector<std::shared_ptr<MQSettingSelection>> settingSelectionSections,
                            std::optional<std::string> customTitle);

    std::shared_ptr<MQSettingSelectOptionVCDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQSettingSelectOptionVCDelegate> d) { delegate_ = std::move(d); }
    // Set this before the view loads, since viewDidLoad applies it. Null selects the default
    // settings background.
    std::shared_ptr<UIColor> bgColor;
    const std::shared_ptr<MQSettingRow>& row() const { return row_; }
    const std::optional<std::string>& customTitle() const { return customTitle_; }
    // Open to replacement by MQSettingsVC::refreshSelectionScreen(). A reload of the table must
    // follow, because the table callbacks index this vector without a range check.
    std::vector<std::shared_ptr<MQSettingSelection>> settingSelectionSections;
    const std::shared_ptr<UITableView>& tableView();
    void dismissSelf();

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void traitCollectionDidChange(const UITraitCollection& previous) override;
    long numberOfSectionsInTableView(UITableView*) override;
    long numberOfRowsInSection(UITableView*, long section) override;
    UITableViewCellRef cellForRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(UITableView*, long section) override;
    std::optional<std::string> titleForFooterInSection(UITableView*, long section) override;
    std::optional<CGFloat> heightForRowAtIndexPath(UITableView*, const NSIndexPath&) override { return 44.0; }
    void didSelectRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    void didDeselectRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    void didHighlightRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    void didUnhighlightRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;

private:
    void applyBackground();
    // Weak because the settings screen that acts as delegate also owns this screen; a strong
    // pointer would form a cycle.
    std::weak_ptr<MQSettingSelectOptionVCDelegate> delegate_;
    std::shared_ptr<MQSettingRow> row_;
    // When absent, the screen's title is set to an empty string.
    std::optional<std::string> customTitle_;
    std::shared_ptr<UITableView> tableView_;
};

// Reports from the settings table, with rows named by id instead of by object.
// MQSettingsController implements it and passes the calls on to the host.
class MQSettingsVCDelegate {
public:
    virtual ~MQSettingsVCDelegate() = default;
    virtual void settingsDidSelectRow(const std::string& id, const NSIndexPath& indexPath) = 0;
    virtual void settingsDidToggleSwitch(const std::string& id, const std::shared_ptr<UISwitch>& toggleSwitch) = 0;
    virtual void settingsDidSelectOption(const std::string& id,
                                         const std::shared_ptr<MQSettingSelection>& selection) = 0;
    // Follows settingsDidSelectOption when an option has been chosen.
    virtual void settingsDidChange() = 0;
    virtual void settingsDidDismiss() = 0;
};

// Besides serving its table, this screen receives switch changes from its cells and choices from
// the option screen, and turns both into calls on its own delegate.
class MQSettingsVC : public UIViewController,
                     public UITableViewDataSource,
                     public UITableViewDelegate,
                     public UIAdaptivePresentationControllerDelegate,
                     public MQSettingCellDelegate,
                     public MQSettingSelectOptionVCDelegate {
public:
    // Null options are accepted and replaced by defaults.
    MQSettingsVC(std::vector<std::shared_ptr<MQSettingSection>> data, std::shared_ptr<MQSettingsOptions> options);

    std::shared_ptr<MQSettingsVCDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQSettingsVCDelegate> d) { delegate_ = std::move(d); }
    // Replaced from outside by MQSettingsController::update(). The section callbacks index it
    // unchecked, so the table has to be reloaded when the number of sections or rows changes.
    std::vector<std::shared_ptr<MQSettingSection>> data;
    const std::shared_ptr<MQSettingsOptions>& options() const { return options_; }
    // Copies of the pointers in the options, renewed by updateOptions(). A change shows once
    // setUpHeaderView() or setUpFooterView() has run again.
    std::shared_ptr<MQSettingRowCustomViewModel> header, footer;
    const std::shared_ptr<UITableView>& tableView();
    const std::shared_ptr<MQSettingSelectOptionVC>& selectOptionsVC() const { return selectOptionsVC_; }

    std::shared_ptr<UITableViewCell> getCell(const NSIndexPath& indexPath);
    void dismissSelf();
    void setUpHeaderView();
    void setUpFooterView();
    void updateOptions(std::shared_ptr<MQSettingsOptions> options);
    void refreshSelectionScreen();
    void showSelectionScreen(const std::shared_ptr<MQSettingRow>& row,
                             const std::shared_ptr<MQSettingSelectionSectionsGroup>& group);

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void traitCollectionDidChange(const UITraitCollection& previous) override;
    void presentationControllerDidDismiss(UIPresentationController* presentationController) override;
    long numberOfSectionsInTableView(UITableView*) override;
    long numberOfRowsInSection(UITableView*, long section) override;
    UITableViewCellRef cellForRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    std::optional<CGFloat> heightForRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(UITableView*, long section) override;
    std::optional<std::string> titleForFooterInSection(UITableView*, long section) override;
    void didSelectRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    void didHighlightRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    void didUnhighlightRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    void settingCellDidToggleSwitch(const std::shared_ptr<MQSettingRow>& row,
                                    const std::shared_ptr<UISwitch>& toggleSwitch) override;
    void selectOptionVCDidSelectOption(const std::shared_ptr<MQSettingRow>& row,
                                       const std::shared_ptr<MQSettingSelection>& selection) override;

private:
    std::shared_ptr<MQSettingRow> rowAt(const NSIndexPath& indexPath) const;
    void applyBackground();
    std::weak_ptr<MQSettingsVCDelegate> delegate_;
    // Not null: the constructor and updateOptions() both put default options in place of a null
    // argument, so the other methods read it without a check.
    std::shared_ptr<MQSettingsOptions> options_;
    std::shared_ptr<UITableView> tableView_;
    // Stays set after the user goes back, until the next showSelectionScreen() replaces it. A
    // refresh can therefore also reach an option screen that is no longer visible.
    std::shared_ptr<MQSettingSelectOptionVC> selectOptionsVC_;
};

/// The settings stack's navigation controller: Esc runs requestedDimsiss.
class MQSettingsNavController : public UINavigationController {
public:
    explicit MQSettingsNavController(std::shared_ptr<UIViewController> root)
        : UINavigationController(std::move(root)) {}
    // Filled in by MQSettingsController::show(). While it is empty, Esc does nothing.
    std::function<void()> requestedDimsiss;
    // UIKit collects key commands along the responder chain, so the controller must be able to
    // become first responder for Esc to reach it.
    bool canBecomeFirstResponder() const override { return true; }
    std::vector<std::shared_ptr<UIKeyCommand>> keyCommands() const override;
    void keyShortcutEsc();
};

class MQSettingsController;

// The host's side of the reports. The controller argument tells which presenter is calling, which
// matters when one host serves several; the last two calls carry no such argument.
class MQSettingsControllerDelegate {
public:
    virtual ~MQSettingsControllerDelegate() = default;
    virtual void settingsDidSelectRow(const std::string& id, const NSIndexPath& indexPath,
                                      MQSettingsController* controller) = 0;
    virtual void settingsDidToggleSwitch(const std::string& id, const std::shared_ptr<UISwitch>& toggleSwitch,
                                         MQSettingsController* controller) = 0;
    virtual void settingsDidSelectOption(const std::string& id, const std::shared_ptr<MQSettingSelection>& selection,
                                         MQSettingsController* controller) = 0;
    virtual void settingsDidChange() = 0;
    virtual void settingsDidDismiss() = 0;
};

// Must be owned by a shared_ptr before show() is called, because show() hands out weak and shared
// pointers to this object. It remains usable after the stack closes: a later show() builds fresh
// screens from data_ and the current options.
class MQSettingsController : public MQSettingsVCDelegate,
                             public UIAdaptivePresentationControllerDelegate,
                             public std::enable_shared_from_this<MQSettingsController> {
public:
    MQSettingsController(std::shared_ptr<UIViewController> presentingController,
                         std::vector<std::shared_ptr<MQSettingSection>> data);

    std::shared_ptr<MQSettingsControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQSettingsControllerDelegate> d) { delegate_ = std::move(d); }
    // Read by show() and refresh(), so changes made while the screen is up take effect with the
    // next refresh(). It must not be null when show() runs.
    std::shared_ptr<MQSettingsOptions> options = std::make_shared<MQSettingsOptions>();
    const std::shared_ptr<MQSettingsNavController>& navigationController() const { return navigationController_; }

    /// Builds and presents a new stack. While an earlier stack is still on
    /// screen nothing happens (the screen and its reports stay those of the one shown).
    void show();
    void update(std::vector<std::shared_ptr<MQSettingSection>> data, bool shouldReload);
    void refresh();
    // Null before the first show(). Afterwards it is the most recently built screen, even if that
    // has been closed.
    std::shared_ptr<MQSettingsVC> getSettingsVC() const { return settingsVC_; }
    void presentCustomVC(const std::shared_ptr<UIViewController>& viewController);
    void pushCustomVC(const std::shared_ptr<UIViewController>& viewController);

    void presentationControllerDidDismiss(UIPresentationController* presentationController) override;
    // Returning none tells UIKit not to adapt, so the style chosen in the options is kept in
    // compact widths, where a popover, for example, would otherwise turn into a sheet or full
    // screen.
    UIModalPresentationStyle adaptivePresentationStyleForPresentationController(UIPresentationController*) override {
        return UIModalPresentationNone;
    }

    void settingsDidSelectRow(const std::string& id, const NSIndexPath& indexPath) override;
    void settingsDidToggleSwitch(const std::string& id, const std::shared_ptr<UISwitch>& toggleSwitch) override;
    void settingsDidSelectOption(const std::string& id, const std::shared_ptr<MQSettingSelection>& selection) override;
    void settingsDidChange() override;
    void settingsDidDismiss() override;

private:
    bool isShowing() const;
    // Held weakly, so the presenter does not keep its host alive; once the host is gone, reports
    // are dropped.
    std::weak_ptr<MQSettingsControllerDelegate> delegate_;
    // If this is null, show() returns without building a screen.
    std::shared_ptr<UIViewController> presentingController_;
    std::vector<std::shared_ptr<MQSettingSection>> data_;
    std::shared_ptr<MQSettingsVC> settingsVC_;
    // Kept after dismissal, which is why isShowing() checks the presentation state and not only
    // the pointer.
    std::shared_ptr<MQSettingsNavController> navigationController_;
};
