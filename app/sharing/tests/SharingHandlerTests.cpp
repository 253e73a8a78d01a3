// The sharing handler behind a screen that records what it is told: previews
// and their bounded cache, style stepping, loop counts, method availability,
// and the export paths with their single outcome (GIF and movie rendered for
// real, the album read back), cancels, background restarts and failures.

#include "SharingScreenSupport.h"

#include "../../pipeline/tests/ExportTestSupport.h"
#include "LibraryRecovery.h"
#include "MQMPEGVideoExporter.h"

#include "MQLineoFilterManager.h"
#include "MQLineoGlobals.h"
#include "MarlquinCommonLibrary/Cross-Platform/General/MarlquinUtilities.h"
#include "MQVideoBufferFrame.h"
#include "MQVideoLineoFilter029.h"
#include "PhotosHelper.h"
#include "ShareProperties.h"
#include "SharingViewHandlerVideo.h"
#include "StyleManager.h"
#include "VideoExportProgressView.h"

#include <AVFoundation/AVAsset.h>
#include <CoreImage/CIImage.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSDate.h>
#include <Photos/PHAssetResource.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UINavigationController.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace sharingtest;

/// Reaches the handler's capture-time album save.
class SharingViewHandlerTestAccess {
public:
    static void saveToPhotoLibrary(SharingViewHandler& h, const std::shared_ptr<UIImage>& image) {
        h.saveToPhotoLibrary(image, "still.jpeg");
    }
};

namespace {

/// A screen that records the reports of an export (and still shows itself).
class RecordingScreen : public SharingViewController {
public:
    std::vector<std::pair<bool, bool>> outcomes;  // (success, show)
    std::vector<uint64_t> states;
    int locks = 0, dismissals = 0;
    bool offMain = false;
    void disableUIForExport() override {
        ++locks;
        SharingViewController::disableUIForExport();
    }
    void changeState(VideoExportProgressView::State state, uint64_t index,
                     const std::shared_ptr<UIImage>& image) override {
        states.push_back(state);
        SharingViewController::changeState(state, index, image);
    }
    void enableUIAfterExportIsSuccessful(bool ok, bool show) override {
        offMain = offMain || !NSThread::isMainThread();
        outcomes.emplace_back(ok, show);
        SharingViewController::enableUIAfterExportIsSuccessful(ok, show);
    }
    void dismissSharingViewController() override { ++dismissals; }
};

/// A recorded clip of `count` frames cut from photographs (240 × 160, shifted per frame).
SharingViewHandlerVideoRef recordedClip(int count, const DataFolder& data, double soundSeconds = 0) {
    IplImage* header = cvCreateImageHeader(cvSize(240, 160), 8, 4);
    auto ring = MQDoubleVideoBuffer::initWithImageHeader(header, 15, 10);
    cvReleaseImageHeader(&header);
    const char* photos[] = {"leuvenB.jpg", "aloeL.jpg", "graf1.png"};
    std::shared_ptr<UIImage> pictures[3];
    for (int i = 0; i < 3; ++i) pictures[i] = UIImage::imageWithContentsOfFile(photoPath(photos[i]));
    for (int k = 0; k < count; ++k) {
        auto frame = ring->preProcessedVideoBuffer()->retrieveNextFrame();
        frame->frameAsImageCV();
        frame->setFrame(CIImage::imageWithUIImage(pictures[(k / 5) % 3]));
        frame->setOrientation(3);
    }
    NSURL sound;
    if (soundSeconds > 0) {
        const std::string path = (data.root / "clip.m4a").string();
        sound = NSURL::fileURLWithPath(path);
    }
    return SharingViewHandlerVideo::initWithFilterBuffer(ring, sound, double(count) / 15);
}

/// A moment long before the test runs, in local time (seconds since 1970): a press that no save
/// or share can be mistaken for.
double pastPress() {
    std::tm moment{};
    moment.tm_year = 2024 - 1900, moment.tm_mon = 0, moment.tm_mday = 31;
    moment.tm_hour = 9, moment.tm_min = 12, moment.tm_sec = 27, moment.tm_isdst = -1;
    return double(std::mktime(&moment));
}

/// The names the library keeps for the asset's files, the still first.
std::vector<std::string> storedNames(const PHAssetRef& asset) {
    std::vector<std::string> names;
    for (const auto& r : PHAssetResource::assetResourcesForAsset(asset)) names.push_back(r->originalFilename());
    return names;
}

std::shared_ptr<UIImage> blankImage(double w, double h) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

class HandlerTest : public SharingScreenTest {
protected:
    void SetUp() override {
        SharingScreenTest::SetUp();
        manager = styledManager();
        WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg", "aloeL.jpg", "graf1.png");
    }
    void TearDown() override {
        waitFor([this] { return manager->runningExports() == 0; });
        SharingScreenTest::TearDown();
    }
    /// A recording screen for the handler in `mode`, shown in the window.
    void showRecording(uint64_t mode, const std::shared_ptr<SharingViewHandler>& h) {
        recording = std::make_shared<RecordingScreen>();
        recording->setSharingMode(mode);
        recording->setDelegate(h);
        recording->setDataSource(h);
        screen = recording;
        window->setRootViewController(recording);
        run(0.05);
    }
    std::shared_ptr<ShareProperties> request(int64_t method, uint64_t start, uint64_t end, double resolution = 240) {
        auto p = ShareProperties::make();
        p->sharingMethod = method;
        p->sharingMode = recording ? recording->sharingMode() : 1;
        p->isPhoto = p->sharingMode == 0;
        p->startIndex = start;
        p->endIndex = end;
        p->videoExportResolution = resolution;
        p->audioON = true;
        return p;
    }
    std::shared_ptr<UIActivityViewController> presentedSheet() const {
        return std::dynamic_pointer_cast<UIActivityViewController>(recording->presentedViewController());
    }
    std::shared_ptr<MQLineoFilterManager> manager;
    std::shared_ptr<RecordingScreen> recording;
};

}  // namespace

// Low-resolution previews are cached as JPEG (full-resolution ones never),
// the cache keeps to its byte budget, a memory warning empties it for a clip's
// handler, and the count of cached frames answers 0 for a reversed range.
TEST_F(HandlerTest, PreviewCacheIsBoundedAndDroppedOnMemoryWarning) {
    auto handler = SharingViewHandler::initWithVideo(recordedClip(12, data));
    EXPECT_TRUE(handler->sharingViewControllerImageForPreview(nullptr, 2, false));
    EXPECT_EQ(handler->imageCacheCount(), 0u) << "full resolution is not cached";
    ASSERT_TRUE(handler->sharingViewControllerImageForPreview(nullptr, 2, true));
    ASSERT_EQ(handler->imageCacheCount(), 1u);
    const size_t one = handler->imageCacheBytes();
    auto again = handler->sharingViewControllerImageForPreview(nullptr, 2, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(handler->imageCacheCount(), 1u);
    EXPECT_EQ(handler->countOfFramesInRangeInclusive(0, 11), 1u);
    EXPECT_EQ(handler->countOfFramesInRangeInclusive(3, 1), 0u);

    handler->setImageCacheByteLimit(one * 3);
    for (uint64_t i = 0; i < 12; ++i) handler->sharingViewControllerImageForPreview(nullptr, i, true);
    EXPECT_LE(handler->imageCacheBytes(), one * 3 + one / 2);
    EXPECT_LE(handler->imageCacheCount(), 4u);
    EXPECT_EQ(handler->countOfFramesInRangeInclusive(11, 11), 1u) << "the newest stay, the oldest left";
    EXPECT_EQ(handler->countOfFramesInRangeInclusive(0, 0), 0u);

    UIApplication::sharedApplication()->receiveMemoryWarning();
    EXPECT_EQ(handler->imageCacheCount(), 0u);
    EXPECT_EQ(handler->imageCacheBytes(), 0u);

    // A plain handler (photos) does not listen.
    auto plain = SharingViewHandler::make();
    EXPECT_EQ(plain->numberOfFramesInViewController(nullptr), 0u);
    EXPECT_EQ(plain->durationOfVideoInViewController(nullptr), 0);
    EXPECT_EQ(plain->sharingViewControllerImageForPreview(nullptr, 0, true), nullptr);

    // A thumbnail is a third of the preview frame, even-sized.
    auto thumb = handler->sharingViewControllerThumbnailForPreview(nullptr, 0);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size().width, 80);
}

// Forward from the last style gives the first, back from the first the last,
// and a style missing from the list goes to the first either way.
// The aspect button turns a still between the whole picture and its centred square,
// and back: the square is the middle of the picture, never a corner with paper below.
TEST_F(HandlerTest, TheAspectButtonTurnsBetweenTheWholePictureAndItsCentredSquare) {
    auto handler = SharingViewHandler::make();
    auto picture = UIImage::imageWithContentsOfFile(photoPath("leuvenB.jpg"));
    ASSERT_TRUE(picture);
    auto frame = MQVideoBufferFrame::CVFrameFromCIImage(CIImage::imageWithUIImage(picture), 480);
    ASSERT_TRUE(frame);
    frame->setOrientation(3);
    handler->setStillFrameForProcessing(frame, true);
    // Grey levels on a coarse grid over a square of the picture: its middle, or its first corner.
    const auto grid = [](const UIImageRef& image, bool centred) {
        auto rgba = CGImageCopyRGBA(image->CGImage());
        const int w = int(CGImageGetWidth(image->CGImage())), h = int(CGImageGetHeight(image->CGImage()));
        const int side = std::min(w, h), x0 = centred ? (w - side) / 2 : 0, y0 = centred ? (h - side) / 2 : 0;
        std::vector<double> out;
        for (int gy = 0; gy < 8; ++gy)
            for (int gx = 0; gx < 8; ++gx) {
                const uint8_t* p =
                    rgba.data() +
                    (size_t(y0 + (gy * 2 + 1) * side / 16) * size_t(w) + size_t(x0 + (gx * 2 + 1) * side / 16)) * 4;
                out.push_back((p[0] + p[1] + p[2]) / 3.0);
            }
        return out;
    };
    const auto distance = [](const std::vector<double>& a, const std::vector<double>& b) {
        double d = 0;
        for (size_t i = 0; i < a.size(); ++i) d += std::abs(a[i] - b[i]);
        return d / double(a.size());
    };

    auto whole = handler->reprocessImageForImagePreview();
    ASSERT_TRUE(whole);
    const CGSize wholeSize = whole->size();
    ASSERT_NE(wholeSize.width, wholeSize.height);

    handler->tapAspectRatio();
    ProcessClock::advance(0.2);  // past the frame's animation
    auto square = handler->reprocessImageForImagePreview();
    ASSERT_TRUE(square);
    EXPECT_NEAR(square->size().width, square->size().height, 1);
    EXPECT_NEAR(square->size().width, std::min(wholeSize.width, wholeSize.height), 2);
    // It shows the middle of the picture (rendered alone, so close, not equal), not an edge.
    const double centred = distance(grid(square, true), grid(whole, true));
    const double pinned = distance(grid(square, true), grid(whole, false));
    EXPECT_LT(centred, 20);
    EXPECT_LT(centred, pinned);

    handler->tapAspectRatio();
    ProcessClock::advance(0.2);
    auto again = handler->reprocessImageForImagePreview();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size().width, wholeSize.width);
    EXPECT_EQ(again->size().height, wholeSize.height);
}

TEST_F(HandlerTest, StyleSteppingWrapsAroundTheSelectionList) {
    auto handler = SharingViewHandler::make();
    const auto list = StyleManager::sharedManager()->stylesForSelection();
    ASSERT_GE(list.size(), 2u);
    const std::string first = list.front()->styleName(), last = list.back()->styleName();
    manager->filterWrapperForExport()->useFilterName(last);
    EXPECT_EQ(handler->incrementFilter(), first);
    EXPECT_EQ(handler->currentFilterName(), first);
    EXPECT_EQ(MQLineoGlobals::LastStyleUsed(), first);
    EXPECT_EQ(handler->decrementFilter(), last);
    EXPECT_EQ(handler->decrementFilter(), list[list.size() - 2]->styleName());
    EXPECT_TRUE(handler->showSavePhoto());
    EXPECT_TRUE(handler->restoreLastFilterUsed());
}

// Loop counts, the frame list, the share-button thumbnail's size, and which methods are offered.
TEST_F(HandlerTest, LoopsFramesThumbnailAndAvailableMethods) {
    auto shortClip = SharingViewHandler::initWithVideo(recordedClip(18, data));  // 1.2 s
    auto longClip = SharingViewHandler::initWithVideo(recordedClip(45, data));   // 3.0 s
    struct Case {
        SharingViewHandler* h;
        int64_t method;
        uint64_t loops;
    };
    for (const Case c : {Case{shortClip.get(), 1, 3}, Case{shortClip.get(), 8, 3}, Case{shortClip.get(), 7, 1},
                         Case{shortClip.get(), 2, 1}, Case{shortClip.get(), 4, 1}, Case{longClip.get(), 1, 1},
                         Case{longClip.get(), 8, 1}}) {
        ShareProperties p;
        p.sharingMethod = c.method;
        EXPECT_EQ(c.h->loopCountForProperties(p), c.loops) << c.method;
    }
    ShareProperties range;
    range.startIndex = 3;
    range.endIndex = 6;
    EXPECT_EQ(SharingViewHandler::frameListForProperties(range), (std::vector<double>{3, 4, 5, 6}));

    auto plain = SharingViewHandler::make();
    plain->setImage(blankImage(3000, 2000));
    auto wide = plain->getThumbnailPreviewImage();
    ASSERT_TRUE(wide);
    EXPECT_NEAR(wide->size().width, 200, 0.5);
    EXPECT_NEAR(wide->size().height, 133.33, 1) << "200 × 133.33 points, in whole pixels";
    plain->setImage(blankImage(500, 500));
    EXPECT_EQ(plain->getThumbnailPreviewImage()->size().height, 200);

    // Messages and the social sheet are not available on this desktop; the save
    // of a still only after a change; everything else always.
    EXPECT_FALSE(plain->isMethodAvailable(2, true));
    EXPECT_FALSE(plain->isMethodAvailable(0, true));
    EXPECT_FALSE(plain->isMethodAvailable(5, true));
    plain->setBrightness(0.3);
    EXPECT_TRUE(plain->isMethodAvailable(5, true));
    EXPECT_TRUE(plain->isMethodAvailable(5, false));
    for (int64_t m : {1, 3, 4, 7, 8}) EXPECT_TRUE(plain->isMethodAvailable(m, false)) << m;
    plain->resetPostAdjustments();
    EXPECT_FALSE(plain->showSavePhoto());
    EXPECT_EQ(plain->currentBrightness(), 0);
}

// A GIF of the trimmed range: the screen is locked, progress comes per frame,
// the share sheet offers the file, and completing it reports success once on
// the main queue. A second GIF request offers the same file at once.
TEST_F(HandlerTest, GifIsRenderedOnceSharedAndReportedOnce) {
    auto handler = SharingViewHandler::initWithVideo(recordedClip(8, data));
    showRecording(1, handler);
    handler->sharingViewControllerSharePressed(recording.get(), request(3, 2, 5));
    ASSERT_TRUE(waitFor([&] { return presentedSheet() != nullptr; }));
    EXPECT_EQ(recording->locks, 1);
    EXPECT_EQ(std::count(recording->states.begin(), recording->states.end(), 1u), 4);
    const NSURL gif = handler->cachedURL("GIF");
    ASSERT_TRUE(gif.isValid());
    EXPECT_TRUE(std::filesystem::exists(gif.path()));
    EXPECT_FALSE(handler->needsToResumeExport());
    presentedSheet()->completeWithActivityType("com.wemble.copy", true);
    ASSERT_TRUE(waitFor([&] { return !recording->outcomes.empty(); }));
    run(0.1);
    ASSERT_EQ(recording->outcomes.size(), 1u);
    EXPECT_TRUE(recording->outcomes[0].first);
    EXPECT_FALSE(recording->offMain);
    run(3);

    recording->states.clear();
    handler->sharingViewControllerSharePressed(recording.get(), request(3, 2, 5));
    ASSERT_TRUE(waitFor([&] { return presentedSheet() != nullptr; }));
    EXPECT_TRUE(recording->states.empty()) << "no second rendering";
    auto items = presentedSheet()->activityItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url->path(), gif.path());
    presentedSheet()->completeWithActivityType("", false);
    ASSERT_TRUE(waitFor([&] { return recording->outcomes.size() == 2; }));
    EXPECT_FALSE(recording->outcomes[1].first) << "a dismissed sheet is no success";
}

// Escape on the GIF's share sheet (which closes it as a swipe down does) is its Cancel: the screen is told
// once, leaves "making the GIF" and takes the next request, which offers the same file at once.
TEST_F(HandlerTest, EscapeOnTheGifSheetLeavesAWorkingScreen) {
    auto handler = SharingViewHandler::initWithVideo(recordedClip(8, data));
    showRecording(1, handler);
    recording->showExportUIWithShareProperties(recording->createSharePropertiesForSharingMethod(3));
    run(0.3);  // the request goes out a quarter second after the tap
    ASSERT_TRUE(waitFor([&] { return presentedSheet() != nullptr; }));
    EXPECT_FALSE(recording->shareMethodCollectionView->isUserInteractionEnabled());
    presentedSheet()->presentationController()->dismissInteractively();
    ASSERT_TRUE(waitFor([&] { return !recording->outcomes.empty(); }));
    run(3);
    ASSERT_EQ(recording->outcomes.size(), 1u);
    EXPECT_FALSE(recording->outcomes[0].first);
    EXPECT_EQ(recording->presentedViewController(), nullptr);
    EXPECT_TRUE(recording->shareMethodCollectionView->isUserInteractionEnabled());
    EXPECT_FALSE(recording->drawerChild()) << "the progress drawer has folded";
    EXPECT_FALSE(handler->needsToResumeExport());

    recording->states.clear();
    recording->showExportUIWithShareProperties(recording->createSharePropertiesForSharingMethod(3));
    run(0.3);  // the request goes out a quarter second after the tap
    ASSERT_TRUE(waitFor([&] { return presentedSheet() != nullptr; }));
    EXPECT_EQ(std::count(recording->states.begin(), recording->states.end(), 1u), 0) << "no second rendering";
    presentedSheet()->completeWithActivityType("", false);
    ASSERT_TRUE(waitFor([&] { return recording->outcomes.size() == 2; }));
}

// The trim strip gives its place in the drawer to the GIF's progress and takes it back when the progress
// folds away, however the GIF ends: shared, its sheet left with Escape, or cancelled while it is made.
TEST_F(HandlerTest, TheTrimStripComesBackAfterTheGifHoweverItEnds) {
    auto handler = SharingViewHandler::initWithVideo(recordedClip(60, data));
    showRecording(1, handler);
    const auto strip = std::static_pointer_cast<UIView>(recording->videoScrubberView());
    recording->trimToggl();
    run(0.5);
    ASSERT_EQ(recording->drawerChild(), strip);
    auto askForTheGif = [&] {
        recording->showExportUIWithShareProperties(recording->createSharePropertiesForSharingMethod(3));
        EXPECT_EQ(recording->drawerChild(), std::static_pointer_cast<UIView>(recording->videoExportProgressView()));
    };
    auto expectTheStripBack = [&](const char* after) {
        ASSERT_TRUE(runUntil([&] { return recording->drawerChild() == strip && !recording->animationInProgress(); }))
            << after;
        EXPECT_EQ(strip->superview(), recording->view().get()) << after;
        EXPECT_EQ(strip->alpha(), 1) << after;
        EXPECT_TRUE(strip->isUserInteractionEnabled()) << after;
        EXPECT_TRUE(recording->shareMethodCollectionView->isUserInteractionEnabled()) << after;
    };

    askForTheGif();
    ASSERT_TRUE(runUntil([&] { return presentedSheet() != nullptr; }));
    presentedSheet()->completeWithActivityType("com.wemble.copy", true);
    expectTheStripBack("the GIF shared");

    askForTheGif();  // the same GIF, offered at once
    ASSERT_TRUE(runUntil([&] { return presentedSheet() != nullptr; }));
    presentedSheet()->presentationController()->dismissInteractively();
    expectTheStripBack("Escape on the GIF's sheet");

    handler->invalidateURLCacheForShareViewController(recording.get());  // a new GIF is made
    recording->states.clear();
    askForTheGif();
    ASSERT_TRUE(runUntil([&] { return manager->runningExports() > 0 && !recording->states.empty(); }));
    tapView(recording->cancelButton);
    EXPECT_FALSE(recording->outcomes.back().first);
    expectTheStripBack("the GIF cancelled while made");
    EXPECT_EQ(recording->outcomes.size(), 3u);

    // The strip's own button still folds it.
    recording->trimToggl();
    run(0.5);
    EXPECT_FALSE(recording->drawerChild());
}

// The screen closes after a GIF was shared and previews were drawn: the GIF leaves the temporary folder
// and the previews leave memory, with the work buffers the preview and export filters drew them in (the
// handler stays with the camera screen until the next clip, the filters for the whole session).
TEST_F(HandlerTest, ClosingTheScreenLeavesNeitherItsGifNorItsPreviews) {
    auto manager = MQLineoFilterManager::sharedFilterManager();
    auto workBuffers = [](const std::shared_ptr<MQVideoLineoFilterAbstract>& filter) {
        auto drawn = std::dynamic_pointer_cast<MQVideoLineoFilter029>(filter);
        return drawn ? drawn->workBufferSize().width * drawn->workBufferSize().height : -1.0;
    };
    auto handler = SharingViewHandler::initWithVideo(recordedClip(8, data));
    auto camera = std::make_shared<UIViewController>();
    auto navigation = std::make_shared<UINavigationController>(camera);
    window->setRootViewController(navigation);
    recording = std::make_shared<RecordingScreen>();
    recording->setSharingMode(1);
    recording->setDelegate(handler);
    recording->setDataSource(handler);
    navigation->pushViewController(recording, false);
    run(0.1);
    ASSERT_TRUE(handler->sharingViewControllerImageForPreview(recording.get(), 2, true));
    EXPECT_GE(handler->imageCacheCount(), 1u);
    handler->sharingViewControllerSharePressed(recording.get(), request(3, 0, 7));
    ASSERT_TRUE(waitFor([&] {
        return std::dynamic_pointer_cast<UIActivityViewController>(navigation->presentedViewController()) != nullptr;
    }));
    const NSURL gif = handler->cachedURL("GIF");
    ASSERT_TRUE(gif.isValid());
    EXPECT_TRUE(std::filesystem::exists(gif.path()));
    navigation->presentedViewController()->presentationController()->dismissInteractively();
    ASSERT_TRUE(waitFor([&] { return !navigation->presentedViewController() && !recording->outcomes.empty(); }));
    EXPECT_TRUE(std::filesystem::exists(gif.path())) << "kept while the screen may share it again";
    // Scrubbing on after the GIF: the preview filter draws again.
    ASSERT_TRUE(handler->sharingViewControllerImageForPreview(recording.get(), 4, true));
    run(0.1);
    EXPECT_GT(workBuffers(manager->filterWrapperForPreview()), 0);

    navigation->popViewControllerAnimated(false);
    run(0.1);
    ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(gif.path()); }));
    EXPECT_EQ(handler->imageCacheCount(), 0u);
    EXPECT_EQ(handler->imageCacheBytes(), 0u);
    EXPECT_EQ(workBuffers(manager->filterWrapperForPreview()), 0);
    EXPECT_EQ(workBuffers(manager->filterWrapperForExport()), 0);
    EXPECT_FALSE(handler->cachedURL("GIF").isValid());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(NSTemporaryDirectory(), ec))
        EXPECT_NE(entry.path().extension(), ".gif") << entry.path();
}

// Quitting with the screen still open after a GIF was shared closes it: the GIF leaves the temporary
// folder at once, or, while a library save is under way (it may read the file), once the program has
// waited for its saves, at its last step.
TEST_F(HandlerTest, QuittingWithTheScreenOpenLeavesNoGif) {
    auto handler = SharingViewHandler::initWithVideo(recordedClip(8, data));
    showRecording(1, handler);
    auto gifShared = [&] {
        handler->sharingViewControllerSharePressed(recording.get(), request(3, 0, 7));
        EXPECT_TRUE(waitFor([&] { return window->rootViewController()->presentedViewController() != nullptr; }));
        const NSURL gif = handler->cachedURL("GIF");
        EXPECT_TRUE(gif.isValid() && std::filesystem::exists(gif.path()));
        window->rootViewController()->presentedViewController()->presentationController()->dismissInteractively();
        EXPECT_TRUE(waitFor([&] { return !window->rootViewController()->presentedViewController(); }));
        return gif;
    };
    const NSURL first = gifShared();
    ASSERT_TRUE(first.isValid());
    NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationWillTerminateNotification,
                                                               UIApplication::sharedApplication());
    EXPECT_FALSE(std::filesystem::exists(first.path()));
    EXPECT_FALSE(handler->cachedURL("GIF").isValid());

    // A save still runs as the program is told to end: the GIF stays while it does, and goes at the
    // program's last step once the save is over.
    const NSURL second = gifShared();
    ASSERT_TRUE(second.isValid());
    auto save = PhotosHelper::beginLibrarySave();
    NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationWillTerminateNotification,
                                                               UIApplication::sharedApplication());
    SharingViewHandler::removeWaitingTemporaryExports();
    EXPECT_TRUE(std::filesystem::exists(second.path())) << "a save may still read it";
    save.reset();
    SharingViewHandler::removeWaitingTemporaryExports();
    EXPECT_FALSE(std::filesystem::exists(second.path()));
}

// A movie saved to the album (one showing, with the clip's length), reused
// for a second save; a failed rendering unlocks the screen with a failure; a
// cancel of an autosave marks it cancelled and reports nothing itself.
TEST_F(HandlerTest, MovieSavedToAlbumThenReusedFailuresAndCancels) {
    auto handler = SharingViewHandler::initWithVideo(recordedClip(15, data));
    showRecording(1, handler);
    handler->sharingViewControllerSharePressed(recording.get(), request(7, 0, 14));
    ASSERT_TRUE(waitFor([&] { return !recording->outcomes.empty(); }));
    run(0.1);
    ASSERT_EQ(recording->outcomes.size(), 1u);
    EXPECT_TRUE(recording->outcomes[0].first);
    EXPECT_FALSE(recording->outcomes[0].second) << "a movie save shows no outcome of its own";
    EXPECT_EQ(albumCount(), 1u);
    auto saved = PHAsset::fetchAssetsWithOptions()->firstObject();
    ASSERT_TRUE(saved);
    EXPECT_NEAR(saved->duration(), 1.0, 0.1) << "shown once, as long as the clip";
    const NSURL movie = handler->cachedURL("Video");
    ASSERT_TRUE(movie.isValid());
    run(3);

    // The same request again: the cached movie, no rendering.
    recording->states.clear();
    handler->sharingViewControllerSharePressed(recording.get(), request(7, 0, 14));
    ASSERT_TRUE(waitFor([&] { return recording->outcomes.size() == 2; }));
    EXPECT_TRUE(recording->states.empty());
    EXPECT_EQ(albumCount(), 2u);
    EXPECT_TRUE(std::filesystem::exists(movie.path())) << "kept while the screen may share it again";

    // A rendering that fails (no cancel, no pause) unlocks the screen with a failure, once.
    handler->sharingViewControllerSharePressed(recording.get(), request(8, 0, 14));  // asks for a new movie
    ASSERT_TRUE(waitFor([&] { return presentedSheet() != nullptr; }));
    presentedSheet()->completeWithActivityType("", false);
    ASSERT_TRUE(waitFor([&] { return recording->outcomes.size() == 3; }));
    const size_t before = recording->outcomes.size();
    handler->exportFinished(MQLineoFilterManager::ExportFormatVideo, {}, false);
    run(0.1);
    ASSERT_EQ(recording->outcomes.size(), before + 1);
    EXPECT_FALSE(recording->outcomes.back().first);

    // Autosave cancelled during rendering: marked, and the handler itself reports nothing.
    recording->setSharingMode(2);
    handler->sharingViewControllerSharePressed(recording.get(), request(7, 0, 14, 480));
    handler->cancelPressedOnSharingViewController(recording.get());
    EXPECT_TRUE(handler->autoSaveWasCanceled());
    EXPECT_FALSE(handler->needsToResumeExport());
    ASSERT_TRUE(waitFor([&] { return manager->runningExports() == 0; }));
    run(0.2);
    EXPECT_EQ(recording->outcomes.size(), before + 1);
    EXPECT_TRUE(handler->isMethodAvailable(5, true)) << "the still's save is offered after a cancelled autosave";
    // A movie whose last frames were written as Cancel was pressed reports success afterwards: it
    // is dropped, not saved, and its file goes.
    const std::string late = std::string(NSTemporaryDirectory()) + "/late.mp4";
    std::ofstream(late) << "movie";
    handler->exportFinished(MQLineoFilterManager::ExportFormatVideo, {NSURL::fileURLWithPath(late)}, true);
    run(0.2);
    EXPECT_EQ(recording->outcomes.size(), before + 1);
    EXPECT_EQ(albumCount(), 2u);
    EXPECT_TRUE(handler->autoSaveWasCanceled());
    EXPECT_FALSE(std::filesystem::exists(late));

    // A new movie was asked for and the screen closes: the movies made for it leave the temporary
    // folder once the library has taken in its saves.
    handler->invalidateURLCacheForShareViewController(recording.get());
    for (int i = 0; i < 240 && std::filesystem::exists(movie.path()); ++i) {
        waitFor([] { return PhotosHelper::librarySavesInProgress() == 0; });
        run(0.5);
    }
    EXPECT_FALSE(std::filesystem::exists(movie.path()));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(NSTemporaryDirectory(), ec)) {
        const auto ext = entry.path().extension().string();
        EXPECT_TRUE(ext != ".mov" && ext != ".mp4" && ext != ".gif") << entry.path();
    }
}

// Sent to the background during a GIF export: the export stops; back in the
// foreground it starts again from the start and reaches the share sheet.
TEST_F(HandlerTest, ExportRestartsAfterTheBackground) {
    auto handler = SharingViewHandler::initWithVideo(recordedClip(10, data));
    showRecording(1, handler);
    handler->sharingViewControllerSharePressed(recording.get(), request(3, 0, 9));
    EXPECT_TRUE(handler->needsToResumeExport());
    ASSERT_TRUE(waitFor([&] { return !recording->states.empty(); }));
    UIApplication::sharedApplication()->becomeActive();
    UIApplication::sharedApplication()->resignActive();  // the screen registered on appearance
    UIApplication::sharedApplication()->becomeActive();
    ASSERT_TRUE(waitFor([&] { return presentedSheet() != nullptr; }));
    EXPECT_TRUE(recording->outcomes.empty()) << "the pause is not a failure";
    EXPECT_GE(std::count(recording->states.begin(), recording->states.end(), 1u), 10);
    presentedSheet()->completeWithActivityType("com.wemble.copy", true);
    ASSERT_TRUE(waitFor([&] { return recording->outcomes.size() == 1; }));
    EXPECT_TRUE(recording->outcomes[0].first);
}

// The external app: its address carries the saved item's identifier
// percent-encoded, and it is opened only after a successful save; refused
// access reports failure and opens nothing. Messages attach a movie under its
// file's name.
TEST_F(HandlerTest, ExternalAppOpenedOnlyAfterASaveAndMessagesNameTheFile) {
    EXPECT_EQ(SharingViewHandler::instagramLibraryURL("4F2A/L0/001 x").absoluteString(),
              "instagram://library?LocalIdentifier=4F2A%2FL0%2F001%20x");
    EXPECT_EQ(SharingViewHandler::messageAttachmentName(NSURL::fileURLWithPath("/tmp/a folder/clip - CEL.mov")),
              "clip - CEL.mov");

    auto handler = SharingViewHandler::make();
    handler->setStillFrameForProcessing(photoFrame(CGSizeMake(360, 240)), true);
    showRecording(0, handler);
    auto app = UIApplication::sharedApplication();
    const size_t opened = app->openedURLs().size();
    library->setAuthorizationPromptAnswer(PHAuthorizationStatus::denied);
    handler->sharingViewControllerSharePressed(recording.get(), request(1, 0, 0));
    ASSERT_TRUE(waitFor([&] { return !recording->outcomes.empty(); }));
    EXPECT_FALSE(recording->outcomes[0].first);
    EXPECT_EQ(app->openedURLs().size(), opened) << "nothing opened without a saved item";
    EXPECT_EQ(libraryCount(), 0u);
    run(3);

    // Access granted: the still is saved to the album, the app is not installed here,
    // so "Get Instagram" asks; its OK opens the store page.
    if (auto permission = std::dynamic_pointer_cast<UIAlertController>(recording->presentedViewController())) {
        EXPECT_TRUE(permission->triggerActionWithTitle("OK")) << "the refusal showed the permission alert";
        run(0.5);
    }
    library->setAuthorizationStatus(PHAccessLevel::readWrite, PHAuthorizationStatus::authorized);
    recording->outcomes.clear();
    handler->sharingViewControllerSharePressed(recording.get(), request(1, 0, 0));
    ASSERT_TRUE(runUntil([&] { return !recording->outcomes.empty(); }));
    EXPECT_TRUE(recording->outcomes[0].first);
    EXPECT_EQ(albumCount(), 1u);
    run(0.5);
    auto alert = std::dynamic_pointer_cast<UIAlertController>(recording->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Get Instagram");
    ASSERT_TRUE(alert->triggerActionWithTitle("OK"));
    ASSERT_FALSE(app->openedURLs().empty());
    EXPECT_EQ(app->openedURLs().back(), SharingViewHandler::instagramStoreURL().absoluteString());
    run(3);

    // The share sheet of a still offers it as a JPEG file of its own.
    recording->outcomes.clear();
    handler->sharingViewControllerSharePressed(recording.get(), request(8, 0, 0));
    ASSERT_TRUE(runUntil([&] { return presentedSheet() != nullptr; }));
    const auto items = presentedSheet()->activityItems();
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].url);
    EXPECT_EQ(std::filesystem::path(items[0].url->path()).extension(), ".jpeg");
    EXPECT_TRUE(std::filesystem::exists(items[0].url->path()));
    presentedSheet()->completeWithActivityType("com.wemble.save", true);
    ASSERT_TRUE(runUntil([&] { return !recording->outcomes.empty(); }));
    EXPECT_TRUE(recording->outcomes[0].first);
}

// Whatever is made of a capture, whenever, is named as its photo is: the program, the date and time of
// the press, the style. A clip's movie and GIF carry its press; a captured still shared a minute later
// carries the still's.
TEST_F(HandlerTest, FilesOfACaptureAreNamedByItsPress) {
    auto clip = recordedClip(10, data);
    clip->setPressTime(pastPress());
    auto handler = SharingViewHandler::initWithVideo(clip);
    showRecording(1, handler);
    const std::string clipName =
        MarlquinUtilities::generateFileNameAt(pastPress()) + " - " + handler->currentFilterName();
    handler->sharingViewControllerSharePressed(recording.get(), request(7, 0, 9));
    ASSERT_TRUE(waitFor([&] { return !recording->outcomes.empty(); }));
    ASSERT_EQ(albumCount(), 1u);
    EXPECT_EQ(storedNames(PHAsset::fetchAssetsWithOptions()->firstObject()),
              std::vector<std::string>{clipName + ".mov"});
    run(3);
    handler->sharingViewControllerSharePressed(recording.get(), request(3, 0, 9));
    ASSERT_TRUE(waitFor([&] { return presentedSheet() != nullptr; }));
    ASSERT_EQ(presentedSheet()->activityItems().size(), 1u);
    EXPECT_EQ(presentedSheet()->activityItems()[0].url->lastPathComponent(), clipName + ".gif");
    presentedSheet()->completeWithActivityType("", false);
    ASSERT_TRUE(waitFor([&] { return recording->outcomes.size() == 2; }));
    run(3);

    auto still = SharingViewHandler::make();
    const std::string pressed = MarlquinUtilities::generateFileNameAt(NSDate::date().timeIntervalSince1970());
    bool saved = false;
    still->saveFrameToCameraRollWithCompletion(photoFrame(CGSizeMake(360, 240)),
                                               [&](std::shared_ptr<UIImage> image) { saved = image != nullptr; });
    ASSERT_TRUE(waitFor([&] { return saved; }));
    ASSERT_TRUE(waitFor([] { return PhotosHelper::librarySavesInProgress() == 0; }));
    ProcessClock::advance(61);
    showRecording(0, still);
    const std::string stillName = pressed + " - " + still->currentFilterName();
    still->sharingViewControllerSharePressed(recording.get(), request(8, 0, 0));
    ASSERT_TRUE(runUntil([&] { return presentedSheet() != nullptr; }));
    ASSERT_EQ(presentedSheet()->activityItems().size(), 1u);
    EXPECT_EQ(presentedSheet()->activityItems()[0].url->lastPathComponent(), stillName + ".jpeg");
    presentedSheet()->completeWithActivityType("", false);
    ASSERT_TRUE(runUntil([&] { return !recording->outcomes.empty(); }));
}

// The capture-time save reports a failure instead of dropping it: the still's
// save is offered again on the sharing screen.
TEST_F(HandlerTest, FailedCaptureSaveOffersTheSaveAgain) {
    auto handler = SharingViewHandler::make();
    handler->resetPostAdjustments();
    SharingViewHandlerTestAccess::saveToPhotoLibrary(*handler, nullptr);  // nothing to encode: the save fails
    ASSERT_TRUE(waitFor([&] { return handler->failedCaptureSaves() == 1; }));
    EXPECT_TRUE(handler->showSavePhoto());
    EXPECT_TRUE(handler->isMethodAvailable(5, true));
}

// A still+movie pair of the trimmed range lands in the library as one asset,
// with the outcome shown; Messages (not available here) opens its composer,
// which reports the failure once.
TEST_F(HandlerTest, LivePhotoSavedAndMessagesReportNotSent) {
    auto clip = recordedClip(12, data);
    clip->setPressTime(pastPress());
    auto handler = SharingViewHandler::initWithVideo(clip);
    showRecording(1, handler);
    auto pair = request(4, 0, 11);
    pair->currentIndex = 5;
    handler->sharingViewControllerSharePressed(recording.get(), pair);
    ASSERT_TRUE(waitFor([&] { return !recording->outcomes.empty(); }));
    run(0.1);
    ASSERT_EQ(recording->outcomes.size(), 1u);
    EXPECT_TRUE(recording->outcomes[0].first);
    EXPECT_TRUE(recording->outcomes[0].second) << "a pair shows its outcome";
    EXPECT_NE(std::find(recording->states.begin(), recording->states.end(), 2u), recording->states.end());
    ASSERT_EQ(libraryCount(), 1u);
    // The still and the movie are named by the clip's press, as a photo is; the person is told what
    // was made and where.
    const std::string name = MarlquinUtilities::generateFileNameAt(pastPress()) + " - " + handler->currentFilterName();
    EXPECT_EQ(storedNames(PHAsset::fetchAssetsWithOptions()->firstObject()),
              (std::vector<std::string>{name + ".jpg", name + ".mov"}));
    run(0.5);
    auto told = std::dynamic_pointer_cast<UIAlertController>(recording->presentedViewController());
    ASSERT_TRUE(told);
    EXPECT_EQ(told->title(), "Saved");
    EXPECT_NE(told->message().find("\u201C" + name + "\u201D"), std::string::npos) << told->message();
    EXPECT_NE(told->message().find(library->path()), std::string::npos) << told->message();
    EXPECT_TRUE(told->triggerActionWithTitle("OK"));
    run(3);
    // A second pair from the same screen: the first took the exported movie into the library, so
    // this one makes its own rather than fail on a file that is gone.
    recording->outcomes.clear();
    handler->sharingViewControllerSharePressed(recording.get(), pair);
    ASSERT_TRUE(waitFor([&] { return !recording->outcomes.empty(); }));
    EXPECT_TRUE(recording->outcomes[0].first);
    EXPECT_EQ(libraryCount(), 2u);
    run(3);

    auto still = SharingViewHandler::make();
    still->setStillFrameForProcessing(photoFrame(CGSizeMake(360, 240)), true);
    showRecording(0, still);
    still->sharingViewControllerSharePressed(recording.get(), request(2, 0, 0));
    ASSERT_TRUE(runUntil([&] { return !recording->outcomes.empty(); }));  // the composer appears on the clock
    run(0.5);
    ASSERT_EQ(recording->outcomes.size(), 1u);
    EXPECT_FALSE(recording->outcomes[0].first);
}

// A save that fails is told as a failure, never as a cancel: an alert says
// what was not saved and why, a still+movie pair's outcome reads FAILED, and
// an autosave screen whose save failed stays open with its alert.
TEST_F(HandlerTest, AFailedSaveIsToldAsAFailure) {
    auto handler = SharingViewHandler::initWithVideo(recordedClip(12, data));
    showRecording(1, handler);
    handler->sharingViewControllerSharePressed(recording.get(), request(7, 0, 11));
    ASSERT_TRUE(waitFor([&] { return !recording->outcomes.empty(); }, 240));
    ASSERT_TRUE(recording->outcomes[0].first);
    run(3);
    const NSURL movie = handler->cachedURL("Video");
    ASSERT_TRUE(movie.isValid());
    std::filesystem::remove(movie.path());  // the exported movie went before the next save
    auto alert = [&] { return std::dynamic_pointer_cast<UIAlertController>(recording->presentedViewController()); };

    recording->setSharingMode(2);
    recording->outcomes.clear();
    handler->sharingViewControllerSharePressed(recording.get(), request(7, 0, 11));
    ASSERT_TRUE(waitFor([&] { return !recording->outcomes.empty(); }, 240));
    EXPECT_FALSE(recording->outcomes[0].first);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Not saved");
    EXPECT_EQ(alert()->message().rfind("The movie could not be saved to your photos.", 0), 0u) << alert()->message();
    run(3);
    EXPECT_EQ(recording->dismissals, 0) << "the failed autosave stays with its alert";
    ASSERT_TRUE(alert()->triggerActionWithTitle("OK"));
    run(0.5);

    recording->setSharingMode(1);
    recording->outcomes.clear();
    auto pair = request(4, 0, 11);
    pair->currentIndex = 5;
    handler->sharingViewControllerSharePressed(recording.get(), pair);
    ASSERT_TRUE(waitFor([&] { return !recording->outcomes.empty(); }, 240));
    run(0.5);
    EXPECT_EQ(recording->outcomes[0], std::make_pair(false, true));
    EXPECT_EQ(recording->videoExportProgressView()->state(), uint64_t(VideoExportProgressView::StateFailed));
    EXPECT_EQ(recording->videoExportProgressView()->title()->text(), "FAILED");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message().rfind("The Live Photo could not be saved to your photos.", 0), 0u)
        << alert()->message();
    ASSERT_TRUE(alert()->triggerActionWithTitle("OK"));
    run(3);
    EXPECT_EQ(libraryCount(), 1u) << "only the first save reached the library";

    // The user's own cancel still reads as one.
    recording->outcomes.clear();
    recording->enableUIAfterExportIsSuccessful(false, true);
    EXPECT_EQ(recording->videoExportProgressView()->state(), uint64_t(VideoExportProgressView::StateCancelled));
    EXPECT_FALSE(alert());
}

namespace {

constexpr const char* kKilledClipChild = "WEMBLE_TEST_KILLED_WHILE_CLIP_MOVIE_WRITTEN";

/// The movie's frames for the child below: after the tenth it says so (a file) and stops there, so
/// that it is killed with its clip's movie half written.
class StallingFrames : public exporttest::FrameSource {
public:
    StallingFrames(std::string marker) : FrameSource(64, 48), marker_(std::move(marker)) {}
    void getFrameIndex(uint64_t index, uint64_t total, double resolution, bool styled, bool status,
                       const CVPixelBufferRef& buffer) override {
        FrameSource::getFrameIndex(index, total, resolution, styled, status, buffer);
        if (index < 10) return;
        std::ofstream(marker_) << index;
        for (;;) ::pause();
    }

private:
    std::string marker_;
};

/// The child: in the data folder it is given, a clip of 45 pictures with its sound is recorded and its
/// movie written until the test kills it.
[[noreturn]] void recordClipAndWriteItsMovie(const std::string& folder, double press) {
    WembleSetDataDirectory(folder);
    const std::string sound = folder + "/Documents/clip-sound.m4a";
    if (!exporttest::writeSound(sound, 3, exporttest::tone)) ::_exit(3);
    auto clip = SharingViewHandlerVideo::initWithFilterBuffer(recordedRing(45), NSURL::fileURLWithPath(sound), 3.02);
    clip->setPressTime(press);
    clip->setCaptureStyle(MQLineoCaptureStyle{2, 1, MQLineoAspectRatio(0), true, false});
    auto frames = std::make_shared<StallingFrames>(folder + "/writing");
    auto writer = MQMPEGVideoExporter::make();
    writer->setExporterDelegate(frames);
    writer->setFileNameStamp(MarlquinUtilities::generateFileNameAt(press));
    writer->makeQuickTimeMovieWithFrameRange(NSMakeRange(0, 45), 48, 15, 0, clip->audioAsset(), "CLIP", false, "CEL",
                                             [](const NSURL&, bool) {});
    for (;;) ::pause();  // killed here
}

}  // namespace

// A program killed while its clip's movie is being written (a real child process, killed with the movie
// half written): the clip's recording, named in the temporary folder, survives. The next start keeps it
// (with its sound) among the unsaved captures and lets the half-written movie go; the offer counts it;
// it reads back picture for picture with its facts; adding hands it to the clip saver; and saved as a
// clip is after its hold, it is a movie of its length in the library, and its files leave the folder.
TEST_F(HandlerTest, AClipKilledWhileItsMovieIsWrittenIsOfferedBackAndSaved) {
    const double press = pastPress();
    if (const char* child = std::getenv(kKilledClipChild)) recordClipAndWriteItsMovie(child, press);
    const std::string filter =
        "--gtest_filter=" + std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(kKilledClipChild, data.root.c_str(), 1);
        ::execl("/proc/self/exe", "app_sharing_tests", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 12000 && !std::filesystem::exists(data.root / "writing"); ++i) {
        if (::waitpid(child, nullptr, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";
    ASSERT_TRUE(std::filesystem::exists(data.root / "writing"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(data.tmp())) left.push_back(entry.path().string());
    const std::string stamp = MarlquinUtilities::generateFileNameAt(press);
    ASSERT_TRUE(std::any_of(left.begin(), left.end(), [&](const std::string& f) {
        return std::filesystem::path(f).filename().string().rfind(stamp, 0) == 0;
    })) << "the clip's movie was being written";

    // The next start.
    EXPECT_EQ(LibraryRecovery::keepUnsavedCaptures(data.tmp().string(), library->path()), 1u);
    const auto waiting = LibraryRecovery::unsavedCaptures();
    ASSERT_EQ(waiting.size(), 1u);
    const std::filesystem::path keptFile = waiting[0];
    EXPECT_EQ(keptFile.extension(), SharingViewHandlerVideo::kRecordingExtension);
    const auto sound = std::filesystem::path(keptFile).replace_extension(".m4a");
    EXPECT_TRUE(std::filesystem::exists(sound));
    for (const auto& file : left) {  // the half-written movie stays to be emptied with the folder
        if (std::filesystem::path(file).filename().string().rfind(stamp, 0) == 0) {
            EXPECT_TRUE(std::filesystem::exists(file)) << file;
        }
    }
    auto alert = LibraryRecovery::alertForUnsavedCaptures();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("before 1 photo or video it made"), std::string::npos) << alert->message();

    auto clip = SharingViewHandlerVideo::initWithRecording(keptFile.string());
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->videoMaxFrames(), 45u);
    for (uint64_t k = 0; k < 45; ++k) EXPECT_EQ(frameMarker(clip->videoFrameAtIndex(k, false)), uint8_t(k + 1)) << k;
    EXPECT_EQ(clip->videoFrameRate(), 15);
    EXPECT_EQ(clip->recordedOrientation(), 3);
    EXPECT_DOUBLE_EQ(clip->recordedDuration(), 3.02);
    ASSERT_TRUE(clip->pressTime());
    EXPECT_DOUBLE_EQ(*clip->pressTime(), press);
    ASSERT_TRUE(clip->captureStyle());
    EXPECT_EQ(clip->captureStyle()->filterIndex, 2);
    EXPECT_TRUE(clip->captureStyle()->toFullFrame);
    ASSERT_TRUE(clip->audioAsset());
    EXPECT_EQ(clip->audioAsset()->tracksWithMediaType(AVMediaTypeAudio).size(), 1u);

    std::vector<std::string> handed;
    LibraryRecovery::setUnsavedClipSaver([&](const std::string& file) { handed.push_back(file); });
    std::string outcome;
    LibraryRecovery::addUnsavedCaptures([&](size_t, const std::string& said) { outcome = said; });
    ASSERT_TRUE(waitFor([&] { return !outcome.empty(); }));
    LibraryRecovery::setUnsavedClipSaver({});
    EXPECT_EQ(outcome, "1 clip is drawn and saved from its recorded pictures.");
    EXPECT_EQ(handed, std::vector<std::string>{keptFile.string()});

    // Saved as after its hold: its autosave screen.
    auto handler = SharingViewHandler::initWithVideo(clip);
    handler->setImage(UIImage::imageWithContentsOfFile(photoPath("leuvenB.jpg")));
    showRecording(2, handler);
    ASSERT_TRUE(runUntil([&] { return !recording->outcomes.empty(); }));
    EXPECT_TRUE(recording->outcomes[0].first);
    ASSERT_EQ(albumCount(), 1u);
    auto saved = PHAsset::fetchAssetsWithOptions()->firstObject();
    EXPECT_NEAR(saved->duration(), 3.0, 0.1);
    EXPECT_EQ(storedNames(saved), std::vector<std::string>{stamp + " - " + handler->currentFilterName() + ".mov"});
    EXPECT_FALSE(std::filesystem::exists(keptFile));
    EXPECT_FALSE(std::filesystem::exists(sound));
    EXPECT_TRUE(LibraryRecovery::unsavedCaptures().empty());
    EXPECT_EQ(clip->videoMaxFrames(), 45u);
    EXPECT_EQ(frameMarker(clip->videoFrameAtIndex(44, false)), 45) << "still readable for another share";
}

// A run that ends between the library taking a capture in and the removal of its kept file leaves that
// file behind (the state is made by keeping a second name of the file through the save): the next start
// offers neither a clip whose recording noted the asset its movie was committed as, nor a photo the
// library holds byte for byte; a clip whose noted asset never reached the library is still offered.
TEST_F(HandlerTest, ACaptureTheLibraryTookInBeforeTheRunEndedIsNotOfferedAgain) {
    namespace fs = std::filesystem;
    const fs::path waiting = LibraryRecovery::unsavedCapturesFolder();
    fs::create_directories(waiting);
    const fs::path photo = waiting / "Photo.jpeg";
    fs::copy_file(photoPath("aloeL.jpg"), photo);
    fs::create_hard_link(photo, data.root / "photo-left");
    std::string outcome;
    LibraryRecovery::addUnsavedCaptures([&](size_t, const std::string& said) { outcome = said; });
    ASSERT_TRUE(waitFor([&] { return !outcome.empty(); }));
    ASSERT_FALSE(fs::exists(photo));
    fs::rename(data.root / "photo-left", photo);

    auto clip = recordedClip(9, data);
    clip->setPressTime(pastPress());
    const std::string kept = clip->recordingPath();
    ASSERT_FALSE(kept.empty());
    fs::create_hard_link(kept, data.root / "clip-left");
    auto handler = SharingViewHandler::initWithVideo(clip);
    handler->setImage(UIImage::imageWithContentsOfFile(photoPath("leuvenB.jpg")));
    showRecording(2, handler);
    ASSERT_TRUE(runUntil([&] { return !recording->outcomes.empty(); }));
    ASSERT_TRUE(recording->outcomes[0].first);
    ASSERT_FALSE(fs::exists(kept));
    fs::rename(data.root / "clip-left", kept);
    ASSERT_EQ(PHAsset::fetchAssetsWithOptions()->count(), 2u);

    auto unsaved = recordedClip(6, data);
    unsaved->noteSavingAs("0F0E0D0C-0B0A-0908-0706-050403020100/L0/001");  // a change that was not committed
    const std::string unsavedRecording = unsaved->recordingPath();
    unsaved.reset();

    // The next start.
    EXPECT_EQ(LibraryRecovery::keepUnsavedCaptures(data.tmp().string(), library->path()), 2u);
    EXPECT_EQ(LibraryRecovery::unsavedCaptures().size(), 3u);
    EXPECT_EQ(LibraryRecovery::forgetCapturesTheLibraryHolds(library), 2u);
    const auto left = LibraryRecovery::unsavedCaptures();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(fs::path(left[0]).filename(), fs::path(unsavedRecording).filename());
    auto offered = SharingViewHandlerVideo::initWithRecording(left[0]);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->videoMaxFrames(), 6u);
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions()->count(), 2u);
}

// The autosave screen saves the clip by itself when it appears, shows the
// outcome, folds its drawer and closes.
TEST_F(HandlerTest, AutosaveScreenSavesTheClipAndCloses) {
    auto handler = SharingViewHandler::initWithVideo(recordedClip(9, data));
    handler->setImage(UIImage::imageWithContentsOfFile(photoPath("leuvenB.jpg")));
    showRecording(2, handler);
    EXPECT_EQ(recording->shareMethods(), (std::vector<int64_t>{7}));
    EXPECT_FALSE(recording->autosavePanel->isHidden());
    run(0.4);
    ASSERT_GE(recording->locks, 1) << "the export starts without a tap";
    screenshot("autosave-1-exporting");
    ASSERT_TRUE(runUntil([&] { return !recording->outcomes.empty(); }));
    ASSERT_EQ(recording->outcomes.size(), 1u);
    EXPECT_TRUE(recording->outcomes[0].first);
    EXPECT_EQ(albumCount(), 1u);
    run(3);
    EXPECT_EQ(recording->dismissals, 1) << "closed once the drawer folded";
    EXPECT_EQ(SharingViewController::successfulExportCount(), 0) << "autosaves are not counted";
}

// A quit waits for a clip from the end of its hold: the hand-over counts as a pending save until
// the clip's own export and save count themselves, so at no moment before the movie is in the
// library does nothing count; a cancelled autosave lets the quit go.
TEST_F(HandlerTest, AClipCountsAsPendingFromItsHandOverUntilItIsSaved) {
    const auto pending = [&] { return manager->runningExports() > 0 || PhotosHelper::librarySavesInProgress() > 0; };
    ASSERT_FALSE(pending());
    auto handler = SharingViewHandler::initWithVideo(recordedClip(9, data));
    handler->keepCaptureSaveUntilAutosaveStarts(PhotosHelper::beginLibrarySave());
    EXPECT_TRUE(pending()) << "between the hold's end and the autosave's start";
    handler->setImage(UIImage::imageWithContentsOfFile(photoPath("leuvenB.jpg")));
    showRecording(2, handler);
    bool gap = false;
    ASSERT_TRUE(runUntil([&] {
        if (!pending() && albumCount() == 0) gap = true;
        return !recording->outcomes.empty() && !pending();
    }));
    EXPECT_FALSE(gap) << "nothing was pending while the clip was not yet saved";
    EXPECT_TRUE(recording->outcomes[0].first);
    EXPECT_EQ(albumCount(), 1u);
    run(3);

    auto cancelled = SharingViewHandler::initWithVideo(recordedClip(15, data));
    cancelled->keepCaptureSaveUntilAutosaveStarts(PhotosHelper::beginLibrarySave());
    cancelled->setImage(UIImage::imageWithContentsOfFile(photoPath("leuvenB.jpg")));
    recording->outcomes.clear();
    showRecording(2, cancelled);
    ASSERT_TRUE(runUntil([&] { return manager->runningExports() > 0; }));
    tapView(recording->autosaveCancelButton);
    ASSERT_TRUE(runUntil([&] { return !pending(); })) << "a cancelled autosave does not hold the quit";
}

// Cancel pressed (the autosave panel's ring) while the clip renders: the
// export stops, the cancelled outcome shows, the autosave is marked cancelled,
// and the screen folds its drawer and closes.
TEST_F(HandlerTest, AutosaveCancelledThroughTheRing) {
    auto handler = SharingViewHandler::initWithVideo(recordedClip(15, data));
    handler->setImage(UIImage::imageWithContentsOfFile(photoPath("leuvenB.jpg")));
    showRecording(2, handler);
    ASSERT_TRUE(runUntil([&] { return manager->runningExports() > 0 && !recording->states.empty(); }));
    tapView(recording->autosaveCancelButton);
    ASSERT_EQ(recording->outcomes.size(), 1u);
    EXPECT_FALSE(recording->outcomes[0].first);
    EXPECT_TRUE(recording->outcomes[0].second) << "the cancelled outcome is shown";
    EXPECT_TRUE(handler->autoSaveWasCanceled());
    // Read at once: the wait for the export's thread below moves the test clock, on a busy machine past
    // the fold that follows the cancelled state.
    EXPECT_EQ(recording->videoExportProgressView()->state(), uint64_t(VideoExportProgressView::StateCancelled));
    run(1.0);
    EXPECT_EQ(recording->videoExportProgressView()->state(), uint64_t(VideoExportProgressView::StateCancelled));
    screenshot("autosave-2-cancelled");
    ASSERT_TRUE(runUntil([&] { return manager->runningExports() == 0; }));
    run(3);
    EXPECT_EQ(recording->outcomes.size(), 1u) << "the stopped export reports nothing more";
    EXPECT_EQ(recording->dismissals, 1);
    EXPECT_EQ(albumCount(), 0u);
}

// The autosave export starts while the progress drawer is still sliding in:
// the ring stops it then too, rather than ignoring the press until the drawer
// settles.
TEST_F(HandlerTest, AutosaveRingCancelsWhileTheDrawerSlidesIn) {
    auto handler = SharingViewHandler::initWithVideo(recordedClip(15, data));
    handler->setImage(UIImage::imageWithContentsOfFile(photoPath("leuvenB.jpg")));
    showRecording(2, handler);
    run(0.25);  // the request goes out 0.25 s after the screen appears; the drawer takes 0.4 s
    ASSERT_TRUE(manager->runningExports() > 0);
    ASSERT_TRUE(recording->animationInProgress()) << "the drawer is still moving";
    tapView(recording->autosaveCancelButton);
    ASSERT_EQ(recording->outcomes.size(), 1u);
    EXPECT_FALSE(recording->outcomes[0].first);
    EXPECT_TRUE(recording->outcomes[0].second);
    EXPECT_TRUE(handler->autoSaveWasCanceled());
    ASSERT_TRUE(runUntil([&] { return manager->runningExports() == 0; }));
    run(3.5);
    EXPECT_EQ(recording->outcomes.size(), 1u) << "the stopped export reports nothing more";
    EXPECT_EQ(recording->videoExportProgressView()->state(), uint64_t(VideoExportProgressView::StateComplete))
        << "the drawer folded and its view was reset";
    EXPECT_EQ(recording->dismissals, 1);
    EXPECT_EQ(albumCount(), 0u);
}
