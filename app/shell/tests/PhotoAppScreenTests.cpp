// The template's photo screen: an imported photo is processed in the
// background under an overlay and shown; the size warning, the export
// metadata and the overlay texts by export method.
#include "DemoPhotoAppImageProcessor.h"
#include "WembleTestScreens.h"
#include "LibraryTestSupport.h"
#include "MQPhotoAppViewController.h"
#include "MQProgressOverlay.h"

#include "MarlquinCommonLibrary/iOS/General/MarlquinDeviceAndSystem.h"
#include "MarlquinCommonLibrary/iOS/Controls/MarlquinRotatableView/MarlquinRotatableView.h"

#include <UIKit/UIImageView.h>

namespace {

// Fixture for the photo screen. show() makes a fresh screen as the window's root, and the tests
// then drive it through its own callbacks instead of through a picker or an export sheet.
class PhotoAppScreenTest : public PhoneScreenTest {
protected:
    void TearDown() override {
        // The fixture's own reference to the screen goes first, before the base class takes down
        // what it set up.
        screen.reset();
        // The device profile is set through a static call and would outlast the test. A default
        // one is put back so that the iPhone4,1 profile cannot reach the next test, even when an
        // assertion ends this one early.
        MarlquinDeviceProfile::setCurrent(MarlquinDeviceProfile{});
        PhoneScreenTest::TearDown();
    }
    void show() {
        screen = MQPhotoAppViewController::make();
        window->setRootViewController(screen);
        window->layoutAndDisplay();
    }
    // Counts by dynamic type among the window's direct subviews only. An overlay added inside the
    // screen's own view would not be counted, so a count of 1 also shows where it was put.
    size_t overlays() {
        size_t n = 0;
        for (auto& v : window->subviews()) n += std::dynamic_pointer_cast<MQProgressOverlay>(v) ? 1 : 0;
        return n;
    }
    std::shared_ptr<MQPhotoAppViewController> screen;
};

}  // namespace

TEST_F(PhotoAppScreenTest, AnImportedPhotoIsProcessedUnderAnOverlayAndShown) {
    WEMBLE_REQUIRE_PHOTOS("aloeL.jpg");
    show();
    ASSERT_TRUE(screen->imagePicker);
    ASSERT_TRUE(screen->imageExporter);
    ASSERT_TRUE(std::dynamic_pointer_cast<DemoPhotoAppImageProcessor>(screen->imageProcessorDelegate));
    EXPECT_EQ(screen->currentWheelChoice(), DemoPhotoAppImageProcessor::kTestOpenCV);
    // Nothing has been imported yet, so there is nothing to export.
    EXPECT_FALSE(screen->exportButton->isEnabled());

    auto image = UIImage::imageWithContentsOfFile(photo("aloeL.jpg"));
    ASSERT_TRUE(image);
    // Calls the picker's callback directly, as if the user had just chosen this photo.
    screen->imagePickerDidGetImage(screen->imagePicker.get(), image);
    EXPECT_EQ(overlays(), 1u) << "shown at once over the screen's superview";
    EXPECT_FALSE(screen->view()->isUserInteractionEnabled());
    // Has to come before the wait below, while the overlay is still up.
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("photo-app-processing.png")));
    // The work runs in the background, so the test waits for its visible result: the toggle moving
    // to segment 1, the processed image.
    ASSERT_TRUE(waitFor([&] { return screen->imageToggle->selectedSegmentIndex() == 1; }));
    // Gives the overlay half a second to go away before it is counted again.
    advance(0.5);
    window->layoutAndDisplay();
    EXPECT_EQ(overlays(), 0u);
    EXPECT_TRUE(screen->view()->isUserInteractionEnabled());
    EXPECT_TRUE(screen->exportButton->isEnabled());
    EXPECT_TRUE(screen->imageToggleGroup->isEnabled());
    auto processed = screen->imageProcessorDelegate->processedImage();
    ASSERT_TRUE(processed);
    // Pointers are compared here: the preview and the exporter must get the very image the
    // processor holds, not an equal copy.
    EXPECT_EQ(screen->rotatableView()->imageContents()->image(), processed);
    EXPECT_EQ(screen->getPreviewForImageExporter(screen->imageExporter.get()), processed);
    EXPECT_EQ(screen->getSourceImageSizeForImageExporter(screen->imageExporter.get()).width, processed->size().width);
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("photo-app.png")));

    // The toggle shows the source again, and the result.
    screen->imageToggle->setSelectedSegmentIndex(0);
    // In UIKit, setting the segment from code sends no action, so the handler is called by hand.
    screen->toggleImage(screen->imageToggle.get());
    advance(0.1);  // the preview takes its image on the main queue
    EXPECT_EQ(screen->rotatableView()->imageContents()->image(), image);
    screen->imageToggle->setSelectedSegmentIndex(1);
    screen->toggleImage(screen->imageToggle.get());
    advance(0.1);
    EXPECT_EQ(screen->rotatableView()->imageContents()->image(), processed);
}

TEST_F(PhotoAppScreenTest, SizeWarningsMetadataAndOverlayTexts) {
    WEMBLE_REQUIRE_PHOTOS("aloeL.jpg");
    show();
    // The screen was made before this profile is set, so the answers below show that the limit
    // follows the profile current at the time of the call.
    MarlquinDeviceProfile old;
    old.modelIdentifier = "iPhone4,1";
    MarlquinDeviceProfile::setCurrent(old);
    ASSERT_TRUE(MarlquinDeviceAndSystem::iDeviceIsLessThan5());
    EXPECT_FALSE(screen->shouldWarnForImageSize(nullptr, CGSizeMake(2048, 2048))) << "exactly 4,194,304 pixels";
    // One column more gives 2049 × 2048 = 4,196,352 pixels, just past the older device's limit.
    // The limit itself still passes without a warning.
    EXPECT_TRUE(screen->shouldWarnForImageSize(nullptr, CGSizeMake(2049, 2048)));
    MarlquinDeviceProfile::setCurrent(MarlquinDeviceProfile{});
    EXPECT_FALSE(screen->shouldWarnForImageSize(nullptr, CGSizeMake(2049, 2048)));
    // With the default profile the size refused above is accepted, while 4097 × 4096 = 16,781,312
    // pixels draws the warning.
    EXPECT_TRUE(screen->shouldWarnForImageSize(nullptr, CGSizeMake(4097, 4096)));
    // This number belongs to the sample photo, so another photo would need another value.
    EXPECT_EQ(screen->maxImageSizeForImage(nullptr, UIImage::imageWithContentsOfFile(photo("aloeL.jpg"))), 1282);

    // One row for each export method. A null means that the key must be missing or empty. Methods
    // 3 and 12 fill subject, content and filename, 5 and the tweet fill only the content, and the
    // rest set none of the three.
    struct Case {
        long method;
        const char* subject;
        const char* content;
        const char* filename;
        const char* title;
    } cases[] = {
        {0, nullptr, nullptr, nullptr, "Saving…"},
        {1, nullptr, nullptr, nullptr, "Copying…"},
        {2, nullptr, nullptr, nullptr, "Preparing…"},
        {3, "Made with Marlquin photo app template", MQPhotoAppViewController::kMakersWebAddress,
         "marlquin photo app output", "Preparing…"},
        {5, nullptr, "Made with Marlquin photo app template", nullptr, "Preparing…"},
        {MarlquinImageExporterMethodTweet, nullptr, "Made with Marlquin photo app template", nullptr, "Preparing…"},
        {12, "Made with Marlquin photo app template", MQPhotoAppViewController::kMakersWebAddress,
         "marlquin photo app output", "Preparing…"},
        {9, nullptr, nullptr, nullptr, "Preparing…"},
    };
    for (const Case& c : cases) {
        // A new dictionary for each row, so that a key left by an earlier method cannot pass for
        // this one's.
        Plist metadata = Plist::dictionary();
        screen->setExportMetadata(metadata, nullptr, MarlquinImageExporterMethod(c.method));
        // A missing key reads as an empty string, which lets one comparison serve both filled and
        // null columns.
        auto text = [&](const char* key) {
            const Plist* v = metadata.objectForKey(key);
            return v ? v->stringValue() : std::string();
        };
        EXPECT_EQ(text("subject"), c.subject ? c.subject : "") << c.method;
        EXPECT_EQ(text("content"), c.content ? c.content : "") << c.method;
        EXPECT_EQ(text("filename"), c.filename ? c.filename : "") << c.method;
        EXPECT_EQ(MQPhotoAppViewController::exportingTitle(MarlquinImageExporterMethod(c.method)), c.title) << c.method;
    }
    // Export overlays come and go together.
    screen->imageExporterWillBeginExporting(nullptr, MarlquinImageExporterMethodTweet);
    EXPECT_EQ(overlays(), 1u);
    screen->imageExporterDidFinishExporting(nullptr, MarlquinImageExporterMethodTweet);
    // The overlay is counted only after time has passed for it to leave.
    advance(0.5);
    EXPECT_EQ(overlays(), 0u);
}
