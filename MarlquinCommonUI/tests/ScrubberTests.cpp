// The scrubber and the trim scrubber: thumbnails of real movies, marker and
// handle placement, drags through the window's real touch dispatch, and
// exact seeks of a real player.

#include "EditingTestSupport.h"
#include "MQScrubber.h"
#include "MQTrimScrubber.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVPlayer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIStackView.h>

#include <cmath>
#include <sstream>

using namespace editingtest;

namespace {

/// Writes every report as one short line.
class ScrubberRecorder : public MQScrubberDelegate {
public:
    std::vector<std::string> log;
    bool allowLoading = true;
    int didLoad = 0;
    void add(const std::string& what, double f = -1) {
        std::ostringstream s;
        s << what;
        if (f >= 0) s << " " << std::round(f * 1000) / 1000;
        log.push_back(s.str());
    }
    void scrubberWillInterruptPlayback(MQScrubber*) override { add("interrupt"); }
    void scrubberMarkerDidChange(MQScrubber*, double f, CMTime) override { add("marker", f); }
    void scrubberMarkerDidEndScrubbing(MQScrubber*, double f, CMTime) override { add("end", f); }
    void scrubberTimeStartDidChange(MQScrubber*, double f, CMTime) override { add("start", f); }
    void scrubberTimeEndDidChange(MQScrubber*, double f, CMTime) override { add("finish", f); }
    bool scrubberThumbnailsShouldLoad(MQScrubber*) override { return allowLoading; }
    void scrubberThumbnailsDidLoad(MQScrubber*) override { ++didLoad; }
    void scrubberSplitDidFinishAnimating(MQScrubber*) override {}
    void scrubberDidUpdateMarkerPosition(MQScrubber*, MQScrubberHandle*) override { add("moved"); }
    void scrubberDidStopScrollingMarker(MQScrubber*) override { add("stopped"); }
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

class ScrubberTest : public CommonUITest {
protected:
    template <typename S>
    std::shared_ptr<S> placed(std::shared_ptr<S> scrubber, CGFloat width = 375) {
        showWindow();
        scrubber->setFrame(CGRectMake(0, 100, width, 80));
        controller->view()->addSubview(scrubber);
        scrubber->setScrubberViewDelegate(recorder);
        settle();
        return scrubber;
    }
    void touch(UITouchPhase phase, CGFloat x) {
        window->sendTouch(phase, CGPointMake(x, 140));
        settle();
    }
    void settle(double seconds = 0.02) {
        run(seconds);
        window->layoutAndDisplay();
    }
    std::shared_ptr<ScrubberRecorder> recorder = std::make_shared<ScrubberRecorder>();
};

TEST(ScrubberThumbnails, CountAndTimesByWidth) {
    const CMTime start = kCMTimeZero, end = CMTimeMake(10 * 600, 600);
    struct Case {
        CGFloat width;
        std::vector<double> seconds;
    } cases[] = {
        {375, {0, 2, 4, 6, 8, 10}},
        {130, {0}},  // one thumbnail shows the start
        {81, {0}},
        {80, {}},
        {30, {}},
        {0, {}},
    };
    for (const auto& c : cases) {
        auto times = MQScrubber::thumbnailTimes(MQScrubber::thumbnailCount(c.width - 80), start, end);
        ASSERT_EQ(times.size(), c.seconds.size()) << c.width;
        for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(CMTimeGetSeconds(times[i]), c.seconds[i], 1e-9);
    }
}

TEST_F(ScrubberTest, LoadsThumbnailsAndReportsTheRange) {
    auto scrubber = placed(MQScrubber::make());
    auto asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(writeMovie(dir, "clip.mov", 60)));
    recorder->take();
    scrubber->setVideoAsset(asset);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"interrupt", "marker 0", "start 0", "finish 1"}));
    ASSERT_TRUE(waitFor([&] { return recorder->didLoad == 1; }));
    settle();
    auto& row = scrubber->segmentViews.front()->thumbnailView;
    ASSERT_EQ(row->arrangedSubviews().size(), 6u);
    auto first = std::dynamic_pointer_cast<UIImageView>(row->arrangedSubviews().front())->image();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size().height, UIScreen::mainScreen()->scale() * 50);
    EXPECT_EQ(scrubber->marker->frame().origin.x + 2.5, 40);

    // A refusing delegate keeps the old strip.
    recorder->allowLoading = false;
    scrubber->reloadThumbnails();
    EXPECT_EQ(row->arrangedSubviews().size(), 6u);
    // Setting no asset keeps range, thumbnails and marker.
    scrubber->setVideoAsset(nullptr);
    EXPECT_EQ(scrubber->endTime, asset->duration());
}

TEST_F(ScrubberTest, ThumbnailsThatFailDoNotHoldBackTheStrip) {
    // One second of clip, a one-second gap, one second of clip: the two
    // thumbnails in the gap have no picture.
    auto clip = AVAsset::assetWithURL(NSURL::fileURLWithPath(writeMovie(dir, "clip.mov", 30)));
    auto gapped = AVMutableComposition::composition();
    auto track = gapped->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    auto source = clip->tracksWithMediaType(AVMediaTypeVideo).front();
    const CMTimeRange second = CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1));
    ASSERT_TRUE(track->insertTimeRange(second, source, kCMTimeZero, nullptr));
    ASSERT_TRUE(track->insertTimeRange(second, source, kCMTimeZero, nullptr));
    track->insertEmptyTimeRange(CMTimeRangeMake(CMTimeMake(1, 1), CMTimeMake(1, 1)));
    auto scrubber = placed(MQScrubber::make());
    scrubber->setVideoAsset(gapped);
    ASSERT_TRUE(waitFor([&] { return recorder->didLoad == 1; }));
    EXPECT_EQ(scrubber->segmentViews.front()->thumbnailView->arrangedSubviews().size(), 4u);

    // A load finishing for a scrubber that is gone does nothing.
    auto gone = MQScrubber::make(CGRectMake(0, 0, 375, 80));
    gone->setVideoAsset(clip);
    std::weak_ptr<MQScrubber> weak = gone;
    gone.reset();
    EXPECT_TRUE(weak.expired());
    run(0.2);
}

TEST_F(ScrubberTest, MarkerPlacementAndTimes) {
    auto scrubber = placed(MQScrubber::make());
    scrubber->setVideoAsset(AVAsset::assetWithURL(NSURL::fileURLWithPath(writeMovie(dir, "clip.mov", 30))));
    recorder->take();
    scrubber->setMarkerPosition(CGFloat(1.7), false, true);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"marker 1"});
    settle();
    EXPECT_NEAR(scrubber->marker->center().x, 335, 0.01);
    EXPECT_EQ(scrubber->getCMTime(1).value, scrubber->endTime.value - 1);
    EXPECT_EQ(scrubber->getCMTime(0), scrubber->startTime);
    scrubber->setMarkerPosition(std::nan(""), false, false);
    EXPECT_EQ(scrubber->marker->positionFraction, 0);
    // The view keeps no strong hold on its delegate.
    std::weak_ptr<ScrubberRecorder> weak = recorder;
    recorder.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(ScrubberTest, DragReportsInOrder) {
    auto scrubber = placed(MQScrubber::make());
    scrubber->setVideoAsset(AVAsset::assetWithURL(NSURL::fileURLWithPath(writeMovie(dir, "clip.mov", 30))));
    settle(0.05);
    recorder->take();
    touch(UITouchPhaseBegan, 40 + 295 * 0.2);
    EXPECT_TRUE(scrubber->dragInProgress());
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"interrupt", "marker 0.2", "moved"}));
    touch(UITouchPhaseMoved, 40 + 295 * 0.5);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"interrupt", "marker 0.5", "moved"}));
    touch(UITouchPhaseEnded, 40 + 295 * 0.5);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"interrupt", "marker 0.5", "end 0.5", "stopped"}));
    EXPECT_FALSE(scrubber->dragInProgress());
    EXPECT_EQ(scrubber->marker->positionDragStartPointX, 40 + 295 * 0.5);
}

TEST_F(ScrubberTest, SeeksWhileOneIsInFlightEndOnTheNewest) {
    auto asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(writeMovie(dir, "clip.mov", 60)));
    auto player = AVPlayer::playerWithPlayerItem(AVPlayerItem::playerItemWithAsset(asset));
    auto scrubber = MQScrubber::make(CGRectMake(0, 0, 375, 80));
    scrubber->seek(CMTimeMake(10, 30), player);
    scrubber->seek(CMTimeMake(20, 30), player);
    scrubber->seek(CMTimeMake(40, 30), player);
    EXPECT_EQ(player->currentTime(), CMTimeMake(10, 30));
    run(0.05);
    EXPECT_FALSE(scrubber->isSeekInProgress());
    EXPECT_EQ(player->currentTime(), CMTimeMake(40, 30));
    scrubber->seek(CMTimeMake(5, 30), nullptr);  // no player: nothing
    EXPECT_FALSE(scrubber->isSeekInProgress());
}

TEST_F(ScrubberTest, TrimHandlesKeepOneSecondApart) {
    auto scrubber = placed(MQTrimScrubber::make());
    scrubber->setVideoAsset(AVAsset::assetWithURL(NSURL::fileURLWithPath(writeMovie(dir, "ten.mov", 50, 5))));
    auto* left = scrubber->leftHandle().get();
    auto* right = scrubber->rightHandle().get();
    scrubber->setHandlePosition(right, 0.8, false, false);
    struct Case {
        MQScrubberHandle* handle;
        CGFloat asked, kept;
    } cases[] = {
        {left, 0.9, 0.7}, {left, -0.3, 0}, {left, 0.4, 0.4}, {right, 0.2, 0.5}, {right, 1.4, 1}, {right, NAN, 1},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(scrubber->clampedHandlePosition(c.handle, c.asked), c.kept, 1e-9) << c.asked;
        scrubber->setHandlePosition(c.handle, c.kept, false, false);
    }
    EXPECT_NEAR(CMTimeGetSeconds(scrubber->editStartTime), 4, 1e-3);
    EXPECT_NEAR(CMTimeGetSeconds(scrubber->editEndTime), 10, 1e-3);

    // A half-second clip: the handles cannot move inwards at all.
    scrubber->setVideoAsset(AVAsset::assetWithURL(NSURL::fileURLWithPath(writeMovie(dir, "half.mov", 15))));
    EXPECT_EQ(scrubber->clampedHandlePosition(left, 0.6), 0);
    EXPECT_EQ(scrubber->clampedHandlePosition(right, 0.3), 1);
}

TEST_F(ScrubberTest, TrimDragsReportOnceAndPlaceTheMarker) {
    auto scrubber = placed(MQTrimScrubber::make());
    scrubber->setVideoAsset(AVAsset::assetWithURL(NSURL::fileURLWithPath(writeMovie(dir, "ten.mov", 50, 5))));
    settle(0.05);
    auto x = [](double f) { return 40 + 295 * f; };
    // The left handle, grabbed left of the track.
    recorder->take();
    touch(UITouchPhaseBegan, 20);
    EXPECT_EQ(scrubber->dragItem, scrubber->leftHandle().get());
    touch(UITouchPhaseMoved, x(0.3));
    EXPECT_EQ(recorder->take(),
              (std::vector<std::string>{"interrupt", "start 0", "interrupt", "start 0.3", "marker 0.3"}));
    touch(UITouchPhaseEnded, x(0.3));
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"interrupt", "end 0.3", "start 0.3"}));
    // Its right edge on the track, reaching 5 points into the kept range.
    EXPECT_NEAR(scrubber->leftHandle()->frame().origin.x + 25, x(0.3) + 5, 1e-6);

    // The marker between the handles: its end is reported once.
    touch(UITouchPhaseBegan, x(0.6));
    EXPECT_EQ(scrubber->dragItem, scrubber->marker.get());
    touch(UITouchPhaseEnded, x(0.6));
    auto log = recorder->take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "end 0.6"), 1);
    EXPECT_EQ(log.back(), "stopped");

    // A marker placed outside the handles lands on the nearer one; its own
    // fraction again sends nothing.
    scrubber->setMarkerPosition(CGFloat(0.1), false, true);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"marker 0.3"});
    scrubber->setMarkerPosition(CGFloat(0.3), false, true);
    EXPECT_TRUE(recorder->take().empty());

    // A drag whose began never came moves nothing.
    auto stray = std::make_shared<UILongPressGestureRecognizer>();
    stray->setState(UIGestureRecognizerStateChanged);
    scrubber->didMoveMarker(stray.get());
    EXPECT_NEAR(scrubber->leftHandle()->positionFraction, 0.3, 1e-9);
    EXPECT_NEAR(scrubber->marker->positionFraction, 0.3, 1e-9);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"interrupt"}));

    // reset clamps the marker into the old range first, then opens the handles.
    scrubber->reset();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"interrupt"}));
    EXPECT_EQ(scrubber->leftHandle()->positionFraction, 0);
    EXPECT_EQ(scrubber->rightHandle()->positionFraction, 1);
}

// The trim scrubber as the editor shows it, rendered at 3× and kept for a look:
// thumbnails in the strip, yellow tabs with their grips at the trim, the bars
// between them and the white marker.
TEST_F(ScrubberTest, TrimScrubberDrawsAtThreeTimes) {
    showWindow();
    window->setRenderScale(3);
    controller->view()->setBackgroundColor(UIColor::blackColor());
    auto scrubber = MQTrimScrubber::make();
    scrubber->setFrame(CGRectMake(0, 100, 375, 80));
    controller->view()->addSubview(scrubber);
    scrubber->setScrubberViewDelegate(recorder);
    scrubber->setVideoAsset(AVAsset::assetWithURL(NSURL::fileURLWithPath(writeMovie(dir, "clip.mov", 60))));
    ASSERT_TRUE(waitFor([&] { return recorder->didLoad == 1; }));
    scrubber->setHandlePosition(scrubber->leftHandle().get(), 0.2, false, false);
    scrubber->setHandlePosition(scrubber->rightHandle().get(), 0.8, false, false);
    scrubber->setMarkerPosition(CGFloat(0.5), false, false);
    settle(0.1);  // the layout pass places the handles with a short animation
    settle(0.1);
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("trim-scrubber-3x")));
    auto rgb = [&](CGFloat x, CGFloat y) {
        const uint32_t c = window->colorAtPoint(CGPointMake(x, y));
        return std::array<int, 3>{int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)};
    };
    const CGFloat left = 40 + 295 * 0.2, right = 40 + 295 * 0.8, mid = 40 + 295 * 0.5;
    // A tab: yellow (red and green high, blue low) just outside each end of the kept range.
    for (CGFloat x : {left - 8, right + 8}) {
        auto c = rgb(x, 140 - 20);
        EXPECT_GT(c[0], 180) << x;
        EXPECT_GT(c[1], 150) << x;
        EXPECT_LT(c[2], 90) << x;
    }
    auto bar = rgb((left + right) / 2, 140 - 27);  // the top bar over the kept range
    EXPECT_GT(bar[0], 180);
    EXPECT_LT(bar[2], 90);
    auto marker = rgb(mid, 140);
    EXPECT_GT(marker[0] + marker[1] + marker[2], 3 * 230);
    auto outside = rgb(20, 100);  // above the strip: the black background
    EXPECT_LT(outside[0] + outside[1] + outside[2], 30);
}

}  // namespace
