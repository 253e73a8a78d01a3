// The share sheet's Save through its button: a picture and a movie land in the
// photo library and, byte for byte, in the user's Pictures and Videos folders;
// what the library cannot take is reported, never called done.
#include "../../UIKit/tests/kit/KitTestSupport.h"
#include "WembleTestPhotos.h"

#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSData.h>
#include <Foundation/NSFileManager.h>
#include <Photos/PHAsset.h>
#include <Photos/PHPhotoLibrary.h>
#include <PhotosUI/PHShareSheetSaving.h>
#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIImage.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Item = UIActivityViewController::Item;

// Saves pictures and movies through the share sheet's Save activity into a library and user
// folders that live in one temporary folder. The folder and the XDG variables are set in
// setEnvironment, then SetUp opens the library, makes it shared and installs the Save service on
// the sheet class. Saving tests go through save, which presents a sheet on root and turns the run
// loop until the sheet reports; the sheet stays in the fixture so its error can be read
// afterwards.
class ShareSheetSavingTest : public KitTest {
protected:
    // SetUp uses dir after KitTest::SetUp, so this hook has to run within the base's set-up.
    // Pointing both variables into dir keeps the tests out of the real Pictures and Videos
    // folders.
    void setEnvironment() override {
        char tmpl[] = "/tmp/wemble-share-save-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("XDG_PICTURES_DIR", (dir / "Pictures").c_str(), 1);
        setenv("XDG_VIDEOS_DIR", (dir / "Videos").c_str(), 1);
    }
    void SetUp() override {
        KitTest::SetUp();
        WEMBLE_REQUIRE_PHOTOS("chicky_512.png", "tree.avi");
        library = PHPhotoLibrary::openLibraryAtPath((dir / "Library").string());
        ASSERT_TRUE(library);
        PHPhotoLibrary::setSharedPhotoLibrary(library);
        library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
        PHPhotoLibraryInstallShareSheetSaving();
        root = std::make_shared<UIViewController>();
        window->setRootViewController(root);
        window->layoutAndDisplay();
    }
    void TearDown() override {
        // The service was registered on the class, not on one sheet, so an empty one replaces it
        // here lest it reach later tests.
        UIActivityViewController::installService(UIActivityTypeSaveToCameraRoll, {});
        root.reset();
        PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
        KitTest::TearDown();
        fs::remove_all(dir);
    }
    static Item fileItem(const std::string& path) {
        // Of the item's three slots the last takes the URL; the first is the text, as the title
        // test shows.
        return {nullptr, nullptr, std::make_shared<NSURL>(NSURL::fileURLWithPath(path))};
    }
    // Presents a sheet of the items, performs Save and waits for its outcome.
    std::optional<bool> save(std::vector<Item> items) {
        sheet = std::make_shared<UIActivityViewController>(std::move(items));
        std::optional<bool> outcome;
        sheet->setCompletionWithItemsHandler(
            [&](const std::string&, bool completed, const auto&) { outcome = completed; });
        root->presentViewController(sheet, false);
        if (!sheet->performActivity(UIActivityTypeSaveToCameraRoll)) return std::nullopt;
        NSRunLoop::mainRunLoop()->runUntilCondition([&] { return outcome.has_value(); }, 30);
        return outcome;
    }

    fs::path dir;
    std::shared_ptr<PHPhotoLibrary> library;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UIActivityViewController> sheet;
};

}  // namespace

TEST_F(ShareSheetSavingTest, TitlesFollowTheKindOfItems) {
    const std::string png = wembletest::photoPath("chicky_512.png"), movie = wembletest::photoPath("tree.avi");
    const auto title = [](std::vector<Item> items) {
        return UIActivityViewController(std::move(items)).titleForActivityType(UIActivityTypeSaveToCameraRoll);
    };
    EXPECT_EQ(title({fileItem(png)}), "Save Image");
    EXPECT_EQ(title({fileItem(png), fileItem(png)}), "Save 2 Images");
    EXPECT_EQ(title({fileItem(movie)}), "Save Video");
    EXPECT_EQ(title({fileItem(movie), fileItem(png)}), "Save 2 Items");
    // A PDF path, for which no file is made, and plain text are nothing Save takes, so the title
    // is empty.
    EXPECT_EQ(title({fileItem((dir / "page.pdf").string())}), "");
    EXPECT_EQ(title({{std::make_shared<std::string>("text"), nullptr, nullptr}}), "");
}

TEST_F(ShareSheetSavingTest, APictureAndAMovieLandInTheLibraryAndInTheUsersFolders) {
    const std::string png = wembletest::photoPath("chicky_512.png"), movie = wembletest::photoPath("tree.avi");
    ASSERT_EQ(save({fileItem(png), fileItem(movie)}), std::optional<bool>(true));
    EXPECT_FALSE(sheet->activityError());
    EXPECT_EQ(PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image)->count(), 1u);
    EXPECT_EQ(PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::video)->count(), 1u);

    const fs::path picture = fs::path(PHShareSheetSavedFilesFolder(false)) / "chicky_512.png";
    const fs::path video = fs::path(PHShareSheetSavedFilesFolder(true)) / "tree.avi";
    // Saved files go one folder below the user's: two steps up from the picture is dir/Pictures.
    EXPECT_EQ(picture.parent_path().parent_path(), dir / "Pictures");
    EXPECT_EQ(video.parent_path().parent_path(), dir / "Videos");
    EXPECT_EQ(NSDataContentsOfFile(picture.string()), NSDataContentsOfFile(png));
    EXPECT_EQ(NSDataContentsOfFile(video.string()), NSDataContentsOfFile(movie));
    auto decoded = UIImage::imageWithContentsOfFile(picture.string());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size().width, 512);

    // Saving again keeps the first copy and writes a second beside it.
    ASSERT_EQ(save({fileItem(png)}), std::optional<bool>(true));
    // The number goes before the extension: chicky_512.png is taken, so the second copy is
    // "chicky_512 2.png", and the library counts two images.
    EXPECT_TRUE(fs::exists(picture.parent_path() / "chicky_512 2.png"));
    EXPECT_EQ(PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image)->count(), 2u);
}

TEST_F(ShareSheetSavingTest, WhatTheLibraryCannotReadIsToldAndNotDone) {
    const fs::path broken = dir / "broken.png";
    ASSERT_TRUE(NSDataWriteToFile(NSData{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, broken.string()));
    // The .png name is enough for the sheet to perform Save; the content fails only when it is
    // read, hence false and not an empty outcome.
    ASSERT_EQ(save({fileItem(broken.string())}), std::optional<bool>(false));
    ASSERT_TRUE(sheet->activityError());
    EXPECT_NE(sheet->activityError()->localizedDescription.find("broken.png"), std::string::npos);
    auto alert = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), sheet->activityError()->localizedDescription);
    EXPECT_EQ(PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image)->count(), 0u);
    EXPECT_FALSE(fs::exists(PHShareSheetSavedFilesFolder(false) + "/broken.png"));
}
