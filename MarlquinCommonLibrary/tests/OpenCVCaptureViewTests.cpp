// The camera view over the virtual camera under the manual clock: frames to
// the delegate at the camera's size or the custom size, what the delegate
// returns on the layer, stills, the point-of-interest mapping, the one-way
// preview turn and the alert of a failed device lock.
#include "MarlquinOpenCVVideoCaptureView.h"

#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVCaptureSettings.h>
#include <AVFoundation/AVCaptureOutput.h>
#include <AVFoundation/AVCaptureSession.h>
#include <Dispatch/Dispatch.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIViewController.h>
#include <UIKit/UIWindow.h>

#include <opencv2/core/core_c.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// Stands in for the application's delegate: notes what the view hands over and answers as the test
// has chosen. The mutex is there because frames are handled on the video output's callback queue
// while the test runs on the main thread. Tests change header and answer between calls of film(),
// after drain() has waited for that queue.
struct FrameRecorder : MarlquinOpenCVVideoCaptureDelegate {
    std::mutex mutex;
    std::vector<CGSize> told;
    std::vector<CvSize> frames;
    std::vector<int> channels;
    std::vector<bool> wasCameraFrame;
    IplImage* header = nullptr;  // the view's frame header, seen from inside the call
    // Same hands back the frame it was given, NewGray a fresh one-channel image, Nothing a null
    // pointer.
    enum class Answer { Same, NewGray, Nothing } answer = Answer::Same;

    void setFrameBufferSize(CGSize size) override {
        std::lock_guard<std::mutex> lock(mutex);
        told.push_back(size);
    }
    IplImage* processFrameBuffer(IplImage* frame) override {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(cvGetSize(frame));
        channels.push_back(frame->nChannels);
        // Compares addresses, not pixels. header is null until the test sets it after the first
        // frame, so entry 0 is false and says nothing; the check counts from the second frame on.
        wasCameraFrame.push_back(frame == header);
        // Comes after the recording, so a frame answered with null still counts as delivered.
        if (answer == Answer::Nothing) return nullptr;
        if (answer == Answer::NewGray) {
            IplImage* gray = cvCreateImage(cvGetSize(frame), IPL_DEPTH_8U, 1);
            cvSet(gray, cvScalarAll(200));
            return gray;  // the view releases it
        }
        return frame;
    }
    // Locks as the callbacks do, because the vector may grow while the test asks for its size.
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }
};

struct StillRecorder : MarlquinOpenCVPhotoCaptureDelegate {
    std::atomic<int> calls{0};
    NSData jpeg;
    void stillImageDataCaptured(const NSData& data) override {
        // The data is stored before the counter goes up, so a thread that sees the new count also
        // sees the finished JPEG. Swapping the two lines would let a test read jpeg too early.
        jpeg = data;
        ++calls;
    }
};

class CaptureViewTest : public ::testing::Test {
protected:
    // The camera, authorisation and clock overrides are global and have to be in place before the
    // view is made. No session exists yet: each test calls initCapture() itself. The 320 x 240
    // frame is the one the mapping test calculates with.
    void SetUp() override {
        AVCaptureSettings::setCameraForTesting("virtual");
        AVCaptureSettings::setVirtualCameraClipForTesting("");
        AVCaptureSettings::setAuthorizationForTesting(std::nullopt);
        ProcessClock::useManualClock();
        view = MarlquinOpenCVVideoCaptureView::make(CGRectMake(0, 0, 320, 240));
        recorder = std::make_shared<FrameRecorder>();
        view->setVideoCaptureDelegate(recorder);
    }
    // The order matters. Stopping first keeps new frames from arriving, drain() then lets
    // callbacks already queued finish while the view still exists, and run loop work left behind
    // is dropped before the global overrides are reset for the next test.
    void TearDown() override {
        view->stopRunning();
        drain();
        view.reset();
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
        AVCaptureSettings::resetForTesting();
        ProcessClock::useSystemClock();
    }
    // An empty block sent with dispatch_sync returns after the blocks queued ahead of it on the
    // serial callback queue have finished. It must not be called from that queue, where it would
    // deadlock. Without a session there is nothing to wait for.
    void drain() {
        if (!view->session()) return;
        for (const auto& output : view->session()->outputs())
            if (auto video = std::dynamic_pointer_cast<AVCaptureVideoDataOutput>(output))
                dispatch_sync(video->sampleBufferCallbackQueue(), [] {});
    }
    /// The camera makes `n` frames; each is handled before the next.
    void film(int n) {
        // Each step advances the clock by one frame time at 30 frames per second. The main run
        // loop runs once, after the last frame, so work the view posts to the main thread is done
        // when film() returns.
        for (int i = 0; i < n; ++i) {
            ProcessClock::advance(1.0 / 30);
            drain();
        }
        NSRunLoop::mainRunLoop()->runUntilIdle();
    }
    // Gives the main run loop up to 500 short turns and tests the condition once more at the end.
    // A timeout is reported by the return value and does not fail the test by itself.
    static bool waitUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 500; ++i)
            if (NSRunLoop::mainRunLoop()->runUntilCondition(condition, 0.02)) return true;
        return condition();
    }

    std::shared_ptr<MarlquinOpenCVVideoCaptureView> view;
    std::shared_ptr<FrameRecorder> recorder;
};

TEST_F(CaptureViewTest, FramesReachTheDelegateAtTheCameraOrCustomSizeAndItsAnswerIsShown) {
    EXPECT_EQ(view->deviceCameraPosition(), AVCaptureDevicePositionBack);
    EXPECT_EQ(view->deviceCapturePreset(), AVCaptureSessionPresetPhoto);
    EXPECT_FALSE(view->session()) << "no session before initCapture";
    ASSERT_TRUE(view->initCapture());
    ASSERT_TRUE(view->session()->isRunning());
    const CGSize camera = view->session()->outputDimensions();
    ASSERT_GT(camera.width, 0);

    // 0 × 0: the camera frame itself, at the camera's size, shown on the layer.
    film(1);
    ASSERT_EQ(recorder->count(), 1u);
    // The first frame is there to obtain the view's frame header; the second can then be
    // recognised by its address, which works because the view uses the same header again.
    recorder->header = view->lastFrameCV();
    film(1);
    ASSERT_EQ(recorder->count(), 2u);
    EXPECT_TRUE(recorder->wasCameraFrame[1]);
    EXPECT_EQ(recorder->told[1].width, camera.width);
    EXPECT_EQ(recorder->told[1].height, camera.height);
    EXPECT_EQ(recorder->frames[1].width, int(camera.width));
    EXPECT_EQ(recorder->channels[1], 4);
    ASSERT_TRUE(view->lastFrame());
    ASSERT_TRUE(view->layer()->contents());
    EXPECT_EQ(view->layer()->contents()->width, size_t(camera.width));
    EXPECT_EQ(view->layer()->contentsGravity(), kCAGravityResizeAspect);

    // 320 × 240: the delegate is told so and gets a 4-channel image of that size.
    view->setCustomBufferSize({320, 240});
    film(1);
    ASSERT_EQ(recorder->count(), 3u);
    // With a custom size the delegate gets a different image from the camera's own header, so it
    // must be a scaled one.
    EXPECT_FALSE(recorder->wasCameraFrame[2]);
    EXPECT_EQ(recorder->told[2].width, 320);
    EXPECT_EQ(recorder->told[2].height, 240);
    EXPECT_EQ(recorder->frames[2].width, 320);
    EXPECT_EQ(recorder->frames[2].height, 240);
    EXPECT_EQ(recorder->channels[2], 4);
    EXPECT_EQ(view->layer()->contents()->width, 320u);

    // A new one-channel answer is shown (and released by the view); NULL clears the layer.
    recorder->answer = FrameRecorder::Answer::NewGray;
    film(1);
    // The layer needs four channels or grey alike to end up as an image: a one-channel answer must
    // be shown at the delegate's size, still 320 wide.
    ASSERT_TRUE(view->lastFrame());
    EXPECT_EQ(view->lastFrame()->size().width, 320);
    recorder->answer = FrameRecorder::Answer::Nothing;
    film(1);
    EXPECT_FALSE(view->lastFrame());
    EXPECT_FALSE(view->layer()->contents());

    // Stopped: no more frames; started again: they come back.
    view->stopRunning();
    EXPECT_FALSE(view->session()->isRunning());
    // The count is taken after the stop; the clock then moves on by two frames, and the number
    // must stay the same.
    const size_t seen = recorder->count();
    film(2);
    EXPECT_EQ(recorder->count(), seen);
    view->startRunning();
    film(2);
    // More than before is enough here: how many of the two steps yield a frame right after a
    // restart is left open.
    EXPECT_GT(recorder->count(), seen);
}

TEST_F(CaptureViewTest, OneStillAtATimeWithItsJpegForThePhotoDelegate) {
    auto still = std::make_shared<StillRecorder>();
    MarlquinOpenCVFilterSource base;
    EXPECT_FALSE(base.captureFrame(still)) << "the abstract source takes no stills";
    EXPECT_FALSE(view->captureFrame(still)) << "no session yet";
    ASSERT_TRUE(view->initCapture());
    film(1);

    ASSERT_TRUE(view->captureFrame(still));
    EXPECT_TRUE(view->captureIsInProgress());
    EXPECT_FALSE(view->captureFrame(still)) << "a second one while the first runs";
    // A still needs both camera frames and main run loop turns to finish, so each round supplies
    // both. The limit of 10 ends the loop if the still does not arrive, and the count below then
    // fails.
    for (int i = 0; i < 10 && still->calls.load() == 0; ++i) {
        film(1);
        waitUntil([&] { return !view->captureIsInProgress(); });
    }
    ASSERT_EQ(still->calls.load(), 1);
    // Fatal, so that the two byte checks do not read past the end of short data. FF D8 is the
    // marker that starts a JPEG.
    ASSERT_GT(still->jpeg.size(), 4u);
    EXPECT_EQ(still->jpeg[0], 0xFF);
    EXPECT_EQ(still->jpeg[1], 0xD8);
    EXPECT_FALSE(view->captureIsInProgress());
    EXPECT_TRUE(view->captureFrame(still)) << "the next one can start after completion";
    for (int i = 0; i < 10 && still->calls.load() == 1; ++i) {
        film(1);
        waitUntil([&] { return !view->captureIsInProgress(); });
    }
    EXPECT_EQ(still->calls.load(), 2);
}

TEST_F(CaptureViewTest, ViewPointsMapToPointsOfInterestAndThePreviewTurnsOnce) {
    ASSERT_TRUE(view->initCapture());
    const CGRect aperture = view->cleanAperture();
    EXPECT_EQ(aperture.origin.x, 0);
    ASSERT_GT(aperture.size.width, 0);
    const double aw = aperture.size.width, ah = aperture.size.height;

    // A view 320 × 240 (wider than ah / aw): s = aw × fw / ah.
    const double s = aw * 320 / ah;
    struct Case {
        CGPoint in, out;
    } cases[] = {
        {{0, 0}, {(s - 240) / 2 / s, 1}},
        {{320, 240}, {(240 + (s - 240) / 2) / s, 0}},
        {{160, 120}, {0.5, 0.5}},
    };
    for (const Case& c : cases) {
        const CGPoint p = view->convertToPointOfInterestFromViewCoordinates(c.in);
        EXPECT_NEAR(p.x, c.out.x, 1e-9) << c.in.x << "," << c.in.y;
        EXPECT_NEAR(p.y, c.out.y, 1e-9) << c.in.x << "," << c.in.y;
    }
    // A tall view: s = ah × fh / aw.
    view->setFrame(CGRectMake(0, 0, 100, 400));
    // Here the sides are cut instead. With a 4:3 aperture t = 300, of which 100 are visible, so
    // the left edge gives y = 1 - 100 / 300 = 0.667, and 200 of 400 down gives x = 0.5.
    const double t = ah * 400 / aw;
    const CGPoint p = view->convertToPointOfInterestFromViewCoordinates({0, 200});
    EXPECT_NEAR(p.x, 0.5, 1e-9);
    EXPECT_NEAR(p.y, 1 - ((t - 100) / 2) / t, 1e-9);

    view->setFrame(CGRectMake(0, 0, 320, 240));
    // Called twice on purpose: the second call must neither swap the bounds back nor add another
    // quarter turn.
    view->rotatePreview();
    view->rotatePreview();
    EXPECT_TRUE(view->previewIsRotated());
    EXPECT_EQ(view->bounds().size.width, 240);
    EXPECT_EQ(view->bounds().size.height, 320);
    EXPECT_TRUE(
        CATransform3DEqualToTransform(view->layer()->transform(), CATransform3DMakeRotation(M_PI / 2, 0, 0, 1)));
    // Turned: x with y and the frame's sides swap first (240 × 320, narrower than the aperture).
    ASSERT_EQ(view->frame().size.width, 320);
    const CGPoint q = view->convertToPointOfInterestFromViewCoordinates({60, 120});
    // Makes sure the formula below applies. If the turned view were wider than the aperture, the
    // cut would fall on the other axis and r would be the wrong scale.
    ASSERT_LE(240.0 / 320, ah / aw);
    const double r = ah * 320 / aw;
    EXPECT_NEAR(q.x, 60.0 / 320, 1e-9);  // (x, y) = (120, 60) after the swap
    EXPECT_NEAR(q.y, 1 - (120 + (r - 240) / 2) / r, 1e-9);

    // A focus tap reaches the camera as a point of interest in auto-focus mode.
    view->focusPreviewViewPoint({60, 120});
    EXPECT_EQ(view->device()->focusMode(), AVCaptureFocusModeAutoFocus);
    EXPECT_NEAR(view->device()->focusPointOfInterest().x, q.x, 1e-9);
    EXPECT_NEAR(view->device()->exposurePointOfInterest().y, q.y, 1e-9);
}

TEST_F(CaptureViewTest, AFailedDeviceLockShowsTheAlert) {
    // The alert is presented on the window's root view controller, so a visible window has to
    // exist before the lock fails.
    auto window = UIWindow::make();
    window->setFrame(CGRectMake(0, 0, 375, 812));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    ASSERT_TRUE(view->initCapture());
    EXPECT_EQ(view->device()->focusMode(), AVCaptureFocusModeContinuousAutoFocus);
    EXPECT_EQ(view->device()->exposureMode(), AVCaptureExposureModeContinuousAutoExposure);

    // Access is withdrawn after initCapture() has succeeded, so the session and device exist and
    // the failure arises when the focus mode is set.
    AVCaptureSettings::setAuthorizationForTesting(AVAuthorizationStatusDenied);
    view->setFocusMode(AVCaptureFocusModeLocked);
    // Runs pending main thread work before the test looks for the alert.
    NSRunLoop::mainRunLoop()->runUntilIdle();
    auto alert = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Device Configuration Lock Failure");
    EXPECT_EQ(alert->message(), "Camera access is not authorised.");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
    EXPECT_EQ(view->device()->focusMode(), AVCaptureFocusModeContinuousAutoFocus) << "unchanged";
    // Dismissed without animation so that no presented alert is left behind for the tear-down.
    root->dismissViewControllerAnimated(false);
}

}  // namespace
