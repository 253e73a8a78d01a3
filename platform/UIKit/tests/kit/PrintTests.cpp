// Printing on a computer without a printer: the printed image becomes a PDF
// page, read back with poppler's tools (run with a fixed argument vector), and
// the panel closes with the "not available" outcome.

#include "KitTestSupport.h"
#include "WembleTestScreens.h"
#include "../../../../cmake/WembleTestProgram.h"

#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSFileManager.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIPrintInteractionController.h>
#include <UIKit/UIViewController.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A 300 × 150 picture: red left half, blue right half.
UIImageRef twoColourImage() {
    // Opaque and at scale 1, so the 300 × 150 points are exactly 300 × 150 pixels, the size looked
    // for later in the PDF.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(300, 150), true, 1);
    auto c = UIGraphicsGetCurrentContext();
    CGContextSetFillColorWithColor(c, UIColor::redColor()->CGColor());
    CGContextFillRect(c, CGRectMake(0, 0, 150, 150));
    CGContextSetFillColorWithColor(c, UIColor::blueColor()->CGColor());
    CGContextFillRect(c, CGRectMake(150, 0, 150, 150));
    // The image has to be taken while its context is still current, before the context is ended.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

class PrintTest : public KitSheetTest {
protected:
    PrintTest() : KitSheetTest("wemble-print-") {}
};

}  // namespace

TEST_F(PrintTest, AnImagePrintsAsAPdfPageAndWithoutAPrinterIsNotAvailable) {
    EXPECT_FALSE(UIPrintInteractionController::isPrintingAvailable());
    auto printer = UIPrintInteractionController::make();
    printer->setPrintingItem(twoColourImage());
    printer->setJobName("Two colours");
    int calls = 0;
    // Starts as true so that the false expected at the end can only have come from the handler.
    bool completed = true;
    NSErrorPtr error;
    // Presenting succeeds even though no printer is available: the panel opens, and the outcome
    // reaches the handler only when the panel is closed.
    ASSERT_TRUE(printer->presentAnimated(false, [&](UIPrintInteractionController*, bool done, NSErrorPtr e) {
        ++calls;
        completed = done;
        error = e;
    }));
    drain();
    ASSERT_TRUE(printer->panel());
    EXPECT_TRUE(printer->printerName().empty());
    fs::path pdf = printer->lastPDFPath();
    // The file is named after the job, so "Two colours" becomes "Two colours.pdf" in the Printouts
    // folder.
    EXPECT_EQ(pdf, fs::path(NSDocumentsDirectory()) / "Printouts" / "Two colours.pdf");
    ASSERT_TRUE(fs::exists(pdf));
    window->layoutAndDisplay();
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("print-panel.png")));
    // The panel says where the PDF is (its name and its whole folder), wholly above the edge the window shows.
    std::shared_ptr<UILabel> info;
    // Looks only at the panel's direct subviews for a label with the quoted file name followed by
    // the folder; without a match info stays null and the test stops at the assertion below.
    for (const auto& v : printer->panel()->view()->subviews())
        if (auto l = std::dynamic_pointer_cast<UILabel>(v);
            l && l->text().find("\u201C" + pdf.filename().string() + "\u201D in " + pdf.parent_path().string()) !=
                     std::string::npos)
            info = l;
    ASSERT_TRUE(info);
    // The label's bounds are in its own coordinates, so they are converted before being compared
    // with the window's height less its bottom inset.
    const CGRect shown = info->convertRectToView(info->bounds(), window.get());
    EXPECT_LE(CGRectGetMaxY(shown), window->bounds().size.height - window->safeAreaInsets().bottom);
    // With a height limit of 1e6 the label reports what its whole text needs at its present width;
    // a smaller label would cut lines off.
    EXPECT_GE(info->bounds().size.height, info->sizeThatFits(CGSizeMake(info->bounds().size.width, 1e6)).height);

    // The page holds the image at its full resolution.
    ASSERT_EQ(wembleRunProgram({"pdfimages", "-list", pdf.string()}, dir / "images.txt"), 0);
    std::ifstream list(dir / "images.txt");
    std::string header, rule, row;
    // The listing starts with a line of column titles and a line of dashes, so the third line
    // describes the first image.
    std::getline(list, header);
    std::getline(list, rule);
    std::getline(list, row);
    std::istringstream fields(row);
    std::string page, num, type;
    int width = 0, height = 0;
    // Only the first five columns are read. Width and height start at 0, so a missing or malformed
    // row fails the checks below.
    fields >> page >> num >> type >> width >> height;
    EXPECT_EQ(page, "1");
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 150);

    // Rendered back: a landscape page, white margins, red left and blue right.
    ASSERT_EQ(wembleRunProgram({"pdftoppm", "-r", "36", "-png", "-singlefile", pdf.string(), (dir / "page").string()},
                               dir / "pdftoppm.txt"),
              0);
    // With -singlefile the tool adds .png to the given root but no page number, hence page.png.
    auto rendered = UIImage::imageWithContentsOfFile((dir / "page.png").string());
    ASSERT_TRUE(rendered);
    auto rgba = CGImageCopyRGBA(rendered->CGImage());
    int w = int(CGImageGetWidth(rendered->CGImage())), h = int(CGImageGetHeight(rendered->CGImage()));
    EXPECT_GT(w, h);
    // Reads four bytes a pixel from tightly packed rows and drops the alpha, so the bytes 255, 0,
    // 0, 255 come out as 0xFF0000.
    auto at = [&](int x, int y) {
        const uint8_t* p = rgba.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    // At 36 dots per inch a pixel is two points, so this one lies about 8 points in from the
    // corner, within the margin.
    EXPECT_EQ(at(4, 4), 0xFFFFFFu);
    // A quarter and three quarters of the way across, at half height, lie well inside each half,
    // away from the seam at w / 2 and from the margins, so the colours can be compared exactly.
    EXPECT_EQ(at(w / 4, h / 2), 0xFF0000u);
    EXPECT_EQ(at(3 * w / 4, h / 2), 0x0000FFu);

    // Close: once, not completed, "not available"; the PDF stays for the user.
    printer->cancel();
    drain();
    // A second cancel after the first has run its course must not call the handler again, so calls
    // stays at 1.
    printer->cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(completed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, UIPrintErrorDomain);
    EXPECT_EQ(error->code, UIPrintingNotAvailableError);
    EXPECT_FALSE(printer->panel());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(fs::exists(pdf));
}

TEST_F(PrintTest, PrintabilityAndNothingToPrint) {
    auto png = twoColourImage();
    // Just the header line of a PDF with no body: the check accepts data by how it begins, not by
    // whether it is a complete document.
    NSData pdfBytes{'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'};
    NSData junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_TRUE(UIPrintInteractionController::canPrintData(pdfBytes));
    EXPECT_FALSE(UIPrintInteractionController::canPrintData(junk));
    EXPECT_FALSE(UIPrintInteractionController::canPrintURL(NSURL::fileURLWithPath((dir / "missing.png").string())));

    // Pairs an item that cannot be printed with the error code expected for it; std::monostate
    // stands for no item at all.
    struct Case {
        UIPrintingItem item;
        long code;
    } cases[] = {{std::monostate{}, UIPrintNoContentError}, {junk, UIPrintUnknownImageFormatError}};
    for (auto& c : cases) {
        // A new controller for each case, so nothing carries over from the one before.
        auto printer = UIPrintInteractionController::make();
        printer->setPrintingItem(c.item);
        int calls = 0;
        long code = 0;
        // A refused presentation returns false and still reports through the handler, with the
        // reason in the error.
        EXPECT_FALSE(printer->presentAnimated(false, [&](UIPrintInteractionController*, bool done, NSErrorPtr e) {
            ++calls;
            EXPECT_FALSE(done);
            code = e ? e->code : 0;
        }));
        // Must stay inside the loop body: the handler writes to calls and code by reference, and
        // both end with this iteration.
        drain();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(code, c.code);
        EXPECT_FALSE(printer->panel());
    }
}
