// The older saved-photos calls over a real library: data with metadata, the
// named album, the plain image save, and the outcome reported every time.

#include "PhotosTestSupport.h"

#include <AssetsLibrary/ALAssetsLibrary.h>
#include <Dispatch/NSRunLoop.h>
#include <ImageIO/CGImageProperties.h>
#include <ImageIO/CGImageSource.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHFetchOptions.h>
#include <Photos/PHImageManager.h>
#include <UIKit/UIImage.h>

#include <optional>

using namespace phototest;

namespace {

// Wraps the completion-based calls in helpers that return the outcome. Completions arrive on the
// main queue, so the helpers run the main run loop while they wait; blocking the thread on a
// future would keep the completion from being delivered.
class SavedPhotosTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        WEMBLE_REQUIRE_PHOTOS("aloeL.jpg", "orange.jpg", "chicky_512.png");
    }
    struct Written {
        NSURL url;
        NSErrorPtr error;
    };
    // Writes and waits for the one completion (on the main queue).
    Written write(const NSData& data, const Plist& metadata) {
        // The optional tells "not called yet" from "called with a null error", which means
        // success.
        std::optional<Written> result;
        int calls = 0;
        ALAssetsLibrary().writeImageDataToSavedPhotosAlbum(data, metadata, [&](const NSURL& url, const NSErrorPtr& e) {
            ++calls;
            result = Written{url, e};
        });
        EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return result.has_value(); }));
        // The wait above ends at the first completion. Running the loop until it is idle gives a
        // wrongly repeated one the chance to arrive and raise calls to 2.
        NSRunLoop::mainRunLoop()->runUntilIdle();
        EXPECT_EQ(calls, 1);
        // If no completion came, the expectation above has already failed, and an empty Written
        // avoids reading an empty optional.
        return result.value_or(Written{});
    }
    NSErrorPtr addToAlbum(const NSURL& url, const std::string& album) {
        // Two levels: an empty optional means still waiting, while a held null pointer means the
        // asset was added.
        std::optional<NSErrorPtr> result;
        ALAssetsLibrary().addAssetURL(url, album, [&](const NSErrorPtr& e) { result = e; });
        EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return result.has_value(); }));
        return result.value_or(nullptr);
    }
    // Returns every album with the title instead of the first, so a test can count them and notice
    // a duplicate.
    PHFetchResultRef<PHAssetCollection> albumsTitled(const std::string& title) {
        PHFetchOptions options;
        options.setPredicate(PHPredicate::titleEquals(title));
        return PHAssetCollection::fetchAssetCollectionsWithType(
            PHAssetCollectionType::album, PHAssetCollectionSubtype::albumRegular, options, library);
    }
    // Uses EXPECT because a fatal ASSERT only works in functions returning void; a missing photo
    // is recorded as a failure and yields empty data.
    static NSData photo(const std::string& name) {
        auto data = NSDataContentsOfFile(photoPath(name));
        EXPECT_TRUE(data) << name;
        return data.value_or(NSData{});
    }
};

}  // namespace

TEST_F(SavedPhotosTest, ImageDataWithMetadataBecomesAnAssetInANamedAlbum) {
    Plist metadata = Plist::dictionary({
        {kCGImagePropertyTIFFDictionary, Plist::dictionary({{kCGImagePropertyTIFFMake, "Wemble"}})},
        {kCGImagePropertyIPTCDictionary, Plist::dictionary({{"ObjectName", "Aloe"}})},
    });
    auto first = write(photo("aloeL.jpg"), metadata);
    ASSERT_FALSE(first.error) << first.error->localizedDescription;
    EXPECT_EQ(first.url.scheme(), "assets-library");
    // The old call hands back a URL, while the fetch needs a local identifier, so the URL is
    // converted first.
    std::string id = ALAssetsLibrary::localIdentifierForAssetURL(first.url);
    auto asset = PHAsset::fetchAssetsWithLocalIdentifiers({id}, {}, library)->firstObject();
    ASSERT_TRUE(asset);

    // The stored file carries the metadata.
    std::optional<NSData> stored;
    PHImageRequestOptions options;
    // With a synchronous request the handler has run by the time the call returns, so stored can
    // be checked without turning the run loop.
    options.synchronous = true;
    PHImageManager::defaultManager()->requestImageDataAndOrientationForAsset(
        asset, options,
        [&](const std::optional<NSData>& data, const std::string&, int, const PHImageResultInfo&) { stored = data; });
    ASSERT_TRUE(stored);
    // The properties are parsed from the stored bytes, not taken from the dictionary passed in, so
    // this proves the metadata was written into the image.
    auto props = CGImageSourceCopyPropertiesAtIndex(CGImageSourceCreateWithData(*stored), 0);
    EXPECT_EQ(props[kCGImagePropertyTIFFDictionary][kCGImagePropertyTIFFMake].stringValue(), "Wemble");
    EXPECT_EQ(props[kCGImagePropertyIPTCDictionary]["ObjectName"].stringValue(), "Aloe");

    // The album is made once and then found.
    auto second = write(photo("orange.jpg"), Plist());
    ASSERT_FALSE(second.error);
    // The first call has to create the album and the second has to reuse it. One album holding two
    // assets shows this; creating it twice would give a count of 2 below.
    EXPECT_FALSE(addToAlbum(first.url, "Wemble by Marlquin"));
    EXPECT_FALSE(addToAlbum(second.url, "Wemble by Marlquin"));
    auto albums = albumsTitled("Wemble by Marlquin");
    ASSERT_EQ(albums->count(), 1u);
    EXPECT_EQ(PHAsset::fetchAssetsInAssetCollection(albums->firstObject(), {})->count(), 2u);
}

TEST_F(SavedPhotosTest, EveryFailureIsReportedOnce) {
    // Undecodable data, an unknown asset, no album name, and a refusal.
    auto bad = write(NSData{1, 2, 3, 4}, Plist());
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->code, ALAssetsLibraryWriteInvalidDataError);
    EXPECT_FALSE(bad.url.isValid());

    // The identifier is well formed but belongs to no asset in this fresh library, so the lookup
    // is what fails.
    auto unknown = addToAlbum(
        ALAssetsLibrary::assetURLForLocalIdentifier("0A1B2C3D-0000-4000-8000-000000000000/L0/001", "JPG"), "Album");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->code, ALAssetsLibraryDataUnavailableError);
    // A real asset is needed here so that the empty album name is the only reason for the next
    // failure. It is also the one image counted at the end.
    auto written = write(photo("orange.jpg"), Plist());
    ASSERT_FALSE(written.error);
    auto unnamed = addToAlbum(written.url, "");
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->code, ALAssetsLibraryWriteFailedError);
    EXPECT_EQ(albumsTitled("")->count(), 0u);

    // Both access levels are denied, so the save cannot go through under either of them.
    library->setAuthorizationStatus(PHAccessLevel::addOnly, PHAuthorizationStatus::denied);
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::denied);
    auto refused = write(photo("orange.jpg"), Plist());
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, ALAssetsLibraryAccessUserDeniedError);
    // Read access is restored before the library is queried. The count of 1 is the orange photo
    // saved earlier: neither the undecodable data nor the refused save left an asset.
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    EXPECT_EQ(PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image, {}, library)->count(), 1u);
}

TEST_F(SavedPhotosTest, PlainImageSaveAddsAJpegAndReportsBack) {
    auto image = UIImage::imageWithContentsOfFile(photoPath("chicky_512.png"));
    ASSERT_TRUE(image);
    std::optional<NSErrorPtr> outcome;
    UIImageWriteToSavedPhotosAlbum(image, [&](const std::shared_ptr<UIImage>& saved, const NSErrorPtr& e) {
        // Compares the shared pointers, so the completion must hand back the same image object,
        // not an equal copy.
        EXPECT_EQ(saved, image);
        outcome = e;
    });
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    auto assets = PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image, {}, library);
    ASSERT_EQ(assets->count(), 1u);
    EXPECT_EQ(assets->firstObject()->pixelWidth(), 512);

    // No completion is fine; a nil image is reported.
    UIImageWriteToSavedPhotosAlbum(image, nullptr);
    // Without this reset the outcome of the first save would satisfy the wait at once, and its
    // null error would be checked in place of the new one.
    outcome.reset();
    UIImageWriteToSavedPhotosAlbum(nullptr, [&](const std::shared_ptr<UIImage>&, const NSErrorPtr& e) { outcome = e; });
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return outcome.has_value(); }));
    EXPECT_TRUE(*outcome);
}
