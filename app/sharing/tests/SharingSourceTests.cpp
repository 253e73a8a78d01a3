// The share request's derived answers and the clip source: recorded rings
// (copied, so a new recording cannot change a shared clip) and imported movies
// read back frame by frame with their sound.

#include "../../pipeline/tests/ExportTestSupport.h"
#include "SharingTestSupport.h"
#include "ShareProperties.h"
#include "SharingViewHandlerVideo.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVMediaFormat.h>
#include <Foundation/NSFileManager.h>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>

using namespace sharingtest;

TEST(ShareProperties, MethodCodesAnswerNamesCompletionAndResolution) {
    struct Case {
        int64_t method;
        const char* name;
        bool completion, resolution;
    };
    for (const Case c :
         {Case{0, "Facebook", false, false}, Case{1, "Instagram", false, false}, Case{2, "iMessage", false, false},
          Case{3, "GIF", false, false}, Case{4, "Live Photo", true, false}, Case{5, "Image", true, true},
          Case{6, "Frame Image", false, false}, Case{7, "Video", false, false}, Case{8, "Other", true, true},
          Case{9, "Other", true, true}, Case{-1, "Other", true, true}}) {
        ShareProperties p;
        p.sharingMethod = c.method;
        EXPECT_EQ(p.sharingMethodString(), c.name) << c.method;
        EXPECT_EQ(p.isCompletionRequired(), c.completion) << c.method;
        EXPECT_EQ(p.askUserToPickExportResolution(), c.resolution) << c.method;
    }
    ShareProperties fresh;
    EXPECT_EQ(fresh.sharingMethod, 0);
    EXPECT_EQ(fresh.sharingMode, 0u);
    EXPECT_EQ(fresh.endIndex, 0u);
    EXPECT_FALSE(fresh.isPhoto);
    EXPECT_TRUE(fresh.exportTitle.empty());
    EXPECT_EQ(fresh.videoExportResolution, 0);
}

class ClipSourceTest : public SharingTest {
protected:
    /// A movie of `frames` frames at `rate` frames a second (360 × 240), with a tone when `sound`.
    NSURL writeMovie(int frames, uint64_t rate, bool sound) {
        auto source = std::make_shared<exporttest::FrameSource>(360, 240);
        auto writer = MQMPEGVideoExporter::make();
        writer->setExporterDelegate(source);
        AVAssetRef audio;
        if (sound) {
            const std::string path = (data.root / "tone.m4a").string();
            EXPECT_TRUE(exporttest::writeSound(path, double(frames) / double(rate), exporttest::tone));
            audio = AVAsset::assetWithURL(NSURL::fileURLWithPath(path));
        }
        exporttest::Outcome outcome;
        writer->makeQuickTimeMovieWithFrameRange(NSMakeRange(0, uint64_t(frames)), 240, rate, 0, audio, "CLIP", false,
                                                 "clip", outcome.completion());
        EXPECT_TRUE(outcome.wait());
        EXPECT_TRUE(outcome.success);
        return outcome.url;
    }
};

// 2.5 s at the processing rate is 37 frames (rounded down); frames of one
// resolution come in one reused object, preview frames are smaller and upright.
TEST_F(ClipSourceTest, ImportedMovieGivesFramesAtTheProcessingRateAndItsSound) {
    const NSURL movie = writeMovie(75, 30, true);
    auto clip = SharingViewHandlerVideo::initWithVideoURL(movie);
    EXPECT_EQ(clip->videoMaxFrames(), 37u);
    EXPECT_NEAR(clip->videoDuration(), 2.5, 1e-6);
    EXPECT_EQ(clip->videoFrameRate(), 15);

    auto first = clip->videoFrameAtIndex(0, false);
    ASSERT_TRUE(first && first->frameAsImageCV());
    const uint8_t corner0 = uint8_t(first->frameAsImageCV()->imageData[0]);
    auto later = clip->videoFrameAtIndex(20, false);
    EXPECT_EQ(later, first) << "one reused frame per resolution";
    EXPECT_NE(uint8_t(later->frameAsImageCV()->imageData[0]), corner0) << "holding the second frame asked for";
    EXPECT_EQ(later->orientation(), 0);
    EXPECT_FALSE(later->needsFlip());
    auto preview = clip->videoFrameAtIndex(3, true);
    ASSERT_TRUE(preview);
    EXPECT_NE(preview, first);
    EXPECT_EQ(clip->imageAtFrameIndex(3)->size().width, 360);

    auto sound = clip->audioAsset();
    ASSERT_TRUE(sound);
    ASSERT_EQ(sound->tracksWithMediaType(AVMediaTypeAudio).size(), 1u);
    EXPECT_NEAR(CMTimeGetSeconds(sound->duration()), 2.5, 0.1);
    EXPECT_NE(clip->audioAsset(), sound) << "a new composition on every call";

    auto silent = SharingViewHandlerVideo::initWithVideoURL(writeMovie(15, 15, false));
    EXPECT_EQ(silent->audioAsset(), nullptr);
    EXPECT_EQ(silent->videoFrameAtIndex(400, false), nullptr) << "past the end nothing is decoded";
}

// A recorded ring of 45 frames is a 3 s clip; frames carry the recording's
// orientation. A new recording into the live ring (reset, new frames) leaves
// the shared clip whole.
TEST_F(ClipSourceTest, RecordedClipIsCopiedAndStaysWholeWhileANewRecordingStarts) {
    auto live = recordedRing(45);
    live->preProcessedVideoBuffer()->frameAtIndex(0)->setNeedsFlip(true);
    const std::string soundPath = (data.root / "rec.m4a").string();
    ASSERT_TRUE(exporttest::writeSound(soundPath, 3, exporttest::tone));
    auto clip = SharingViewHandlerVideo::initWithFilterBuffer(live, NSURL::fileURLWithPath(soundPath), 3.1);
    EXPECT_EQ(clip->videoMaxFrames(), 45u);
    EXPECT_DOUBLE_EQ(clip->videoDuration(), 3.0);
    EXPECT_EQ(clip->videoFrameRate(), 15);
    EXPECT_EQ(clip->recordedOrientation(), 3);
    EXPECT_TRUE(clip->recordedFlipped());
    EXPECT_DOUBLE_EQ(clip->recordedDuration(), 3.1);
    ASSERT_TRUE(clip->audioAsset());

    // The next recording: the ring starts over and its first slots are overwritten.
    live->reset();
    for (int k = 0; k < 30; ++k) fillFrame(live->preProcessedVideoBuffer()->retrieveNextFrame(), 200);
    EXPECT_EQ(clip->videoMaxFrames(), 45u);
    for (uint64_t k = 0; k < 45; ++k) {
        auto frame = clip->videoFrameAtIndex(k, true);
        ASSERT_TRUE(frame) << k;
        EXPECT_EQ(frameMarker(frame), uint8_t(k + 1)) << k;
        EXPECT_EQ(frame->orientation(), 3);
        EXPECT_TRUE(frame->needsFlip());
    }
    EXPECT_EQ(clip->videoFrameAtIndex(45, false), nullptr);
    EXPECT_EQ(clip->imageAtFrameIndex(0), nullptr);
}

// A clip kept for sharing again is read back from its own file, not held in
// memory: a frame repeated in the ring (periods no camera frame reached) comes
// back in its place, every request gets a frame of its own (a preview and an
// export may hold frames at once). The file is named in the temporary folder
// until the clip is let go (then its pictures stay readable), and a clip that
// goes unsaved leaves it there for the next start.
TEST_F(ClipSourceTest, RecordedClipComesBackFromItsFileFrameByFrame) {
    const auto tmp = std::filesystem::path(NSTemporaryDirectory());
    auto count = [&] {
        std::error_code ec;
        return std::distance(std::filesystem::directory_iterator(tmp, ec), std::filesystem::directory_iterator());
    };
    std::filesystem::create_directories(tmp);
    const auto before = count();
    auto live = recordedRing(3, CGSizeMake(66, 50));
    auto& ring = live->preProcessedVideoBuffer();
    auto third = ring->frameAtIndex(2);
    third->setSourceEnlargement(2.5);  // filmed from a clip enlarged to the camera's frames
    ring->setNextFrame(third);
    ring->setNextFrame(third);
    fillFrame(ring->retrieveNextFrame(), 9);
    auto clip = SharingViewHandlerVideo::initWithFilterBuffer(live, NSURL(), 0.4);
    EXPECT_EQ(count(), before + 1) << "the clip's recording, named";
    const std::string named = clip->recordingPath();
    EXPECT_TRUE(std::filesystem::exists(named));
    EXPECT_EQ(SharingViewHandlerVideo::initWithRecording(named)->videoMaxFrames(), 6u);
    ASSERT_EQ(clip->videoMaxFrames(), 6u);
    const uint8_t expected[] = {1, 2, 3, 3, 3, 9};
    const double enlargement[] = {1, 1, 2.5, 2.5, 2.5, 1};
    for (uint64_t k = 0; k < 6; ++k) {
        EXPECT_EQ(frameMarker(clip->videoFrameAtIndex(k, false)), expected[k]) << k;
        EXPECT_EQ(clip->videoFrameAtIndex(k, false)->sourceEnlargement(), enlargement[k]) << k;
    }

    auto a = clip->videoFrameAtIndex(3, false), b = clip->videoFrameAtIndex(3, false);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    fillFrame(a, 77);  // a caller drawing into its frame changes no other
    EXPECT_EQ(frameMarker(b), 3);
    EXPECT_EQ(frameMarker(clip->videoFrameAtIndex(4, false)), 3);
    auto* image = b->frameAsImageCV();
    EXPECT_EQ(image->width, 66);
    EXPECT_EQ(image->height, 50);
    EXPECT_EQ(uint8_t(image->imageData[image->widthStep * 49 + 65 * 4 + 3]), 3) << "the last pixel read back too";
    EXPECT_EQ(b->orientation(), 3);
    clip->letRecordingGo();
    EXPECT_EQ(count(), before);
    EXPECT_TRUE(clip->recordingPath().empty());
    EXPECT_EQ(frameMarker(clip->videoFrameAtIndex(5, false)), 9) << "still readable";
    clip.reset();
    EXPECT_EQ(count(), before);

    auto unsaved = SharingViewHandlerVideo::initWithFilterBuffer(recordedRing(2), NSURL(), 0.2);
    const std::string left = unsaved->recordingPath();
    unsaved.reset();
    EXPECT_TRUE(std::filesystem::exists(left)) << "not saved: left for the next start";
}

// A disk that fills while a clip is copied: the pictures already in its file stay readable from it and
// the rest are held in memory, so every frame of the clip comes back (a full disk once closed the file
// and lost the frames written before). The file is held to two and a half pictures by a file size limit.
TEST_F(ClipSourceTest, RecordedClipKeepsEveryFrameWhenTheDiskFillsWhileItIsCopied) {
    auto live = recordedRing(5, CGSizeMake(66, 50));
    const rlim_t picture = 66 * 50 * 4;
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    struct rlimit small = before;
    small.rlim_cur = picture * 5 / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto clip = SharingViewHandlerVideo::initWithFilterBuffer(live, NSURL(), 0.4);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_EQ(clip->videoMaxFrames(), 5u);
    for (uint64_t k = 0; k < 5; ++k) {
        auto frame = clip->videoFrameAtIndex(k, false);
        ASSERT_TRUE(frame) << k;
        EXPECT_EQ(frameMarker(frame), uint8_t(k + 1)) << k;
        EXPECT_EQ(frame->frameAsImageCV()->width, 66) << k;
    }
}
