/*
 * Declares the row data, the cell, the list screen and the presenter that a host works with. The
 * host creates the presenter, may adjust its public fields, and calls show(); the presenter then
 * builds the screen and listens to it. Closing travels back up through weak delegate references,
 * from the screen to the presenter and from there to the host. Views and delegates are held weakly
 * and locked at each use, while the presenter owns the screen and its navigation controller as
 * long as the list is up.
 */
#pragma once
// A read-only list of titles over subtitles, with a close button and an
// optional action button that writes an e-mail or opens a website.

#include "MarlquinCommonUI/settings/MQEmailData.h"
#include "MarlquinCommonUI/helpers/MQIconImageView.h"

#include <MessageUI/MFMailComposeViewController.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UITableView.h>
#include <UIKit/UIViewController.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIBarButtonItem;
class UILabel;

struct MQTitleSubtitleData {
    std::string title;
    std::string subtitle;
};

// The title is the text on the action button, the url is what a tap opens; an invalid url makes
// the tap do nothing.
struct MQWebsiteData {
    std::string url;
    std::string title;
};

class MQTitleSubtitleCell : public UITableViewCell {
public:
    using UITableViewCell::UITableViewCell;
    // Owned by the cell's content view, so they are valid only as long as they stay in it.
    std::weak_ptr<UILabel> titleLabel, subtitleLabel;
    void configure(const std::string& title, const std::string& subtitle, CGFloat minimumLineHeight);
    void awakeFromNib() override;
    void traitCollectionDidChange(const UITraitCollection& previous) override;
    void layoutSubviews() override;
    // Height for a cell of this full width, side margins included. The text must be set first,
    // since the labels are measured as they are.
    CGFloat preferredHeight(CGFloat width) const;

private:
    void applyColors();
};

// Told once the screen has been dismissed by its close button; a swipe does not come through here.
class MQTitleSubtitleTableVCDelegate {
public:
    virtual ~MQTitleSubtitleTableVCDelegate() = default;
    virtual void titleSubtitleTableVCDidClose() = 0;
};

// Acts as data source and delegate of its own table, as target of the action button and as
// delegate of the mail composer. The nib builder finds it by casting the owner to this class and
// fills in the three view pointers.
class MQTitleSubtitleTableVC : public UIViewController,
                               public UITableViewDataSource,
                               public UITableViewDelegate,
                               public MQIconImageViewDelegate,
                               public MFMailComposeViewControllerDelegate {
public:
    explicit MQTitleSubtitleTableVC(std::vector<MQTitleSubtitleData> data);

    std::weak_ptr<UITableView> tableView;
    std::weak_ptr<MQIconImageView> actionButton;
    std::weak_ptr<UIView> gradientView;
    // Null when no delegate was set or it has since been destroyed, so callers test the result.
    std::shared_ptr<MQTitleSubtitleTableVCDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQTitleSubtitleTableVCDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UIColor> bgColor;
    // At most one of the two is needed. With neither, the action button is hidden.
    std::optional<MQEmailData> emailDetails;
    std::optional<MQWebsiteData> websiteDetails;
    // Row count and texts are read from here on demand, so a change while the list is shown needs
    // a table reload.
    std::vector<MQTitleSubtitleData> data;
    const std::shared_ptr<UIBarButtonItem>& closeButton();
    void closeButtonTapped();

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void traitCollectionDidChange(const UITraitCollection& previous) override;
    long numberOfRowsInSection(UITableView*, long) override { return long(data.size()); }
    UITableViewCellRef cellForRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    std::optional<CGFloat> heightForRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    void willDisplayCell(UITableView*, UITableViewCell* cell, const NSIndexPath& indexPath) override;
    void didTapIconImageView(MQIconImageView* view) override;
    void mailComposeController(MFMailComposeViewController* controller, MFMailComposeResult result,
                               NSErrorPtr error) override;

private:
    void applyFade();
    void configure(UITableViewCell* cell, const NSIndexPath& indexPath);
    std::weak_ptr<MQTitleSubtitleTableVCDelegate> delegate_;
    std::shared_ptr<UIBarButtonItem> closeButton_;
    // Used only to measure rows and created at the first height query.
    std::shared_ptr<MQTitleSubtitleCell> sizingCell_;
};

class MQTitleSubtitleController;

class MQTitleSubtitleControllerDelegate {
public:
    virtual ~MQTitleSubtitleControllerDelegate() = default;
    virtual void titleSubtitleControllerDidDismiss(MQTitleSubtitleController* controller) = 0;
};

// Must be owned by a shared_ptr, because show() hands out weak references to it. The host has to
// keep that pointer while the list is up; once this object is gone, closing is no longer reported.
class MQTitleSubtitleController : public MQTitleSubtitleTableVCDelegate,
                                  public UIAdaptivePresentationControllerDelegate,
                                  public std::enable_shared_from_this<MQTitleSubtitleController> {
public:
    // The two constructors differ only in the type of the last argument, so a bare std::nullopt is
    // ambiguous; pass an empty optional of the wanted type.
    MQTitleSubtitleController(std::shared_ptr<UIViewController> presentingController,
                              std::vector<MQTitleSubtitleData> data, std::string title,
                              std::optional<MQEmailData> emailDetails);
    MQTitleSubtitleController(std::shared_ptr<UIViewController> presentingController,
                              std::vector<MQTitleSubtitleData> data, std::string title,
                              std::optional<MQWebsiteData> websiteDetails);

    std::shared_ptr<MQTitleSubtitleControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQTitleSubtitleControllerDelegate> d) { delegate_ = std::move(d); }
    std::string title;
    std::optional<MQEmailData> emailDetails;
    std::optional<MQWebsiteData> websiteDetails;
    std::vector<MQTitleSubtitleData> data;
    // May be null; show() then falls back to the system background.
    std::shared_ptr<UIColor> bgColor;
    const std::shared_ptr<MQTitleSubtitleTableVC>& titleSubtitleVC() const { return titleSubtitleVC_; }
    const std::shared_ptr<UINavigationController>& navigationController() const { return navigationController_; }

    /// Builds and presents the list; while a list is still shown nothing happens.
    void show();
    void titleSubtitleTableVCDidClose() override;
    void presentationControllerDidDismiss(UIPresentationController* presentationController) override;
    // Keeps the presentation style as it is in compact widths, where UIKit would otherwise adapt
    // it.
    UIModalPresentationStyle adaptivePresentationStyleForPresentationController(UIPresentationController*) override {
        return UIModalPresentationNone;
    }

private:
    void closed();
    std::weak_ptr<MQTitleSubtitleControllerDelegate> delegate_;
    // Held strongly for this object's whole life, not just while a list is shown. If null, show()
    // does nothing.
    std::shared_ptr<UIViewController> presentingController_;
    std::shared_ptr<MQTitleSubtitleTableVC> titleSubtitleVC_;
    // Doubles as the mark that a list is up: show() refuses to start while it is set, and closed()
    // clears it.
    std::shared_ptr<UINavigationController> navigationController_;
};
