// The camera screen: its set-up by device, the disk-space floor, the camera
// permission poll, the lifecycle's observers and the sound of each clip.
#include "AppDelegate.h"
#include "CaptureViewController.h"
#include "DeviceProfiles.h"
#include "MQLineoViewController.h"
#include "MQVideoAppViewController.h"
#include "MQVideoSessionManager.h"
#include "ImageFixer.h"
#include "MQLineoFilterManager.h"
#include "MQLineoGlobals.h"
#include "MQVideoBufferFrame.h"
#include "MQVideoView.h"
#include "CaptureOptionsButton.h"
#include "MainStoryboard.h"
#include "PanelsViewController.h"
#include "LibraryRecovery.h"
#include "PhotosHelper.h"
#include "MarlquinCommonLibrary/Cross-Platform/General/MarlquinUtilities.h"
#include "StylesCollectionViewCell.h"
#include "ShareProperties.h"
#include "SharingViewController.h"
#include "SharingViewHandler.h"
#include "SharingViewHandlerVideo.h"
#include <AVFoundation/AVAsset.h>
#include "MQLineoFilterManagerExport.h"
#include "ShellTestSupport.h"
#include "WembleTestPhotos.h"
#include <UIKit/UICollectionView.h>
#include "StyleManager.h"
#include "../../pipeline/tests/ExportReadBack.h"

#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVCaptureSettings.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/ProcessClock.h>
#include <Foundation/UTType.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/NSLayoutConstraint.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHFetchOptions.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIAlertController.h>
#include <CoreImage/CIContext.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIStoryboard.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIDropInteraction.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

extern "C" {
#include <libavutil/display.h>
}

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <future>

#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace shell_test;

namespace {

/// Runs a movie job of the handler's clip and hears its end.
class ExportClient : public std::enable_shared_from_this<ExportClient> {
public:
    bool finished = false, success = false;
    std::vector<NSURL> urls;
    void exportMovie(const std::shared_ptr<SharingViewHandler>& handler, std::vector<double> indices,
                     const std::shared_ptr<AVAsset>& audio, double resolution) {
        auto manager = MQLineoFilterManager::sharedFilterManager();
        auto job = MQLineoExportJob::movie(
            manager, [handler](uint64_t index) { return handler->frameAtIndex(index); }, std::move(indices), audio,
            "CLIP", resolution, 0);
        job->setFinished([self = shared_from_this()](const std::vector<NSURL>& u, bool ok) {
            self->finished = true;
            self->success = ok;
            self->urls = u;
        });
        manager->startExport(job);
    }
};

/// The turn (degrees) a player applies to the movie's first video track, as FFmpeg reads it.
double displayRotation(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return NAN;
    double rotation = 0;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            if (fmt->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
            size_t size = 0;
            const uint8_t* matrix = av_stream_get_side_data(fmt->streams[i], AV_PKT_DATA_DISPLAYMATRIX, &size);
            if (matrix && size >= 9 * sizeof(int32_t))
                rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
            break;
        }
    }
    avformat_close_input(&fmt);
    return rotation == 0 ? 0.0 : rotation;  // -0 is 0
}

/// A camera screen whose free disk space and memory the test sets.
class TestCameraScreen : public MQLineoViewController {
public:
    int64_t freeSpace = int64_t(1) << 40;
    uint64_t freeMemory = uint64_t(64) << 30;
    int64_t calculateRemainingDiskSpaceOnThisDevice() const override { return freeSpace; }
    uint64_t availableMemoryBytes() const override { return freeMemory; }
};

/// The pixels of a frame, row by row without padding.
std::vector<uint8_t> pixelsOf(const std::shared_ptr<MQVideoBufferFrame>& frame) {
    IplImage* image = frame ? frame->frameAsImageCV() : nullptr;
    if (!image || !image->imageData) return {};
    const size_t row = size_t(image->width) * size_t(image->nChannels);
    std::vector<uint8_t> out(row * size_t(image->height));
    for (int y = 0; y < image->height; ++y)
        std::memcpy(&out[size_t(y) * row], image->imageData + size_t(y) * size_t(image->widthStep), row);
    return out;
}

class CameraScreen : public ClockFixture {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wemble-shell-XXXXXX";
        home = mkdtemp(tmpl);
        fs::create_directories(home / "Documents");
        WembleSetDataDirectory(home.string());
        NSUserDefaults::resetStandardForTesting((home / "config").string());
        AVCaptureSettings::setCameraForTesting("virtual");
        AVCaptureSettings::setAuthorizationForTesting(AVAuthorizationStatusAuthorized);
        ClockFixture::SetUp();
    }
    /// Nothing of the camera or the sound recorders may outlive a screen.
    void closeScreen() {
        if (screen) {
            NSRunLoop::mainRunLoop()->runUntilCondition([&] { return screen->audioRecorderSettled(); },
                                                        wembletest::kWaitSeconds);
            if (auto r = screen->recorder()) r->stop();
            screen->previewVideoView->stopAndFinishRendering();
        }
        window.reset();
        screen.reset();
        // A photo or clip goes on being rendered and saved on other threads after its screen has
        // gone: it ends here, so none is still drawing when the next test, or the process's exit,
        // takes down what it uses.
        EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([] { return !AppDelegate::capturesPending(); },
                                                                wembletest::kWaitSeconds))
            << "a capture is still being saved";
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
    }
    void TearDown() override {
        closeScreen();
        ClockFixture::TearDown();
        DeviceProfiles::apply(*DeviceProfiles::find("iphone-xs"));
        AVCaptureSettings::resetForTesting();
        WembleSetDataDirectory("");
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    void show(const std::string& device = "iphone-xs") {
        DeviceProfiles::apply(*DeviceProfiles::find(device));
        screen = std::make_shared<TestCameraScreen>();
        screen->addChildViewController(CaptureViewController::make());
        window = std::make_shared<UIWindow>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        window->layoutAndDisplay();
        settle();
    }
    /// Waits (wall time) for the sound recorders being made on a global queue.
    std::shared_ptr<AVAudioRecorder> recorderOtherThan(const std::shared_ptr<AVAudioRecorder>& old) {
        std::shared_ptr<AVAudioRecorder> r;
        NSRunLoop::mainRunLoop()->runUntilCondition(
            [&] { return screen->audioRecorderSettled() && (r = screen->recorder()) && r != old; },
            wembletest::kWaitSeconds);
        return r;
    }
    fs::path home;
    std::shared_ptr<TestCameraScreen> screen;
    std::shared_ptr<UIWindow> window;
};

}  // namespace

TEST_F(CameraScreen, CapturePanelHeightFollowsTheScreen) {
    struct Case {
        const char* device;
        double height;
    };
    for (const Case& c :
         {Case{"iphone-8-plus", 218}, Case{"iphone-8", 198}, Case{"iphone-xs", 168}, Case{"ipad", 168}}) {
        show(c.device);
        EXPECT_EQ(screen->capturePanelHeight->constant(), c.height) << c.device;
        closeScreen();
    }
}

TEST_F(CameraScreen, TenMebibytesFreeIsEnough) {
    show();
    screen->freeSpace = 10485760;
    EXPECT_TRUE(screen->hasMinimumDiskSpace());
    EXPECT_FALSE(screen->presentedViewController());
    screen->freeSpace = 10485759;
    EXPECT_FALSE(screen->hasMinimumDiskSpace());
    auto alert = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->style(), UIAlertActionStyleDestructive);
    advance(1);
    EXPECT_TRUE(window->writeScreenshot((home / "maxspace.png").string()));

    // Too little space at touch-down: the answer is no and nothing records.
    EXPECT_FALSE(screen->shouldPressCaptureButton());
    EXPECT_FALSE(screen->currentlyVideoRecording());
}

TEST_F(CameraScreen, ARecordingThatCannotBeKeptStops) {
    show();
    auto first = recorderOtherThan(nullptr);
    ASSERT_TRUE(first);
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    EXPECT_TRUE(screen->currentlyVideoRecording());
    EXPECT_TRUE(first->isRecording());
    screen->freeSpace = 1000;
    screen->didEndPressCaptureButtonToRecordVideo();
    EXPECT_FALSE(screen->currentlyVideoRecording());
    EXPECT_FALSE(first->isRecording());
}

TEST_F(CameraScreen, APhotoStopsTheSoundStartedAtTouchDown) {
    show();
    auto first = recorderOtherThan(nullptr);
    ASSERT_TRUE(first);
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    advance(0.3);
    screen->didPressCaptureButtonToTakePhoto();
    EXPECT_FALSE(first->isRecording());
    // The frame recording runs on until the photo's frames are in (they are drawn on other
    // threads, in wall time), at most for the photo's bounded wait.
    const auto filmWhile = [&](const std::function<bool()>& busy) {
        const auto until = wembletest::deadlineIn();
        while (busy() && std::chrono::steady_clock::now() < until) {
            advance(0.05);
            NSRunLoop::mainRunLoop()->runUntilCondition([&] { return !busy(); }, 0.05);
        }
    };
    filmWhile([&] { return screen->currentlyVideoRecording(); });
    EXPECT_FALSE(screen->currentlyVideoRecording());
    // The sound's file is finished and removed off the main thread.
    filmWhile([&] { return fs::exists(first->url().path()); });
    EXPECT_FALSE(fs::exists(first->url().path())) << "a photo keeps no sound file";
    // The photo is styled and saved on other threads: it ends before the screen goes. (The share
    // button shows the save a turn of the main queue after the press, so the save itself is
    // waited for, not only the button.)
    filmWhile([&] { return AppDelegate::capturesPending() || screen->captureView()->shareButtonIsBusy(); });
    EXPECT_FALSE(AppDelegate::capturesPending());
    EXPECT_FALSE(screen->captureView()->shareButtonIsBusy());
}

TEST_F(CameraScreen, EachClipKeepsItsOwnSound) {
    show();
    auto first = recorderOtherThan(nullptr);
    ASSERT_TRUE(first);
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    advance(1);
    screen->didEndPressCaptureButtonToRecordVideo();
    settle();
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return fs::exists(first->url().path()); },
                                                            wembletest::kWaitSeconds));
    const auto size = fs::file_size(first->url().path());
    // The first clip is saved (a recording it has goes): its sound is needed no more once it is replaced.
    ASSERT_TRUE(screen->sharingViewHandler()->sharingVideo());
    screen->sharingViewHandler()->sharingVideo()->letRecordingGo();
    // Coming back to the camera (and a resume) makes a new file; the held clip's sound stays.
    screen->resumeAudioRecorder();
    auto second = recorderOtherThan(first);
    ASSERT_TRUE(second);
    EXPECT_NE(second->url().path(), first->url().path());
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    advance(1);
    screen->didEndPressCaptureButtonToRecordVideo();
    EXPECT_EQ(fs::file_size(first->url().path()), size);
    // Once the second clip is the one to share, the first clip's sound file has had its use and goes
    // (a file a session kept for every clip); the second clip's stays with it.
    EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return !fs::exists(first->url().path()); },
                                                            wembletest::kWaitSeconds));
    EXPECT_TRUE(fs::exists(second->url().path()));
}

namespace {

/// The camera screen with a real photo library (access granted) and an export client.
class CameraScreenWithLibrary : public CameraScreen {
protected:
    void SetUp() override {
        CameraScreen::SetUp();
        library = PHPhotoLibrary::openLibraryAtPath((home / "PhotoLibrary").string());
        ASSERT_TRUE(library);
        PHPhotoLibrary::setSharedPhotoLibrary(library);
        library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    }
    void TearDown() override {
        closeScreen();
        PHPhotoLibrary::setSharedPhotoLibrary(nullptr);
        library.reset();
        UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
        CameraScreen::TearDown();
    }
    size_t photosSaved() const { return PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image)->count(); }
    /// Moves the clock a frame at a time (the camera films on it) until `done`, at most `seconds`.
    /// Each frame is through the camera's output queue before the clock moves on: a photo waits
    /// for the camera's frames on the clock, and a slow machine must not outrun them.
    bool filmUntil(const std::function<bool()>& done, double seconds = 4) {
        auto session = screen->previewVideoView->sessionManager();
        for (double t = 0; t < seconds; t += 1.0 / 30) {
            if (done()) return true;
            advance(1.0 / 30);
            dispatch_sync(session->outputQueue(), [] {});
            // The photo's save runs on other queues.
            NSRunLoop::mainRunLoop()->runUntilCondition(done, 0.02);
        }
        // Styling and saving a still at full size takes long on a busy machine.
        return NSRunLoop::mainRunLoop()->runUntilCondition(done, wembletest::kWaitSeconds);
    }
    bool shareButtonBusy() const { return screen->captureView()->shareButtonIsBusy(); }
    /// Waits (wall time) until the camera has been opened: its start runs on the session's own
    /// queue, slowly on a busy machine, and no frame comes before it however far the clock moves.
    bool cameraOpened() const {
        auto session = screen->previewVideoView->sessionManager();
        return NSRunLoop::mainRunLoop()->runUntilCondition([&] { return !session->isStartingSession(); },
                                                           wembletest::kWaitSeconds);
    }
    /// Waits (wall time) until the preview has drawn the camera's newest frame: the picture a
    /// person sees is then the camera's latest.
    bool previewShowsNewestFrame() const {
        auto session = screen->previewVideoView->sessionManager();
        double shownTime = -1;
        return NSRunLoop::mainRunLoop()->runUntilCondition(
            [&] {
                screen->previewVideoView->copyOfShownFrame(&shownTime);
                return shownTime == session->currentFrameTime();
            },
            wembletest::kWaitSeconds);
    }
    /// The saved photos' pixels, read back from the library's files (empty for one that cannot be read).
    std::vector<std::vector<uint8_t>> savedPictures() const {
        std::vector<std::vector<uint8_t>> pictures;
        for (const auto& entry : fs::recursive_directory_iterator(home / "PhotoLibrary" / "originals")) {
            if (!entry.is_regular_file()) continue;
            auto image = UIImage::imageWithContentsOfFile(entry.path().string());
            pictures.push_back(image ? CGImageCopyRGBA(image->CGImage()) : std::vector<uint8_t>{});
            EXPECT_FALSE(pictures.back().empty()) << entry.path();
        }
        return pictures;
    }
    /// Films `seconds` a frame at a time, each frame through the camera's output queue.
    void film(double seconds) {
        auto session = screen->previewVideoView->sessionManager();
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 30) {
            advance(1.0 / 30);
            dispatch_sync(session->outputQueue(), [] {});
        }
    }
    std::shared_ptr<PHPhotoLibrary> library;
};

}  // namespace

// Press and release at the same instant: the photo waits for the camera's first
// frames and is saved; the share button spins until then.
TEST_F(CameraScreenWithLibrary, AnInstantClickTakesAPhoto) {
    show();
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    screen->didPressCaptureButtonToTakePhoto();
    settle();
    EXPECT_TRUE(shareButtonBusy());
    ASSERT_TRUE(filmUntil([&] { return photosSaved() == 1 && !shareButtonBusy(); }));
    EXPECT_EQ(screen->lastCaptureMode(), 1u);
    EXPECT_FALSE(screen->currentlyVideoRecording());
}

// A hold soon after a tap is a clip, whatever is still being saved: the photo is saved, and the
// hold gives a movie.
TEST_F(CameraScreenWithLibrary, AHoldSoonAfterATapGivesAClip) {
    show();
    film(0.5);
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    film(0.1);
    screen->didPressCaptureButtonToTakePhoto();
    settle();
    ASSERT_TRUE(shareButtonBusy());
    film(0.4);
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    film(0.5);
    ASSERT_TRUE(screen->shouldPressCaptureButtonToRecordVideo()) << "a hold is a clip while the photo is saved";
    screen->didBeginPressCaptureButtonToRecordVideo();
    film(1.5);
    screen->didEndPressCaptureButtonToRecordVideo();
    settle();
    auto handler = screen->sharingViewHandler();
    ASSERT_TRUE(handler->sharingVideo()) << "the hold made a clip";
    EXPECT_GE(handler->sharingVideo()->videoMaxFrames(), 20u);
    EXPECT_EQ(screen->lastCaptureMode(), 2u);
    ASSERT_TRUE(filmUntil([&] { return photosSaved() == 1; }));
    film(0.5);
    EXPECT_EQ(photosSaved(), 1u) << "one photo: the tap's";
}

// A tap keeps the picture that was on screen at the press: not a frame the camera made while
// the finger was down, however long the render of newer frames takes.
TEST_F(CameraScreenWithLibrary, APressKeepsTheFrameOnScreen) {
    show();
    ASSERT_TRUE(cameraOpened());
    film(0.5);
    auto session = screen->previewVideoView->sessionManager();
    // The preview has drawn the camera's newest frame: that is the picture on screen.
    ASSERT_TRUE(previewShowsNewestFrame());
    const auto onScreen = pixelsOf(session->copyOfNewestFrame());
    ASSERT_FALSE(onScreen.empty());
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    film(0.4);  // twelve camera frames while the finger is down
    const auto atRelease = pixelsOf(session->copyOfNewestFrame());
    ASSERT_NE(onScreen, atRelease) << "the camera's picture moves";
    screen->didPressCaptureButtonToTakePhoto();
    ASSERT_TRUE(filmUntil([&] { return photosSaved() == 1 && !shareButtonBusy(); }));
    const auto kept = pixelsOf(screen->sharingViewHandler()->stillImageSource());
    EXPECT_TRUE(kept == onScreen) << "the photo is the frame on screen at the press";
}

// Twenty taps in two seconds give twenty photos, each of its own moment (each tap is pressed on
// the camera's newest picture); the preview is whited out only by the first. A tap is refused only
// when memory would run out, and then says so in a notice tall enough for all of its lines. The
// phone's camera films 640 x 480, so the twenty photos are small to draw and save: how many are
// kept does not depend on their size, and full-size photos are drawn and saved by the tests above.
TEST_F(CameraScreenWithLibrary, TwentyQuickTapsGiveTwentyPhotos) {
    show("iphone-6");
    ASSERT_EQ(screen->previewVideoView->sessionManager()->captureSessionPreset(), AVCaptureSessionPreset640x480);
    ASSERT_TRUE(cameraOpened());
    film(0.5);
    for (int tap = 0; tap < 20; ++tap) {
        ASSERT_TRUE(previewShowsNewestFrame()) << tap;
        ASSERT_TRUE(screen->shouldPressCaptureButton());
        film(1.0 / 30);
        screen->didPressCaptureButtonToTakePhoto();
        film(2.0 / 30);
        EXPECT_TRUE(screen->captureNotice->isHidden()) << tap << ": " << screen->captureNotice->text();
        if (tap > 0) {
            EXPECT_NE(screen->liveFilter()->currentTransition(), kMQLineoTransitionWhite)
                << tap << ": the preview stays in view";
        }
    }
    ASSERT_TRUE(filmUntil([&] { return photosSaved() == 20 && !shareButtonBusy(); }, 60));
    const auto pictures = savedPictures();
    ASSERT_EQ(pictures.size(), 20u);
    auto distinct = pictures;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << "twenty different moments";

    // Too little memory left: the tap is refused, and the notice says why in full.
    screen->freeMemory = uint64_t(64) << 20;
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    film(0.1);
    screen->didPressCaptureButtonToTakePhoto();
    settle();
    EXPECT_FALSE(screen->captureNotice->isHidden());
    EXPECT_NE(screen->captureNotice->text().find("memory"), std::string::npos) << screen->captureNotice->text();
    const CGRect frame = screen->captureNotice->frame();
    EXPECT_LE(screen->captureNotice->sizeThatFits({frame.size.width, 1e6}).height, frame.size.height)
        << "every line of the notice is shown";
    ASSERT_TRUE(filmUntil([&] { return !shareButtonBusy(); }));
    EXPECT_EQ(photosSaved(), 20u);
}

namespace {

/// Holds back whatever is queued on `queue` after it until released (at the latest when it goes).
class QueueHold {
public:
    explicit QueueHold(const dispatch_queue_t& queue) {
        dispatch_async(queue, [released = released_.get_future().share()] { released.wait(); });
    }
    ~QueueHold() { release(); }
    void release() {
        if (!released) released_.set_value();
        released = true;
    }

private:
    std::promise<void> released_;
    bool released = false;
};

}  // namespace

// Taps while the camera is still being opened (slowly, on a busy machine) are all kept: each waits
// for the camera's first frame however long the opening takes, and is not told that nothing was
// saved. Once the camera runs, its first frame makes the photos.
TEST_F(CameraScreenWithLibrary, TapsWhileTheCameraOpensAreKept) {
    auto session = MQVideoSessionManager::sharedInstance();
    QueueHold opening(session->serialSessionQueue());
    show("iphone-6");
    ASSERT_EQ(screen->previewVideoView->sessionManager(), session);
    ASSERT_TRUE(session->isStartingSession());
    for (int tap = 0; tap < 3; ++tap) {
        ASSERT_TRUE(screen->shouldPressCaptureButton());
        film(1.0 / 30);
        screen->didPressCaptureButtonToTakePhoto();
        film(2.0 / 30);
    }
    film(2);  // on the clock, twice what a tap waits for the first frame of a running camera
    EXPECT_TRUE(screen->captureNotice->isHidden()) << screen->captureNotice->text();
    EXPECT_TRUE(shareButtonBusy());
    EXPECT_EQ(photosSaved(), 0u);
    opening.release();
    ASSERT_TRUE(cameraOpened());
    ASSERT_TRUE(filmUntil([&] { return photosSaved() == 3 && !shareButtonBusy(); }));
    EXPECT_TRUE(screen->captureNotice->isHidden()) << screen->captureNotice->text();
    EXPECT_EQ(savedPictures().size(), 3u);
}

// Without a camera nothing is filmed: a tap waits its second for a frame, then says why nothing was
// saved, and the share button is no longer busy.
TEST_F(CameraScreenWithLibrary, ATapWithoutACameraSaysNothingWasSaved) {
    AVCaptureSettings::setCameraForTesting("none");
    // The process's session keeps the camera an earlier screen added: it goes too.
    auto session = MQVideoSessionManager::sharedInstance()->captureSession();
    for (const auto& input : session->inputs()) session->removeInput(input);
    show();
    ASSERT_TRUE(cameraOpened()) << "the attempt has ended";
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    advance(0.1);
    screen->didPressCaptureButtonToTakePhoto();
    for (int i = 0; i < 15; ++i) advance(1.0 / 30);
    EXPECT_TRUE(screen->captureNotice->isHidden()) << "still waiting: " << screen->captureNotice->text();
    EXPECT_TRUE(shareButtonBusy());
    for (int i = 0; i < 20; ++i) advance(1.0 / 30);
    EXPECT_FALSE(screen->captureNotice->isHidden());
    EXPECT_EQ(screen->captureNotice->text(), "No picture from the camera yet. Nothing was saved.");
    EXPECT_FALSE(shareButtonBusy());
    EXPECT_EQ(photosSaved(), 0u);
}

// A camera that falls behind (the clock moves a third of a second at a time, so only some
// of its frames come) still gives a clip as long as the hold, and its sound is whole.
TEST_F(CameraScreenWithLibrary, AHoldOfTwoSecondsGivesTwoSecondsOfMovieAndSound) {
    show();
    ASSERT_TRUE(cameraOpened());
    ASSERT_TRUE(recorderOtherThan(nullptr));
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    auto session = screen->previewVideoView->sessionManager();
    const uint64_t before = session->processedFrameCount();
    for (int i = 0; i < 6; ++i) {
        advance(1.0 / 3);
        dispatch_sync(session->outputQueue(), [] {});
    }
    EXPECT_LT(session->processedFrameCount() - before, 25u) << "fewer frames than the clip's rate";
    screen->didEndPressCaptureButtonToRecordVideo();
    // A quit from now on waits for the clip, also before its hand-over on the main queue.
    EXPECT_TRUE(AppDelegate::capturesPending());
    settle();
    EXPECT_TRUE(AppDelegate::capturesPending()) << "handed over; the autosave has not begun";
    auto handler = screen->sharingViewHandler();
    ASSERT_TRUE(handler->sharingVideo());
    EXPECT_EQ(handler->sharingVideo()->videoMaxFrames(), 30u);

    auto exporter = std::make_shared<ExportClient>();
    exporter->exportMovie(handler, {0, 29}, handler->sharingVideo()->audioAsset(), 120);
    ASSERT_TRUE(
        NSRunLoop::mainRunLoop()->runUntilCondition([&] { return exporter->finished; }, wembletest::kWaitSeconds));
    ASSERT_TRUE(exporter->success);
    ASSERT_EQ(exporter->urls.size(), 1u);
    auto movie = readback::readMovie(exporter->urls[0].path());
    ASSERT_TRUE(movie.ok);
    const auto* video = movie.first(AVMEDIA_TYPE_VIDEO);
    const auto* sound = movie.first(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video);
    ASSERT_TRUE(sound);
    EXPECT_NEAR(video->duration, 2.0, 1.0 / 15 + 1e-3);
    EXPECT_NEAR(sound->duration, 2.0, 0.1);
}

// A clip begins with the picture on screen at the press, as a photo is that picture: the
// moment aimed at is its first frame, not the camera's next one. Its length is the hold's.
TEST_F(CameraScreenWithLibrary, AClipBeginsWithTheFrameOnScreenAtThePress) {
    show();
    ASSERT_TRUE(cameraOpened());
    film(0.5);
    auto session = screen->previewVideoView->sessionManager();
    ASSERT_TRUE(previewShowsNewestFrame());
    const auto onScreen = pixelsOf(session->copyOfNewestFrame());
    ASSERT_FALSE(onScreen.empty());
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    film(0.6);
    ASSERT_TRUE(screen->shouldPressCaptureButtonToRecordVideo());
    screen->didBeginPressCaptureButtonToRecordVideo();
    film(1.4);
    screen->didEndPressCaptureButtonToRecordVideo();
    settle();
    auto video = screen->sharingViewHandler()->sharingVideo();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->videoMaxFrames(), 30u) << "two seconds of hold at 15 frames a second";
    const auto first = pixelsOf(video->videoFrameAtIndex(0, false));
    EXPECT_TRUE(first == onScreen) << "the clip's first frame is the picture on screen at the press";
    EXPECT_FALSE(pixelsOf(video->videoFrameAtIndex(29, false)) == onScreen) << "the camera's picture moves";
}

// A press handled 0.3 s late, after the preview drew on, and its release handled 0.4 s late: the
// clip still begins with the picture on screen at the press, keeps the one drawn meanwhile, and
// lasts from the press to the release.
TEST_F(CameraScreenWithLibrary, AClipPressedWhileTheScreenWasBusyBeginsAtThePress) {
    show();
    ASSERT_TRUE(cameraOpened());
    film(0.5);
    ASSERT_TRUE(previewShowsNewestFrame());
    const double pressed = ProcessClock::mediaTime();
    const auto atPress = pixelsOf(screen->previewVideoView->copyOfShownFrame());
    film(0.3);
    ASSERT_TRUE(previewShowsNewestFrame());
    const auto meanwhile = pixelsOf(screen->previewVideoView->copyOfShownFrame());
    ASSERT_NE(atPress, meanwhile);
    ASSERT_TRUE(screen->shouldPressCaptureButtonAt(pressed));
    film(0.5);
    ASSERT_TRUE(screen->shouldPressCaptureButtonToRecordVideo());
    screen->didBeginPressCaptureButtonToRecordVideo();
    film(1.6);
    screen->didEndPressCaptureButtonToRecordVideoAt(pressed + 2.0);
    settle();
    auto video = screen->sharingViewHandler()->sharingVideo();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->videoMaxFrames(), 30u) << "the hold from its press to its release";
    EXPECT_TRUE(pixelsOf(video->videoFrameAtIndex(0, false)) == atPress) << "the picture on screen at the press";
    bool kept = false;
    for (uint64_t k = 1; k <= 6 && !kept; ++k) kept = pixelsOf(video->videoFrameAtIndex(k, false)) == meanwhile;
    EXPECT_TRUE(kept) << "the picture drawn between the press and its handling is in the clip";
}

// A burst's taps handled late (the main thread was busy while the preview drew on): each photo is
// the picture on screen at its press, not one drawn by the time its press was handled, and is named
// by its press; two presses on one picture give it and the picture after it.
TEST_F(CameraScreenWithLibrary, EachTapOfABurstKeepsThePictureOnScreenAtItsPress) {
    show();
    ASSERT_TRUE(cameraOpened());
    film(0.5);
    struct Press {
        double at, late;  // when pressed (media time), and how long before its handling
        std::vector<uint8_t> onScreen;
        std::string stamp;
    };
    std::vector<Press> presses;
    auto pressNow = [&](double late) {
        EXPECT_TRUE(previewShowsNewestFrame());
        const double at = ProcessClock::mediaTime();
        const double since1970 = NSDate::date().timeIntervalSince1970();
        presses.push_back({at, late, pixelsOf(screen->previewVideoView->copyOfShownFrame()),
                           MarlquinUtilities::generateFileNameAt(since1970)});
    };
    std::vector<std::vector<uint8_t>> kept;
    auto handle = [&](const Press& press) {
        ASSERT_TRUE(screen->shouldPressCaptureButtonAt(press.at));
        screen->didPressCaptureButtonToTakePhoto();
        kept.push_back(pixelsOf(screen->sharingViewHandler()->stillImageSource()));
    };
    // Taps a tenth of a second apart, each handled after the preview has drawn on for `late`.
    for (double late : {0.2, 0.3, 1.2, 0.1}) {
        pressNow(late);
        film(late);
        EXPECT_TRUE(previewShowsNewestFrame());
        handle(presses.back());
        film(0.1 - std::fmod(late, 0.1));
    }
    // Two presses on one picture, handled after the next pictures were drawn.
    pressNow(0.2);
    presses.push_back(presses.back());
    film(0.2);
    ASSERT_TRUE(previewShowsNewestFrame());
    handle(presses[4]);
    handle(presses[5]);
    ASSERT_EQ(kept.size(), presses.size());
    for (size_t k = 0; k < 5; ++k) {
        ASSERT_FALSE(presses[k].onScreen.empty());
        EXPECT_TRUE(kept[k] == presses[k].onScreen) << "tap " << k << ", handled " << presses[k].late << " s late";
    }
    EXPECT_FALSE(kept[5] == kept[4]) << "a second press on one picture takes the next one";
    auto distinct = kept;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << "six moments";

    ASSERT_TRUE(filmUntil([&] { return photosSaved() == presses.size() && !shareButtonBusy(); }, 8));
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(home / "PhotoLibrary" / "originals"))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    for (const auto& press : presses)
        EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                                [&](const std::string& n) { return n.find(press.stamp) != std::string::npos; }))
            << "a photo named by its press, " << press.stamp;
}

// A clip whose save fails (its movie cannot be written: the file size limit stands in for a full disk)
// is not told as saved: back on the camera, the screen says what happened and that the clip is kept,
// the share button offers it again, and its recording stays named in the temporary folder, so that
// quitting then (a second Ctrl+Q) leaves it for the next start to offer.
TEST_F(CameraScreenWithLibrary, AClipWhoseSaveFailedIsToldAndKept) {
    show();
    ASSERT_TRUE(cameraOpened());
    ASSERT_TRUE(recorderOtherThan(nullptr));
    film(0.3);
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    film(1.0);
    screen->didEndPressCaptureButtonToRecordVideo();
    settle();
    auto handler = screen->sharingViewHandler();
    ASSERT_TRUE(handler->sharingVideo());
    const std::string recording = handler->sharingVideo()->recordingPath();
    ASSERT_FALSE(recording.empty());
    EXPECT_TRUE(fs::equivalent(fs::path(recording).parent_path(), NSTemporaryDirectory()));

    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto save = ShareProperties::make();
    save->sharingMethod = ShareProperties::MethodVideo;
    save->sharingMode = ShareProperties::ModeAutosaveVideo;
    save->endIndex = handler->sharingVideo()->videoMaxFrames() - 1;
    save->videoExportResolution = 240;
    handler->sharingViewControllerSharePressed(nullptr, save);
    const bool ended = NSRunLoop::mainRunLoop()->runUntilCondition(
        [&] { return handler->clipSave() != SharingViewHandler::ClipSave::none; }, wembletest::kWaitSeconds);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_TRUE(ended);
    ASSERT_EQ(handler->clipSave(), SharingViewHandler::ClipSave::failed);
    EXPECT_EQ(handler->clipSaveFailure(), "The movie could not be made.");

    // Back on the camera after the autosave screen.
    ASSERT_EQ(screen->transitionMode(), MQLineoViewController::kTransitionModeClipSaved);
    screen->viewWillAppear(false);
    screen->viewDidAppear(false);
    advance(1);
    ASSERT_TRUE(screen->captureNotice);
    EXPECT_FALSE(screen->captureNotice->isHidden());
    EXPECT_EQ(screen->captureNotice->text(),
              "Your clip was not saved. The movie could not be made. It is kept: tap "
              "the share button to try again.");
    EXPECT_TRUE(screen->captureView()->menuPanelsVC()->shareButton->isEnabled()) << "the clip is offered again";
    EXPECT_EQ(PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::video)->count(), 0u);
    EXPECT_TRUE(fs::exists(recording));

    // Quitting now: the screen and its clip go, the recording stays for the next start.
    closeScreen();
    EXPECT_TRUE(fs::exists(recording));
    auto kept = SharingViewHandlerVideo::initWithRecording(recording);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->videoMaxFrames(), 15u);
}

// A clip made while the disk is full (the file size limit stands in for it: its recording takes none of
// its pictures, which are held in memory) and whose save failed: a quit while the disk is still full is held once
// and said; quitting once there is room again writes what the recording lacks, so the next start finds
// the whole clip with its press and style.
TEST_F(CameraScreenWithLibrary, AClipMadeOnAFullDiskIsWholeInItsRecordingWhenTheProgramEnds) {
    show();
    ASSERT_TRUE(cameraOpened());
    ASSERT_TRUE(recorderOtherThan(nullptr));
    film(0.3);
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    film(1.0);
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    struct rlimit full = before;
    full.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    screen->didEndPressCaptureButtonToRecordVideo();
    settle();
    auto handler = screen->sharingViewHandler();
    auto clip = handler->sharingVideo();
    const std::string recording = clip ? clip->recordingPath() : std::string();
    // Its save fails on the full disk too.
    auto save = ShareProperties::make();
    save->sharingMethod = ShareProperties::MethodVideo;
    save->sharingMode = ShareProperties::ModeAutosaveVideo;
    save->endIndex = clip ? clip->videoMaxFrames() - 1 : 0;
    save->videoExportResolution = 240;
    if (clip) handler->sharingViewControllerSharePressed(nullptr, save);
    const bool failed = NSRunLoop::mainRunLoop()->runUntilCondition(
        [&] { return handler->clipSave() != SharingViewHandler::ClipSave::none; }, wembletest::kWaitSeconds);
    // A quit while the disk is still full is held once, and the screen says why.
    AppDelegate delegate;
    UIApplication* app = UIApplication::sharedApplication();
    const bool held = failed && !delegate.applicationShouldQuit(app);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->videoMaxFrames(), 15u);
    ASSERT_FALSE(recording.empty());
    ASSERT_TRUE(failed);
    ASSERT_EQ(handler->clipSave(), SharingViewHandler::ClipSave::failed);
    EXPECT_TRUE(held);
    EXPECT_EQ(screen->captureNotice->text(),
              "Your clip is kept only in part: the disk is full. Free some space, then save it with the share "
              "button or quit again; quitting again now keeps only its first part.");
    ASSERT_FALSE(SharingViewHandlerVideo::initWithRecording(recording)) << "the full disk took no picture";
    EXPECT_TRUE(delegate.applicationShouldQuit(app)) << "asked again, the quit goes all the same";
    // There is room again: a quit asked for writes what the recording lacks, and goes.
    EXPECT_TRUE(delegate.applicationShouldQuit(app));
    ASSERT_TRUE(SharingViewHandlerVideo::initWithRecording(recording));

    NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationWillTerminateNotification);
    closeScreen();
    auto kept = SharingViewHandlerVideo::initWithRecording(recording);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->videoMaxFrames(), 15u);
    for (uint64_t k = 0; k < 15; ++k)
        EXPECT_EQ(pixelsOf(kept->videoFrameAtIndex(k, false)), pixelsOf(clip->videoFrameAtIndex(k, false))) << k;
    EXPECT_EQ(kept->pressTime(), clip->pressTime());
    ASSERT_TRUE(kept->captureStyle());
    EXPECT_EQ(kept->captureStyle()->filterIndex, clip->captureStyle()->filterIndex);
}

// A photo the library does not take (its originals folder cannot be written) is told as not saved, and
// its encoded picture is kept in the temporary folder, named by its press: the next start keeps it among
// the unsaved captures, offers it, and "Add to Library" saves it under that name.
TEST_F(CameraScreenWithLibrary, APhotoWhoseSaveFailedIsToldKeptAndOfferedAtTheNextStart) {
    show();
    ASSERT_TRUE(cameraOpened());
    film(0.5);
    const fs::path originals = home / "PhotoLibrary" / "originals";
    fs::remove_all(originals);
    std::ofstream(originals) << "not a folder";
    ASSERT_TRUE(previewShowsNewestFrame());
    const std::string stamp = MarlquinUtilities::generateFileNameAt(NSDate::date().timeIntervalSince1970());
    ASSERT_TRUE(screen->shouldPressCaptureButtonAt(ProcessClock::mediaTime()));
    screen->didPressCaptureButtonToTakePhoto();
    const std::string told =
        "Your photo was not saved. The library folder cannot be written. It is kept, and "
        "offered to you when Wemble starts next.";
    ASSERT_TRUE(filmUntil([&] { return !screen->captureNotice->isHidden() && screen->captureNotice->text() == told; }))
        << screen->captureNotice->text();
    EXPECT_EQ(photosSaved(), 0u);
    const std::string name = stamp + " - " + screen->sharingViewHandler()->currentFilterName() + ".jpeg";
    const fs::path kept = fs::path(NSTemporaryDirectory()) / name;
    ASSERT_TRUE(fs::exists(kept)) << name;
    ASSERT_TRUE(UIImage::imageWithContentsOfFile(kept.string()));

    // The next start, with the library's folder writable again.
    closeScreen();
    fs::remove(originals);
    fs::create_directory(originals);
    EXPECT_EQ(LibraryRecovery::keepUnsavedCaptures(NSTemporaryDirectory(), library->path()), 1u);
    EXPECT_FALSE(fs::exists(kept));
    std::string outcome;
    auto offer = LibraryRecovery::alertForUnsavedCaptures([&](const std::string& said) { outcome = said; });
    ASSERT_TRUE(offer);
    ASSERT_TRUE(offer->triggerActionWithTitle("Add to Library"));
    ASSERT_TRUE(
        NSRunLoop::mainRunLoop()->runUntilCondition([&] { return !outcome.empty(); }, wembletest::kWaitSeconds));
    EXPECT_EQ(outcome, "Added 1 photo or video to the photo library.");
    ASSERT_EQ(photosSaved(), 1u);
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(originals))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0].find(name), std::string::npos) << names[0];
    EXPECT_TRUE(LibraryRecovery::unsavedCaptures().empty());
}

// Two quick taps while the preview has not drawn anew (its drawing is held up, as on a busy
// machine): the first keeps the picture on screen, the second the camera's next frame, the one
// about to be shown, not the first tap's moment again.
TEST_F(CameraScreenWithLibrary, TwoQuickTapsOnOnePictureGiveTwoMoments) {
    show();
    ASSERT_TRUE(cameraOpened());
    film(0.5);
    auto session = screen->previewVideoView->sessionManager();
    std::atomic<bool> armed{false};
    std::promise<void> reached, gate;
    auto reachedNow = reached.get_future();
    auto opened = gate.get_future().share();
    screen->previewVideoView->setFrameDrawnHandler([&armed, &reached, opened](double) {
        if (!armed.exchange(false)) return;
        reached.set_value();
        opened.wait();
    });
    armed = true;
    film(2.0 / 30);
    // The main run loop keeps running while the frame is awaited: a busy machine may hand the camera's
    // frame over only after the filming above.
    const bool drawn = NSRunLoop::mainRunLoop()->runUntilCondition(
        [&] { return reachedNow.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        wembletest::kWaitSeconds);
    if (!drawn) gate.set_value();
    ASSERT_TRUE(drawn) << "a frame is drawn";
    const auto onScreen = pixelsOf(screen->previewVideoView->copyOfShownFrame());
    film(0.2);  // the camera's next frames wait for the drawing
    const auto next = pixelsOf(session->copyOfNewestFrame());
    ASSERT_FALSE(onScreen.empty());
    ASSERT_NE(onScreen, next) << "the camera's picture moves";
    std::vector<std::vector<uint8_t>> kept;
    for (int tap = 0; tap < 2; ++tap) {
        ASSERT_TRUE(screen->shouldPressCaptureButton());
        screen->didPressCaptureButtonToTakePhoto();
        kept.push_back(pixelsOf(screen->sharingViewHandler()->stillImageSource()));
    }
    gate.set_value();
    screen->previewVideoView->setFrameDrawnHandler(nullptr);
    EXPECT_TRUE(kept[0] == onScreen) << "the first tap keeps the picture on screen";
    EXPECT_TRUE(kept[1] == next) << "the second tap keeps the next moment";
    ASSERT_TRUE(filmUntil([&] { return photosSaved() == 2 && !shareButtonBusy(); }, 8));
}

// While photos are being saved the screen says how many are left, and the thumbnail is always the
// newest capture's: a photo's once it is saved, a clip's after the clip, and a photo pressed before
// the clip but saved after it leaves the clip's. Nothing is drawn on the main thread for it.
TEST_F(CameraScreenWithLibrary, SavingPhotosAreCountedAndTheThumbnailIsTheNewestCapture) {
    show();
    film(0.5);
    auto menu = screen->captureView();
    auto panels = menu->menuPanelsVC();
    // The photos queue up behind work that ends only when the test says, as on a busy machine.
    auto hold = std::make_shared<std::promise<void>>();
    auto holdSaves = [&] {
        hold = std::make_shared<std::promise<void>>();
        auto opened = hold->get_future().share();
        dispatch_async(screen->sharingViewHandler()->saveImageQueue(), [opened] { opened.wait(); });
    };
    holdSaves();
    const auto before = panels->recentCaptureImageView->image();
    for (int tap = 0; tap < 3; ++tap) {
        ASSERT_TRUE(screen->shouldPressCaptureButton());
        film(0.1);
        screen->didPressCaptureButtonToTakePhoto();
        settle();
    }
    EXPECT_EQ(menu->savingCountText(), "Saving 3 photos");
    EXPECT_EQ(panels->recentCaptureImageView->image(), before) << "no thumbnail before a photo is saved";
    hold->set_value();
    ASSERT_TRUE(filmUntil([&] { return photosSaved() == 3 && !shareButtonBusy(); }, 8));
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition(
        [&] {
            const auto shown = panels->recentCaptureImageView->image();
            return shown != before && shown == screen->recentCaptureImage() &&
                   screen->captureThumbnailPress() == screen->capturePresses();  // the newest photo's
        },
        wembletest::kWaitSeconds));
    EXPECT_EQ(menu->savingCountText(), "") << "the count goes once every photo is saved";
    const auto photoThumbnail = panels->recentCaptureImageView->image();
    ASSERT_TRUE(photoThumbnail);
    EXPECT_LE(std::max(photoThumbnail->size().width, photoThumbnail->size().height), 200);

    // A tap whose photo is saved only after the clip that follows it.
    holdSaves();
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    film(0.1);
    screen->didPressCaptureButtonToTakePhoto();
    settle();
    EXPECT_EQ(menu->savingCountText(), "Saving 1 photo");
    film(0.5);
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    film(0.6);
    ASSERT_TRUE(screen->shouldPressCaptureButtonToRecordVideo());
    screen->didBeginPressCaptureButtonToRecordVideo();
    film(1.0);
    screen->didEndPressCaptureButtonToRecordVideo();
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition(
        [&] {
            const auto shown = panels->recentCaptureImageView->image();
            return shown != photoThumbnail && shown == screen->recentCaptureImage() &&
                   screen->captureThumbnailPress() == screen->capturePresses();
        },
        wembletest::kWaitSeconds))
        << "the clip's thumbnail";
    const auto clipThumbnail = panels->recentCaptureImageView->image();
    EXPECT_EQ(screen->recentCaptureImage(), clipThumbnail);
    hold->set_value();
    ASSERT_TRUE(filmUntil([&] { return photosSaved() == 4; }, 8));
    settle();
    film(0.2);
    EXPECT_EQ(panels->recentCaptureImageView->image(), clipThumbnail) << "the clip is newer than that photo";
    EXPECT_EQ(screen->recentCaptureImage(), clipThumbnail);
}

// Photos taken apart each keep their own moment, also right after style swipes: every tap
// saves one photo, and photos of taps a second apart differ.
TEST_F(CameraScreenWithLibrary, EachTapSavesThePictureOfItsOwnMoment) {
    show();
    film(0.5);
    for (int tap = 0; tap < 3; ++tap) {
        // Swipes just before the tap.
        screen->filterSwipeViewIndexDidChangeTo(screen->swipeView.get(), unsigned(tap + 1));
        screen->filterSwipeViewIndexDidChangeTo(screen->swipeView.get(), unsigned(tap + 2));
        ASSERT_TRUE(screen->shouldPressCaptureButton());
        film(0.1);
        screen->didPressCaptureButtonToTakePhoto();
        settle();
        EXPECT_TRUE(screen->captureNotice->isHidden()) << screen->captureNotice->text();
        film(1.0);
    }
    ASSERT_TRUE(filmUntil([&] { return photosSaved() == 3 && !shareButtonBusy(); }, 8));
    // The three saved photos, read back from the library's files.
    const auto pictures = savedPictures();
    ASSERT_EQ(pictures.size(), 3u);
    for (size_t a = 0; a < 3; ++a)
        for (size_t b = a + 1; b < 3; ++b) EXPECT_NE(pictures[a], pictures[b]) << a << " and " << b;
}

// A swipe while the photos of a burst still wait to be drawn changes none of them: each is drawn
// in the style chosen at its press. Three taps on one camera frame (style A, B, then A again),
// drawn only after the last: the two A photos match and the B one stands apart.
TEST_F(CameraScreenWithLibrary, EachPhotoOfABurstKeepsTheStyleOfItsPress) {
    show();
    film(0.5);
    const auto styles = StyleManager::sharedManager()->stylesForSelection();
    ASSERT_GE(styles.size(), 2u);
    // The photos queue up behind work that ends only after the third tap, as on a busy machine.
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    dispatch_async(screen->sharingViewHandler()->saveImageQueue(), [opened] { opened.wait(); });
    for (unsigned style : {0u, 1u, 0u}) {
        screen->filterSwipeViewIndexDidChangeTo(screen->swipeView.get(), style);
        ASSERT_TRUE(screen->shouldPressCaptureButton());
        screen->didPressCaptureButtonToTakePhoto();
        settle();
    }
    screen->filterSwipeViewIndexDidChangeTo(screen->swipeView.get(), 1);  // chosen after the last tap
    gate.set_value();
    ASSERT_TRUE(filmUntil([&] { return photosSaved() == 3 && !shareButtonBusy(); }, 8));

    // The photos as 16 × 16 blocks of mean colour (the still's fine jitter averages out).
    std::vector<std::vector<double>> blocks;
    for (const auto& entry : fs::recursive_directory_iterator(home / "PhotoLibrary" / "originals")) {
        if (!entry.is_regular_file()) continue;
        auto image = UIImage::imageWithContentsOfFile(entry.path().string());
        ASSERT_TRUE(image) << entry.path();
        const auto rgba = CGImageCopyRGBA(image->CGImage());
        const size_t w = CGImageGetWidth(image->CGImage()), h = CGImageGetHeight(image->CGImage());
        std::vector<double> mean(16 * 16 * 3, 0);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x)
                for (size_t c = 0; c < 3; ++c)
                    mean[((y * 16 / h) * 16 + x * 16 / w) * 3 + c] += rgba[(y * w + x) * 4 + c] * 256.0 / double(w * h);
        blocks.push_back(mean);
    }
    ASSERT_EQ(blocks.size(), 3u);
    auto distance = [&](size_t a, size_t b) {
        double sum = 0;
        for (size_t i = 0; i < blocks[a].size(); ++i) sum += std::abs(blocks[a][i] - blocks[b][i]);
        return sum / double(blocks[a].size());
    };
    // The pair that matches best is the two A photos; the third is far from both.
    size_t odd = 0;
    double closest = 1e9;
    for (size_t k = 0; k < 3; ++k)
        if (const double d = distance((k + 1) % 3, (k + 2) % 3); d < closest) closest = d, odd = k;
    const double apart = std::min(distance(odd, (odd + 1) % 3), distance(odd, (odd + 2) % 3));
    EXPECT_GT(apart, 4 * closest + 2) << "photos of two styles, not three of one: " << closest << " against " << apart;
}

// LIBRARY, then Escape (or the bar's button) brings the camera back; while the library is
// up nothing of the capture panel takes touches, and an empty library says so.
TEST_F(CameraScreenWithLibrary, TheLibraryHasAWayBackAndSaysWhenItIsEmpty) {
    MainStoryboard::registerStoryboard();
    show();
    auto menu = screen->captureView();
    for (bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Escape" : "the bar's button");
        menu->selectPanelItemAtIndex(2);
        menu->panelChangedToPanelWithIndex(2);
        settle();
        window->layoutAndDisplay();
        ASSERT_TRUE(screen->isLibraryShown());
        // The shutter's place is covered by the bar.
        auto shutter = menu->view()->convertPointToView(
            CGPointMake(menu->view()->bounds().size.width / 2, menu->view()->bounds().size.height - 40), window.get());
        UIView* hit = window->hitTest(shutter, nullptr);
        ASSERT_TRUE(hit);
        EXPECT_TRUE(hit == screen->libraryCloseBar().get() || hit->isDescendantOfView(screen->libraryCloseBar().get()));
        ASSERT_TRUE(filmUntil([&] { return !screen->libraryBrowserVC()->emptyLabel()->isHidden(); }, 2));
        EXPECT_NE(screen->libraryBrowserVC()->emptyLabel()->text().find("empty"), std::string::npos);

        if (byKey) {
            EXPECT_TRUE(window->sendKeyCommand(UIKeyInputEscape));
        } else {
            auto button = std::dynamic_pointer_cast<UIButton>(screen->libraryCloseBar()->subviews().front());
            ASSERT_TRUE(button);
            button->sendActionsForControlEvents(UIControlEventTouchUpInside);
        }
        settle();
        EXPECT_FALSE(screen->isLibraryShown());
        EXPECT_FALSE(screen->libraryCloseBar()->superview());
        EXPECT_EQ(menu->currentPanelIndex(), 0);
        EXPECT_FALSE(window->sendKeyCommand(UIKeyInputEscape)) << "Escape means nothing on the camera itself";
    }
}

// Files dropped on the camera screen go into the photo library (copied), and the screen says
// what was added and what was not.
TEST_F(CameraScreenWithLibrary, FilesDroppedOnTheWindowGoIntoTheLibrary) {
    WEMBLE_REQUIRE_PHOTOS("chicky_512.png");
    show();
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(64, 48), true, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const fs::path picture = home / "dropped.png", note = home / "note.txt", cut = home / "cut.png";
    ASSERT_TRUE(NSDataWriteToFile(UIImagePNGRepresentation(image), picture.string()));
    std::ofstream(note) << "not a picture";
    // A photo cut short (its last half lost): refused by name, never a blank tile.
    const auto whole = NSDataContentsOfFile(wembletest::photoPath("chicky_512.png"));
    ASSERT_TRUE(whole);
    ASSERT_TRUE(NSDataWriteToFile(NSData(whole->begin(), whole->begin() + whole->size() / 2), cut.string()));
    std::vector<std::shared_ptr<UIDragItem>> items;
    for (const auto& f : {picture, cut, note})
        items.push_back(std::make_shared<UIDragItem>(NSItemProvider::initWithContentsOfURL(NSURL::fileURLWithPath(f))));
    const CGRect b = window->bounds();
    ASSERT_TRUE(UIDropInteraction::deliverDrop(*window, items, CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b))));
    ASSERT_TRUE(filmUntil([&] { return photosSaved() == 1 && !screen->captureNotice->isHidden(); }, 2));
    EXPECT_EQ(screen->captureNotice->text(),
              "Added 1 photo to the photo library. Not added: \u201Ccut.png\u201D (damaged: it cannot be read to its "
              "end), \u201Cnote.txt\u201D (not a photo or video).");
    EXPECT_EQ(PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image)->count(), 1u);
    auto asset = PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image)->firstObject();
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->pixelWidth(), 64);
    EXPECT_TRUE(fs::exists(picture)) << "the person's file stays where it was";

    // The same picture dropped again is in the library already: nothing is added, and the screen says so.
    const std::string again = "\u201Cdropped.png\u201D is already in the photo library; nothing was added.";
    items = {std::make_shared<UIDragItem>(NSItemProvider::initWithContentsOfURL(NSURL::fileURLWithPath(picture)))};
    ASSERT_TRUE(UIDropInteraction::deliverDrop(*window, items, CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b))));
    ASSERT_TRUE(filmUntil([&] { return screen->captureNotice->text() == again; }, 2)) << screen->captureNotice->text();
    EXPECT_FALSE(screen->captureNotice->isHidden());
    EXPECT_EQ(PHAsset::fetchAssetsWithMediaType(PHAssetMediaType::image)->count(), 1u);
}

// The style badge names the style that draws, whole, at once: quick swipes (no frame drawn in
// between) never leave an older name or a clipped one, and while the swipe's bubble names the
// style the badge stays out of its way; a pick from the strip shows the badge.
TEST_F(CameraScreenWithLibrary, TheStyleBadgeNamesTheStyleThatDrawsWhole) {
    show();
    film(0.3);
    const auto styles = StyleManager::sharedManager()->stylesForSelection();
    ASSERT_GE(styles.size(), 4u);
    const auto shown = [](const StyleUIModelRef& s) {
        return NSStringUppercase(s->styleDisplayName().empty() ? s->styleName() : s->styleDisplayName());
    };
    auto badge = screen->labelForStylesName();
    ASSERT_TRUE(badge);
    const auto whole = [&] {
        window->layoutAndDisplay();
        const bool fits = badge->frame().size.width >= badge->intrinsicContentSize().width - 0.5;
        if (!fits)
            ADD_FAILURE() << "badge " << badge->frame().size.width << " wide for "
                          << badge->intrinsicContentSize().width;
        return fits;
    };
    for (unsigned index : {1u, 2u, 3u}) {
        SCOPED_TRACE(index);
        screen->filterSwipeViewIndexDidChangeTo(screen->swipeView.get(), index);
        settle();
        EXPECT_EQ(badge->text(), shown(styles[index]));
        EXPECT_TRUE(whole());
        EXPECT_EQ(badge->alpha(), 0) << "the swipe's bubble names the style; the badge does not cover it";
    }
    film(0.5);
    screen->selectStyleNamed(styles[0]->styleName());
    settle();
    EXPECT_EQ(badge->text(), shown(styles[0]));
    EXPECT_TRUE(whole());
    EXPECT_EQ(badge->alpha(), 1) << "shown";
}

// After the styles manager moved styles, the strip marks the style that draws.
TEST_F(CameraScreen, AfterAReorderTheStripMarksTheStyleThatDraws) {
    show();
    auto styles = StyleManager::sharedManager();
    ASSERT_GE(styles->stylesForSelection().size(), 3u);
    const auto drawn = [&] {
        const auto all = MQLineoFilterManager::sharedFilterManager()->filterSettings();
        return all.at(size_t(screen->liveFilter()->currentFilterIndex()))->filterName();
    };
    screen->filterSwipeViewIndexDidChangeTo(screen->swipeView.get(), 1);
    settle();
    const std::string drawing = drawn();
    ASSERT_EQ(drawing, styles->stylesForSelection()[1]->styleName());
    // The drawing style moves to the end, as a drag in the manager moves it.
    const uint64_t last = styles->stylesForManagement().size() - 1;
    uint64_t from = 0;
    while (styles->stylesForManagement()[from]->styleName() != drawing) ++from;
    styles->movedStyleFromIndex(from, last, nullptr);
    screen->didDismissStylesManagerVC();
    settle();
    const auto selection = styles->stylesForSelection();
    size_t now = 0;
    while (now < selection.size() && selection[now]->styleName() != drawing) ++now;
    ASSERT_LT(now, selection.size());
    EXPECT_NE(now, 1u);
    auto strip = screen->captureView()->menuPanelsVC()->stylesCollectionView;
    const auto marked = strip->indexPathsForSelectedItems();
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(size_t(marked[0].item), now);
    EXPECT_EQ(drawn(), drawing);
    styles->movedStyleFromIndex(last, from, nullptr);  // the saved order as it was
}

// The style strip as the user sees it: equal margins at both ends, every card (the settings card too)
// at one height, and the settings card labelled.
TEST_F(CameraScreen, TheStripsCardsLineUpWithEqualMarginsAtBothEnds) {
    show();
    auto panels = screen->captureView()->menuPanelsVC();
    panels->selectMenuItemAtIndex(1, 2);
    advance(1);
    window->layoutAndDisplay();
    auto strip = panels->stylesCollectionView;
    const long n = strip->numberOfItemsInSection(0);
    ASSERT_GE(n, 3);
    auto frameOf = [&](long i) {
        auto a = strip->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem(i, 0));
        return a ? strip->convertRectToView(a->frame, nullptr) : CGRectNull;
    };
    ASSERT_EQ(panels->stylesController()->selectedStyleIndex(), 0) << "the first style, shown where the strip starts";
    const CGRect first = frameOf(0);
    strip->setContentOffset(strip->maximumContentOffset());
    const CGRect last = frameOf(n - 1);
    const CGFloat width = window->bounds().size.width;
    EXPECT_GT(first.origin.x, 0) << "the first card is not flush with the screen's edge";
    EXPECT_NEAR(first.origin.x, width - CGRectGetMaxX(last), 0.5) << "the same margin at both ends";
    for (long i = 1; i < n; ++i) EXPECT_NEAR(frameOf(i).origin.y, last.origin.y, 0.01) << "card " << i;
    auto gear = std::dynamic_pointer_cast<StylesAbstractCollectionViewCell>(
        strip->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(n - 1, 0)));
    ASSERT_TRUE(gear);
    EXPECT_FALSE(gear->styleTitle()->text().empty()) << "the settings card says what it opens";
}

// A clip recorded with the device held in landscape is exported as a landscape
// movie (no turn left to a player), one held upright as a portrait movie.
TEST_F(CameraScreenWithLibrary, ClipsAreExportedTheWayTheDeviceWasHeld) {
    struct Case {
        UIDeviceOrientation orientation;
        bool landscape;
    };
    show();
    for (const Case& c : {Case{UIDeviceOrientationLandscapeLeft, true}, Case{UIDeviceOrientationPortrait, false},
                          Case{UIDeviceOrientationLandscapeRight, true}}) {
        SCOPED_TRACE(int(c.orientation));
        UIDevice::currentDevice()->setOrientation(c.orientation);
        ASSERT_TRUE(screen->shouldPressCaptureButton());
        film(0.6);
        UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);  // turned back mid-clip
        film(0.4);
        screen->didEndPressCaptureButtonToRecordVideo();
        settle();
        auto handler = screen->sharingViewHandler();
        auto exporter = std::make_shared<ExportClient>();
        exporter->exportMovie(handler, {0, 1, 2, 3}, nullptr, 240);
        ASSERT_TRUE(
            NSRunLoop::mainRunLoop()->runUntilCondition([&] { return exporter->finished; }, wembletest::kWaitSeconds));
        ASSERT_TRUE(exporter->success);
        ASSERT_EQ(exporter->urls.size(), 1u);
        const std::string path = exporter->urls[0].path();
        auto movie = readback::readMovie(path);
        ASSERT_TRUE(movie.ok);
        const auto* video = movie.first(AVMEDIA_TYPE_VIDEO);
        ASSERT_TRUE(video);
        EXPECT_EQ(video->width > video->height, c.landscape) << video->width << "×" << video->height;
        EXPECT_EQ(displayRotation(path), 0.0) << "upright in its pixels, no turn for the player";
        // Back from the sharing screen.
        screen->unfreezePreview();
        settle();
        dispatch_sync(screen->previewVideoView->sessionManager()->serialSessionQueue(), [] {});
        ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return screen->audioRecorderSettled(); },
                                                                wembletest::kWaitSeconds));
    }
}

namespace {

/// An upright picture: red over its top quarter, blue below.
std::shared_ptr<UIImage> redTopPicture(double w, double h) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    auto context = UIGraphicsGetCurrentContext();
    CGContextSetRGBFillColor(context, 0, 0, 1, 1);
    CGContextFillRect(context, CGRectMake(0, 0, w, h));
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    CGContextFillRect(context, CGRectMake(0, 0, w, h / 4));  // the context's top
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

/// The red of a picture's pixel row `y` (0 = top) at the middle.
int redAtRow(const CIImageRef& image, double y) {
    const CGRect e = image->extent();
    uint8_t pixel[4] = {};
    // Core Image counts rows from the bottom.
    const CGRect one = CGRectMake(e.origin.x + std::floor(e.size.width / 2), e.origin.y + e.size.height - 1 - y, 1, 1);
    CIContext::context()->render(image, pixel, 4, one, kCIFormatRGBA8);
    return pixel[0];
}

}  // namespace

// Photos from the system picker reach the sharing screen as frames shaped like a
// camera frame (landscape, the shorter side at the still size), tagged so that
// the export turns them upright: a 3024 × 4032 portrait, a landscape and a square.
TEST_F(CameraScreen, PickedPhotosAreFramesOfTheStillSizeThatExportUpright) {
    show();
    const double shortSide =
        std::min(MQLineoGlobals::ImportStillBufferSize().width, MQLineoGlobals::ImportStillBufferSize().height);
    struct Case {
        double width, height;
        long orientation;
    };
    for (const Case& c : {Case{3024, 4032, 1}, Case{4032, 3024, 3}, Case{1500, 1500, 3}}) {
        SCOPED_TRACE(std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)));
        UIImagePickerInfo info;
        info.mediaType = kUTTypeImage;
        info.originalImage = redTopPicture(c.width, c.height);
        ASSERT_GT(redAtRow(CIImage::imageWithCGImage(info.originalImage->CGImage()), 2), 200);
        screen->didFinishPickingMediaWithInfo(nullptr, info);
        EXPECT_EQ(screen->lastCaptureMode(), 1u);
        auto frame = screen->sharingViewHandler()->stillImageSource();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->orientation(), c.orientation);
        auto image = frame->frameAsImageCI();
        ASSERT_TRUE(image);
        const CGSize size = image->extent().size;
        EXPECT_GE(size.width, size.height) << "landscape, like a camera frame";
        EXPECT_NEAR(size.height, shortSide, 2);
        auto upright = ImageFixer::normalizeCIImageForExportDevice(image, frame->orientation(), false);
        const CGSize shown = upright->extent().size;
        EXPECT_NEAR(shown.width / shown.height, c.width / c.height, 0.01) << "not stretched";
        EXPECT_GT(redAtRow(upright, 2), 200) << "the top is at the top";
        EXPECT_LT(redAtRow(upright, shown.height - 3), 50);
    }
}

// Each segue to the sharing screen hands it its mode, the import flag and the
// camera screen's handler as delegate and data source, the autosave also the
// frozen picture; an imported photo travels the real segue from the storyboard.
TEST_F(CameraScreenWithLibrary, SeguesHandTheSharingScreenItsModeAndTheHandler) {
    MainStoryboard::registerStoryboard();
    auto board = UIStoryboard::storyboardWithName("Main");
    auto nav = std::dynamic_pointer_cast<UINavigationController>(board->instantiateInitialViewController());
    ASSERT_TRUE(nav);
    window = std::make_shared<UIWindow>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    window->layoutAndDisplay();
    settle();
    auto camera = std::dynamic_pointer_cast<MQLineoViewController>(nav->viewControllers().front());
    ASSERT_TRUE(camera);
    struct Case {
        const char* segue;
        uint64_t mode;
        bool import;
    };
    for (const Case& c : {Case{"SharePhoto", 0, false}, Case{"ImportPhoto", 0, true}, Case{"ShareVideo", 1, false},
                          Case{"ImportVideo", 1, true}, Case{"ShareVideoAutoSave", 2, false}}) {
        SCOPED_TRACE(c.segue);
        auto sharing = std::dynamic_pointer_cast<SharingViewController>(
            board->instantiateViewControllerWithIdentifier(SharingViewController::storyboardIdentifier()));
        ASSERT_TRUE(sharing);
        UIStoryboardSegue segue(c.segue, camera, sharing);
        camera->prepareForSegue(&segue, nullptr);
        EXPECT_EQ(sharing->sharingMode(), c.mode);
        EXPECT_EQ(sharing->isImport(), c.import);
        auto handler = camera->sharingViewHandler();
        EXPECT_EQ(sharing->delegate(), std::static_pointer_cast<SharingViewControllerDelegate>(handler));
        EXPECT_EQ(sharing->dataSource(), std::static_pointer_cast<SharingViewControllerDatasource>(handler));
        if (c.mode == 2) {
            EXPECT_EQ(handler->image(), camera->freezeViewImage());
        }
    }

    // The real thing: an imported photo opens the sharing screen on the handler's still.
    camera->importPhoto(CIImage::imageWithCGImage(redTopPicture(1000, 750)->CGImage()), 3);
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return nav->viewControllers().size() == 2; },
                                                            wembletest::kWaitSeconds));
    advance(1);
    auto shown = std::dynamic_pointer_cast<SharingViewController>(nav->viewControllers().back());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isImport());
    EXPECT_EQ(shown->sharingMode(), 0u);
    EXPECT_EQ(shown->dataSource(),
              std::static_pointer_cast<SharingViewControllerDatasource>(camera->sharingViewHandler()));
    EXPECT_TRUE(camera->sharingViewHandler()->stillImageSource());

    NSRunLoop::mainRunLoop()->runUntilCondition([&] { return camera->audioRecorderSettled(); },
                                                wembletest::kWaitSeconds);
    if (auto r = camera->recorder()) r->stop();
    camera->previewVideoView->stopAndFinishRendering();
}

// What covers the preview gives it back: the library (and the top bar takes
// touches again), and the about screen even when it is swiped away.
TEST_F(CameraScreenWithLibrary, TheLibraryAndTheAboutScreenGiveThePreviewBack) {
    MainStoryboard::registerStoryboard();
    show();
    screen->didChangePanel(2);
    settle();
    ASSERT_TRUE(screen->libraryBrowserVC());
    // The browser's first fetch runs on a global queue; it is done before anything closes.
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition(
        [&] { return screen->libraryBrowserVC()->results() != nullptr; }, wembletest::kWaitSeconds));
    EXPECT_FALSE(screen->viewToolbarTop->isUserInteractionEnabled());
    EXPECT_FALSE(screen->freezeView->isHidden());
    screen->didChangePanel(0);
    settle();
    EXPECT_TRUE(screen->viewToolbarTop->isUserInteractionEnabled());
    EXPECT_TRUE(screen->freezeView->isHidden());
    EXPECT_FALSE(screen->libraryBrowserVC()->view()->superview());

    screen->showAboutScreen();
    advance(0.6);
    ASSERT_TRUE(screen->presentedViewController());
    EXPECT_FALSE(screen->freezeView->isHidden());
    screen->presentedViewController()->presentationController()->dismissInteractively();
    advance(0.6);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_TRUE(screen->freezeView->isHidden()) << "the preview runs again";
}

// A double tap on the preview turns stabilisation over, and its button shows it at once.
TEST_F(CameraScreen, ADoubleTapShowsTheStabilisationButtonsNewState) {
    show();
    auto button = screen->captureView()->menuPanelsVC()->stabilizationButton;
    ASSERT_TRUE(button);
    for (int i = 0; i < 2; ++i) {
        const bool before = MQLineoGlobals::UseVideoStabilization();
        const std::string caption = button->buttonTitleLabel()->text();
        screen->doubleTap();
        EXPECT_NE(MQLineoGlobals::UseVideoStabilization(), before);
        EXPECT_NE(button->buttonTitleLabel()->text(), caption);
        EXPECT_EQ(button->imageForState(UIControlStateNormal),
                  UIImage::imageNamed(before ? "Stabilization Icon Off" : "Stabilization Icon On"));
        advance(1);
    }
}

TEST_F(CameraScreen, WaitsForCameraAccessEveryHalfSecond) {
    AVCaptureSettings::setAuthorizationForTesting(AVAuthorizationStatusNotDetermined);
    AVCaptureDevice::resetAuthorizationForTesting();
    show();
    screen->waitForPermissions();
    advance(2);
    EXPECT_NE(screen->transitionMode(), 6);
    AVCaptureSettings::setAuthorizationForTesting(AVAuthorizationStatusAuthorized);
    advance(0.5);
    EXPECT_EQ(screen->transitionMode(), 6);
}

TEST_F(CameraScreen, OneResignActiveObserverHoweverOftenItAppears) {
    show();
    for (int i = 0; i < 3; ++i) {
        screen->viewWillAppear(false);
        settle();
    }
    EXPECT_EQ(screen->resignActiveObserverCount(), 1u);
    // Resigning active stops a recording (it is not handed over).
    UIApplication::sharedApplication()->becomeActive();
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    UIApplication::sharedApplication()->resignActive();
    EXPECT_FALSE(screen->currentlyVideoRecording());
    UIApplication::sharedApplication()->becomeActive();
}

TEST_F(CameraScreen, TemplateSavesIntoTheAlbumItIsGiven) {
    auto library = PHPhotoLibrary::openLibraryAtPath((home / "PhotoLibrary").string());
    PHPhotoLibrary::setSharedPhotoLibrary(library);
    auto screen = std::make_shared<MQVideoAppViewController>();
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(64, 48), true, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    std::promise<bool> saved;
    auto f = saved.get_future();
    screen->saveToPhotoLibrary(image, "Holiday", 1, [&](bool ok) { saved.set_value(ok); });
    ASSERT_TRUE(
        wembletest::eventually([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(f.get());
    PHFetchOptions byTitle;
    byTitle.setPredicate(PHPredicate::titleEquals("Holiday"));
    auto albums = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType::album,
                                                                   PHAssetCollectionSubtype::albumRegular, byTitle);
    ASSERT_EQ(albums->count(), 1u);
    EXPECT_EQ(PHAsset::fetchAssetsInAssetCollection(albums->firstObject())->count(), 1u);
    PHPhotoLibrary::setSharedPhotoLibrary(nullptr);

    // Every frame-size entry holds the size its label names.
    screen->previewVideoView = MQVideoView::make(CGRectMake(0, 0, 100, 100));
    screen->templateDidLoad();
    ASSERT_EQ(screen->resolutions().size(), 7u);
    for (auto& [label, size] : screen->resolutions())
        EXPECT_EQ(label, std::to_string(int(size.width)) + "✕" + std::to_string(int(size.height)));
}

TEST(AppDelegateTest, LaunchStepRunsOnce) {
    AppDelegate first, second;
    first.window = std::make_shared<UIWindow>();
    second.window = first.window;
    EXPECT_TRUE(first.didFinishLaunchingWithOptions(UIApplication::sharedApplication(), Plist::dictionary()));
    EXPECT_TRUE(AppDelegate::launchStepDone());
    EXPECT_TRUE(second.didFinishLaunchingWithOptions(UIApplication::sharedApplication(), Plist::dictionary()));
}

// A quit waits for the captures still being saved as long as their saving goes on: three saves that
// end 20 s apart by the quit's clock are all waited for, though together they take longer than the 30 s
// a quit waits without news; a save that never ends is given up 30 s after the last news.
TEST(QuitWithCapturesPending, WaitsWhileSavesEndAndGivesUpWhenTheyStop) {
    std::vector<PhotosHelper::LibrarySaveToken> saves{
        PhotosHelper::beginLibrarySave(), PhotosHelper::beginLibrarySave(), PhotosHelper::beginLibrarySave()};
    double seconds = 0;
    int reads = 0;
    EXPECT_TRUE(AppDelegate::finishPendingCaptures(30, [&] {
        // Each read of the clock is 5 s later; every fourth read a save ends.
        if (++reads % 4 == 0 && !saves.empty()) saves.pop_back();
        return seconds += 5;
    }));
    EXPECT_TRUE(saves.empty());
    EXPECT_GT(seconds, 30);

    auto stuck = PhotosHelper::beginLibrarySave();
    seconds = 0;
    EXPECT_FALSE(AppDelegate::finishPendingCaptures(30, [&] { return seconds += 5; }));
    EXPECT_LE(seconds, 40);
    EXPECT_EQ(PhotosHelper::librarySavesInProgress(), 1);
}

// Ctrl+Q or the window's close button while a capture is being saved: the quit is held, the window stays
// (drawing the saving's progress) and the program quits once the save has ended, however long it takes
// while it goes on. Each case ends the process's application, so each is a test of its own.
class QuitWhileSaving : public ::testing::Test {
protected:
    void SetUp() override { ProcessClock::useManualClock(); }
    void TearDown() override { ProcessClock::useSystemClock(); }
    static void advance(double seconds) {
        for (; seconds > 1e-9; seconds -= 0.05) {
            ProcessClock::advance(std::min(seconds, 0.05));
            NSRunLoop::mainRunLoop()->runUntilIdle();
        }
    }
    AppDelegate delegate;
    UIApplication* app = UIApplication::sharedApplication();
};

TEST_F(QuitWhileSaving, TheWindowStaysUntilTheCaptureIsInTheLibrary) {
    auto save = PhotosHelper::beginLibrarySave();
    auto burst = PhotosHelper::beginLibrarySave();
    const std::string title = app->windowTitle();
    EXPECT_FALSE(delegate.applicationShouldQuit(app));
    EXPECT_TRUE(AppDelegate::quitWaitsForCaptures());
    EXPECT_EQ(app->windowTitle(), title + " \u2014 saving to your photos, then quitting");
    advance(25);
    burst.reset();  // news: a save ended, so the wait goes on past the quiet limit
    advance(25);
    EXPECT_FALSE(delegate.applicationShouldQuit(app)) << "asked again: still held";
    EXPECT_FALSE(app->quitRequested());
    save.reset();
    advance(0.2);
    EXPECT_TRUE(app->quitRequested());
    EXPECT_FALSE(AppDelegate::quitWaitsForCaptures());
    EXPECT_EQ(app->windowTitle(), title);
}

// A save that fails while the quit waits leaves the window open on its failure: the person reads it and
// decides. Nothing pending, a quit goes at once; a save that gives no news for the quiet limit is given up.
TEST_F(QuitWhileSaving, AFailedSaveKeepsTheWindowAndAStuckOneIsGivenUp) {
    auto save = PhotosHelper::beginLibrarySave();
    EXPECT_FALSE(delegate.applicationShouldQuit(app));
    PhotosHelper::noteLibrarySaveFailed();
    save.reset();
    advance(1);
    EXPECT_FALSE(app->quitRequested());
    EXPECT_FALSE(AppDelegate::quitWaitsForCaptures());
    EXPECT_TRUE(delegate.applicationShouldQuit(app));

    auto stuck = PhotosHelper::beginLibrarySave();
    EXPECT_FALSE(delegate.applicationShouldQuit(app));
    advance(AppDelegate::kQuitQuietLimit - 1);
    EXPECT_FALSE(app->quitRequested());
    advance(2);
    EXPECT_TRUE(app->quitRequested());
}
