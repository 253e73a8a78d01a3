/*
 * Checks how image, movie and data requests turn library assets into results: sizes, quick and
 * final images, cloud downloads, cancellation, kept previews and caching. The fixture imports one
 * photo and one movie, and most image tests go through a helper that turns the callback interface
 * into a blocking call and collects results and progress. Other tests set the synchronous option
 * or wait on a promise themselves. Several make their own file first, such as a progressive JPEG,
 * a GIF or a fast movie, to reach one particular path.
 */
#include "PhotosTestSupport.h"

#include <AVFoundation/AVAsset.h>
#include <CoreGraphics/CGContext.h>
#include <Foundation/NSData.h>
#include <ImageIO/CGImageDestination.h>
#include <ImageIO/CGImageProperties.h>
#include <ImageIO/CGImageSource.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetResource.h>
#include <Photos/PHImageManager.h>
#include <UIKit/UIImage.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <array>
#include <ctime>
#include <future>
#include <thread>

using namespace phototest;

namespace {

// One call of a result handler. `image` may be null, in which case `info` tells why: an error, a
// cancellation or an original that is still in the cloud.
struct ImageResult {
    std::shared_ptr<UIImage> image;
    PHImageResultInfo info;
};

// What one request delivered, in order of arrival. `progress` and `progressErrors` grow together,
// so equal indexes belong to the same report.
struct Collected {
    std::vector<ImageResult> results;
    std::vector<double> progress;
    std::vector<NSErrorPtr> progressErrors;
};

// Size in real pixels, taken from the CGImage. A missing image gives 0 × 0, so a size check fails
// cleanly and doesn't dereference null.
CGSize pixels(const std::shared_ptr<UIImage>& image) {
    return image && image->CGImage() ? CGSize{double(image->CGImage()->width), double(image->CGImage()->height)}
                                     : CGSize{0, 0};
}

/// Runs an image request and waits for its last result (degraded ones are not last).
Collected requestImage(const PHAssetRef& asset, CGSize target, PHImageContentMode mode, PHImageRequestOptions options,
                       std::function<bool(double)> keepGoing = {}) {
    // The handlers write to these locals by reference, which works because the function doesn't
    // return before the final result is in. `options` is a copy, so replacing its progress handler
    // leaves the caller's options alone.
    Collected c;
    std::promise<void> done;
    bool finished = false;
    options.progressHandler = [&](double p, NSErrorPtr e, bool* stop, const PHImageResultInfo&) {
        c.progress.push_back(p);
        c.progressErrors.push_back(e);
        // Without `keepGoing` a download runs to its end; otherwise the first report for which it
        // returns false asks for a stop.
        if (keepGoing && !keepGoing(p)) *stop = true;
    };
    PHImageManager::defaultManager()->requestImageForAsset(
        asset, target, mode, options, [&](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
            c.results.push_back({image, info});
            // A promise can be set just once and throws the second time, so `finished` guards it.
            // The result is stored first, so it is there when the waiting thread wakes.
            if (!info.resultIsDegraded && !finished) {
                finished = true;
                done.set_value();
            }
        });
    // Blocks until a result that isn't degraded arrives. Failures and cancellations must therefore
    // reach the handler as well, or the test would hang here.
    done.get_future().wait();
    return c;
}

}  // namespace

// Gives each test a library with one photo, aero3.jpg, and one movie, tree.avi. The identifiers
// are kept beside the asset objects so that a test can fetch an asset again and see its state
// after a change.
class ImageManagerTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        WEMBLE_REQUIRE_PHOTOS("aero3.jpg", "tree.avi", "orange.jpg");
        std::string still = folder.copyOf("aero3.jpg"), movie = folder.copyOf("tree.avi");
        ASSERT_TRUE(library->performChangesAndWait([&] {
            auto a = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(still));
            auto b = PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(NSURL::fileURLWithPath(movie));
            photoId = a->placeholderForCreatedAsset()->localIdentifier();
            videoId = b->placeholderForCreatedAsset()->localIdentifier();
        }));
        photo = PHAsset::fetchAssetsWithLocalIdentifiers({photoId})->firstObject();
        video = PHAsset::fetchAssetsWithLocalIdentifiers({videoId})->firstObject();
        // Fatal, because the tests use both assets without checking them.
        ASSERT_TRUE(photo && video);
    }
    std::string photoId, videoId;
    PHAssetRef photo, video;
};

// aero3.jpg is 640 × 480.
TEST_F(ImageManagerTest, SizesFollowContentAndResizeModes) {
    using R = PHImageRequestOptionsResizeMode;
    // One request and the pixel size it must give; `target` is the box asked for, `expected` the
    // picture that comes back.
    struct Case {
        CGSize target;
        PHImageContentMode mode;
        R resize;
        CGSize expected;
    };
    // Fit takes the smaller scale, 100/640, giving 100 × 75. Fill takes the larger, 100/480,
    // giving 133.3 × 100 with the fraction dropped. Without resizing the original size comes back,
    // and the fast mode stops at a quarter, 160 × 120, which still covers 100 × 75.
    const std::vector<Case> cases = {
        {{100, 100}, PHImageContentMode::aspectFit, R::exact, {100, 75}},
        {{100, 100}, PHImageContentMode::aspectFill, R::exact, {133, 100}},
        {{2000, 2000}, PHImageContentMode::aspectFit, R::exact, {640, 480}},  // never enlarged
        {PHImageManagerMaximumSize, PHImageContentMode::aspectFit, R::exact, {640, 480}},
        {{100, 100}, PHImageContentMode::aspectFit, R::none, {640, 480}},
        {{100, 100}, PHImageContentMode::aspectFit, R::fast, {160, 120}},  // a fast decode, at least the size
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target.width << " mode " << int(c.mode) << " resize " << int(c.resize));
        PHImageRequestOptions o;
        o.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
        o.resizeMode = c.resize;
        auto r = requestImage(photo, c.target, c.mode, o);
        // High quality delivery gives a single result with no degraded one ahead of it, so index 0
        // is the final image.
        ASSERT_EQ(r.results.size(), 1u);
        EXPECT_EQ(pixels(r.results[0].image), c.expected);
        EXPECT_FALSE(r.results[0].info.error);
    }
}

TEST_F(ImageManagerTest, OpportunisticGivesADegradedImageThenTheFinalOne) {
    PHImageRequestOptions o;
    o.resizeMode = PHImageRequestOptionsResizeMode::exact;
    auto r = requestImage(photo, {200, 200}, PHImageContentMode::aspectFit, o);
    // The delivery mode is left at its default, which gives two results. The final one is scaled
    // by 200/640, hence 200 × 150.
    ASSERT_EQ(r.results.size(), 2u);
    EXPECT_TRUE(r.results[0].info.resultIsDegraded);
    EXPECT_LT(pixels(r.results[0].image).width, 200);
    EXPECT_FALSE(r.results[1].info.resultIsDegraded);
    EXPECT_EQ(pixels(r.results[1].image), (CGSize{200, 150}));
    // Both calls belong to one request, and a shared identifier lets a caller match them.
    EXPECT_EQ(r.results[0].info.requestID, r.results[1].info.requestID);

    // Synchronous: one final result, delivered before the call returns.
    o.synchronous = true;
    // Filled by the handler and read straight after the call with no wait, which is valid only
    // because the request is synchronous.
    std::vector<ImageResult> sync;
    PHImageManager::defaultManager()->requestImageForAsset(
        photo, {64, 64}, PHImageContentMode::aspectFill, o,
        [&](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
            sync.push_back({image, info});
        });
    ASSERT_EQ(sync.size(), 1u);
    // Fill scales by 64/480, so the width is 640 × 64/480 = 85.3, cut to 85.
    EXPECT_EQ(pixels(sync[0].image), (CGSize{85, 64}));
}

// The quick result comes from a decode at an eighth of the size, which for a baseline JPEG costs a
// fraction of the final one; a progressive JPEG costs nearly as much at any size (every scan is
// read), so it is decoded once, at the final result's size, and the quick result made from it.
TEST_F(ImageManagerTest, AProgressivePictureIsDecodedOnceForItsQuickAndFinalResults) {
    const std::string progressive = folder.path("progressive.jpg");
    // Writes the same picture again as a progressive JPEG, so the two assets compared below have
    // equal dimensions and differ in how they are encoded.
    ASSERT_TRUE(cv::imwrite(progressive, cv::imread(photoPath("aero3.jpg")), {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
    std::string progressiveId;
    ASSERT_TRUE(library->performChangesAndWait([&] {
        auto a = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(progressive));
        progressiveId = a->placeholderForCreatedAsset()->localIdentifier();
    }));
    // Each asset with its expected number of decodes: one for the progressive copy, two for the
    // fixture's photo.
    for (auto [id, decodes] : {std::pair{progressiveId, size_t(1)}, std::pair{photoId, size_t(2)}}) {
        SCOPED_TRACE(id);
        auto asset = PHAsset::fetchAssetsWithLocalIdentifiers({id})->firstObject();
        ASSERT_TRUE(asset);
        PHImageRequestOptions o;
        o.resizeMode = PHImageRequestOptionsResizeMode::exact;
        // The counter keeps running across requests, so the test compares the difference. Both
        // results are in when requestImage returns, so both decodes are counted.
        const size_t before = CGImageSourceDecodeCountForTesting();
        // 100 × 75 of 640 × 480: the final result decodes at a quarter, the quick one at an eighth.
        auto r = requestImage(asset, {100, 100}, PHImageContentMode::aspectFit, o);
        EXPECT_EQ(CGImageSourceDecodeCountForTesting() - before, decodes);
        ASSERT_EQ(r.results.size(), 2u);
        EXPECT_TRUE(r.results[0].info.resultIsDegraded);
        // A quarter of the final size: 100/4 = 25, and 75/4 = 18.75 is cut to 18. It is the same
        // for both files, whichever way the quick image was made.
        EXPECT_EQ(pixels(r.results[0].image), (CGSize{25, 18}));
        EXPECT_EQ(pixels(r.results[1].image), (CGSize{100, 75}));
    }
}

TEST_F(ImageManagerTest, VideoThumbnailsMovieAssetsAndImageData) {
    PHImageRequestOptions o;
    o.deliveryMode = PHImageRequestOptionsDeliveryMode::fastFormat;
    auto thumb = requestImage(video, {80, 80}, PHImageContentMode::aspectFit, o);
    ASSERT_EQ(thumb.results.size(), 1u);
    auto size = pixels(thumb.results[0].image);
    // Fitting into a square brings the longer side to 80 whatever the shape of the movie, so its
    // dimensions needn't be known here.
    EXPECT_EQ(std::max(size.width, size.height), 80);

    std::promise<std::pair<std::shared_ptr<AVAsset>, PHImageResultInfo>> movie;
    PHImageManager::defaultManager()->requestAVAssetForVideo(
        video, {}, [&](const std::shared_ptr<AVAsset>& a, const PHImageResultInfo& i) {
            movie.set_value({a, i});
        });
    // The handler may run on another thread; get() waits for it and passes on an exception if one
    // was stored.
    auto [asset, info] = movie.get_future().get();
    // An ordinary movie comes as an asset with a URL, which lets the test compare the file behind
    // it byte for byte with the sample.
    auto urlAsset = std::dynamic_pointer_cast<AVURLAsset>(asset);
    ASSERT_TRUE(urlAsset);
    EXPECT_EQ(*NSDataContentsOfFile(urlAsset->URL().path()), *NSDataContentsOfFile(photoPath("tree.avi")));

    std::promise<std::tuple<std::optional<NSData>, std::string, int>> data;
    PHImageManager::defaultManager()->requestImageDataAndOrientationForAsset(
        photo, {},
        [&](const std::optional<NSData>& d, const std::string& uti, int orientation, const PHImageResultInfo&) {
            data.set_value({d, uti, orientation});
        });
    auto [bytes, uti, orientation] = data.get_future().get();
    ASSERT_TRUE(bytes);
    // Image data is the stored original, not a new encoding, so the bytes must match exactly.
    EXPECT_EQ(*bytes, *NSDataContentsOfFile(photoPath("aero3.jpg")));
    EXPECT_EQ(uti, "public.jpeg");
    // 1 is the EXIF value for a picture that needs no turning.
    EXPECT_EQ(orientation, 1);

    // A photo has no movie.
    std::promise<PHImageResultInfo> none;
    PHImageManager::defaultManager()->requestAVAssetForVideo(
        photo, {}, [&](const std::shared_ptr<AVAsset>& a, const PHImageResultInfo& i) {
            EXPECT_FALSE(a);
            none.set_value(i);
        });
    // The handler has to be called even when there is nothing to deliver, otherwise this get()
    // would never return.
    EXPECT_TRUE(none.get_future().get().error);
}

// The download path: in the cloud without network, monotonic progress with
// network, an injected failure reaching the result handler, and a stop.
// Thumbnails come from the local preview without any download.
TEST_F(ImageManagerTest, CloudPhotosDownloadWithProgressAndFailures) {
    // Marks the original as being in the cloud only. Network access is still off in `o`, so the
    // first requests have to manage without a download.
    ASSERT_TRUE(library->setAssetLocallyAvailable(photoId, false));
    PHImageRequestOptions o;
    o.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
    o.resizeMode = PHImageRequestOptionsResizeMode::exact;

    auto thumbnail = requestImage(photo, {100, 100}, PHImageContentMode::aspectFit, o);
    ASSERT_EQ(thumbnail.results.size(), 1u);
    EXPECT_EQ(pixels(thumbnail.results[0].image), (CGSize{100, 75}));
    EXPECT_TRUE(thumbnail.progress.empty());

    // The full size needs the original, so the one result has no image and says where the original
    // is. That is a different answer from an error.
    auto offline = requestImage(photo, PHImageManagerMaximumSize, PHImageContentMode::aspectFit, o);
    ASSERT_EQ(offline.results.size(), 1u);
    EXPECT_FALSE(offline.results[0].image);
    EXPECT_TRUE(offline.results[0].info.resultIsInCloud);
    EXPECT_TRUE(offline.progress.empty());

    // Opportunistic: the preview as a degraded result, then the answer that the original is in the cloud.
    PHImageRequestOptions opportunistic = o;
    opportunistic.deliveryMode = PHImageRequestOptionsDeliveryMode::opportunistic;
    auto twoStep = requestImage(photo, PHImageManagerMaximumSize, PHImageContentMode::aspectFit, opportunistic);
    ASSERT_EQ(twoStep.results.size(), 2u);
    EXPECT_TRUE(twoStep.results[0].info.resultIsDegraded);
    // The preview is smaller than the original: 640 × 480 scaled by 0.8 is 512 × 384.
    EXPECT_EQ(pixels(twoStep.results[0].image), (CGSize{512, 384}));
    EXPECT_FALSE(twoStep.results[1].image);
    EXPECT_TRUE(twoStep.results[1].info.resultIsInCloud);

    o.networkAccessAllowed = true;
    // Four chunks make progress steps of 0.25. The failure point 0.7 lies between the second and
    // third step, so 0.25 and 0.5 succeed, 0.75 is never reached, and the error comes with 0.5
    // repeated.
    library->setSimulatedDownloadChunkCount(4);
    library->setSimulatedDownloadFailure(0.7);
    auto failed = requestImage(photo, PHImageManagerMaximumSize, PHImageContentMode::aspectFit, o);
    ASSERT_EQ(failed.results.size(), 1u);
    EXPECT_FALSE(failed.results[0].image);
    ASSERT_TRUE(failed.results[0].info.error);
    EXPECT_EQ(failed.results[0].info.error->code, long(PHPhotosError::networkError));
    EXPECT_EQ(failed.progress, (std::vector<double>{0.25, 0.5, 0.5}));  // the last report carries the error
    EXPECT_TRUE(failed.progressErrors.back());

    // The failure has to be cleared first, or the next requests could end in an error instead of
    // the stop and the full download they test.
    library->setSimulatedDownloadFailure(std::nullopt);
    // Goes on at 0.25 and stops at 0.5. The request then ends as cancelled, with no image.
    auto stopped = requestImage(photo, PHImageManagerMaximumSize, PHImageContentMode::aspectFit, o,
                                [](double p) { return p < 0.5; });
    ASSERT_EQ(stopped.results.size(), 1u);
    EXPECT_TRUE(stopped.results[0].info.cancelled);
    EXPECT_FALSE(stopped.results[0].image);

    auto downloaded = requestImage(photo, PHImageManagerMaximumSize, PHImageContentMode::aspectFit, o);
    // Starts again at 0.25, so neither the failed nor the stopped attempt left the original in
    // place.
    EXPECT_EQ(downloaded.progress, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    ASSERT_EQ(downloaded.results.size(), 1u);
    EXPECT_EQ(pixels(downloaded.results[0].image), (CGSize{640, 480}));
    // Fetches the asset anew to read its current state: a finished download makes the original
    // local.
    EXPECT_TRUE(PHAsset::fetchAssetsWithLocalIdentifiers({photoId})->firstObject()->record().local);
}

TEST_F(ImageManagerTest, CancelledRequestEndsWithACancelledResult) {
    ASSERT_TRUE(library->setAssetLocallyAvailable(photoId, false));
    PHImageRequestOptions o;
    o.networkAccessAllowed = true;
    o.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
    // Two signals fix the order between the threads. The progress handler sets `firstChunk` once
    // the download is under way and then waits on `cancelledNow`, which the test releases after it
    // has cancelled.
    std::promise<void> firstChunk, cancelled;
    std::shared_future<void> cancelledNow = cancelled.get_future().share();
    bool first = true;
    o.progressHandler = [&](double, NSErrorPtr, bool*, const PHImageResultInfo&) {
        // Later reports must pass straight through, since setting `firstChunk` a second time would
        // throw.
        if (first) {
            first = false;
            firstChunk.set_value();
            cancelledNow.wait();  // hold the download until the cancel went in
        }
    };
    std::promise<ImageResult> result;
    auto id = PHImageManager::defaultManager()->requestImageForAsset(
        photo, PHImageManagerMaximumSize, PHImageContentMode::aspectFit, o,
        [&](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
            result.set_value({image, info});
        });
    firstChunk.get_future().wait();
    PHImageManager::defaultManager()->cancelImageRequest(id);
    // Must come after the cancel. Released earlier, the download could finish first and deliver an
    // image.
    cancelled.set_value();
    auto r = result.get_future().get();
    EXPECT_FALSE(r.image);
    EXPECT_TRUE(r.info.cancelled);
    // A cancelled download must not mark the original as local.
    EXPECT_FALSE(PHAsset::fetchAssetsWithLocalIdentifiers({photoId})->firstObject()->record().local);
}

TEST_F(ImageManagerTest, MissingOriginalGivesAnError) {
    // Deletes the stored files behind the library's back: the asset can still be requested, but
    // its original is gone.
    fs::remove_all(folder.path("Library/originals"));
    PHImageRequestOptions o;
    o.synchronous = true;
    std::vector<ImageResult> r;
    PHImageManager::defaultManager()->requestImageForAsset(
        photo, {50, 50}, PHImageContentMode::aspectFit, o,
        [&](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
            r.push_back({image, info});
        });
    // A missing file must still give exactly one result, with an error that tells it apart from an
    // original in the cloud.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].image);
    ASSERT_TRUE(r[0].info.error);
    EXPECT_EQ(r[0].info.error->code, long(PHPhotosError::missingResource));
}

// The first decode of an original leaves a small preview that serves later small requests, even when the
// original can no longer be read; larger requests still need the original.
TEST_F(ImageManagerTest, AKeptPreviewServesSmallPictures) {
    PHImageRequestOptions o;
    o.synchronous = true;
    o.resizeMode = PHImageRequestOptionsResizeMode::exact;
    // Makes one synchronous request and returns its result. If none arrived, the EXPECT fails and
    // an empty result is returned, so the callers' checks fail instead of reading past the end of
    // the vector.
    auto once = [&](CGSize target, PHImageContentMode mode) {
        std::vector<ImageResult> r;
        PHImageManager::defaultManager()->requestImageForAsset(
            photo, target, mode, o, [&](const std::shared_ptr<UIImage>& image, const PHImageResultInfo& info) {
                r.push_back({image, info});
            });
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? ImageResult{} : r.back();
    };
    const auto first = once({200, 200}, PHImageContentMode::aspectFit);
    EXPECT_EQ(pixels(first.image), (CGSize{200, 150}));
    const fs::path previews = folder.path("Library/previews");
    ASSERT_TRUE(fs::exists(previews));
    // One asset has been decoded, so exactly one preview file is expected.
    EXPECT_EQ(std::distance(fs::directory_iterator(previews), fs::directory_iterator()), 1);

    // From here on a picture can come only from the kept preview.
    fs::remove_all(folder.path("Library/originals"));
    const auto small = once({100, 100}, PHImageContentMode::aspectFill);
    EXPECT_FALSE(small.info.error);
    EXPECT_EQ(pixels(small.image), (CGSize{133, 100}));
    // The same picture: its mean colour is the first one's, within what JPEG and scaling change.
    ASSERT_TRUE(small.image && first.image);
    auto mean = [](const std::shared_ptr<UIImage>& image) {
        const auto rgba = CGImageCopyRGBA(image->CGImage());
        std::array<double, 3> m{};
        // Four bytes per pixel. The three colour channels are summed and alpha is skipped, then
        // each sum is divided by the number of pixels. A mean doesn't depend on the size, so 200 ×
        // 150 and 133 × 100 can be compared.
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            for (int c = 0; c < 3; ++c) m[size_t(c)] += rgba[i + size_t(c)];
        for (auto& v : m) v /= double(rgba.size() / 4);
        return m;
    };
    const auto a = mean(first.image), b = mean(small.image);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[size_t(c)], b[size_t(c)], 4.0);

    // The preview is no substitute for the full size, so the missing original shows up as an error
    // and not as a smaller picture.
    const auto large = once(PHImageManagerMaximumSize, PHImageContentMode::aspectFit);
    EXPECT_FALSE(large.image);
    ASSERT_TRUE(large.info.error);
    EXPECT_EQ(large.info.error->code, long(PHPhotosError::missingResource));
}

TEST_F(ImageManagerTest, ImagesInMemoryAreSavedAsJPEG) {
    auto source = UIImage::imageWithContentsOfFile(photoPath("orange.jpg"));
    ASSERT_TRUE(source);
    std::string id;
    ASSERT_TRUE(library->performChangesAndWait([&] {
        auto r = PHAssetChangeRequest::creationRequestForAssetFromImage(source);
        // A failed ASSERT leaves just this block, not the test, so the checks after the change
        // still run.
        ASSERT_TRUE(r);
        id = r->placeholderForCreatedAsset()->localIdentifier();
        // A null image gives no request, and the change as a whole must still succeed.
        EXPECT_FALSE(PHAssetChangeRequest::creationRequestForAssetFromImage(nullptr));
    }));
    auto asset = PHAsset::fetchAssetsWithLocalIdentifiers({id})->firstObject();
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->pixelWidth(), 512);
    auto resources = PHAssetResource::assetResourcesForAsset(asset);
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0]->uniformTypeIdentifier(), "public.jpeg");
    EXPECT_TRUE(resources[0]->originalFilename().ends_with(".jpg"));
}

TEST_F(ImageManagerTest, CachingManagerServesPreparedImages) {
    auto caching = PHCachingImageManager::make();
    PHImageRequestOptions o;
    o.resizeMode = PHImageRequestOptionsResizeMode::exact;
    caching->startCachingImagesForAssets({photo, video}, {40, 40}, PHImageContentMode::aspectFill, o);
    // Caching runs in the background, so the test polls for up to 1000 × 5 ms, about five seconds,
    // and stops as soon as both images are there.
    for (int i = 0; i < 1000 && caching->cachedImageCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(caching->cachedImageCount(), 2u);
    // The images were cached with this option off, so switching it on must not keep a request from
    // finding them.
    o.synchronous = true;
    std::vector<std::shared_ptr<UIImage>> got;
    for (int i = 0; i < 2; ++i)
        caching->requestImageForAsset(
            photo, {40, 40}, PHImageContentMode::aspectFill, o,
            [&](const std::shared_ptr<UIImage>& image, const PHImageResultInfo&) { got.push_back(image); });
    ASSERT_EQ(got.size(), 2u);
    // Compares pointers, not pixels: two separate decodes would give different objects. The size
    // follows from 640 × 40/480 = 53.3, cut to 53.
    EXPECT_EQ(got[0], got[1]);  // the cached image itself
    EXPECT_EQ(pixels(got[0]), (CGSize{53, 40}));
    caching->stopCachingImagesForAssets({photo}, {40, 40}, PHImageContentMode::aspectFill, o);
    // Stopping for the photo drops its entry alone; the movie's image stays until everything is
    // stopped.
    EXPECT_EQ(caching->cachedImageCount(), 1u);
    caching->stopCachingImagesForAllAssets();
    EXPECT_EQ(caching->cachedImageCount(), 0u);
}

// A JPEG whose pixels are stored sideways with an EXIF orientation: sizes are
// the upright ones, images come out upright, data keeps the orientation.
TEST_F(ImageManagerTest, ExifOrientationIsHonoured) {
    auto upright = UIImage::imageWithContentsOfFile(photoPath("aero3.jpg"));  // 640 × 480
    ASSERT_TRUE(upright);
    // Reuses the 640 × 480 pixels and changes only the orientation tag, so the shown picture is
    // 480 × 640.
    auto sideways = UIImage::imageWithCGImage(upright->CGImage(), 1, UIImageOrientationRight);
    std::string path = folder.path("sideways.jpg");
    ASSERT_TRUE(NSDataWriteToFile(UIImageJPEGRepresentation(sideways, 0.9), path));
    auto asset = addStill(path);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->pixelWidth(), 480);
    EXPECT_EQ(asset->pixelHeight(), 640);
    PHImageRequestOptions o;
    o.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
    o.resizeMode = PHImageRequestOptionsResizeMode::exact;
    // The box has the upright shape: 120/480 and 160/640 are both 0.25. Had the stored 640 × 480
    // been fitted instead, the result would be 120 × 90.
    auto r = requestImage(asset, {120, 160}, PHImageContentMode::aspectFit, o);
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(pixels(r.results[0].image), (CGSize{120, 160}));
    o.synchronous = true;
    // 0 isn't a valid EXIF orientation, so the check at the end fails if the handler never runs.
    // The expected 6 is the EXIF value for UIImageOrientationRight.
    int orientation = 0;
    PHImageManager::defaultManager()->requestImageDataAndOrientationForAsset(
        asset, o, [&](const std::optional<NSData>&, const std::string&, int value, const PHImageResultInfo&) {
            orientation = value;
        });
    EXPECT_EQ(orientation, 6);
}

// Animated GIFs go in as stills of their first frame and make the Animated album.
TEST_F(ImageManagerTest, AnimatedGifsAreStillsInTheAnimatedAlbum) {
    // 40 pixels of four bytes each make the 160 bytes per row.
    auto context =
        CGBitmapContextCreate(nullptr, 40, 30, 8, 160, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    ASSERT_TRUE(context);
    std::string path = folder.path("loop.gif");
    // The count of 2 announces the frames and must match the images added in the loop, as
    // finalizing fails if fewer are supplied. Two frames are what make this GIF animated.
    auto gif = CGImageDestinationCreateWithURL(NSURL::fileURLWithPath(path), "com.compuserve.gif", 2);
    ASSERT_TRUE(gif);
    for (double red : {1.0, 0.0}) {
        CGContextSetRGBFillColor(context, red, 0.5, 0.2, 1);
        CGContextFillRect(context, CGRectMake(0, 0, 40, 30));
        CGImageDestinationAddImage(gif, CGBitmapContextCreateImage(context));
    }
    ASSERT_TRUE(CGImageDestinationFinalize(gif));

    auto asset = addStill(path);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->pixelWidth(), 40);
    EXPECT_EQ(asset->pixelHeight(), 30);
    auto animated = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::smartAlbum,
                                                                     PHAssetCollectionSubtype::smartAlbumAnimated);
    EXPECT_EQ(animated->firstObject()->estimatedAssetCount(), 1);
    PHImageRequestOptions o;
    o.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
    auto r = requestImage(asset, PHImageManagerMaximumSize, PHImageContentMode::aspectFit, o);
    ASSERT_EQ(r.results.size(), 1u);
    // The request gives one still with the size of a frame.
    EXPECT_EQ(pixels(r.results[0].image), (CGSize{40, 30}));
}

// A still's EXIF date and GPS place become the asset's, unless the request sets them.
TEST_F(ImageManagerTest, StillMetadataGivesDateAndPlace) {
    auto source = UIImage::imageWithContentsOfFile(photoPath("orange.jpg"));
    ASSERT_TRUE(source);
    std::string path = folder.path("dated.jpg");
    auto dest = CGImageDestinationCreateWithURL(NSURL::fileURLWithPath(path), "public.jpeg", 1);
    // Writes the date and place into the file itself. GPS coordinates are stored without a sign,
    // with the hemisphere in a separate reference, so the west longitude goes in as 2.35 with "W".
    CGImageDestinationAddImage(
        dest, source->CGImage(),
        Plist::dictionary(
            {{kCGImagePropertyExifDictionary,
              Plist::dictionary({{kCGImagePropertyExifDateTimeOriginal, "2020:05:17 10:30:00"}})},
             {kCGImagePropertyGPSDictionary, Plist::dictionary({{kCGImagePropertyGPSLatitude, 48.85},
                                                                {kCGImagePropertyGPSLatitudeRef, "N"},
                                                                {kCGImagePropertyGPSLongitude, 2.35},
                                                                {kCGImagePropertyGPSLongitudeRef, "W"}})}}));
    ASSERT_TRUE(CGImageDestinationFinalize(dest));
    // The EXIF date has no time zone and is read as local time, which is why mktime is used. Years
    // count from 1900 and months from 0, so 120 and 4 mean May 2020; -1 lets mktime work out
    // daylight saving. The subtraction moves the result from the 1970 epoch to the scale of
    // creationDate.
    std::tm tm{};
    tm.tm_year = 120, tm.tm_mon = 4, tm.tm_mday = 17, tm.tm_hour = 10, tm.tm_min = 30, tm.tm_isdst = -1;
    double expected = double(std::mktime(&tm)) - 978307200.0;

    auto asset = addStill(path);
    ASSERT_TRUE(asset);
    ASSERT_TRUE(asset->creationDate());
    EXPECT_DOUBLE_EQ(*asset->creationDate(), expected);
    ASSERT_TRUE(asset->location());
    EXPECT_NEAR(asset->location()->coordinate.latitude, 48.85, 1e-4);
    // "W" turns the stored 2.35 into -2.35.
    EXPECT_NEAR(asset->location()->coordinate.longitude, -2.35, 1e-4);

    std::string id;
    ASSERT_TRUE(library->performChangesAndWait([&] {
        auto r = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(path));
        r->setCreationDate(1000.0);
        // Setting no location counts as a choice too: it must keep the file's GPS place from being
        // filled in.
        r->setLocation(std::nullopt);
        id = r->placeholderForCreatedAsset()->localIdentifier();
    }));
    auto explicitly = PHAsset::fetchAssetsWithLocalIdentifiers({id})->firstObject();
    EXPECT_EQ(explicitly->creationDate(), 1000.0);
    EXPECT_FALSE(explicitly->location());
}

// A high-frame-rate movie is a slow-motion asset, handed out as an edit.
TEST_F(ImageManagerTest, SlowMotionMoviesComeAsCompositions) {
    std::string path = folder.path("fast.avi");
    {
        // 120 frames a second makes the movie high-frame-rate. The inner block closes the writer,
        // and with it the file, before the import reads it.
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 120, cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 24; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(i * 10, 100, 50)));
    }
    auto asset = addMovie(path);
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->mediaSubtypes() & PHAssetMediaSubtype::videoHighFrameRate);
    auto slomo = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::smartAlbum,
                                                                  PHAssetCollectionSubtype::smartAlbumSlomoVideos);
    EXPECT_EQ(slomo->firstObject()->estimatedAssetCount(), 1);

    std::promise<std::shared_ptr<AVAsset>> movie;
    PHImageManager::defaultManager()->requestAVAssetForVideo(
        asset, {}, [&](const std::shared_ptr<AVAsset>& a, const PHImageResultInfo&) { movie.set_value(a); });
    auto edit = movie.get_future().get();
    ASSERT_TRUE(edit);
    // The movie must not be handed out as a plain file asset, since a caller would then miss the
    // edit.
    EXPECT_FALSE(std::dynamic_pointer_cast<AVURLAsset>(edit));
    EXPECT_TRUE(std::dynamic_pointer_cast<AVMutableComposition>(edit));
    // 24 frames at 120 a second last 0.2 s, so the composition still has the length of the
    // recording.
    EXPECT_NEAR(CMTimeGetSeconds(edit->duration()), 0.2, 0.02);
}

// A movie whose width is no multiple of the converter's 16-pixel blocks: its first
// picture, decoded again and again, is whole and nothing behind it is overwritten.
TEST_F(ImageManagerTest, NarrowMoviePicturesDecodeAgainAndAgain) {
    std::string path = folder.path("narrow.avi");
    {
        // 40 is two blocks of 16 and 8 pixels over, so the last block of each row is only partly
        // used.
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 15, cv::Size(40, 30));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 3; ++i) writer.write(cv::Mat(30, 40, CV_8UC3, cv::Scalar(200, 120, 40)));
    }
    auto asset = addMovie(path);
    ASSERT_TRUE(asset);
    PHImageRequestOptions o;
    o.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
    // Each size once, so that every request decodes the movie.
    for (int side = 40; side < 240 && !HasFailure(); ++side) {
        // The sizes asked for run from 40 to 239, but pictures are never enlarged, so each answer
        // is 40 × 30. Looping many times gives damage in memory a chance to show, and the side in
        // the message tells which request failed.
        auto r = requestImage(asset, CGSize{double(side), double(side)}, PHImageContentMode::aspectFit, o);
        ASSERT_EQ(r.results.size(), 1u) << side;
        ASSERT_EQ(pixels(r.results[0].image), (CGSize{40, 30})) << side;
    }
}
