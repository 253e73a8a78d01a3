// What cannot be shown does not come in as a blank tile: a file is read to
// its end before the library takes it, each refusal says why in the person's
// words, a movie cut short keeps the length it plays, and a photo over the
// pixel limit is "too large", never "cannot be read".

#include "DamagedMedia.h"
#include "PhotosTestSupport.h"

#include <CoreGraphics/CGImageLimits.h>
#include <AVFoundation/AVAsset.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHImageManager.h>

#include <cmath>
#include <fstream>

using namespace phototest;

namespace {

std::string refusalOf(const std::string& path, bool video = false) {
    return PHAssetFileRefusal(NSURL::fileURLWithPath(path), video);
}

}  // namespace

TEST_F(LibraryTest, FilesThatCannotBeShownAreRefusedWithTheReason) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg", "chicky_512.png");
    const std::string png = folder.copyOf("chicky_512.png"), jpeg = folder.copyOf("orange.jpg");
    damagedmedia::writeCutShort(png, folder.path("cut.png"), 0.5);
    damagedmedia::writeCutShort(jpeg, folder.path("cut.jpg"), 0.5);
    ASSERT_TRUE(damagedmedia::writeGreyPNG(folder.path("huge.png"), 12000, 12000));
    std::ofstream(folder.path("notes.jpg")) << "a shopping list, not a picture";
    const long limit = std::lround(double(kCGImageMaxPixels) / 1e6);
    const std::pair<std::string, std::string> cases[] = {
        {png, ""},
        {jpeg, ""},
        {folder.path("cut.png"), "damaged: it cannot be read to its end"},
        {folder.path("cut.jpg"), "damaged: it cannot be read to its end"},
        {folder.path("huge.png"), "too large: 144 megapixels, the limit is " + std::to_string(limit)},
        {folder.path("notes.jpg"), "not a picture"},
        {folder.path("nothing-here.jpg"), "not a file"},
    };
    for (const auto& [path, refusal] : cases) EXPECT_EQ(refusalOf(path), refusal) << path;
    EXPECT_EQ(refusalOf(folder.path("notes.jpg"), true), "not a movie we can play");
}

// The header of a movie cut short still claims its whole length; the library
// keeps the length it plays (the pictures that decode), within a second.
TEST_F(LibraryTest, AMovieCutShortComesInWithTheLengthItPlays) {
    const std::string whole = folder.path("whole.mp4"), cut = folder.path("cut.mp4");
    ASSERT_TRUE(damagedmedia::writeMovie(whole, 80, 10));  // 8 s
    damagedmedia::writeCutShort(whole, cut, 0.25);
    EXPECT_EQ(refusalOf(whole, true), "");
    EXPECT_EQ(refusalOf(cut, true), "");
    auto intact = addMovie(whole);
    auto shortened = addMovie(cut);
    ASSERT_TRUE(intact);
    ASSERT_TRUE(shortened);
    EXPECT_NEAR(intact->duration(), 8.0, 0.15);
    EXPECT_GT(shortened->duration(), 0.5);
    EXPECT_LT(shortened->duration(), 4.0) << "not the 8 s its header claims";

    // The file itself still claims the whole length: the library's comes from its pictures.
    auto asset = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(cut));
    ASSERT_TRUE(asset);
    EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), 8.0, 0.15) << "what the header claims";
}

// A library photo over the pixel limit (its file replaced after it came in)
// is said to be too large, with its size and the limit.
TEST_F(LibraryTest, APhotoOverThePixelLimitIsTooLargeNotUnreadable) {
    WEMBLE_REQUIRE_PHOTOS("chicky_512.png");
    auto asset = addStill(folder.copyOf("chicky_512.png"));
    ASSERT_TRUE(asset);
    auto resources = PHAssetResource::assetResourcesForAsset(asset);
    ASSERT_EQ(resources.size(), 1u);
    std::string stored;
    for (auto& e : fs::recursive_directory_iterator(folder.path("Library/originals")))
        if (e.is_regular_file()) stored = e.path().string();
    ASSERT_FALSE(stored.empty());
    ASSERT_TRUE(damagedmedia::writeGreyPNG(stored, 12000, 12000));
    PHImageRequestOptions now;
    now.synchronous = true;
    now.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
    NSErrorPtr error;
    bool gotImage = true;
    PHImageManager::defaultManager()->requestImageForAsset(
        asset, {2000, 2000}, PHImageContentMode::aspectFit, now,
        [&](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
            gotImage = bool(image);
            error = info.error;
        });
    EXPECT_FALSE(gotImage);
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription.find("too large: 144 megapixels"), std::string::npos)
        << error->localizedDescription;
}
