// The picker's vocabulary, photo-library permission and the photos helper,
// on a real library in a temporary folder.

#include "PickerTestSupport.h"

#include "MarlquinCommonUI/helpers/MQAlertHelper.h"
#include "MarlquinCommonUI/helpers/MQFileHelper.h"
#include "MarlquinCommonUI/media/MQStoringManager.h"
#include "MarlquinCommonUI/media/MQImagePickerTypes.h"
#include "MarlquinCommonUI/media/MQPhotosHelper.h"
#include "MarlquinCommonUI/media/MQPhotosPermissionHelper.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetExportSession.h>
#include <AVFoundation/AVMediaFormat.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSFileManager.h>
#include <ImageIO/CGImageSource.h>
#include <Photos/PHAssetResource.h>
#include <UIKit/UIImage.h>

#include <atomic>

using CT = MQImagePickerAlbumCollectionType;
using Types = MQImagePickerAlbumCollectionTypes;

// Reads an options object on which nothing has been set, so these are the values a caller gets by
// leaving them alone. The list of collections is compared in order too.
TEST(PickerTypes, OptionsStartAtTheirDefaults) {
    MQImagePickerViewOptions o;
    EXPECT_EQ(o.albumsSortType, MQAlbumsSortType::photoCount);
    EXPECT_EQ(o.userAlbumsFetchBatchSize, 20);
    EXPECT_FALSE(o.shouldShowRecentPhotosOnLaunch);
    EXPECT_FALSE(o.shouldHideAlbumsView);
    EXPECT_EQ(o.albumCollectionsToLoad, (std::vector<CT>{CT::recents, CT::favorites, CT::userAlbums}));
    EXPECT_TRUE(o.isSmartPersistenceEnabled);
    EXPECT_EQ(o.peristenceTimeLimitInSeconds, 120);
    EXPECT_EQ(o.tintColor, nullptr);
    EXPECT_EQ(o.requestPhotoVersion, PHImageRequestOptionsVersion::current);
}

TEST(PickerTypes, GroupsMapToTheirCollectionsOrdersAndTitles) {
    using S = PHAssetCollectionSubtype;
    // One row for each group, with all that the mapping functions should answer for it. Two rows
    // share the subtype smartAlbumUserLibrary, which is why the way back from a subtype cannot be
    // exact for both of them.
    struct Row {
        CT type;
        S subtype;
        int order;
        const char* title;  // from the framework's table; nullptr: none
    };
    const Row rows[] = {
        {CT::recents, S::smartAlbumUserLibrary, 0, "Recents"},
        {CT::recentVideos, S::smartAlbumUserLibrary, 1, "Videos"},
        {CT::favorites, S::smartAlbumFavorites, 2, "Favorites"},
        {CT::selfies, S::smartAlbumSelfPortraits, 3, "Selfies"},
        {CT::userAlbums, S::albumRegular, 99, nullptr},
        {CT::slowMotion, S::smartAlbumSlomoVideos, 4, "Slo-mo"},
        {CT::screenshots, S::smartAlbumScreenshots, 5, "Screenshots"},
        {CT::timelapse, S::smartAlbumTimelapses, 6, "Time-lapse"},
        {CT::raw, S::smartAlbumRAW, 7, "RAW"},
    };
    for (const auto& r : rows) {
        // The loop runs the same checks for each group, so a failure is labelled with the group's
        // number.
        SCOPED_TRACE(int(r.type));
        EXPECT_EQ(Types::collectionSubtype(r.type), r.subtype);
        EXPECT_EQ(Types::collectionType(r.type),
                  r.type == CT::userAlbums ? PHAssetCollectionType::album : PHAssetCollectionType::smartAlbum);
        EXPECT_EQ(Types::displayOrder(r.type), r.order);
        // The null title must be turned into an empty optional here, because building a
        // std::string from a null pointer is undefined.
        EXPECT_EQ(Types::displayTitle(r.type), r.title ? std::optional<std::string>(r.title) : std::nullopt);
        // Every group but the shared "all photos" one maps back from its subtype.
        if (r.type != CT::recentVideos) {
            // The group left out would come back as recents: both use smartAlbumUserLibrary, and
            // that subtype maps to recents.
            EXPECT_EQ(Types::fromSubtype(r.subtype), r.type);
        }
    }
    // Panoramas have no group of their own in the table. A subtype without a match falls back to
    // userAlbums instead of giving an empty result.
    EXPECT_EQ(Types::fromSubtype(S::smartAlbumPanoramas), CT::userAlbums);
    // The orders of the input are 99, 7 and 0, so the sorted result is 0, 7, 99. The high number
    // keeps the user's own albums behind the smart ones.
    EXPECT_EQ(Types::sortedByDisplayOrder({CT::userAlbums, CT::raw, CT::recents}),
              (std::vector<CT>{CT::recents, CT::raw, CT::userAlbums}));
}

class PickerPermission : public PickerTest {};

// Five system statuses are reduced to three answers. Limited access counts as granted, and
// restricted counts as denied although the user did not refuse.
TEST_F(PickerPermission, StatusesMapToTheThreeAnswers) {
    using S = PHAuthorizationStatus;
    struct Row {
        S status;
        MQPermissionStatusType answer;
        bool has;
    };
    const Row rows[] = {{S::authorized, MQPermissionStatusType::granted, true},
                        {S::limited, MQPermissionStatusType::granted, true},
                        {S::denied, MQPermissionStatusType::denied, false},
                        {S::restricted, MQPermissionStatusType::denied, false},
                        {S::notDetermined, MQPermissionStatusType::notDetermined, false}};
    for (const auto& r : rows) {
        library->setAuthorizationStatus(PHAccessLevel::readWrite, r.status);
        std::optional<MQPermissionStatusType> answer;
        // With false as the first argument no permission is requested and the current status is
        // reported. The callback runs before check() returns, so the answer can be read on the
        // next line without waiting.
        MQPhotosPermissionHelper::check(false, PHAccessLevel::readWrite, [&](MQPermissionStatusType s) { answer = s; });
        EXPECT_EQ(answer, r.answer) << int(r.status);  // at once, on this thread
        // The yes-or-no question gives false both for a refusal and for a status not yet decided.
        // Code that has to tell these apart needs check().
        EXPECT_EQ(MQPhotosPermissionHelper::hasPermission(PHAccessLevel::readWrite), r.has);
    }
}

TEST_F(PickerPermission, ARequestAnswersOnTheMainQueueNeverNotDetermined) {
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::notDetermined);
    // The library answers the prompt with this value by itself, so the request can complete
    // without a user. It has to be in place before check() asks.
    library->setAuthorizationPromptAnswer(PHAuthorizationStatus::denied);
    std::optional<MQPermissionStatusType> answer;
    bool onMain = false;
    MQPhotosPermissionHelper::check(true, PHAccessLevel::readWrite, [&](MQPermissionStatusType s) {
        answer = s;
        onMain = NSThread::isMainThread();
    });
    // With a request the answer comes later. The callback belongs on the main queue, so it can run
    // only once waitFor lets that queue proceed.
    EXPECT_FALSE(answer);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, MQPermissionStatusType::denied);
    EXPECT_TRUE(onMain);

    // No key window: the export alert has nowhere to go and nothing happens.
    MQPhotosPermissionHelper::showAlertPhotoPermissionExport();
    // The call above found no window to present from. The same call is repeated with a window, so
    // the difference in outcome comes from the window alone.
    showWindow();
    MQPhotosPermissionHelper::showAlertPhotoPermissionExport();
    run(0.5);
    auto alert = std::dynamic_pointer_cast<UIAlertController>(controller->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), MQAlertHelper::Alerts::photoAccessPermissionExport().message);
}

class PhotosHelperTest : public PickerTest {
protected:
    // What one save reported. The flag is atomic because the completion may run on another thread,
    // while the other fields are plain and may be read only after the flag has been seen as true.
    struct Saved {
        std::atomic<bool> done{false};
        bool success = false;
        NSErrorPtr error;
        std::optional<std::string> id;
    };
    // The returned callback keeps a reference to the record, so the record must live until the
    // callback has run. The callers wait for the flag before their record goes out of scope.
    MQPhotosHelper::SaveCompletion recorder(Saved& s) {
        return [&s](bool ok, NSErrorPtr e, std::optional<std::string> id) {
            s.success = ok;
            s.error = e;
            s.id = id;
            // Set last on purpose. The atomic store makes the plain fields written before it
            // visible to a waiter that sees true; moved further up, it would let the test read
            // half-filled results.
            s.done = true;
        };
    }
    // Saves the photo and blocks until the library has answered, then gives back the new asset's
    // identifier. Leaving out the favourite argument passes an empty optional, which is not the
    // same as false. The checks are EXPECTs because ASSERT cannot be used in a function that
    // returns a value.
    std::optional<std::string> saveImage(std::optional<std::string> album, std::optional<bool> favourite = {}) {
        Saved s;
        MQPhotosHelper::exportImageToPhotoLibrary(NSURL::fileURLWithPath(wembletest::photoPath("orange.jpg")), album,
                                                  favourite, std::nullopt, std::nullopt, recorder(s));
        EXPECT_TRUE(waitFor([&] { return s.done.load(); }));
        EXPECT_TRUE(s.success);
        return s.id;
    }
    std::vector<std::string> albumMembers(const PHAssetCollectionRef& album) {
        std::vector<std::string> ids;
        auto assets = PHAsset::fetchAssetsInAssetCollection(album);
        for (auto& a : *assets) ids.push_back(a->localIdentifier());
        return ids;
    }
    void SetUp() override {
        PickerTest::SetUp();
        WEMBLE_REQUIRE_PHOTOS("orange.jpg", "aero3.jpg", "basketball1.png");
    }
};

// The creation dates 1000, 2000 and 3000 put the movie between the two photos. Newest first
// therefore means the reverse of the order in which they were added.
TEST_F(PhotosHelperTest, AssetsOfACollectionFollowTheMediaFilterNewestFirst) {
    auto older = addPhoto("orange.jpg", false, 1000);
    auto movie = addMovie(writeMovie("clip.mov", 30), 2000);
    auto newer = addPhoto("aero3.jpg", false, 3000);
    auto all = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::smartAlbum,
                                                                PHAssetCollectionSubtype::smartAlbumUserLibrary)
                   ->firstObject();
    MQPhotosHelper helper;
    auto ids = [&](MQImagePickerMediaType type) {
        std::vector<std::string> out;
        // The vector is returned straight after this call, so the helper must hand over its result
        // before it returns.
        helper.fetchAssetsFetchResult(all, type, [&](PHFetchResultRef<PHAsset> r) {
            for (auto& a : *r) out.push_back(a->localIdentifier());
        });
        return out;
    };
    EXPECT_EQ(ids(MQImagePickerMediaType::image),
              (std::vector<std::string>{newer->localIdentifier(), older->localIdentifier()}));
    EXPECT_EQ(ids(MQImagePickerMediaType::video), (std::vector<std::string>{movie->localIdentifier()}));
    EXPECT_EQ(ids(MQImagePickerMediaType::imageAndVideo).size(), 3u);

    EXPECT_TRUE(MQPhotosHelper::isAssetLocallyAvailable(older));
    ASSERT_TRUE(library->setAssetLocallyAvailable(older->localIdentifier(), false));
    // The asset is fetched again because a PHAsset is a snapshot, and the one held from before the
    // change need not show the new state. A null asset counts as not available.
    EXPECT_FALSE(MQPhotosHelper::isAssetLocallyAvailable(fetch(older->localIdentifier())));
    EXPECT_FALSE(MQPhotosHelper::isAssetLocallyAvailable(nullptr));
    EXPECT_EQ(MQAssetHelper::getAssetFileNameWithoutExtension(newer), "aero3");
}

// Follows the choice of album through three saves: with nothing remembered, with an identifier
// that disagrees with fetch order, and with an identifier whose album has been renamed.
TEST_F(PhotosHelperTest, SavesGoToTheRememberedAlbumAmongEqualTitles) {
    auto first = addAlbum("Wemble", {});
    auto second = addAlbum("Wemble", {});
    addAlbum("wemble", {});  // titles are matched case-sensitively
    ASSERT_TRUE(first && second);

    // No stored identifier: the first in fetch order is chosen and remembered.
    auto a = saveImage("Wemble");
    ASSERT_TRUE(a);
    const auto firstChosen = MQStoringManager::PhotoLibrary::appAssetCollectionIdentifier();
    ASSERT_TRUE(firstChosen);
    // Either album is accepted, since which of two equal titles is fetched first is not fixed
    // here. The one in lower case must not be chosen.
    EXPECT_TRUE(*firstChosen == first->localIdentifier() || *firstChosen == second->localIdentifier());

    // A stored identifier wins over fetch order.
    const auto other = *firstChosen == first->localIdentifier() ? second : first;
    // The remembered identifier now points at the album that fetch order passed over. A save that
    // went by title alone would land in the other one and fail the check below.
    MQStoringManager::PhotoLibrary::setAppAssetCollectionIdentifier(other->localIdentifier());
    auto b = saveImage("Wemble");
    ASSERT_TRUE(b);
    // Holds only the second photo, because the first save went to the other album.
    EXPECT_EQ(albumMembers(other), (std::vector<std::string>{*b}));
    EXPECT_EQ(MQStoringManager::PhotoLibrary::appAssetCollectionIdentifier(), other->localIdentifier());

    // Renamed by the user: the next save makes a new album and remembers it.
    library->performChangesAndWait([&] {
        // Renames both albums but keeps them, so the remembered identifier still leads to an
        // existing album with a different title. The identifier alone must not be enough: the
        // title has to match as well.
        for (auto& album : userAlbums())
            if (album->localizedTitle() == "Wemble")
                PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album)->setTitle("Trips");
    });
    auto c = saveImage("Wemble");
    ASSERT_TRUE(c);
    int named = 0;
    for (auto& album : userAlbums())
        if (album->localizedTitle() == "Wemble") {
            ++named;
            EXPECT_EQ(albumMembers(album), (std::vector<std::string>{*c}));
            EXPECT_EQ(MQStoringManager::PhotoLibrary::appAssetCollectionIdentifier(), album->localIdentifier());
        }
    // The checks inside the loop run only for albums with the right title. Had the photo gone into
    // a renamed album, the loop would have checked nothing, and it is this count that would fail.
    EXPECT_EQ(named, 1);
}

TEST_F(PhotosHelperTest, FavouriteFlagAndUnreadableSources) {
    auto yes = saveImage(std::nullopt, true);
    Saved plain;
    MQPhotosHelper::exportImageToPhotoLibrary(UIImage::imageWithContentsOfFile(wembletest::photoPath("aero3.jpg")),
                                              std::nullopt, false, NSDate::dateWithTimeIntervalSinceReferenceDate(5e8),
                                              std::nullopt, recorder(plain));
    ASSERT_TRUE(waitFor([&] { return plain.done.load(); }));
    EXPECT_TRUE(fetch(*yes)->isFavorite());
    EXPECT_FALSE(fetch(*plain.id)->isFavorite());
    // 5e8 seconds after the start of 2001 falls in late 2016, so a date taken from the moment of
    // saving could not match by chance. The number is exact in a double, so no tolerance is
    // needed.
    EXPECT_EQ(fetch(*plain.id)->creationDate(), 5e8);

    // A file that is no photo creates nothing and says so.
    const std::string bogus = dir + "/not-a-photo.jpg";
    FILE* f = std::fopen(bogus.c_str(), "w");
    std::fputs("hello", f);
    std::fclose(f);
    // The same text file is offered once as a photo and once as a movie, each time with a fresh
    // record. An album title is given both times so that the last check can show that no album was
    // left behind.
    for (bool movie : {false, true}) {
        Saved s;
        if (movie)
            MQPhotosHelper::exportVideoToPhotoLibrary(NSURL::fileURLWithPath(bogus), "Wemble", std::nullopt,
                                                      recorder(s));
        else
            MQPhotosHelper::exportImageToPhotoLibrary(NSURL::fileURLWithPath(bogus), "Wemble", true, std::nullopt,
                                                      std::nullopt, recorder(s));
        ASSERT_TRUE(waitFor([&] { return s.done.load(); }));
        EXPECT_FALSE(s.success);
        ASSERT_TRUE(s.error);
        EXPECT_FALSE(s.id);
    }
    // The two assets are the ones saved at the top of this test, so the failed attempts added
    // nothing.
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions({}, library)->count(), 2u);
    EXPECT_TRUE(userAlbums().empty());
}

TEST_F(PhotosHelperTest, EveryMovieCopyIsItsOwnFileAndAFailedCopyLeavesEarlierOnes) {
    auto movie = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(writeMovie("plain.mov", 30)));
    MQPhotosHelper helper;
    // Exports one asset and waits for the result, which is empty when the export fails. The
    // callbacks refer to variables inside this lambda, so it must not return while the progress
    // timer can still fire.
    auto copy = [&](const std::shared_ptr<AVAsset>& asset, const char* preset) {
        std::atomic<bool> done{false};
        std::optional<NSURL> url;
        std::vector<double> progress;
        auto session = helper.exportVideoForAsset(
            asset, preset, [&](double p) { progress.push_back(p); },
            [&](std::optional<NSURL> u) {
                url = u;
                done = true;
            });
        EXPECT_TRUE(waitFor([&] { return done.load(); }));
        run(0.2);  // the progress timer stops on the main run loop
        for (double p : progress) EXPECT_TRUE(p >= 0 && p <= 1);
        return url;
    };
    auto a = copy(movie, AVAssetExportPresetPassthrough);
    auto b = copy(movie, AVAssetExportPresetPassthrough);
    ASSERT_TRUE(a && b);
    // Source and preset are the same for both copies, so the file name cannot depend on those
    // alone. A repeated name would let one copy overwrite the other.
    EXPECT_NE(a->path(), b->path());
    auto& files = NSFileManager::defaultManager();
    EXPECT_TRUE(files.fileExistsAtPath(a->path()));
    EXPECT_GT(CMTimeGetSeconds(AVURLAsset::URLAssetWithURL(*a)->duration()), 0.5);

    // A copy that fails (its source vanished) gives nothing, and both earlier copies stay.
    const std::string doomedPath = writeMovie("doomed.mov", 30);
    auto doomed = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(doomedPath));
    // The asset is created while the file still exists and the file is removed afterwards, so it
    // is the export that meets the missing source. Its completion must still be called, or the
    // wait in copy() would run out.
    std::filesystem::remove(doomedPath);
    EXPECT_FALSE(copy(doomed, AVAssetExportPresetHighestQuality));
    EXPECT_TRUE(files.fileExistsAtPath(a->path()));
    EXPECT_TRUE(files.fileExistsAtPath(b->path()));
    // A composition is put together from tracks and has no file of its own. The export must
    // therefore work from the asset it is given and not from a URL.
    auto composition = AVMutableComposition::composition();
    composition->insertTimeRange(CMTimeRangeMake(kCMTimeZero, movie->duration()), movie, kCMTimeZero, nullptr);
    auto c = copy(composition, AVAssetExportPresetHighestQuality);
    ASSERT_TRUE(c);
    EXPECT_TRUE(files.fileExistsAtPath(c->path()));
}

TEST_F(PhotosHelperTest, DeletingTwiceIsHarmless) {
    auto asset = addPhoto("orange.jpg");
    MQPhotosHelper::deleteFromLibrary(asset);
    ASSERT_TRUE(waitFor([&] { return PHAsset::fetchAssetsWithOptions({}, library)->count() == 0; }));
    // The asset object is still held although the library no longer has it. The short run
    // afterwards gives a late effect of the second call time to show.
    MQPhotosHelper::deleteFromLibrary(asset);
    run(0.1);
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions({}, library)->count(), 0u);
}
