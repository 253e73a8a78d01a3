// Capture on the virtual camera under the manual clock: frames at the set
// rate, late frames dropped, a camera that vanishes, device configuration,
// authorisation and JPEG stills.

#include <AVFoundation/AVAudioRecorder.h>
#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVCaptureSettings.h>
#include <AVFoundation/AVCaptureOutput.h>
#include <AVFoundation/AVCaptureSession.h>
#include <AVFoundation/AVMediaFormat.h>
#include <Foundation/NSException.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/ProcessClock.h>

#include "../TestMedia.h"
#include "../TestMovies.h"
#include "MediaEngine.h"
#include "capture/CaptureBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

namespace {

constexpr auto kWait = std::chrono::seconds(10);  // wall-time guard for work on other queues

// Collects what the video output delivers and drops. The callbacks run on the output's queue while
// the test waits on its own thread, so the mutex guards the lists and flags, and the condition
// variable announces each change. It can also play a slow consumer by sitting on its first frame.
struct Recorder : AVCaptureVideoDataOutputSampleBufferDelegate {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<CMSampleBufferRef> frames;
    std::vector<std::pair<double, std::string>> drops;  // time, reason
    // A test sets holdFirst before the session starts. The flag held limits the wait to one frame,
    // and released ends it.
    bool holdFirst = false, held = false, released = false;

    void captureOutputDidOutputSampleBuffer(AVCaptureOutput*, const CMSampleBufferRef& sample,
                                            AVCaptureConnection*) override {
        std::unique_lock<std::mutex> lock(mutex);
        frames.push_back(sample);
        // The frame is stored and announced before the hold, so waitFor(1) can return while this
        // callback is still busy with it.
        cv.notify_all();
        if (holdFirst && !held) {
            held = true;
            // Waiting gives up the mutex, so the test can read the lists and call release()
            // meanwhile. After kWait the callback goes on by itself, so a failed test does not
            // hang here.
            cv.wait_for(lock, kWait, [&] { return released; });
        }
    }
    void captureOutputDidDropSampleBuffer(AVCaptureOutput*, const CMSampleBufferRef& sample,
                                          AVCaptureConnection*) override {
        std::lock_guard<std::mutex> lock(mutex);
        // A drop without a reason attached is stored with an empty reason, which then fails the
        // comparison in the test instead of being lost.
        drops.emplace_back(CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(sample)),
                           CMGetAttachment(sample, kCMSampleBufferAttachmentKey_DroppedFrameReason).value_or(""));
        cv.notify_all();
    }
    // Both counts are minimums: more frames or drops than asked for also satisfy it. Tests that
    // need an exact number check the size afterwards. False means that kWait of real time ran out.
    bool waitFor(size_t frameCount, size_t dropCount = 0) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, kWait, [&] { return frames.size() >= frameCount && drops.size() >= dropCount; });
    }
    /// Waits for the frame taken at `time` (or a later one).
    bool waitForTime(double time) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, kWait, [&] {
            return !frames.empty() &&
                   CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(frames.back())) >= time - 1e-4;
        });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        cv.notify_all();
    }
    // Returns a copy made under the lock, so the caller can go through it while frames still
    // arrive.
    std::vector<double> times() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<double> t;
        for (auto& f : frames) t.push_back(CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(f)));
        return t;
    }
};

// Averages blue, green and red on the 0 to 255 scale and leaves out alpha, which would lift every
// result if it were opaque. The buffer must hold four bytes a pixel. The stride is used for each
// row, since rows may be padded.
double meanBrightness(const CVPixelBufferRef& pixels) {
    CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(pixels));
    size_t stride = CVPixelBufferGetBytesPerRow(pixels), w = CVPixelBufferGetWidth(pixels),
           h = CVPixelBufferGetHeight(pixels);
    double sum = 0;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) sum += base[y * stride + x * 4 + c];
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    return sum / double(w * h * 3);
}

// Without the environment variable the path is relative, so the tests must then run from the
// source directory.
std::string clipPath() {
    const char* source = std::getenv("WEMBLE_SOURCE_DIR");
    return std::string(source ? source : ".") + "/app/Resources/Camera/VirtualCamera.mp4";
}

// Puts every test on the virtual camera with the default clip and a manual clock, so frames fall
// due when the test moves time by ProcessClock::advance. Delivery still happens on another queue,
// which is why an advance is usually followed by a wait on the recorder. Tests that run several
// cases call startSession again, which replaces camera, session and outputs.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        AVCaptureSettings::setCameraForTesting("virtual");
        AVCaptureSettings::setVirtualCameraClipForTesting(clipPath());
        // No override: the authorisation test sets its own states from here.
        AVCaptureSettings::setAuthorizationForTesting(std::nullopt);
        capture::resetDevicesForTesting();
        AVCaptureDevice::resetAuthorizationForTesting();
        ProcessClock::useManualClock();
    }
    void TearDown() override {
        // Some tests never start a session, hence the check. Stopping comes before the devices and
        // the clock are put back, so nothing is filming while they change under it.
        if (session) session->stopRunning();
        session.reset();
        capture::resetDevicesForTesting();
        ProcessClock::useSystemClock();
        AVCaptureSettings::resetForTesting();
    }

    /// A session on the back camera with a video data output at `fps`.
    void startSession(const char* preset, double fps = 15) {
        // The assertions here leave only this helper when they fail, not the calling test. A
        // caller that must stop as well needs ASSERT_NO_FATAL_FAILURE around the call, as
        // filmScene's callers have.
        camera = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
        ASSERT_TRUE(camera);
        session = AVCaptureSession::make();
        session->setSessionPreset(preset);
        NSErrorPtr error;
        auto input = AVCaptureDeviceInput::deviceInputWithDevice(camera, &error);
        // The message is evaluated only when the assertion fails, so error is not touched when the
        // input was made.
        ASSERT_TRUE(input) << error->localizedDescription;
        ASSERT_TRUE(session->canAddInput(input));
        session->addInput(input);
        output = AVCaptureVideoDataOutput::make();
        // A null attribute makes a serial queue, so callbacks come one at a time and off the
        // test's thread. A delegate that holds a frame therefore blocks the ones behind it, which
        // the slow consumer test depends on.
        output->setSampleBufferDelegate(recorder, dispatch_queue_create("capture.test.output", nullptr));
        ASSERT_TRUE(session->canAddOutput(output));
        session->addOutput(output);
        // Every session gets a still output too, so tests can take stills beside the video without
        // setting up anything more.
        still = AVCaptureStillImageOutput::make();
        session->addOutput(still);
        ASSERT_TRUE(camera->lockForConfiguration(&error));
        // Equal shortest and longest durations pin the rate: 15 gives 1/15 s for both. The rate is
        // cut to a whole number, so 29.97 would become 29. Both setters need the configuration
        // lock taken above.
        camera->setActiveVideoMinFrameDuration(CMTimeMake(1, int32_t(fps)));
        camera->setActiveVideoMaxFrameDuration(CMTimeMake(1, int32_t(fps)));
        camera->unlockForConfiguration();
        session->startRunning();
        ASSERT_TRUE(session->isRunning());
    }

    /// The virtual camera films a 320 × 240 test scene of `frames` frames, written into `dir`
    /// (drawTestFrame's background: blue rising left to right, green top to bottom).
    void filmScene(const TempDir& dir, int frames) {
        // The clip lives in the caller's directory, which must last as long as a camera reads it.
        // At the recipe's 30 frames a second, 4 frames make a clip of 4/30 s.
        const std::string scene = dir.file("scene.mov");
        TestMovie recipe;
        recipe.width = 320, recipe.height = 240, recipe.frames = frames;
        ASSERT_EQ(writeTestMovie(scene, recipe).status, AVAssetWriterStatusCompleted);
        AVCaptureSettings::setVirtualCameraClipForTesting(scene);
    }

    // Tests with several cases put in a new recorder before startSession. Otherwise frames of the
    // case before would satisfy the next waitFor.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    AVCaptureDeviceRef camera;
    AVCaptureSessionRef session;
    std::shared_ptr<AVCaptureVideoDataOutput> output;
    std::shared_ptr<AVCaptureStillImageOutput> still;
};

TEST_F(CaptureTest, VirtualCameraDeliversClipFramesAtTheSetRate) {
    startSession(AVCaptureSessionPreset640x480, 15);
    // Held upright, the camera films the middle of the clip.
    output->connectionWithMediaType(AVMediaTypeVideo)->setVideoOrientation(AVCaptureVideoOrientationPortrait);
    // The half interval stays in place for the whole loop: after step i the clock stands at i +
    // 0.5 intervals, so exactly i frames are due and rounding cannot tip one over the edge.
    ProcessClock::advance(0.5 / 15);  // not yet a whole frame interval
    for (int i = 1; i <= 5; ++i) {
        ProcessClock::advance(1.0 / 15);
        ASSERT_TRUE(recorder->waitFor(size_t(i)));
    }
    auto times = recorder->times();
    // waitFor accepts more frames than asked for, so the exact count is checked here.
    ASSERT_EQ(times.size(), 5u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 1.0 / 15, 1e-4);
    {
        std::lock_guard<std::mutex> lock(recorder->mutex);
        EXPECT_TRUE(recorder->drops.empty());
    }

    // A frame's pixels are made when first asked for: the frames not looked at never are.
    for (const auto& sample : recorder->frames) EXPECT_FALSE(CMSampleBufferDataIsReady(sample));
    // BGRA at the preset's size turned upright, showing the middle of the clip at the frame's time.
    auto pixels = CMSampleBufferGetImageBuffer(recorder->frames[0]);
    EXPECT_TRUE(CMSampleBufferDataIsReady(recorder->frames[0]));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(pixels), kCVPixelFormatType_32BGRA);
    EXPECT_EQ(CVPixelBufferGetWidth(pixels), 480u);
    EXPECT_EQ(CVPixelBufferGetHeight(pixels), 640u);
    auto clip = avmedia::VideoDecoder::open(clipPath(), 0);
    ASSERT_TRUE(clip);
    // Scaled to the frame's height of 640, a 4:3 picture is 853.3 wide, here 854.
    clip->setOutputSize(854, 640);  // the clip is 4:3: its middle 480 columns
    // The first frame comes one interval after the start, so it shows the clip at 1/15 s and not
    // at 0.
    auto expected = clip->frameAt(1.0 / 15);
    ASSERT_TRUE(expected);
    CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    // The comparison starts (854 - 480) / 2 = 187 columns into the decoded picture, which is 748
    // bytes, and steps by that picture's full row of 854 * 4 bytes, so only the middle 480 columns
    // count.
    double diff = frameDifference(static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(pixels)),
                                  expected->pixels.data() + (854 - 480) / 2 * 4, 480, 640,
                                  CVPixelBufferGetBytesPerRow(pixels), 854 * 4);
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    EXPECT_LT(diff, 6.0);
    // Two black pictures would also agree with each other; this makes sure there is something to
    // see.
    EXPECT_GT(meanBrightness(pixels), 20.0);

    // The clip (10 s at 15 frames a second) plays in a loop: frame 152 shows
    // the clip's second picture again, as frame 2 did.
    double origin = times[0] - 1.0 / 15;
    // Jumps over many intervals in one step, with a tenth of an interval to spare so that rounding
    // cannot leave frame 152 undue. The wait goes by time and not by count, as the number of
    // frames delivered on the way is not checked.
    ProcessClock::advanceTo(origin + 152.0 / 15 + 0.1 / 15);
    ASSERT_TRUE(recorder->waitForTime(origin + 152.0 / 15));
    CMSampleBufferRef looped;
    {
        std::lock_guard<std::mutex> lock(recorder->mutex);
        looped = recorder->frames.back();
    }
    EXPECT_NEAR(CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(looped)), origin + 152.0 / 15, 1e-4);
    auto a = CMSampleBufferGetImageBuffer(looped), b = CMSampleBufferGetImageBuffer(recorder->frames[1]);
    CVPixelBufferLockBaseAddress(a, kCVPixelBufferLock_ReadOnly);
    CVPixelBufferLockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
    // Clip time 152/15 - 10 = 2/15 s is that of frames[1]. Both pictures took the same path
    // through decoding and scaling, so the limit is much tighter than the one against the
    // separately decoded picture.
    EXPECT_LT(frameDifference(static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(a)),
                              static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(b)), 480, 640,
                              CVPixelBufferGetBytesPerRow(a), CVPixelBufferGetBytesPerRow(b)),
              1.0);
    CVPixelBufferUnlockBaseAddress(a, kCVPixelBufferLock_ReadOnly);
    CVPixelBufferUnlockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
}

// While the virtual camera films a clip with sound, a recorder hears that sound (as a camera's
// microphone hears its scene): the clip's sound, looping with its picture, for the times recorded
// and not the pauses; a clip without sound gives no such source.
TEST_F(CaptureTest, TheVirtualCamerasClipSoundIsWhatARecorderHears) {
    TempDir dir;
    const std::string scene = dir.file("scene.mov");
    TestMovie recipe;
    // 15 frames at 15 a second last 1 s, as long as the sound, so picture and tone start again
    // together.
    recipe.width = 320, recipe.height = 240, recipe.frames = 15, recipe.fps = 15;
    recipe.soundSeconds = 1.0;
    ASSERT_EQ(writeTestMovie(scene, recipe).status, AVAssetWriterStatusCompleted);
    AVCaptureSettings::setVirtualCameraClipForTesting(scene);
    startSession(AVCaptureSessionPreset640x480, 15);
    ASSERT_TRUE(capture::runningCameraSound());
    EXPECT_TRUE(AVAudioRecorder::hasSoundSource());

    const std::string path = dir.file("memo.m4a");
    const Plist settings = Plist::dictionary(
        {{AVFormatIDKey, (long long)kAudioFormatMPEG4AAC}, {AVSampleRateKey, 44100.0}, {AVNumberOfChannelsKey, 1}});
    // This local recorder is the audio one and hides the fixture's video recorder for the rest of
    // the test.
    auto recorder = AVAudioRecorder::make(NSURL::fileURLWithPath(path), settings, nullptr);
    ASSERT_TRUE(recorder);
    // Recording starts 0.3 s into the clip, so the 1.2 s that follow run to 1.5 s and cross the
    // loop point at 1.0 s.
    ProcessClock::advance(0.3);
    ASSERT_TRUE(recorder->record());
    EXPECT_TRUE(recorder->isRecordingCameraSound());
    ProcessClock::advance(1.2);  // past the clip's end: its sound starts again
    recorder->pause();
    ProcessClock::advance(0.5);  // not recorded
    ASSERT_TRUE(recorder->record());
    ProcessClock::advance(0.8);
    recorder->stop();

    auto info = avmedia::probeMedia(path);
    ASSERT_TRUE(info);
    const avmedia::StreamInfo* audio = info->firstOf(avmedia::StreamKind::Audio);
    ASSERT_TRUE(audio);
    // 1.2 s and 0.8 s were recorded; with the pause counted it would be 2.5 s. The tolerance
    // leaves room for a coder that works in whole AAC frames of 1024 samples, about 23 ms each.
    EXPECT_NEAR(audio->duration, 2.0, 0.05);
    auto decoder = avmedia::AudioDecoder::open(path, audio->index, 44100, 1);
    ASSERT_TRUE(decoder);
    std::vector<float> samples;
    // Relies on read adding to samples rather than replacing them, since the total is checked
    // next.
    while (decoder->read(samples, 8192) > 0) {}
    // Every tenth of a second (the coder's first and last few milliseconds aside) carries the tone.
    const size_t tenth = 4410;
    // At least 1.9 s, or 83790 samples. This also keeps the loop below from passing merely because
    // it had nothing to look at.
    ASSERT_GE(samples.size(), 19 * tenth);
    // With 20 full tenths, k runs from 1 to 18, which leaves out the first and the last. Writing k
    // + 1 on the left avoids subtracting from an unsigned size.
    for (size_t k = 1; k + 1 < samples.size() / tenth; ++k) {
        double sum = 0;
        for (size_t i = k * tenth; i < (k + 1) * tenth; ++i) sum += double(samples[i]) * samples[i];
        // A sine of amplitude 0.5 has an RMS of about 0.35, and silence has 0. A gap at the loop
        // point or at the pause would pull its tenth down.
        EXPECT_GT(std::sqrt(sum / double(tenth)), 0.2) << "tenth " << k;
    }

    // The camera stops: no camera sound any more; a clip without sound has none to give.
    session->stopRunning();
    EXPECT_FALSE(capture::runningCameraSound());
    // The old session is let go before the devices are made anew, and the default clip is set
    // before startSession opens a camera on it.
    session.reset();
    capture::resetDevicesForTesting();
    AVCaptureSettings::setVirtualCameraClipForTesting(clipPath());
    startSession(AVCaptureSessionPreset640x480, 15);
    EXPECT_FALSE(capture::runningCameraSound());
    auto silent = AVAudioRecorder::make(NSURL::fileURLWithPath(dir.file("silent.m4a")), settings, nullptr);
    // Recording still starts without camera sound; only the source differs.
    ASSERT_TRUE(silent->record());
    EXPECT_FALSE(silent->isRecordingCameraSound());
    ProcessClock::advance(0.2);
    silent->stop();
}

TEST_F(CaptureTest, PresetAndOrientationSetTheFrameSize) {
    struct Case {
        const char* preset;
        AVCaptureVideoOrientation orientation;
        size_t width, height;
    } cases[] = {
        {AVCaptureSessionPreset640x480, AVCaptureVideoOrientationLandscapeRight, 640, 480},
        {AVCaptureSessionPreset1280x720, AVCaptureVideoOrientationPortrait, 720, 1280},
        {AVCaptureSessionPresetPhoto, AVCaptureVideoOrientationLandscapeRight, 1440, 1080},
    };
    // Each case stops its own session, since TearDown only sees the last one. The portrait case
    // swaps the sides of its preset: 1280 × 720 becomes 720 × 1280.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        recorder = std::make_shared<Recorder>();
        startSession(c.preset, 30);
        output->connectionWithMediaType(AVMediaTypeVideo)->setVideoOrientation(c.orientation);
        ProcessClock::advance(1.0 / 30);
        ASSERT_TRUE(recorder->waitFor(1));
        auto pixels = CMSampleBufferGetImageBuffer(recorder->frames[0]);
        EXPECT_EQ(CVPixelBufferGetWidth(pixels), c.width);
        EXPECT_EQ(CVPixelBufferGetHeight(pixels), c.height);
        session->stopRunning();
    }
}

/// The mean of one colour channel over a band of the frame: `side` 0 left, 1 right, 2 top,
/// 3 bottom; the band is `fraction` of the frame wide (or high).
double bandMean(const CVPixelBufferRef& pixels, int channel, int side, double fraction) {
    // Channels count in BGRA order: 0 blue, 1 green, 2 red. The band runs the full length of its
    // side, so a fraction of 0.25 at the left of a 480 × 640 frame takes in 120 columns by 640
    // rows.
    CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(pixels));
    const size_t stride = CVPixelBufferGetBytesPerRow(pixels);
    const int w = int(CVPixelBufferGetWidth(pixels)), h = int(CVPixelBufferGetHeight(pixels));
    // At least one row or column, so a tiny fraction cannot lead to a division by zero.
    const int bw = std::max(1, int(w * fraction)), bh = std::max(1, int(h * fraction));
    int x0 = 0, x1 = w, y0 = 0, y1 = h;
    if (side == 0) x1 = bw;
    if (side == 1) x0 = w - bw;
    if (side == 2) y1 = bh;
    if (side == 3) y0 = h - bh;
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += base[size_t(y) * stride + size_t(x) * 4 + size_t(channel)];
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    return sum / double((x1 - x0) * (y1 - y0));
}

// Finds the way a frame is turned from its two gradients: for each camera and orientation, the
// bands on opposite sides are compared to see towards which side green and blue rise. The frame
// size alone could not tell the two landscapes, or a mirrored picture, apart.
TEST_F(CaptureTest, CamerasAreHeldUprightLikeAPhone) {
    // A landscape scene whose blue rises from left to right and whose green rises from top to
    // bottom (drawTestFrame's background), filmed by the virtual cameras.
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(filmScene(dir, 4));

    // The order must match the side numbers bandMean takes and the order of the opposite table
    // below.
    enum { left, right, top, bottom };
    struct Case {
        bool front;
        AVCaptureVideoOrientation orientation;
        size_t width, height;
        int greenRisesTowards, blueRisesTowards;  // a side of the frame
    } cases[] = {
        // Upright: the middle of the scene; the front camera sees it from the other side.
        {false, AVCaptureVideoOrientationPortrait, 480, 640, bottom, right},
        {true, AVCaptureVideoOrientationPortrait, 480, 640, bottom, left},
        {false, AVCaptureVideoOrientationPortraitUpsideDown, 480, 640, top, left},
        // The camera's own orientation, as on a phone: the scene a quarter turn anticlockwise.
        {false, AVCaptureVideoOrientationLandscapeRight, 640, 480, right, top},
        {true, AVCaptureVideoOrientationLandscapeLeft, 640, 480, right, bottom},
        // The other landscape: a quarter turn clockwise.
        {false, AVCaptureVideoOrientationLandscapeLeft, 640, 480, left, bottom},
        {true, AVCaptureVideoOrientationLandscapeRight, 640, 480, left, top},
    };
    const int blue = 0, green = 1;
    // Indexed by side: opposite[left] is right, opposite[top] is bottom.
    const int opposite[] = {right, left, bottom, top};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.front ? "front " : "back ") + std::to_string(int(c.orientation)));
        recorder = std::make_shared<Recorder>();
        startSession(AVCaptureSessionPreset640x480, 30);
        // Fetched before the switch to the front camera and used after it, so the test also needs
        // the connection to outlive the change of input.
        auto connection = output->connectionWithMediaType(AVMediaTypeVideo);
        if (c.front) {
            // Both changes go into one configuration of the running session. The front camera is
            // the last in the device list.
            session->beginConfiguration();
            session->removeInput(session->inputs().front());
            session->addInput(AVCaptureDeviceInput::deviceInputWithDevice(AVCaptureDevice::devices().back(), nullptr));
            session->commitConfiguration();
        }
        // Until it is set, the orientation is the camera's own, and that differs between the two:
        // landscape right for the back camera, landscape left for the front one.
        EXPECT_EQ(connection->videoOrientation(),
                  c.front ? AVCaptureVideoOrientationLandscapeLeft : AVCaptureVideoOrientationLandscapeRight);
        connection->setVideoOrientation(c.orientation);
        ProcessClock::advance(1.0 / 30);
        ASSERT_TRUE(recorder->waitFor(1));
        auto pixels = CMSampleBufferGetImageBuffer(recorder->frames.back());
        EXPECT_EQ(CVPixelBufferGetWidth(pixels), c.width);
        EXPECT_EQ(CVPixelBufferGetHeight(pixels), c.height);
        // Green keeps its full range, so the outer quarters average about 32 and 223. Blue loses
        // the cropped columns and runs from about 56 to 199, which puts its quarters some 107
        // apart, hence the smaller margin for blue below.
        EXPECT_GT(bandMean(pixels, green, c.greenRisesTowards, 0.25),
                  bandMean(pixels, green, opposite[c.greenRisesTowards], 0.25) + 80);
        EXPECT_GT(bandMean(pixels, blue, c.blueRisesTowards, 0.25),
                  bandMean(pixels, blue, opposite[c.blueRisesTowards], 0.25) + 40);
        if (c.orientation == AVCaptureVideoOrientationPortrait && !c.front) {
            // Cropped, not squeezed: the frame shows the scene's middle 180 of 320 columns in full
            // height (a squeezed scene would reach from blue 0 to 255).
            EXPECT_NEAR(bandMean(pixels, blue, left, 0.02), 255 * 70 / 320.0, 12);
            EXPECT_NEAR(bandMean(pixels, blue, right, 0.02), 255 * 250 / 320.0, 12);
            EXPECT_NEAR(bandMean(pixels, green, top, 0.02), 0, 12);
            EXPECT_NEAR(bandMean(pixels, green, bottom, 0.02), 255, 12);
        }
        session->stopRunning();
    }
}

/// Mean absolute difference of the colour channels of two BGRA buffers of one size.
double meanDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b) {
    // Takes the size from the first buffer, so the second must be at least as large. The two
    // strides are kept apart because equal sizes do not promise equal padding.
    CVPixelBufferLockBaseAddress(a, kCVPixelBufferLock_ReadOnly);
    CVPixelBufferLockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
    auto* pa = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(a));
    auto* pb = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(b));
    const size_t sa = CVPixelBufferGetBytesPerRow(a), sb = CVPixelBufferGetBytesPerRow(b);
    const size_t w = CVPixelBufferGetWidth(a), h = CVPixelBufferGetHeight(a);
    double sum = 0;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            for (size_t c = 0; c < 3; ++c) sum += std::abs(int(pa[y * sa + x * 4 + c]) - int(pb[y * sb + x * 4 + c]));
    CVPixelBufferUnlockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
    CVPixelBufferUnlockBaseAddress(a, kCVPixelBufferLock_ReadOnly);
    return sum / double(w * h * 3);
}

// Each case is filmed twice, once plain and once with a size asked for, and the plain frames are
// scaled afterwards to serve as the reference. In the first case 640 × 480 fills 300 × 200 at
// 300/640, giving 300 × 225, of which 25 rows are cut.
TEST_F(CaptureTest, AnOutputThatAsksForASizeGetsThePresetsFrameScaledToFillIt) {
    // The frames an output asks a size of are the preset's frames (turned for the connection)
    // scaled to fill that size, centre kept, whether the camera then delivers smaller frames
    // or not; a still output beside it still gets the preset's frame.
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(filmScene(dir, 8));
    struct Case {
        bool front;
        AVCaptureVideoOrientation orientation;
        int width, height;
    } cases[] = {
        {false, AVCaptureVideoOrientationLandscapeRight, 300, 200},  // reduced, wider than the preset
        {false, AVCaptureVideoOrientationPortrait, 240, 400},        // reduced, narrower
        {false, AVCaptureVideoOrientationPortrait, 400, 300},        // wider than the turned preset
        {true, AVCaptureVideoOrientationLandscapeLeft, 1132, 750},   // enlarged, mirrored
    };
    constexpr int kFrames = 4;
    // Runs a whole session and returns its frames' pixels. Frame i of two runs can be compared
    // only because each run films the same clip at the same steps from its start.
    auto film = [&](const Case& c, bool ask, bool stillToo) {
        recorder = std::make_shared<Recorder>();
        startSession(AVCaptureSessionPreset640x480, 30);
        if (c.front) {
            session->beginConfiguration();
            session->removeInput(session->inputs().front());
            session->addInput(AVCaptureDeviceInput::deviceInputWithDevice(AVCaptureDevice::devices().back(), nullptr));
            session->commitConfiguration();
        }
        output->connectionWithMediaType(AVMediaTypeVideo)->setVideoOrientation(c.orientation);
        // Set before the clock first moves, so the very first frame already has the asked size.
        if (ask)
            output->setVideoSettings(Plist::dictionary(
                {{kCVPixelBufferWidthKey, Plist(long(c.width))}, {kCVPixelBufferHeightKey, Plist(long(c.height))}}));
        std::vector<CVPixelBufferRef> frames;
        for (int i = 0; i < kFrames; ++i) {
            ProcessClock::advance(1.0 / 30);
            // EXPECT and not ASSERT, here and below: this lambda returns a value, and a fatal
            // assertion can only be used in a function returning void.
            EXPECT_TRUE(recorder->waitFor(size_t(i) + 1));
            frames.push_back(CMSampleBufferGetImageBuffer(recorder->frames.back()));
        }
        if (stillToo) {
            // The handler refers to these locals, so the wait below has to see its answer before
            // they go out of scope.
            std::mutex m;
            std::condition_variable cv;
            std::optional<std::pair<size_t, size_t>> taken;
            auto connection = still->connectionWithMediaType(AVMediaTypeVideo);
            connection->setVideoOrientation(c.orientation);
            still->captureStillImageAsynchronouslyFromConnection(
                connection, [&](const CMSampleBufferRef& sample, NSErrorPtr error) {
                    std::lock_guard<std::mutex> lock(m);
                    auto pixels = !error && sample ? CMSampleBufferGetImageBuffer(sample) : nullptr;
                    // A failed capture is recorded as 0 × 0. That ends the wait at once and fails
                    // the size check, whereas an empty optional means that no answer has come.
                    taken = pixels ? std::make_pair(CVPixelBufferGetWidth(pixels), CVPixelBufferGetHeight(pixels))
                                   : std::make_pair(size_t(0), size_t(0));
                    cv.notify_all();
                });
            // Time moves on before the mutex is taken, because the handler needs it to store its
            // answer.
            for (int i = 0; i < 3; ++i) ProcessClock::advance(1.0 / 30);
            std::unique_lock<std::mutex> lock(m);
            EXPECT_TRUE(cv.wait_for(lock, kWait, [&] { return taken.has_value(); }));
            const bool portrait = c.orientation == AVCaptureVideoOrientationPortrait;
            // The still keeps the preset's size, turned for portrait, and not the size asked of
            // the video output.
            EXPECT_EQ(taken.value_or(std::make_pair(size_t(0), size_t(0))),
                      std::make_pair(size_t(portrait ? 480 : 640), size_t(portrait ? 640 : 480)));
        }
        session->stopRunning();
        return frames;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.front ? "front " : "back ") + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        const auto preset = film(c, false, false);
        const auto asked = film(c, true, true);
        ASSERT_EQ(preset.size(), asked.size());
        for (size_t i = 0; i < asked.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            ASSERT_EQ(CVPixelBufferGetWidth(asked[i]), size_t(c.width));
            ASSERT_EQ(CVPixelBufferGetHeight(asked[i]), size_t(c.height));
            // The preset's frame scaled afterwards, as a consumer of it would.
            CVPixelBufferRef reference = capture::turnToFill(preset[i], c.width, c.height, 0, false);
            ASSERT_TRUE(reference);
            // Scaling in another order or from a smaller decoded picture may change values
            // slightly; a shift or a wrong crop would show up as more.
            EXPECT_LT(meanDifference(asked[i], reference), 1.5);
        }
    }
}

// Works on the camera's backend directly, with no session or output between. The local camera
// hides the fixture's member, which stays unset, so the test itself has to stop the backend.
TEST_F(CaptureTest, VirtualCameraDeliversNoMoreThanItsConsumersNeed) {
    // The clip is decoded to the frame size the consumers' scale asks for, never above the
    // format's, with the format's aspect throughout.
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(filmScene(dir, 4));
    auto camera = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    ASSERT_TRUE(camera);
    AVCaptureDeviceFormatRef format;
    for (auto& f : camera->formats())
        if (f->width == 1280 && f->height == 720) format = f;
    ASSERT_TRUE(format);
    auto backend = camera->backend();
    std::mutex m;
    std::vector<std::pair<size_t, size_t>> sizes;
    // The callback refers to m and sizes, so the backend must be stopped before they go out of
    // scope.
    ASSERT_TRUE(backend->start(
        format, 1.0 / 30,
        [&](const CVPixelBufferRef& pixels, CMTime) {
            std::lock_guard<std::mutex> lock(m);
            sizes.emplace_back(CVPixelBufferGetWidth(pixels), CVPixelBufferGetHeight(pixels));
        },
        nullptr, nullptr));
    // The 4:3 clip covers 1280 × 720 at 4 ×; the frame is its middle 320 × 180 at the chosen scale.
    const std::pair<double, std::pair<size_t, size_t>> table[] = {
        {0, {1280, 720}},    // the format's own size
        {0.5, {640, 360}},   // what is needed
        {0.25, {320, 180}},  // the clip as it is
        {0.125, {160, 90}},  // reduced further
        {2, {1280, 720}},    // consumers that enlarge: no more than the format
        {0, {1280, 720}},    // back to the format
    };
    for (const auto& [scale, size] : table) {
        // The scale is set before the clock moves, so the one frame that then falls due must
        // already follow it. A scale of 0.25 makes 1280 × 720 into 320 × 180.
        backend->setDeliveryScale(scale);
        ProcessClock::advance(1.0 / 30);
        std::lock_guard<std::mutex> lock(m);
        ASSERT_FALSE(sizes.empty());
        // There is no wait here: the test relies on the backend having called back by the time
        // advance returns.
        EXPECT_EQ(sizes.back(), size) << "scale " << scale;
    }
    backend->stop();
}

TEST_F(CaptureTest, ABrokenOrCutClipIsSaidOnceInOneLine) {
    TempDir dir;
    std::ifstream in(clipPath(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Makes sure the clip was found and is long enough for a third of it to be more than a header.
    ASSERT_GT(movie.size(), 30000u);
    struct Case {
        const char* name;
        std::string bytes;
        const char* said;
    } cases[] = {
        // The first third of the 10-second clip: its header still claims 10 seconds.
        {"cut.mp4", movie.substr(0, movie.size() / 3), "is cut short"},
        {"broken.mp4", std::string(20000, 'x'), "cannot play"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before the camera opens it.
        std::ofstream(dir.file(c.name), std::ios::binary) << c.bytes;
        AVCaptureSettings::setVirtualCameraClipForTesting(dir.file(c.name));
        capture::resetDevicesForTesting();
        recorder = std::make_shared<Recorder>();
        // Starts before the session, so a message given while the clip is opened is caught as
        // well. It has to be paired with GetCapturedStderr below.
        testing::internal::CaptureStderr();
        startSession(AVCaptureSessionPreset640x480, 15);
        // Nine seconds of frames, each looked at (pixels are made when asked for).
        for (size_t i = 1; i <= 135; ++i) {
            // 135 steps of 1/15 s make 9 s, less than the 10 s the cut clip's header claims, so
            // the missing part is asked for again and again without the clip starting over. That
            // is what shows the message is not repeated for each frame.
            ProcessClock::advance(1.0 / 15);
            ASSERT_TRUE(recorder->waitFor(i));
            CMSampleBufferRef frame;
            {
                std::lock_guard<std::mutex> lock(recorder->mutex);
                frame = recorder->frames.back();
            }
            // Even a file that cannot be played must yield a picture for each frame.
            ASSERT_TRUE(CMSampleBufferGetImageBuffer(frame));
        }
        session->stopRunning();
        const std::string log = testing::internal::GetCapturedStderr();
        // One line, from the camera, naming the file; none of the decoder's own messages.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        // The cut clip and the unreadable one are told apart by the wording, and the file's name
        // shows which clip is meant.
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_NE(log.find(c.name), std::string::npos) << log;
    }
}

// The delegate sits on frame 1 while frames 2 to 6 fall due. With late frames discarded, only the
// newest waits, so 2 to 5 give way in turn and 6 is delivered. Without discarding, frames queue up
// until five are out, the held one included, and the sixth finds no room. The reason attached to a
// drop differs accordingly.
TEST_F(CaptureTest, SlowConsumerLosesLateFramesNotLatency) {
    struct Case {
        bool discardLate;
        std::vector<int> delivered;  // frame numbers, 1-based
        std::vector<int> dropped;
        std::string reason;
    } cases[] = {
        {true, {1, 6}, {2, 3, 4, 5}, kCMSampleBufferDroppedFrameReason_FrameWasLate},
        {false, {1, 2, 3, 4, 5}, {6}, kCMSampleBufferDroppedFrameReason_OutOfBuffers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.discardLate);
        recorder = std::make_shared<Recorder>();
        // Must be set before the session starts, or frame 1 could pass without being held.
        recorder->holdFirst = true;
        startSession(AVCaptureSessionPreset640x480, 30);
        output->setAlwaysDiscardsLateVideoFrames(c.discardLate);
        // Frame n is due at start + n/30, so (t - start) * 30 rounded gives its number back: 0.2 s
        // is frame 6.
        double start = ProcessClock::mediaTime();
        ProcessClock::advance(1.0 / 30);
        ASSERT_TRUE(recorder->waitFor(1));  // the delegate now sits on frame 1
        // One step per frame, so each falls due by itself while the delegate is blocked.
        for (int i = 0; i < 5; ++i) ProcessClock::advance(1.0 / 30);
        recorder->release();
        // Waits for the drops as well as the deliveries, since both lists are compared after the
        // session stops.
        ASSERT_TRUE(recorder->waitFor(c.delivered.size(), c.dropped.size()));
        ProcessClock::advance(0);  // nothing more is due
        session->stopRunning();
        std::vector<int> delivered, dropped;
        for (double t : recorder->times()) delivered.push_back(int(std::lround((t - start) * 30)));
        for (auto& [t, reason] : recorder->drops) {
            dropped.push_back(int(std::lround((t - start) * 30)));
            EXPECT_EQ(reason, c.reason);
        }
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(dropped, c.dropped);
    }
}

TEST_F(CaptureTest, VanishingCameraReportsRuntimeErrorAndStops) {
    startSession(AVCaptureSessionPreset640x480, 30);
    std::vector<std::string> posted;
    long errorCode = 0;
    auto token = NSNotificationCenter::defaultCenter().addObserverForName("", nullptr, [&](const NSNotification& n) {
        // The observer is not tied to one sender, so notifications from anything but this session
        // and this camera are passed over here.
        if (n.object != session.get() && n.object != camera.get()) return;
        posted.push_back(n.name);
        if (n.name == AVCaptureSessionRuntimeErrorNotification)
            errorCode = n.userInfo[AVCaptureSessionErrorKey]["code"].integerValue();
    });
    ProcessClock::advance(1.0 / 30);
    ASSERT_TRUE(recorder->waitFor(1));

    // The virtual camera's backend can also be told to vanish; the cast gives null for a backend
    // that lacks this control.
    auto control = std::dynamic_pointer_cast<capture::VirtualCameraControl>(camera->backend());
    ASSERT_TRUE(control);
    control->disconnect();
    ProcessClock::advance(1.0 / 30);  // the camera fails at its next frame

    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(camera->isConnected());
    EXPECT_EQ(errorCode, AVErrorDeviceWasDisconnected);
    // The order counts: first the device says it is gone, then the session reports the error, then
    // it says that it stopped.
    EXPECT_EQ(posted, (std::vector<std::string>{AVCaptureDeviceWasDisconnectedNotification,
                                                AVCaptureSessionRuntimeErrorNotification,
                                                AVCaptureSessionDidStopRunningNotification}));
    ProcessClock::advance(5.0 / 30);
    // Five more intervals have passed and the one frame from before the loss is still the only
    // one.
    EXPECT_EQ(recorder->times().size(), 1u);
    // The camera is gone from the list; the front one remains. Stopping again is harmless.
    auto remaining = AVCaptureDevice::devices();
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_EQ(remaining[0]->position(), AVCaptureDevicePositionFront);
    session->stopRunning();
    NSErrorPtr error;
    EXPECT_FALSE(camera->lockForConfiguration(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, AVErrorDeviceNotConnected);
}

TEST_F(CaptureTest, DeviceConfigurationNeedsTheLockAndRespectsTheFormat) {
    auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->position(), AVCaptureDevicePositionBack);
    // Changing the device without the lock throws, for focus and exposure alike.
    EXPECT_THROW(device->setFocusMode(AVCaptureFocusModeAutoFocus), NSException);
    EXPECT_THROW(device->setExposureModeCustomWithDurationISO(CMTimeMake(1, 60), 400), NSException);

    NSErrorPtr error;
    ASSERT_TRUE(device->lockForConfiguration(&error));
    device->setFocusMode(AVCaptureFocusModeAutoFocus);
    // The y of 1.5 lies outside the unit square and is brought back to 1.0 instead of being
    // refused, unlike the ISO and frame duration below, which throw.
    device->setFocusPointOfInterest(CGPoint{0.25, 1.5});
    EXPECT_EQ(device->focusMode(), AVCaptureFocusModeAutoFocus);
    EXPECT_EQ(device->focusPointOfInterest().y, 1.0);

    auto format = device->activeFormat();
    ASSERT_TRUE(format);
    EXPECT_LT(format->minISO, format->maxISO);
    EXPECT_THROW(device->setExposureModeCustomWithDurationISO(kCMTimeInvalid, format->maxISO * 2), NSException);
    // The lock is held here, so it is the range that is refused: 1/240 s is shorter than the
    // active format allows.
    EXPECT_THROW(device->setActiveVideoMinFrameDuration(CMTimeMake(1, 240)), NSException);

    int isoReports = 0;
    // The observer refers to a local counter, so it is removed again before the test ends. One
    // change of the ISO must give exactly one report.
    uint64_t token = device->addObserverForKeyPath("ISO", [&](const std::string&) { ++isoReports; });
    device->setExposureModeCustomWithDurationISO(kCMTimeInvalid, format->minISO);
    EXPECT_EQ(device->ISO(), format->minISO);
    EXPECT_EQ(isoReports, 1);
    EXPECT_LT(device->exposureTargetOffset(), 0);  // below the nominal ISO the picture is under-exposed
    device->removeObserver(token);
    device->unlockForConfiguration();
    // The lock has been given back, so the same kind of setter throws again.
    EXPECT_THROW(device->setExposureMode(AVCaptureExposureModeContinuousAutoExposure), NSException);

    // Two holders (a screen and a session queue): the first one's unlock leaves the other's lock in place.
    ASSERT_TRUE(device->lockForConfiguration(&error));
    ASSERT_TRUE(device->lockForConfiguration(&error));
    device->unlockForConfiguration();
    EXPECT_TRUE(device->isLockedForConfiguration());
    EXPECT_NO_THROW(device->setExposureMode(AVCaptureExposureModeContinuousAutoExposure));
    device->unlockForConfiguration();
    EXPECT_FALSE(device->isLockedForConfiguration());
    device->unlockForConfiguration();  // one unlock too many changes nothing
    EXPECT_FALSE(device->isLockedForConfiguration());
}

TEST_F(CaptureTest, LowLightRaisesTheISOThenDarkensFrames) {
    startSession(AVCaptureSessionPreset640x480, 30);
    double isoSeen = 0;
    uint64_t token = camera->addObserverForKeyPath("ISO", [&](const std::string&) { isoSeen = camera->ISO(); });
    ProcessClock::advance(1.0 / 30);
    ASSERT_TRUE(recorder->waitFor(1));
    double daylight = meanBrightness(CMSampleBufferGetImageBuffer(recorder->frames[0]));

    // Half the light is made up for by an ISO of 200. In that proportion 0.02 would need 5000,
    // which is more than the format offers, so the ISO stops at its maximum below and the rest
    // shows as darkness.
    camera->setSimulatedSceneLight(0.5);  // auto exposure still compensates
    EXPECT_FLOAT_EQ(camera->ISO(), 200);
    EXPECT_EQ(isoSeen, 200);
    camera->setSimulatedSceneLight(0.02);  // past the maximum ISO
    float maxISO = camera->activeFormat()->maxISO;
    EXPECT_FLOAT_EQ(camera->ISO(), maxISO);
    ProcessClock::advance(1.0 / 30);
    ASSERT_TRUE(recorder->waitFor(2));
    // The first look at this frame makes its pixels; the last brightness check of this test reads
    // them again and expects the very same value.
    double dark = meanBrightness(CMSampleBufferGetImageBuffer(recorder->frames[1]));
    EXPECT_LT(dark, daylight * 0.5);
    EXPECT_LT(camera->exposureTargetOffset(), -0.5);
    // The clip has a picture for every two frames: frames that film the same picture are each
    // darkened once, as much as the others, and earlier frames are left as they were.
    for (size_t n = 3; n <= 6; ++n) {
        ProcessClock::advance(1.0 / 30);
        ASSERT_TRUE(recorder->waitFor(n));
        EXPECT_NEAR(meanBrightness(CMSampleBufferGetImageBuffer(recorder->frames[n - 1])), dark, dark * 0.05);
    }
    EXPECT_DOUBLE_EQ(meanBrightness(CMSampleBufferGetImageBuffer(recorder->frames[1])), dark);
    // The observer writes to the local isoSeen, so it must not outlive this test.
    camera->removeObserver(token);
}

TEST_F(CaptureTest, AuthorisationGatesInputsAndLocks) {
    auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo), AVAuthorizationStatusAuthorized);

    AVCaptureSettings::setAuthorizationForTesting(AVAuthorizationStatusNotDetermined);
    EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo), AVAuthorizationStatusNotDetermined);
    NSErrorPtr error;
    // Undecided counts as not allowed: the input is refused with an error and nobody is asked on
    // the caller's behalf.
    EXPECT_FALSE(AVCaptureDeviceInput::deviceInputWithDevice(device, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, AVErrorApplicationIsNotAuthorizedToUseDevice);

    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> granted;
    // The answer may come on another thread, so it is passed through the mutex and condition
    // variable. The optional tells no answer yet from a refusal.
    AVCaptureDevice::requestAccessForMediaType(AVMediaTypeVideo, [&](bool ok) {
        std::lock_guard<std::mutex> lock(m);
        granted = ok;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, kWait, [&] { return granted.has_value(); }));
    }
    EXPECT_TRUE(*granted);
    // The grant takes the place of the undecided state set above.
    EXPECT_EQ(AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo), AVAuthorizationStatusAuthorized);

    AVCaptureSettings::setAuthorizationForTesting(AVAuthorizationStatusDenied);
    // Cleared so that the error checked below can only come from the lock attempt.
    error.reset();
    EXPECT_FALSE(device->lockForConfiguration(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, AVErrorApplicationIsNotAuthorizedToUseDevice);
}

TEST_F(CaptureTest, StillOutputGivesADecodableJPEG) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    NSData jpeg;
    NSErrorPtr failure;
    // One handler serves all three captures of this test. Each call overwrites the picture and the
    // error, so they are checked before the next capture starts.
    auto handler = [&](const CMSampleBufferRef& sample, NSErrorPtr error) {
        std::lock_guard<std::mutex> lock(m);
        jpeg = AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(sample);
        failure = error;
        done = true;
        cv.notify_all();
    };
    // Clears done after each wait, so the next wait cannot be satisfied by the capture before it.
    auto wait = [&] {
        std::unique_lock<std::mutex> lock(m);
        bool ok = cv.wait_for(lock, kWait, [&] { return done; });
        done = false;
        return ok;
    };

    startSession(AVCaptureSessionPreset640x480, 30);
    auto connection = still->connectionWithMediaType(AVMediaTypeVideo);
    ASSERT_TRUE(connection);
    auto ports = connection->inputPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0]->mediaType(), AVMediaTypeVideo);
    auto dims = CMVideoFormatDescriptionGetDimensions(ports[0]->formatDescription());
    EXPECT_EQ(dims.width, 640);  // the camera's mode chosen for the preset
    EXPECT_EQ(dims.height, 480);
    connection->setVideoOrientation(AVCaptureVideoOrientationPortrait);
    still->captureStillImageAsynchronouslyFromConnection(connection, handler);
    // The capture stays pending because the clock has not moved; the next camera frame completes
    // it.
    EXPECT_TRUE(still->isCapturingStillImage());
    ProcessClock::advance(1.0 / 30);
    ASSERT_TRUE(wait());
    ASSERT_FALSE(failure);
    ASSERT_GT(jpeg.size(), 1000u);
    // FF D8 is the marker that begins every JPEG file.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);

    TempDir dir;
    std::string path = dir.file("still.jpg");
    // The temporary stream is closed at the end of the statement, so the picture is complete on
    // disk when the decoder opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    auto decoder = avmedia::VideoDecoder::open(path, 0);
    ASSERT_TRUE(decoder);
    auto frame = decoder->next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 480);  // portrait
    EXPECT_EQ(frame->height, 640);

    // An output added to a running session takes stills at once.
    session->removeOutput(still);
    // Removing the output ends its connection, so a new one has to be fetched after the output is
    // added again.
    EXPECT_FALSE(connection->isActive());
    session->addOutput(still);
    connection = still->connectionWithMediaType(AVMediaTypeVideo);
    ASSERT_TRUE(connection && connection->isActive());
    still->captureStillImageAsynchronouslyFromConnection(connection, handler);
    ProcessClock::advance(1.0 / 30);
    ASSERT_TRUE(wait());
    EXPECT_FALSE(failure);
    EXPECT_FALSE(jpeg.empty());

    // A stopped session cannot take stills: the handler hears why.
    session->stopRunning();
    still->captureStillImageAsynchronouslyFromConnection(connection, handler);
    // The clock is not moved here: the refusal must arrive without waiting for a camera frame.
    ASSERT_TRUE(wait());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, AVErrorSessionNotRunning);
    EXPECT_TRUE(jpeg.empty());
}

TEST_F(CaptureTest, SessionConfigurationRules) {
    startSession(AVCaptureSessionPreset640x480, 30);
    EXPECT_THROW(session->setSessionPreset("NoSuchPreset"), NSException);
    EXPECT_FALSE(session->canSetSessionPreset(AVCaptureSessionPreset3840x2160));
    auto front = AVCaptureDeviceInput::deviceInputWithDevice(AVCaptureDevice::devices().back(), nullptr);
    ASSERT_TRUE(front);
    EXPECT_FALSE(session->canAddInput(front));  // one camera at a time
    // A second video data output is refused, and so is the one already in the session.
    EXPECT_FALSE(session->canAddOutput(AVCaptureVideoDataOutput::make()));
    EXPECT_FALSE(session->canAddOutput(output));

    // Switching cameras inside one configuration: the front camera's frames are mirrored clip frames.
    session->beginConfiguration();
    // The back camera has to leave first, since canAddInput refused the front one while it was
    // there. Inside one configuration the session stays running throughout.
    session->removeInput(session->inputs().front());
    ASSERT_TRUE(session->canAddInput(front));
    session->addInput(front);
    session->commitConfiguration();
    ASSERT_TRUE(session->isRunning());
    // The connection fetched now leads to the new camera.
    EXPECT_EQ(output->connectionWithMediaType(AVMediaTypeVideo)->device(), front->device());
    ProcessClock::advance(1.0 / 30);
    ASSERT_TRUE(recorder->waitFor(1));

    // A second session taking the same camera interrupts the first until it stops.
    std::vector<std::string> posted;
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        "", session.get(), [&](const NSNotification& n) { posted.push_back(n.name); });
    auto other = AVCaptureSession::make();
    other->setSessionPreset(AVCaptureSessionPreset640x480);
    // A second input on the same device: the sessions compete for the camera, not for the input
    // object.
    other->addInput(AVCaptureDeviceInput::deviceInputWithDevice(front->device(), nullptr));
    other->startRunning();
    EXPECT_TRUE(session->isInterrupted());
    ProcessClock::advance(3.0 / 30);
    // Three intervals go by while interrupted, and the count stays at the one frame from before.
    EXPECT_EQ(recorder->times().size(), 1u);
    other->stopRunning();
    EXPECT_FALSE(session->isInterrupted());
    ProcessClock::advance(1.0 / 30);
    ASSERT_TRUE(recorder->waitFor(2));
    // Exactly these two: an interruption is reported neither as a stop nor as a runtime error.
    EXPECT_EQ(posted, (std::vector<std::string>{AVCaptureSessionWasInterruptedNotification,
                                                AVCaptureSessionInterruptionEndedNotification}));
}

}  // namespace

namespace {

// Each row gives the pixel format, whether it is compressed, width, height, and the lowest and
// highest rate. One format per size is expected: at 1920 × 1080 raw reaches only 5 frames a
// second, so MJPEG with 30 is taken, while at 640 × 480 both reach 30 and raw is kept.
TEST(Video4LinuxModes, CompressedModeOnlyWhereRawCannotReachTheRate) {
    const uint32_t yuyv = CVFourCC("YUYV"), mjpg = CVFourCC("MJPG");
    auto formats = capture::formatsFromModes({
        {yuyv, false, 1920, 1080, 2, 5},
        {mjpg, true, 1920, 1080, 5, 30},  // raw too slow: MJPEG
        {yuyv, false, 640, 480, 5, 30},
        {mjpg, true, 640, 480, 5, 30},    // raw reaches 30: raw
        {yuyv, false, 1280, 720, 5, 10},  // raw only
        {mjpg, true, 320, 240, 15, 30},   // compressed only
    });
    // Keyed by size, so the comparison does not depend on the order in which the formats are
    // returned.
    std::map<std::pair<int, int>, std::pair<uint32_t, double>> got;
    for (auto& f : formats)
        got[{f->width, f->height}] = {f->mediaSubType, f->videoSupportedFrameRateRanges[0].maxFrameRate};
    using Entry = std::pair<std::pair<int, int>, std::pair<uint32_t, double>>;
    EXPECT_EQ(got, (std::map<std::pair<int, int>, std::pair<uint32_t, double>>{
                       Entry{{320, 240}, {mjpg, 30}}, Entry{{640, 480}, {yuyv, 30}}, Entry{{1280, 720}, {yuyv, 10}},
                       Entry{{1920, 1080}, {mjpg, 30}}}));
    // Frame durations mirror the rates.
    for (auto& f : formats) {
        auto& r = f->videoSupportedFrameRateRanges[0];
        // The highest rate belongs to the shortest duration: 30 frames a second give 1/30 s.
        EXPECT_NEAR(CMTimeGetSeconds(r.minFrameDuration), 1.0 / r.maxFrameRate, 1e-5);
    }
}

}  // namespace
