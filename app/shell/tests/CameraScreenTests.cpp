// The camera screen: its set-up by device, the disk-space floor, the camera
// permission poll, the lifecycle's observers and the sound of each clip.
#include "AppDelegate.h"
#include "CaptureViewController.h"
#include "DeviceProfiles.h"
#include "MQLineoViewController.h"
#include "MQVideoAppViewController.h"
#include "MQVideoSessionManager.h"
#include "ShellTestSupport.h"

#include <AVFoundation/AVCaptureDevice.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/NSLayoutConstraint.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHFetchOptions.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include <cstdlib>
#include <filesystem>
#include <future>

namespace fs = std::filesystem;
using namespace shell_test;

namespace {

/// A camera screen whose free disk space the test sets.
class TestCameraScreen : public MQLineoViewController {
public:
    int64_t freeSpace = int64_t(1) << 40;
    int64_t calculateRemainingDiskSpaceOnThisDevice() const override { return freeSpace; }
};

class CameraScreen : public ClockFixture {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wemble-shell-XXXXXX";
        home = mkdtemp(tmpl);
        fs::create_directories(home / "Documents");
        WembleSetDataDirectory(home.string());
        NSUserDefaults::resetStandardForTesting((home / "config").string());
        setenv("WEMBLE_CAMERA", "virtual", 1);
        setenv("WEMBLE_CAMERA_AUTHORIZATION", "authorized", 1);
        ClockFixture::SetUp();
    }
    /// Nothing of the camera or the sound recorders may outlive a screen.
    void closeScreen() {
        if (screen) {
            NSRunLoop::mainRunLoop()->runUntilCondition([&] { return screen->audioRecorderSettled(); }, 10);
            if (auto r = screen->recorder()) r->stop();
            screen->previewVideoView->stopAndFinishRendering();
        }
        window.reset();
        screen.reset();
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
    }
    void TearDown() override {
        closeScreen();
        ClockFixture::TearDown();
        DeviceProfiles::apply(*DeviceProfiles::find("iphone-xs"));
        unsetenv("WEMBLE_CAMERA_AUTHORIZATION");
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
            [&] { return screen->audioRecorderSettled() && (r = screen->recorder()) && r != old; }, 10);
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
    EXPECT_FALSE(screen->currentlyVideoRecording());
    EXPECT_FALSE(fs::exists(first->url().path())) << "a photo keeps no sound file";
}

TEST_F(CameraScreen, EachClipKeepsItsOwnSound) {
    show();
    auto first = recorderOtherThan(nullptr);
    ASSERT_TRUE(first);
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    advance(1);
    screen->didEndPressCaptureButtonToRecordVideo();
    settle();
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return fs::exists(first->url().path()); }, 10));
    const auto size = fs::file_size(first->url().path());
    // Coming back to the camera (and a resume) makes a new file; the held clip's sound stays.
    screen->resumeAudioRecorder();
    auto second = recorderOtherThan(first);
    ASSERT_TRUE(second);
    EXPECT_NE(second->url().path(), first->url().path());
    ASSERT_TRUE(screen->shouldPressCaptureButton());
    advance(1);
    screen->didEndPressCaptureButtonToRecordVideo();
    EXPECT_EQ(fs::file_size(first->url().path()), size);
}

TEST_F(CameraScreen, WaitsForCameraAccessEveryHalfSecond) {
    setenv("WEMBLE_CAMERA_AUTHORIZATION", "notDetermined", 1);
    AVCaptureDevice::resetAuthorizationForTesting();
    show();
    screen->waitForPermissions();
    advance(2);
    EXPECT_NE(screen->transitionMode(), 6);
    setenv("WEMBLE_CAMERA_AUTHORIZATION", "authorized", 1);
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
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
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
