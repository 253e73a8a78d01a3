// The photo picker over a seeded library, driven by taps in a window.

#include "../../UIKit/tests/kit/KitTestSupport.h"
#include "WembleTestLibrary.h"
#include "WembleTestScreens.h"
#include "WembleTestPhotos.h"

#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHPhotoLibrary.h>
#include <PhotosUI/PHPicker.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIImage.h>
#include <UIKit/UISegmentedControl.h>
#include <UIKit/UIViewController.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Drives the photo picker, and the screen that edits a limited selection, with taps in a
// phone-sized window and checks what they answer. The fixture opens a new library in a temporary
// folder and seeds it with three photos, whose identifiers are kept oldest first while the picker
// lists newest first: ids[2] is cell 0 and ids[0] is cell 2. A test sets access and configuration,
// shows the picker, taps a cell or button and then reads the recorder, which counts on when a test
// shows a second picker.
class Recorder : public PHPickerViewControllerDelegate {
public:
    void picker(PHPickerViewController*, const std::vector<PHPickerResult>& results) override {
        calls.push_back(results);
    }
    // One entry per callback, in order. An empty outer list means no answer yet; an empty inner
    // list is an answer with nothing chosen, as Cancel gives.
    std::vector<std::vector<PHPickerResult>> calls;
};

class PickerTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        WEMBLE_REQUIRE_PHOTOS("aloeL.jpg", "orange.jpg", "chicky_512.png");
        // A phone-sized screen, as the picker is seen.
        UIDeviceProfile phone;
        phone.screenSize = {375, 667};
        // At scale 1 a point is one pixel, so the colour checks read the pixel at the point they
        // name.
        phone.scale = phone.nativeScale = 1;
        UIDevice::setProfile(phone);
        window = std::make_shared<UIWindow>();
        window->makeKeyAndVisible();
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/wemble-picker-XXXXXX";
        dir = mkdtemp(tmpl);
        library = PHPhotoLibrary::openLibraryAtPath((dir / "Library").string());
        ASSERT_TRUE(library);
        PHPhotoLibrary::setSharedPhotoLibrary(library);
        library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
        // Three photos, the newest last.
        const char* names[] = {"aloeL.jpg", "orange.jpg", "chicky_512.png"};
        // The dates are 1000 seconds apart, giving 800000000, 800001000 and 800002000, so sorting
        // by date has one possible result and ids runs from oldest to newest.
        for (int i = 0; i < 3; ++i) ids.push_back(add(names[i], 800000000.0 + i * 1000));
    }
    // The fixture's hold on the picker and the shared library go first and the folder last, after
    // the base fixture has shut down, so the files are still there while the kit winds up.
    void TearDown() override {
        host.reset();
        PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
        KitTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    std::string add(const std::string& name, double date) {
        return wembletest::addPhotoFile(*library, wembletest::photoPath(name), date);
    }
    // Shows a picker as the window's screen.
    std::shared_ptr<PHPickerViewController> show(PHPickerConfiguration configuration) {
        auto picker = PHPickerViewController::make(std::move(configuration));
        picker->setDelegate(recorder);
        host = picker;
        // As root controller the picker fills the window, so its cell frames can be used as window
        // points without conversion; the limited library screen, which is presented, needs the
        // conversion.
        window->setRootViewController(picker);
        window->layoutAndDisplay();
        return picker;
    }
    // Takes a rectangle in window coordinates: one at (100, 50) sized 80 by 80 is tapped at (140,
    // 90). The half second and the new layout let the tap's effects settle before the caller
    // looks.
    void tapCenter(CGRect r) {
        window->tap(CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r)));
        advance(0.5);
        window->layoutAndDisplay();
    }

    std::filesystem::path dir;
    std::shared_ptr<PHPhotoLibrary> library;
    std::vector<std::string> ids;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<PHPickerViewController> host;
};

}  // namespace

// With the default selection limit one tap is the whole choice: the delegate is called at once,
// without the Add button.
TEST_F(PickerTest, ReturnsTheTappedAssetWithItsImage) {
    auto picker = show(PHPickerConfiguration::withPhotoLibrary());
    ASSERT_EQ(picker->displayedAssets().size(), 3u);
    EXPECT_EQ(picker->displayedAssets()[0]->localIdentifier(), ids[2]) << "newest first";
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("photo-picker.png")));
    // The grid draws the thumbnails: the first cell is not the background.
    CGRect cell = picker->frameOfAssetAtIndex(0);
    EXPECT_NE(rgb(window->colorAtPoint(CGPointMake(CGRectGetMidX(cell), CGRectGetMidY(cell)))), 0xFFFFFFu);

    tapCenter(picker->frameOfAssetAtIndex(1));
    ASSERT_EQ(recorder->calls.size(), 1u);
    ASSERT_EQ(recorder->calls[0].size(), 1u);
    const PHPickerResult& r = recorder->calls[0][0];
    EXPECT_EQ(r.assetIdentifier.value_or(""), ids[1]);
    ASSERT_TRUE(r.itemProvider);
    EXPECT_TRUE(r.itemProvider->canLoadImage());
    auto image = r.itemProvider->loadImageNow();
    ASSERT_TRUE(image);
    EXPECT_GT(image->size().width, 0);

    // Without a library in the configuration no identifier is given.
    auto plain = show(PHPickerConfiguration());
    // The same recorder serves this second picker, so its answer is calls[1].
    tapCenter(plain->frameOfAssetAtIndex(0));
    ASSERT_EQ(recorder->calls.size(), 2u);
    EXPECT_FALSE(recorder->calls[1].at(0).assetIdentifier);
}

TEST_F(PickerTest, HonoursALimitedSelectionAndTheFilter) {
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::limited);
    ASSERT_TRUE(library->setLimitedLibrarySelection({ids[0]}));
    auto picker = show(PHPickerConfiguration::withPhotoLibrary());
    ASSERT_EQ(picker->displayedAssets().size(), 1u);
    EXPECT_EQ(picker->displayedAssets()[0]->localIdentifier(), ids[0]);
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("photo-picker-limited.png")));
    tapCenter(picker->frameOfAssetAtIndex(0));
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].at(0).assetIdentifier.value_or(""), ids[0]);
    // Nothing outside the selection can be reached by a tap.
    tapCenter(picker->frameOfAssetAtIndex(0) /* same cell */);
    // The repeated tap on the one cell has made the second call. This tap, 100 points to the right
    // of the cell's middle, must not hit a photo and so must add no third.
    tapCenter(CGRectOffset(picker->frameOfAssetAtIndex(0), 100, 0));
    EXPECT_EQ(recorder->calls.size(), 2u);

    PHPickerConfiguration videos = PHPickerConfiguration::withPhotoLibrary();
    videos.filter = PHPickerFilter::videosFilter();
    EXPECT_TRUE(show(videos)->displayedAssets().empty());
}

TEST_F(PickerTest, SelectsUpToTheLimitAddsInOrderAndCancelsEmpty) {
    PHPickerConfiguration two = PHPickerConfiguration::withPhotoLibrary();
    two.selectionLimit = 2;
    auto picker = show(two);
    ASSERT_FALSE(picker->addButton()->isHidden());
    EXPECT_FALSE(picker->addButton()->isEnabled());
    // Cells 2, 0 and 1 are ids[0], ids[2] and ids[1]. The first two fill the limit, so the third
    // tap changes nothing and the selection reads {ids[0], ids[2]}, in the order of the taps.
    for (size_t i : {2, 0, 1}) tapCenter(picker->frameOfAssetAtIndex(i));
    EXPECT_EQ(picker->selectedAssetIdentifiers(), (std::vector<std::string>{ids[0], ids[2]}));
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("photo-picker-multiple.png")));
    // Taking ids[0] out frees a place and leaves {ids[2]}; the next tap appends ids[1], so Add
    // must deliver ids[2] and then ids[1].
    picker->deselectAssetsWithIdentifiers({ids[0]});
    tapCenter(picker->frameOfAssetAtIndex(1));  // ids[1]
    EXPECT_TRUE(recorder->calls.empty());
    tapCenter(picker->addButton()->frame());
    ASSERT_EQ(recorder->calls.size(), 1u);
    ASSERT_EQ(recorder->calls[0].size(), 2u);
    EXPECT_EQ(recorder->calls[0][0].assetIdentifier.value_or(""), ids[2]);
    EXPECT_EQ(recorder->calls[0][1].assetIdentifier.value_or(""), ids[1]);

    tapCenter(picker->cancelButton()->frame());
    ASSERT_EQ(recorder->calls.size(), 2u);
    EXPECT_TRUE(recorder->calls[1].empty());
}

TEST_F(PickerTest, AlbumsTabListsAlbumsAndOpensOne) {
    ASSERT_TRUE(library->performChangesAndWait([&] {
        auto album = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Trips");
        // In the whole library cell 0 is ids[2], so the later tap on cell 0 can give ids[1] only
        // if the album's own photos are displayed.
        album->addAssets(PHAsset::fetchAssetsWithLocalIdentifiers({ids[1]}, {}, library));
    }));
    auto picker = show(PHPickerConfiguration::withPhotoLibrary());
    picker->tabs()->setSelectedSegmentIndex(1);
    // Setting the index in code sends no event in UIKit, so the test sends the value change that a
    // user's tap would cause.
    picker->tabs()->sendActionsForControlEvents(UIControlEventValueChanged);
    window->layoutAndDisplay();
    ASSERT_EQ(picker->albums().size(), 1u);
    EXPECT_EQ(picker->albums()[0]->localizedTitle(), "Trips");
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("photo-picker-albums.png")));
    tapCenter(picker->frameOfAlbumAtIndex(0));
    ASSERT_EQ(picker->displayedAssets().size(), 1u);
    tapCenter(picker->frameOfAssetAtIndex(0));
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].at(0).assetIdentifier.value_or(""), ids[1]);
}

TEST_F(PickerTest, LimitedLibraryScreenChangesTheSharedSelection) {
    auto host = std::make_shared<UIViewController>();
    window->setRootViewController(host);
    window->layoutAndDisplay();
    // Only under limited access.
    auto inWindow = [](const PHPickerViewControllerRef& s, CGRect r) {
        return s->view()->convertRectToView(r, nullptr);
    };
    std::vector<std::vector<std::string>> answers;
    auto record = [&](const std::vector<std::string>& added) { answers.push_back(added); };
    // SetUp left full access in force, so no screen is made; the callback has still run once, with
    // an empty list, by the time the call returns.
    EXPECT_FALSE(presentLimitedLibraryPickerFromViewController(library, host.get(), record));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].empty());

    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::limited);
    ASSERT_TRUE(library->setLimitedLibrarySelection({ids[0]}));
    auto screen = presentLimitedLibraryPickerFromViewController(library, host.get(), record);
    ASSERT_TRUE(screen);
    advance(0.5);
    window->layoutAndDisplay();
    // The whole library, newest first, with the shared photo already selected.
    ASSERT_EQ(screen->displayedAssets().size(), 3u);
    EXPECT_EQ(screen->selectedAssetIdentifiers(), std::vector<std::string>{ids[0]});
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("limited-library-screen.png")));

    // Share the newest photo, stop sharing the oldest, Done.
    tapCenter(inWindow(screen, screen->frameOfAssetAtIndex(0)));
    tapCenter(inWindow(screen, screen->frameOfAssetAtIndex(2)));
    tapCenter(screen->addButton()->convertRectToView(screen->addButton()->bounds(), nullptr));
    ASSERT_EQ(answers.size(), 2u);
    // Cell 0 is ids[2], which was added, and cell 2 is ids[0], which was taken out. The answer
    // names only what was added, while the library's selection becomes the full new set, here the
    // same list.
    EXPECT_EQ(answers[1], std::vector<std::string>{ids[2]});
    EXPECT_EQ(library->limitedLibrarySelection(), std::vector<std::string>{ids[2]});
    EXPECT_FALSE(host->presentedViewController());

    // Cancel keeps the selection as it is.
    screen = presentLimitedLibraryPickerFromViewController(library, host.get(), record);
    ASSERT_TRUE(screen);
    advance(0.5);
    window->layoutAndDisplay();
    tapCenter(inWindow(screen, screen->frameOfAssetAtIndex(1)));
    tapCenter(screen->cancelButton()->convertRectToView(screen->cancelButton()->bounds(), nullptr));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers[2].empty());
    EXPECT_EQ(library->limitedLibrarySelection(), std::vector<std::string>{ids[2]});
}

// A photo whose file was damaged after the import shows the damage sign in its cell; the others their pictures.
TEST_F(PickerTest, ADamagedPhotoShowsTheDamageSign) {
    const auto png = dir / "broken.png";
    std::filesystem::copy_file(wembletest::photoPath("chicky_512.png"), png);
    std::string id;
    ASSERT_TRUE(library->performChangesAndWait([&] {
        auto r = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(png.string()));
        // Later than the newest seeded date, 800002000, so the damaged photo is cell 0.
        r->setCreationDate(800010000.0);
        id = r->placeholderForCreatedAsset()->localIdentifier();
    }));
    int cut = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir / "Library"))
        if (e.is_regular_file() && e.path().filename().string().find("broken") != std::string::npos) {
            std::filesystem::resize_file(e.path(), std::filesystem::file_size(e.path()) / 2);
            ++cut;
        }
    // Exactly one stored file may carry the name; none would mean that nothing was damaged and the
    // test proved nothing.
    ASSERT_EQ(cut, 1);
    auto picker = show(PHPickerConfiguration::withPhotoLibrary());
    ASSERT_EQ(picker->displayedAssets().size(), 4u);
    ASSERT_EQ(picker->displayedAssets()[0]->localIdentifier(), id);
    window->layoutAndDisplay();
    // The sign's mark of exclamation runs through the cell's middle; a cell without a picture is plain grey.
    const CGRect cell = picker->frameOfAssetAtIndex(0);
    const uint32_t middle = rgb(window->colorAtPoint(CGPointMake(CGRectGetMidX(cell), CGRectGetMidY(cell) - 2)));
    EXPECT_LT(middle & 0xFF, 0xC0u) << "no damage sign";
    const uint32_t corner = rgb(window->colorAtPoint(CGPointMake(cell.origin.x + 4, cell.origin.y + 4)));
    // Equal colours near the upper and lower left corners speak for a flat ground behind the sign
    // instead of a picture.
    EXPECT_EQ(corner, rgb(window->colorAtPoint(CGPointMake(cell.origin.x + 4, CGRectGetMaxY(cell) - 4))));
    EXPECT_TRUE(window->writeScreenshot(wembletest::screenshotPath("photo-picker-damaged.png")));
}
