#pragma once
// The about screen: masthead, thank-you and rate link, support mail, FAQ,
// the maker's other apps, newsletter and legal footer, in the order the
// host's settings list them. Texts come from the framework's "MQAboutView" table.

#include "MQAboutController.h"

#include <MessageUI/MFMailComposeViewController.h>
#include <UIKit/UITableViewController.h>

#include <functional>

class MQAboutSizingCell;

class MQAboutVC : public UITableViewController, public MFMailComposeViewControllerDelegate {
public:
    MQAboutVC();

    std::shared_ptr<MQAboutViewSettings> settings = std::make_shared<MQAboutViewSettings>();
    std::function<void()> onDismissAction;
    std::function<void()> onDismissActionCompletion;
    std::vector<MQAboutViewAppID> moreAppsByMarlquin;

    /// Builds the other-apps list, reloads the table and tints the view.
    void applySettings();
    /// The Done button's action.
    void dismissAboutScreen();
    void composeSupportMail();
    /// The write-review link of the host app's store entry.
    std::string rateLink() const;
    /// Whether a program here opens the store link (the rating request is offered only then).
    bool canRate() const;
    /// "Version 2.1 (45)"-style masthead line.
    std::string versionLine() const;
    std::string legalText() const;

    void viewDidLoad() override;
    long numberOfSectionsInTableView(UITableView*) override;
    long numberOfRowsInSection(UITableView*, long section) override;
    UITableViewCellRef cellForRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    std::optional<CGFloat> heightForRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(UITableView*, long section) override;
    std::optional<CGFloat> heightForHeaderInSection(UITableView*, long section) override;
    std::optional<CGFloat> heightForFooterInSection(UITableView*, long section) override;
    /// The system the program runs on, as the support mail names it: its name, kernel and machine.
    static std::string systemDescription();
    void mailComposeController(MFMailComposeViewController* controller, MFMailComposeResult result,
                               NSErrorPtr error) override;

    /// A text of the "MQAboutView" table (its key when missing).
    static std::string text(const std::string& key);

private:
    long kindOfSection(long section) const;
    /// Fills a row's cell; nullptr for rows the table does not know.
    void configure(UITableViewCell& cell, long kind, long row);
    std::string identifierForRow(long kind, long row) const;
    std::map<std::string, std::shared_ptr<MQAboutSizingCell>> sizingCells_;
};
