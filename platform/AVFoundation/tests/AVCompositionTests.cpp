// Editing composition tracks: insertions shift what follows, gaps fill
// space, removals close it, and bad ranges are refused.

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetExportSession.h>

#include "TestMovies.h"

#include <gtest/gtest.h>

namespace {

// Segments in frames of 1/30 s: {target start, duration, source start}, source -1 for gaps.
using Seg = std::array<long, 3>;

// Turns a track's segments into whole frame numbers so that the tests can compare complete edit
// lists. A gap has no source, so its source start is given as -1.
std::vector<Seg> framesOf(const AVAssetTrackRef& track) {
    std::vector<Seg> out;
    // Rounds to the nearest frame, because a time such as 1/30 s isn't exact as a double and plain
    // truncation could end up one frame low.
    auto f = [](CMTime t) { return long(std::lround(CMTimeGetSeconds(t) * 30)); };
    for (const auto& s : track->segments())
        out.push_back({f(s.target.start), f(s.target.duration), s.isEmpty() ? -1 : f(s.source.start)});
    return out;
}

CMTimeRange frames(long start, long count) { return CMTimeRangeMake(CMTimeMake(start, 30), CMTimeMake(count, 30)); }

}  // namespace

TEST(AVMutableComposition, EditsTracksSegmentBySegment) {
    TempDir dir;
    TestMovie recipe;
    recipe.soundSeconds = 1.0;
    ASSERT_EQ(writeTestMovie(dir.file("src.mov"), recipe).status, AVAssetWriterStatusCompleted);
    auto source = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(dir.file("src.mov")));
    auto sv = source->tracksWithMediaType(AVMediaTypeVideo).at(0);
    auto sa = source->tracksWithMediaType(AVMediaTypeAudio).at(0);

    auto comp = AVMutableComposition::composition();
    auto v = comp->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    // The first identifier given out is 1, which makes the explicit request for 1 on the next line
    // a clash.
    EXPECT_EQ(v->trackID(), 1);
    EXPECT_FALSE(comp->addMutableTrackWithMediaType(AVMediaTypeAudio, 1)) << "identifier taken";
    EXPECT_FALSE(comp->addMutableTrackWithMediaType("text", kCMPersistentTrackID_Invalid));

    // Positions are in frames. `after` is the whole track expected after the step, and it is
    // looked at only where `ok` is true.
    struct Step {
        const char* what;
        CMTimeRange range;
        long at;
        bool ok;
        std::vector<Seg> after;
    };
    // The steps build on one another, each starting from the track the one before left. In the
    // second, inserting at frame 5 splits {0, 10, 10} into {0, 5, 10} and {10, 5, 15}, with the
    // new piece in between. In the fourth, only frames 28 and 29 are left in the 30-frame source,
    // so 2 of the 10 frames asked for go in.
    const Step steps[] = {
        {"first range", frames(10, 10), 0, true, {{0, 10, 10}}},
        {"into the middle", frames(0, 5), 5, true, {{0, 5, 10}, {5, 5, 0}, {10, 5, 15}}},
        {"past the end leaves a gap",
         frames(0, 3),
         30,
         true,
         {{0, 5, 10}, {5, 5, 0}, {10, 5, 15}, {15, 15, -1}, {30, 3, 0}}},
        {"running past the source's end is cut there",
         frames(28, 10),
         33,
         true,
         {{0, 5, 10}, {5, 5, 0}, {10, 5, 15}, {15, 15, -1}, {30, 3, 0}, {33, 2, 28}}},
        {"starting before the source", CMTimeRangeMake(CMTimeMake(-1, 30), CMTimeMake(5, 30)), 0, false, {}},
        {"starting after the source", frames(31, 5), 0, false, {}},
    };
    for (const auto& s : steps) {
        // Taken before the call, since a refused insertion has to leave the track exactly as it
        // was.
        auto before = framesOf(v);
        // Declared inside the loop so that an error from one step can't be mistaken for the next
        // one's.
        NSErrorPtr error;
        EXPECT_EQ(v->insertTimeRange(s.range, sv, CMTimeMake(s.at, 30), &error), s.ok) << s.what;
        EXPECT_EQ(error != nullptr, !s.ok) << s.what;
        EXPECT_EQ(framesOf(v), s.ok ? s.after : before) << s.what;
    }
    NSErrorPtr error;
    EXPECT_FALSE(v->insertTimeRange(frames(0, 5), sa, kCMTimeZero, &error)) << "sound into a video track";

    // Removing closes the space; a composition track's range is itself a source.
    v->removeTimeRange(frames(3, 12));
    EXPECT_EQ(framesOf(v), (std::vector<Seg>{{0, 3, 10}, {3, 15, -1}, {18, 3, 0}, {21, 2, 28}}));
    EXPECT_EQ(CMTimeCompare(comp->duration(), CMTimeMake(23, 30)), 0);
    auto copy = AVMutableComposition::composition();
    auto cv = copy->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    // Frames 1 to 20 of the edited track are taken. The first segment loses its first frame, so it
    // starts at source frame 11 and lasts 2. The last segment begins at 21, just outside the
    // range, and is left out.
    ASSERT_TRUE(cv->insertTimeRange(frames(1, 20), v, kCMTimeZero, nullptr));
    EXPECT_EQ(framesOf(cv), (std::vector<Seg>{{0, 2, 11}, {2, 15, -1}, {17, 3, 0}}));
    EXPECT_EQ(cv->naturalSize().width, 160);

    // Whole assets: every track finds its own kind; an edited movie refers to the source's samples.
    auto movie = AVMutableMovie::movie();
    // The `false` asks for sample data not to be copied, so the new movie depends on the source
    // file staying where it is.
    ASSERT_TRUE(movie->insertTimeRange(frames(6, 9), source, kCMTimeZero, false, nullptr));
    ASSERT_EQ(movie->tracksWithMediaType(AVMediaTypeVideo).size(), 1u);
    ASSERT_EQ(movie->tracksWithMediaType(AVMediaTypeAudio).size(), 1u);
    EXPECT_EQ(framesOf(movie->tracksWithMediaType(AVMediaTypeVideo)[0]), (std::vector<Seg>{{0, 9, 6}}));
    EXPECT_EQ(CMTimeCompare(movie->duration(), CMTimeMake(9, 30)), 0);
    EXPECT_EQ(movie->tracksWithMediaType(AVMediaTypeVideo)[0]->segments()[0].path, dir.file("src.mov"));
}

// The merge of the movie writers: the picture of one file and the last
// stretch of a longer recording from another, copied without re-encoding.
TEST(AVMutableComposition, MergesPictureAndSoundOfTwoFilesWithAnOffset) {
    TempDir dir;
    TestMovie recipe;  // 1 s of pictures, no sound
    ASSERT_EQ(writeTestMovie(dir.file("video.mov"), recipe).status, AVAssetWriterStatusCompleted);
    // 1.5 s recording: 0.5 s of silence, then a tone.
    {
        auto writer = AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(dir.file("memo.m4a")),
                                                        AVFileTypeAppleM4A, nullptr);
        auto in = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, audioSettings());
        writer->addInput(in);
        ASSERT_TRUE(writer->startWriting());
        writer->startSessionAtSourceTime(kCMTimeZero);
        auto tone = sineTone(44100, 2, 1.0, 440);
        CMSampleBufferRef sbuf;
        // The sample buffer's time is 22050 / 44100 = 0.5 s. With 1 s of tone after it, the file
        // runs to 1.5 s.
        CMSampleBufferCreateWithAudioData(
            CMAudioFormatDescriptionCreate(CMAudioMakeLinearPCMDescription(44100, 2, true)), tone.data(),
            int64_t(tone.size() / 2), CMTimeMake(22050, 44100), &sbuf);
        ASSERT_TRUE(in->appendSampleBuffer(sbuf)) << "a late first sample is preceded by silence";
        auto done = dispatch_semaphore_create(0);
        writer->finishWritingWithCompletionHandler([&] { dispatch_semaphore_signal(done); });
        dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
        ASSERT_EQ(writer->status(), AVAssetWriterStatusCompleted);
    }
    auto video = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(dir.file("video.mov")));
    auto memo = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(dir.file("memo.m4a")));
    EXPECT_NEAR(CMTimeGetSeconds(memo->duration()), 1.5, 0.03);

    auto comp = AVMutableComposition::composition();
    auto v = comp->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    auto a = comp->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    // About 1.5 - 1.0 = 0.5 s, so the sound range taken below is the last second of the recording.
    // It is computed from the real durations, as the coded sound needn't be exactly 1.5 s long.
    CMTime offset = CMTimeSubtract(memo->duration(), video->duration());
    ASSERT_TRUE(
        v->insertTimeRange(CMTimeRangeMake(kCMTimeZero, video->duration()), video->tracks()[0], kCMTimeZero, nullptr));
    ASSERT_TRUE(
        a->insertTimeRange(CMTimeRangeMake(offset, video->duration()), memo->tracks()[0], kCMTimeZero, nullptr));
    // Passthrough copies the coded packets as they are, so sound can be cut only to whole packets.
    // The tolerance on the duration below allows for that.
    auto session = AVAssetExportSession::exportSessionWithAsset(comp, AVAssetExportPresetPassthrough);
    session->setOutputURL(NSURL::fileURLWithPath(dir.file("merged.mov")));
    session->setOutputFileType(AVFileTypeQuickTimeMovie);
    auto done = dispatch_semaphore_create(0);
    session->exportAsynchronouslyWithCompletionHandler([&] { dispatch_semaphore_signal(done); });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    ASSERT_EQ(session->status(), AVAssetExportSessionStatusCompleted);

    auto info = avmedia::probeMedia(dir.file("merged.mov"));
    ASSERT_TRUE(info && info->firstOf(avmedia::StreamKind::Audio) && info->firstOf(avmedia::StreamKind::Video));
    EXPECT_NEAR(info->firstOf(avmedia::StreamKind::Audio)->duration, 1.0, 0.03);
    // The sound starts with the tone: the recording's silent first half was left out.
    auto dec =
        avmedia::AudioDecoder::open(dir.file("merged.mov"), info->firstOf(avmedia::StreamKind::Audio)->index, 44100, 2);
    std::vector<float> head;
    // Collects 0.1 s: 4410 frames of two channels. The loop also stops when the sound ends early,
    // so the size is checked before the samples are indexed.
    while (head.size() < 2 * 4410 && dec->read(head, 1024) > 0) {}
    ASSERT_GE(head.size(), 2u * 4410);
    double energy = 0;
    // Skips the first 1024 frames, one AAC packet, where the cut and the decoder's start can
    // disturb the sound. The root mean square of the rest would be close to zero if the silent
    // half had been merged instead of the tone.
    for (size_t i = 2 * 1024; i < 2 * 4410; ++i) energy += double(head[i]) * head[i];
    EXPECT_GT(std::sqrt(energy / (2 * 4410 - 2 * 1024)), 0.2);
}
