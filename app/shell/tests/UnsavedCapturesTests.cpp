// What an earlier run left unsaved is offered back, never emptied away: the
// photos and movies of captures still being saved when the program ended are
// kept out of the temporary folder's emptying and added on the person's word
// (each read to its end by the library first; a damaged one stays where it is);
// a library whose originals folder is gone says so, and nothing is made in its
// place.
#include "LibraryRecovery.h"
#include "LibraryTestSupport.h"

#include <Foundation/NSFileManager.h>
#include <Photos/PHFetchOptions.h>
#include <UIKit/UIAlertController.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

void copyPart(const std::string& from, const fs::path& to, double fraction) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(to, std::ios::binary) << bytes.substr(0, size_t(double(bytes.size()) * fraction));
}

size_t assetCount(const PHPhotoLibraryRef& library) {
    PHFetchOptions all;
    all.includeHiddenAssets = true;
    return PHAsset::fetchAssetsWithOptions(all, library)->count();
}

class UnsavedCapturesTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        WembleSetDataDirectory(dir.string());
    }
    void TearDown() override {
        WembleSetDataDirectory("");
        LibraryTest::TearDown();
    }
};

}  // namespace

// The temporary folder of a run killed while it saved: a finished clip, one cut short (it plays as far
// as it goes), one cut before its first picture, a photo, a photo cut short, a photo the library already
// took in, an export's scratch file and the virtual camera's own movie. The five captures not in the
// library are kept and offered; adding takes in the three that play or show, and the two damaged ones stay
// in the folder, named in the outcome.
TEST_F(UnsavedCapturesTest, CapturesLeftInTheTemporaryFolderAreKeptAndOfferedBack) {
    const std::string movie = WEMBLE_APP_RESOURCES_DIR "/Camera/VirtualCamera.mp4";
    add("orange.jpg", 1000);
    ASSERT_EQ(assetCount(library), 1u);
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    fs::copy_file(movie, tmp / "Clip.mp4");
    copyPart(movie, tmp / "Clip 2.mp4", 0.4);
    copyPart(movie, tmp / "Clip 3.mp4", 0.002);
    fs::copy_file(photo("aero3.jpg"), tmp / "Photo.jpg");
    copyPart(photo("leuvenB.jpg"), tmp / "Photo 2.jpg", 0.3);
    fs::copy_file(photo("orange.jpg"), tmp / "Saved.jpg");
    std::ofstream(tmp / "first.part") << "scratch";
    const fs::path cameraMovie = tmp / "simulated-camera-0F6C1A52-7D3B-4E0A-9A51-3C2B1D0E9F88.mp4";
    fs::copy_file(movie, cameraMovie);  // the virtual camera's own, left by a run killed while it played

    EXPECT_EQ(LibraryRecovery::keepUnsavedCaptures(tmp.string(), library->path()), 5u);
    const std::string folder = LibraryRecovery::unsavedCapturesFolder();
    EXPECT_EQ(folder, (dir / "Unsaved Captures").string());
    const std::vector<std::string> kept{folder + "/Clip 2.mp4", folder + "/Clip 3.mp4", folder + "/Clip.mp4",
                                        folder + "/Photo 2.jpg", folder + "/Photo.jpg"};
    EXPECT_EQ(LibraryRecovery::unsavedCaptures(), kept);
    EXPECT_TRUE(fs::exists(tmp / "Saved.jpg"));  // the library holds it: it goes with the scratch file
    EXPECT_TRUE(fs::exists(tmp / "first.part"));
    EXPECT_TRUE(fs::exists(cameraMovie));

    auto alert = LibraryRecovery::alertForUnsavedCaptures();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Add Unsaved Photos and Videos?");
    EXPECT_NE(alert->message().find("5 photos or videos"), std::string::npos) << alert->message();
    EXPECT_NE(alert->message().find(folder), std::string::npos) << alert->message();
    ASSERT_TRUE(alert->triggerActionWithTitle("Not Now"));
    EXPECT_EQ(LibraryRecovery::unsavedCaptures(), kept);

    std::string outcome;
    LibraryRecovery::addUnsavedCaptures([&](size_t added, const std::string& said) {
        EXPECT_EQ(added, 3u);
        outcome = said;
    });
    ASSERT_TRUE(waitFor([&] { return !outcome.empty(); }));
    EXPECT_EQ(outcome,
              "Added 3 photos and videos to the photo library. 2 files are damaged and cannot be shown or "
              "played: Clip 3.mp4, Photo 2.jpg. They stay in " +
                  folder + ".");
    EXPECT_EQ(assetCount(library), 4u);
    EXPECT_EQ(LibraryRecovery::unsavedCaptures(), (std::vector<std::string>{kept[1], kept[3]}));

    // Nothing is left to offer when the folder holds nothing.
    for (const auto& file : LibraryRecovery::unsavedCaptures()) fs::remove(file);
    EXPECT_FALSE(LibraryRecovery::alertForUnsavedCaptures());
}

// A library whose originals folder went away (moved, or on a disk not connected) says where its files were
// expected, and opening it makes no folder in their place.
TEST_F(UnsavedCapturesTest, AMissingOriginalsFolderIsSaidAndNotMadeAnew) {
    add("orange.jpg", 1000);
    add("graf1.png", 2000);
    const std::string folder = library->path();
    PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
    library.reset();
    fs::rename(fs::path(folder) / "originals", dir / "moved-away");

    library = PHPhotoLibrary::openLibraryAtPath(folder);
    ASSERT_TRUE(library);
    PHPhotoLibrary::setSharedPhotoLibrary(library);
    EXPECT_FALSE(fs::exists(fs::path(folder) / "originals"));
    auto alert = LibraryRecovery::alertForLibrary(library);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "The Photo Library's Files Are Missing");
    EXPECT_NE(alert->message().find("The files of 2 photos and videos were expected in " + folder + "/originals"),
              std::string::npos)
        << alert->message();
    EXPECT_FALSE(fs::exists(fs::path(folder) / "originals"));

    // Put back, the library is whole again and has nothing to say.
    PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
    library.reset();
    fs::rename(dir / "moved-away", fs::path(folder) / "originals");
    library = PHPhotoLibrary::openLibraryAtPath(folder);
    ASSERT_TRUE(library);
    PHPhotoLibrary::setSharedPhotoLibrary(library);
    EXPECT_TRUE(library->assetsWithMissingOriginals().empty());
    EXPECT_FALSE(LibraryRecovery::alertForLibrary(library));
}
