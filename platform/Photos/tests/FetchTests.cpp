/*
 * Checks what fetches on a photo library return and how a change is reported against an earlier
 * result. The fixture seeds four assets with chosen dates, favourite flags and hidden flags, and
 * the tests name them by position in `ids`, so an expected list reads as a list of seeds. Tests of
 * change details take a fetch result and register an observer first, then change the library and
 * ask the observed change what happened to that result. One test replays the list diff on plain
 * strings and needs no library.
 */
#include "PhotosTestSupport.h"

#include <Foundation/NSException.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetCollection.h>

using namespace phototest;

namespace {

// One asset to import. `created` goes to setCreationDate unchanged, so small numbers such as 100
// and 200 are enough to fix a sort order.
struct Seed {
    const char* file;
    double created;
    bool favorite;
    bool hidden;
};

/// Adds the assets in one change; their identifiers in the same order.
std::vector<std::string> addAssets(PHPhotoLibrary& library, const std::vector<Seed>& seeds) {
    // EXPECT is used instead of ASSERT because gtest's fatal assertions can't return from a
    // function that has a result. After a failed change the caller still gets whatever identifiers
    // were collected.
    std::vector<std::string> ids;
    EXPECT_TRUE(library.performChangesAndWait([&] {
        for (auto& s : seeds) {
            std::string path = photoPath(s.file);
            // The file extension alone picks the creation request, and the match is
            // case-sensitive: "tree.avi" goes in as a video, any other name as an image.
            bool video = std::string(s.file).ends_with(".avi");
            auto r =
                video ? PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(NSURL::fileURLWithPath(path))
                      : PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(path));
            r->setCreationDate(s.created);
            r->setFavorite(s.favorite);
            r->setHidden(s.hidden);
            // The placeholder already has its identifier while the change is being built, so the
            // list follows seed order and needs no fetch afterwards.
            ids.push_back(r->placeholderForCreatedAsset()->localIdentifier());
        }
    }));
    return ids;
}

// Reduces a result to identifiers in result order, so that one comparison with a vector checks
// both membership and order.
std::vector<std::string> idsOf(const PHFetchResultRef<PHAsset>& r) {
    std::vector<std::string> out;
    r->enumerateObjectsUsingBlock([&](const PHAssetRef& a, size_t, bool*) { out.push_back(a->localIdentifier()); });
    return out;
}

}  // namespace

// Seeds the library before each test. By date the seeds run 1, 2, 0, 3, which differs from the
// order they were added in, so a fetch that ignored its sort descriptor would not pass. Seed 3 is
// the hidden one.
class FetchTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        WEMBLE_REQUIRE_PHOTOS("orange.jpg", "aero3.jpg", "tree.avi", "graf1.png", "leuvenB.jpg");
        ids = addAssets(*library, {{"orange.jpg", 300, true, false},
                                   {"aero3.jpg", 100, false, false},
                                   {"tree.avi", 200, true, false},
                                   {"graf1.png", 400, false, true}});
    }
    // Identifiers by seed position: 0 orange.jpg, 1 aero3.jpg, 2 tree.avi, 3 graf1.png. Expected
    // lists throughout the tests rely on this numbering.
    std::vector<std::string> ids;
};

TEST_F(FetchTest, SortFilterLimitAndHidden) {
    // Builds fresh options on each call, so a predicate or limit set for one check can't leak into
    // the next.
    auto sorted = [](bool ascending) {
        PHFetchOptions o;
        o.sortDescriptors = {NSSortDescriptor::sortDescriptorWithKey("creationDate", ascending)};
        return o;
    };
    // Seed 3 has the latest date, 400, and would come first here, but hidden assets are left out
    // unless the options include them.
    EXPECT_EQ(idsOf(PHAsset::fetchAssetsWithOptions(sorted(false))), (std::vector{ids[0], ids[2], ids[1]}));
    EXPECT_EQ(idsOf(PHAsset::fetchAssetsWithOptions(sorted(true))), (std::vector{ids[1], ids[2], ids[0]}));

    auto favourites = sorted(false);
    favourites.setPredicate(PHPredicate::favoriteEquals(true));
    EXPECT_EQ(idsOf(PHAsset::fetchAssetsWithOptions(favourites)), (std::vector{ids[0], ids[2]}));

    auto videos = sorted(false);
    videos.setPredicate(PHPredicate::mediaTypeEquals(PHAssetMediaType::video));
    EXPECT_EQ(idsOf(PHAsset::fetchAssetsWithOptions(videos)), (std::vector{ids[2]}));
    EXPECT_EQ(idsOf(PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image, sorted(true))),
              (std::vector{ids[1], ids[0]}));

    auto either = sorted(true);
    // Image or video matches all four seeds, so the only thing that brings in ids[3] is
    // includeHiddenAssets. Dated 400, it comes last in ascending order.
    either.setPredicate(PHPredicate::anyOf({PHPredicate::mediaTypeEquals(PHAssetMediaType::image),
                                            PHPredicate::mediaTypeEquals(PHAssetMediaType::video)}));
    either.includeHiddenAssets = true;
    EXPECT_EQ(idsOf(PHAsset::fetchAssetsWithOptions(either)), (std::vector{ids[1], ids[2], ids[0], ids[3]}));
    // The limit cuts the sorted list: of the dates 100, 200, 300 and 400 the first two remain.
    either.fetchLimit = 2;
    EXPECT_EQ(idsOf(PHAsset::fetchAssetsWithOptions(either)), (std::vector{ids[1], ids[2]}));

    // Text that looks like a query is only ever a value.
    PHFetchOptions title;
    // No smart album has this title, so the count must be 0. If the quote ended the value, the OR
    // part would match every album.
    title.setPredicate(PHPredicate::titleEquals("x' OR '1'='1"));
    EXPECT_EQ(PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::smartAlbum,
                                                               PHAssetCollectionSubtype::any, title)
                  ->count(),
              0u);

    // A sort key is a name and can't be passed as a value, so an unknown one has to be refused
    // with an exception.
    PHFetchOptions bad;
    bad.sortDescriptors = {NSSortDescriptor::sortDescriptorWithKey("filename; DROP TABLE assets", true)};
    EXPECT_THROW(PHAsset::fetchAssetsWithOptions(bad), NSException);
    EXPECT_THROW(PHAsset::fetchAssetsWithOptions(title), NSException);  // a title filter on assets
}

TEST_F(FetchTest, ByIdentifiersKeepsTheAskedOrderAndSkipsUnknown) {
    auto r = PHAsset::fetchAssetsWithLocalIdentifiers({ids[3], "nope/L0/001", ids[0]});
    EXPECT_EQ(idsOf(r), (std::vector{ids[3], ids[0]}));  // hidden ones too, when asked by identifier
    // The unknown identifier leaves no gap: three were asked for and two found, so the last object
    // has index 1 and index 2 is already out of range.
    EXPECT_EQ(r->indexOfObject(r->lastObject()), 1u);
    EXPECT_THROW(r->objectAtIndex(2), NSException);
    // An empty list of identifiers means no assets; it must not be taken as a fetch without a
    // filter.
    EXPECT_FALSE(PHAsset::fetchAssetsWithLocalIdentifiers({})->firstObject());
}

TEST_F(FetchTest, SmartAlbumsFollowTheirRules) {
    struct Case {
        PHAssetCollectionSubtype subtype;
        std::vector<size_t> expected;  // indexes into ids, creation-date order
    };
    // The hidden seed 3 appears in the hidden album alone. The Live Photos row has no members, yet
    // the album itself must still be found, with a count of 0.
    const std::vector<Case> cases = {
        {PHAssetCollectionSubtype::smartAlbumUserLibrary, {1, 2, 0}},
        {PHAssetCollectionSubtype::smartAlbumFavorites, {2, 0}},
        {PHAssetCollectionSubtype::smartAlbumVideos, {2}},
        {PHAssetCollectionSubtype::smartAlbumAllHidden, {3}},
        {PHAssetCollectionSubtype::smartAlbumLivePhotos, {}},
    };
    PHFetchOptions byDate;
    byDate.sortDescriptors = {NSSortDescriptor::sortDescriptorWithKey("creationDate", true)};
    for (auto& c : cases) {
        SCOPED_TRACE(int(c.subtype));
        auto albums = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::smartAlbum, c.subtype);
        // Fatal, because the lines below use firstObject without checking it.
        ASSERT_EQ(albums->count(), 1u);
        EXPECT_EQ(albums->firstObject()->assetCollectionType(), PHAssetCollectionType::smartAlbum);
        EXPECT_EQ(albums->firstObject()->estimatedAssetCount(), long(c.expected.size()));
        std::vector<std::string> expected;
        for (auto i : c.expected) expected.push_back(ids[i]);
        // byDate doesn't ask for hidden assets, yet the hidden album must still list ids[3].
        EXPECT_EQ(idsOf(PHAsset::fetchAssetsInAssetCollection(albums->firstObject(), byDate)), expected);
    }
    // Recently added: newest first without sort descriptors.
    auto recent = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::smartAlbum,
                                                                   PHAssetCollectionSubtype::smartAlbumRecentlyAdded);
    // Three of the four seeds: the hidden one is left out here too.
    EXPECT_EQ(PHAsset::fetchAssetsInAssetCollection(recent->firstObject())->count(), 3u);
    // No user albums yet; "any" subtype lists every smart album.
    EXPECT_EQ(
        PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album, PHAssetCollectionSubtype::any)
            ->count(),
        0u);
    EXPECT_GE(PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::smartAlbum,
                                                               PHAssetCollectionSubtype::any)
                  ->count(),
              10u);
}

// Changes seen through a sorted fetch: a favourite toggled (changed), a date
// moved (a move), an asset removed and one inserted, all in one change.
TEST_F(FetchTest, ChangeDetailsReportChangesMovesRemovalsAndInsertions) {
    PHFetchOptions byDate;
    byDate.sortDescriptors = {NSSortDescriptor::sortDescriptorWithKey("creationDate", true)};
    auto before = PHAsset::fetchAssetsWithOptions(byDate);  // aero3(100) tree(200) orange(300)
    ASSERT_EQ(idsOf(before), (std::vector{ids[1], ids[2], ids[0]}));
    auto observer = std::make_shared<RecordingObserver>();
    library->registerChangeObserver(observer);
    std::string added;
    ASSERT_TRUE(library->performChangesAndWait([&] {
        // Positions refer to `before`, sorted by date: 0 is aero3, 1 is tree, 2 is orange.
        auto tree = before->objectAtIndex(1), orange = before->objectAtIndex(2), aero = before->objectAtIndex(0);
        PHAssetChangeRequest::changeRequestForAsset(tree)->setFavorite(false);
        PHAssetChangeRequest::changeRequestForAsset(orange)->setCreationDate(50.0);  // to the front
        PHAssetChangeRequest::deleteAssets({aero});
        auto r = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(
            NSURL::fileURLWithPath(photoPath("leuvenB.jpg")));
        r->setCreationDate(250.0);
        added = r->placeholderForCreatedAsset()->localIdentifier();
    }));
    // Waits for the observer's first change. The details are then worked out against `before`,
    // which was fetched ahead of the change.
    auto change = observer->waitFor(1);
    ASSERT_TRUE(change);
    auto d = change->changeDetailsForFetchResult(before);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->hasIncrementalChanges());
    // The new dates are 50 for orange, 200 for tree and 250 for the added picture.
    EXPECT_EQ(idsOf(d->fetchResultAfterChanges()), (std::vector{ids[0], ids[2], added}));
    // Removed indexes count in the old list, where aero3 was 0. Inserted and changed indexes count
    // in the new list: the added picture is at 2, orange at 0 and tree at 1.
    EXPECT_EQ(d->removedIndexes().indexes(), std::vector<size_t>{0});
    EXPECT_EQ(d->insertedIndexes().indexes(), std::vector<size_t>{2});
    EXPECT_EQ(d->changedIndexes().indexes(), (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(d->hasMoves());
    // Replaying the details on the old list gives the new one.
    std::vector<std::string> list = idsOf(before);
    auto removed = d->removedIndexes().indexes();
    // Order matters: removals from the back, so that earlier indexes stay valid, then insertions,
    // then moves. Here aero, tree, orange becomes tree, orange, then tree, orange, added, and a
    // move swaps the first two.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) list.erase(list.begin() + long(*it));
    for (auto i : d->insertedIndexes().indexes()) list.insert(list.begin() + long(i), added);
    d->enumerateMovesWithBlock([&](size_t from, size_t to) {
        auto id = list[from];
        list.erase(list.begin() + long(from));
        list.insert(list.begin() + long(to), id);
    });
    EXPECT_EQ(list, idsOf(d->fetchResultAfterChanges()));

    // An unrelated fetch has no details for this change.
    PHFetchOptions hiddenOnly;
    hiddenOnly.includeHiddenAssets = true;
    hiddenOnly.setPredicate(PHPredicate::hiddenEquals(true));
    auto hidden = PHAsset::fetchAssetsWithOptions(hiddenOnly);
    // The change touched no hidden asset, so this result is the same before and after it.
    EXPECT_FALSE(change->changeDetailsForFetchResult(hidden));
}

// Applies the computed diff by hand, in the order removals, insertions, moves, and expects the
// second list. The cases cover an empty start, an empty end, a full reversal and mixtures of all
// three steps.
TEST(PHListDiffTest, ReplayingTheDiffTurnsBeforeIntoAfter) {
    using V = std::vector<std::string>;
    struct Case {
        V before, after;
    };
    const std::vector<Case> cases = {
        {{}, {"a", "b"}},
        {{"a", "b", "c"}, {}},
        {{"a", "b", "c", "d"}, {"d", "c", "b", "a"}},
        {{"a", "b", "c"}, {"x", "c", "a", "y"}},
        {{"a", "b", "c", "d", "e"}, {"b", "a", "e", "z", "d"}},
    };
    for (auto& c : cases) {
        std::vector<PHListDiff::Item> before, after;
        // Each item gets the same second value, 0, on both sides, and no changed identifiers are
        // passed, so `changed` has to stay empty.
        for (auto& s : c.before) before.emplace_back(s, 0);
        for (auto& s : c.after) after.emplace_back(s, 0);
        auto d = PHListDiff::compute(before, after, {});
        V list = c.before;
        for (auto it = d.removed.rbegin(); it != d.removed.rend(); ++it) list.erase(list.begin() + long(*it));
        // Insertions run in ascending order because their indexes are positions in the final list.
        // From a, b, c to x, c, a, y: removing b leaves a, c; x goes in at 0 and y at 3, a
        // position that exists only once x is in. A move then swaps a and c.
        for (auto i : d.inserted) list.insert(list.begin() + long(i), c.after[i]);
        for (auto [from, to] : d.moves) {
            auto id = list[from];
            list.erase(list.begin() + long(from));
            list.insert(list.begin() + long(to), id);
        }
        EXPECT_EQ(list, c.after);
        EXPECT_TRUE(d.changed.empty());
    }
}

TEST_F(FetchTest, AlbumsByTitleAndIdentifierWithCounts) {
    std::string firstId, secondId;
    // The result keeps the asked order, so index 2 is the hidden seed 3.
    auto assets = PHAsset::fetchAssetsWithLocalIdentifiers({ids[0], ids[1], ids[3]});
    ASSERT_TRUE(library->performChangesAndWait([&] {
        auto a = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Same");
        auto b = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Same");
        a->addAssets({assets->objectAtIndex(0), assets->objectAtIndex(1), assets->objectAtIndex(2)});
        // A removal in the same change acts on what was just added, leaving seeds 0 and 3 in the
        // first album.
        a->removeAssets({assets->objectAtIndex(1)});
        firstId = a->placeholderForCreatedAssetCollection()->localIdentifier();
        secondId = b->placeholderForCreatedAssetCollection()->localIdentifier();
    }));
    PHFetchOptions same;
    same.setPredicate(PHPredicate::titleEquals("Same"));
    auto albums = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album,
                                                                   PHAssetCollectionSubtype::albumRegular, same);
    // Titles need not be unique: both albums are found, in the order they were created.
    ASSERT_EQ(albums->count(), 2u);
    EXPECT_EQ(albums->objectAtIndex(0)->localIdentifier(), firstId);
    EXPECT_EQ(albums->objectAtIndex(0)->estimatedAssetCount(), 1);  // the hidden member is not counted
    PHFetchOptions withHidden;
    withHidden.includeHiddenAssets = true;
    EXPECT_EQ(PHAsset::fetchAssetsInAssetCollection(albums->objectAtIndex(0), withHidden)->count(), 2u);
    // Asked for in reverse, to show that the order comes from the identifiers and not from
    // creation.
    auto byId = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({secondId, firstId});
    ASSERT_EQ(byId->count(), 2u);
    EXPECT_EQ(byId->objectAtIndex(0)->localIdentifier(), secondId);
    PHFetchOptions other;
    other.setPredicate(PHPredicate::titleEquals("same"));  // case matters
    EXPECT_EQ(PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album,
                                                               PHAssetCollectionSubtype::any, other)
                  ->count(),
              0u);

    // Renaming and adding to an existing album through a change request.
    ASSERT_TRUE(library->performChangesAndWait([&] {
        auto r = PHAssetCollectionChangeRequest::changeRequestForAssetCollection(albums->objectAtIndex(1));
        r->setTitle("Renamed");
        r->addAssets(assets);  // a whole fetch result
        // All three assets go in and two come out again, which leaves the visible seed 0 and a
        // count of 1.
        r->removeAssets(std::vector<PHAssetRef>{assets->objectAtIndex(1), assets->objectAtIndex(2)});
    }));
    auto renamed = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({secondId})->firstObject();
    EXPECT_EQ(renamed->localizedTitle(), "Renamed");
    EXPECT_EQ(renamed->estimatedAssetCount(), 1);
}

// Limited access shows the user's selection and what the app adds itself;
// changing the selection is a library change.
TEST_F(FetchTest, LimitedLibraryShowsTheSelection) {
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::limited);
    // With limited access and nothing selected yet, even the visible seeds are out of reach.
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions()->count(), 0u);
    auto observer = std::make_shared<RecordingObserver>();
    library->registerChangeObserver(observer);
    // Fetched while the selection is empty, so both selected assets count as insertions.
    auto before = PHAsset::fetchAssetsWithOptions();
    ASSERT_TRUE(library->setLimitedLibrarySelection({ids[0], ids[2]}));
    auto change = observer->waitFor(1);
    ASSERT_TRUE(change);
    auto details = change->changeDetailsForFetchResult(before);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->insertedIndexes().count(), 2u);
    auto favourites = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::smartAlbum,
                                                                       PHAssetCollectionSubtype::smartAlbumFavorites);
    // The two selected seeds are the two favourites, so the album shows both.
    EXPECT_EQ(favourites->firstObject()->estimatedAssetCount(), 2);

    std::string added;
    ASSERT_TRUE(library->performChangesAndWait([&] {
        added = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(
                    NSURL::fileURLWithPath(photoPath("orange.jpg")))
                    ->placeholderForCreatedAsset()
                    ->localIdentifier();
    }));
    auto visible = idsOf(PHAsset::fetchAssetsWithOptions());
    // Two selected assets and the one just added. The same orange.jpg was seeded before, but
    // importing it again makes a new asset with its own identifier.
    EXPECT_EQ(visible.size(), 3u);
    EXPECT_NE(std::find(visible.begin(), visible.end(), added), visible.end());

    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    // Full access brings back the three visible seeds beside the added picture; the hidden seed
    // still doesn't count.
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions()->count(), 4u);
}
