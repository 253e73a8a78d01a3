#include "MQAboutVC.h"

#include "MQAboutCells.h"
#include "MQDeviceHelper.h"
#include "MQSquircleViews.h"
#include "MQFrameworkBundle.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSStringFormatting.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>

#include <UIKit/UIAlertController.h>
#include <algorithm>
#include <fstream>
#include <sys/utsname.h>

namespace {

const char* const kText = "MQAboutTableViewTextCell";
const char* const kButton = "MQAboutTableViewButtonCell";
const char* const kMasthead = "MQAboutTableViewMastheadCell";
const char* const kAppLink = "MQAboutTableViewAppLinkCell";
const char* const kFooter = "MQAboutTableViewFooter";

std::string infoValue(const char* key) {
    const Plist* value = NSBundle::mainBundle()->objectForInfoDictionaryKey(key);
    return value ? value->stringValue() : std::string();
}

}  // namespace

MQAboutVC::MQAboutVC() : UITableViewController(UITableViewStyleInsetGrouped) { setTitle(text("ABOUT_TITLE")); }

std::string MQAboutVC::text(const std::string& key) {
    auto bundle = MQFrameworkBundle::bundle();
    return bundle ? bundle->localizedStringForKey(key, "", "MQAboutView") : key;
}

void MQAboutVC::viewDidLoad() {
    UITableViewController::viewDidLoad();
    MQFrameworkBundle::bundle();
    auto table = tableView();
    for (const char* id : {kText, kButton, kMasthead, kAppLink, kFooter})
        table->registerNib(UINib::nibWithNibName(id), id);
    table->setAllowsSelection(false);
    table->setRowHeight(UITableViewAutomaticDimension);
    table->setEstimatedRowHeight(44);
}

void MQAboutVC::applySettings() {
    moreAppsByMarlquin.clear();
    for (auto app : MQAboutViewAppID::allCases()) {
        const auto& excluded = settings->excludedApps;
        if (std::find(excluded.begin(), excluded.end(), app.rawValue()) != excluded.end()) continue;
        if (app == settings->appID) continue;
        moreAppsByMarlquin.push_back(app);
    }
    tableView()->reloadData();
    if (settings->accentColor) view()->setTintColor(settings->accentColor);
}

void MQAboutVC::dismissAboutScreen() {
    if (onDismissAction) onDismissAction();
    std::weak_ptr<UIViewController> weak = sharedController();
    dismissViewControllerAnimated(true, [weak] {
        auto table = std::static_pointer_cast<MQAboutVC>(weak.lock());
        if (!table) return;
        auto completion = std::move(table->onDismissActionCompletion);
        table->onDismissAction = nullptr;
        table->onDismissActionCompletion = nullptr;
        if (completion) completion();
    });
}

bool MQAboutVC::canRate() const {
    const NSURL url = NSURL::URLWithString(rateLink());
    return url.isValid() && UIApplication::sharedApplication()->canOpenURL(url);
}

std::string MQAboutVC::rateLink() const {
    return "itms-apps://" + MQAboutLinks::storeHost + "/app/id" + settings->appID.storeIdentifier() +
           "?action=write-review";
}

std::string MQAboutVC::versionLine() const {
    std::string version = infoValue("CFBundleShortVersionString");
    std::string build = infoValue("CFBundleVersion");
    if (version.empty()) version = "1.0";
    const std::string versionString = build.empty() ? version : NSStringFormat("%@ (%@)", version, build);
    return NSStringFormat("%@ %@", text("VERSION_LABEL"), versionString);
}

std::string MQAboutVC::legalText() const {
    std::string legal = MQAboutLinks::legalNotice;
    if (settings->additionalLegal) legal += "\n\n" + *settings->additionalLegal;
    return legal;
}

void MQAboutVC::composeSupportMail() {
    if (!MFMailComposeViewController::canSendMail()) return;
    auto mail = std::make_shared<MFMailComposeViewController>();
    mail->setSubject("A question about " + settings->longAppName);
    std::string version = infoValue("CFBundleShortVersionString");
    std::string build = infoValue("CFBundleVersion");
    const std::string versionString = build.empty()
                                          ? (version.empty() ? "1.0" : version)
                                          : NSStringFormat("%@ (%@)", version.empty() ? "1.0" : version, build);
    mail->setMessageBody(NSStringFormat("\n\n(Do not edit) My computer: %@ version %@; %@.", settings->longAppName,
                                        versionString, systemDescription()),
                         false);
    mail->setToRecipients({MQAboutLinks::supportEmail});
    mail->setMailComposeDelegate(std::dynamic_pointer_cast<MFMailComposeViewControllerDelegate>(sharedController()));
    presentViewController(mail, true);
}

void MQAboutVC::mailComposeController(MFMailComposeViewController* controller, MFMailComposeResult result, NSErrorPtr) {
    if (!controller) return;
    const std::string told = controller->outcomeText(result);
    // What became of the message is told once the composer has gone.
    std::weak_ptr<UIViewController> weak = sharedController();
    controller->dismissViewControllerAnimated(true, [weak, told] {
        auto self = weak.lock();
        if (!self || told.empty() || self->presentedViewController()) return;
        auto alert = UIAlertController::alertControllerWithTitle("Mail", told, UIAlertControllerStyleAlert);
        alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleCancel, nullptr));
        self->presentViewController(alert, true);
    });
}

std::string MQAboutVC::systemDescription() {
    // The system's own name ("Debian GNU/Linux 12 (bookworm)"), then the kernel and the machine.
    std::string name;
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);)
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            name = line.substr(12);
            name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
        }
    struct utsname u {};
    if (uname(&u) != 0) return name.empty() ? "an unknown system" : name;
    const std::string kernel = std::string(u.sysname) + " " + u.release + " on " + u.machine;
    return name.empty() ? kernel : name + ", " + kernel;
}

long MQAboutVC::kindOfSection(long section) const {
    const auto& sections = settings->visibleSections;
    return section >= 0 && section < long(sections.size()) ? sections[size_t(section)] : -1;
}

long MQAboutVC::numberOfSectionsInTableView(UITableView*) { return long(settings->visibleSections.size()); }

long MQAboutVC::numberOfRowsInSection(UITableView*, long section) {
    switch (kindOfSection(section)) {
    case 0: return 1;
    case 1: return canRate() ? 2 : 0;  // no store to rate in here: the request is not made
    case 2:
    case 3:
    case 5: return 2;
    case 4: return long(moreAppsByMarlquin.size()) + 1;
    case 6: return 1;
    default: return 1;
    }
}

std::string MQAboutVC::identifierForRow(long kind, long row) const {
    switch (kind) {
    case 0: return row == 0 ? kMasthead : "";
    case 1:
    case 2:
    case 3:
    case 5: return row == 0 ? kText : row == 1 ? kButton : "";
    case 4:
        return row < long(moreAppsByMarlquin.size()) ? kAppLink : row == long(moreAppsByMarlquin.size()) ? kButton : "";
    case 6: return row == 0 ? kFooter : "";
    default: return "";
    }
}

void MQAboutVC::configure(UITableViewCell& cell, long kind, long row) {
    auto bundle = MQFrameworkBundle::bundle();
    auto setText = [&](const char* key) {
        if (auto* t = dynamic_cast<MQAboutTableViewTextCell*>(&cell))
            if (auto label = t->bodyText.lock()) label->setText(text(key));
    };
    auto setButton = [&](const char* key, const char* symbol, std::optional<std::string> link,
                         std::function<void()> action = nullptr) {
        auto* b = dynamic_cast<MQAboutTableViewButtonCell*>(&cell);
        if (!b) return;
        if (auto label = b->buttonLabel.lock()) label->setText(text(key));
        if (auto icon = b->buttonIcon.lock()) icon->setImage(UIImage::systemImageNamed(symbol));
        b->link = std::move(link);
        b->action = std::move(action);
    };
    std::weak_ptr<UIViewController> weak = sharedController();
    switch (kind) {
    case 0:
        if (auto* m = dynamic_cast<MQAboutTableViewMastheadCell*>(&cell)) {
            if (auto icon = m->iconImageView.lock()) icon->setImage(UIImage::imageNamed(settings->appIconName, bundle));
            if (auto name = m->appNameLabel.lock()) name->setText(settings->longAppName);
            if (auto version = m->appVersionLabel.lock()) version->setText(versionLine());
        }
        break;
    case 1:
        if (row == 0)
            setText("THANK_YOU_PARAGRAPH");
        else
            setButton("RATE_BUTTON", "star.fill", rateLink());
        break;
    case 2:
        if (row == 0)
            setText("SUPPORT_EMAIL_PARAGRAPH");
        else
            setButton("SUPPORT_EMAIL_BUTTON", "envelope.fill", std::nullopt, [weak] {
                if (auto self = std::static_pointer_cast<MQAboutVC>(weak.lock())) self->composeSupportMail();
            });
        break;
    case 3:
        if (row == 0)
            setText("SUPPORT_FAQ_PARAGRAPH");
        else
            setButton("SUPPORT_FAQ_BUTTON", "link", settings->supportFAQLink);
        break;
    case 4:
        if (row < long(moreAppsByMarlquin.size())) {
            auto* a = dynamic_cast<MQAboutTableViewAppLinkCell*>(&cell);
            if (!a) break;
            const MQAboutViewAppID app = moreAppsByMarlquin[size_t(row)];
            if (auto name = a->appNameLabel.lock()) name->setText(app.displayName());
            if (auto icon = a->iconImageView.lock()) icon->setImage(UIImage::imageNamed(app.iconName(), bundle));
            if (auto blurb = a->appDescriptionLabel.lock()) blurb->setText(text(app.blurbKey()));
            a->link = app.storeLink();
            a->supportedPlatforms = app.platforms();
            a->updatePlatformBadges();
        } else {
            setButton("VISIT_MARLQUIN_BUTTON", "link", MQAboutLinks::website);
        }
        break;
    case 5:
        if (row == 0)
            setText("SUPPORT_NEWSLETTER_PARAGRAPH");
        else
            setButton("SUPPORT_NEWSLETTER_BUTTON", "newspaper.fill", MQAboutLinks::newsletter);
        break;
    case 6:
        if (auto* f = dynamic_cast<MQAboutTableViewFooter*>(&cell))
            if (auto legal = f->legalStatement.lock()) legal->setText(legalText());
        break;
    default: break;
    }
}

UITableViewCellRef MQAboutVC::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    const long kind = kindOfSection(indexPath.section);
    const std::string id = identifierForRow(kind, indexPath.row());
    if (id.empty()) return std::make_shared<UITableViewCell>();
    auto cell = table->dequeueReusableCellWithIdentifier(id, indexPath);
    configure(*cell, kind, indexPath.row());
    return cell;
}

std::optional<CGFloat> MQAboutVC::heightForRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    const long kind = kindOfSection(indexPath.section);
    if (kind == 3 && !settings->supportFAQLink) return 0.0;
    // Rows size themselves: a sizing cell of the row's kind is filled and measured.
    const std::string id = identifierForRow(kind, indexPath.row());
    if (id.empty()) return 44.0;
    auto& sizing = sizingCells_[id];
    if (!sizing)
        for (auto& object : UINib::nibWithNibName(id)->instantiateWithOwner(nullptr))
            if ((sizing = std::dynamic_pointer_cast<MQAboutSizingCell>(object))) break;
    if (!sizing) return 44.0;
    sizing->prepareForReuse();
    configure(*sizing, kind, indexPath.row());
    const CGFloat inset = table->style() == UITableViewStyleInsetGrouped ? 32 : 0;
    return sizing->preferredHeight(table->bounds().size.width - inset);
}

std::optional<std::string> MQAboutVC::titleForHeaderInSection(UITableView*, long section) {
    switch (kindOfSection(section)) {
    case 1: return canRate() ? std::optional(text("THANK_YOU_TITLE")) : std::nullopt;  // no rows, no header
    case 2: return text("SUPPORT_TITLE");
    case 4: return text("MORE_BY_MARLQUIN_TITLE");
    case 6: return text("LEGAL_TITLE");
    default: return std::nullopt;
    }
}

std::optional<CGFloat> MQAboutVC::heightForHeaderInSection(UITableView*, long section) {
    switch (kindOfSection(section)) {
    case 0:
    case 3:
    case 5: return 0.0;
    case 1: return canRate() ? std::nullopt : std::optional(0.0);
    default: return std::nullopt;
    }
}

std::optional<CGFloat> MQAboutVC::heightForFooterInSection(UITableView*, long section) {
    switch (kindOfSection(section)) {
    case 2:
    case 4:
    case 6: return 1.0;
    default: return std::nullopt;
    }
}
