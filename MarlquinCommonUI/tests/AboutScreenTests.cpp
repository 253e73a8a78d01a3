// The about screen: its sections and rows, the rate link, the support mail,
// the two closing roads, rendered off screen in a real window.

#include "CommonUITestSupport.h"
#include "MQAboutCells.h"
#include "MQAboutController.h"
#include "MQAboutVC.h"
#include "MQDeviceHelper.h"
#include "MQSquircleViews.h"
#include "MQViewHelper.h"

#include <Foundation/NSBundle.h>
#include <MessageUI/MFMailComposeViewController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UINavigationController.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/utsname.h>

namespace {

/// The body of a one-part message written in base64 after its blank line.
std::string base64Body(const std::string& message) {
    const size_t start =
        message.find("\r\n\r\n") != std::string::npos ? message.find("\r\n\r\n") + 4 : message.find("\n\n") + 2;
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (size_t i = start; i < message.size(); ++i) {
        const size_t v = alphabet.find(message[i]);
        if (v == std::string::npos) continue;  // line ends and padding
        buffer = (buffer << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

class DismissRecorder : public MQAboutControllerDelegate {
public:
    void willDismissAboutView() override { events.push_back("will"); }
    void didDismissAboutView() override { events.push_back("did"); }
    std::vector<std::string> events;
};

class AboutTest : public CommonUITest {
protected:
    /// The desktop of the tests: its own folders, where a store program opens the store's links.
    void SetUp() override {
        CommonUITest::SetUp();
        for (const char* var : kVariables) {
            const char* v = std::getenv(var);
            saved.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
            setenv(var, (dir + "/xdg/" + var).c_str(), 1);
        }
        store = dir + "/xdg/XDG_DATA_HOME/applications/store.desktop";
        std::filesystem::create_directories(std::filesystem::path(store).parent_path());
        std::ofstream(store) << "[Desktop Entry]\nType=Application\nName=Store\nExec=true %u\n"
                                "MimeType=x-scheme-handler/itms-apps;\n";
    }
    void TearDown() override {
        for (size_t i = 0; i < saved.size(); ++i) {
            if (saved[i])
                setenv(kVariables[i], saved[i]->c_str(), 1);
            else
                unsetenv(kVariables[i]);
        }
        CommonUITest::TearDown();
    }
    static constexpr const char* kVariables[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
                                                 "XDG_DATA_DIRS"};
    std::vector<std::optional<std::string>> saved;
    std::string store;

    std::shared_ptr<MQAboutViewSettings> wembleSettings() {
        auto s = std::make_shared<MQAboutViewSettings>();
        s->longAppName = "Wemble by Marlquin";
        s->shortAppName = "Wemble";
        s->appIconName = "app_icon_wemble";
        s->appID = MQAboutViewAppID::wemble;
        s->accentColor = UIColor::colorWithRed(232 / 255.0, 87 / 255.0, 36 / 255.0, 1);
        s->supportFAQLink = "https://www.marlquin.example/wemble/faq/";
        return s;
    }
    /// Presents the screen over the window's root and returns the table.
    std::shared_ptr<MQAboutVC> present(const std::shared_ptr<MQAboutController>& about) {
        about->showWithPresentingController(controller);
        run(0.6);
        return about->aboutVC();
    }
    void tapRow(const std::shared_ptr<MQAboutVC>& table, NSIndexPath path) {
        auto tv = table->tableView();
        tv->scrollToRowAtIndexPath(path, UITableViewScrollPositionMiddle, false);
        run(0.1);
        CGRect r = tv->convertRectToView(tv->rectForRowAtIndexPath(path), nullptr);
        window->tap(CGPointMake(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2));
        run(0.6);
    }
};

TEST_F(AboutTest, SectionSwitchesEditTheHostsSettings) {
    auto s = std::make_shared<MQAboutViewSettings>();
    EXPECT_EQ(s->visibleSections, (std::vector<long>{0, 1, 2, 3, 4, 5, 6}));
    s->visibleSections = {3, 0, 3, 2};
    s->shouldShowSupportFAQS = false;
    MQAboutController::initWithSettings(s);
    EXPECT_EQ(s->visibleSections, (std::vector<long>{0, 2}));
    auto both = std::make_shared<MQAboutViewSettings>();
    both->shouldShowSupportFAQS = false;
    both->shouldShowSupportEmail = false;
    MQAboutController::initWithSettings(both);
    EXPECT_EQ(both->visibleSections, (std::vector<long>{0, 1, 4, 5, 6}));
    EXPECT_FALSE(MQAboutViewSectionFromRawValue(7));
    EXPECT_FALSE(MQAppPlatformTypeFromRawValue(3));
}

TEST_F(AboutTest, SectionsRowsAndHeaders) {
    showWindow();
    auto settings = wembleSettings();
    settings->visibleSections = {6, 0, 1, 2, 3, 4, 5, 9};
    settings->excludedApps = {0, 42};
    settings->supportFAQLink.reset();
    auto table = present(MQAboutController::initWithSettings(settings));
    ASSERT_TRUE(table);
    auto tv = table->tableView();
    EXPECT_EQ(tv->numberOfSections(), 8);
    const long rows[] = {1, 1, 2, 2, 2, 4 + 1 - 0, 2, 1};  // 6 apps − Wemble − excluded Inkwell = 4, + website
    for (long s = 0; s < 8; ++s) EXPECT_EQ(tv->numberOfRowsInSection(s), rows[s]) << "section " << s;
    EXPECT_EQ(table->titleForHeaderInSection(tv.get(), 0), "Legal");
    EXPECT_EQ(table->titleForHeaderInSection(tv.get(), 2), "Thank You");
    EXPECT_FALSE(table->titleForHeaderInSection(tv.get(), 7)) << "an unknown kind has no header";
    EXPECT_EQ(table->heightForRowAtIndexPath(tv.get(), {4, 0}), 0.0) << "FAQ without a link";
    EXPECT_EQ(table->heightForRowAtIndexPath(tv.get(), {4, 1}), 0.0);
    auto unknown = table->cellForRowAtIndexPath(tv.get(), {7, 0});
    EXPECT_EQ(typeid(*unknown), typeid(UITableViewCell)) << "a plain empty row";
    auto app = std::dynamic_pointer_cast<MQAboutTableViewAppLinkCell>(table->cellForRowAtIndexPath(tv.get(), {5, 0}));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->appNameLabel.lock()->text(), "Tessel");
    EXPECT_EQ(app->link, "itms-apps://apps.marlquin.example/app/id1488000102");
    EXPECT_TRUE(app->macOSBadgeView.lock()->isHidden());
    EXPECT_FALSE(app->iOSBadgeView.lock()->isHidden());
    auto footer = std::dynamic_pointer_cast<MQAboutTableViewFooter>(table->cellForRowAtIndexPath(tv.get(), {0, 0}));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->legalStatement.lock()->text().rfind(MQAboutLinks::legalNotice, 0), 0u);
}

// Where no program opens the store's links, the screen asks for no rating: a button doing nothing
// visible is not offered.
TEST_F(AboutTest, NoRatingRequestWithoutAStore) {
    std::filesystem::remove(store);
    showWindow();
    auto settings = wembleSettings();
    settings->visibleSections = {0, 1, 2};
    auto table = present(MQAboutController::initWithSettings(settings));
    ASSERT_TRUE(table);
    EXPECT_FALSE(table->canRate());
    EXPECT_EQ(table->tableView()->numberOfRowsInSection(1), 0);
    // Nor does its section's header stand above nothing.
    EXPECT_FALSE(table->titleForHeaderInSection(table->tableView().get(), 1));
    EXPECT_EQ(table->heightForHeaderInSection(table->tableView().get(), 1), 0.0);
    EXPECT_EQ(table->tableView()->numberOfRowsInSection(2), 2);
}

TEST_F(AboutTest, RateLinkAndSupportMail) {
    showWindow();
    auto table = present(MQAboutController::initWithSettings(wembleSettings()));
    ASSERT_TRUE(table);
    const size_t before = UIApplication::sharedApplication()->openedURLs().size();
    tapRow(table, {1, 1});
    ASSERT_EQ(UIApplication::sharedApplication()->openedURLs().size(), before + 1);
    EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().back(),
              "itms-apps://apps.marlquin.example/app/id1488000105?action=write-review");
    EXPECT_FALSE(table->tableView()->indexPathForSelectedRow()) << "rows are never selected";

    tapRow(table, {2, 1});
    auto mail = std::dynamic_pointer_cast<MFMailComposeViewController>(MQViewHelper::getTopViewController());
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->subject(), "A question about Wemble by Marlquin");
    EXPECT_EQ(mail->toRecipients(), std::vector<std::string>{MQAboutLinks::supportEmail});
    MFMailComposeViewController::setDraftsDirectory(dir + "/drafts");
    mail->send();
    run(0.6);
    auto eml = NSFileManager::defaultManager().contentsAtPath(mail->messageFilePath());
    ASSERT_TRUE(eml);
    const std::string message = base64Body(std::string(eml->begin(), eml->end()));
    // The computer it runs on, as this system names itself.
    const std::string expected =
        "(Do not edit) My computer: Wemble by Marlquin version 1.0; " + MQAboutVC::systemDescription() + ".";
    EXPECT_NE(message.find(expected), std::string::npos) << message;
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_NE(message.find(std::string(u.sysname) + " " + u.release), std::string::npos) << message;
    // The composer is gone; a notice says where the message is kept.
    auto notice = std::dynamic_pointer_cast<UIAlertController>(MQViewHelper::getTopViewController());
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->message().find(mail->messageFilePath()), std::string::npos) << notice->message();
    EXPECT_EQ(notice->presentingViewController(), table->navigationController()->sharedController().get());
}

TEST_F(AboutTest, DoneAndSwipeReportOncePerRoad) {
    showWindow();
    auto recorder = std::make_shared<DismissRecorder>();
    {
        auto about = MQAboutController::initWithSettings(wembleSettings());
        about->setDelegate(recorder);
        auto table = present(about);
        ASSERT_TRUE(table);
        table->navigationItem()->leftBarButtonItems().front()->performAction();
        EXPECT_EQ(recorder->events, std::vector<std::string>{"will"});
        run(0.6);
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"will", "did"}));
        about->showWithPresentingController(controller);
        run(0.6);
        EXPECT_FALSE(controller->presentedViewController()) << "a controller shows its screen once";
    }
    recorder->events.clear();
    {
        // The host drops its reference at once; the screen keeps the group alive.
        std::weak_ptr<MQAboutController> weak;
        {
            auto about = MQAboutController::initWithSettings(wembleSettings());
            about->setDelegate(recorder);
            weak = about;
            about->showWithPresentingController(controller);
        }
        run(0.6);
        ASSERT_TRUE(weak.lock());
        controller->presentedViewController()->presentationController()->dismissInteractively();
        run(0.6);
        EXPECT_EQ(recorder->events, std::vector<std::string>{"did"});
        EXPECT_FALSE(controller->presentedViewController());
    }
}

TEST_F(AboutTest, RendersMastheadAndRows) {
    showWindow();
    auto settings = wembleSettings();
    settings->appearance = UIUserInterfaceStyleDark;
    auto table = present(MQAboutController::initWithSettings(settings));
    ASSERT_TRUE(table);
    window->layoutAndDisplay();
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("about")));
    auto tv = table->tableView();
    // The masthead's icon: the accent colour at its middle.
    auto masthead = std::dynamic_pointer_cast<MQAboutTableViewMastheadCell>(tv->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(masthead);
    auto icon = masthead->iconImageView.lock();
    CGRect r = icon->convertRectToView(icon->bounds(), nullptr);
    const uint32_t middle = window->colorAtPoint(CGPointMake(r.origin.x + 10, r.origin.y + r.size.height / 2));
    EXPECT_NEAR(int((middle >> 16) & 0xFF), 232, 12);
    EXPECT_NEAR(int((middle >> 8) & 0xFF), 87, 12);
    EXPECT_EQ(masthead->appVersionLabel.lock()->text().rfind("Version ", 0), 0u);
    // A button row's title takes the accent colour.
    auto rate = std::dynamic_pointer_cast<MQAboutTableViewButtonCell>(tv->cellForRowAtIndexPath({1, 1}));
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->buttonLabel.lock()->text(), "Rate and Review");
    EXPECT_TRUE(rate->buttonLabel.lock()->textColor()->isEqual(settings->accentColor));
    tv->scrollToRowAtIndexPath({4, 0}, UITableViewScrollPositionTop, false);
    run(0.1);
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("about-more-apps")));
}

}  // namespace

// A link opens with the desktop's program for its kind of address; where there is none, an alert says so and
// gives the address (the tests' desktop opens store links only, until a browser is added).
TEST_F(AboutTest, LinksOpenWithTheDesktopOrSayNothingCanOpenThem) {
    showWindow();
    auto table = present(MQAboutController::initWithSettings(wembleSettings()));
    ASSERT_TRUE(table);
    auto* app = UIApplication::sharedApplication();
    const long websiteRow = table->tableView()->numberOfRowsInSection(4) - 1;
    struct Case {
        NSIndexPath row;
        std::string address;
        bool opens;
    };
    const std::vector<Case> cases{
        {{4, websiteRow}, MQAboutLinks::website, false},
        {{5, 1}, MQAboutLinks::newsletter, false},
        {{4, 0}, "itms-apps://", true},  // another app of the maker: the store program
    };
    for (const auto& c : cases) {
        const size_t before = app->openedURLs().size();
        tapRow(table, c.row);
        ASSERT_EQ(app->openedURLs().size(), before + 1) << c.address;
        EXPECT_EQ(app->openedURLs().back().rfind(c.address, 0), 0u) << app->openedURLs().back();
        auto notice = std::dynamic_pointer_cast<UIAlertController>(MQViewHelper::getTopViewController());
        EXPECT_EQ(notice != nullptr, !c.opens) << c.address;
        if (!notice) continue;
        EXPECT_EQ(notice->title(), "Cannot Open Link");
        EXPECT_NE(notice->message().find(c.address), std::string::npos) << notice->message();
        notice->dismissViewControllerAnimated(false);
        run(0.3);
    }
    // With a browser on the desktop the website opens in it, without a word.
    std::ofstream(std::filesystem::path(store).parent_path() / "browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Browser\nExec=true %u\nMimeType=x-scheme-handler/https;\n";
    tapRow(table, {4, websiteRow});
    EXPECT_EQ(app->openedURLs().back(), MQAboutLinks::website);
    EXPECT_FALSE(std::dynamic_pointer_cast<UIAlertController>(MQViewHelper::getTopViewController()));
}
