// The image picker's library screen and imports into the photo library: the
// grid shows the library, "Add from Files…" opens a file chooser whose choice
// is copied into the library, and files dropped on a window go in too. Every
// import is read back from the library.
#include "../../UIKit/tests/kit/KitTestSupport.h"
#include "../../Photos/tests/DamagedMedia.h"
#include "WembleTestPhotos.h"

#include <CoreGraphics/CGImageLimits.h>

#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSUserDefaults.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHImageManager.h>
#include <Photos/PHPhotoLibrary.h>
#include <PhotosUI/PHLibraryImport.h>
#include <PhotosUI/PHPicker.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIDocumentPickerViewController.h>
#include <UIKit/UIDropInteraction.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UILabel.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Keeps what the picker reports and closes it, as an app's delegate would. The picker is therefore
// gone after a pick, and a test that needs it longer must avoid causing one.
class PickRecorder : public UIImagePickerControllerDelegate {
public:
    void didFinishPickingMediaWithInfo(UIImagePickerController* picker, const UIImagePickerInfo& info) override {
        picks.push_back(info);
        picker->dismissViewControllerAnimated(false);
    }
    void imagePickerControllerDidCancel(UIImagePickerController* picker) override {
        ++cancels;
        picker->dismissViewControllerAnimated(false);
    }
    std::vector<UIImagePickerInfo> picks;
    int cancels = 0;
};

// Searches depth first, a view before its subviews, and returns the first match or null. The
// pointer is borrowed from the view tree and lasts only as long as that view. Callers name T
// themselves, since it cannot be deduced from a lambda.
template <class T>
T* findView(UIView* root, const std::function<bool(T&)>& match) {
    if (auto* v = dynamic_cast<T*>(root); v && match(*v)) return v;
    for (const auto& sub : root->subviews())
        if (auto* found = findView<T>(sub.get(), match)) return found;
    return nullptr;
}

// Gives each test a temporary folder with its own settings, photo library and files, and makes
// that library the shared one until TearDown.
class LibraryImportTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        WEMBLE_REQUIRE_PHOTOS("chicky_512.png", "orange.jpg", "tree.avi", "graf1.png");
        char tmpl[] = "/tmp/wemble-import-XXXXXX";
        // mkdtemp writes the final name over the X's, so the template has to be a writable array
        // and not a string literal.
        dir = mkdtemp(tmpl);
        // The settings live in the test's folder; resetting to the same path again later stands
        // for a restart of the program.
        NSUserDefaults::resetStandardForTesting((dir / "config").string());
        library = PHPhotoLibrary::openLibraryAtPath((dir / "Library").string());
        ASSERT_TRUE(library);
        // The asset fetches in these tests name no library, so the shared one has to be in place
        // before the first of them.
        PHPhotoLibrary::setSharedPhotoLibrary(library);
        // Access is granted up front, so no import depends on someone answering a permission
        // question.
        library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
        // The person's files: a photo, a movie, a note and a folder with another photo.
        files = dir / "Files";
        // Makes "Files" and "Trip" in one call; the copies below need both.
        fs::create_directories(files / "Trip");
        fs::copy_file(wembletest::photoPath("chicky_512.png"), files / "chicky.png");
        fs::copy_file(wembletest::photoPath("tree.avi"), files / "tree.avi");
        fs::copy_file(wembletest::photoPath("orange.jpg"), files / "Trip" / "orange.jpg");
        // This note and the hidden file are there to be left out by the chooser and refused by a
        // drop.
        std::ofstream(files / "notes.txt") << "not a picture";
        std::ofstream(files / ".hidden.png") << "hidden";
        root = std::make_shared<UIViewController>();
        window->setRootViewController(root);
        window->layoutAndDisplay();
    }
    void TearDown() override {
        // The builder is static state, so it is cleared here to keep it from reaching the next
        // test.
        UIImagePickerController::setLibraryScreenBuilder({});
        // The screens go before the library they show, and the folder on disk goes last, when
        // nothing should be using it.
        root.reset();
        PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
        KitTest::TearDown();
        fs::remove_all(dir);
    }
    // Fetches anew on each call, so it can serve as a condition to poll as well as a count.
    size_t assets(PHAssetMediaType type) const { return PHAsset::fetchAssetsWithMediaType(type)->count(); }
    // Runs the main loop while it waits, so work queued there can go on, and returns false if the
    // condition never held in time.
    bool waitFor(const std::function<bool()>& done) { return NSRunLoop::mainRunLoop()->runUntilCondition(done, 60); }
    static NSURL file(const fs::path& p) { return NSURL::fileURLWithPath(p.string()); }
    // The library's picker for photos and movies, shown over the root screen and reporting to `recorder`.
    std::shared_ptr<UIImagePickerController> presentLibraryPicker(const std::shared_ptr<PickRecorder>& recorder) {
        // The library screen has to be installed before the picker is shown, or there would be no
        // grid inside it to test.
        UIImagePickerControllerInstallLibraryScreen();
        auto picker = std::make_shared<UIImagePickerController>();
        picker->setDelegate(recorder);
        // A UIKit picker offers images only unless told otherwise, so the movie type has to be
        // asked for.
        picker->setMediaTypes(
            UIImagePickerController::availableMediaTypesForSourceType(UIImagePickerControllerSourceTypePhotoLibrary));
        root->presentViewController(picker, false);
        // Runs a layout pass so that findView has a finished view tree to search.
        window->layoutAndDisplay();
        return picker;
    }

    fs::path dir, files;
    std::shared_ptr<PHPhotoLibrary> library;
    std::shared_ptr<UIViewController> root;
};

}  // namespace

// Follows the library from one asset to three and then imports a file it already holds. Several
// chosen files are only added, while a single one is also picked.
TEST_F(LibraryImportTest, ThePickerShowsTheLibraryAndImportsWhatTheFileChooserPicks) {
    // Puts orange.jpg in first: the grid then has something to show, and the last step of the test
    // has a duplicate to meet.
    ASSERT_TRUE(library->performChangesAndWait(
        [&] { PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(file(files / "Trip" / "orange.jpg")); }));
    auto recorder = std::make_shared<PickRecorder>();
    auto picker = presentLibraryPicker(recorder);
    ASSERT_EQ(picker->childViewControllers().size(), 1u);
    // The cast is the check that the picker's only child is the real grid and not a placeholder
    // screen.
    auto grid = std::dynamic_pointer_cast<PHPickerViewController>(picker->childViewControllers().front());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->displayedAssets().size(), 1u) << "the library, not a blank page";

    auto* addFiles = findView<UIButton>(picker->view().get(), [](UIButton& b) {
        return b.titleForState(UIControlStateNormal) == "Add from Files\u2026";
    });
    ASSERT_TRUE(addFiles);
    // Stands in for a tap. The chooser is expected to be up as soon as this returns.
    addFiles->sendActionsForControlEvents(UIControlEventTouchUpInside);
    auto chooser = std::dynamic_pointer_cast<UIDocumentPickerViewController>(picker->presentedViewController());
    ASSERT_TRUE(chooser);
    window->layoutAndDisplay();
    // The chooser starts in a folder of its own choice, so it is pointed at the test's files.
    chooser->setDirectoryURL(file(files));
    // Folders first; only photos and movies; nothing hidden.
    EXPECT_EQ(chooser->entries(), (std::vector<std::string>{"Trip/", "chicky.png", "tree.avi"}));
    // Entry 0 is the folder "Trip/", and selecting a folder enters it instead of marking it.
    chooser->selectEntryAtIndex(0);
    EXPECT_EQ(chooser->entries(), (std::vector<std::string>{"orange.jpg"}));
    // Back in the parent folder, so the indexes used below count in the list of three again.
    chooser->upButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_EQ(chooser->entries().size(), 3u);

    // Two files: both go into the library and the grid shows them; nothing is picked yet.
    chooser->selectEntryAtIndex(1);
    // Adds tree.avi to the chicky.png chosen just before; a second selection does not replace the
    // first.
    chooser->selectEntryAtIndex(2);
    chooser->openButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(1);  // the chooser goes, then its choice is imported
    ASSERT_FALSE(picker->presentedViewController());
    // The import goes on after the chooser has closed, hence the wait: one asset from the start
    // plus two new ones makes 3.
    ASSERT_TRUE(waitFor([&] { return grid->displayedAssets().size() == 3; }));
    // The images are orange.jpg and chicky.png.
    EXPECT_EQ(assets(PHAssetMediaType::image), 2u);
    EXPECT_EQ(assets(PHAssetMediaType::video), 1u);
    EXPECT_TRUE(recorder->picks.empty());
    // The test has no handle on the status label, so it is found by a phrase its text must
    // contain.
    auto* status = findView<UILabel>(picker->view().get(),
                                     [](UILabel& l) { return l.text().find("photo library") != std::string::npos; });
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), "Added 1 photo and 1 video to the photo library.");
    // The library holds copies that read back as the picture (the person's file stays).
    EXPECT_TRUE(fs::exists(files / "chicky.png"));
    auto image = PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image)->objects();
    bool readBack = false;
    PHImageRequestOptions now;
    // Synchronous, so each handler has run before `readBack` is checked after the loop.
    now.synchronous = true;
    now.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
    for (const auto& a : image)
        PHImageManager::defaultManager()->requestImageForAsset(
            a, {512, 512}, PHImageContentMode::aspectFit, now,
            [&](const std::shared_ptr<UIImage>& i, const PHImageResultInfo&) {
                // The imported picture is 512 wide and the request allows 512, so it should come
                // back at full width. One match among the images is enough.
                if (i && i->size().width == 512) readBack = true;
            });
    EXPECT_TRUE(readBack);

    // One file: picked at once, with its asset (here the one that holds it already: no second copy).
    addFiles->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // The earlier chooser was dismissed; each press of the button presents another, which has to
    // be fetched again.
    chooser = std::dynamic_pointer_cast<UIDocumentPickerViewController>(picker->presentedViewController());
    ASSERT_TRUE(chooser);
    window->layoutAndDisplay();
    chooser->setDirectoryURL(file(files / "Trip"));
    chooser->selectEntryAtIndex(0);
    chooser->openButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(1);
    // A single chosen file ends in a pick without a tap on the grid.
    ASSERT_TRUE(waitFor([&] { return !recorder->picks.empty(); }));
    EXPECT_EQ(recorder->picks[0].mediaType, kUTTypeImage);
    // The reported identifier must lead to an asset in the library. With the image count still at
    // 2, it can only be one that was there before.
    auto picked = PHAsset::fetchAssetsWithLocalIdentifiers({recorder->picks[0].assetIdentifier})->firstObject();
    ASSERT_TRUE(picked);
    EXPECT_EQ(assets(PHAssetMediaType::image), 2u);
}

// Checks the remembered folder in three situations: in the same run, after the settings are loaded
// again, and once the folder no longer exists.
TEST_F(LibraryImportTest, TheFileChooserOpensInTheFolderLastChosenFrom) {
    auto recorder = std::make_shared<PickRecorder>();
    auto picker = presentLibraryPicker(recorder);
    auto* addFiles = findView<UIButton>(picker->view().get(), [](UIButton& b) {
        return b.titleForState(UIControlStateNormal) == "Add from Files\u2026";
    });
    ASSERT_TRUE(addFiles);
    // Returns null when nothing was presented, so each caller asserts on it. The same button
    // serves throughout because the picker stays up for the whole test.
    auto openChooser = [&] {
        addFiles->sendActionsForControlEvents(UIControlEventTouchUpInside);
        auto chooser = std::dynamic_pointer_cast<UIDocumentPickerViewController>(picker->presentedViewController());
        if (chooser) window->layoutAndDisplay();
        return chooser;
    };
    auto chooser = openChooser();
    ASSERT_TRUE(chooser);
    const std::string firstFolder = chooser->directoryURL().path();
    // If the chooser opened in this folder anyway, the comparisons further down would prove
    // nothing.
    EXPECT_NE(firstFolder, files.string());
    chooser->setDirectoryURL(file(files));
    chooser->selectEntryAtIndex(1);  // chicky.png
    chooser->selectEntryAtIndex(2);  // tree.avi
    // Two files on purpose: a single one would be picked at once, and the recorder would then
    // close the picker this test still needs.
    chooser->openButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(1);
    // The video arriving shows that the import has run before the next chooser is opened.
    ASSERT_TRUE(waitFor([&] { return assets(PHAssetMediaType::video) == 1; }));

    // The next chooser, and one after the program started again, open where the person chose.
    chooser = openChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->directoryURL().path(), files.string());
    EXPECT_EQ(chooser->entries(), (std::vector<std::string>{"Trip/", "chicky.png", "tree.avi"}));
    // Cancelling must not disturb the remembered folder; the check after the reset below relies on
    // it.
    chooser->cancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(1);
    // Loads the settings again from the same place, so only what was stored there can still name
    // the folder.
    NSUserDefaults::resetStandardForTesting((dir / "config").string());
    chooser = openChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->directoryURL().path(), files.string());
    chooser->cancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(1);

    // A folder that is gone since: the chooser opens where it opens at first.
    fs::rename(files, dir / "Moved");
    chooser = openChooser();
    ASSERT_TRUE(chooser);
    // The remembered path leads nowhere now, so the result must be the folder noted at the start
    // and not an error or an empty path.
    EXPECT_EQ(chooser->directoryURL().path(), firstFolder);
}

// Drops each set of files on one view and compares the summary, the result's lists and the
// library's own counts. The cases share a library and run in order, so some depend on what earlier
// ones added.
TEST_F(LibraryImportTest, FilesDroppedOnAWindowGoIntoTheLibrary) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        // What the case adds to the library, not the totals after it.
        size_t photos, videos;
        std::string summary;
    };
    // Worked out from the constant in whole megapixels, so the expected text follows when the
    // limit changes.
    const std::string limit = std::to_string(std::lround(double(kCGImageMaxPixels) / 1e6));
    // Order matters: the duplicate cases need the first case to have added chicky.png and tree.avi
    // already.
    const Case cases[] = {
        {"a photo, a movie and a note",
         {"chicky.png", "tree.avi", "notes.txt"},
         1,
         1,
         "Added 1 photo and 1 video to the photo library. Not added: \u201Cnotes.txt\u201D (not a photo or video)."},
        {"only a note", {"notes.txt"}, 0, 0, "Nothing was added: \u201Cnotes.txt\u201D (not a photo or video)."},
        {"a folder", {"Trip"}, 0, 0, "Nothing was added: \u201CTrip\u201D (a folder)."},
        {"a file that only looks like a photo",
         {".hidden.png"},
         0,
         0,
         "Nothing was added: \u201C.hidden.png\u201D (not a picture)."},
        {"photos cut short beside a whole one",
         {"cut.png", "Trip/orange.jpg", "cut.jpg"},
         1,
         0,
         "Added 1 photo to the photo library. Not added: \u201Ccut.png\u201D (damaged: it cannot be read to its end), "
         "\u201Ccut.jpg\u201D (damaged: it cannot be read to its end)."},
        {"a photo over the pixel limit and a note named as a photo",
         {"huge.png", "notes.jpg"},
         0,
         0,
         "Nothing was added: \u201Chuge.png\u201D (too large: 144 megapixels, the limit is " + limit +
             "), \u201Cnotes.jpg\u201D (not a picture)."},
        // What the library holds already is not added again, whatever the file is called now.
        {"the same photo and movie again",
         {"chicky.png", "tree.avi"},
         0,
         0,
         "2 files are already in the photo library; nothing was added."},
        {"a copy under another name beside a new photo",
         {"chicky copy.png", "graf.png"},
         1,
         0,
         "Added 1 photo to the photo library. \u201Cchicky copy.png\u201D is already in the photo library."},
        {"one file twice in one drop, and a note",
         {"grey.png", "grey.png", "notes.txt"},
         1,
         0,
         "Added 1 photo to the photo library. \u201Cgrey.png\u201D is already in the photo library. Not added: "
         "\u201Cnotes.txt\u201D (not a photo or video)."},
    };
    // The cut files still begin like pictures, so they must be refused as damaged and not as "not
    // a picture".
    damagedmedia::writeCutShort((files / "chicky.png").string(), (files / "cut.png").string(), 0.5);
    damagedmedia::writeCutShort((files / "Trip" / "orange.jpg").string(), (files / "cut.jpg").string(), 0.5);
    // 12000 x 12000 is 144,000,000 pixels, the 144 megapixels in the expected text.
    ASSERT_TRUE(damagedmedia::writeGreyPNG((files / "huge.png").string(), 12000, 12000));
    // Dropped twice in one go: the first is added, and the second must be recognised although both
    // belong to the same import.
    ASSERT_TRUE(damagedmedia::writeGreyPNG((files / "grey.png").string(), 64, 48));
    std::ofstream(files / "notes.jpg") << "not a picture either";
    // The same bytes under a new name, so a match has to come from the content.
    fs::copy_file(wembletest::photoPath("chicky_512.png"), files / "chicky copy.png");
    fs::copy_file(wembletest::photoPath("graf1.png"), files / "graf.png");
    // Covers the whole root view, so the drop point at (50, 50) lands on it.
    auto target = std::make_shared<UIView>(root->view()->bounds());
    root->view()->addSubview(target);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken afresh for every case, because the library keeps what earlier cases added.
        const size_t photosBefore = assets(PHAssetMediaType::image), videosBefore = assets(PHAssetMediaType::video);
        // Stays empty until the import reports, which is what the wait below looks for.
        std::optional<PHLibraryImportResult> result;
        auto drops = std::make_shared<PHLibraryImportDropDelegate>([&](const PHLibraryImportResult& r) { result = r; });
        target->addInteraction(std::make_shared<UIDropInteraction>(drops));
        std::vector<std::shared_ptr<UIDragItem>> items;
        for (const auto& n : c.names)
            items.push_back(std::make_shared<UIDragItem>(NSItemProvider::initWithContentsOfURL(file(files / n))));
        // True only says that the drop was accepted; the import's result comes later.
        ASSERT_TRUE(UIDropInteraction::deliverDrop(*window, items, CGPointMake(50, 50)));
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_EQ(result->summary(), c.summary);
        // The two lists go together, one reason for each refused file.
        EXPECT_EQ(result->refused.size(), result->refusals.size());
        // Only new assets are listed. The grey.png case drops three files and expects one
        // identifier, as the duplicate and the note bring none.
        EXPECT_EQ(result->assetIdentifiers.size(), c.photos + c.videos);
        // Counted in the library itself, so a result that claims more or less than was stored
        // fails here.
        EXPECT_EQ(assets(PHAssetMediaType::image), photosBefore + c.photos);
        EXPECT_EQ(assets(PHAssetMediaType::video), videosBefore + c.videos);
    }
}
