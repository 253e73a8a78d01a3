// The picker's operations on a real library: state notices, album fetching
// in batches, thumbnails and resources of assets, and downloads of photos
// and movies (from the simulated cloud, with progress, failures and cancel).

#include "PickerTestSupport.h"

#include "MarlquinCommonUI/picker/MQAssetDownloadOperations.h"
#include "MarlquinCommonUI/picker/MQAssetOperations.h"
#include "MarlquinCommonUI/picker/MQAsyncOperation.h"

#include <AVFoundation/AVAsset.h>
#include <Foundation/NSData.h>
#include <Foundation/NSFileManager.h>
#include <Photos/PHAssetResource.h>
#include <UIKit/UIImage.h>

#include <mutex>

namespace {

/// Records a callback's calls from any thread.
template <class T>
struct Calls {
    // Taken by both add and get, so callbacks may write from their own threads while the test
    // reads. Touching the vector directly would go around it.
    std::mutex m;
    std::vector<T> values;
    void add(T v) {
        std::lock_guard l(m);
        values.push_back(std::move(v));
    }
    // Returns a copy, so the caller can look through the values while more are being added. Two
    // calls in a row may give lists of different length.
    std::vector<T> get() {
        std::lock_guard l(m);
        return values;
    }
};

// An unreadable file gives empty data instead of an error, so a comparison with a real photo's
// bytes then fails in the normal way.
NSData bytesOf(const std::string& path) { return NSDataContentsOfFile(path).value_or(NSData{}); }

}  // namespace

// A change of state alters two keys, and the notices nest: will for the new state, will for the
// old, did for the old, did for the new. Ready to executing and executing to finished make eight
// notices in all.
TEST(PickerAsyncOperation, StateNoticesComeNewOldOldNew) {
    EXPECT_EQ(MQAsyncOperation::keyPath(MQAsyncOperation::State::executing), "isExecuting");
    EXPECT_EQ(MQAsyncOperation::stateFromRawValue("finished"), MQAsyncOperation::State::finished);
    // The raw values are matched with their case, so a capital letter gives an empty result and
    // not the state.
    EXPECT_FALSE(MQAsyncOperation::stateFromRawValue("Finished"));

    auto op = std::make_shared<MQAsyncOperation>();
    std::vector<std::string> notices;
    op->addObserver(
        [&](NSOperation&, const std::string& key, bool prior) { notices.push_back((prior ? "will " : "did ") + key); });
    EXPECT_TRUE(op->isReady());
    op->start();
    EXPECT_TRUE(op->isExecuting());
    EXPECT_FALSE(op->isFinished());  // the base does nothing and leaves it running
    // Finishing is left to whoever does the work. An operation that did not set this state would
    // keep executing, and a queue waiting for it would not get past it.
    op->setState(MQAsyncOperation::State::finished);
    EXPECT_EQ(notices,
              (std::vector<std::string>{"will isExecuting", "will isReady", "did isReady", "did isExecuting",
                                        "will isFinished", "will isExecuting", "did isExecuting", "did isFinished"}));

    struct Counting : MQAsyncOperation {
        int mains = 0;
        void main() override { ++mains; }
    };
    auto cancelled = std::make_shared<Counting>();
    // Cancelled before it starts, the operation skips main() but still goes to finished. A queue
    // needs that last step to let go of a cancelled operation.
    cancelled->cancel();
    cancelled->start();
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_EQ(cancelled->mains, 0);
}

class PickerOperationsTest : public PickerTest {
protected:
    void SetUp() override {
        PickerTest::SetUp();
        WEMBLE_REQUIRE_PHOTOS("orange.jpg", "chicky_512.png", "aero3.jpg");
    }
    // Collects what one fetch handed over. The final list is optional so that a completion that
    // was not called can be told from one that came with no albums.
    struct Fetch {
        std::vector<std::pair<int64_t, std::vector<MQImagePickerAlbum>>> batches;
        std::optional<std::vector<MQImagePickerAlbum>> all;
    };
    // Runs one fetch to its end and returns what it delivered. The calling thread is blocked
    // meanwhile, so both callbacks must run on the operation's side and before it finishes; one
    // sent to the main queue would come too late for the returned result.
    Fetch fetchGroup(MQImagePickerAlbumCollectionType group, MQImagePickerMediaType media, std::optional<int64_t> batch,
                     MQAlbumsSortType sort = MQAlbumsSortType::alphabetically) {
        auto op = std::make_shared<FetchAssetCollectionOperation>(
            std::make_shared<MQPhotosHelper>(), MQImagePickerAlbumCollectionTypes::collectionType(group),
            MQImagePickerAlbumCollectionTypes::collectionSubtype(group), media, CGSizeMake(200, 200), sort);
        // Set before the operation is queued, since a queue may start it at once. An empty
        // optional means no batches, only the final list.
        op->batchSize = batch;
        Fetch f;
        op->onBatchUpdate = [&](std::vector<MQImagePickerAlbum> albums, int64_t n) {
            f.batches.push_back({n, albums});
        };
        op->onCompletion = [&](std::vector<MQImagePickerAlbum> albums) { f.all = albums; };
        auto queue = NSOperationQueue::make();
        queue->addOperation(op);
        queue->waitUntilAllOperationsAreFinished();
        EXPECT_TRUE(op->isFinished());
        return f;
    }
};

TEST_F(PickerOperationsTest, UserAlbumsArriveInBatchesSortedAndFiltered) {
    auto photo = addPhoto("chicky_512.png");
    auto movie = addMovie(writeMovie("clip.mov", 30));
    for (int i = 0; i < 45; ++i) {
        char title[16];
        // Counts down, so the albums are created from "Album 44" to "Album 00". A result in
        // creation order would therefore fail the check for titles in ascending order.
        std::snprintf(title, sizeof title, "Album %02d", 44 - i);
        addAlbum(title, {photo});
    }
    // With the image filter this album counts no photos, so it is dropped just like the empty one.
    addAlbum("Only movies", {movie});
    addAlbum("Empty", {});

    auto f = fetchGroup(MQImagePickerAlbumCollectionType::userAlbums, MQImagePickerMediaType::image, 20);
    ASSERT_EQ(f.batches.size(), 3u);  // 47 albums in batches of 20: the two without a photo are left out
    EXPECT_EQ(f.batches[0].first, 0);
    EXPECT_EQ(f.batches[2].first, 2);
    EXPECT_EQ(f.batches[0].second.size(), 20u);
    EXPECT_EQ(f.batches[1].second.size(), 20u);
    // Batches are cut before the filter is applied. The third covers the last 7 of the 47 albums,
    // and two of those have no photo, which leaves 5.
    EXPECT_EQ(f.batches[2].second.size(), 5u);
    ASSERT_TRUE(f.all);
    ASSERT_EQ(f.all->size(), 45u);
    EXPECT_EQ(f.all->front().title, "Album 00");
    EXPECT_EQ(f.all->back().title, "Album 44");
    const auto& a = f.all->front();
    EXPECT_EQ(a.photosCount, 1);
    EXPECT_TRUE(a.image);
    EXPECT_EQ(a.type, MQPhotoLibraryAlbumType::user);
    EXPECT_EQ(a.collectionType, MQImagePickerAlbumCollectionType::userAlbums);
    EXPECT_EQ(a.localizedTitle, "Album 00");

    // By count (stable: equal counts keep title order); a batch size below 1 still ends.
    addAlbum("Zebra", {photo, addPhoto("orange.jpg")});
    // Sizes of 0 and below are treated as 1; taken literally, they would not move the fetch
    // forward. There are now 48 albums, so 48 hand-overs, two of them empty, and 46 albums in the
    // final list.
    for (int64_t size : {0, -3}) {
        auto byCount = fetchGroup(MQImagePickerAlbumCollectionType::userAlbums, MQImagePickerMediaType::image, size,
                                  MQAlbumsSortType::photoCount);
        ASSERT_TRUE(byCount.all);
        ASSERT_EQ(byCount.all->size(), 46u);
        EXPECT_EQ(byCount.all->front().title, "Zebra");
        // "Zebra" leads with two photos. The other albums have one each, so the order among them
        // comes from their titles.
        EXPECT_EQ((*byCount.all)[1].title, "Album 00");
        EXPECT_EQ(byCount.batches.size(), 48u);  // one album per hand-over
    }
}

// A listener can rely on hearing at least one batch when a batch size is set, even if it is empty
// and numbered 0. The final list is then present but has no entries.
TEST_F(PickerOperationsTest, AGroupWithoutAlbumsSendsOneEmptyBatch) {
    addPhoto("orange.jpg");  // not a favourite
    auto f = fetchGroup(MQImagePickerAlbumCollectionType::favorites, MQImagePickerMediaType::imageAndVideo, 20);
    ASSERT_EQ(f.batches.size(), 1u);
    EXPECT_EQ(f.batches[0].first, 0);
    EXPECT_TRUE(f.batches[0].second.empty());
    ASSERT_TRUE(f.all);
    EXPECT_TRUE(f.all->empty());

    auto recents = fetchGroup(MQImagePickerAlbumCollectionType::recents, MQImagePickerMediaType::image, std::nullopt);
    EXPECT_TRUE(recents.batches.empty());  // no batch size: one hand-over at the end
    ASSERT_TRUE(recents.all && recents.all->size() == 1);
    EXPECT_EQ(recents.all->front().type, MQPhotoLibraryAlbumType::smart);
    EXPECT_EQ(recents.all->front().collectionType, MQImagePickerAlbumCollectionType::recents);
}

TEST_F(PickerOperationsTest, ThumbnailsArriveSmallThenLarge) {
    auto asset = addPhoto("aero3.jpg");
    struct Row {
        CGSize size;
        bool large;
    };
    // The first size can be met by the photo. The second asks for 100,000 pixels a side, more than
    // the photo has, so even its final image must not count as high resolution.
    const Row rows[] = {{CGSizeMake(281.25, 281.25), true}, {CGSizeMake(1e5, 1e5), false}};
    for (const auto& r : rows) {
        auto op = std::make_shared<FetchAssetImageOperation>(
            asset, PHImageContentMode::aspectFill, PHImageRequestOptionsDeliveryMode::opportunistic, false, r.size);
        Calls<std::shared_ptr<UIImage>> completions, highs;
        op->setOnCompletion([&](std::shared_ptr<UIImage> i) { completions.add(i); });
        op->setOnHighResImage([&](std::shared_ptr<UIImage> i) { highs.add(i); });
        auto queue = NSOperationQueue::make();
        queue->addOperation(op);
        // Opportunistic delivery calls back twice for one request, so the test waits for the
        // second call. Stopping at the first would compare against the small preview.
        ASSERT_TRUE(waitFor([&] { return completions.get().size() == 2; }));  // degraded, then final
        EXPECT_TRUE(op->isFinished());
        EXPECT_EQ(highs.get().size(), r.large ? 1u : 0u);
        auto best = op->bestAvailableImage();
        ASSERT_TRUE(best);
        EXPECT_EQ(best, completions.get().back());
        EXPECT_EQ(op->highResImage() != nullptr, r.large);
        if (r.large) {
            // The image size is in points, so it is multiplied by the scale to compare it with the
            // requested pixels.
            EXPECT_GE(best->size().width * best->scale(), 281.25);
            EXPECT_LT(completions.get().front()->size().width, best->size().width);
        }
    }
}

TEST_F(PickerOperationsTest, ResourcesGiveSizeAndRawPairing) {
    auto raw = addRawPair("orange.jpg", 4'200'000);
    auto plain = addPhoto("orange.jpg");
    ASSERT_TRUE(raw && plain);
    // Checks that nothing is known before the operation has run, then runs it and returns it
    // finished. The answers are read from the operation itself, with no callback involved.
    auto read = [&](const PHAssetRef& asset) {
        auto op = std::make_shared<FetchAssetResourcesOperation>(asset);
        EXPECT_FALSE(op->totalFileSizeBytes());
        EXPECT_FALSE(op->isRawPlusJPEG());
        auto queue = NSOperationQueue::make();
        queue->addOperation(op);
        queue->waitUntilAllOperationsAreFinished();
        return op;
    };
    const float jpegBytes = float(std::filesystem::file_size(wembletest::photoPath("orange.jpg")));
    auto r = read(raw);
    EXPECT_TRUE(r->isRawPlusJPEG());
    EXPECT_FALSE(r->isRawPlusHEIC());
    // The size is the sum over the asset's files. With a JPEG of 300,000 bytes, for example, the
    // pair would report 4,500,000, while the plain photo reports its one file alone.
    EXPECT_FLOAT_EQ(*r->totalFileSizeBytes(), 4'200'000.0f + jpegBytes);
    auto p = read(plain);
    EXPECT_FALSE(p->isRawPlusJPEG());
    EXPECT_FLOAT_EQ(*p->totalFileSizeBytes(), jpegBytes);

    auto cancelled = std::make_shared<FetchAssetResourcesOperation>(raw);
    cancelled->cancel();
    auto queue = NSOperationQueue::make();
    queue->addOperation(cancelled);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(cancelled->isFinished());
    // Cancelled before it was queued, the operation finishes without a list of resources, so code
    // that reads the list must allow for it being absent.
    EXPECT_FALSE(cancelled->assetResources());

    auto availability = std::make_shared<AssetAvailabilityOperation>(plain);
    queue->addOperation(availability);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(availability->isLocallyAvailable(), true);
}

class PickerDownloadTest : public PickerOperationsTest {
protected:
    struct ImageResult {
        std::atomic<bool> done{false};
        std::optional<NSData> data;
        Calls<double> progress;
    };
    // Queues the download and returns at once. The callbacks write into the caller's record by
    // reference, so that record must stay alive until the download is over; its flag is set after
    // the data for the same reason as in any hand-over between threads.
    std::shared_ptr<ImageAssetDownloadOperation> downloadImage(const PHAssetRef& asset, ImageResult& r) {
        auto op = std::make_shared<ImageAssetDownloadOperation>(asset, PHImageRequestOptionsVersion::current);
        op->setOnProgressHandler([&r](double x) { r.progress.add(x); });
        op->setOnCompletion([&r](std::optional<NSData> d) {
            r.data = std::move(d);
            r.done = true;
        });
        queue->addOperation(op);
        return op;
    }
    std::shared_ptr<NSOperationQueue> queue = NSOperationQueue::make();
};

// Takes a photo that is present, one that must be downloaded, and one whose download fails. The
// first two must match the source files byte for byte.
TEST_F(PickerDownloadTest, PhotosComeWholeFromTheCloudWithProgress) {
    auto local = addPhoto("orange.jpg");
    auto cloud = addPhoto("aero3.jpg");
    ASSERT_TRUE(library->setAssetLocallyAvailable(cloud->localIdentifier(), false));
    library->setSimulatedDownloadChunkCount(4);

    ImageResult here;
    downloadImage(local, here);
    ASSERT_TRUE(waitFor([&] { return here.done.load(); }));
    EXPECT_EQ(here.data, bytesOf(wembletest::photoPath("orange.jpg")));

    ImageResult there;
    auto op = downloadImage(fetch(cloud->localIdentifier()), there);
    ASSERT_TRUE(waitFor([&] { return there.done.load(); }));
    EXPECT_EQ(there.data, bytesOf(wembletest::photoPath("aero3.jpg")));
    // Four chunks give one report each, at a quarter, a half, three quarters and the whole.
    EXPECT_EQ(there.progress.get(), (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(op->progress(), 1.0);
    queue->waitUntilAllOperationsAreFinished();

    // A failed download hands over nothing.
    auto other = addPhoto("chicky_512.png");
    ASSERT_TRUE(library->setAssetLocallyAvailable(other->localIdentifier(), false));
    library->setSimulatedDownloadFailure(0.5);
    ImageResult failed;
    downloadImage(fetch(other->localIdentifier()), failed);
    ASSERT_TRUE(waitFor([&] { return failed.done.load(); }));
    // A failure still calls the completion, but without data. That differs from cancelling, where
    // the completion is not called.
    EXPECT_FALSE(failed.data);
}

TEST_F(PickerDownloadTest, ACancelledDownloadDeliversNothingAndFinishes) {
    auto cloud = addPhoto("aero3.jpg");
    ASSERT_TRUE(library->setAssetLocallyAvailable(cloud->localIdentifier(), false));
    library->setSimulatedDownloadChunkCount(50);
    // 50 chunks of 0.02 s make the download last about a second, which leaves enough time to
    // cancel it on the way.
    library->setSimulatedDownloadChunkSeconds(0.02);
    ImageResult r;
    auto op = downloadImage(fetch(cloud->localIdentifier()), r);
    // Waiting for the first progress report makes sure the cancel reaches a running download and
    // not one that is still queued.
    ASSERT_TRUE(waitFor([&] { return !r.progress.get().empty(); }));
    queue->cancelAllOperations();
    ASSERT_TRUE(waitFor([&] { return op->isFinished(); }));
    EXPECT_FALSE(r.done);
}

// At 30 frames per second the library's own file is handed over as it is. The movie at 120 is
// marked as high frame rate and goes through a copy, which changes both the returned objects and
// the progress.
TEST_F(PickerDownloadTest, MoviesAsFilesOrCopiedCompositions) {
    struct Row {
        int fps;
        bool copied;
    };
    for (const Row row : {Row{30, false}, Row{120, true}}) {
        SCOPED_TRACE(row.fps);
        auto asset = addMovie(writeMovie("clip" + std::to_string(row.fps) + ".mov", row.fps, 48));
        ASSERT_TRUE(asset);
        EXPECT_EQ(bool(asset->mediaSubtypes() & PHAssetMediaSubtype::videoHighFrameRate), row.copied);
        ASSERT_TRUE(library->setAssetLocallyAvailable(asset->localIdentifier(), false));
        library->setSimulatedDownloadChunkCount(2);
        auto op = std::make_shared<VideoAssetDownloadOperation>(fetch(asset->localIdentifier()),
                                                                PHVideoRequestOptionsVersion::current);
        Calls<double> progress;
        std::atomic<bool> done{false}, error{false};
        std::shared_ptr<AVURLAsset> file;
        std::shared_ptr<AVAsset> movie;
        op->setOnProgressHandler([&](double x) { progress.add(x); });
        op->setOnDownloadError([&] { error = true; });
        op->setOnCompletion([&](std::shared_ptr<AVURLAsset> f, std::shared_ptr<AVAsset> m) {
            file = f;
            movie = m;
            done = true;
        });
        queue->addOperation(op);
        ASSERT_TRUE(waitFor([&] { return done.load(); }));
        // Progress may still be reported around the time of completion, so the run loop gets a
        // moment before the values are read.
        run(0.3);
        ASSERT_TRUE(file && movie);
        EXPECT_FALSE(error);
        EXPECT_TRUE(op->isiCloudDownloadCompleted());
        auto values = progress.get();
        ASSERT_FALSE(values.empty());
        if (row.copied) {
            // For a copied movie the file and the movie are two separate assets, and the file lies
            // in the picker's own folder. For a plain one both pointers lead to the same object.
            EXPECT_NE(static_cast<AVAsset*>(file.get()), movie.get());
            EXPECT_NE(file->URL().path().find("/PickerView/specialVideo-"), std::string::npos);
            EXPECT_GT(CMTimeGetSeconds(movie->duration()), 0.3);
            // The download fills the first three quarters of the progress: 0.5 becomes 0.375 and
            // 1.0 becomes 0.75. The rest is left for the copy, and the values must not go
            // backwards between the two.
            EXPECT_EQ(values.front(), 0.375);                              // half the download is three eighths
            EXPECT_EQ(std::count(values.begin(), values.end(), 0.75), 1);  // the download's end
            EXPECT_GE(values.back(), 0.75);  // the copy's ticks (manual clock) can only add to it
            EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        } else {
            EXPECT_EQ(static_cast<AVAsset*>(file.get()), movie.get());
            EXPECT_EQ(values, (std::vector<double>{0.5, 1.0}));
        }
    }
}

TEST_F(PickerDownloadTest, AMovieTheLibraryCannotDeliverIsAFailure) {
    auto asset = addMovie(writeMovie("lost.mov", 30));
    ASSERT_TRUE(asset);
    // The original vanishes from the library's folder: the library answers with no movie.
    for (auto& r : PHAssetResource::assetResourcesForAsset(asset))
        std::filesystem::remove(dir + "/library/" + r->record().relativePath);
    auto op = std::make_shared<VideoAssetDownloadOperation>(asset, PHVideoRequestOptionsVersion::current);
    std::atomic<bool> done{false}, error{false};
    std::shared_ptr<AVURLAsset> file;
    op->setOnDownloadError([&] { error = true; });
    // The completion comes after an error as well, with no file. The error flag is read as soon as
    // this one is set, so the error has to be reported first.
    op->setOnCompletion([&](std::shared_ptr<AVURLAsset> f, std::shared_ptr<AVAsset>) {
        file = f;
        done = true;
    });
    queue->addOperation(op);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_TRUE(error);
    EXPECT_FALSE(file);
    // The completion runs while the operation is still at work, so the test waits for the queue
    // before asking whether it has finished.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(op->isFinished());
}
