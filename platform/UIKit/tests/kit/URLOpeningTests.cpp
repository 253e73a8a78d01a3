// Which URLs the application can open: the desktop's registered scheme
// handlers, read from a private set of XDG folders.

#include "KitTestSupport.h"

#include <QuartzCore/CATransaction.h>
#include <UIKit/UIApplication.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class URLOpeningTest : public KitTest {
protected:
    void setEnvironment() override {
        root = fs::temp_directory_path() / ("wemble-xdg-" + std::to_string(::getpid()));
        for (const char* var : kVariables) {
            const char* v = std::getenv(var);
            saved.emplace_back(v ? v : "");
        }
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root / "etc").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "share").c_str(), 1);
    }
    void SetUp() override {
        KitTest::SetUp();
        app("share", "browser.desktop", "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
        app("share", "mail.desktop", "MimeType=x-scheme-handler/mailto;\n");
        app("share", "gone.desktop", "Hidden=true\nMimeType=x-scheme-handler/gone;\n");
        app("data", "notes.desktop", "MimeType=x-scheme-handler/notes\n");
        write(root / "config" / "mimeapps.list",
              "[Default Applications]\nx-scheme-handler/fb=social.desktop\n"
              "x-scheme-handler/geo=maps.desktop;browser.desktop;\n"
              "[Removed Associations]\nx-scheme-handler/mailto=mail.desktop;\n");
        write(root / "etc" / "mimeapps.list", "[Added Associations]\nx-scheme-handler/music=browser.desktop;\n");
    }
    void TearDown() override {
        // Back to the earlier folders, in place: an empty variable means the default ones.
        for (size_t i = 0; i < saved.size(); ++i) setenv(kVariables[i], saved[i].c_str(), 1);
        fs::remove_all(root);
        KitTest::TearDown();
    }
    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    void app(const char* dataDir, const std::string& id, const std::string& lines) {
        write(root / dataDir / "applications" / id,
              "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=true %u\n" + lines);
    }
    static constexpr const char* kVariables[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
                                                 "XDG_DATA_DIRS"};
    fs::path root;
    std::vector<std::string> saved;
};

}  // namespace

TEST_F(URLOpeningTest, CanOpenAnswersFromTheRegisteredSchemeHandlers) {
    struct Case {
        const char* url;
        bool can;
    } cases[] = {
        {"https://example.org/help", true},     // declared by the browser's desktop file
        {"HTTP://example.org", true},           // schemes compare without case
        {"mailto:someone@example.org", false},  // the user removed the association
        {"fb://profile", false},                // the default names an application that is not installed
        {"geo:52.1,4.3", true},                 // the next default is installed
        {"notes://today", true},                // an application in the user's own data folder
        {"music:track", true},                  // an added association of the system config
        {"gone:x", false},                      // a hidden desktop file
        {"ftp://example.org", false},           // nothing registered
        {"app-settings:", true},                // the app's own settings
        {"https://example.org/a\nb", false},    // not one plain argument for the opener
    };
    auto* app = UIApplication::sharedApplication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(app->canOpenURL(NSURL::URLWithString(c.url)), c.can);
    }
}

TEST_F(URLOpeningTest, OpenURLRecordsAndReportsWhetherItWasHandled) {
    auto* app = UIApplication::sharedApplication();
    ASSERT_FALSE(app->opensURLsExternally());  // tests never start the desktop's opener
    size_t before = app->openedURLs().size();
    std::vector<bool> results;
    for (auto url : {"https://example.org/help", "fb://profile", "app-settings:", "ftp://example.org"})
        app->openURL(NSURL::URLWithString(url), Plist::dictionary(), [&](bool ok) { results.push_back(ok); });
    Plist universal = Plist::dictionary();
    universal.setObject(Plist(true), UIApplicationOpenURLOptionUniversalLinksOnly);
    app->openURL(NSURL::URLWithString("https://example.org/app"), universal, [&](bool ok) { results.push_back(ok); });
    CATransaction::flush();
    EXPECT_EQ(results, (std::vector<bool>{true, false, true, false, false}));
    ASSERT_EQ(app->openedURLs().size(), before + 5);
    EXPECT_EQ(app->openedURLs()[before], "https://example.org/help");
}
