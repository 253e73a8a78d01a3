// The live preview: newest frame wins, start is idempotent, a resize skips one
// draw, taps map to image points, stills are mirrored for the front camera,
// both drawing paths reach the window, and the whole live path — virtual
// camera, session, live line filter, Metal preview — draws a line drawing
// into an off-screen window under the manual clock.
#include "MQLineoFilterManager.h"
#include "MQVideoBufferFilterTestFilter.h"
#include "MQVideoCPUtoGPUTest1.h"
#include "MQVideoLineoFilter029.h"
#include "MQVideoSimulatedCameraInputReader.h"
#include "MQVideoView.h"
#include "PipelineTestSupport.h"
#include "WembleTestPhotos.h"

#include <AVFoundation/AVCaptureSession.h>
#include <CoreImage/CIContext.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIWindow.h>
#include <opencv2/core/core_c.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

namespace {

using pipeline_test::frame;

/// The red byte (the frame's tag) of an image's first pixel.
int tagOf(const CIImageRef& image) {
    uint8_t px[4] = {};
    const CGRect e = image->extent();
    CIContext::context()->render(image, px, 4, CGRectMake(e.origin.x, e.origin.y + e.size.height - 1, 1, 1),
                                 kCIFormatBGRA8);
    return px[2];
}

/// The BGRA pixels of a still.
std::vector<uint8_t> stillPixels(const std::shared_ptr<UIImage>& image) {
    auto ci = CIImage::imageWithUIImage(image);
    const CGSize s = ci->extent().size;
    std::vector<uint8_t> px(size_t(s.width * s.height * 4));
    CIContext::context()->render(ci, px.data(), ptrdiff_t(s.width * 4), ci->extent(), kCIFormatBGRA8);
    return px;
}

/// A wrapper that records the frames it renders and can hold the first render until released.
struct SlowWrapper : MQVideoAbstractFilterWrapper {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> rendered;
    bool hold = false, holding = false;
    CIImageRef processCIImage(const CIImageRef& image) override {
        std::unique_lock<std::mutex> lock(mutex);
        rendered.push_back(tagOf(image));
        if (hold) {
            holding = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::duration<double>(wembletest::kWaitSeconds), [&] { return !hold; });
            holding = false;
        }
        return image;
    }
};

/// A wrapper that counts the hooks relayed to it; `uses` is what it says it uses.
struct HookCounter : MQVideoAbstractFilterWrapper {
    explicit HookCounter(bool uses) : uses(uses) {}
    const bool uses;
    std::atomic<int> avPreprocessed{0}, ciPreprocessed{0}, events{0}, written{0};
    bool usesRawCapturePreprocess() const override { return uses; }
    bool usesSessionEvents() const override { return uses; }
    bool usesWrittenFrames() const override { return uses; }
    void preprocessRawCaptureAVImage(const std::shared_ptr<CVPixelBuffer>&, CGSize) override { ++avPreprocessed; }
    CIImageRef preprocessRawCaptureCIImage(const CIImageRef& image, CGSize) override {
        ++ciPreprocessed;
        return image;
    }
    void videoSessionDidBegin(MQVideoSessionManager*) override { ++events; }
    void videoSessionDidSwitchCamera(MQVideoSessionManager*) override { ++events; }
    void videoSessionWillPause(MQVideoSessionManager*) override { ++events; }
    void videoSessionWillResume(MQVideoSessionManager*) override { ++events; }
    void recordImage(IplImage*) override { ++written; }
};

struct TapRecorder : MQVideoViewDelegate {
    std::vector<CGPoint> points;
    bool respondsToHandleTapOnImage() const override { return true; }
    bool handleTapOnImage(UIGestureRecognizer*, CGPoint p, CGSize, MQVideoView*) override {
        points.push_back(p);
        return true;
    }
};

class VideoViewTest : public pipeline_test::CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 812));
        window->setRenderScale(1);
        session = std::make_shared<MQVideoSessionManager>();
        view = MQVideoView::make(window->bounds(), session);
        window->addSubview(view);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        session->stopCaptureSession();
        drain(session->outputQueue());
        view.reset();
        window.reset();
        session.reset();
        CameraFixture::TearDown();
    }
    /// The session as the main screen sets it up: CV pipeline, 30 raw frames thinned to 15.
    void configure(CGSize size = {1132, 750}) {
        session->setMaxVideoSize(size);
        session->setAlwaysRawCaptureAt30FPS(true);
        session->setPipelineMode(MQVideoSessionManager::kPipelineModeOpenCV);
        session->setFramesPerSecond(15);
        session->setCaptureSessionPreset(AVCaptureSessionPreset1280x720);
    }
    /// Frames from the test (not the camera) through the session's CV step.
    void feed(uint8_t tag, int w = 64, int h = 48) { session->cvProcessSampleBuffer(frame(w, h, tag)); }
    bool waitForDrawn(uint64_t n) {
        return waitUntil([&] { return view->drawnFrameCount() >= n; });
    }
    /// The shares of window pixels inside `rect` that are near black or near white, and near black.
    std::pair<double, double> inkAndPaperShare(CGRect rect) {
        size_t extreme = 0, dark = 0, all = 0;
        for (int y = int(rect.origin.y); y < int(rect.origin.y + rect.size.height); y += 3)
            for (int x = int(rect.origin.x); x < int(rect.origin.x + rect.size.width); x += 3) {
                const uint32_t c = window->renderedColorAtPoint(CGPointMake(x, y));
                const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
                const int lo = std::min({r, g, b}), hi = std::max({r, g, b});
                if (hi < 60 || lo > 200) ++extreme;
                if (hi < 60) ++dark;
                ++all;
            }
        return {all ? double(extreme) / double(all) : 0, all ? double(dark) / double(all) : 0};
    }
    void screenshot(const std::string& name) {
        if (const char* dir = std::getenv("WEMBLE_SCREENSHOT_DIR"))
            window->writeScreenshot(std::string(dir) + "/" + name + ".png");
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<MQVideoSessionManager> session;
    std::shared_ptr<MQVideoView> view;
};

TEST_F(VideoViewTest, TheNewestFrameWinsAndStartTwiceChangesNothing) {
    configure({64, 48});
    auto wrapper = std::make_shared<SlowWrapper>();
    view->setFilterWrapper(wrapper);
    view->start();
    drain(session->serialSessionQueue());
    EXPECT_EQ(view->previewDisplayMode(), MQVideoView::DisplayModeMetal);  // the default device has the shaders
    auto preview = view->previewView();
    const auto inputs = session->captureSession()->inputs();
    view->start();  // already running: nothing changes
    EXPECT_EQ(view->previewView(), preview);
    EXPECT_EQ(session->captureSession()->inputs(), inputs);

    wrapper->hold = true;
    feed(1);
    {
        std::unique_lock<std::mutex> lock(wrapper->mutex);
        ASSERT_TRUE(wrapper->cv.wait_for(lock, std::chrono::duration<double>(wembletest::kWaitSeconds),
                                         [&] { return wrapper->holding; }));
    }
    feed(2), feed(3), feed(4);  // three frames while frame 1 renders
    {
        std::lock_guard<std::mutex> lock(wrapper->mutex);
        wrapper->hold = false;
        wrapper->cv.notify_all();
    }
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(wrapper->mutex);
        return wrapper->rendered.size() >= 2;
    }));
    waitUntil([] { return false; }, 0.2);  // nothing else may follow
    std::lock_guard<std::mutex> lock(wrapper->mutex);
    EXPECT_EQ(wrapper->rendered, (std::vector<int>{1, 4}));
}

TEST_F(VideoViewTest, NoProcessedFramesNoRenders) {
    configure({64, 48});
    auto wrapper = std::make_shared<SlowWrapper>();
    view->setFilterWrapper(wrapper);
    view->start();
    view->setPreviewViewShowsProcessedFrames(false);
    feed(1);
    waitUntil([] { return false; }, 0.1);
    EXPECT_TRUE(wrapper->rendered.empty());
    EXPECT_EQ(view->drawnFrameCount(), 0u);
}

TEST_F(VideoViewTest, AResizeSkipsExactlyOneDraw) {
    configure({64, 48});
    view->start();
    auto mtk = std::static_pointer_cast<MTKView>(view->previewView());
    ASSERT_TRUE(mtk);
    feed(9);  // renders and draws: the drawable is not yet the frame's size
    ASSERT_TRUE(waitUntil([&] { return view->renderedFrameCount() == 1; }));
    EXPECT_EQ(view->drawnFrameCount(), 0u);
    waitUntil([&] { return mtk->drawableSize().width == 64; });  // the main queue resizes
    mtk->draw();
    EXPECT_EQ(view->drawnFrameCount(), 1u);
    EXPECT_EQ(mtk->drawableSize(), CGSizeMake(64, 48));
    // Placed to fit the view, centred: 375 wide → 375 × 281.25, made integral.
    waitUntil([&] { return mtk->frame().size.width == 375; });
    EXPECT_EQ(mtk->frame(), CGRectIntegral(CGRectMake(0, (812 - 281.25) / 2, 375, 281.25)));
    mtk->draw();
    EXPECT_EQ(view->drawnFrameCount(), 2u);
}

TEST_F(VideoViewTest, TapsMapToImagePoints) {
    auto recorder = std::make_shared<TapRecorder>();
    view->setVideoDelegate(recorder);
    EXPECT_EQ(view->pointRelativeToImageFromTouchPoint({10, 20}), CGPointMake(10, 20));  // no preview yet
    configure({1132, 750});
    view->start();
    session->cvProcessSampleBuffer(frame(1132, 750, 3));
    ASSERT_TRUE(waitUntil([&] { return view->renderedFrameCount() == 1; }));
    waitUntil([] { return false; }, 0.1);  // the draw's placement and resize land on the main queue
    auto preview = view->previewView();
    preview->setFrame(CGRectMake(0, 0, 375, 812));
    // The image fits the 375-wide view: scale 375/1132, height 248.45, top at (812 − 248.45) / 2.
    const double s = 375.0 / 1132, top = (812 - 750 * s) / 2;
    const std::pair<CGPoint, CGPoint> table[] = {
        {{375 / 2.0, 406}, {566, 375}},       // centre
        {{0, top}, {0, 0}},                   // top-left corner of the picture
        {{-20, 0}, {0, 0}},                   // above and left: clamped
        {{400, 900}, {1132, 750}},            // below and right: clamped
        {{375, top + 100 * s}, {1132, 100}},  // right edge
    };
    for (const auto& [touch, expected] : table) {
        const CGPoint q = view->pointRelativeToImageFromTouchPoint(touch);
        EXPECT_NEAR(q.x, expected.x, 0.01) << touch.x << "," << touch.y;
        EXPECT_NEAR(q.y, expected.y, 0.01) << touch.x << "," << touch.y;
    }
    window->tap(CGPointMake(375 / 2.0, 406));
    NSRunLoop::mainRunLoop()->runUntilIdle();
    ASSERT_EQ(recorder->points.size(), 1u);
    EXPECT_NEAR(recorder->points[0].x, 566, 0.5);
    // Turned a quarter: the image's long side runs down the view.
    view->rotatePreview(true);
    const CGSize v = view->previewView()->frame().size;
    const CGRect r = view->imageRectForPreviewViewForSize({1132, 750}, false);
    // The view's height runs along the image's width: s = min(vh / 1132, vw / 750).
    const double t = std::min(v.height / 1132, v.width / 750);
    EXPECT_NEAR(r.size.width, 1132 * t, 0.01);
    EXPECT_NEAR(r.size.height, 750 * t, 0.01);
    EXPECT_NEAR(r.origin.x, (v.height - 1132 * t) / 2, 0.01);
    EXPECT_NEAR(r.origin.y, (v.width - 750 * t) / 2, 0.01);
}

TEST_F(VideoViewTest, AFrontCameraStillIsMirrored) {
    configure({64, 48});
    auto wrapper = std::make_shared<SlowWrapper>();
    view->setFilterWrapper(wrapper);
    view->start();
    feed(5);
    ASSERT_TRUE(waitUntil([&] { return view->renderedFrameCount() == 1; }));
    auto back = view->lastProcessedImageAsUIImage();
    ASSERT_TRUE(session->switchCameras());
    ASSERT_TRUE(session->isFrontCameraInput());
    auto front = view->lastProcessedImageAsUIImage();
    ASSERT_TRUE(back && front);
    ASSERT_EQ(back->size(), front->size());
    const auto b = stillPixels(back), f = stillPixels(front);
    const int w = int(back->size().width), h = int(back->size().height);
    bool differs = false, acrossX = true, acrossY = true;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint8_t fb = f[size_t((y * w + x) * 4 + c)];
                differs |= fb != b[size_t((y * w + x) * 4 + c)];
                acrossX &= fb == b[size_t((y * w + (w - 1 - x)) * 4 + c)];
                acrossY &= fb == b[size_t(((h - 1 - y) * w + x) * 4 + c)];
            }
    EXPECT_TRUE(differs);
    EXPECT_TRUE(acrossX || acrossY);  // the same still, mirrored
}

// The two plain wrappers, driven by camera frames through the session's CV step and the
// preview's CI step: one hands the frames on untouched; the other records them into its
// ring while the preview shows them toned grey. Frames filmed from a clip enlarged twice are
// recorded, and copied from the screen, saying so.
TEST_F(VideoViewTest, ThePlainWrappersRunThroughThePreview) {
    configure({64, 48});
    auto plain = std::make_shared<MQVideoCPUtoGPUTest1>();
    view->setFilterWrapper(plain);
    view->start();
    feed(90);
    ASSERT_TRUE(waitUntil([&] { return view->renderedFrameCount() == 1; }));
    auto still = view->lastProcessedImageAsUIImage();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->size().width * still->size().height, 64 * 48);
    auto px = stillPixels(still);
    std::set<int> blues;
    for (size_t i = 0; i < px.size(); i += 4) {
        ASSERT_EQ(px[i + 2], 90) << "the camera's red, untouched, at " << i / 4;
        blues.insert(px[i]);
    }
    EXPECT_EQ(blues.size(), 64u) << "every column as filmed";

    IplImage* format = cvCreateImageHeader(cvSize(64, 48), IPL_DEPTH_8U, 4);
    auto toned = std::make_shared<MQVideoBufferFilterTestFilter>(format, 15, 2.0);
    cvReleaseImageHeader(&format);
    view->setFilterWrapper(toned);
    toned->startRecording();
    for (uint8_t tag : {200, 201, 202}) {
        const uint64_t want = view->renderedFrameCount() + 1;
        const CMSampleBufferRef sample = frame(64, 48, tag);
        CVBufferSetAttachment(CMSampleBufferGetImageBuffer(sample), kWMImageBufferSourceEnlargementKey, 2);
        session->cvProcessSampleBuffer(sample);
        ASSERT_TRUE(waitUntil([&] { return view->renderedFrameCount() >= want; }));
    }
    toned->stopRecording();
    EXPECT_TRUE(waitUntil([&] {
        auto shown = view->copyOfShownFrame();
        return shown && shown->sourceEnlargement() == 2;
    })) << "the picture on screen, copied for a photo";
    px = stillPixels(view->lastProcessedImageAsUIImage());
    int lo = 255, hi = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        ASSERT_LE(std::abs(px[i] - px[i + 1]), 2) << i / 4;
        ASSERT_LE(std::abs(px[i + 1] - px[i + 2]), 2) << i / 4;
        lo = std::min(lo, int(px[i + 1])), hi = std::max(hi, int(px[i + 1]));
    }
    EXPECT_GT(hi - lo, 10) << "toned, not flattened";
    // The ring kept the camera's own pixels of the recording (the newest two are dropped on stop).
    auto ring = toned->recordingVideoBuffer()->preProcessedVideoBuffer();
    ASSERT_EQ(ring->lastFrame(), 0) << "three frames, two of them still in progress";
    IplImage* kept = ring->frameAtIndex(0)->frameAsImageCV();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 64);
    EXPECT_EQ(uint8_t(kept->imageData[2]), 200) << "the first frame, uncoloured";
    EXPECT_EQ(ring->frameAtIndex(0)->sourceEnlargement(), 2);
}

// A frame reaches the wrapper's render through only the hooks the wrapper uses: one that uses
// none is not called before the hand-off (nor on the session's events), and one that does is.
TEST_F(VideoViewTest, OnlyTheHooksAWrapperUsesAreRelayed) {
    configure({64, 48});
    view->start();
    for (bool uses : {false, true}) {
        SCOPED_TRACE(uses ? "uses its hooks" : "uses none");
        auto wrapper = std::make_shared<HookCounter>(uses);
        view->setFilterWrapper(wrapper);
        const uint64_t before = view->renderedFrameCount();
        feed(7);
        ASSERT_TRUE(waitUntil([&] { return view->renderedFrameCount() > before; }));
        view->pause();
        view->resume();
        view->videoSessionDidSwitchCamera(session.get());
        EXPECT_EQ(wrapper->avPreprocessed > 0, uses);
        EXPECT_EQ(wrapper->ciPreprocessed > 0, uses);
        EXPECT_EQ(wrapper->events > 0, uses);
        EXPECT_EQ(wrapper->written > 0, uses);
    }
}

TEST_F(VideoViewTest, TheOpenGLPathDrawsIntoTheWindowToo) {
    configure({64, 48});
    view->setPreviewDisplayMode(MQVideoView::DisplayModeOpenGL);
    view->setBackgroundColor(UIColor::blackColor());
    view->start();
    ASSERT_EQ(view->previewDisplayMode(), MQVideoView::DisplayModeOpenGL);
    feed(200);
    ASSERT_TRUE(waitForDrawn(1));
    waitUntil([] { return false; }, 0.05);
    window->layoutAndDisplay();
    screenshot("preview-gl");
    // The frame (blue = x, green = y, red = 200) is drawn across the view's width.
    int tagged = 0;
    for (int y = 0; y < 812; y += 4)
        if (std::abs(int((window->renderedColorAtPoint(CGPointMake(10, y)) >> 16) & 255) - 200) <= 3) ++tagged;
    EXPECT_GT(tagged, 40);
}

TEST_F(VideoViewTest, TheLivePathDrawsALineDrawingIntoTheWindow) {
    const auto home = std::filesystem::temp_directory_path() / ("video-view-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    NSUserDefaults::resetStandardForTesting(home.string());
    // The camera films a photograph (a scene with detail to draw; the camera shows the middle
    // of it, upright), written as a movie by the app's own writer.
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg");
    auto photo = UIImage::imageWithContentsOfFile(wembletest::photoPath("leuvenB.jpg"));
    ASSERT_TRUE(photo);
    std::atomic<bool> written{false};
    std::string movie;
    auto writer = std::make_shared<MQVideoSimulatedCameraInputReader>();
    writer->writeImagesAsMovie({photo, photo}, (home / "scene.mp4").string(), {960, 720},
                               [&](const std::string& path, NSErrorPtr) {
                                   movie = path;
                                   written = true;
                               });
    ASSERT_TRUE(waitUntil([&] { return written.load(); }));
    ASSERT_FALSE(movie.empty());
    AVCaptureSettings::setVirtualCameraClipForTesting(movie);
    MQLineoFilterManager manager;  // the app's live filter with its styles
    auto filter = manager.filterWrapper();
    filter->useFilterName("SALT");  // black ink on white paper
    configure({1132, 750});
    view->setFilterWrapper(filter);
    view->start();
    drain(session->serialSessionQueue());
    ASSERT_TRUE(session->sessionIsRunning());
    // 15 processed frames a second from 30 raw ones; the first draw sizes the drawable.
    for (int i = 0; i < 60 && view->drawnFrameCount() < 2; ++i) {
        ProcessClock::advance(1.0 / 30);
        drain(session->outputQueue());
        waitUntil([&] { return view->renderedFrameCount() * 2 >= session->rawFrameCount() - 1; }, 5);
    }
    ASSERT_GE(view->drawnFrameCount(), 2u);
    waitUntil([] { return false; }, 0.05);  // the preview's frame is placed on the main queue
    window->layoutAndDisplay();
    screenshot("preview-live-salt");
    const CGRect shown = view->previewView()->frame();
    EXPECT_NEAR(shown.size.width, 375, 1);
    EXPECT_NEAR(shown.size.height, 375.0 * 750 / 1132, 2);  // made integral
    // A drawing in black and white, not the camera's colours.
    const auto [extreme, ink] = inkAndPaperShare(CGRectInset(shown, 20, 20));
    EXPECT_GT(extreme, 0.9);
    EXPECT_GT(ink, 0.02);  // lines and shadows, not an empty sheet
    EXPECT_EQ(session->finalVideoSizePoints(), CGSizeMake(1132, 750));
    std::filesystem::remove_all(home);
}

}  // namespace
