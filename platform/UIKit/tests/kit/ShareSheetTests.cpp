// The share sheet driven through its buttons: what each kind of item is
// offered, Copy's result on the pasteboard, Print on a computer without a
// printer (the kept printout named as the file it prints), and a failing activity told in an alert and reported not completed.

#include "KitTestSupport.h"

#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSData.h>
#include <Foundation/NSFileManager.h>
#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UIPrintInteractionController.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Item = UIActivityViewController::Item;

UIImageRef greenImage(int w, int h) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), UIColor::greenColor()->CGColor());
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, w, h));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

class ShareSheetTest : public KitSheetTest {
protected:
    ShareSheetTest() : KitSheetTest("wemble-share-") {}
    void SetUp() override {
        KitSheetTest::SetUp();
        const NSData png = UIImagePNGRepresentation(greenImage(40, 30));
        ASSERT_TRUE(NSDataWriteToFile(png, (dir / "drawing.png").string()));
        ASSERT_TRUE(NSDataWriteToFile(NSData{'x'}, (dir / "clip.mov").string()));
        ASSERT_TRUE(NSDataWriteToFile(NSData{'%', 'P', 'D', 'F'}, (dir / "page.pdf").string()));
    }
    void TearDown() override {
        UIActivityViewController::installService("test.failing", {});
        KitSheetTest::TearDown();
    }
    Item file(const char* name) const {
        return {nullptr, nullptr, std::make_shared<NSURL>(NSURL::fileURLWithPath((dir / name).string()))};
    }
    // Presents a sheet and records its outcome.
    std::shared_ptr<UIActivityViewController> present(std::vector<Item> items) {
        auto sheet = std::make_shared<UIActivityViewController>(std::move(items));
        sheet->setCompletionWithItemsHandler(
            [this](const std::string& type, bool completed, const auto&) { outcomes.emplace_back(type, completed); });
        root->presentViewController(sheet, false);
        drain();
        window->layoutAndDisplay();
        return sheet;
    }
    // Taps the sheet's button of that title as a person would; false when there is none.
    bool tapButton(const std::shared_ptr<UIActivityViewController>& sheet, const std::string& title) {
        for (const auto& v : sheet->view()->subviews()) {
            auto button = std::dynamic_pointer_cast<UIButton>(v);
            if (!button || button->currentTitle() != title) continue;
            const CGRect f = button->frame();
            window->tap(
                sheet->view()->convertPointToView(CGPointMake(CGRectGetMidX(f), CGRectGetMidY(f)), window.get()));
            drain();
            return true;
        }
        return false;
    }
    static std::vector<std::string> titles(const std::shared_ptr<UIActivityViewController>& sheet) {
        std::vector<std::string> out;
        for (const auto& v : sheet->view()->subviews())
            if (auto button = std::dynamic_pointer_cast<UIButton>(v)) out.push_back(button->currentTitle());
        return out;
    }

    std::vector<std::pair<std::string, bool>> outcomes;
};

}  // namespace

TEST_F(ShareSheetTest, EachKindIsOfferedWhatFitsIt) {
    // UIKit's own activities; saving and mail come from the layers that install them.
    struct Case {
        std::vector<Item> items;
        std::vector<std::string> buttons;
    };
    const std::vector<Case> cases{
        {{{std::make_shared<std::string>("hello"), nullptr, nullptr}}, {"Copy", "Cancel"}},
        {{{nullptr, greenImage(10, 10), nullptr}}, {"Copy", "Print", "Cancel"}},
        {{file("drawing.png")}, {"Copy", "Print", "Cancel"}},
        {{file("page.pdf")}, {"Copy", "Print", "Cancel"}},
        {{file("clip.mov")}, {"Copy", "Cancel"}},
        {{file("clip.mov"), file("drawing.png")}, {"Copy", "Cancel"}},
        {{}, {"Cancel"}},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        auto sheet = present(cases[n].items);
        EXPECT_EQ(titles(sheet), cases[n].buttons) << "case " << n;
        EXPECT_FALSE(sheet->performActivity(UIActivityTypeSaveToCameraRoll)) << "case " << n;
        EXPECT_TRUE(tapButton(sheet, "Cancel"));
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
    EXPECT_EQ(outcomes.size(), cases.size());
    for (const auto& o : outcomes) EXPECT_EQ(o, std::make_pair(std::string(), false));

    // Excluded activities are not offered.
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<Item>{file("drawing.png")});
    sheet->setExcludedActivityTypes({UIActivityTypePrint});
    EXPECT_EQ(sheet->availableActivityTypes(), std::vector<std::string>{UIActivityTypeCopyToPasteboard});
}

TEST_F(ShareSheetTest, CopyPutsTheDecodedPictureOnThePasteboard) {
    auto sheet = present({file("drawing.png")});
    ASSERT_TRUE(tapButton(sheet, "Copy"));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], std::make_pair(UIActivityTypeCopyToPasteboard, true));
    auto copied = UIPasteboard::generalPasteboard()->image();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->size().width, 40);
    EXPECT_EQ(copied->size().height, 30);
    // The sheet is gone and a notice, up until it is closed, says what was copied.
    auto notice = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title(), "Copy");
    EXPECT_EQ(notice->message(), "The picture of \u201Cdrawing.png\u201D is on the clipboard.");
    EXPECT_EQ(sheet->activityNotice(), notice->message());
    root->dismissViewControllerAnimated(false);
    drain();

    // An animated GIF goes on as its own bytes, every frame kept (a decoded picture would be the first only).
    const NSData twoFrames{0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x04, 0x00, 0x03, 0x00, 0xf0, 0x00, 0x00, 0xff,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21,
                           0xff, 0x0b, 0x4e, 0x45, 0x54, 0x53, 0x43, 0x41, 0x50, 0x45, 0x32, 0x2e, 0x30, 0x03,
                           0x01, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03, 0x00, 0x00,
                           0x02, 0x03, 0x84, 0x8f, 0x56, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x2c, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0xff, 0x00,
                           0x00, 0x00, 0x02, 0x03, 0x84, 0x8f, 0x56, 0x00, 0x3b};
    ASSERT_TRUE(NSDataWriteToFile(twoFrames, (dir / "loop.gif").string()));
    sheet = present({file("loop.gif")});
    ASSERT_TRUE(tapButton(sheet, "Copy"));
    EXPECT_EQ(UIPasteboard::generalPasteboard()->dataForPasteboardType("com.compuserve.gif"),
              std::optional<NSData>(twoFrames));
    auto pasted = UIPasteboard::generalPasteboard()->image();
    ASSERT_TRUE(pasted) << "pasted in the program, it is a picture";
    EXPECT_EQ(pasted->size().width, 4);
    notice = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message(), "The picture of \u201Cloop.gif\u201D is on the clipboard.");
    root->dismissViewControllerAnimated(false);
    drain();

    // A movie goes on as a file, kept in the pasteboard's own folder: a paste finds it after the
    // app's temporary file is gone. The next copy's file replaces it there.
    sheet = present({file("clip.mov")});
    ASSERT_TRUE(tapButton(sheet, "Copy"));
    const auto* pb = UIPasteboard::generalPasteboard();
    ASSERT_EQ(pb->URLs().size(), 1u);
    const fs::path kept = pb->URLs().front().path();
    EXPECT_EQ(kept.parent_path(),
              fs::path(NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory::Library).front()) / "Clipboard");
    EXPECT_EQ(kept.filename(), "clip.mov");
    EXPECT_EQ(pb->string(), std::optional<std::string>(pb->URLs().front().absoluteString()));
    const auto bytes = NSDataContentsOfFile((dir / "clip.mov").string());
    fs::remove(dir / "clip.mov");
    EXPECT_EQ(NSDataContentsOfFile(kept.string()), bytes);
    // The notice names where the kept file is.
    notice = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->message().find(kept.string()), std::string::npos) << notice->message();
    root->dismissViewControllerAnimated(false);
    drain();
    ASSERT_TRUE(NSDataWriteToFile(NSData{'y'}, (dir / "other.mov").string()));
    sheet = present({file("other.mov")});
    ASSERT_TRUE(tapButton(sheet, "Copy"));
    EXPECT_FALSE(fs::exists(kept));
    ASSERT_EQ(pb->URLs().size(), 1u);
    EXPECT_EQ(fs::path(pb->URLs().front().path()).filename(), "other.mov");
}

// Escape (which closes a sheet as a swipe down does) is the sheet's Cancel: the host hears it once.
TEST_F(ShareSheetTest, ClosedWithoutItsButtonsTheSheetReportsACancel) {
    auto sheet = present({file("drawing.png")});
    sheet->presentationController()->dismissInteractively();
    drain();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], std::make_pair(std::string(), false));

    // Its own buttons report once, not a second time as it goes.
    sheet = present({file("drawing.png")});
    ASSERT_TRUE(tapButton(sheet, "Cancel"));
    EXPECT_EQ(outcomes.size(), 2u);

    // The print panel closed the same way is its Close: the PDF is kept and the sheet reports.
    sheet = present({file("drawing.png")});
    ASSERT_TRUE(tapButton(sheet, "Print"));
    auto printer = UIPrintInteractionController::sharedPrintController();
    ASSERT_TRUE(printer->panel());
    printer->panel()->presentationController()->dismissInteractively();
    drain();
    EXPECT_FALSE(printer->panel());
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[2], std::make_pair(UIActivityTypePrint, false));
    EXPECT_TRUE(fs::exists(printer->lastPDFPath()));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(ShareSheetTest, PrintWithoutAPrinterIsNotReportedAsDone) {
    auto sheet = present({file("drawing.png")});
    ASSERT_TRUE(tapButton(sheet, "Print"));
    // The print panel replaced the sheet and says there is no printer.
    auto printer = UIPrintInteractionController::sharedPrintController();
    ASSERT_TRUE(printer->panel());
    EXPECT_EQ(root->presentedViewController(), printer->panel());
    EXPECT_TRUE(printer->printerName().empty());
    EXPECT_TRUE(outcomes.empty());
    printer->cancel();  // the panel's only way out without a printer
    drain();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], std::make_pair(UIActivityTypePrint, false));
    ASSERT_TRUE(sheet->activityError());
    EXPECT_EQ(sheet->activityError()->code, UIPrintingNotAvailableError);
    EXPECT_TRUE(fs::exists(printer->lastPDFPath()));
    EXPECT_EQ(fs::path(printer->lastPDFPath()).filename(), "drawing.pdf") << "named as the picture it prints";

    // A picture without a file takes no name from the printout before it.
    sheet = present({Item{nullptr, greenImage(20, 20), nullptr}});
    ASSERT_TRUE(tapButton(sheet, "Print"));
    ASSERT_TRUE(printer->panel());
    EXPECT_EQ(fs::path(printer->lastPDFPath()).filename(), "Printout.pdf");
    printer->cancel();
    drain();
}

TEST_F(ShareSheetTest, AFailedActivityIsToldAndNotCompleted) {
    int runs = 0;
    UIActivityViewController::installService(
        "test.failing",
        {[](const std::vector<Item>&) { return std::string("Fail"); },
         [&runs](const std::vector<Item>&, const std::shared_ptr<UIViewController>& presenter,
                 UIActivityViewController::Done done) {
             ++runs;
             // The sheet is gone before the work starts; the work is shown over its presenter.
             EXPECT_EQ(presenter->presentedViewController(), nullptr);
             done(false, NSError::make(UIActivityErrorDomain, UIActivityErrorWriteFailed, "The disk is full."));
         }});
    auto sheet = present({file("drawing.png")});
    ASSERT_TRUE(sheet->performActivity("test.failing"));
    drain();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], std::make_pair(std::string("test.failing"), false));
    auto alert = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "The disk is full.");
}
