// The export sheet: its size rule, icons and methods, each export's single
// outcome, and the files it writes read back with real readers (exiv2,
// python's mail parser, poppler's tools).

#include "SheetsTestSupport.h"
#include "WembleTestScreens.h"
#include "../../cmake/WembleTestProgram.h"

#include "MQIconActionSheetImageSettingsViewController.h"
#include "MQActionSheetToolbar.h"
#include "MarlquinImageExporter.h"

#include <CoreGraphics/CGImage.h>
#include <Foundation/NSData.h>
#include <Dispatch/NSThread.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHFetchOptions.h>
#include <Photos/PHImageManager.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UIPrintInteractionController.h>
#include <UIKit/UISegmentedControl.h>

#include <exiv2/exiv2.hpp>

#include <fstream>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte. A file that cannot be opened yields an empty string, so a caller
// sees its text search fail.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A w × h picture: red, with a blue right half.
UIImageRef picture(double w, double h) {
    // Scale 1 makes one point one pixel, so pixel positions and CGImage sizes in the tests equal w
    // and h. The blue is painted over the right half of a full red fill.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    auto c = UIGraphicsGetCurrentContext();
    CGContextSetFillColorWithColor(c, UIColor::redColor()->CGColor());
    CGContextFillRect(c, CGRectMake(0, 0, w, h));
    CGContextSetFillColorWithColor(c, UIColor::blueColor()->CGColor());
    CGContextFillRect(c, CGRectMake(w / 2, 0, w / 2, h));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

using sheetstest::pixel;

// A client that records what it is asked and answers with `answer` (or not at all).
class Client : public MarlquinImageExporterDelegate {
public:
    // With answers set, the image is handed over inside this very call; otherwise the exporter is
    // left waiting, which lets a test look at an export in progress, time it out or abort it. A
    // null answer stands for a client with no image.
    void getExportImageForImageExporter(MarlquinImageExporter* e, MarlquinImageExporterMethod m) override {
        asked.push_back(m);
        if (answers) e->exportImageIsReady(answer);
    }
    void imageExporterWillBeginExporting(MarlquinImageExporter*, MarlquinImageExporterMethod) override { ++began; }
    void imageExporterDidFinishExporting(MarlquinImageExporter*, MarlquinImageExporterMethod m) override {
        finished.push_back(m);
    }
    void imageExporterDidDismiss(MarlquinImageExporter*) override { ++dismissed; }
    // Tells the exporter whether the client supplies metadata. The creator set below also names
    // the photo album, and the values come back as Exif and IPTC fields in the saved-photo test.
    bool respondsToSetExportMetadata() const override { return withMetadata; }
    void setExportMetadata(Plist& m, MarlquinImageExporter*, MarlquinImageExporterMethod) override {
        m.setObject("Wemble", "creator");
        m.setObject("2.1", "version");
        m.setObject("Tree at dusk", "subject");
        m.setObject(Plist::array({"tree", "drawing"}), "keywords");
        m.setObject("Drawn in ink", "content");
    }
    // Returning 0 leaves the normal size rule in force. The default overrideIndex of 99 matches
    // none of the size indexes used here, so nothing is overridden until a test sets it.
    long overrideMaxExportSideForDefaultSize(MarlquinImageExporter*, unsigned long index) override {
        return index == overrideIndex ? overrideSide : 0;
    }
    bool imageExporterShouldShowImageExportSettings(MarlquinImageExporter*) override { return settings; }
    void showPhotosPermissionAlert() override { ++permissionAlerts; }

    // asked grows when an image is requested, finished when an export ends; the length of finished
    // is what proves that an export had one outcome and no more.
    std::vector<MarlquinImageExporterMethod> asked, finished;
    UIImageRef answer;
    bool answers = true, withMetadata = false, settings = false;
    int began = 0, dismissed = 0, permissionAlerts = 0;
    unsigned long overrideIndex = 99;
    long overrideSide = 0;
};

// The exporter is built on the host controller from SheetsTest, and client is handed over each
// time a sheet is shown. A test may therefore change the client's flags, or put a subclass in its
// place, at any point before pick. Results are then read from two sides: the client's records, and
// the exporter's own state such as successfulExportCount.
class ExportTest : public SheetsTest {
protected:
    void SetUp() override {
        SheetsTest::SetUp();
        exporter = MarlquinImageExporter::initWithViewController(host.get());
        client->answer = picture(600, 400);
    }
    void TearDown() override {
        // The exporter was given a raw pointer to the host, so it goes before the base class takes
        // its own objects down.
        exporter.reset();
        SheetsTest::TearDown();
    }
    // Shows the sheet and picks the icon labelled `label`, as a tap does.
    void pick(const std::string& label) {
        exporter->exportImageWithDelegate(client, nullptr);
        run(0.5);
        auto sheet = exporter->sheet();
        ASSERT_TRUE(sheet);
        for (auto& section : sheet->groupings())
            if (auto row = std::dynamic_pointer_cast<MQIconActionSheetSectionButtonRow>(section))
                for (auto& b : row->buttons())
                    if (b->desc == label) {
                        sheet->iconSelected(b.get());
                        run(0.5);
                        return;
                    }
        // FAIL returns from pick alone; the calling test is marked as failed but carries on with
        // its next line.
        FAIL() << "no icon " << label;
    }
    std::shared_ptr<MarlquinImageExporter> exporter;
    std::shared_ptr<Client> client = std::make_shared<Client>();
};

}  // namespace

TEST_F(ExportTest, SizeRuleByIndexAndOverride) {
    exporter->exportImageWithDelegate(client, nullptr);  // the client's overrides count from here
    // Indexes 0 to 2 fix the longer side at 1024, 2048 and 3072, enlarging if needed. Index 3
    // keeps the source size but caps the longer side at 3584, so 4000 × 3000 becomes 3584 × 2688.
    // Index 4 raises it to at least 3072 and leaves 5000 alone. Index 5 has no size and gives 0 ×
    // 0. At 2048 wide, 3000 × 2000 has a height of 1365.33, which comes out as 1366, not 1365.
    struct Case {
        CGSize source;
        unsigned long index;
        CGSize expected;
    } cases[] = {
        {{1000, 500}, 0, {1024, 512}},   {{1000, 500}, 1, {2048, 1024}},
        {{1000, 500}, 2, {3072, 1536}},  {{1000, 500}, 3, {1000, 500}},
        {{1000, 500}, 4, {3072, 1536}},  {{1000, 500}, 5, {0, 0}},
        {{4000, 3000}, 3, {3584, 2688}}, {{3000, 2000}, 1, {2048, 1366}},
        {{5000, 1000}, 4, {5000, 1000}}, {{0, 0}, 3, {0, 0}},
    };
    for (auto& c : cases) {
        CGSize s = exporter->requiredSizeForBestExportOfSourceSize(c.source, c.index);
        EXPECT_EQ(s.width, c.expected.width) << c.source.width << "x" << c.source.height << " at " << c.index;
        EXPECT_EQ(s.height, c.expected.height) << c.source.width << "x" << c.source.height << " at " << c.index;
    }
    // First run: format 0 and size index 1 (2048).
    EXPECT_EQ(exporter->requiredSizeForBestExportOfSourceSize({1000, 500}).width, 2048);
    // A positive override replaces the longer side outright, here 5000 for a 1000-wide source; a
    // negative one is ignored and the normal 2048 returns.
    client->overrideIndex = 1;
    client->overrideSide = 5000;
    EXPECT_EQ(exporter->requiredSizeForBestExportOfSourceSize({1000, 500}, 1).width, 5000);
    client->overrideSide = -3;
    EXPECT_EQ(exporter->requiredSizeForBestExportOfSourceSize({1000, 500}, 1).width, 2048);
    exporter->abortImageExport();
}

TEST_F(ExportTest, SettingsPageDescribesTheChoiceAndSavesIt) {
    client->settings = true;
    auto source = CGSizeMake(1000, 500);
    // Reports a source size, from which the settings page can word its sentence about the final
    // pixels before any image has been asked for.
    struct SizeClient : Client {
        CGSize source;
        CGSize getSourceImageSizeForImageExporter(MarlquinImageExporter*) override { return source; }
    };
    auto sized = std::make_shared<SizeClient>();
    sized->settings = true;
    sized->source = source;
    client = sized;
    pick("Settings");
    auto sheet = exporter->sheet();
    ASSERT_EQ(sheet->viewControllerStack().size(), 1u);
    auto settings =
        std::dynamic_pointer_cast<MQIconActionSheetImageSettingsViewController>(sheet->viewControllerStack()[0]);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(sized->asked.empty()) << "Settings starts no export";
    // The first-run choice is size index 1 and format 0, so a 1000 × 500 source is announced as
    // 2048 × 1024 JPEG.
    EXPECT_NE(settings->imageSizeDescription()->text().find("2048 px"), std::string::npos);
    EXPECT_EQ(settings->finalDescription()->text(),
              "Your image will be saved in compressed JPEG format at 2048 × 1024 pixels.");
    run(1);
    window->layoutAndDisplay();
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("export-settings.png")));
    // The page fits its card: the bar's title over the card's middle, the choices inside its edges.
    auto* card = sheet->backingView();
    // A null target converts to window coordinates, which puts card, title and choices in one
    // system so that their edges can be compared.
    const CGRect cardBox = card->convertRectToView(card->bounds(), nullptr);
    auto title = sheet->secondLevelToolbar()->items()[2]->customView();
    ASSERT_TRUE(title);
    EXPECT_NEAR(CGRectGetMidX(title->convertRectToView(title->bounds(), nullptr)), CGRectGetMidX(cardBox), 1.0);
    for (UIView* choice :
         {static_cast<UIView*>(settings->imageFormat()), static_cast<UIView*>(settings->imageSize())}) {
        const CGRect r = choice->convertRectToView(choice->bounds(), nullptr);
        EXPECT_GE(r.origin.x, cardBox.origin.x + 8);
        EXPECT_LE(CGRectGetMaxX(r), CGRectGetMaxX(cardBox) - 8);
    }
    settings->imageSize()->setSelectedSegmentIndex(3);
    settings->imageFormat()->setSelectedSegmentIndex(1);
    // Setting a segment from code sends no change event in UIKit, so the handler is called by hand
    // to refresh the texts.
    settings->changeImageSize();
    // The size text names the limit, 3584, while the sentence gives the real result: 1000 × 500
    // lies under the limit and stays as it is.
    EXPECT_NE(settings->imageSizeDescription()->text().find("3584 px"), std::string::npos);
    EXPECT_EQ(settings->finalDescription()->text(),
              "Your image will be saved in lossless PNG format at 1000 × 500 pixels.");
    // Back saves both choices.
    sheet->tapBack();
    run(1);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey(kPreferencesMarlquinImageExporterImageSizeKey), 3);
    EXPECT_EQ(exporter->userSaveFormat(), MarlquinImageExporterFormatPNG);
    // Without the settings icon, the stored format does not count.
    sized->settings = false;
    EXPECT_EQ(exporter->userSaveFormat(), MarlquinImageExporterFormatJPEG);
}

TEST_F(ExportTest, IconsStartTheirMethodAndTheSheetShows) {
    exporter->exportImageWithDelegate(client, nullptr);
    run(0.5);
    window->layoutAndDisplay();
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("export-sheet.png")));
    exporter->abortImageExport();
    run(0.5);
    // Without an answer each export stays in progress after pick, long enough to read
    // exportMethodInProgress.
    client->answers = false;
    struct Case {
        const char* label;
        MarlquinImageExporterMethod method;
    } cases[] = {{"Save To Photos", MarlquinImageExporterMethodPhotoLibrary},
                 {"Copy", MarlquinImageExporterMethodClipboard},
                 {"Instagram", MarlquinImageExporterMethodOpenInApp},
                 {"Threads", MarlquinImageExporterMethodOpenInApp},
                 {"Mastodon", MarlquinImageExporterMethodOpenInApp},
                 {"Facebook", MarlquinImageExporterMethodOpenInApp},
                 {"More…", MarlquinImageExporterMethodOpenInApp},
                 {"Mail", MarlquinImageExporterMethodMail}};
    for (auto& c : cases) {
        client->asked.clear();
        pick(c.label);
        ASSERT_EQ(client->asked.size(), 1u) << c.label;
        EXPECT_EQ(client->asked[0], c.method) << c.label;
        EXPECT_EQ(exporter->exportMethodInProgress(), c.method);
        exporter->exportImageIsReady(nullptr);  // no image: the export ends at once
        run(0.1);
    }
    // Eight picks give eight endings. The sheet aborted at the top had no icon chosen and adds
    // none.
    EXPECT_EQ(client->finished.size(), std::size(cases));
    EXPECT_EQ(exporter->successfulExportCount(), 0u) << "exports that saved nothing do not count";
    // No messaging service and no printer here: no Message or Print icon.
    exporter->exportImageWithDelegate(client, nullptr);
    for (auto& section : exporter->sheet()->groupings())
        if (auto row = std::dynamic_pointer_cast<MQIconActionSheetSectionButtonRow>(section))
            for (auto& b : row->buttons()) {
                EXPECT_NE(b->desc, "Message");
                EXPECT_NE(b->desc, "Print");
            }
    // Cancel: the client hears the dismissal and no export starts.
    client->asked.clear();
    int dismissedBefore = client->dismissed;
    exporter->sheet()->tapCancel();
    run(0.5);
    EXPECT_EQ(client->dismissed, dismissedBefore + 1);
    EXPECT_TRUE(client->asked.empty());
}

TEST_F(ExportTest, TouchesComeBackOnEveryEndingIncludingATimeOut) {
    // A client that never answers: the window is locked, then freed by the time-out.
    client->answers = false;
    pick("Copy");
    EXPECT_FALSE(window->isUserInteractionEnabled());
    // pick has already run 0.5 s since the choice, so this stops about half a second short of the
    // time-out; the run(2) after it passes the limit by about 1.5 s.
    run(MarlquinImageExporter::exportTimeout() - 1);
    EXPECT_FALSE(window->isUserInteractionEnabled());
    run(2);
    EXPECT_TRUE(window->isUserInteractionEnabled());
    ASSERT_EQ(client->finished.size(), 1u);
    EXPECT_EQ(exporter->successfulExportCount(), 0u);
    // A late answer does nothing.
    exporter->exportImageIsReady(client->answer);
    EXPECT_EQ(client->finished.size(), 1u);

    // Copy: the picture is on the pasteboard; counted once.
    client->answers = true;
    pick("Copy");
    EXPECT_TRUE(window->isUserInteractionEnabled());
    ASSERT_TRUE(UIPasteboard::generalPasteboard()->image());
    EXPECT_EQ(exporter->successfulExportCount(), 1u);

    // Abort while waiting for the client.
    client->answers = false;
    pick("Copy");
    EXPECT_FALSE(window->isUserInteractionEnabled());
    exporter->abortImageExport();
    EXPECT_TRUE(window->isUserInteractionEnabled());
    // Three endings so far: the time-out, the copy and this abort. Waiting past the limit once
    // more shows that the aborted export's timer does not add a fourth.
    EXPECT_EQ(client->finished.size(), 3u);
    run(MarlquinImageExporter::exportTimeout() + 1);
    EXPECT_EQ(client->finished.size(), 3u) << "the time-out of an ended export does nothing";
}

TEST_F(ExportTest, SquarePadAddsWhiteBands) {
    auto padded = MarlquinImageExporter::padImageForSquareCrop(picture(600, 1000));
    ASSERT_TRUE(padded);
    // A 600 × 1000 picture is widened to 800, four fifths of its height, with a 100-pixel band on
    // each side. So x 50 and 750 are white, x 150 is the picture's own 50 (red) and x 650 its own
    // 550 (blue).
    EXPECT_EQ(CGImageGetWidth(padded->CGImage()), 800u);
    EXPECT_EQ(CGImageGetHeight(padded->CGImage()), 1000u);
    EXPECT_EQ(pixel(padded, 50, 500), 0xFFFFFFu);
    EXPECT_EQ(pixel(padded, 750, 500), 0xFFFFFFu);
    EXPECT_EQ(pixel(padded, 150, 500), 0xFF0000u);
    EXPECT_EQ(pixel(padded, 650, 500), 0x0000FFu);
    auto wide = picture(900, 1000);
    // At 900 to 1000 the picture is already wider than four fifths of its height, so the image
    // passed in comes back.
    EXPECT_EQ(MarlquinImageExporter::padImageForSquareCrop(wide), wide);
}

TEST_F(ExportTest, SavedPhotoCarriesTheMetadataAndJoinsTheAlbum) {
    client->withMetadata = true;
    pick("Save To Photos");
    ASSERT_TRUE(waitFor([&] { return client->finished.size() == 1; }));
    EXPECT_EQ(exporter->successfulExportCount(), 1u);
    EXPECT_TRUE(window->isUserInteractionEnabled());

    PHFetchOptions options;
    options.setPredicate(PHPredicate::titleEquals("Wemble"));
    auto album = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album,
                                                                  PHAssetCollectionSubtype::albumRegular, options)
                     ->firstObject();
    ASSERT_TRUE(album) << "the album named by the creator";
    auto asset = PHAsset::fetchAssetsInAssetCollection(album, {})->firstObject();
    ASSERT_TRUE(asset);
    PHImageRequestOptions request;
    // A synchronous request runs the block before the call returns, so bytes is filled when it is
    // checked below.
    request.synchronous = true;
    std::optional<NSData> bytes;
    PHImageManager::defaultManager()->requestImageDataAndOrientationForAsset(
        asset, request,
        [&](const std::optional<NSData>& d, const std::string&, int, const PHImageResultInfo&) { bytes = d; });
    ASSERT_TRUE(bytes);
    auto image = Exiv2::ImageFactory::open(bytes->data(), bytes->size());
    // The Exif and IPTC containers stay empty until readMetadata has parsed the bytes.
    image->readMetadata();
    auto& exif = image->exifData();
    auto& iptc = image->iptcData();
    // creator goes to Make, version to Model, and the two joined by a space to Software; content
    // becomes the description, subject the IPTC object name.
    EXPECT_EQ(exif["Exif.Image.Make"].toString(), "Wemble");
    EXPECT_EQ(exif["Exif.Image.Model"].toString(), "2.1");
    EXPECT_EQ(exif["Exif.Image.Software"].toString(), "Wemble 2.1");
    EXPECT_EQ(exif["Exif.Image.ImageDescription"].toString(), "Drawn in ink");
    // Searched rather than compared, because exiv2 can put a character-set label before the text
    // of a user comment.
    EXPECT_NE(exif["Exif.Photo.UserComment"].toString().find("Wemble 2.1\nDrawn in ink"), std::string::npos);
    EXPECT_EQ(iptc["Iptc.Application2.ObjectName"].toString(), "Tree at dusk");
    std::vector<std::string> keywords;
    // IPTC stores each keyword as its own repeated entry; looking the key up would give just the
    // first, so the loop gathers them in file order.
    for (auto& d : iptc)
        if (d.key() == "Iptc.Application2.Keywords") keywords.push_back(d.toString());
    EXPECT_EQ(keywords, (std::vector<std::string>{"tree", "drawing"}));
}

TEST_F(ExportTest, WithoutMetadataOrAccessNothingIsEmbeddedOrSaved) {
    pick("Save To Photos");
    ASSERT_TRUE(waitFor([&] { return client->finished.size() == 1; }));
    EXPECT_EQ(exporter->successfulExportCount(), 1u);
    auto assets = PHAsset::fetchAssetsWithOptions({});
    ASSERT_EQ(assets->count(), 1u);
    // The album is named after the creator, and this client supplies none, so no album may appear.
    EXPECT_EQ(PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album,
                                                               PHAssetCollectionSubtype::albumRegular)
                  ->count(),
              0u);
    // The saved photo is dated as the program's photos and movies are, in the chosen format (a PNG
    // saved next), in the library's record and its own file.
    client->settings = true;
    // 1 selects PNG. The stored choice counts only while the client shows the settings icon, hence
    // the flag set just before.
    NSUserDefaults::standardUserDefaults().setInteger(1, kPreferencesMarlquinImageExporterImageFormatKey);
    pick("Save To Photos");
    ASSERT_TRUE(waitFor([&] { return client->finished.size() == 2; }));
    assets = PHAsset::fetchAssetsWithOptions({});
    ASSERT_EQ(assets->count(), 2u);
    std::set<std::string> extensions;
    // Accepts an optional prefix and a space, then four, two and two digits for the date and three
    // pairs for the time, joined by hyphens, and either of the two extensions.
    const std::regex dated("(.+ )?[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}-[0-9]{2}\\.(jpeg|png)");
    for (size_t i = 0; i < assets->count(); ++i) {
        const auto resources = PHAssetResource::assetResourcesForAsset(assets->objectAtIndex(i));
        ASSERT_EQ(resources.size(), 1u);
        const std::string name = resources[0]->originalFilename();
        EXPECT_TRUE(std::regex_match(name, dated)) << name;
        extensions.insert(fs::path(name).extension().string());
        // The record's path is relative to the library folder. The stored file name may have
        // something in front of the original name, so only its end is compared.
        const fs::path stored = fs::path(library->path()) / resources[0]->record().relativePath;
        EXPECT_TRUE(stored.filename().string().ends_with(name)) << stored;
        EXPECT_TRUE(fs::is_regular_file(stored)) << stored;
    }
    EXPECT_EQ(extensions, (std::set<std::string>{".jpeg", ".png"}));
    // Limited access: nothing saved, the client explains.
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::limited);
    pick("Save To Photos");
    ASSERT_TRUE(waitFor([&] { return client->finished.size() == 3; }));
    // A refused save still ends the export: finished grows to 3 and touches return, while the
    // success count stays at the 2 earlier saves.
    EXPECT_EQ(client->permissionAlerts, 1);
    EXPECT_EQ(exporter->successfulExportCount(), 2u);
    EXPECT_TRUE(window->isUserInteractionEnabled());
}

TEST_F(ExportTest, PermissionCallsFollowEachAuthorisationStateAndTheSaveObeysThem) {
    using S = PHAuthorizationStatus;
    // promptAnswer is what the user would say if asked. It matters in the two notDetermined rows
    // alone; in the others the stored state is heard unchanged, so authorized with a denied answer
    // stays authorized. Limited access counts as asked before but not as permitted.
    struct Case {
        S stored, promptAnswer;
        bool permitted, askedBefore;
        S heard;     // what the request's block hears
        bool saved;  // whether the save path stores the photo
    } cases[] = {
        {S::notDetermined, S::authorized, false, false, S::authorized, true},
        {S::notDetermined, S::denied, false, false, S::denied, false},
        {S::authorized, S::denied, true, true, S::authorized, true},
        {S::denied, S::authorized, false, true, S::denied, false},
        {S::restricted, S::authorized, false, true, S::restricted, false},
        {S::limited, S::authorized, false, true, S::limited, false},
    };
    // The client and the library live through the whole loop, so totals are carried from row to
    // row: two rows save a photo and four raise the alert.
    int alerts = 0;
    size_t assets = 0, finished = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.stored));
        library->setAuthorizationStatus(PHAccessLevel::readWrite, c.stored);
        library->setAuthorizationPromptAnswer(c.promptAnswer);
        EXPECT_EQ(MarlquinImageExporter::hasPhotoLibraryPermission(), c.permitted);
        EXPECT_EQ(MarlquinImageExporter::isPhotoLibraryPermissionAuthRequestedOnce(), c.askedBefore);

        std::optional<S> heard;
        bool onMain = false;
        // The block writes to locals by reference; waiting for heard keeps them in scope until it
        // has run.
        MarlquinImageExporter::requestPhotoLibraryAuthorization([&](S status) {
            heard = status;
            onMain = NSThread::isMainThread();
        });
        ASSERT_TRUE(waitFor([&] { return heard.has_value(); }));
        EXPECT_EQ(*heard, c.heard);
        EXPECT_TRUE(onMain) << "the block runs on the main queue";
        EXPECT_TRUE(MarlquinImageExporter::isPhotoLibraryPermissionAuthRequestedOnce()) << "asked now";

        // The save path asks the same questions, asking the user only when never asked.
        library->setAuthorizationStatus(PHAccessLevel::readWrite, c.stored);
        // The stored state was set back just above because the request may have turned
        // notDetermined into the prompt's answer, and the save has to start from the row's own
        // state.
        pick("Save To Photos");
        ASSERT_TRUE(waitFor([&] { return client->finished.size() == finished + 1; }));
        finished = client->finished.size();
        if (c.saved)
            ++assets;
        else
            ++alerts;
        library->setAuthorizationStatus(PHAccessLevel::readWrite, S::authorized);  // to count them
        EXPECT_EQ(PHAsset::fetchAssetsWithOptions({})->count(), assets);
        EXPECT_EQ(client->permissionAlerts, alerts);
    }
}

TEST_F(ExportTest, OpenInWritesOnlyItsOwnFileOfTheRightKind) {
    fs::path tmp = NSTemporaryDirectory();
    fs::create_directories(tmp);
    // The temporary stream closes at the end of the statement, so the foreign file is complete on
    // disk before the export starts.
    std::ofstream(tmp / "someone-else.txt") << "keep me";
    client->settings = true;
    NSUserDefaults::standardUserDefaults().setInteger(1, kPreferencesMarlquinImageExporterImageFormatKey);
    pick("More…");
    auto menu = exporter->interactionController();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(window->isUserInteractionEnabled()) << "the menu takes touches";
    EXPECT_EQ(menu->UTI(), "public.png");
    fs::path first = menu->URL().path();
    EXPECT_EQ(first.extension(), ".png");
    auto bytes = NSDataContentsOfFile(first.string());
    ASSERT_TRUE(bytes);
    ASSERT_GT(bytes->size(), 8u);
    // The PNG signature has the letters PNG in bytes 1 to 3, after a non-text first byte, so index
    // 1 is tested.
    EXPECT_EQ((*bytes)[1], 'P') << "PNG data";
    EXPECT_TRUE(UIImage::imageWithData(*bytes));
    EXPECT_EQ(menu->menuApplicationName(), "Picture Viewer");
    window->layoutAndDisplay();
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("export-open-in.png")));
    auto shown = std::dynamic_pointer_cast<UIAlertController>(host->presentedViewController());
    ASSERT_TRUE(shown) << "the open-in menu is on screen";
    ASSERT_TRUE(shown->triggerActionWithTitle("Open in Picture Viewer"));
    run(0.1);
    EXPECT_EQ(exporter->successfulExportCount(), 1u);
    EXPECT_EQ(client->finished.size(), 1u) << "one outcome: sending ended, the menu closing adds none";

    // The next export replaces this exporter's earlier file and nothing else.
    run(1.0);
    pick("More…");
    ASSERT_TRUE(exporter->interactionController());
    exporter->interactionController()->dismissMenuAnimated(true);
    EXPECT_TRUE(fs::exists(tmp / "someone-else.txt"));
    EXPECT_EQ(exporter->successfulExportCount(), 1u) << "a menu closed without a program is no success";
    run(1.0);

    // No application for the type: no menu; the alert says so and the export ends.
    fs::remove(dir / "xdg" / "XDG_DATA_HOME" / "applications" / "picture-viewer.desktop");
    // With the desktop entry gone, no program is registered for the type. The count is noted first
    // so that the alert path can be shown to add exactly one ending.
    size_t finished = client->finished.size();
    pick("More…");
    EXPECT_FALSE(exporter->interactionController());
    auto alert = std::dynamic_pointer_cast<UIAlertController>(host->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "No Apps Installed");
    EXPECT_EQ(alert->message(), "No apps on your device can open PNG images.");
    EXPECT_EQ(client->finished.size(), finished + 1);
    EXPECT_TRUE(window->isUserInteractionEnabled());
}

TEST_F(ExportTest, MailWritesAMessageWithTheAttachment) {
    client->withMetadata = true;
    pick("Mail");
    auto composer = std::dynamic_pointer_cast<MFMailComposeViewController>(exporter->presentedComposer());
    ASSERT_TRUE(composer);
    EXPECT_TRUE(client->finished.empty()) << "no outcome while the composer is open";
    run(0.5);
    window->layoutAndDisplay();
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("export-mail.png")));
    composer->send();
    run(0.5);
    ASSERT_EQ(client->finished.size(), 1u);
    EXPECT_EQ(exporter->successfulExportCount(), 1u);
    fs::path eml = composer->messageFilePath();
    ASSERT_TRUE(fs::exists(eml));
    // Prints the subject and, for each attachment, its name and type, and writes the decoded
    // attachment to the second path, where it is then opened as an image.
    const char* parser = R"(import email, email.policy, sys
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
print('subject=' + str(msg['Subject']))
for part in msg.iter_attachments():
    print('attachment=' + part.get_filename() + '|' + part.get_content_type())
    open(sys.argv[2], 'wb').write(part.get_payload(decode=True))
)";
    fs::path out = dir / "parsed.txt", attachment = dir / "attachment.bin";
    ASSERT_EQ(wembleRunProgram({"python3", "-c", parser, eml.string(), attachment.string()}, out), 0);
    std::string parsed = readText(out);
    EXPECT_NE(parsed.find("subject=Tree at dusk"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("attachment=image.jpg|image/jpeg"), std::string::npos) << parsed;
    auto decoded = UIImage::imageWithContentsOfFile(attachment.string());
    ASSERT_TRUE(decoded);
    // The width of the client's 600 × 400 picture survives, so the mail path did not shrink or
    // enlarge it.
    EXPECT_EQ(decoded->size().width, 600);
}

TEST_F(ExportTest, PrintMakesAPdfOfTheImageAndEndsOnce) {
    exporter->exportImageWithDelegate(client, nullptr);
    run(0.5);
    exporter->abortImageExport();
    // No Print icon without a printer; a client icon can still ask for printing.
    struct PrintClient : Client {
        // Declares that the client handles picks itself; the exporter then uses the method
        // returned by iconSelected, here Print whatever the icon.
        bool respondsToIconSelected() const override { return true; }
        MarlquinImageExporterMethod iconSelected(MarlquinImageExporter*, MQIconActionSheetSectionButton*) override {
            return MarlquinImageExporterMethodPrint;
        }
        void setCustomButtonsForSheet(MarlquinImageExporter*, MQIconActionSheetViewController*,
                                      MQIconActionSheetSectionButtonRow* row, const std::string& title) override {
            // setCustomButtonsForSheet receives a row and its title, so a client can add its icon
            // under one title; Paper goes into the Image row, where pick finds it by label.
            if (title == "Image") row->makeNewButtonWithLabel("Paper", row->buttonWidth(), CGSizeMake(60, 60));
        }
    };
    auto printing = std::make_shared<PrintClient>();
    printing->answer = picture(600, 400);
    client = printing;
    pick("Paper");
    auto printer = UIPrintInteractionController::sharedPrintController();
    ASSERT_TRUE(printer->panel());
    EXPECT_TRUE(printing->finished.empty()) << "no outcome while the panel is open";
    fs::path pdf = printer->lastPDFPath();
    // pdfimages lists width and height in padded columns, so the search string has that spacing:
    // it looks for an image embedded at its own 600 × 400 pixels.
    ASSERT_EQ(wembleRunProgram({"pdfimages", "-list", pdf.string()}, dir / "images.txt"), 0);
    std::string list = readText(dir / "images.txt");
    EXPECT_NE(list.find(" 600   400 "), std::string::npos) << list;
    printer->cancel();
    run(0.5);
    ASSERT_EQ(printing->finished.size(), 1u);
    EXPECT_EQ(exporter->successfulExportCount(), 0u) << "nothing was printed";
    EXPECT_TRUE(window->isUserInteractionEnabled());
}

TEST_F(ExportTest, ClientIconsTakeTheirMethodAndTheTumblrFileHoldsPng) {
    // The method depends on the label. For Tumblr the exporter goes on with the Tumblr method; for
    // Mine the returned value is the 0 case checked at the end of the test, where no export
    // follows.
    struct IconClient : Client {
        bool respondsToIconSelected() const override { return true; }
        MarlquinImageExporterMethod iconSelected(MarlquinImageExporter*, MQIconActionSheetSectionButton* b) override {
            return b->desc == "Tumblr" ? MarlquinImageExporterMethodTumblr : MarlquinImageExporterMethodPhotoLibrary;
        }
        void setCustomButtonsForSheet(MarlquinImageExporter*, MQIconActionSheetViewController*,
                                      MQIconActionSheetSectionButtonRow* row, const std::string& title) override {
            if (title == " ") {
                row->makeNewButtonWithLabel("Tumblr", row->buttonWidth(), CGSizeMake(60, 60));
                row->makeNewButtonWithLabel("Mine", row->buttonWidth(), CGSizeMake(60, 60));
            }
        }
    };
    auto icons = std::make_shared<IconClient>();
    icons->answer = picture(300, 200);
    client = icons;
    pick("Tumblr");
    auto menu = exporter->interactionController();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->UTI(), "com.tumblr.photo");
    // PNG is expected here although no format was chosen and the default elsewhere is JPEG.
    EXPECT_EQ(fs::path(menu->URL().path()).extension(), ".png");
    auto bytes = NSDataContentsOfFile(menu->URL().path());
    ASSERT_TRUE(bytes && bytes->size() > 8);
    EXPECT_EQ(NSData(bytes->begin(), bytes->begin() + 4), (NSData{0x89, 'P', 'N', 'G'}));
    menu->dismissMenuAnimated(true);
    // A client icon answered with 0: the client handled it; no export starts.
    icons->asked.clear();
    pick("Mine");
    EXPECT_TRUE(icons->asked.empty());
    EXPECT_FALSE(exporter->isExporting());
}
