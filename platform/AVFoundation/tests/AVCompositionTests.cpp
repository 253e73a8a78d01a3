// Editing composition tracks: insertions shift what follows, gaps fill
// space, removals close it, and bad ranges are refused.

#include <AVFoundation/AVAsset.h>

#include "TestMovies.h"

#include <gtest/gtest.h>

namespace {

// Segments in frames of 1/30 s: {target start, duration, source start}, source -1 for gaps.
using Seg = std::array<long, 3>;

std::vector<Seg> framesOf(const AVAssetTrackRef& track) {
    std::vector<Seg> out;
    auto f = [](CMTime t) { return long(std::lround(CMTimeGetSeconds(t) * 30)); };
    for (const auto& s : track->segments())
        out.push_back({f(s.target.start), f(s.target.duration), s.isEmpty() ? -1 : f(s.source.start)});
    return out;
}

CMTimeRange frames(long start, long count) { return CMTimeRangeMake(CMTimeMake(start, 30), CMTimeMake(count, 30)); }

}  // namespace

TEST(AVMutableComposition, EditsTracksSegmentBySegment) {
    TempDir dir;
    MovieSpec spec;
    spec.soundSeconds = 1.0;
    ASSERT_EQ(writeTestMovie(dir.file("src.mov"), spec).status, AVAssetWriterStatusCompleted);
    auto source = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(dir.file("src.mov")));
    auto sv = source->tracksWithMediaType(AVMediaTypeVideo).at(0);
    auto sa = source->tracksWithMediaType(AVMediaTypeAudio).at(0);

    auto comp = AVMutableComposition::composition();
    auto v = comp->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    EXPECT_EQ(v->trackID(), 1);
    EXPECT_FALSE(comp->addMutableTrackWithMediaType(AVMediaTypeAudio, 1)) << "identifier taken";
    EXPECT_FALSE(comp->addMutableTrackWithMediaType("text", kCMPersistentTrackID_Invalid));

    struct Step {
        const char* what;
        CMTimeRange range;
        long at;
        bool ok;
        std::vector<Seg> after;
    };
    const Step steps[] = {
        {"first range", frames(10, 10), 0, true, {{0, 10, 10}}},
        {"into the middle", frames(0, 5), 5, true, {{0, 5, 10}, {5, 5, 0}, {10, 5, 15}}},
        {"past the end leaves a gap", frames(0, 3), 30, true, {{0, 5, 10}, {5, 5, 0}, {10, 5, 15}, {15, 15, -1}, {30, 3, 0}}},
        {"running past the source's end is cut there", frames(28, 10), 33, true,
         {{0, 5, 10}, {5, 5, 0}, {10, 5, 15}, {15, 15, -1}, {30, 3, 0}, {33, 2, 28}}},
        {"starting before the source", CMTimeRangeMake(CMTimeMake(-1, 30), CMTimeMake(5, 30)), 0, false, {}},
        {"starting after the source", frames(31, 5), 0, false, {}},
    };
    for (const auto& s : steps) {
        auto before = framesOf(v);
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
    ASSERT_TRUE(cv->insertTimeRange(frames(1, 20), v, kCMTimeZero, nullptr));
    EXPECT_EQ(framesOf(cv), (std::vector<Seg>{{0, 2, 11}, {2, 15, -1}, {17, 3, 0}}));
    EXPECT_EQ(cv->naturalSize().width, 160);

    // Whole assets: every track finds its own kind; an edited movie refers to the source's samples.
    auto movie = AVMutableMovie::movie();
    ASSERT_TRUE(movie->insertTimeRange(frames(6, 9), source, kCMTimeZero, false, nullptr));
    ASSERT_EQ(movie->tracksWithMediaType(AVMediaTypeVideo).size(), 1u);
    ASSERT_EQ(movie->tracksWithMediaType(AVMediaTypeAudio).size(), 1u);
    EXPECT_EQ(framesOf(movie->tracksWithMediaType(AVMediaTypeVideo)[0]), (std::vector<Seg>{{0, 9, 6}}));
    EXPECT_EQ(CMTimeCompare(movie->duration(), CMTimeMake(9, 30)), 0);
    EXPECT_EQ(movie->tracksWithMediaType(AVMediaTypeVideo)[0]->segments()[0].path, dir.file("src.mov"));
}
