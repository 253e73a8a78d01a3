/*
 * Exercises a photo library end to end: changes go in through blocks passed to
 * performChangesAndWait, and the results are checked through fetches, change details sent to an
 * observer, and the files under "originals". Creation requests exist only inside a change block,
 * so the tests carry identifiers out of it as strings and fetch the committed objects afterwards.
 * LibraryTest cases work on the fixture's library and folder, while the plain TEST cases open
 * libraries in their own temporary folders. Many fetches name no library and depend on the
 * process-wide shared one, so tests that replace or clear it pass a library explicitly or set it
 * up themselves. Cases that need sample photos or an HEVC encoder depend on those being present.
 */
#include "PhotosTestSupport.h"

#include <Foundation/NSException.h>
#include <Foundation/NSFileManager.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHAssetResource.h>

#include <libheif/heif.h>
#include <sqlite3.h>

#include <fstream>
#include <future>
#include <thread>

using namespace phototest;

namespace {

// Matches on the title and restricts the fetch to regular albums, so smart albums are not counted.
// No library is passed, so the result reflects the shared library at the time of the call.
PHFetchResultRef<PHAssetCollection> albumsTitled(const std::string& title) {
    PHFetchOptions options;
    options.setPredicate(PHPredicate::titleEquals(title));
    return PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album,
                                                            PHAssetCollectionSubtype::albumRegular, options);
}

}  // namespace

// A still, a movie and a still with its paired movie go into a new album in
// one change; observers see it with change details, and everything reads back.
TEST_F(LibraryTest, ChangeBlockAddsStillMovieAndPairToNewAlbum) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg", "tree.avi", "aero3.jpg");
    // Registered before the change, because the test later waits for the notification that this
    // change sends.
    auto observer = std::make_shared<RecordingObserver>();
    library->registerChangeObserver(observer);
    // Both fetch results are snapshots from before the change. Change details are worked out
    // against them later, so they have to be fetched before the block runs.
    auto allBefore = PHAsset::fetchAssetsWithOptions();
    auto albumsBefore =
        PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album, PHAssetCollectionSubtype::any);
    ASSERT_EQ(allBefore->count(), 0u);

    std::string still = folder.copyOf("orange.jpg"), movie = folder.copyOf("tree.avi");
    // The movie is copied a second time under its own name because the pair's files are moved into
    // the library. Sharing one file would take the plain movie's source away too.
    std::string pairStill = folder.copyOf("aero3.jpg"), pairMovie = folder.copyOf("tree.avi", "pair.avi");
    std::string stillId, movieId, pairId, albumId;
    NSErrorPtr error;
    // The call blocks until the change has finished, which is why the block can capture locals by
    // reference and fill in the identifiers used below.
    ASSERT_TRUE(library->performChangesAndWait(
        [&] {
            auto a = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(still));
            auto b = PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(NSURL::fileURLWithPath(movie));
            auto c = PHAssetCreationRequest::creationRequestForAsset();
            // Only the pair is added with this option. The still and the plain movie keep the
            // default, so one change covers both moving and copying.
            PHAssetResourceCreationOptions move;
            move.shouldMoveFile = true;
            c->addResourceWithType(PHAssetResourceType::photo, NSURL::fileURLWithPath(pairStill), move);
            c->addResourceWithType(PHAssetResourceType::pairedVideo, NSURL::fileURLWithPath(pairMovie), move);
            a->setFavorite(true);
            a->setLocation(CLLocation(48.85, 2.35));
            a->setCreationDate(700000000.0);
            auto album = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Trip");
            // The assets don't exist until the change commits, so the album takes placeholders for
            // them. Their order here is the order checked in the album below.
            album->addAssets(
                {a->placeholderForCreatedAsset(), b->placeholderForCreatedAsset(), c->placeholderForCreatedAsset()});
            // Placeholder identifiers are already final inside the block: the committed still and
            // pair are later found under these same strings.
            stillId = a->placeholderForCreatedAsset()->localIdentifier();
            movieId = b->placeholderForCreatedAsset()->localIdentifier();
            pairId = c->placeholderForCreatedAsset()->localIdentifier();
            albumId = album->placeholderForCreatedAssetCollection()->localIdentifier();
        },
        &error))
        << error->localizedDescription << " " << error->failureReason;
    // Thirty-six characters of upper-case hex and hyphens, the length of a UUID in text form,
    // followed by a fixed suffix.
    EXPECT_THAT(stillId, ::testing::MatchesRegex("[0-9A-F-]{36}/L0/001"));

    auto change = observer->waitFor(1);
    ASSERT_TRUE(change);
    auto details = change->changeDetailsForFetchResult(allBefore);
    ASSERT_TRUE(details);
    // The earlier result was empty, so the three new assets take positions 0, 1 and 2 of the
    // updated result, and nothing can have been removed or moved.
    EXPECT_EQ(details->insertedIndexes().indexes(), (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(details->removedIndexes().empty());
    EXPECT_FALSE(details->hasMoves());
    EXPECT_EQ(details->fetchResultAfterChanges()->count(), 3u);
    auto albumDetails = change->changeDetailsForFetchResult(albumsBefore);
    ASSERT_TRUE(albumDetails);
    ASSERT_EQ(albumDetails->insertedObjects().size(), 1u);
    // The baseline covers every album subtype, yet exactly one insertion is expected: the new
    // album, under the identifier its placeholder gave.
    EXPECT_EQ(albumDetails->insertedObjects()[0]->localIdentifier(), albumId);

    auto album = albumsTitled("Trip");
    ASSERT_EQ(album->count(), 1u);
    EXPECT_EQ(album->firstObject()->estimatedAssetCount(), 3);
    auto inAlbum = PHAsset::fetchAssetsInAssetCollection(album->firstObject());
    ASSERT_EQ(inAlbum->count(), 3u);
    EXPECT_EQ(inAlbum->objectAtIndex(0)->localIdentifier(), stillId);  // album order = order added
    EXPECT_EQ(inAlbum->objectAtIndex(2)->localIdentifier(), pairId);

    // Relies on the album order checked just above: still, movie, then pair.
    auto s = inAlbum->objectAtIndex(0), m = inAlbum->objectAtIndex(1), p = inAlbum->objectAtIndex(2);
    EXPECT_EQ(s->mediaType(), PHAssetMediaType::image);
    EXPECT_EQ(s->pixelWidth(), 512);  // orange.jpg is 512 × 512
    EXPECT_EQ(s->pixelHeight(), 512);
    EXPECT_TRUE(s->isFavorite());
    EXPECT_EQ(s->creationDate(), 700000000.0);
    // Stops the test here if there is no location, since the next line dereferences it.
    ASSERT_TRUE(s->location());
    EXPECT_DOUBLE_EQ(s->location()->coordinate.latitude, 48.85);
    EXPECT_EQ(m->mediaType(), PHAssetMediaType::video);
    EXPECT_GT(m->duration(), 1.0);
    EXPECT_GT(m->pixelWidth(), 0);
    // A still with a paired movie counts as an image. Only the subtype flag marks it as a live
    // photo.
    EXPECT_EQ(p->mediaType(), PHAssetMediaType::image);
    EXPECT_TRUE(p->mediaSubtypes() & PHAssetMediaSubtype::photoLive);

    auto resources = PHAssetResource::assetResourcesForAsset(p);
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0]->type(), PHAssetResourceType::photo);
    EXPECT_EQ(resources[0]->originalFilename(), "aero3.jpg");
    EXPECT_EQ(resources[0]->uniformTypeIdentifier(), "public.jpeg");
    EXPECT_EQ(resources[1]->type(), PHAssetResourceType::pairedVideo);
    EXPECT_EQ(resources[0]->valueForKey("locallyAvailable").boolValue(), true);
    // Compared with the sample photo itself, because the copy at pairStill has been moved away and
    // can no longer be measured.
    EXPECT_EQ(uint64_t(resources[0]->valueForKey("fileSize").integerValue()), fs::file_size(photoPath("aero3.jpg")));
    // Moved files left their place; copied ones stayed.
    EXPECT_FALSE(fs::exists(pairStill));
    EXPECT_FALSE(fs::exists(pairMovie));
    EXPECT_TRUE(fs::exists(still));
    // One file for the still, one for the movie and two for the pair make four.
    EXPECT_EQ(filesUnder("originals"), 4u);

    auto objectDetails = change->changeDetailsForObject(s);
    ASSERT_TRUE(objectDetails);
    EXPECT_FALSE(objectDetails->objectWasDeleted());
}

// A file that can't be read as the requested kind, or doesn't exist, gives a null request instead
// of an exception or a failed change. The block then has nothing to do, and the change still
// succeeds.
TEST_F(LibraryTest, UnreadableFilesMakeNoCreationRequest) {
    std::string text = folder.path("notes.jpg");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the block reads it. The .jpg name shows that the contents decide, not the extension.
    std::ofstream(text) << "not an image";
    std::shared_ptr<PHAssetChangeRequest> image, video, missing;
    ASSERT_TRUE(library->performChangesAndWait([&] {
        image = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(text));
        video = PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(NSURL::fileURLWithPath(text));
        missing = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(
            NSURL::fileURLWithPath(folder.path("absent.jpg")));
    }));
    EXPECT_FALSE(image);
    EXPECT_FALSE(video);
    EXPECT_FALSE(missing);
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions()->count(), 0u);
}

// Creating or deleting is only allowed while a change block is running. Even deleting an empty
// list raises, so the check does not depend on there being work to do.
TEST_F(LibraryTest, RequestsOutsideAChangeBlockRaise) {
    EXPECT_THROW(PHAssetCreationRequest::creationRequestForAsset(), NSException);
    EXPECT_THROW(PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("x"), NSException);
    EXPECT_THROW(PHAssetChangeRequest::deleteAssets({}), NSException);
}

// A change that fails part-way leaves no rows and no files, and puts moved
// files back where they were.
TEST_F(LibraryTest, FailedChangeLeavesNothingBehind) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg", "aero3.jpg");
    std::string moved = folder.copyOf("orange.jpg");
    std::string copied = folder.copyOf("aero3.jpg");
    auto observer = std::make_shared<RecordingObserver>();
    library->registerChangeObserver(observer);

    // One way for a change to fail. secondRequest runs inside the block after a valid request, and
    // code is the error the whole change must then report.
    struct Case {
        const char* name;
        std::function<void()> secondRequest;
        long code;
    };
    // The lambdas capture folder, copied and library by reference or through the fixture, so they
    // must run before this test returns.
    const std::vector<Case> cases = {
        {"missing resource file",
         [&] {
             auto r = PHAssetCreationRequest::creationRequestForAsset();
             r->addResourceWithType(PHAssetResourceType::photo, NSURL::fileURLWithPath(folder.path("gone.jpg")));
         },
         long(PHPhotosError::missingResource)},
        {"paired movie without a photo",
         [&] {
             auto r = PHAssetCreationRequest::creationRequestForAsset();
             // No move option is given, so the copied file stays in place and can be used again
             // for the successful change at the end.
             r->addResourceWithType(PHAssetResourceType::pairedVideo, NSURL::fileURLWithPath(copied));
         },
         long(PHPhotosError::invalidResource)},
        {"corrupt photo data",
         [&] {
             auto r = PHAssetCreationRequest::creationRequestForAsset();
             r->addResourceWithType(PHAssetResourceType::photo, NSData{1, 2, 3});
         },
         long(PHPhotosError::invalidResource)},
        {"album with an unknown asset",
         [&] {
             auto album = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("A");
             album->addAssets(
                 {std::make_shared<PHObjectPlaceholder>("00000000-0000-0000-0000-000000000000/L0/001", library)});
         },
         long(PHPhotosError::identifierNotFound)},
        {"an exception in the block", [] { throw std::runtime_error("boom"); }, long(PHPhotosError::internalError)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSErrorPtr error;
        bool ok = library->performChangesAndWait(
            [&] {
                // The valid request comes first and moves its file, so every failure has something
                // to undo. With only the bad request, the test could pass without any rollback.
                auto good = PHAssetCreationRequest::creationRequestForAsset();
                PHAssetResourceCreationOptions move;
                move.shouldMoveFile = true;
                good->addResourceWithType(PHAssetResourceType::photo, NSURL::fileURLWithPath(moved), move);
                c.secondRequest();
            },
            &error);
        EXPECT_FALSE(ok);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, PHPhotosErrorDomain);
        EXPECT_EQ(error->code, c.code);
        // The next case moves the same file again, so it must be back in place. If it stayed away,
        // later cases would fail for the wrong reason.
        EXPECT_TRUE(fs::exists(moved));
        EXPECT_EQ(PHAsset::fetchAssetsWithOptions()->count(), 0u);
        // Only the unknown-asset case creates this album. Its absence shows that the album is
        // rolled back along with the assets.
        EXPECT_EQ(albumsTitled("A")->count(), 0u);
        EXPECT_EQ(filesUnder("originals"), 0u);
    }
    // No commit, no notification: a later successful change is the first one seen.
    ASSERT_TRUE(library->performChangesAndWait(
        [&] { PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(copied)); }));
    auto first = observer->waitFor(1);
    ASSERT_TRUE(first);
    // Five failed changes came before this one, yet it carries generation 1, so failures neither
    // notify observers nor use up a generation number.
    EXPECT_EQ(first->generation(), 1u);
}

// Writes an asset, an album and an access status, closes the library, then checks that all three
// come back from disk.
TEST_F(LibraryTest, LibrarySurvivesReopen) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    std::string still = folder.copyOf("orange.jpg");
    std::string id;
    ASSERT_TRUE(library->performChangesAndWait([&] {
        auto r = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(still));
        r->setFavorite(true);
        auto album = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Kept");
        album->addAssets({r->placeholderForCreatedAsset()});
        id = r->placeholderForCreatedAsset()->localIdentifier();
    }));
    library->setAuthorizationStatus(PHAccessLevel::addOnly, PHAuthorizationStatus::restricted);
    // The shared slot and the fixture's pointer are both cleared, so the reopened library reads
    // from disk instead of reusing the state of the first.
    PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
    library.reset();

    NSErrorPtr error;
    auto reopened = PHPhotoLibrary::openLibraryAtPath(folder.path("Library"), &error);
    ASSERT_TRUE(reopened);
    // The shared library was cleared above, so the reopened one has to be named in the fetches
    // from here on.
    auto assets = PHAsset::fetchAssetsWithLocalIdentifiers({id}, {}, reopened);
    ASSERT_EQ(assets->count(), 1u);
    EXPECT_TRUE(assets->firstObject()->isFavorite());
    EXPECT_EQ(assets->firstObject()->pixelWidth(), 512);
    EXPECT_EQ(PHAssetResource::assetResourcesForAsset(assets->firstObject()).size(), 1u);
    auto albums = PHAssetCollection::fetchAssetCollectionsWithType(
        PHAssetCollectionType::album, PHAssetCollectionSubtype::albumRegular, {}, reopened);
    ASSERT_EQ(albums->count(), 1u);
    EXPECT_EQ(albums->firstObject()->localizedTitle(), "Kept");
    EXPECT_EQ(reopened->statusForAccessLevel(PHAccessLevel::addOnly), PHAuthorizationStatus::restricted);
    // Smart albums are made once, not again on each opening.
    EXPECT_EQ(PHAssetCollection::fetchAssetCollectionsWithType(
                  PHAssetCollectionType::smartAlbum, PHAssetCollectionSubtype::smartAlbumUserLibrary, {}, reopened)
                  ->count(),
              1u);
}

// Releasing a library closes its store before the release returns, whatever
// the library's queues did for it last: the folder can be removed and a library
// made there again at once, and nothing the old one closes later takes the new
// one's files away.
TEST(PhotoLibraryOpen, ReleaseClosesTheStoreSoTheFolderCanBeMadeAgainAtOnce) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    TempFolder folder;
    const std::string still = folder.copyOf("orange.jpg");
    const fs::path lib = folder.path("Library");
    // Closing competes with work on the library's queues, so a single pass could succeed by luck.
    // Repeating it makes a late release more likely to show.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::error_code ec;
        // The error code overload does not throw. In the first round the folder does not exist
        // yet, which is fine.
        fs::remove_all(lib, ec);
        // Outlives the inner scope without keeping the library alive, so it can tell whether
        // anything else still holds a reference.
        std::weak_ptr<PHPhotoLibrary> weak;
        std::string id;
        {
            auto library = PHPhotoLibrary::openLibraryAtPath(lib.string());
            ASSERT_TRUE(library);
            weak = library;
            ASSERT_TRUE(library->performChangesAndWait([&] {
                id = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(still))
                         ->placeholderForCreatedAsset()
                         ->localIdentifier();
            }));
            auto asset = PHAsset::fetchAssetsWithLocalIdentifiers({id}, {}, library)->firstObject();
            ASSERT_TRUE(asset);
            // The reads, the write and the access request below all answer through callbacks.
            // Waiting on each future keeps the promises, captured by reference, alive until their
            // value is set.
            std::promise<NSErrorPtr> read, written;
            PHAssetResourceManager::defaultManager().requestDataForAssetResource(
                PHAssetResource::assetResourcesForAsset(asset)[0], {}, [](const NSData&) {},
                [&](NSErrorPtr e) { read.set_value(e); });
            // A null error means success, so the future's value is expected to be false.
            EXPECT_FALSE(read.get_future().get());
            PHAssetResourceManager::defaultManager().writeDataForAssetResource(
                PHAssetResource::assetResourcesForAsset(asset)[0],
                NSURL::fileURLWithPath(folder.path("copy-" + std::to_string(round) + ".jpg")), {},
                [&](NSErrorPtr e) { written.set_value(e); });
            EXPECT_FALSE(written.get_future().get());
            std::promise<PHAuthorizationStatus> answered;
            library->requestAccessLevel(PHAccessLevel::readWrite,
                                        [&](PHAuthorizationStatus status) { answered.set_value(status); });
            EXPECT_EQ(answered.get_future().get(), PHAuthorizationStatus::authorized);
        }
        // Leaving the scope dropped the local library and asset. If a queue or callback still held
        // a strong reference, the library would outlive this point and the reopening below would
        // overlap with it.
        ASSERT_TRUE(weak.expired());
        // What the closed store committed is all in its file, read by the next opening.
        auto again = PHPhotoLibrary::openLibraryAtPath(lib.string());
        ASSERT_TRUE(again);
        // Confirms that the asset reached the disk. This second library is released at the end of
        // the round, before the next one deletes the folder.
        EXPECT_EQ(PHAsset::fetchAssetsWithLocalIdentifiers({id}, {}, again)->count(), 1u);
    }
}

// Change blocks from many threads, through two connections to the same
// library, all land.
TEST_F(LibraryTest, ConcurrentChangeBlocksLoseNoAssets) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    NSErrorPtr error;
    // A separate library object on the same folder, so the writers compete through the store as
    // well as inside one object.
    auto second = PHPhotoLibrary::openLibraryAtPath(folder.path("Library"), &error);
    ASSERT_TRUE(second);
    std::string still = folder.copyOf("orange.jpg");
    constexpr int kThreads = 4, kEach = 5;
    std::vector<std::future<int>> results;
    for (int t = 0; t < kThreads; ++t)
        results.push_back(std::async(std::launch::async, [&, t] {
            // Even thread numbers use the fixture's library and odd ones the second, so each
            // connection gets two threads and ten changes. The async launch policy makes the work
            // run on real threads.
            auto lib = t % 2 ? second : library;
            int ok = 0;
            for (int i = 0; i < kEach; ++i)
                ok += lib->performChangesAndWait([&] {
                    auto r = PHAssetCreationRequest::creationRequestForAsset();
                    // The file is copied, not moved, because every block reads the same source and
                    // the first move would leave the others without it.
                    r->addResourceWithType(PHAssetResourceType::photo, NSURL::fileURLWithPath(still));
                });
            return ok;
        }));
    int succeeded = 0;
    for (auto& f : results) succeeded += f.get();
    EXPECT_EQ(succeeded, kThreads * kEach);
    // 4 threads × 5 changes gives 20 assets, including those written through the second
    // connection.
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions()->count(), size_t(kThreads * kEach));
    // Every asset has its own stored file, even though all twenty come from the same photo.
    EXPECT_EQ(filesUnder("originals"), size_t(kThreads * kEach));
}

// While another connection holds the database, a change must fail with a clear error and leave no
// files. It must work again on the same library object once the lock is gone.
TEST_F(LibraryTest, LockedLibraryFailsClearlyAndWritesNothing) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    std::string still = folder.copyOf("orange.jpg");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder.path("Library/Photos.sqlite").c_str(), &other), SQLITE_OK);
    // An exclusive transaction keeps other connections from writing until it ends, and here it
    // stays open across the failing change.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Keeps the wait for the lock short, so the failure comes quickly instead of after a longer
    // timeout.
    library->setBusyTimeoutMilliseconds(50);
    NSErrorPtr error;
    EXPECT_FALSE(library->performChangesAndWait(
        [&] { PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(still)); },
        &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, long(PHPhotosError::operationInterrupted));
    EXPECT_NE(error->localizedDescription.find("locked"), std::string::npos);
    EXPECT_EQ(filesUnder("originals"), 0u);
    // The lock has to be given up before the retry below, which still runs with the 50 ms timeout.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(library->performChangesAndWait(
        [&] { PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(still)); }));
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions()->count(), 1u);
}

// Opening must refuse a store it can't use, say why, and leave the file alone so that its contents
// are not lost.
TEST(PhotoLibraryOpen, CorruptOrNewerStoreIsReportedAndKept) {
    TempFolder folder;
    fs::create_directories(folder.path("Bad"));
    std::string db = folder.path("Bad/Photos.sqlite");
    // 4096 bytes of the same letter lack the header that SQLite requires, so the file can't be
    // taken for a database.
    std::ofstream(db, std::ios::binary) << std::string(4096, 'x');
    NSErrorPtr error;
    EXPECT_FALSE(PHPhotoLibrary::openLibraryAtPath(folder.path("Bad"), &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription.find("damaged"), std::string::npos);
    EXPECT_EQ(fs::file_size(db), 4096u);  // left as it was

    fs::create_directories(folder.path("Newer"));
    sqlite3* h = nullptr;
    sqlite3_open(folder.path("Newer/Photos.sqlite").c_str(), &h);
    // Setting the version writes a valid database that differs from the damaged one only in
    // claiming a schema version above what the library accepts.
    sqlite3_exec(h, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    // Cleared so that the checks below can only be met by the error from the second opening.
    error = nullptr;
    EXPECT_FALSE(PHPhotoLibrary::openLibraryAtPath(folder.path("Newer"), &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription.find("newer"), std::string::npos);
}

// Walks one library through its access states. The order matters: each step builds on the status
// and the assets left by the one before.
TEST_F(LibraryTest, AuthorizationPerLevelIsAskedOnceAndGatesAccess) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    EXPECT_EQ(library->statusForAccessLevel(PHAccessLevel::readWrite), PHAuthorizationStatus::notDetermined);
    // Sets the prompt's answer in advance, so the request below can complete without a user.
    library->setAuthorizationPromptAnswer(PHAuthorizationStatus::denied);
    std::promise<PHAuthorizationStatus> answer;
    library->requestAccessLevel(PHAccessLevel::readWrite, [&](PHAuthorizationStatus s) { answer.set_value(s); });
    EXPECT_EQ(answer.get_future().get(), PHAuthorizationStatus::denied);
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatus::denied);
    // Asked once: a later request answers the stored status without asking.
    library->setAuthorizationPromptAnswer(PHAuthorizationStatus::authorized);
    std::promise<PHAuthorizationStatus> again;
    // Uses the static call, which acts on the shared library, and must find the denial stored by
    // the request above.
    PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus s) { again.set_value(s); });
    EXPECT_EQ(again.get_future().get(), PHAuthorizationStatus::denied);

    // Denied read-write: fetches are empty; with add-only also denied, writes fail.
    std::string still = folder.copyOf("orange.jpg");
    // Copies the photo instead of moving it, so the same block can be run a second time.
    auto add = [&] { PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(still)); };
    library->setAuthorizationStatus(PHAccessLevel::addOnly, PHAuthorizationStatus::authorized);
    EXPECT_TRUE(library->performChangesAndWait(add));
    // The add succeeded, so the empty result comes from the denied read access and not from a
    // missing asset. The count of 1 further down confirms it.
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions()->count(), 0u);
    library->setAuthorizationStatus(PHAccessLevel::addOnly, PHAuthorizationStatus::denied);
    NSErrorPtr error;
    EXPECT_FALSE(library->performChangesAndWait(add, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, long(PHPhotosError::accessUserDenied));

    // Limited: only the selection, which this asset is not in.
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::limited);
    // Nothing has been put in the selection, so limited access shows no assets although one is
    // stored.
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions()->count(), 0u);
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    // One asset, not two: the first add was committed and the second was refused.
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions()->count(), 1u);
    // Read-write access includes adding when add-only was never asked.
    TempFolder other;
    auto fresh = PHPhotoLibrary::openLibraryAtPath(other.path(), nullptr);
    fresh->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    // Only the read-write level was set on this new library, so the add-only answer is derived
    // from it.
    EXPECT_EQ(fresh->statusForAccessLevel(PHAccessLevel::addOnly), PHAuthorizationStatus::authorized);
}

// Deletes an asset and then its album in separate changes, checking what observers learn each time
// rows and files go, then checks that smart albums resist both editing and deletion.
TEST_F(LibraryTest, DeletingAssetsAndAlbumsRemovesRowsAndFiles) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    std::string still = folder.copyOf("orange.jpg");
    std::string albumId;
    ASSERT_TRUE(library->performChangesAndWait([&] {
        auto r = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(still));
        auto album = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Gone");
        album->addAssets({r->placeholderForCreatedAsset()});
        albumId = album->placeholderForCreatedAssetCollection()->localIdentifier();
    }));
    auto album = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({albumId})->firstObject();
    ASSERT_TRUE(album);
    auto observer = std::make_shared<RecordingObserver>();
    // Registered after the asset and album were created, so the first notification it receives is
    // the one for the deletion.
    library->registerChangeObserver(observer);
    // Kept from before the deletion. It still holds the asset afterwards, so the checks below can
    // compare the removed object with it.
    auto inAlbum = PHAsset::fetchAssetsInAssetCollection(album);
    ASSERT_TRUE(library->performChangesAndWait([&] { PHAssetChangeRequest::deleteAssets({inAlbum->firstObject()}); }));
    auto change = observer->waitFor(1);
    auto details = change->changeDetailsForFetchResult(inAlbum);
    ASSERT_TRUE(details);
    // Removed indexes refer to positions in the old result, where the only asset was at 0.
    EXPECT_EQ(details->removedIndexes().indexes(), std::vector<size_t>{0});
    EXPECT_EQ(details->removedObjects()[0]->localIdentifier(), inAlbum->firstObject()->localIdentifier());
    EXPECT_TRUE(change->changeDetailsForObject(inAlbum->firstObject())->objectWasDeleted());
    // Deleting the asset removes its stored file as part of the change, not just its row.
    EXPECT_EQ(filesUnder("originals"), 0u);

    ASSERT_TRUE(
        library->performChangesAndWait([&] { PHAssetCollectionChangeRequest::deleteAssetCollections({album}); }));
    EXPECT_EQ(PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({albumId})->count(), 0u);
    // Smart albums cannot be changed or deleted.
    auto recents = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::smartAlbum,
                                                                    PHAssetCollectionSubtype::smartAlbumUserLibrary);
    std::shared_ptr<PHAssetCollectionChangeRequest> request;
    ASSERT_TRUE(library->performChangesAndWait([&] {
        // Both requests on the smart album are refused quietly: no change request comes back and
        // the deletion has no effect, yet the change as a whole reports success.
        request = PHAssetCollectionChangeRequest::changeRequestForAssetCollection(recents->firstObject());
        PHAssetCollectionChangeRequest::deleteAssetCollections({recents->firstObject()});
    }));
    EXPECT_FALSE(request);
    EXPECT_EQ(PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::smartAlbum,
                                                               PHAssetCollectionSubtype::smartAlbumUserLibrary)
                  ->count(),
              1u);
}

// Unlike openLibraryAtPath, which returns null for a damaged store, the shared library is always
// an object here. It keeps the opening error and reports it when used.
TEST(PhotoLibraryShared, DamagedDefaultLibraryReportsItsErrorOnUse) {
    TempFolder data;
    // The data directory and the damaged file must be in place, and the shared slot cleared,
    // before sharedPhotoLibrary is called, since that call opens the default library.
    WembleSetDataDirectory(data.path());
    fs::create_directories(data.path("PhotoLibrary"));
    std::ofstream(data.path("PhotoLibrary/Photos.sqlite"), std::ios::binary) << std::string(2048, 'z');
    PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
    auto shared = PHPhotoLibrary::sharedPhotoLibrary();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->path(), data.path("PhotoLibrary"));
    ASSERT_TRUE(shared->openError());
    // Fetching from a library that failed to open gives an empty result instead of throwing.
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions()->count(), 0u);
    NSErrorPtr error;
    // Even an empty block fails, so the opening error is reported before any request is
    // considered.
    EXPECT_FALSE(shared->performChangesAndWait([] {}, &error));
    EXPECT_EQ(error, shared->openError());
    // Puts the process-wide state back before the temporary folder goes, so later tests don't pick
    // up the damaged library.
    PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
    WembleSetDataDirectory("");
}

namespace {

/// Writes a w × h HEIC file (a gradient); false when no encoder is installed.
bool writeHeic(const std::string& path, int w, int h) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    // The chain stops at the first failure, and image and encoder stay null if they were not
    // reached. A missing encoder is found in the first step, before any pixels are allocated.
    bool ok = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
              heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code == heif_error_Ok &&
              heif_image_add_plane(image, heif_channel_interleaved, w, h, 8).code == heif_error_Ok;
    if (ok) {
        int stride = 0;
        uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows are stride bytes apart, which may be more than the w * 3 bytes of pixels
                // because of padding. Each pixel takes three bytes: red, green, blue.
                uint8_t* px = p + y * stride + x * 3;
                // For the 64 × 48 image used below, red runs to 63 * 4 = 252 and green to 47 * 4 =
                // 188, so both fit in a byte. Larger sizes would wrap around.
                px[0] = uint8_t(x * 4), px[1] = uint8_t(y * 4), px[2] = 128;
            }
        ok = heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
             heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
    }
    // Runs on success and failure alike. The image and encoder are released only if they were
    // created, while the context is always freed.
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(ctx);
    return ok;
}

}  // namespace

// Generates its own HEIC file instead of using a sample photo, and is skipped where that isn't
// possible.
TEST_F(LibraryTest, HeicStillsAreAccepted) {
    std::string heic = folder.path("IMG_0001.HEIC");
    if (!writeHeic(heic, 64, 48)) GTEST_SKIP() << "no HEVC encoder installed";
    auto asset = addStill(heic);
    ASSERT_TRUE(asset);
    // Width and height differ, so swapped dimensions would be noticed.
    EXPECT_EQ(asset->pixelWidth(), 64);
    EXPECT_EQ(asset->pixelHeight(), 48);
    auto resources = PHAssetResource::assetResourcesForAsset(asset);
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0]->uniformTypeIdentifier(), "public.heic");
    // The stored resource keeps the original name, including its upper-case extension, while the
    // type is given in its standard form.
    EXPECT_EQ(resources[0]->originalFilename(), "IMG_0001.HEIC");
}
