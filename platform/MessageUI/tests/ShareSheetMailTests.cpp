// The share sheet's Mail: the composer opens with the sheet's file attached;
// Send hands the .eml to the desktop's opener (a stand-in on PATH that notes
// what it was given), and only that counts as done. Without an opener the
// draft's place is told and the activity is not done.

#include <MessageUI/MFMailComposeViewController.h>

#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSData.h>
#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIWindow.h>

#include <gtest/gtest.h>

#include "../../../cmake/WembleTestProgram.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readMailText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ShareSheetMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("wemble-share-mail-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        MFMailComposeViewController::setDraftsDirectory((dir / "drafts").string());
        // The desktop's opener: notes the file it was asked to open.
        const std::string note = (dir / "opened").string();
        std::ofstream(dir / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << note << ".part\" && mv \""
                                                << note << ".part\" \"" << note << "\"\n";
        fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", ((dir / "bin").string() + ":" + oldPath).c_str(), 1);
        MFMailComposeViewControllerInstallShareSheetMail();
        window = std::make_shared<UIWindow>();
        window->makeKeyAndVisible();
        root = std::make_shared<UIViewController>();
        window->setRootViewController(root);
        NSData png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};
        ASSERT_TRUE(NSDataWriteToFile(png, (dir / "drawing.png").string()));
    }
    void TearDown() override {
        UIActivityViewController::installService(UIActivityTypeMail, {});
        UIApplication::sharedApplication()->setOpensURLsExternally(false);
        setenv("PATH", oldPath.c_str(), 1);
        MFMailComposeViewController::setDraftsDirectory("");
        root.reset();
        window.reset();
        fs::remove_all(dir);
    }

    fs::path dir;
    std::string oldPath;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root;
};

}  // namespace

TEST_F(ShareSheetMailTest, SendHandsTheMessageToTheMailProgramAndADraftAloneIsNotDone) {
    for (bool desktop : {true, false}) {
        SCOPED_TRACE(desktop ? "with the desktop's opener" : "without it");
        UIApplication::sharedApplication()->setOpensURLsExternally(desktop);
        fs::remove(dir / "opened");
        auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityViewController::Item>{
            {nullptr, nullptr, std::make_shared<NSURL>(NSURL::fileURLWithPath((dir / "drawing.png").string()))}});
        std::optional<bool> outcome;
        sheet->setCompletionWithItemsHandler([&](const std::string& type, bool completed, const auto&) {
            EXPECT_EQ(type, UIActivityTypeMail);
            outcome = completed;
        });
        root->presentViewController(sheet, false);
        EXPECT_EQ(sheet->titleForActivityType(UIActivityTypeMail), "Mail");
        ASSERT_TRUE(sheet->performActivity(UIActivityTypeMail));
        NSRunLoop::mainRunLoop()->runUntilIdle();

        // The composer replaced the sheet, with the file attached; nothing is reported before Send.
        auto composer = std::dynamic_pointer_cast<MFMailComposeViewController>(root->presentedViewController());
        ASSERT_TRUE(composer);
        EXPECT_EQ(composer->attachmentCount(), 1u);
        EXPECT_FALSE(outcome);
        composer->send();
        ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return outcome.has_value(); }, 10));
        EXPECT_EQ(*outcome, desktop);
        const fs::path eml = composer->messageFilePath();
        ASSERT_TRUE(fs::exists(eml));
        if (desktop) {
            // The opener runs as its own process: wait for its note (bounded).
            for (int i = 0; i < 500 && !fs::exists(dir / "opened"); ++i) usleep(10000);
            ASSERT_TRUE(fs::exists(dir / "opened"));
            EXPECT_EQ(readMailText(dir / "opened"), eml.string());
            EXPECT_FALSE(sheet->activityError());
            EXPECT_NE(sheet->activityNotice().find(eml.string()), std::string::npos) << sheet->activityNotice();
        } else {
            ASSERT_TRUE(sheet->activityError());
            EXPECT_NE(sheet->activityError()->localizedDescription.find(eml.string()), std::string::npos);
        }
        // The message carries the picture's own bytes as a PNG attachment.
        const std::string text = readMailText(eml);
        EXPECT_NE(text.find("Content-Type: image/png"), std::string::npos);
        EXPECT_NE(text.find("drawing.png"), std::string::npos);
        while (root->presentedViewController()) {
            root->dismissViewControllerAnimated(false);
            NSRunLoop::mainRunLoop()->runUntilIdle();
        }
    }
}
