// The filter manager's exports: compositing flags per format, state taken over
// from the live filter, movie sizes, and movie and GIF jobs and stills of frames
// cut from a photograph — read back with FFmpeg and giflib, with cancels.

#include "../../pipeline/tests/ExportReadBack.h"
#include "../../pipeline/tests/ExportTestSupport.h"
#include "LineoTestFrames.h"
#include "MQLineoExportJob.h"
#include "MQLineoFilterManager.h"
#include "MQLineoFilterManagerExport.h"
#include "MQVideoBufferFrame.h"
#include "MQVideoLineoFilter029.h"
#include "ImageFixer.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/Bitmaps/MarlquinImageUtilities.h"

#include <CoreImage/CIContext.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Dispatch/NSRunLoop.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSBundle.h>
#include <Foundation/ProcessClock.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/UIImage.h>

#include <gtest/gtest.h>
#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>

#include "WembleTestPhotos.h"

#include <cstdlib>

using namespace exporttest;
using lineotest::renderFloats;

namespace {

/// A frame cut from a photograph at `size`, as the camera records it (landscape, upright).
MQVideoBufferFrameRef photoFrame(CGSize size, const char* photo = "leuvenB.jpg") {
    auto image = UIImage::imageWithContentsOfFile(wembletest::photoPath(photo));
    auto frame = MQVideoIplImageBufferFrame::initWithSize(size, 8, 4);
    frame->setOrientation(3);
    frame->frameAsImageCV();  // the frame's pixels are made on first use
    if (image) frame->setFrame(CIImage::imageWithUIImage(image));
    return frame;
}

/// Frames by index (a few photographs shifted a little, so frames differ), and
/// everything its export jobs report.
class Client : public std::enable_shared_from_this<Client> {
public:
    std::vector<MQVideoBufferFrameRef> frames;
    std::function<void(uint64_t)> onFrame;  // called as a frame is handed out
    std::vector<uint64_t> progressIndices;
    std::vector<uint64_t> progressTotals;
    std::vector<std::pair<int, int>> progressSizes;
    std::vector<int32_t> progressFormats;
    int finishedCalls = 0;
    int32_t finishedFormat = 0;
    std::vector<NSURL> urls;
    bool success = false;
    bool offMain = false;

    MQLineoExportJob::Frames source() {
        return [self = shared_from_this()](uint64_t index) -> MQVideoBufferFrameRef {
            if (self->onFrame) self->onFrame(index);
            return index < self->frames.size() ? self->frames[index] : nullptr;
        };
    }
    /// The job's reports come here; the job is started.
    MQLineoExportJobRef start(const MQLineoExportJobRef& job) {
        const MQLineoExportFormat format = job->format();
        job->setProgress(
            [self = shared_from_this(), format](uint64_t index, uint64_t total, const std::shared_ptr<UIImage>& image) {
                self->offMain = self->offMain || !NSThread::isMainThread();
                self->progressIndices.push_back(index);
                self->progressTotals.push_back(total);
                self->progressFormats.push_back(format);
                self->progressSizes.emplace_back(image && image->CGImage() ? int(image->CGImage()->width) : 0,
                                                 image && image->CGImage() ? int(image->CGImage()->height) : 0);
            });
        job->setFinished([self = shared_from_this(), format](const std::vector<NSURL>& u, bool ok) {
            self->offMain = self->offMain || !NSThread::isMainThread();
            ++self->finishedCalls;
            self->finishedFormat = format;
            self->urls = u;
            self->success = ok;
        });
        MQLineoFilterManager::sharedFilterManager()->startExport(job);
        return job;
    }
    bool waitForResult() {
        const bool done =
            NSRunLoop::mainRunLoop()->runUntilCondition([this] { return finishedCalls > 0; }, wembletest::kWaitSeconds);
        NSRunLoop::mainRunLoop()->runUntilIdle();
        return done;
    }
};

class FilterManagerExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg", "aloeL.jpg", "graf1.png");
        NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
        NSUserDefaults::resetStandardForTesting((data_.root / "config").string());
        manager_ = MQLineoFilterManager::sharedFilterManager();
        // A preview render switches the shared preview filter's smoothing to the device's
        // choice; TearDown gives the next test the filter as it found it.
        previewAA_ = manager_->filterWrapperForPreview()->useAA();
        client_ = std::make_shared<Client>();
        // The whole frame (aspect 4), reached on the test's clock. The live filter was made on the
        // system clock, which the manual clock lies behind: its move from the square to the whole
        // frame is started again on the test's clock (else it never ends, and the live frames are
        // drawn in the centred square, their edges repeated out to the frame's).
        ProcessClock::useManualClock();
        manager_->filterWrapper()->useFilterName("CEL");
        manager_->filterWrapper()->setAspectRatio(kMQLineoAspectRatioSquare);
        manager_->filterWrapper()->setAspectRatio(kMQLineoAspectRatioFullFrame);
        manager_->copyLiveFilterStateToExportFilter();
        ProcessClock::advance(1.0);
        ASSERT_EQ(manager_->filterWrapper()->frameControls().aspect, 1);
    }
    void TearDown() override {
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
        ProcessClock::useSystemClock();
        // A set-up skipped for want of photographs made no manager to give back.
        if (manager_) manager_->filterWrapperForPreview()->setUseAA(previewAA_);
    }

    void makeFrames(CGSize size, int count) {
        const char* photos[] = {"leuvenB.jpg", "aloeL.jpg", "graf1.png"};
        for (int i = 0; i < count; ++i) client_->frames.push_back(photoFrame(size, photos[i % 3]));
    }
    std::vector<std::string> tmpFiles() const { return data_.filesIn(data_.tmp()); }
    MQLineoExportJobRef movieJob(std::vector<double> indices, std::string identifier, double resolution) {
        return MQLineoExportJob::movie(manager_, client_->source(), std::move(indices), nullptr, std::move(identifier),
                                       resolution, 0);
    }
    MQLineoExportJobRef startMovie(std::vector<double> indices, std::string identifier, double resolution) {
        return client_->start(movieJob(std::move(indices), std::move(identifier), resolution));
    }
    MQLineoExportJobRef startGif(std::vector<double> indices) {
        return client_->start(MQLineoExportJob::gif(manager_, client_->source(), std::move(indices)));
    }

    DataFolder data_;
    std::shared_ptr<MQLineoFilterManager> manager_;
    bool previewAA_ = false;
    std::shared_ptr<Client> client_;
};

}  // namespace

// Photo and movie neither crop nor use the inverse scale, GIF crops, any other
// format (as at start) does both — on the preview and the export filter alike.
TEST_F(FilterManagerExportTest, ExportFormatSetsCompositing) {
    struct Case {
        MQLineoExportFormat format;
        bool inverse, crop;
    };
    for (const Case c : {Case{kMQLineoExportFormatPhoto, false, false}, Case{kMQLineoExportFormatVideo, false, false},
                         Case{kMQLineoExportFormatGIF, false, true}, Case{kMQLineoExportFormatNone, true, true},
                         Case{MQLineoExportFormat(7), true, true}}) {
        manager_->setCompositingForFormat(c.format);
        for (const auto& filter : {manager_->filterWrapperForPreview(), manager_->filterWrapperForExport()}) {
            EXPECT_EQ(filter->useInverseCompositeScale(), c.inverse) << c.format;
            EXPECT_EQ(filter->cropWhenCompositing(), c.crop) << c.format;
        }
    }
}

TEST_F(FilterManagerExportTest, LiveStateReachesPreviewAndExportFilters) {
    auto live = manager_->filterWrapper();
    live->setCurrentFilterIndex(4);
    live->setAspectRatio(kMQLineoAspectRatioSquare);
    live->setLowLight(true);
    manager_->filterWrapperForExport()->setPostEnhancementLineWeight(0.6);
    manager_->filterWrapperForPreview()->setPostEnhancementContrastFactor(-0.3);
    manager_->copyLiveFilterStateToExportFilter();
    for (const auto& filter : {manager_->filterWrapperForPreview(), manager_->filterWrapperForExport()}) {
        EXPECT_EQ(filter->currentFilterIndex(), 4);
        EXPECT_EQ(filter->aspectRatio(), 1);
        EXPECT_TRUE(filter->lowLight());
        EXPECT_DOUBLE_EQ(filter->compositeScale(), live->compositeScale());
        EXPECT_EQ(filter->postEnhancementLineWeight(), 0.0);
        EXPECT_EQ(filter->postEnhancementContrastFactor(), 0.0);
    }
    // Back to the whole frame, and copied twice: both filters end framed as the live one.
    live->setLowLight(false);
    live->setAspectRatio(kMQLineoAspectRatioFullFrame);
    live->setCurrentFilterIndex(0);
    ASSERT_EQ(live->aspectRatioInterpolation()->to(), 1);
    for (int i = 0; i < 2; ++i) {
        manager_->copyLiveFilterStateToExportFilter();
        for (const auto& filter : {manager_->filterWrapperForPreview(), manager_->filterWrapperForExport()}) {
            EXPECT_EQ(filter->aspectRatio(), 4);
            EXPECT_EQ(filter->aspectRatioInterpolation()->to(), 1);
        }
    }
}

// A 1132 × 750 frame: 720 gives 1086 × 720 without doubling, 1080 doubles once
// (1500 rows) and gives 1630 × 1080; the frame written into the 1086-wide
// buffer covers it to the last column.
TEST_F(FilterManagerExportTest, MovieSizesFollowTheRequestedResolution) {
    makeFrames(CGSizeMake(1132, 750), 1);
    manager_->setCompositingForFormat(kMQLineoExportFormatVideo);
    auto job = movieJob({0}, "SIZES", 720);
    const CGSize at720 = job->sizeForFrameIndex(0, 720);
    EXPECT_EQ(at720.width, 1086);
    EXPECT_EQ(at720.height, 720);
    const CGSize at1080 = job->sizeForFrameIndex(0, 1080);
    EXPECT_EQ(at1080.width, 1630);
    EXPECT_EQ(at1080.height, 1080);

    CVPixelBufferRef buffer;
    ASSERT_EQ(CVPixelBufferCreate(1086, 720, kCVPixelFormatType_32BGRA, nullptr, &buffer), kCVReturnSuccess);
    job->getFrameIndex(0, 1, 720, true, false, buffer);
    CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    const size_t stride = CVPixelBufferGetBytesPerRow(buffer);
    int opaque = 0;
    for (int y = 0; y < 720; ++y) opaque += base[size_t(y) * stride + 1085 * 4 + 3] > 200;
    std::vector<uint8_t> pixels(1086 * 720 * 4);
    for (int y = 0; y < 720; ++y) std::memcpy(&pixels[size_t(y) * 1086 * 4], base + size_t(y) * stride, 1086 * 4);
    CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    EXPECT_EQ(opaque, 720) << "the last column is drawn";
    int drawn = 0;  // the drawing reaches across the frame, not only a square at its left
    for (int y = 0; y < 720; ++y)
        for (int x = 900; x < 1080; ++x) drawn += pixels[(size_t(y) * 1086 + x) * 4 + 1] < 90;
    EXPECT_GT(drawn, 1000);
    EXPECT_TRUE(readback::writePNG(pixels, 1086, 720, readback::pictureFolder() + "/movie-frame-720p.png"));
}

// A 1080 movie's frame is its render upscaled, brought down and turned upright in one pass over the
// bytes, in every orientation and mirrored: as Core Image draws the render through the same scale,
// turn and move to the origin sampled once (but for one edge row or column), and the same picture as the chain of images
// that samples it up to three times (the scale, the turn, a move by a fraction of a pixel), which
// softens its edges a little: no shift, no turn, no lost ink between them.
TEST_F(FilterManagerExportTest, MovieFramesAreTheRenderScaledAndTurnedOnce) {
    makeFrames(CGSizeMake(1132, 750), 1);
    manager_->setCompositingForFormat(kMQLineoExportFormatVideo);
    auto frame = client_->frames[0];
    auto upscaled = manager_->processFrameForExportAsCIImage(frame->frameAsImageCV(), 1, 0);
    ASSERT_TRUE(upscaled);
    auto bytesOf = [](const CVPixelBufferRef& buffer) {
        CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        const size_t w = CVPixelBufferGetWidth(buffer), h = CVPixelBufferGetHeight(buffer);
        const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        std::vector<uint8_t> out(w * h * 4);
        for (size_t y = 0; y < h; ++y)
            std::memcpy(&out[y * w * 4], base + y * CVPixelBufferGetBytesPerRow(buffer), w * 4);
        CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        return out;
    };
    struct Difference {
        double mean = 0, far = 0;  // mean level difference; share of pixels off by more than 48
    };
    auto compare = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        Difference d;
        size_t far = 0;
        for (size_t i = 0; i < a.size(); i += 4) {
            int most = 0;
            for (size_t k = 0; k < 3; ++k) {
                const int level = std::abs(int(a[i + k]) - int(b[i + k]));
                d.mean += level;
                most = std::max(most, level);
            }
            far += most > 48;
        }
        d.mean /= double(a.size() / 4 * 3);
        d.far = double(far) / double(a.size() / 4);
        return d;
    };
    for (int64_t orientation : {1, 2, 3, 4})
        for (bool flip : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << (flip ? ", mirrored" : ""));
            frame->setOrientation(orientation);
            frame->setNeedsFlip(flip);
            auto job = movieJob({0}, "ORIENTED", 1080);
            const CGSize size = job->sizeForFrameIndex(0, 1080);
            ASSERT_GE(std::min(size.width, size.height), 1080);
            auto buffer = [&] {
                CVPixelBufferRef b;
                EXPECT_EQ(CVPixelBufferCreate(size_t(size.width), size_t(size.height), kCVPixelFormatType_32BGRA,
                                              nullptr, &b),
                          kCVReturnSuccess);
                return b;
            };
            CVPixelBufferRef written = buffer(), once = buffer(), chained = buffer();
            job->getFrameIndex(0, 1, 1080, true, false, written);
            // Scaled against one pixel less than the shorter side, turned, moved to the origin.
            const CGRect u = upscaled->extent();
            const CGAffineTransform scale = CGAffineTransformMakeScale(
                1080 / (std::min(u.size.width, u.size.height) - 1), 1080 / (std::min(u.size.width, u.size.height) - 1));
            auto chain = ImageFixer::normalizeCIImageForExportDevice(upscaled->imageByApplyingTransform(scale),
                                                                     orientation, flip);
            MarlquinImageUtilities::rasterizeCIImage(chain, chained);
            const CGRect e = chain->extent();
            MarlquinImageUtilities::rasterizeCIImage(
                upscaled->imageByApplyingTransform(CGAffineTransformConcat(
                    CGAffineTransformConcat(scale, ImageFixer::exportTransformForDevice(orientation, flip)),
                    CGAffineTransformMakeTranslation(-e.origin.x, -e.origin.y))),
                once);
            const auto a = bytesOf(written);
            size_t opaque = 0, ink = 0;
            for (size_t i = 0; i < a.size(); i += 4) {
                opaque += a[i + 3] == 255;
                ink += a[i + 1] < 90;
            }
            EXPECT_EQ(opaque, a.size() / 4);
            EXPECT_GT(double(ink) / double(a.size() / 4), 0.02) << "the drawing has ink to compare";
            const Difference fromOnce = compare(a, bytesOf(once)), fromChain = compare(a, bytesOf(chained));
            // Core Image's single sample reaches past the picture on one edge row or column (there it
            // blends in transparency); the pass repeats the edge.
            EXPECT_LT(fromOnce.mean, 0.25);
            EXPECT_LT(fromOnce.far, 0.0015);
            EXPECT_LT(fromChain.mean, 2.5);
            EXPECT_LT(fromChain.far, 0.02);
        }
}

// The indices 2 … 9 give a movie of all eight frames (the last one included),
// one progress report per frame on the main queue, and one result.
TEST_F(FilterManagerExportTest, MovieOfTheTrimmedRangeWithProgressAndOneResult) {
    makeFrames(CGSizeMake(360, 240), 10);
    auto job = startMovie({2, 3, 4, 5, 6, 7, 8, 9}, "CLIP-1", 240);
    EXPECT_TRUE(job->isRunning());
    EXPECT_EQ(manager_->runningExports(), 1);
    ASSERT_TRUE(client_->waitForResult());
    EXPECT_EQ(client_->finishedCalls, 1);
    EXPECT_EQ(client_->finishedFormat, 2);
    ASSERT_TRUE(client_->success);
    ASSERT_EQ(client_->urls.size(), 1u);
    EXPECT_FALSE(job->isRunning());
    EXPECT_EQ(manager_->runningExports(), 0);
    EXPECT_FALSE(client_->offMain);
    EXPECT_EQ(client_->progressIndices, (std::vector<uint64_t>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(client_->progressTotals.front(), 8u);

    const std::string path = client_->urls[0].path();
    EXPECT_NE(path.find(" - CEL.mov"), std::string::npos) << path;
    auto movie = readback::readMovie(path);
    ASSERT_TRUE(movie.ok);
    const auto* video = movie.first(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->width, 360);
    EXPECT_EQ(video->height, 240);
    EXPECT_EQ(readback::readPackets(path, video->index).size(), 8u);
    EXPECT_EQ(movie.tags["com.apple.quicktime.content.identifier"], "CLIP-1");
    auto pictures = readback::decode(path, AVMEDIA_TYPE_VIDEO, 1);
    ASSERT_EQ(pictures.pictures.size(), 1u);
    const auto& p = pictures.pictures[0];
    EXPECT_TRUE(readback::writePNG(p.bgra, p.width, p.height, readback::pictureFolder() + "/exported-movie-frame.png"));
    EXPECT_EQ(tmpFiles().size(), 1u) << "only the movie is left";
}

// A cancel during a movie stops at the next frame: nil and NO, no file left,
// and the job ended.
TEST_F(FilterManagerExportTest, CancelMidMovieLeavesNothing) {
    makeFrames(CGSizeMake(360, 240), 30);
    MQLineoExportJobRef job;
    client_->onFrame = [&job](uint64_t index) {
        if (index == 4) job->cancel();
    };
    std::vector<double> indices;
    for (int i = 0; i < 30; ++i) indices.push_back(i);
    job = movieJob(indices, "CANCEL", 240);
    client_->start(job);
    ASSERT_TRUE(client_->waitForResult());
    EXPECT_EQ(client_->finishedFormat, 2);
    EXPECT_FALSE(client_->success);
    EXPECT_TRUE(client_->urls.empty());
    EXPECT_LE(client_->progressIndices.size(), 5u);
    EXPECT_FALSE(job->isRunning());
    EXPECT_EQ(manager_->runningExports(), 0);
    EXPECT_TRUE(tmpFiles().empty());
}

// A GIF of six frames: 1/15 s each (0.40 s in all), looping for ever, 640 on the longer side;
// progress images are the scaled frames. (A GIF crops to the aspect frame,
// which copying the live state toggles: its shape is not asserted here.)
TEST_F(FilterManagerExportTest, GifOfTheFramesAtTheGifSide) {
    makeFrames(CGSizeMake(960, 640), 6);
    auto job = startGif({0, 1, 2, 3, 4, 5});
    EXPECT_TRUE(job->isRunning()) << "running from the call on, not from when the queue starts it";
    ASSERT_TRUE(client_->waitForResult());
    EXPECT_EQ(client_->finishedFormat, 3);
    ASSERT_TRUE(client_->success);
    ASSERT_EQ(client_->urls.size(), 1u);
    EXPECT_EQ(client_->progressIndices.size(), 6u);
    EXPECT_EQ(client_->progressTotals.front(), 6u);
    EXPECT_EQ(std::max(client_->progressSizes.front().first, client_->progressSizes.front().second), 640);
    EXPECT_FALSE(job->isRunning());
    auto gif = readback::readGif(client_->urls[0].path());
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frameSizes.size(), 6u);
    EXPECT_EQ(std::max(gif.width, gif.height), 640);
    EXPECT_EQ(gif.loopCount, 0);
    // 1/15 s a frame in hundredths rounded where each frame ends: six frames last 0.40 s, as the capture did.
    EXPECT_EQ(gif.delays, (std::vector<int>{7, 6, 7, 7, 6, 7}));
    EXPECT_TRUE(readback::writePNG(gif.firstFrameBGRA, gif.width, gif.height,
                                   readback::pictureFolder() + "/exported-gif-frame.png"));
}

// A cancel during a GIF stops after the frame in progress, reports nil and NO
// and leaves no file; the cancel is the job's, so the next export runs to its end.
TEST_F(FilterManagerExportTest, CancelMidGifThenExportAgain) {
    makeFrames(CGSizeMake(360, 240), 8);
    MQLineoExportJobRef job = MQLineoExportJob::gif(manager_, client_->source(), {0, 1, 2, 3, 4, 5, 6, 7});
    client_->onFrame = [&job](uint64_t index) {
        if (index == 2) job->cancel();
    };
    client_->start(job);
    ASSERT_TRUE(client_->waitForResult());
    EXPECT_EQ(client_->finishedFormat, 3);
    EXPECT_FALSE(client_->success);
    EXPECT_TRUE(client_->urls.empty());
    EXPECT_EQ(client_->progressIndices.size(), 3u) << "the frame in progress is finished";
    EXPECT_TRUE(job->isCancelled());
    EXPECT_FALSE(job->isRunning());
    EXPECT_EQ(manager_->runningExports(), 0);
    EXPECT_TRUE(tmpFiles().empty());

    client_->onFrame = nullptr;
    client_->finishedCalls = 0;
    startGif({0, 1});
    ASSERT_TRUE(client_->waitForResult());
    EXPECT_TRUE(client_->success);
}

// Two jobs run side by side, each with its own frames: each asks only its own requester for
// frames, reports only to it, and a cancel of one leaves the other to run to its end.
TEST_F(FilterManagerExportTest, JobsRunApart) {
    makeFrames(CGSizeMake(360, 240), 6);
    auto other = std::make_shared<Client>();
    for (int i = 0; i < 4; ++i) other->frames.push_back(photoFrame(CGSizeMake(360, 240), "aloeL.jpg"));
    std::vector<uint64_t> askedOfWhole, askedOfOther;  // each on its own job's thread
    client_->onFrame = [&askedOfWhole](uint64_t index) { askedOfWhole.push_back(index); };
    MQLineoExportJobRef stopped = MQLineoExportJob::gif(manager_, other->source(), {0, 1, 2, 3});
    other->onFrame = [&stopped, &askedOfOther](uint64_t index) {
        askedOfOther.push_back(index);
        if (index == 1) stopped->cancel();
    };
    auto whole = startGif({0, 1, 2, 3, 4, 5});
    other->start(stopped);
    EXPECT_EQ(manager_->runningExports(), 2);
    ASSERT_TRUE(client_->waitForResult());
    ASSERT_TRUE(other->waitForResult());

    EXPECT_EQ(askedOfWhole, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(askedOfOther, (std::vector<uint64_t>{0, 1})) << "the cancelled job stops at its next frame";
    EXPECT_FALSE(whole->isCancelled());
    EXPECT_EQ(client_->finishedCalls, 1);
    ASSERT_TRUE(client_->success);
    EXPECT_EQ(client_->progressIndices, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(other->finishedCalls, 1);
    EXPECT_FALSE(other->success);
    EXPECT_TRUE(other->urls.empty());
    EXPECT_EQ(other->progressIndices, (std::vector<uint64_t>{0, 1}));
    EXPECT_FALSE(whole->isRunning());
    EXPECT_FALSE(stopped->isRunning());
    EXPECT_EQ(manager_->runningExports(), 0);
    ASSERT_EQ(client_->urls.size(), 1u);
    EXPECT_EQ(tmpFiles(), (std::vector<std::string>{client_->urls[0].lastPathComponent()}));
    auto gif = readback::readGif(client_->urls[0].path());
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frameSizes.size(), 6u);
}

// Stills: the export doubles a small frame twice (with jitter), the preview
// keeps the frame's size; a missing frame gives no image.
TEST_F(FilterManagerExportTest, StillsAtExportAndPreviewSizes) {
    makeFrames(CGSizeMake(320, 212), 1);
    auto still = manager_->exportNewPhotoWithFrame(client_->frames[0]);
    ASSERT_TRUE(still && still->CGImage());
    EXPECT_EQ(still->CGImage()->width, 1280u);
    EXPECT_EQ(still->CGImage()->height, 848u);
    auto preview = manager_->previewNewPhotoWithFrame(client_->frames[0]);
    ASSERT_TRUE(preview && preview->CGImage());
    EXPECT_EQ(preview->CGImage()->width, 320u);
    EXPECT_EQ(manager_->exportNewPhotoWithFrame(nullptr), nullptr);
    std::vector<uint8_t> bgra(size_t(1280) * 848 * 4);
    auto ci = CIImage::imageWithCGImage(still->CGImage());
    MQLineoFilterManager::sharedCIContext()->render(ci, bgra.data(), 1280 * 4, ci->extent(), kCIFormatBGRA8);
    EXPECT_TRUE(readback::writePNG(bgra, 1280, 848, readback::pictureFolder() + "/exported-still.png"));
}

namespace {

/// An image's BGRA pixels, `shrink` times smaller each way (averaged over its areas).
cv::Mat bgraOf(const std::shared_ptr<UIImage>& image, int shrink = 1) {
    if (!image || !image->CGImage()) return {};
    auto ci = CIImage::imageWithCGImage(image->CGImage());
    const int w = int(ci->extent().size.width), h = int(ci->extent().size.height);
    cv::Mat px(h, w, CV_8UC4);
    MQLineoFilterManager::sharedCIContext()->render(ci, px.data, ptrdiff_t(px.step), ci->extent(), kCIFormatBGRA8);
    if (shrink == 1) return px;
    cv::Mat small;
    cv::resize(px, small, cv::Size(w / shrink, h / shrink), 0, 0, cv::INTER_AREA);
    return small;
}

/// The mean difference of two drawings' grey levels seen at a distance (blurred over a few
/// pixels): where their lines lie, not how their edges were enlarged and roughened.
double meanDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || a.size() != b.size()) return 255;
    cv::Mat ga, gb;
    cv::cvtColor(a, ga, cv::COLOR_BGRA2GRAY);
    cv::cvtColor(b, gb, cv::COLOR_BGRA2GRAY);
    cv::GaussianBlur(ga, ga, cv::Size(0, 0), 2);
    cv::GaussianBlur(gb, gb, cv::Size(0, 0), 2);
    return cv::mean(cv::abs(ga - gb) + cv::abs(gb - ga))[0];
}

}  // namespace

// A frame of a clip the camera filmed enlarged three times: the live preview drew it by the
// clip's own pixels, and so do the photo, the movie and GIF frames and the previews of that frame
// (the export filter measures it as the live filter did, and its drawing is the one of the
// tagged picture the preview drew); the photo, drawn at the frame's size and then enlarged, is
// that drawing, not the carpet of specks a frame of the camera's own pixels gives.
TEST_F(FilterManagerExportTest, AFrameOfAnEnlargedClipIsDrawnAsThePreviewDrewIt) {
    auto live = manager_->filterWrapper();
    auto exporter = manager_->filterWrapperForExport();
    live->useFilterName("SALT");
    manager_->copyLiveFilterStateToExportFilter();
    manager_->setCompositingForFormat(kMQLineoExportFormatPhoto);
    auto enlarged = photoFrame(CGSizeMake(480, 320));
    enlarged->setSourceEnlargement(3);
    auto own = std::static_pointer_cast<MQVideoIplImageBufferFrame>(enlarged)->copy();
    own->setSourceEnlargement(1);
    EXPECT_EQ(std::static_pointer_cast<MQVideoIplImageBufferFrame>(enlarged)->copy()->sourceEnlargement(), 3);

    // The preview: the camera frame's bytes, tagged by the session, through the live filter.
    IplImage* bytes = enlarged->frameAsImageCV();
    const CIImageRef shown =
        withSourceEnlargement(CIImage::imageWithBitmapDataNoCopy(bytes->imageData, size_t(bytes->widthStep),
                                                                 CGSizeMake(480, 320), kCIFormatBGRA8),
                              3);
    ASSERT_NE(live->processCIImage(shown), nullptr);
    EXPECT_EQ(live->frameControls().sourceEnlargement, 3);
    const auto drawnFromFrame = renderFloats(manager_->processFrameForExportAsCIImage(enlarged));
    EXPECT_EQ(exporter->frameControls().sourceEnlargement, 3);
    EXPECT_EQ(drawnFromFrame, renderFloats(exporter->processCIImage(shown)));
    EXPECT_NE(renderFloats(manager_->processFrameForExportAsCIImage(own)), drawnFromFrame);
    EXPECT_EQ(exporter->frameControls().sourceEnlargement, 1);
    ASSERT_NE(manager_->processFrameForPreviewAsCIImage(enlarged), nullptr);
    EXPECT_EQ(manager_->filterWrapperForPreview()->frameControls().sourceEnlargement, 3);

    const cv::Mat drawn = bgraOf(manager_->previewNewPhotoWithFrame(enlarged));
    const cv::Mat carpet = bgraOf(manager_->previewNewPhotoWithFrame(own));
    const cv::Mat photo = bgraOf(manager_->exportNewPhotoWithFrame(enlarged), 4);
    EXPECT_EQ(exporter->frameControls().sourceEnlargement, 3);
    const cv::Mat ownPhoto = bgraOf(manager_->exportNewPhotoWithFrame(own), 4);
    EXPECT_EQ(exporter->frameControls().sourceEnlargement, 1);
    ASSERT_EQ(photo.size(), drawn.size());
    // Brought back to the frame's size (its enlargement roughens edges at random), each photo
    // lies near its own frame's drawing.
    EXPECT_LT(meanDifference(photo, drawn) * 1.5, meanDifference(photo, carpet));
    EXPECT_LT(meanDifference(ownPhoto, carpet), meanDifference(ownPhoto, drawn));
}

namespace {

/// Frame `i` of a camera's clip of a cup moved before a plain wall (lineotest::WallClip: a 50 × 70
/// cup from (40, 90), 6 pixels right each frame), as the camera records it.
cv::Mat wallFrame(int w, int h, int i) {
    lineotest::WallClip clip;
    clip.width = w, clip.height = h;
    return cv::Mat(h, w, CV_8UC4, clip.bgra(i).data()).clone();
}

/// A wall frame as a buffer frame (landscape, upright).
MQVideoBufferFrameRef wallBufferFrame(const cv::Mat& bgra) {
    auto frame = MQVideoIplImageBufferFrame::initWithSize(CGSizeMake(bgra.cols, bgra.rows), 8, 4);
    frame->setOrientation(3);
    frame->frameAsImageCV();
    std::vector<uint8_t> bytes(bgra.data, bgra.data + bgra.total() * 4);
    frame->setFrame(
        CIImage::imageWithBitmapData(bytes, size_t(bgra.cols) * 4, CGSizeMake(bgra.cols, bgra.rows), kCIFormatBGRA8));
    return frame;
}

/// How much drawings change from one to the next on the wall away from the cup (grey levels, mean
/// over the pixels more than 30 pixels from where the cup is in either frame).
struct WallChange {
    double sum = 0, count = 0;
    void add(const cv::Mat& before, const cv::Mat& after, int i) {
        cv::Mat a, b;
        cv::cvtColor(before, a, cv::COLOR_BGRA2GRAY);
        cv::cvtColor(after, b, cv::COLOR_BGRA2GRAY);
        for (int y = 0; y < a.rows; ++y)
            for (int x = 0; x < a.cols; ++x) {
                if (y >= 60 && y < 190 && x >= 10 + 6 * (i - 1) && x < 120 + 6 * i) continue;
                sum += std::abs(int(a.at<uint8_t>(y, x)) - int(b.at<uint8_t>(y, x)));
                count += 1;
            }
    }
    double mean() const { return count > 0 ? sum / count : 0; }
};

}  // namespace

// A movie of a hand moving a cup before a plain wall, read back with the real decoder: its wall
// changes from frame to frame no more than the live preview's drawing of the same frames does,
// through the camera's noise (its frames are drawn in order, each holding its still areas from the
// frame before, as the live filter draws them); a photo of a frame is drawn from it alone.
TEST_F(FilterManagerExportTest, AMoviesPlainWallStaysAsPlainAsTheLivePreviews) {
    constexpr int kW = 360, kH = 240, kFrames = 10;
    auto live = manager_->filterWrapper();
    live->useFilterName("POOL");  // drawn alone, its wall changes 0.7 grey levels a frame
    manager_->copyLiveFilterStateToExportFilter();
    std::vector<cv::Mat> camera;
    for (int i = 0; i < kFrames; ++i) {
        camera.push_back(wallFrame(kW, kH, i));
        client_->frames.push_back(wallBufferFrame(camera.back()));
    }

    // The live preview: the frames through the live filter in order, 1/15 s apart, after the
    // style's opening transition has played out on the first.
    cv::Mat bytes;  // read by the drawing until it is rendered
    auto preview_ = [&](int i) {
        bytes = camera[size_t(i)].clone();
        IplImage frame = cvIplImage(bytes);
        IplImage* passed = live->processCVImage(&frame);
        return live->processCIImage(CIImage::imageWithBitmapDataNoCopy(passed->imageData, size_t(passed->widthStep),
                                                                       CGSizeMake(kW, kH), kCIFormatBGRA8));
    };
    ASSERT_NE(preview_(0), nullptr);
    ProcessClock::advance(10);
    WallChange preview;
    cv::Mat last;
    for (int i = 0; i < kFrames; ++i) {
        const CIImageRef drawn = preview_(i);
        ASSERT_NE(drawn, nullptr);
        const CGRect e = drawn->extent();
        cv::Mat out(int(e.size.height), int(e.size.width), CV_8UC4);
        MQLineoFilterManager::sharedCIContext()->render(drawn, out.data, ptrdiff_t(out.step), e, kCIFormatBGRA8);
        if (out.cols != kW || out.rows != kH) cv::resize(out, out, cv::Size(kW, kH), 0, 0, cv::INTER_AREA);
        if (i > 0) preview.add(last, out, i);
        last = out;
        ProcessClock::advance(1.0 / 15);
    }

    manager_->setCompositingForFormat(kMQLineoExportFormatPhoto);
    const auto photo = renderFloats(manager_->processFrameForExportAsCIImage(client_->frames[3]));
    ASSERT_FALSE(photo.empty());

    std::vector<double> indices;
    for (int i = 0; i < kFrames; ++i) indices.push_back(i);
    startMovie(indices, "WALL", kH);
    ASSERT_TRUE(client_->waitForResult());
    ASSERT_TRUE(client_->success);
    ASSERT_EQ(client_->urls.size(), 1u);
    const auto movie = readback::decode(client_->urls[0].path(), AVMEDIA_TYPE_VIDEO);
    ASSERT_EQ(movie.pictures.size(), size_t(kFrames));
    WallChange exported;
    for (int i = 1; i < kFrames; ++i) {
        const auto& a = movie.pictures[size_t(i - 1)];
        const auto& b = movie.pictures[size_t(i)];
        ASSERT_EQ(a.width, kW);
        ASSERT_EQ(a.height, kH);
        exported.add(cv::Mat(kH, kW, CV_8UC4, const_cast<uint8_t*>(a.bgra.data())),
                     cv::Mat(kH, kW, CV_8UC4, const_cast<uint8_t*>(b.bgra.data())), i);
    }
    const auto& p = movie.pictures[size_t(kFrames / 2)];
    EXPECT_TRUE(readback::writePNG(p.bgra, kW, kH, readback::pictureFolder() + "/exported-wall-frame.png"));
    // The codec's own noise: some hundredths of a grey level.
    EXPECT_LE(exported.mean(), preview.mean() + 0.1)
        << "the movie's wall " << exported.mean() << " grey levels a frame, the preview's " << preview.mean();

    // The cup is drawn where it is in each frame: the movie's first and last frames differ where
    // it moved.
    const auto& first = movie.pictures.front();
    const auto& final = movie.pictures.back();
    cv::Mat a(kH, kW, CV_8UC4, const_cast<uint8_t*>(first.bgra.data())), fa, fb;
    cv::Mat b(kH, kW, CV_8UC4, const_cast<uint8_t*>(final.bgra.data()));
    cv::cvtColor(a(cv::Rect(40, 90, 50, 70)), fa, cv::COLOR_BGRA2GRAY);
    cv::cvtColor(b(cv::Rect(40, 90, 50, 70)), fb, cv::COLOR_BGRA2GRAY);
    EXPECT_GT(cv::mean(cv::abs(fa - fb) + cv::abs(fb - fa))[0], 10) << "the cup left its first place";

    // A photo of a frame after the movie is drawn from that frame alone, as before it.
    manager_->setCompositingForFormat(kMQLineoExportFormatPhoto);
    EXPECT_EQ(renderFloats(manager_->processFrameForExportAsCIImage(client_->frames[3])), photo);
}
