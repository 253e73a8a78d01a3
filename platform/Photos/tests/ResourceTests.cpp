/*
 * Checks how the bytes of a stored asset are read, written to a file and downloaded, using a
 * library in a temporary folder. The fixture adds one asset made of a still and a paired movie and
 * keeps the still's bytes for comparison. Tests switch that asset between local and cloud, then
 * call requestData, which turns the callback-based request into a blocking call that returns data,
 * progress and error together. Simulated chunk counts and failures are set on the library before
 * the request they shape.
 */
#include "PhotosTestSupport.h"

#include <Foundation/NSData.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetResource.h>

#include <future>

using namespace phototest;

namespace {

struct DataResult {
    NSData data;
    std::vector<double> progress;
    NSErrorPtr error;
};

// The callbacks write to locals by reference, which works because the function does not return
// until the completion has run. The progress handler waits for the id, so it has to run on another
// thread: called from inside the request itself, it would wait forever.
DataResult requestData(const PHAssetResourceRef& resource, bool network, std::function<bool(double)> onProgress = {}) {
    DataResult result;
    std::promise<void> done;
    PHAssetResourceRequestOptions options;
    options.networkAccessAllowed = network;
    PHAssetResourceDataRequestID id = 0;
    // The handler can fire before the request call has returned and assigned id. This promise
    // makes it wait for that assignment, so a cancel does not use the initial 0. The future is
    // shared because a std::function needs a copyable lambda.
    std::promise<void> issued;
    std::shared_future<void> idKnown = issued.get_future().share();
    options.progressHandler = [&, idKnown](double p) {
        idKnown.wait();
        result.progress.push_back(p);
        // The value is recorded before this check, so the report that triggers a stop is still in
        // the list. An empty onProgress never cancels.
        if (onProgress && !onProgress(p)) PHAssetResourceManager::defaultManager().cancelDataRequest(id);
    };
    id = PHAssetResourceManager::defaultManager().requestDataForAssetResource(
        resource, options,
        [&](const NSData& chunk) { result.data.insert(result.data.end(), chunk.begin(), chunk.end()); },
        [&](NSErrorPtr error) {
            // Stored before done is set, because the waiting thread reads result as soon as it
            // wakes.
            result.error = error;
            done.set_value();
        });
    issued.set_value();
    done.get_future().wait();
    return result;
}

}  // namespace

class ResourceTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        WEMBLE_REQUIRE_PHOTOS("aloeL.jpg", "tree.avi");
        std::string still = folder.copyOf("aloeL.jpg"), movie = folder.copyOf("tree.avi");
        // The still goes in first and the movie second; the tests rely on this order when they
        // index resources().
        ASSERT_TRUE(library->performChangesAndWait([&] {
            auto r = PHAssetCreationRequest::creationRequestForAsset();
            r->addResourceWithType(PHAssetResourceType::photo, NSURL::fileURLWithPath(still));
            r->addResourceWithType(PHAssetResourceType::pairedVideo, NSURL::fileURLWithPath(movie));
            id = r->placeholderForCreatedAsset()->localIdentifier();
        }));
        asset = PHAsset::fetchAssetsWithLocalIdentifiers({id})->firstObject();
        ASSERT_TRUE(asset);
        original = *NSDataContentsOfFile(photoPath("aloeL.jpg"));
    }
    std::vector<PHAssetResourceRef> resources() { return PHAssetResource::assetResourcesForAsset(asset); }

    std::string id;
    PHAssetRef asset;
    NSData original;
};

TEST_F(ResourceTest, LocalResourceDataAndFileWrite) {
    auto r = requestData(resources()[0], false);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.data, original);
    EXPECT_TRUE(r.progress.empty());  // nothing to download

    // Two promises, since each can be set only once, and get() is what holds the test until that
    // write has finished.
    std::promise<NSErrorPtr> written, again;
    auto to = NSURL::fileURLWithPath(folder.path("out.jpg"));
    PHAssetResourceManager::defaultManager().writeDataForAssetResource(resources()[0], to, {},
                                                                       [&](NSErrorPtr e) { written.set_value(e); });
    EXPECT_FALSE(written.get_future().get());
    EXPECT_EQ(*NSDataContentsOfFile(to.path()), original);
    // The destination must not exist.
    PHAssetResourceManager::defaultManager().writeDataForAssetResource(resources()[0], to, {},
                                                                       [&](NSErrorPtr e) { again.set_value(e); });
    EXPECT_TRUE(again.get_future().get());
}

// Not on this machine: no network → a clear error; with network → monotonic
// progress to 1 and the exact bytes; the asset is local afterwards.
TEST_F(ResourceTest, CloudAssetDownloadsWithMonotonicProgress) {
    ASSERT_TRUE(library->setAssetLocallyAvailable(id, false));
    EXPECT_EQ(resources()[0]->valueForKey("locallyAvailable").boolValue(), false);
    EXPECT_EQ(filesUnder("originals"), 0u);

    auto refused = requestData(resources()[0], false);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, long(PHPhotosError::networkAccessRequired));

    library->setSimulatedDownloadChunkCount(5);
    auto r = requestData(resources()[0], true);
    ASSERT_FALSE(r.error) << r.error->localizedDescription;
    EXPECT_EQ(r.data, original);
    // One report per chunk: five chunks give five values, starting above 0 and ending at 1.
    ASSERT_EQ(r.progress.size(), 5u);
    EXPECT_TRUE(std::is_sorted(r.progress.begin(), r.progress.end()));
    EXPECT_GT(r.progress.front(), 0.0);
    EXPECT_DOUBLE_EQ(r.progress.back(), 1.0);
    // Only the still was requested, yet the movie is local too: a download brings the whole asset,
    // so both files leave the cloud folder for originals.
    EXPECT_TRUE(resources()[1]->isLocallyAvailable());
    EXPECT_EQ(filesUnder("originals"), 2u);
    EXPECT_EQ(filesUnder("cloud"), 0u);
}

// An injected failure at a fraction reaches the caller; a stop does too; in
// both cases nothing partial remains and the asset stays in the cloud.
TEST_F(ResourceTest, DownloadFailureAndCancellationLeaveTheAssetInTheCloud) {
    ASSERT_TRUE(library->setAssetLocallyAvailable(id, false));
    library->setSimulatedDownloadChunkCount(10);
    library->setSimulatedDownloadFailure(0.5);
    auto failed = requestData(resources()[0], true);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, long(PHPhotosError::networkError));
    // No bytes reach the data handler even though progress was reported before the failure.
    EXPECT_TRUE(failed.data.empty());
    ASSERT_FALSE(failed.progress.empty());
    EXPECT_LT(failed.progress.back(), 0.5);
    EXPECT_TRUE(std::is_sorted(failed.progress.begin(), failed.progress.end()));
    EXPECT_EQ(filesUnder("originals"), 0u);
    EXPECT_EQ(filesUnder("cloud"), 2u);

    // Cleared so that the stop requested below is what ends the download early.
    library->setSimulatedDownloadFailure(std::nullopt);
    // Stops at the first report of 0.3 or more; lower values return true and let the download go
    // on.
    auto stopped = requestData(resources()[0], true, [](double p) { return p < 0.3; });
    ASSERT_TRUE(stopped.error);
    EXPECT_EQ(stopped.error->code, long(PHPhotosError::userCancelled));
    EXPECT_FALSE(resources()[0]->isLocallyAvailable());
    EXPECT_EQ(filesUnder("originals"), 0u);

    // Back on the machine by hand, the same request succeeds without network.
    ASSERT_TRUE(library->setAssetLocallyAvailable(id, true));
    EXPECT_EQ(requestData(resources()[0], false).data, original);
}

TEST_F(ResourceTest, MissingOriginalIsAClearError) {
    // Deletes the files without telling the library, which still lists the asset. The error must
    // differ from that of a cloud asset, where the same call gives networkAccessRequired.
    fs::remove_all(folder.path("Library/originals"));
    auto r = requestData(resources()[0], false);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, long(PHPhotosError::missingResource));
    std::promise<NSErrorPtr> written;
    PHAssetResourceManager::defaultManager().writeDataForAssetResource(resources()[0],
                                                                       NSURL::fileURLWithPath(folder.path("never.jpg")),
                                                                       {}, [&](NSErrorPtr e) { written.set_value(e); });
    EXPECT_TRUE(written.get_future().get());
    EXPECT_FALSE(fs::exists(folder.path("never.jpg")));
    NSErrorPtr error;
    // Moving to the cloud needs the original files as well, so it fails with the same code, passed
    // back through the out parameter.
    EXPECT_FALSE(library->setAssetLocallyAvailable(id, false, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, long(PHPhotosError::missingResource));
}
