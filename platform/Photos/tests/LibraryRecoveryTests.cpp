// Nothing the user has is lost: unfinished changes are undone only as their
// journals say, damaged or missing databases are reported and rebuilt from
// the originals, and paths or identifiers from rows never leave the library.

#include "PhotosTestSupport.h"

#include <Foundation/NSData.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHImageManager.h>

#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <future>
#include <thread>

#include "../src/PhotoStore.h"

using namespace phototest;

namespace {

const std::string kStray = "0A1B2C3D-0000-4000-8000-000000000001";
const std::string kCutOff = "0A1B2C3D-0000-4000-8000-000000000002";
const std::string kRunning = "0A1B2C3D-0000-4000-8000-000000000003";
const std::string kNewKept = "0A1B2C3D-0000-4000-8000-000000000004";
const std::string kNewEmpty = "0A1B2C3D-0000-4000-8000-000000000005";

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

size_t filesIn(const fs::path& dir) {
    size_t n = 0;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) ++n;
    return n;
}

void runSql(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(h);
}

std::string uuidOf(const PHAssetRef& asset) { return PhotoStore::uuidOfIdentifier(asset->localIdentifier()); }

}  // namespace

TEST(PhotoLibraryIdentifiers, OnlyTheLibrarysOwnFormIsAccepted) {
    const std::pair<const char*, const char*> cases[] = {
        {"0A1B2C3D-0000-4000-8000-000000000001/L0/001", "0A1B2C3D-0000-4000-8000-000000000001"},
        {"0A1B2C3D-0000-4000-8000-000000000001", "0A1B2C3D-0000-4000-8000-000000000001"},
        {"0A1B2C3D-0000-4000-8000-000000000001/L0/040", "0A1B2C3D-0000-4000-8000-000000000001"},
        {"../L0/001", ""},
        {"..", ""},
        {"", ""},
        {"0a1b2c3d-0000-4000-8000-000000000001/L0/001", ""},  // lower case
        {"0A1B2C3D-0000-4000-8000-000000000001/../x", ""},
        {"0A1B2C3D-0000-4000-8000-00000000000/L0/001", ""},
        {"0A1B2C3D-0000-4000-8000-000000000001/L0/001x", ""},
    };
    for (auto& [id, uuid] : cases) EXPECT_EQ(PhotoStore::uuidOfIdentifier(id), uuid) << id;
}

// Opening undoes exactly what the journals of unfinished changes name: a
// folder with no journal stays, however old, and so does a running change's.
TEST_F(LibraryTest, OpeningUndoesOnlyWhatJournalsOfUnfinishedChangesName) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    auto kept = addStill(folder.copyOf("orange.jpg"));
    ASSERT_TRUE(kept);
    fs::path lib = folder.path("Library");
    fs::path keptDir = lib / "originals" / uuidOf(kept);
    writeFile(lib / "originals" / kStray / "0_a.jpg", "not journalled");
    fs::last_write_time(lib / "originals" / kStray, fs::file_time_type::clock::now() - std::chrono::hours(48));
    writeFile(lib / "originals" / kCutOff / "0_b.jpg", "copied, never committed");
    writeFile(keptDir / "0_x.jpg.part", "partial download");
    // New assets' folders: one with its file copied in, one made and left empty.
    writeFile(lib / "originals" / kNewKept / "0_d.jpg", "copied, never committed");
    fs::create_directories(lib / "originals" / kNewEmpty);
    writeFile(lib / "journal" / "cut.pending",
              "+ " + kNewKept + " originals/" + kNewKept + "\n+ " + kNewEmpty + " originals/" + kNewEmpty + "\n" +
                  "+ " + kNewKept + " originals\n" + kCutOff + " originals/" + kCutOff + "\n" + uuidOf(kept) +
                  " originals/" + uuidOf(kept) + "\n" + "- originals/" + uuidOf(kept) + "/0_x.jpg.part\n" + kStray +
                  " originals\n" + "- originals\n" + kStray + " originals/../" + kStray + "\n" +
                  kCutOff.substr(0, 8));  // the last line cut off
    // A change still running in another process holds its journal.
    writeFile(lib / "originals" / kRunning / "0_c.jpg", "being copied");
    writeFile(lib / "journal" / "running.pending", kRunning + " originals/" + kRunning + "\n");
    int held = ::open((lib / "journal" / "running.pending").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    NSErrorPtr error;
    auto reopened = PHPhotoLibrary::openLibraryAtPath(lib.string(), &error);
    ::close(held);
    ASSERT_TRUE(reopened) << (error ? error->localizedDescription : "");
    EXPECT_FALSE(fs::exists(lib / "originals" / kCutOff));
    EXPECT_TRUE(fs::exists(lib / "originals" / kNewKept / "0_d.jpg"));
    EXPECT_FALSE(fs::exists(lib / "originals" / kNewEmpty));
    EXPECT_FALSE(fs::exists(keptDir / "0_x.jpg.part"));
    EXPECT_EQ(filesIn(keptDir), 1u);  // the asset's own file
    EXPECT_TRUE(fs::exists(lib / "originals" / kStray / "0_a.jpg"));
    EXPECT_TRUE(fs::exists(lib / "originals" / kRunning / "0_c.jpg"));
    EXPECT_FALSE(fs::exists(lib / "journal" / "cut.pending"));
    EXPECT_TRUE(fs::exists(lib / "journal" / "running.pending"));
    // Finished changes leave no journal behind.
    EXPECT_TRUE(addStill(folder.copyOf("orange.jpg", "again.jpg")));
    EXPECT_EQ(std::count_if(fs::directory_iterator(lib / "journal"), fs::directory_iterator(),
                            [](const fs::directory_entry& e) { return e.path().extension() == ".pending"; }),
              1);
}

// A lookup that fails is an error: the journal and every file stay.
TEST_F(LibraryTest, FailedLookupDuringRecoveryIsAnErrorNotAbsence) {
    fs::path lib = folder.path("Library");
    writeFile(lib / "originals" / kCutOff / "0_b.jpg", "maybe committed");
    writeFile(lib / "journal" / "cut.pending", kCutOff + " originals/" + kCutOff + "\n");
    library.reset();
    PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
    runSql((lib / "Photos.sqlite").string(), "ALTER TABLE assets RENAME TO assets_gone");
    NSErrorPtr error;
    EXPECT_FALSE(PHPhotoLibrary::openLibraryAtPath(lib.string(), &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(fs::exists(lib / "originals" / kCutOff / "0_b.jpg"));
    EXPECT_TRUE(fs::exists(lib / "journal" / "cut.pending"));
}

// Missing, empty and damaged databases beside originals are reported, never
// opened empty, and a rebuild brings every original back as an asset.
TEST(PhotoLibraryRecovery, LostDatabaseIsReportedAndRebuiltFromOriginals) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg", "tree.avi");
    enum class Damage { missing, empty, zeroBytes, damagedPage };
    for (auto damage : {Damage::missing, Damage::empty, Damage::zeroBytes, Damage::damagedPage}) {
        SCOPED_TRACE(int(damage));
        TempFolder folder;
        fs::path lib = folder.path("Library");
        std::string still = folder.copyOf("orange.jpg"), movie = folder.copyOf("tree.avi");
        std::set<std::string> ids;
        size_t originals = 0;
        std::weak_ptr<PHPhotoLibrary> weak;
        {
            auto library = PHPhotoLibrary::openLibraryAtPath(lib.string());
            ASSERT_TRUE(library);
            weak = library;
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(library->performChangesAndWait([&] {
                    auto r = PHAssetCreationRequest::creationRequestForAsset();
                    r->addResourceWithType(PHAssetResourceType::photo, NSURL::fileURLWithPath(still));
                    if (i == 2) r->addResourceWithType(PHAssetResourceType::pairedVideo, NSURL::fileURLWithPath(movie));
                    ids.insert(r->placeholderForCreatedAsset()->localIdentifier());
                }));
            ASSERT_TRUE(library->performChangesAndWait([&] {
                ids.insert(
                    PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(NSURL::fileURLWithPath(movie))
                        ->placeholderForCreatedAsset()
                        ->localIdentifier());
            }));
            originals = filesIn(lib / "originals");
            ASSERT_EQ(originals, 5u);
        }
        // The change queue let go of the library before the last change returned:
        // releasing it closed the store, its write-ahead log emptied into the file.
        std::string db = (lib / "Photos.sqlite").string();
        ASSERT_TRUE(weak.expired());
        ASSERT_EQ(fs::file_size(db + "-wal"), 0u);
        switch (damage) {
        case Damage::missing:
            fs::remove(db);
            fs::remove(db + "-wal");
            fs::remove(db + "-shm");
            break;
        case Damage::empty:
            fs::remove(db);
            runSql(db, "PRAGMA user_version = 0");
            break;
        case Damage::zeroBytes: fs::resize_file(db, 0); break;
        case Damage::damagedPage: {
            // The header of one index page, that of asset identifiers, garbled.
            sqlite3* h = nullptr;
            sqlite3_stmt* st = nullptr;
            ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
            sqlite3_busy_timeout(h, 5000);
            ASSERT_EQ(
                sqlite3_prepare_v2(h, "SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_assets_1'", -1,
                                   &st, nullptr),
                SQLITE_OK)
                << sqlite3_errmsg(h);
            ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << sqlite3_errmsg(h);
            long page = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
            sqlite3_close(h);
            unsigned char header[18] = {};
            std::ifstream(db, std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
            long pageSize = header[16] * 256 + header[17];
            if (pageSize == 1) pageSize = 65536;
            std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp((page - 1) * pageSize);
            f << std::string(12, '\x5a');
            break;
        }
        }
        NSErrorPtr error;
        EXPECT_FALSE(PHPhotoLibrary::openLibraryAtPath(lib.string(), &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(filesIn(lib / "originals"), originals);
        if (damage == Damage::missing) {
            EXPECT_FALSE(fs::exists(db));
            EXPECT_NE(error->localizedDescription.find("missing"), std::string::npos);
        }

        auto rebuilt = PHPhotoLibrary::rebuildLibraryAtPath(lib.string(), &error);
        ASSERT_TRUE(rebuilt) << (error ? error->localizedDescription : "");
        EXPECT_EQ(filesIn(lib / "originals"), originals);
        auto all =
            PHAsset::fetchAssetsWithLocalIdentifiers(std::vector<std::string>(ids.begin(), ids.end()), {}, rebuilt);
        ASSERT_EQ(all->count(), ids.size());
        size_t videos = 0, live = 0;
        for (size_t i = 0; i < all->count(); ++i) {
            auto a = all->objectAtIndex(i);
            EXPECT_GT(a->pixelWidth(), 0);
            if (a->mediaType() == PHAssetMediaType::video) {
                ++videos;
                EXPECT_GT(a->duration(), 0);
            }
            if (a->mediaSubtypes() & PHAssetMediaSubtype::photoLive) {
                ++live;
                EXPECT_EQ(PHAssetResource::assetResourcesForAsset(a).size(), 2u);
            }
        }
        EXPECT_EQ(videos, 1u);
        EXPECT_EQ(live, 1u);
        if (damage != Damage::missing) {
            EXPECT_TRUE(fs::exists(db + ".damaged-1"));
        }
        // The rebuilt library works: a new asset goes in beside them.
        EXPECT_TRUE(rebuilt->performChangesAndWait(
            [&] { PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(still)); }));
    }
}

// An "originals" that is a link to a folder elsewhere: neither recovery nor a
// rebuild touches what it points to.
TEST(PhotoLibraryRecovery, NothingBehindALinkOutOfTheLibraryIsTouched) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    TempFolder folder;
    fs::path lib = folder.path("Library"), elsewhere = folder.path("Elsewhere");
    ASSERT_TRUE(PHPhotoLibrary::openLibraryAtPath(lib.string()));
    fs::remove(lib / "originals");
    writeFile(elsewhere / kCutOff / "precious.jpg", "the user's own file");
    fs::create_directory_symlink(elsewhere, lib / "originals");
    writeFile(lib / "journal" / "cut.pending", kCutOff + " originals/" + kCutOff + "\n");
    auto library = PHPhotoLibrary::openLibraryAtPath(lib.string());
    EXPECT_TRUE(fs::exists(elsewhere / kCutOff / "precious.jpg"));
    NSErrorPtr error;
    EXPECT_FALSE(PHPhotoLibrary::rebuildLibraryAtPath(lib.string(), &error));
    EXPECT_TRUE(error);
    EXPECT_TRUE(fs::exists(elsewhere / kCutOff / "precious.jpg"));
    // New files do not go there either.
    if (library) {
        std::string still = folder.copyOf("orange.jpg");
        EXPECT_FALSE(library->performChangesAndWait(
            [&] { PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(still)); }));
        EXPECT_EQ(filesIn(elsewhere), 1u);
    }
}

// Rows are outside input: an identifier ".." or a stored path "../…" never
// reaches the file system.
TEST_F(LibraryTest, IdentifiersAndPathsFromRowsStayInsideTheLibrary) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    auto asset = addStill(folder.copyOf("orange.jpg"));
    ASSERT_TRUE(asset);
    fs::path lib = folder.path("Library");
    writeFile(folder.path("secret.txt"), "outside the library");
    std::string db = (lib / "Photos.sqlite").string();
    runSql(db, "UPDATE resources SET rel_path = '../secret.txt'");
    runSql(db, "INSERT INTO assets(uuid, media_type, modification_date, added_date) VALUES('..', 1, 0, 0)");

    auto resources = PHAssetResource::assetResourcesForAsset(asset);
    ASSERT_EQ(resources.size(), 1u);
    std::promise<NSErrorPtr> done;
    NSData got;
    PHAssetResourceManager::defaultManager().requestDataForAssetResource(
        resources[0], {}, [&](const NSData& chunk) { got.insert(got.end(), chunk.begin(), chunk.end()); },
        [&](NSErrorPtr e) { done.set_value(e); });
    auto error = done.get_future().get();
    EXPECT_TRUE(error);
    EXPECT_TRUE(got.empty());

    PHFetchOptions options;
    auto all = PHAsset::fetchAssetsWithOptions(options);
    PHAssetRef dotdot;
    for (size_t i = 0; i < all->count(); ++i)
        if (all->objectAtIndex(i)->localIdentifier().rfind("..", 0) == 0) dotdot = all->objectAtIndex(i);
    ASSERT_TRUE(dotdot);
    NSErrorPtr deleteError;
    EXPECT_FALSE(library->performChangesAndWait([&] { PHAssetChangeRequest::deleteAssets({dotdot}); }, &deleteError));
    ASSERT_TRUE(deleteError);
    EXPECT_EQ(deleteError->code, long(PHPhotosError::identifierNotFound));
    EXPECT_TRUE(fs::exists(db));
    EXPECT_EQ(filesIn(lib / "originals"), 1u);
    EXPECT_TRUE(fs::exists(folder.path("secret.txt")));
}

namespace {

// A library folder with three stills, released (its store closed); their UUIDs.
std::vector<std::string> libraryOfThree(const TempFolder& folder, const fs::path& lib) {
    std::vector<std::string> uuids;
    auto library = PHPhotoLibrary::openLibraryAtPath(lib.string());
    EXPECT_TRUE(library);
    if (!library) return uuids;
    for (int i = 0; i < 3; ++i) {
        const std::string still = folder.copyOf("orange.jpg", "still-" + std::to_string(i) + ".jpg");
        EXPECT_TRUE(library->performChangesAndWait([&] {
            uuids.push_back(PhotoStore::uuidOfIdentifier(
                PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(still))
                    ->placeholderForCreatedAsset()
                    ->localIdentifier()));
        }));
    }
    return uuids;
}

size_t assetCount(const std::shared_ptr<PHPhotoLibrary>& library) {
    PHFetchOptions all;
    all.includeHiddenAssets = true;
    return PHAsset::fetchAssetsWithOptions(all, library)->count();
}

}  // namespace

// A store whose schema or rows no longer fit the library is refused at opening
// with the reason (not opened empty or unusable), and the rebuild from the
// originals gives every asset back.
TEST(PhotoLibraryRecovery, DamagedStoresAreRefusedWithTheReasonAndRebuilt) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    const std::pair<const char*, const char*> cases[] = {
        {"DROP TABLE resources", "resources table is missing"},
        {"DROP TABLE assets", "assets table is missing"},
        {"DELETE FROM members; DELETE FROM selection; DELETE FROM resources; DELETE FROM assets",
         "holds no assets while"},
        {"DELETE FROM resources", "3 of its 3 asset(s) have no resource rows"},
        {"UPDATE assets SET uuid = lower(uuid) WHERE id = (SELECT min(id) FROM assets)", "not of the library's form"},
        {"UPDATE collections SET uuid = '../x' WHERE id = (SELECT min(id) FROM collections)",
         "not of the library's form"},
    };
    for (auto [sql, reason] : cases) {
        SCOPED_TRACE(sql);
        TempFolder folder;
        const fs::path lib = folder.path("Library");
        const auto uuids = libraryOfThree(folder, lib);
        ASSERT_EQ(uuids.size(), 3u);
        runSql((lib / "Photos.sqlite").string(), sql);
        NSErrorPtr error;
        EXPECT_FALSE(PHPhotoLibrary::openLibraryAtPath(lib.string(), &error));
        ASSERT_TRUE(error);
        EXPECT_NE(error->localizedDescription.find(reason), std::string::npos) << error->localizedDescription;
        EXPECT_NE(error->localizedDescription.find("Rebuild"), std::string::npos);
        EXPECT_EQ(filesIn(lib / "originals"), 3u);
        auto rebuilt = PHPhotoLibrary::rebuildLibraryAtPath(lib.string(), &error);
        ASSERT_TRUE(rebuilt) << (error ? error->localizedDescription : "");
        EXPECT_EQ(PHAsset::fetchAssetsWithLocalIdentifiers(
                      {PhotoStore::assetIdentifier(uuids[0]), PhotoStore::assetIdentifier(uuids[1]),
                       PhotoStore::assetIdentifier(uuids[2])},
                      {}, rebuilt)
                      ->count(),
                  3u);
    }
}

// A crash that lost the write-ahead log: the store is as it was some commits
// ago. Assets added since have files but no rows: listed as recoverable, kept,
// and made assets again by recoverOriginals() beside the others, whose
// favourites and albums stay. An asset deleted since is back without files:
// its row is kept (listed) for the person to decide, not dropped.
TEST(PhotoLibraryRecovery, LostCommitsAreFoundAtOpeningAndRecoveredOnRequest) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    TempFolder folder;
    const fs::path lib = folder.path("Library");
    const std::string db = (lib / "Photos.sqlite").string();
    std::string kept, deleted, album;
    {
        auto first = libraryOfThree(folder, lib);
        ASSERT_EQ(first.size(), 3u);
        kept = first[0];
        deleted = first[1];
        auto library = PHPhotoLibrary::openLibraryAtPath(lib.string());
        ASSERT_TRUE(library);
        auto keptAsset = PHAsset::fetchAssetsWithLocalIdentifiers({PhotoStore::assetIdentifier(kept)}, {}, library);
        ASSERT_TRUE(library->performChangesAndWait([&] {
            PHAssetChangeRequest::changeRequestForAsset(keptAsset->firstObject())->setFavorite(true);
            auto trip = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Trip");
            trip->addAssets({keptAsset->firstObject()});
            album = trip->placeholderForCreatedAssetCollection()->localIdentifier();
        }));
    }
    fs::copy_file(db, folder.path("before.sqlite"));  // the store as the crash will leave it
    std::vector<std::string> added;
    {
        auto library = PHPhotoLibrary::openLibraryAtPath(lib.string());
        ASSERT_TRUE(library);
        const std::string still = folder.copyOf("orange.jpg", "later.jpg");
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(library->performChangesAndWait([&] {
                added.push_back(PhotoStore::uuidOfIdentifier(
                    PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(still))
                        ->placeholderForCreatedAsset()
                        ->localIdentifier()));
            }));
        auto gone = PHAsset::fetchAssetsWithLocalIdentifiers({PhotoStore::assetIdentifier(deleted)}, {}, library);
        ASSERT_TRUE(library->performChangesAndWait([&] { PHAssetChangeRequest::deleteAssets({gone->firstObject()}); }));
    }
    fs::copy_file(folder.path("before.sqlite"), db, fs::copy_options::overwrite_existing);
    fs::remove(db + "-wal");
    fs::remove(db + "-shm");
    // A folder whose file is no photo stays listed and untouched by the recovery.
    writeFile(lib / "originals" / kStray / "0_a.jpg", "not a picture");

    NSErrorPtr error;
    auto library = PHPhotoLibrary::openLibraryAtPath(lib.string(), &error);
    ASSERT_TRUE(library) << (error ? error->localizedDescription : "");
    EXPECT_EQ(library->assetsWithMissingOriginals(), std::vector<std::string>{PhotoStore::assetIdentifier(deleted)});
    EXPECT_EQ(PHAsset::fetchAssetsWithLocalIdentifiers({PhotoStore::assetIdentifier(deleted)}, {}, library)->count(),
              1u);
    auto recoverable = library->recoverableOriginals();
    std::sort(recoverable.begin(), recoverable.end());
    std::vector<std::string> expected{"originals/" + added[0], "originals/" + added[1], "originals/" + kStray};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recoverable, expected);
    EXPECT_EQ(filesIn(lib / "originals"), 5u);  // three kept, the deleted one's gone, the stray note
    EXPECT_EQ(assetCount(library), 3u);

    auto observer = std::make_shared<RecordingObserver>();
    library->registerChangeObserver(observer);
    auto made = library->recoverOriginals(&error);
    ASSERT_FALSE(error) << error->localizedDescription;
    std::sort(made.begin(), made.end());
    std::vector<std::string> madeExpected{PhotoStore::assetIdentifier(added[0]), PhotoStore::assetIdentifier(added[1])};
    std::sort(madeExpected.begin(), madeExpected.end());
    EXPECT_EQ(made, madeExpected);
    auto change = observer->waitFor();
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->touchedIdentifiers().count(madeExpected[0]));
    EXPECT_EQ(library->recoverableOriginals(), std::vector<std::string>{"originals/" + kStray});
    EXPECT_EQ(assetCount(library), 5u);
    auto recovered = PHAsset::fetchAssetsWithLocalIdentifiers(made, {}, library);
    ASSERT_EQ(recovered->count(), 2u);
    EXPECT_GT(recovered->firstObject()->pixelWidth(), 0);
    // What the library held stays as it was.
    auto keptAsset = PHAsset::fetchAssetsWithLocalIdentifiers({PhotoStore::assetIdentifier(kept)}, {}, library);
    ASSERT_EQ(keptAsset->count(), 1u);
    EXPECT_TRUE(keptAsset->firstObject()->isFavorite());
    auto trip = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({album}, {}, library);
    ASSERT_EQ(trip->count(), 1u);
    EXPECT_EQ(PHAsset::fetchAssetsInAssetCollection(trip->firstObject(), {})->count(), 1u);
    EXPECT_TRUE(fs::exists(lib / "originals" / kStray / "0_a.jpg"));
    library.reset();

    // Reopened, nothing is left to recover but the stray note; a rebuild takes in every readable original.
    library = PHPhotoLibrary::openLibraryAtPath(lib.string(), &error);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->recoverableOriginals(), std::vector<std::string>{"originals/" + kStray});
    library.reset();
    auto rebuilt = PHPhotoLibrary::rebuildLibraryAtPath(lib.string(), &error);
    ASSERT_TRUE(rebuilt) << (error ? error->localizedDescription : "");
    EXPECT_EQ(assetCount(rebuilt), 4u);
}

// A stored path that leads nowhere (one character changed) is pointed at the
// asset's file found in its own folder; an asset whose originals are gone
// (its folder, or the whole originals folder) keeps its row with its
// favourite, albums and dates, listed, until the person decides; when the
// files come back, the next opening finds them.
TEST(PhotoLibraryRecovery, RowsKeepWhatTheyHoldAndFindTheirFilesAgain) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    TempFolder folder;
    const fs::path lib = folder.path("Library");
    const auto uuids = libraryOfThree(folder, lib);
    ASSERT_EQ(uuids.size(), 3u);
    const std::string renamed = uuids[0], gone = uuids[1], intact = uuids[2];
    std::string album;
    double date = 0;
    {
        auto library = PHPhotoLibrary::openLibraryAtPath(lib.string());
        ASSERT_TRUE(library);
        auto all = PHAsset::fetchAssetsWithLocalIdentifiers(
            {PhotoStore::assetIdentifier(renamed), PhotoStore::assetIdentifier(gone)}, {}, library);
        ASSERT_EQ(all->count(), 2u);
        ASSERT_TRUE(library->performChangesAndWait([&] {
            for (auto& a : *all) {
                auto change = PHAssetChangeRequest::changeRequestForAsset(a);
                change->setFavorite(true);
                change->setCreationDate(500000000.0);
            }
            auto trip = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Trip");
            trip->addAssets({all->objectAtIndex(0), all->objectAtIndex(1)});
            album = trip->placeholderForCreatedAssetCollection()->localIdentifier();
        }));
        date = 500000000.0;
    }
    const std::string database = (lib / "Photos.sqlite").string();
    runSql(database,
           "UPDATE resources SET rel_path = substr(rel_path, 1, length(rel_path) - 1) || 'x' "
           "WHERE asset_uuid = '" +
               renamed + "'");
    fs::rename(lib / "originals" / gone, folder.path("away"));

    auto holdsWhatItHeld = [&](const std::shared_ptr<PHPhotoLibrary>& library, const std::string& uuid) {
        auto asset = PHAsset::fetchAssetsWithLocalIdentifiers({PhotoStore::assetIdentifier(uuid)}, {}, library);
        ASSERT_EQ(asset->count(), 1u) << uuid;
        EXPECT_TRUE(asset->firstObject()->isFavorite()) << uuid;
        EXPECT_EQ(asset->firstObject()->creationDate().value_or(0), date) << uuid;
        auto trip = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({album}, {}, library);
        ASSERT_EQ(trip->count(), 1u);
        auto members = PHAsset::fetchAssetsInAssetCollection(trip->firstObject(), {});
        bool member = false;
        for (auto& m : *members) member = member || m->localIdentifier() == PhotoStore::assetIdentifier(uuid);
        EXPECT_TRUE(member) << uuid;
    };
    auto picture = [&](const std::shared_ptr<PHPhotoLibrary>& library, const std::string& uuid) {
        auto asset = PHAsset::fetchAssetsWithLocalIdentifiers({PhotoStore::assetIdentifier(uuid)}, {}, library);
        PHImageRequestOptions now;
        now.synchronous = true;
        now.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
        std::pair<bool, NSErrorPtr> got{false, nullptr};
        PHImageManager::defaultManager()->requestImageForAsset(
            asset->firstObject(), {64, 64}, PHImageContentMode::aspectFit, now,
            [&](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
                got = {bool(image), info.error};
            });
        return got;
    };
    {
        NSErrorPtr error;
        auto library = PHPhotoLibrary::openLibraryAtPath(lib.string(), &error);
        ASSERT_TRUE(library) << (error ? error->localizedDescription : "");
        holdsWhatItHeld(library, renamed);
        holdsWhatItHeld(library, gone);
        EXPECT_TRUE(picture(library, renamed).first) << "pointed at its file again";
        EXPECT_TRUE(picture(library, intact).first);
        auto missing = picture(library, gone);
        EXPECT_FALSE(missing.first);
        ASSERT_TRUE(missing.second);
        EXPECT_EQ(missing.second->code, long(PHPhotosError::missingResource));
        EXPECT_EQ(library->assetsWithMissingOriginals(), std::vector<std::string>{PhotoStore::assetIdentifier(gone)});
        EXPECT_TRUE(library->recoverableOriginals().empty());
        auto resources = PHAssetResource::assetResourcesForAsset(
            PHAsset::fetchAssetsWithLocalIdentifiers({PhotoStore::assetIdentifier(renamed)}, {}, library)
                ->firstObject());
        ASSERT_EQ(resources.size(), 1u);
        EXPECT_EQ(resources[0]->originalFilename(), "still-0.jpg");
    }
    // The whole originals folder gone: every row stays.
    fs::rename(lib / "originals", folder.path("originals-away"));
    {
        NSErrorPtr error;
        auto library = PHPhotoLibrary::openLibraryAtPath(lib.string(), &error);
        ASSERT_TRUE(library) << (error ? error->localizedDescription : "");
        EXPECT_EQ(assetCount(library), 3u);
        EXPECT_EQ(library->assetsWithMissingOriginals().size(), 3u);
        holdsWhatItHeld(library, renamed);
        holdsWhatItHeld(library, gone);
    }
    fs::remove_all(lib / "originals");
    fs::rename(folder.path("originals-away"), lib / "originals");
    fs::rename(folder.path("away"), lib / "originals" / gone);
    {
        auto library = PHPhotoLibrary::openLibraryAtPath(lib.string());
        ASSERT_TRUE(library);
        EXPECT_TRUE(library->assetsWithMissingOriginals().empty());
        EXPECT_TRUE(picture(library, gone).first);
        holdsWhatItHeld(library, gone);
    }
}

namespace {

// 0 when requests for the first two originals of the library each fail with
// Foundation's no-permission error; other values say which step went wrong.
int requestsAreRefusedForPermission(const std::string& lib, const std::vector<std::string>& uuids) {
    auto library = PHPhotoLibrary::openLibraryAtPath(lib);
    if (!library) return 2;
    for (size_t i = 0; i < 2; ++i) {
        auto asset = PHAsset::fetchAssetsWithLocalIdentifiers({PhotoStore::assetIdentifier(uuids[i])}, {}, library);
        if (asset->count() != 1) return 3;
        std::promise<NSErrorPtr> done;
        size_t bytes = 0;
        PHAssetResourceManager::defaultManager().requestDataForAssetResource(
            PHAssetResource::assetResourcesForAsset(asset->firstObject())[0], {},
            [&](const NSData& d) { bytes += d.size(); }, [&](NSErrorPtr e) { done.set_value(e); });
        NSErrorPtr error = done.get_future().get();
        if (!error || bytes != 0) return 4;
        if (error->domain != NSCocoaErrorDomain || error->code != 257) return 5;
    }
    return 0;
}

// Runs the current test again in a child process with `variable` set to `value` (the child takes the
// test's other branch); returns the child's id, or -1 when it could not be started.
pid_t runThisTestInAChild(const char* variable, const std::string& value) {
    const std::string filter =
        "--gtest_filter=" + std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv(variable, value.c_str(), 1);
        ::execl("/proc/self/exe", "PhotosTests", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

constexpr const char* kUnreadableChild = "WEMBLE_TEST_UNREADABLE_LIBRARY";

}  // namespace

// An original the process may not read (or whose folder it may not enter) is
// a permission error, not a success with no bytes nor a missing file. Root reads
// anything, so under root the requests run in a new test process that gives up
// its rights for another user's first.
TEST(PhotoLibraryRecovery, UnreadableOriginalsReportAPermissionError) {
    if (const char* child = std::getenv(kUnreadableChild)) {
        // The child: "<library> <uuid> <uuid>".
        std::istringstream in(child);
        std::string lib, a, b;
        in >> lib >> a >> b;
        ASSERT_EQ(::setgid(65534), 0);
        ASSERT_EQ(::setuid(65534), 0);
        EXPECT_EQ(requestsAreRefusedForPermission(lib, {a, b}), 0);
        return;
    }
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    TempFolder folder;
    const fs::path lib = folder.path("Library");
    const auto uuids = libraryOfThree(folder, lib);
    ASSERT_EQ(uuids.size(), 3u);
    const fs::path fileDenied = *fs::directory_iterator(lib / "originals" / uuids[0]);
    const fs::path folderDenied = lib / "originals" / uuids[1];
    const bool root = ::geteuid() == 0;
    if (root) {
        // The other user may write the store but not read the two originals.
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
        fs::permissions(folder.path(), fs::perms::all);
    }
    fs::permissions(fileDenied, fs::perms::none);
    fs::permissions(folderDenied, fs::perms::none);
    int result = -1;
    if (root) {
        const std::string setting = lib.string() + " " + uuids[0] + " " + uuids[1];
        const pid_t child = runThisTestInAChild(kUnreadableChild, setting);
        ASSERT_GE(child, 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        result = requestsAreRefusedForPermission(lib.string(), uuids);
    }
    fs::permissions(fileDenied, fs::perms(0644));
    fs::permissions(folderDenied, fs::perms::all);
    EXPECT_EQ(result, 0);
}

// A photo or movie being added when the program is killed (its change's journal still pending) is the
// person's: at the next opening its folder is kept and offered as recoverable, and recovering it makes an
// asset that decodes. The child below adds it while a writer the test holds keeps the store busy, so it
// is killed between copying the file in and committing its row.
constexpr const char* kKilledChild = "WEMBLE_TEST_KILLED_DURING_ADD";

TEST(PhotoLibraryRecovery, APhotoAddedWhenTheProgramWasKilledIsOfferedBack) {
    if (const char* child = std::getenv(kKilledChild)) {
        const std::string setting = child;
        const auto space = setting.find(' ');
        auto library = PHPhotoLibrary::openLibraryAtPath(setting.substr(0, space));
        ASSERT_TRUE(library);
        library->setBusyTimeoutMilliseconds(600000);
        library->performChangesAndWait([&] {
            PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(
                NSURL::fileURLWithPath(setting.substr(space + 1)));
        });
        ::_exit(0);  // not reached: the test kills this process while the store is busy
    }
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    TempFolder folder;
    const fs::path lib = folder.path("Library");
    const std::string still = folder.copyOf("orange.jpg");
    ASSERT_TRUE(PHPhotoLibrary::openLibraryAtPath(lib.string()));
    sqlite3* busy = nullptr;
    ASSERT_EQ(sqlite3_open((lib / "Photos.sqlite").c_str(), &busy), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(busy, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const pid_t child = runThisTestInAChild(kKilledChild, lib.string() + " " + still);
    ASSERT_GE(child, 0);
    // The copy is complete and the change waits for the store: the moment to kill it.
    auto copied = [&] {
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(lib / "originals", ec))
            if (e.is_regular_file() && e.file_size() == fs::file_size(still)) return true;
        return false;
    };
    for (int i = 0; i < 6000 && !copied(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    sqlite3_exec(busy, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(busy);
    ASSERT_TRUE(copied());
    ASSERT_TRUE(WIFSIGNALED(status));

    NSErrorPtr error;
    auto library = PHPhotoLibrary::openLibraryAtPath(lib.string(), &error);
    ASSERT_TRUE(library) << (error ? error->localizedDescription : "");
    ASSERT_EQ(library->recoverableOriginals().size(), 1u);
    EXPECT_EQ(assetCount(library), 0u);
    const auto made = library->recoverOriginals(&error);
    ASSERT_EQ(made.size(), 1u) << (error ? error->localizedDescription : "");
    auto asset = PHAsset::fetchAssetsWithLocalIdentifiers(made, {}, library)->firstObject();
    ASSERT_TRUE(asset);
    EXPECT_GT(asset->pixelWidth(), 0);  // read from the file: it decodes
}
