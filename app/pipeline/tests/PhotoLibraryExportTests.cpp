// The photo-library helper and the still+movie writer against a real library in
// a temporary folder: the album made once, stills saved into it, denied access
// reported (with the alert shown), and still+movie pairs read back from the
// library with the shared identifier in both halves.

#include "ExportReadBack.h"
#include "ExportTestSupport.h"
#include "LiveVideoExporter.h"
#include "PhotosHelper.h"
#include "WembleTestWait.h"

#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVCaptureSettings.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/ProcessClock.h>
#include <ImageIO/CGImageSource.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIViewController.h>
#include <UIKit/UIWindow.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>

using namespace exporttest;

namespace {

const char* const kAlbum = "Wemble by Marlquin";

/// A library of the test's own in its data folder, made the shared one.
struct Library {
    DataFolder folder;
    PHPhotoLibraryRef library;
    Library() {
        library = PHPhotoLibrary::openLibraryAtPath((folder.root / "PhotoLibrary").string());
        PHPhotoLibrary::setSharedPhotoLibrary(library);
    }
    ~Library() { PHPhotoLibrary::setSharedPhotoLibrary(nullptr); }
};

template <class T>
T await(std::future<T>& f) {
    EXPECT_EQ(f.wait_for(std::chrono::duration<double>(wembletest::kWaitSeconds)), std::future_status::ready);
    return f.get();
}

std::shared_ptr<PHAssetCollection> album(const std::string& title) {
    auto done = std::make_shared<std::promise<std::shared_ptr<PHAssetCollection>>>();
    auto f = done->get_future();
    PhotosHelper::assetCollectionForName(title, [done](std::shared_ptr<PHAssetCollection> c) { done->set_value(c); });
    return await(f);
}

/// A short movie from the movie writer, carrying the identifier.
NSURL movieWithIdentifier(const std::string& identifier) {
    auto writer = MQMPEGVideoExporter::make();
    auto source = std::make_shared<FrameSource>(160, 120);
    writer->setExporterDelegate(source);
    Outcome outcome;
    writer->makeQuickTimeMovieWithFrameRange(NSMakeRange(0, 6), 720, 15, 0, nullptr, identifier, true, identifier,
                                             outcome.completion());
    EXPECT_TRUE(outcome.wait() && outcome.success);
    return outcome.url;
}

std::pair<bool, NSErrorPtr> exportPair(const std::vector<NSURL>& movies, const std::shared_ptr<UIImage>& still,
                                       const std::string& identifier) {
    auto done = std::make_shared<std::promise<std::pair<bool, NSErrorPtr>>>();
    auto f = done->get_future();
    LiveVideoExporter::exportLivePhotoFromVideoURL(movies, still, identifier, [done](bool ok, NSErrorPtr e) {
        done->set_value({ok, e});
    });
    return await(f);
}

/// The identifier in the still's maker notes and in the movie's metadata of a library asset.
std::pair<std::string, std::string> identifiersOf(const PHAssetRef& asset, const fs::path& scratch) {
    std::pair<std::string, std::string> ids;
    for (const auto& resource : PHAssetResource::assetResourcesForAsset(asset)) {
        const fs::path file = scratch / (asset->localIdentifier().substr(0, 8) + "-" +
                                         std::to_string(int(resource->type())) + resource->originalFilename());
        std::promise<NSErrorPtr> written;
        auto f = written.get_future();
        PHAssetResourceManager::defaultManager().writeDataForAssetResource(
            resource, NSURL::fileURLWithPath(file.string()), {}, [&](NSErrorPtr e) { written.set_value(e); });
        EXPECT_FALSE(await(f));
        if (resource->type() == PHAssetResourceType::photo) {
            auto source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(file.string()));
            Plist props = CGImageSourceCopyPropertiesAtIndex(source, 0);
            const Plist* maker = props.objectForKey(kCGImagePropertyMakerAppleDictionary);
            EXPECT_TRUE(maker && maker->count() == 1) << "exactly one maker note";
            if (maker && maker->objectForKey("17")) ids.first = maker->objectForKey("17")->stringValue();
        } else if (resource->type() == PHAssetResourceType::pairedVideo) {
            ids.second = readback::readMovie(file.string()).tags["com.apple.quicktime.content.identifier"];
        }
    }
    return ids;
}

}  // namespace

// The album is made when missing, then found: one album however often it is asked for.
TEST(PhotosHelper, AlbumMadeOnceAndStillsSavedIntoIt) {
    Library lib;
    auto first = album(kAlbum);
    ASSERT_TRUE(first);
    auto second = album(kAlbum);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->localIdentifier(), second->localIdentifier());

    // Saves complete on the main queue.
    auto save = [](const std::shared_ptr<UIImage>& image) {
        std::optional<bool> saved;
        PhotosHelper::saveImage(image, kAlbum, [&](bool ok) { saved = ok; });
        EXPECT_TRUE(
            NSRunLoop::mainRunLoop()->runUntilCondition([&] { return saved.has_value(); }, wembletest::kWaitSeconds));
        return saved.value_or(false);
    };
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(save(picture(320, 240, uint64_t(i))));
    PHFetchOptions byTitle;
    byTitle.setPredicate(PHPredicate::titleEquals(kAlbum));
    auto albums = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album,
                                                                   PHAssetCollectionSubtype::albumRegular, byTitle);
    ASSERT_EQ(albums->count(), 1u);
    EXPECT_EQ(PHAsset::fetchAssetsInAssetCollection(albums->firstObject())->count(), 2u);

    // A still that cannot be encoded is reported, not waited for.
    EXPECT_FALSE(save(nullptr));
    NSRunLoop::mainRunLoop()->removeAllPendingWork();
}

// Camera access never asked for is neither granted nor denied.
TEST(PhotosHelper, CameraPermissionAnswers) {
    struct Case {
        AVAuthorizationStatus setting;
        bool granted, denied;
    };
    for (const Case c :
         {Case{AVAuthorizationStatusNotDetermined, false, false}, Case{AVAuthorizationStatusAuthorized, true, false},
          Case{AVAuthorizationStatusDenied, false, true}, Case{AVAuthorizationStatusRestricted, false, false}}) {
        AVCaptureSettings::setAuthorizationForTesting(c.setting);
        EXPECT_EQ(PhotosHelper::hasVideoPermissions(), c.granted) << int(c.setting);
        EXPECT_EQ(PhotosHelper::hasDeniedVideoPermissions(), c.denied) << int(c.setting);
    }
    AVCaptureSettings::resetForTesting();
}

// Refused library access: the operation hears NO, the alert is presented over
// the top-most presented controller, a still+movie export reports (NO, no error)
// and leaves no still behind while the movie stays the caller's.
TEST(PhotosHelper, DeniedAccessIsReportedWithTheAlert) {
    Library lib;
    lib.library->setAuthorizationPromptAnswer(PHAuthorizationStatus::denied);
    const NSURL movie = movieWithIdentifier("DENIED");

    ProcessClock::useManualClock();  // the alert's animation runs on the test's clock
    auto window = UIWindow::make();
    window->setFrame(CGRectMake(0, 0, 375, 812));
    auto root = std::make_shared<UIViewController>();
    root->view()->setBackgroundColor(UIColor::whiteColor());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto sheet = std::make_shared<UIViewController>();
    root->presentViewController(sheet, false);

    std::promise<bool> answer;
    auto f = answer.get_future();
    PhotosHelper::performAuthorizedPhotoLibraryOperation([&](bool granted) { answer.set_value(granted); });
    EXPECT_FALSE(await(f));
    EXPECT_FALSE(PhotosHelper::hasPhotosPermissions());
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return sheet->presentedViewController() != nullptr; },
                                                            wembletest::kWaitSeconds));
    auto alert = std::dynamic_pointer_cast<UIAlertController>(sheet->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Allow Access to Your Photos");
    // No settings page holds the access here: the alert names the library's folder and offers OK alone.
    EXPECT_NE(alert->message().find("the photo library is the folder " + PHPhotoLibrary::sharedPhotoLibrary()->path()),
              std::string::npos)
        << alert->message();
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
    NSRunLoop::mainRunLoop()->advanceClockAndRun(1.0);
    EXPECT_TRUE(window->writeScreenshot(readback::pictureFolder() + "/permission-alert.png"));

    auto [ok, error] = exportPair({movie}, picture(320, 240, 1), "DENIED");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error);
    EXPECT_TRUE(fs::exists(movie.path())) << "the movie stays the caller's";
    EXPECT_TRUE(lib.folder.filesIn(lib.folder.root / "Documents").empty()) << "no still left behind";
    NSRunLoop::mainRunLoop()->runUntilIdle();
    root->dismissViewControllerAnimated(false);
    NSRunLoop::mainRunLoop()->removeAllPendingWork();
    ProcessClock::useSystemClock();
}

// Two still+movie exports started back to back: each asset pairs its own still
// with its own movie (the same identifier in both halves), both files moved
// into the library, only the first of several movies used.
TEST(LiveVideoExporter, PairsReadBackWithTheSharedIdentifier) {
    Library lib;
    const NSURL movieA = movieWithIdentifier("PAIR-A");
    const NSURL movieB = movieWithIdentifier("PAIR-B");
    const NSURL spare = movieWithIdentifier("SPARE");
    auto a = std::async(std::launch::async, [&] {
        return exportPair({movieA, spare}, picture(320, 240, 1), "PAIR-A");
    });
    auto b = std::async(std::launch::async, [&] { return exportPair({movieB}, picture(320, 240, 2), "PAIR-B"); });
    EXPECT_TRUE(a.get().first);
    EXPECT_TRUE(b.get().first);
    EXPECT_FALSE(fs::exists(movieA.path()));
    EXPECT_FALSE(fs::exists(movieB.path()));
    EXPECT_TRUE(fs::exists(spare.path()));
    EXPECT_TRUE(lib.folder.filesIn(lib.folder.root / "Documents").empty()) << "stills moved into the library";

    auto assets = PHAsset::fetchAssetsWithOptions();
    ASSERT_EQ(assets->count(), 2u);
    std::set<std::string> seen;
    const fs::path scratch = lib.folder.root / "scratch";
    fs::create_directories(scratch);
    for (const auto& asset : assets->objects()) {
        EXPECT_TRUE(asset->mediaSubtypes() & PHAssetMediaSubtype::photoLive);
        auto [still, movie] = identifiersOf(asset, scratch);
        EXPECT_FALSE(still.empty());
        EXPECT_EQ(still, movie);
        seen.insert(still);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"PAIR-A", "PAIR-B"}));

    // No movie: reported at once, with an error.
    auto [ok, error] = exportPair({}, picture(64, 48, 1), "NONE");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error);
}
