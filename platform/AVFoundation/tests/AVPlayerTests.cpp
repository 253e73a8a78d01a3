// Players on the manual clock: time, periodic observers, seeks, the end of
// an item, queue players and loopers.

#include <AVFoundation/AVPlayer.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/ProcessClock.h>

#include "TestMovies.h"

#include <gtest/gtest.h>

namespace {

// The clip is written on the first call and shared by all the tests here. The folder is static as
// well, and set up before the path that depends on it, so the file outlasts any single test.
const std::string& clip() {
    static TempDir dir;
    static std::string path = [] {
        std::string p = dir.file("play.mov");
        TestMovie recipe;  // 30 frames, 1 s
        recipe.soundSeconds = 1.0;
        writeTestMovie(p, recipe);
        return p;
    }();
    return path;
}

// Puts each test on the manual clock, so that playback moves only when the test calls advance. The
// clock and the main loop are shared by the process, so both ends of a test drain the loop, and
// work left by one test doesn't run in the next.
class AVPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes sure the clip exists before the clock turns manual, so the movie is written under
        // the system clock.
        clip();
        ProcessClock::useManualClock();
        loop = NSRunLoop::mainRunLoop();
        loop->runUntilIdle();
    }
    void TearDown() override {
        loop->runUntilIdle();
        ProcessClock::useSystemClock();
    }
    void advance(double s) {
        loop->advanceClockAndRun(s);
        // Runs whatever the advance itself put on the loop, so that observers have been called by
        // the time the test looks.
        loop->runUntilIdle();
    }
    AVPlayerItemRef item() { return AVPlayerItem::playerItemWithURL(NSURL::fileURLWithPath(clip())); }
    std::shared_ptr<NSRunLoop> loop;
};

// Rounds to whole milliseconds so that the results can be compared exactly with literals such as
// 0.1.
std::vector<double> secondsOf(const std::vector<CMTime>& times) {
    std::vector<double> out;
    for (auto t : times) out.push_back(std::round(CMTimeGetSeconds(t) * 1000) / 1000);
    return out;
}

// How far a picture of the clip lies from its frame `frame` as drawn.
double differenceFromFrame(CVPixelBufferRef px, int frame) {
    // The two pictures have different row lengths: the buffer reports its own, which may include
    // padding, while the drawn frame is packed at 160 * 4 = 640 bytes a row.
    CVPixelBufferLockBaseAddress(px, kCVPixelBufferLock_ReadOnly);
    auto ref = drawTestFrame(160, 120, frame);
    const double d = frameDifference(static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(px)), ref.data(), 160, 120,
                                     CVPixelBufferGetBytesPerRow(px), 640);
    CVPixelBufferUnlockBaseAddress(px, kCVPixelBufferLock_ReadOnly);
    return d;
}

}  // namespace

TEST_F(AVPlayerTest, PeriodicObserverFollowsTheClock) {
    auto player = AVPlayer::playerWithPlayerItem(item());
    EXPECT_EQ(player->status(), AVPlayerStatusReadyToPlay);
    std::vector<CMTime> seen;
    auto token =
        player->addPeriodicTimeObserverForInterval(CMTimeMake(1, 10), nullptr, [&](CMTime t) { seen.push_back(t); });
    advance(0.5);
    EXPECT_TRUE(seen.empty()) << "nothing while paused";
    player->play();
    advance(0.35);
    // Play itself gives the tick at 0, and then come the multiples of 0.1 s. Time stops at 0.35 s,
    // so 0.4 isn't reached.
    EXPECT_EQ(secondsOf(seen), (std::vector<double>{0, 0.1, 0.2, 0.3}));
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 0.35, 1e-9);

    seen.clear();
    player->pause();
    advance(0.5);
    // Pausing reports the current time once, as a change of rate, and the 0.5 s of clock after it
    // adds nothing.
    EXPECT_EQ(secondsOf(seen), (std::vector<double>{0.35}));
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 0.35, 1e-9);

    // Double speed: ticks every 50 ms of clock, still at multiples of 0.1 s of item time.
    seen.clear();
    player->setRate(2.0f);
    advance(0.1);
    // 0.1 s of clock at double speed is 0.2 s of the item, from 0.35 to 0.55. The start reports
    // 0.35, followed by the multiples 0.4 and 0.5.
    EXPECT_EQ(secondsOf(seen), (std::vector<double>{0.35, 0.4, 0.5}));

    seen.clear();
    player->removeTimeObserver(token);
    advance(0.2);
    EXPECT_TRUE(seen.empty());
}

TEST_F(AVPlayerTest, SeeksLandExactlyAndOvertakenSeeksReportUnfinished) {
    auto player = AVPlayer::playerWithPlayerItem(item());
    std::vector<bool> finished;
    player->seekToTime(CMTimeMake(300, 600), kCMTimeZero, kCMTimeZero, [&](bool f) { finished.push_back(f); });
    player->seekToTime(CMTimeMake(123, 600), kCMTimeZero, kCMTimeZero, [&](bool f) { finished.push_back(f); });
    loop->runUntilIdle();
    // The second seek comes before the first has reported, so the first handler gets false. Both
    // handlers still run, in order, and a caller can count on an answer to each.
    EXPECT_EQ(finished, (std::vector<bool>{false, true}));
    // 123/600 s is 6.15 frames at 30 a second, so equality shows that the time isn't moved to a
    // frame boundary.
    EXPECT_EQ(CMTimeCompare(player->currentTime(), CMTimeMake(123, 600)), 0) << "the sought time, exactly";
    // Beyond the end clamps to the end; the picture there is the last frame.
    player->seekToTime(CMTimeMake(5, 1));
    EXPECT_EQ(CMTimeCompare(player->currentTime(), player->currentItem()->duration()), 0);
    // The picture at the current time is the frame shown then.
    player->seekToTime(CMTimeMake(7, 30));
    auto px = player->currentPixelBuffer();
    ASSERT_TRUE(px);
    EXPECT_LT(differenceFromFrame(px, 7), 6.0);
}

// A paused player sought with a tolerance before the time may show a picture decoded on the way
// (a scrub's move), which says its own time, within the tolerance; an exact seek to the same time
// then shows that time's own frame.
TEST_F(AVPlayerTest, ATolerantSeekShowsAPictureWithinItsTolerance) {
    auto player = AVPlayer::playerWithPlayerItem(item());
    // Any picture from 11/30 to 20/30 s is acceptable. The tolerance after the time is zero, so
    // nothing later than 20/30 may be shown.
    const CMTime time = CMTimeMake(20, 30), tolerance = CMTimeMake(9, 30);
    player->seekToTime(time, tolerance, kCMTimeZero, nullptr);
    CMTime shown = kCMTimeInvalid;
    ASSERT_TRUE(player->currentPixelBuffer(&shown));
    EXPECT_LE(CMTimeCompare(shown, time), 0) << CMTimeGetSeconds(shown);
    EXPECT_GE(CMTimeCompare(shown, time - tolerance), 0) << CMTimeGetSeconds(shown);
    player->seekToTime(time, kCMTimeZero, kCMTimeZero, nullptr);
    auto px = player->currentPixelBuffer(&shown);
    ASSERT_TRUE(px);
    EXPECT_EQ(CMTimeCompare(shown, time), 0);
    EXPECT_LT(differenceFromFrame(px, 20), 6.0);
}

TEST_F(AVPlayerTest, StatusObserversHearTheStatusAndItsChanges) {
    auto player = AVPlayer::playerWithPlayerItem(item());
    std::vector<AVPlayerStatus> heard;
    auto token = player->addStatusObserver([&](AVPlayerStatus s) { heard.push_back(s); });
    loop->runUntilIdle();
    // A new observer is told the present status first, by way of the loop, without waiting for a
    // change.
    EXPECT_EQ(heard, std::vector<AVPlayerStatus>{AVPlayerStatusReadyToPlay});
    // The file doesn't exist, so the player fails with its item. A good item replaces it before
    // the loop runs again, yet both changes are reported, in order.
    player->replaceCurrentItemWithPlayerItem(
        AVPlayerItem::playerItemWithURL(NSURL::fileURLWithPath("/nonexistent/clip.mov")));
    player->replaceCurrentItemWithPlayerItem(item());
    loop->runUntilIdle();
    EXPECT_EQ(heard, (std::vector<AVPlayerStatus>{AVPlayerStatusReadyToPlay, AVPlayerStatusFailed,
                                                  AVPlayerStatusReadyToPlay}));
    ASSERT_TRUE(player->currentItem());
    player->removeStatusObserver(token);
}

TEST_F(AVPlayerTest, EndOfItemNotifiesOnceAndFollowsTheEndAction) {
    auto player = AVPlayer::playerWithPlayerItem(item());
    int ends = 0;
    // Giving the item as the object limits the observer to this item's notifications, so others
    // playing to their end wouldn't be counted.
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, player->currentItem().get(), [&](const NSNotification&) { ++ends; });
    player->setMuted(true);
    player->play();
    advance(0.9);
    EXPECT_EQ(ends, 0);
    // Brings the total to 1.2 s, past the end of the 1 s item. The time stays at the item's
    // duration and doesn't run on.
    advance(0.3);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(player->rate(), 0.0f) << "the default end action pauses";
    EXPECT_EQ(CMTimeCompare(player->currentTime(), player->currentItem()->duration()), 0);
    advance(1.0);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(player->isMuted());
}

TEST_F(AVPlayerTest, QueuePlayerAdvancesAndLooperKeepsLooping) {
    auto first = item(), second = item();
    auto queue = AVQueuePlayer::queuePlayerWithItems({first, second});
    queue->play();
    advance(1.2);
    EXPECT_EQ(queue->currentItem(), second);
    // The 0.2 s left over from the first item carries on into the second, so no time is lost at
    // the change.
    EXPECT_NEAR(CMTimeGetSeconds(queue->currentTime()), 0.2, 1e-6);
    queue->removeAllItems();
    EXPECT_EQ(queue->currentItem(), nullptr);
    EXPECT_EQ(queue->rate(), 0.0f);

    auto looper = AVPlayerLooper::playerLooperWithPlayer(queue, item());
    ASSERT_EQ(looper->status(), AVPlayerLooperStatusReady);
    queue->play();
    advance(3.5);
    // 3.5 s over a 1 s item is three full passes and half of a fourth. Two items stay in the
    // queue: the one playing and the copy to follow it.
    EXPECT_EQ(looper->loopCount(), 3);
    EXPECT_EQ(queue->items().size(), 2u);
    EXPECT_NEAR(CMTimeGetSeconds(queue->currentTime()), 0.5, 1e-6);
    looper->disableLooping();
    // Turning looping off lets the queued copies play out: 0.5 s of the current one and 1 s of the
    // next, which fits within these 2 s.
    advance(2.0);
    EXPECT_EQ(queue->currentItem(), nullptr) << "the queued copies ran out";
}
