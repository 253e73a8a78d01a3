// The editable still and video against real files: pictures decoded and
// resized, movies played on the manual clock, sought, stepped and exported
// (the export read back with FFmpeg).

#include "EditingTestSupport.h"
#include "MQEditableAVAsset.h"
#include "MQEditableAVAssetVideo.h"
#include "MQScrubber.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVPlayer.h>
#include <AVFoundation/AVPlayerLayer.h>
#include <AVFoundation/AVVideoComposition.h>
#include <CoreImage/CIImage.h>
#include <Dispatch/NSThread.h>
#include <Foundation/NSFileManager.h>
#include <ImageIO/CGImageDestination.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>

#include <sys/stat.h>
#include <cmath>
#include <filesystem>
#include <fstream>

using namespace editingtest;

namespace {

// Writes small pictures and movies into a scratch directory and drives the still and video assets
// through decoding, resizing, seeking, playback, player swaps and export. Several video tests
// start from loadedVideo, which writes a clip and loads it, so a player exists before the test
// body begins. Time is moved on by run and waitFor: what is read straight after a call is what the
// call set at once, and what is read after run is what the later work left behind. Files go into
// the `dir` the base fixture provides.
class EditableAssetTest : public CommonUITest {
protected:
    // At writeMovie's default of 30 frames a second, 90 frames make a three-second clip. The load
    // is checked with EXPECT because ASSERT leaves the function with a bare return, which does not
    // compile where a pointer must be returned.
    std::shared_ptr<MQEditableAVAssetVideo> loadedVideo(int frames = 90) {
        auto video =
            std::make_shared<MQEditableAVAssetVideo>(NSURL::fileURLWithPath(writeMovie(dir, "clip.mov", frames)));
        EXPECT_TRUE(video->load());
        return video;
    }
};

// The expected longer side is length × longer edge / shorter edge, rounded: 1080 × 4000 / 3000 =
// 1440 whichever way the picture is turned, and 1 × 3 / 2 = 1.5 becomes 2. A zero edge has no
// ratio to keep, so the result is empty instead of a division by zero.
TEST(EditableImageMath, ShorterEdgeResizeTable) {
    struct Case {
        CGSize size;
        int length;
        std::optional<int> maxSide;
    } cases[] = {
        {{4000, 3000}, 1080, 1440},      {{3000, 4000}, 1080, 1440},
        {{1000, 1000}, 300, 300},        {{3, 2}, 1, 2},  // 1.5 rounds away from zero
        {{0, 3000}, 1080, std::nullopt}, {{4000, 0}, 1080, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MQEditableAVAssetImage::maxSideForMinimumEdge(c.size, c.length), c.maxSide)
            << c.size.width << " x " << c.size.height;
}

TEST_F(EditableAssetTest, StillDecodesOnceAndResizesUpright) {
    // A landscape picture stored turned: the file's pixels are 40 × 30 with
    // orientation "right", so the picture is 30 × 40 upright.
    const std::string path = dir + "/turned.png";
    auto dest = CGImageDestinationCreateWithURL(NSURL::fileURLWithPath(path), "public.png", 1);
    CGImageDestinationAddImage(dest, halvesImage(40, 30), Plist::dictionary({{"Orientation", 6LL}}));
    // The destination writes the file when it is finalized, so this must succeed before the path
    // is opened below.
    ASSERT_TRUE(CGImageDestinationFinalize(dest));

    // A still takes the file's bytes into imageData when it is built and keeps neither a URL nor a
    // size, so everything after this works from memory.
    MQEditableAVAssetImage still(NSURL::fileURLWithPath(path));
    EXPECT_FALSE(still.url.has_value());
    EXPECT_FALSE(still.size().has_value());
    ASSERT_TRUE(still.imageData.has_value());
    auto decoded = still.uiImage();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(still.uiImage(), decoded);  // the cache, not a second decode

    // The factor comes from the upright edges: the shorter one goes from 30 to 60, so the longer
    // one goes from 40 to 80. Taking the stored 40 × 30 pixels without the orientation would give
    // 80 × 60.
    still.resizeMinimumEdge(60);  // 30 × 40 → 60 × 80
    auto resized = still.uiImage();
    ASSERT_NE(resized, decoded);
    // The turn is now in the pixels themselves. If the old orientation stayed on the resized copy,
    // it would be applied a second time when drawn.
    EXPECT_EQ(resized->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(CGImageGetWidth(resized->CGImage()), 60u);
    EXPECT_EQ(CGImageGetHeight(resized->CGImage()), 80u);
    // Turned a quarter clockwise: the red left half is now on top.
    EXPECT_GT(pixelAt(resized->CGImage(), 30, 5)[0], 200);
    EXPECT_GT(pixelAt(resized->CGImage(), 30, 75)[2], 200);
    // Here the length bounds the longer side, unlike resizeMinimumEdge: the 60 × 80 copy is halved
    // and its height becomes 40.
    still.resize(40);  // works on the resized copy
    EXPECT_EQ(CGImageGetHeight(still.uiImage()->CGImage()), 40u);

    // The Core Image image of the turned original is upright too.
    auto extent = MQCIImage::imageWithImage(decoded, true)->extent();
    // With true the orientation is applied and the extent is 30 × 40; with false the extent keeps
    // the stored width of 40.
    EXPECT_EQ(extent.size.width, 30);
    EXPECT_EQ(extent.size.height, 40);
    EXPECT_EQ(MQCIImage::imageWithImage(decoded, false)->extent().size.width, 40);

    still.sourceName = "turned";
    // After the reset there are no bytes left to decode, so uiImage has to stay empty and cannot
    // bring the old picture back.
    still.reset();
    EXPECT_FALSE(still.imageData || still.uiImageCache || still.sourceName);
    EXPECT_FALSE(still.uiImage());
}

TEST_F(EditableAssetTest, StillReadsOnlyRegularFilesOfBoundedSize) {
    const std::string fifo = dir + "/pipe";
    // Opening a pipe for reading normally blocks until something opens it for writing. A
    // constructor that did so would hang the test at the next line instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    MQEditableAVAssetImage fromPipe(NSURL::fileURLWithPath(fifo));  // returns at once, no writer needed
    EXPECT_FALSE(fromPipe.imageData);

    const std::string huge = dir + "/huge.jpg";
    { std::ofstream(huge) << "x"; }
    // One byte past the limit is the smallest size that has to be refused. The braces above close
    // the stream first, so its byte is written before the file is extended.
    std::filesystem::resize_file(huge, MQEditableAVAssetImage::kMaximumFileBytes + 1);  // sparse
    EXPECT_FALSE(MQEditableAVAssetImage(NSURL::fileURLWithPath(huge)).imageData);
    EXPECT_FALSE(MQEditableAVAssetImage(NSURL::fileURLWithPath(dir)).imageData);
    EXPECT_FALSE(MQEditableAVAssetImage(NSURL::fileURLWithPath(dir + "/missing.jpg")).imageData);

    const std::string junk = dir + "/junk.jpg";
    { std::ofstream(junk) << "not a picture"; }
    MQEditableAVAssetImage notPicture(NSURL::fileURLWithPath(junk));
    // Reading and decoding fail separately: the bytes of a non-picture are kept, uiImage gives
    // nothing, and a resize with nothing to work on leaves the cache empty.
    EXPECT_TRUE(notPicture.imageData);
    EXPECT_FALSE(notPicture.uiImage());
    notPicture.resizeMinimumEdge(100);
    EXPECT_FALSE(notPicture.uiImageCache);
}

TEST_F(EditableAssetTest, BaseAssetOpensReachableFilesOnly) {
    // A path with no file keeps its URL but gets no asset, so the caller can still tell what was
    // asked for while load reports failure.
    MQEditableAVAsset missing(NSURL::fileURLWithPath(dir + "/none.mov"));
    EXPECT_TRUE(missing.url.has_value());
    EXPECT_FALSE(missing.avAsset);
    EXPECT_FALSE(missing.load());

    MQEditableAVAssetVideo video(NSURL::fileURLWithPath(writeMovie(dir, "clip.mov", 30)));
    // The asset is opened by the constructor; load is not called here and the size is already
    // known.
    ASSERT_TRUE(video.avAsset && video.avURLAsset);
    EXPECT_EQ(video.size(), std::optional<CGSize>(CGSizeMake(160, 120)));
    // A video's reset drops the opened assets and keeps the URL, whereas the still's reset drops
    // its data.
    video.reset();
    EXPECT_TRUE(video.url.has_value());
    EXPECT_FALSE(video.avAsset || video.avURLAsset);
}

TEST_F(EditableAssetTest, EditedAssetAndFractionToTime) {
    auto video = loadedVideo();
    const CMTime duration = video->avAsset->duration();
    // No range: a movie over the whole clip; the explicit whole range: the source itself.
    EXPECT_NE(video->editedAsset(), video->avAsset);
    // Setting both ends to the whole clip returns the very same asset object, which the comparison
    // of pointers checks; leaving them unset returns a different one.
    video->editStartTime = kCMTimeZero;
    video->editEndTime = duration;
    EXPECT_EQ(video->editedAsset(), video->avAsset);
    // From 1 s to 2 s of the three-second clip, the cut must last 1 s.
    video->editStartTime = CMTimeMake(1, 1);
    video->editEndTime = CMTimeMake(2, 1);
    auto cut = video->editedAsset();
    EXPECT_NEAR(CMTimeGetSeconds(cut->duration()), 1.0, 1e-3);
    video->editStartTime.reset();
    video->editEndTime.reset();

    // Fractions are turned into ticks of the player item's duration. Exactly 1 lands one tick
    // before the end, so it still falls inside the clip; 2 is clamped to the end itself, and
    // negative or NaN input gives 0.
    const CMTime span = video->avPlayerItem->duration();
    struct Case {
        float fraction;
        int64_t value;
    } cases[] = {
        {1.0f, span.value - 1}, {-0.5f, 0}, {2.0f, span.value}, {std::nanf(""), 0}, {0.5f, span.value / 2},
    };
    for (const auto& c : cases) {
        const CMTime t = video->getCMTime(c.fraction);
        EXPECT_EQ(t.value, c.value) << c.fraction;
        EXPECT_EQ(t.timescale, span.timescale);
    }
    // With no player item there is no duration to scale, and the answer is time zero.
    EXPECT_EQ(MQEditableAVAssetVideo().getCMTime(0.5f), kCMTimeZero);
}

// One seek runs at a time. A request made meanwhile is remembered, and when the running seek
// finishes the newest remembered time is sought.
TEST_F(EditableAssetTest, QuickSeeksLandOnTheNewestRequest) {
    auto video = loadedVideo();
    auto scrubber = MQScrubber::make(CGRectMake(0, 0, 375, 80));
    scrubber->setVideoAsset(video->avAsset);
    video->scrubber = scrubber;

    const CMTime first = CMTimeMake(30, 30), second = CMTimeMake(60, 30);
    video->seekTo(first);
    video->seekTo(second);  // asked while the first is in flight
    // chaseTime names the seek that is under way, so it still holds the first time although the
    // second has been asked for.
    EXPECT_EQ(video->chaseTime, first);
    run(0.05);
    EXPECT_FALSE(video->isSeekInProgress);
    EXPECT_EQ(video->chaseTime, second);
    EXPECT_EQ(video->avQueuePlayer->currentTime(), second);
    // The scrubber follows the seek: 60 / 30 = 2 s of a 3 s clip puts the marker at 2/3.
    EXPECT_NEAR(scrubber->marker->positionFraction, 2.0 / 3.0, 1e-3);
    auto frame = video->uiImage();  // the exact frame under the player
    ASSERT_TRUE(frame);
    auto expected = drawTestFrame(160, 120, 60);
    // For frame 60 this gives 420 % 130 + 15 = 45 across and 180 % 90 + 15 = 15 down. A
    // neighbouring frame would have its square 7 pixels further along, so the frame number
    // matters.
    const int sx = (60 * 7) % (160 - 30) + 15, sy = (60 * 3) % (120 - 30) + 15;  // inside the square
    auto px = pixelAt(frame->CGImage(), sx, sy);
    // Compares the green byte, offset 1 of four, at index (15 × 160 + 45) × 4 + 1 = 9781 of the
    // drawn frame, with a little room for coding differences.
    EXPECT_NEAR(px[1], expected[(size_t(sy) * 160 + sx) * 4 + 1], 12);

    // A request equal to the time sought last is ignored; a fresh object ignores zero.
    video->seekTo(second);
    EXPECT_FALSE(video->isSeekInProgress);
    MQEditableAVAssetVideo fresh;
    fresh.seekTo(kCMTimeZero);
    EXPECT_FALSE(fresh.isSeekInProgress);
}

// A drag's moves may show a picture decoded on the way (within the tolerance before the time); the
// drag's end at the time of its last move seeks again, exactly.
TEST_F(EditableAssetTest, ADragsMovesMayShowPicturesOnTheWayAndItsEndIsExact) {
    auto video = loadedVideo();
    // Frame 45 lies between key frames, which writeMovie places ten frames apart, so reaching it
    // exactly means decoding several pictures after frame 40.
    const CMTime time = CMTimeMake(45, 30);
    video->scrubTo(CMTimeMake(40, 30));
    video->scrubTo(time);  // while the first is in flight: kept
    run(0.05);
    EXPECT_FALSE(video->isSeekInProgress);
    EXPECT_EQ(video->chaseTime, time);
    CMTime shown = kCMTimeInvalid;
    ASSERT_TRUE(video->avQueuePlayer->currentPixelBuffer(&shown));
    // The picture shown may be earlier than the time asked for, by no more than the tolerance, but
    // not later.
    EXPECT_LE(CMTimeCompare(shown, time), 0);
    EXPECT_GE(CMTimeGetSeconds(shown), CMTimeGetSeconds(time) - MQEditableAVAssetVideo::kScrubToleranceBefore);
    video->scrubTo(time);
    EXPECT_FALSE(video->isSeekInProgress) << "the same move again asks for nothing";
    // In the seek test above, repeating a seekTo was ignored. Here it must not be, because the
    // last seek to this time was an inexact one and could leave an earlier picture on screen.
    video->seekTo(time);
    EXPECT_TRUE(video->isSeekInProgress) << "the drag's end is sought again, exactly";
    run(0.05);
    ASSERT_TRUE(video->avQueuePlayer->currentPixelBuffer(&shown));
    EXPECT_EQ(CMTimeCompare(shown, time), 0);
}

TEST_F(EditableAssetTest, FrameStepsAtThirtyFramesASecond) {
    auto video = loadedVideo();
    video->seekToDirection(MQVideoSeekDirection::backward);  // none back from 0
    EXPECT_FALSE(video->isSeekInProgress);
    EXPECT_EQ(video->frameRate, std::optional<float>(30.0f));

    video->seekTo(CMTimeMake(1, 1));
    run(0.05);
    video->seekToDirection(MQVideoSeekDirection::forward);
    // The step is expressed in the asset's own timescale, not in that of the 1/1 time sought
    // before. One frame at 30 a second after 1 s is 1 + 1/30 = 1.0333 s.
    EXPECT_EQ(video->selectedCMTime.timescale, video->avAsset->duration().timescale);
    EXPECT_NEAR(CMTimeGetSeconds(video->selectedCMTime), 1.0333, 1e-4);
    run(0.05);
    EXPECT_NEAR(CMTimeGetSeconds(video->avQueuePlayer->currentTime()), 1.0333, 1e-4);

    EXPECT_EQ(MQVideoSeekDirection::fromRawValue(1),
              std::optional<MQVideoSeekDirection>(MQVideoSeekDirection::backward));
    EXPECT_FALSE(MQVideoSeekDirection::fromRawValue(2));
    EXPECT_EQ(MQVideoFPS(MQVideoFPS::fps24).title(), "24 fps");
    EXPECT_EQ(MQVideoFPS::getTypeFromString("15 fps"), std::optional<MQVideoFPS>(MQVideoFPS::fps15));
    // The lookup wants the exact title, including the space.
    EXPECT_FALSE(MQVideoFPS::getTypeFromString("15fps"));
    EXPECT_EQ(MQVideoFPS::allCases().size(), 5u);
}

TEST_F(EditableAssetTest, MuteSurvivesLoadAndPlaybackLoops) {
    MQEditableAVAssetVideo bare;
    EXPECT_TRUE(bare.isMuted());
    auto video = loadedVideo(30);
    EXPECT_TRUE(video->isMuted());
    // The setting belongs to the video object, not to its player: load makes a new player, which
    // has to take the setting over, and the one it replaced stays reachable as previousPlayer.
    video->setIsMuted(false);
    ASSERT_TRUE(video->load());
    EXPECT_FALSE(video->isMuted());
    EXPECT_TRUE(video->previousPlayer());

    video->play();
    run(1.3);  // past the end of a one-second clip: rewound and playing on
    EXPECT_TRUE(video->isPlaying());
    // 1.3 s of playing a 1 s clip should stand near 0.3 s. Stopping at the end would show about 1
    // s, so 0.6 separates the two outcomes.
    EXPECT_LT(CMTimeGetSeconds(video->avQueuePlayer->currentTime()), 0.6);
}

TEST_F(EditableAssetTest, LayersSwapAndLoadWithoutHostView) {
    // The host sits away from its parent's origin. A layer sized from the host's frame instead of
    // its bounds would end up shifted by (10, 90).
    auto host = std::make_shared<UIView>(CGRectMake(10, 90, 160, 120));
    auto video = loadedVideo();
    EXPECT_FALSE(video->frontPlayerLayer());  // no host view yet: no layer
    video->avPlayerView = host;
    ASSERT_TRUE(video->load());
    auto first = video->frontPlayerLayer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->superlayer(), host->layer().get());
    run(0.02);
    EXPECT_TRUE(CGRectEqualToRect(first->frame(), CGRectMake(0, 0, 160, 120)));  // fills the host, wherever it is
    ASSERT_TRUE(video->load());  // the new player goes into a new front layer above the old one
    ASSERT_TRUE(video->frontPlayerLayer());
    // The layers trade places on a load: the former front layer becomes the back one with its old
    // player, and the new player gets the front.
    EXPECT_EQ(video->backPlayerLayer(), first);
    EXPECT_EQ(video->frontPlayerLayer()->player(), video->avQueuePlayer);
    const auto& sublayers = host->layer()->sublayers();
    ASSERT_EQ(sublayers.size(), 2u);
    EXPECT_EQ(sublayers[1], video->frontPlayerLayer());

    // Both slots hold a layer and the host view is gone: the load still works.
    video->avPlayerView.reset();
    ASSERT_TRUE(video->load());
    EXPECT_EQ(video->frontPlayerLayer()->player(), video->avQueuePlayer);

    // A poster still needs the view and a front layer.
    auto poster = std::make_shared<UIImageView>();
    video->posterFrameImageView = poster;
    auto still = UIImage::imageWithCGImage(halvesImage(8, 8));
    video->setPosterFrame(still);
    run(0.02);
    EXPECT_EQ(poster->image(), still);
    // The front player layer is hidden while the poster is up; playing shows the layer again and
    // clears the poster's image.
    EXPECT_TRUE(video->frontPlayerLayer()->isHidden());
    video->play();
    run(0.02);
    EXPECT_FALSE(video->frontPlayerLayer()->isHidden());
    EXPECT_FALSE(poster->image());
}

TEST_F(EditableAssetTest, CompositionSwapResumesWhereItWas) {
    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        auto video = loadedVideo();
        video->avPlayerView = std::make_shared<UIView>(CGRectMake(0, 0, 160, 120));
        ASSERT_TRUE(video->load());
        video->seekTo(CMTimeMake(45, 30));
        run(0.02);
        if (playing) video->play();
        run(0.2);
        // While playing, this is about 1.5 + 0.2 = 1.7 s; paused, it is still 1.5 s. The new
        // player has to go on from here, and the 0.03 s allowance covers the 0.02 s run after the
        // swap.
        const double before = CMTimeGetSeconds(video->avQueuePlayer->currentTime());
        // Holding the old player here lets its queue be examined after the video has moved on to
        // the new one.
        auto oldPlayer = video->avQueuePlayer;
        auto composition = AVVideoComposition::videoCompositionWithFrameHandler(nullptr);
        video->set(composition, true);
        EXPECT_NE(video->avQueuePlayer, oldPlayer);
        EXPECT_EQ(video->avPlayerItem->videoComposition(), composition);
        run(0.02);
        EXPECT_EQ(video->isPlaying(), playing);
        EXPECT_NEAR(CMTimeGetSeconds(video->avQueuePlayer->currentTime()), before, 0.03);
        EXPECT_FALSE(oldPlayer->items().empty());  // the old picture stays up for a second
        run(1.0);
        EXPECT_TRUE(oldPlayer->items().empty());
        video->pause();
    }
}

TEST_F(EditableAssetTest, ExportWritesTheTrimRangeAndCancelLeavesNothing) {
    auto video = loadedVideo();
    video->editStartTime = CMTimeMake(1, 1);
    video->editEndTime = CMTimeMake(2, 1);
    const std::string out = dir + "/trimmed.mov";
    { std::ofstream(out) << "old"; }  // replaced
    std::vector<float> progress;
    int reports = 0;
    bool ok = false, onMain = false;
    video->exportTo(
        NSURL::fileURLWithPath(out), [&](float p) { progress.push_back(p); },
        [&](bool success) {
            ++reports;
            ok = success;
            onMain = NSThread::isMainThread();
        });
    EXPECT_TRUE(video->isExportInProgress);
    ASSERT_TRUE(waitFor([&] { return reports > 0; }));
    // The extra time after the first report would bring out a second one, since completion must be
    // called exactly once.
    run(0.1);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(video->isExportInProgress);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0f);
    auto packets = readPackets(out, 0);
    ASSERT_EQ(packets.size(), 30u);  // one second at 30 fps
    // Thirty frames have 29 gaps between them, so first and last are 29/30 s apart.
    EXPECT_NEAR(packets.back().time - packets.front().time, 29.0 / 30, 1e-3);
    EXPECT_EQ(videoProfile(out, 0), "High");

    // A cancelled export: nothing at the URL, one failure on the main queue.
    const std::string cancelled = dir + "/cancelled.mov";
    reports = 0;
    // Set to true beforehand, so that false below must have come from the completion handler.
    ok = true;
    video->exportTo(NSURL::fileURLWithPath(cancelled), nullptr, [&](bool success) {
        ++reports;
        ok = success;
        onMain = NSThread::isMainThread();
    });
    video->cancelExport();
    // The flag drops as soon as cancelExport is called, before the failure is reported.
    EXPECT_FALSE(video->isExportInProgress);
    ASSERT_TRUE(waitFor([&] { return reports > 0; }));
    run(0.1);
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(std::filesystem::exists(cancelled));

    int early = 0;
    // With nothing loaded, the failure is reported before the call returns. A failure adds 1 and a
    // success 10, so a total of 1 means one failure and no success.
    MQEditableAVAssetVideo().exportTo(NSURL::fileURLWithPath(cancelled), nullptr, [&](bool s) { early += s ? 10 : 1; });
    EXPECT_EQ(early, 1);
}

}  // namespace
