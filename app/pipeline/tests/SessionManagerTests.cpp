// The camera session manager: thinning, scaling and crop, render targets (own
// and lent), frames kept valid while read, camera switches, stills, the ISO
// report and a camera that vanishes.
#include "MQVideoAbstractFilterWrapper.h"
#include "MQVideoSessionManager.h"
#include "PipelineTestSupport.h"

#include <AVFoundation/AVMediaFormat.h>
#include <CoreImage/CIContext.h>
#include <UIKit/UIImage.h>
#include <opencv2/core/core_c.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using pipeline_test::frame;

struct SessionRecorder : MQVideoSessionManagerDelegate {
    std::mutex mutex;
    std::vector<IplImage*> written;
    std::atomic<int> isoReports{0}, switches{0}, pauses{0}, resumes{0};
    IplImage* lend = nullptr;
    IplImage* videoSessionWouldLikeCustomBGRAFrameBufferForSize(MQVideoSessionManager*, int w, int h) override {
        return lend && lend->width == w && lend->height == h ? lend : nullptr;
    }
    void videoSessionDidWriteTo(MQVideoSessionManager*, IplImage* image) override {
        std::lock_guard<std::mutex> lock(mutex);
        written.push_back(image);
    }
    void videoSessionISOchangeFractionOfRange(MQVideoSessionManager*, double, double, double, double) override {
        ++isoReports;
    }
    void videoSessionDidSwitchCamera(MQVideoSessionManager*) override { ++switches; }
    void videoSessionWillPause(MQVideoSessionManager*) override { ++pauses; }
    void videoSessionWillResume(MQVideoSessionManager*) override { ++resumes; }
};

class SessionManagerTest : public pipeline_test::CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        manager = std::make_shared<MQVideoSessionManager>();
        recorder = std::make_shared<SessionRecorder>();
        manager->setDelegate(recorder);
        manager->setProcessFrames(true);
        manager->setCvProcessBlock([this](IplImage* image) {
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back(image);
            lastOwner = manager->currentFrameOwner();  // what a render of this frame would hold
        });
    }
    void TearDown() override {
        manager->stopCaptureSession();
        drain(manager->outputQueue());
        manager.reset();
        CameraFixture::TearDown();
    }
    size_t frameCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }
    /// Starts the back (or front) camera at 30 raw frames a second, thinned to `fps`.
    void start(uint64_t fps, AVCaptureDevicePosition position = AVCaptureDevicePositionBack) {
        manager->setMaxVideoSize({320, 240});
        manager->setAlwaysRawCaptureAt30FPS(true);
        manager->setPipelineMode(MQVideoSessionManager::kPipelineModeOpenCV);
        manager->setDevicePosition(position);
        manager->setFramesPerSecond(fps);
        manager->setCaptureSessionPreset(AVCaptureSessionPreset640x480);
        ASSERT_TRUE(manager->startCaptureSession());
        drain(manager->serialSessionQueue());
        ASSERT_TRUE(manager->sessionIsRunning());
    }
    /// Lets the camera make `n` frames and waits until the manager has seen them.
    void film(int n) {
        for (int i = 0; i < n; ++i) {  // one at a time: the output drops frames that wait behind a busy one
            ProcessClock::advance(1.0 / 30);
            drain(manager->outputQueue());
        }
    }

    std::shared_ptr<MQVideoSessionManager> manager;
    std::shared_ptr<SessionRecorder> recorder;
    std::mutex mutex;
    std::vector<IplImage*> frames;
    std::shared_ptr<const void> lastOwner;
};

TEST_F(SessionManagerTest, ThinningKeepsOneRawFrameInTheModulo) {
    const std::pair<uint64_t, int64_t> table[] = {{15, 2}, {30, 1}, {20, 1}, {10, 3}};
    for (auto [fps, modulo] : table) {
        manager->setFramesPerSecond(fps);
        EXPECT_EQ(manager->fpsModulo(), modulo) << fps;
    }
    // Real camera frames: 30 raw frames a second, thinned to 15, 20 and 10.
    start(15);
    film(12);
    EXPECT_EQ(manager->rawFrameCount(), 12u);
    EXPECT_EQ(frameCount(), 6u);  // the 2nd, 4th, … raw frames
    manager->setFramesPerSecond(20);
    film(6);
    EXPECT_EQ(frameCount(), 12u);
    manager->setFramesPerSecond(10);
    film(9);
    EXPECT_EQ(frameCount(), 15u);
    EXPECT_EQ(manager->finalVideoSizePoints(), CGSizeMake(320, 240));
}

TEST_F(SessionManagerTest, NothingIsProcessedWithoutAMaximumSize) {
    manager->setMaxVideoSize({0, 0});
    for (CGSize size : {CGSizeMake(0, 0), CGSizeMake(640, 0), CGSizeMake(0.5, 480)}) {
        manager->setMaxVideoSize(size);
        manager->captureOutputDidOutputSampleBuffer(nullptr, frame(64, 48), nullptr);
    }
    EXPECT_EQ(frameCount(), 0u);
    manager->setMaxVideoSize({64, 48});
    manager->captureOutputDidOutputSampleBuffer(nullptr, frame(64, 48), nullptr);
    EXPECT_EQ(frameCount(), 1u);
}

TEST_F(SessionManagerTest, ScaleAndCentreCropTable) {
    struct Case {
        CGSize camera, max;
        bool fill;
        CGSize out;
        double scale, offsetX, offsetY;  // source pixel of output (0, 0) = offset / scale
    } cases[] = {
        {{64, 48}, {64, 48}, false, {64, 48}, 1, 0, 0},                  // same size: untouched
        {{1920, 1080}, {640, 480}, false, {640, 480}, 4.0 / 9, 106, 0},  // 4/9 whatever fill says
        {{1920, 1080}, {640, 480}, true, {640, 480}, 4.0 / 9, 106, 0},
        {{1920, 1080}, {1920, 1440}, false, {1920, 1080}, 1, 0, 0},  // factor 1: the intersection
        {{1280, 720}, {1132, 750}, true, {1132, 750}, 750.0 / 720, 100, 0},
    };
    for (const auto& c : cases) {
        manager->setMaxVideoSize(c.max);
        manager->setAspectFillToMaxVideoSize(c.fill);
        auto image = manager->ciImageFromProcessSampleBuffer(frame(int(c.camera.width), int(c.camera.height)), true);
        ASSERT_TRUE(image);
        EXPECT_EQ(manager->finalVideoSizePoints(), c.out) << c.camera.width << "→" << c.max.width;
        EXPECT_EQ(image->extent().size, c.out);
        // The target holds the centre: its top-left pixel came from source x = offset / scale.
        std::vector<uint8_t> px(size_t(c.out.width * c.out.height * 4));
        CIContext::context()->render(image, px.data(), ptrdiff_t(c.out.width * 4), image->extent(), kCIFormatBGRA8);
        const double sx = (c.offsetX + 0.5) / c.scale - 0.5;
        EXPECT_NEAR(px[0], std::fmod(std::max(sx, 0.0), 256.0), 2.5) << c.camera.width << "→" << c.max.width;
    }
}

TEST_F(SessionManagerTest, AFramesSourceEnlargementIsCarriedTimesTheSessionsScale) {
    // A camera frame filmed from a clip enlarged twice, scaled 1.5 times by the session: its
    // picture's finest detail is 3 pixels wide, which the frame handed on says.
    CMSampleBufferRef sample = frame(640, 480);
    manager->setMaxVideoSize({960, 720});
    manager->setAspectFillToMaxVideoSize(true);
    EXPECT_EQ(sourceEnlargementOf(manager->ciImageFromProcessSampleBuffer(sample, false)), 1);
    EXPECT_EQ(manager->currentFrameSourceEnlargement(), 1);
    CVBufferSetAttachment(CMSampleBufferGetImageBuffer(sample), kWMImageBufferSourceEnlargementKey, 2);
    EXPECT_NEAR(sourceEnlargementOf(manager->ciImageFromProcessSampleBuffer(sample, false)), 3, 1e-9);
    EXPECT_NEAR(manager->currentFrameSourceEnlargement(), 3, 1e-9);
    // The newest frame, copied for a photo, says it too; a frame of the camera's own says 1.
    manager->cvProcessSampleBuffer(sample);
    EXPECT_NEAR(manager->copyOfNewestFrame()->sourceEnlargement(), 3, 1e-9);
    manager->cvProcessSampleBuffer(frame(640, 480));
    EXPECT_EQ(manager->copyOfNewestFrame()->sourceEnlargement(), 1);
    // Reduced to a third, the frame's pixels are as fine as the picture's own: no more said.
    manager->setMaxVideoSize({320, 240});
    EXPECT_EQ(sourceEnlargementOf(manager->ciImageFromProcessSampleBuffer(sample, false)), 1);
    EXPECT_EQ(manager->currentFrameSourceEnlargement(), 1);
}

TEST_F(SessionManagerTest, FramesScaledFromTheCameraBytesMatchTheContextRender) {
    // The frame step scales and crops BGRA camera frames itself unless an image preprocess
    // block changes the image, which takes the Core Image route: both give the same target, enlarged or reduced, at
    // awkward sizes, edges included.
    struct Case {
        int w, h;
        CGSize max;
        bool fill;
    } cases[] = {
        {1440, 1080, {1132, 750}, false}, {640, 480, {1132, 750}, true},     {37, 23, {20, 15}, false},
        {101, 77, {160, 90}, true},       {1920, 1080, {1920, 1440}, false}, {64, 48, {64, 48}, false},
        {1132, 849, {1132, 750}, true},  // the size asked of the camera: rows copied from the middle
    };
    uint32_t seed = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(int(c.max.width)) + "x" +
                     std::to_string(int(c.max.height)));
        // Gradients, hard-edged squares and noise.
        CMSampleBufferRef sample = frame(c.w, c.h);
        CVPixelBufferRef pixels = CMSampleBufferGetImageBuffer(sample);
        CVPixelBufferLockBaseAddress(pixels, 0);
        auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(pixels));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                seed = seed * 1664525u + 1013904223u;
                uint8_t* p = base + size_t(y) * CVPixelBufferGetBytesPerRow(pixels) + size_t(x) * 4;
                p[0] = uint8_t(255 * x / (c.w - 1)), p[1] = uint8_t(255 * y / (c.h - 1));
                p[2] = uint8_t((x * 7 / c.w + y * 5 / c.h) % 2 ? 220 + (seed >> 29) : 20 + (seed >> 29));
            }
        CVPixelBufferUnlockBaseAddress(pixels, 0);
        manager->setMaxVideoSize(c.max);
        manager->setAspectFillToMaxVideoSize(c.fill);
        auto targetBytes = [&] {
            manager->ciImageFromProcessSampleBuffer(sample, true);
            std::lock_guard<std::mutex> lock(recorder->mutex);
            const IplImage* t = recorder->written.back();
            std::vector<uint8_t> bytes;
            for (int y = 0; y < t->height; ++y)
                bytes.insert(bytes.end(), t->imageData + size_t(y) * size_t(t->widthStep),
                             t->imageData + size_t(y) * size_t(t->widthStep) + size_t(t->width) * 4);
            return bytes;
        };
        const std::vector<uint8_t> direct = targetBytes();
        // A block that hands back the image it got changes nothing, so the bytes route stays.
        manager->setCiPreprocessBlock([](const CIImageRef& image) { return image; });
        EXPECT_EQ(targetBytes(), direct);
        // One that gives another image (here the same picture) is rendered by the context.
        manager->setCiPreprocessBlock(
            [](const CIImageRef& image) { return image->imageByCroppingToRect(image->extent()); });
        const std::vector<uint8_t> rendered = targetBytes();
        manager->setCiPreprocessBlock(nullptr);
        ASSERT_EQ(direct.size(), rendered.size());
        ASSERT_FALSE(direct.empty());
        int worst = 0;
        double sum = 0;
        for (size_t i = 0; i < direct.size(); ++i) {
            const int d = std::abs(int(direct[i]) - int(rendered[i]));
            worst = std::max(worst, d);
            sum += d;
        }
        // Rounding apart (a sample half a pixel off differs by tens of levels at the edges).
        EXPECT_LE(worst, 2);
        EXPECT_LT(sum / double(direct.size()), 0.25);
    }
}

TEST_F(SessionManagerTest, ALentRingSlotTakesTheFrameAndOwnTargetsStayValidWhileRead) {
    manager->setMaxVideoSize({64, 48});
    IplImage* slot = cvCreateImage(cvSize(64, 48), IPL_DEPTH_8U, 4);
    recorder->lend = slot;
    manager->cvProcessSampleBuffer(frame(64, 48, 7));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], slot);
    EXPECT_EQ(lastOwner, nullptr);
    EXPECT_EQ(uint8_t(slot->imageData[2]), 7);  // rendered into the slot
    EXPECT_EQ(recorder->written.back(), slot);
    recorder->lend = nullptr;

    // A render still holding frame 1 keeps its target out of use: later frames go elsewhere. The
    // camera's frames are larger than asked here, so they are scaled into own targets.
    manager->cvProcessSampleBuffer(frame(128, 96, 1));
    IplImage* held = frames.back();
    auto lease = lastOwner;
    ASSERT_TRUE(lease);
    EXPECT_NE(held, slot);
    for (uint8_t tag = 2; tag < 6; ++tag) {
        manager->cvProcessSampleBuffer(frame(128, 96, tag));
        EXPECT_NE(frames.back(), held);
        EXPECT_EQ(uint8_t(held->imageData[2]), 1);
    }
    EXPECT_EQ(manager->ownTargetCount(), 3u);  // two that alternate, and the one held
    lease.reset();
    std::vector<IplImage*> seen;
    for (uint8_t tag = 6; tag < 9; ++tag) {
        manager->cvProcessSampleBuffer(frame(128, 96, tag));
        seen.push_back(frames.back());
    }
    EXPECT_EQ(manager->ownTargetCount(), 3u);  // released targets are reused, none added
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), held) != seen.end());
    cvReleaseImage(&slot);
}

TEST_F(SessionManagerTest, ACameraFrameOfTheAskedSizeIsTheTargetItselfHeldWhileRead) {
    manager->setMaxVideoSize({64, 48});
    const CMSampleBufferRef first = frame(64, 48, 3);
    const CVPixelBufferRef pixels = CMSampleBufferGetImageBuffer(first);
    const long unheld = pixels.use_count();
    manager->cvProcessSampleBuffer(first);
    ASSERT_EQ(frames.size(), 1u);
    IplImage* target = frames.back();
    CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    EXPECT_EQ(target->imageData, static_cast<char*>(CVPixelBufferGetBaseAddress(pixels)));  // not copied
    EXPECT_EQ(size_t(target->widthStep), CVPixelBufferGetBytesPerRow(pixels));
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    const auto* p = reinterpret_cast<const uint8_t*>(target->imageData) + 7 * target->widthStep + 5 * 4;
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(p[1], 7);
    EXPECT_EQ(p[2], 3);
    EXPECT_EQ(recorder->written.back(), target);
    EXPECT_EQ(manager->ownTargetCount(), 0u);

    // A render holding the frame keeps the camera's buffer; once let go, the buffer is free again.
    auto lease = lastOwner;
    ASSERT_TRUE(lease);
    manager->cvProcessSampleBuffer(frame(64, 48, 4));
    EXPECT_GT(pixels.use_count(), unheld);
    lease.reset();
    lastOwner.reset();
    EXPECT_EQ(pixels.use_count(), unheld);

    // A frame that a preprocess block changes, or a lent slot, is written into a target of its own.
    manager->setCiPreprocessBlock(
        [](const CIImageRef& image) { return image->imageByCroppingToRect(image->extent()); });
    const CMSampleBufferRef changed = frame(64, 48, 5);
    manager->cvProcessSampleBuffer(changed);
    manager->setCiPreprocessBlock(nullptr);
    CVPixelBufferLockBaseAddress(CMSampleBufferGetImageBuffer(changed), kCVPixelBufferLock_ReadOnly);
    EXPECT_NE(frames.back()->imageData,
              static_cast<char*>(CVPixelBufferGetBaseAddress(CMSampleBufferGetImageBuffer(changed))));
    CVPixelBufferUnlockBaseAddress(CMSampleBufferGetImageBuffer(changed), kCVPixelBufferLock_ReadOnly);
    EXPECT_EQ(uint8_t(frames.back()->imageData[7 * frames.back()->widthStep + 5 * 4 + 2]), 5);
    EXPECT_EQ(manager->ownTargetCount(), 2u);
}

TEST_F(SessionManagerTest, StartTwiceSwitchBackAndForthAndStillsOnBothCameras) {
    start(15);
    const auto firstInput = manager->activeCameraInput();
    EXPECT_FALSE(manager->isFrontCameraInput());
    ASSERT_TRUE(manager->switchCameras());
    EXPECT_TRUE(manager->isFrontCameraInput());
    EXPECT_EQ(recorder->switches.load(), 1);
    EXPECT_EQ(manager->captureSession()->inputs().size(), 1u);

    for (bool front : {true, false}) {
        std::mutex m;
        std::condition_variable cv;
        std::shared_ptr<UIImage> still;
        bool done = false;
        manager->captureStillImageWithCompletionHandler([&](const std::shared_ptr<UIImage>& image) {
            std::lock_guard<std::mutex> lock(m);
            still = image, done = true;
            cv.notify_all();
        });
        film(2);
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::duration<double>(wembletest::kWaitSeconds), [&] { return done; }));
        ASSERT_TRUE(still) << front;
        EXPECT_GT(still->size().width, 0);
        lock.unlock();
        if (front) {
            ASSERT_TRUE(manager->switchCameras());
        }
    }
    EXPECT_EQ(manager->activeCameraInput(), firstInput);
}

TEST_F(SessionManagerTest, AFailedStillIsReportedNotLeftHanging) {
    start(15);
    manager->stopCaptureSession();  // nothing to take a still from
    std::atomic<int> calls{0};
    std::shared_ptr<UIImage> still = UIImage::imageWithCGImage(nullptr);
    manager->captureStillImageWithCompletionHandler([&](const std::shared_ptr<UIImage>& image) {
        still = image;
        ++calls;
    });
    ASSERT_TRUE(waitUntil([&] { return calls.load() > 0; }));
    waitUntil([&] { return calls.load() > 1; }, 0.2);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(still);
}

TEST_F(SessionManagerTest, OneISOChangeGivesOneReportHoweverOftenTheCameraWasConfigured) {
    start(15);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(manager->configureActiveCameraInput());
    auto device = manager->activeCameraInput()->device();
    NSErrorPtr error;
    ASSERT_TRUE(device->lockForConfiguration(&error));
    const int before = recorder->isoReports;
    device->setExposureModeCustomWithDurationISO(CMTimeMake(1, 60), 400);
    device->unlockForConfiguration();
    EXPECT_EQ(recorder->isoReports - before, 1);
}

TEST_F(SessionManagerTest, AVanishingCameraEndsTheStreamCleanly) {
    start(15);
    film(4);
    EXPECT_EQ(frameCount(), 2u);
    auto device = manager->activeCameraInput()->device();
    unplug(device);
    film(6);
    EXPECT_FALSE(manager->sessionIsRunning());
    const size_t seen = frameCount();
    film(6);
    EXPECT_EQ(frameCount(), seen);
    // A camera that cannot be locked fails its configuration, and a switch keeps a camera.
    EXPECT_FALSE(manager->configureActiveCameraInput());
    manager->stopCaptureSession();
    EXPECT_FALSE(manager->sessionIsRunning());
}

TEST_F(SessionManagerTest, BackgroundPausesFramesWithoutStoppingTheSession) {
    start(15);
    manager->didEnterBackground();
    EXPECT_EQ(recorder->pauses.load(), 1);
    film(4);
    EXPECT_EQ(frameCount(), 0u);
    EXPECT_TRUE(manager->sessionIsRunning());
    manager->willEnterForeground();
    film(4);
    EXPECT_EQ(frameCount(), 2u);
    EXPECT_EQ(recorder->resumes.load(), 1);
}

}  // namespace
