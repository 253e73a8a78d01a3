// The movie writer, read back with FFmpeg: frame times, sound placement, loop
// copies, metadata, the still-image-time track, cancel and failures.

#include "ExportReadBack.h"
#include "ExportTestSupport.h"
#include "MQMPEGVideoExporter.h"

#include <AVFoundation/AVAsset.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <limits>
#include <sys/resource.h>

using namespace exporttest;

namespace {

struct Export {
    std::shared_ptr<MQMPEGVideoExporter> writer = MQMPEGVideoExporter::make();
    std::shared_ptr<FrameSource> source;
    Outcome outcome;
    Export(int w = 160, int h = 120) : source(std::make_shared<FrameSource>(w, h)) {
        writer->setExporterDelegate(source);
    }
    void start(NSRange range, uint64_t loops = 0, AVAssetRef audio = nullptr, const std::string& tag = "INK",
               uint64_t fps = 15) {
        writer->makeQuickTimeMovieWithFrameRange(range, 720, fps, loops, audio, "ID-1", true, tag,
                                                 outcome.completion());
    }
    bool run(NSRange range, uint64_t loops = 0, AVAssetRef audio = nullptr, const std::string& tag = "INK") {
        start(range, loops, audio, tag);
        return outcome.wait();
    }
};

AVAssetRef soundAsset(const DataFolder& folder, const std::string& name, double seconds,
                      const std::function<float(double)>& f) {
    const std::string path = (folder.root / name).string();
    if (!writeSound(path, seconds, f)) return nullptr;
    return AVAsset::assetWithURL(NSURL::fileURLWithPath(path));
}

}  // namespace

// A 5 s clip with 2 s of sound: frame k at k/15 s, most coded as changes, the sound
// ending with the picture, the five movie-level items, the still-image-time
// sample, and nothing but the result left in the temporary folder.
TEST(MovieWriter, WritesFramesSoundMetadataAndStillImageTime) {
    DataFolder folder;
    auto sound = soundAsset(folder, "memo.m4a", 2.0, tone);
    ASSERT_TRUE(sound);
    Export e;
    ASSERT_TRUE(e.run(NSMakeRange(0, 75), 0, sound));
    ASSERT_TRUE(e.outcome.success) << (e.writer->error() ? e.writer->error()->localizedDescription : "");
    ASSERT_TRUE(e.outcome.url.isValid());
    const std::string path = e.outcome.url.path();
    EXPECT_EQ(fs::path(path).parent_path(), folder.tmp());
    const std::string name = fs::path(path).filename().string();
    EXPECT_TRUE(name.size() > 10 && name.substr(name.size() - 10) == " - INK.mov") << name;
    EXPECT_EQ(folder.filesIn(folder.tmp()), std::vector<std::string>{name}) << "frame and merged files removed";
    EXPECT_EQ(e.outcome.calls, 1);
    EXPECT_TRUE(e.source->statusUpdates);
    EXPECT_EQ(e.source->indices.size(), 75u);
    EXPECT_EQ(e.source->totals.front(), 75u);

    auto movie = readback::readMovie(path);
    ASSERT_TRUE(movie.ok);
    const auto* video = movie.first(AVMEDIA_TYPE_VIDEO);
    const auto* audio = movie.first(AVMEDIA_TYPE_AUDIO);
    const auto* data = movie.first(AVMEDIA_TYPE_DATA);
    ASSERT_TRUE(video && audio && data);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->profile, FF_PROFILE_H264_HIGH);
    EXPECT_EQ(video->width, 160);
    EXPECT_EQ(video->height, 120);
    EXPECT_EQ(audio->codec, "aac");
    EXPECT_NEAR(audio->start, 3.0, 0.05) << "the sound ends with the picture";
    EXPECT_NEAR(audio->duration, 2.0, 0.05);
    EXPECT_EQ(data->codecTag, MKTAG('m', 'e', 'b', 'x'));
    EXPECT_NEAR(movie.duration, 5.0, 0.05);

    EXPECT_EQ(movie.tags["com.apple.quicktime.content.identifier"], "ID-1");
    EXPECT_EQ(movie.tags["com.apple.quicktime.make"], "Apple");
    EXPECT_EQ(movie.tags["com.apple.quicktime.model"], "iPhone 6s");
    EXPECT_EQ(movie.tags["com.apple.quicktime.software"], "10.1");
    EXPECT_EQ(movie.tags["com.apple.quicktime.creationdate"].size(), 24u) << "yyyy-MM-ddTHH:mm:ss+hhmm";

    auto packets = readback::readPackets(path, video->index);
    ASSERT_EQ(packets.size(), 75u);
    size_t keys = 0;
    for (const auto& p : packets) keys += p.key ? 1 : 0;
    EXPECT_LT(keys, packets.size() / 2) << "most pictures are coded as changes";
    EXPECT_TRUE(packets.front().key);
    for (size_t k = 0; k < packets.size(); ++k) {
        EXPECT_NEAR(packets[k].time, double(k) / 15, 1e-6) << "frame " << k << " shown for one period";
    }
    auto still = readback::readPackets(path, data->index);
    ASSERT_EQ(still.size(), 1u);
    EXPECT_NEAR(still[0].time, 0, 1e-9);

    // The picture survives the round trip: frame 10 as written, and as a PNG to look at.
    auto pictures = readback::decode(path, AVMEDIA_TYPE_VIDEO, 11);
    ASSERT_EQ(pictures.pictures.size(), 11u);
    const auto& p = pictures.pictures[10];
    std::vector<uint8_t> expected(size_t(p.width) * p.height * 4);
    drawFrame(expected.data(), size_t(p.width) * 4, p.width, p.height, 10);
    double diff = 0;
    for (size_t i = 0; i < expected.size(); i += 4)
        for (int c = 0; c < 3; ++c) diff += std::abs(int(expected[i + c]) - int(p.bgra[i + c]));
    EXPECT_LT(diff / (double(p.width) * p.height * 3), 4.0);
    EXPECT_TRUE(readback::writePNG(p.bgra, p.width, p.height, readback::pictureFolder() + "/movie-frame-10.png"));
}

// A source that draws in two steps: first steps in frame order, second steps in frame order,
// each after its own first step, never more than two frames between the two, and every
// frame written where it belongs.
TEST(MovieWriter, TwoStepFramesStayInOrderWithTwoAtMostInDrawing) {
    struct TwoStepSource : FrameSource {
        using FrameSource::FrameSource;
        std::vector<uint64_t> begun, finished;
        int inDrawing = 0, mostInDrawing = 0;
        FrameCompletion beginFrameIndex(uint64_t index, uint64_t total, double resolution, bool styled,
                                        bool status) override {
            {
                std::lock_guard lock(mutex);
                begun.push_back(index);
                mostInDrawing = std::max(mostInDrawing, ++inDrawing);
            }
            return [this, index, total, resolution, styled, status](const CVPixelBufferRef& buffer) {
                getFrameIndex(index, total, resolution, styled, status, buffer);
                std::lock_guard lock(mutex);
                finished.push_back(index);
                --inDrawing;
            };
        }
    };
    DataFolder folder;
    Export e;
    auto source = std::make_shared<TwoStepSource>(160, 120);
    e.source = source;
    e.writer->setExporterDelegate(source);
    ASSERT_TRUE(e.run(NSMakeRange(3, 30)));
    ASSERT_TRUE(e.outcome.success);
    std::vector<uint64_t> inOrder(30);
    for (uint64_t k = 0; k < 30; ++k) inOrder[k] = 3 + k;
    EXPECT_EQ(source->begun, inOrder);
    EXPECT_EQ(source->finished, inOrder);
    EXPECT_LE(source->mostInDrawing, 2);

    // Frame k carries index 3 + k in the blue of its top-left block.
    auto pictures = readback::decode(e.outcome.url.path(), AVMEDIA_TYPE_VIDEO, 30);
    ASSERT_EQ(pictures.pictures.size(), 30u);
    for (size_t k = 0; k < 30; ++k) EXPECT_NEAR(int(pictures.pictures[k].bgra[4 * 8]), int((3 + k) * 8 % 256), 3) << k;
}

// A 2 s clip whose first frame lies 1.2 s into a 5 s recording hears the
// recording from 1.2 s to 3.2 s, from its start. The recording is silent
// outside that stretch, so any other offset shows as silence.
TEST(MovieWriter, SoundOfALongerRecordingStartsAtTheFirstFrame) {
    DataFolder folder;
    auto sound = soundAsset(folder, "long.m4a", 5.0, [](double t) { return t >= 1.2 && t < 3.2 ? tone(t) : 0.0f; });
    ASSERT_TRUE(sound);
    Export e;
    ASSERT_TRUE(e.run(NSMakeRange(18, 30), 0, sound));
    ASSERT_TRUE(e.outcome.success);
    EXPECT_EQ(e.source->indices.front(), 18u);
    EXPECT_EQ(e.source->indices.back(), 47u);
    const std::string path = e.outcome.url.path();
    const auto movie = readback::readMovie(path);
    const auto* audio = movie.first(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(audio);
    EXPECT_NEAR(audio->start, 0, 0.03);
    EXPECT_NEAR(audio->duration, 2.0, 0.05);
    auto heard = readback::decode(path, AVMEDIA_TYPE_AUDIO);
    EXPECT_GT(readback::rms(heard, 0.1, 0.4), 0.2) << "the tone from the first frame on";
    EXPECT_GT(readback::rms(heard, 1.6, 1.9), 0.2) << "and to the last";
}

// loops 0 shows the clip once, loops 2 three times; a movie without sound
// loops without a sound track, one with sound repeats it with each copy.
TEST(MovieWriter, LoopsRepeatPictureAndSound) {
    struct Case {
        uint64_t loops;
        bool sound;
        size_t frames;
        double seconds;
    };
    for (const Case c : {Case{0, false, 6, 0.4}, Case{2, false, 18, 1.2}, Case{1, true, 12, 0.8}}) {
        SCOPED_TRACE(testing::Message() << "loops " << c.loops << (c.sound ? " with sound" : ""));
        DataFolder folder;
        AVAssetRef sound = c.sound ? soundAsset(folder, "s.m4a", 0.4, tone) : nullptr;
        Export e;
        ASSERT_TRUE(e.run(NSMakeRange(0, 6), c.loops, sound));
        ASSERT_TRUE(e.outcome.success);
        const std::string path = e.outcome.url.path();
        auto movie = readback::readMovie(path);
        EXPECT_NEAR(movie.duration, c.seconds, 0.05);
        EXPECT_EQ(movie.count(AVMEDIA_TYPE_DATA), 1) << "one still-image-time track";
        auto packets = readback::readPackets(path, movie.first(AVMEDIA_TYPE_VIDEO)->index);
        ASSERT_EQ(packets.size(), c.frames);
        for (size_t k = 0; k < packets.size(); ++k) EXPECT_NEAR(packets[k].time, double(k) / 15, 1e-6) << k;
        EXPECT_EQ(readback::readPackets(path, movie.first(AVMEDIA_TYPE_DATA)->index).size(), 1u);
        if (c.sound) {
            ASSERT_TRUE(movie.first(AVMEDIA_TYPE_AUDIO));
            auto heard = readback::decode(path, AVMEDIA_TYPE_AUDIO);
            EXPECT_GT(readback::rms(heard, 0.45, 0.75), 0.2) << "the second copy has its sound";
        } else {
            EXPECT_EQ(movie.count(AVMEDIA_TYPE_AUDIO), 0);
        }
    }
}

// The number of copies never wraps around and stays within the looped movie's limit.
TEST(MovieWriter, LoopCountsBecomeCopies) {
    const uint64_t most = std::numeric_limits<uint64_t>::max();
    struct Case {
        uint64_t loops;
        double seconds;
        uint64_t copies;
    };
    for (const Case c : {Case{0, 1, 1}, Case{2, 1, 3}, Case{3, 0.8, 4}, Case{most, 1, 600}, Case{most, 0.4, 1500},
                         Case{most - 1, 2, 300}, Case{5, 0, 1}, Case{100000, 0.5, 1200}})
        EXPECT_EQ(MQMPEGVideoExporter::copiesForLoopCount(c.loops, c.seconds), c.copies)
            << c.loops << " loops of " << c.seconds << " s";
}

// Cancelling before the first frame or mid-movie: completion (invalid URL, NO)
// once, no error, and not a byte left in the temporary folder.
TEST(MovieWriter, CancelLeavesNoFile) {
    for (int cancelAfter : {0, 5}) {
        SCOPED_TRACE(cancelAfter);
        DataFolder folder;
        Export e;
        e.source->cancelAfter = cancelAfter;
        ASSERT_TRUE(e.run(NSMakeRange(0, 40)));
        EXPECT_FALSE(e.outcome.success);
        EXPECT_FALSE(e.outcome.url.isValid());
        EXPECT_TRUE(e.writer->wasCancelled());
        EXPECT_FALSE(e.writer->error());
        EXPECT_EQ(e.source->indices.size(), size_t(cancelAfter)) << "stops at the next frame";
        EXPECT_TRUE(folder.filesIn(folder.tmp()).empty());
        EXPECT_EQ(e.outcome.calls, 1);
    }
}

// A full disk and a missing folder fail with a clear error, leave nothing
// partial and touch nothing of the user's.
TEST(MovieWriter, FullDiskAndMissingFolderFailClearly) {
    {
        DataFolder folder;
        { std::ofstream(folder.tmp() / "keep.mov") << "the user's"; }
        struct rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 48 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        Export e(320, 240);
        const bool done = e.run(NSMakeRange(0, 30));
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(done);
        EXPECT_FALSE(e.outcome.success);
        EXPECT_FALSE(e.outcome.url.isValid());
        ASSERT_TRUE(e.writer->error());
        EXPECT_FALSE(e.writer->error()->localizedDescription.empty());
        EXPECT_EQ(folder.filesIn(folder.tmp()), std::vector<std::string>{"keep.mov"});
        EXPECT_EQ(fs::file_size(folder.tmp() / "keep.mov"), 10u);
    }
    {
        DataFolder folder(false);  // the temporary folder cannot exist
        Export e;
        ASSERT_TRUE(e.run(NSMakeRange(0, 5)));
        EXPECT_FALSE(e.outcome.success);
        ASSERT_TRUE(e.writer->error());
        EXPECT_FALSE(e.writer->error()->localizedDescription.empty());
        EXPECT_EQ(folder.filesIn(folder.root), std::vector<std::string>{"blocked"});
    }
}

// Two exports of one style started back to back, in the same second, keep
// their own files; an existing file of the name is never replaced.
TEST(MovieWriter, TwoExportsBackToBackKeepTheirOwnFiles) {
    DataFolder folder;
    Export a, b;
    a.start(NSMakeRange(0, 8));
    b.start(NSMakeRange(0, 12));
    ASSERT_TRUE(a.outcome.wait() && b.outcome.wait());
    ASSERT_TRUE(a.outcome.success && b.outcome.success);
    EXPECT_NE(a.outcome.url.path(), b.outcome.url.path());
    auto frames = [](const std::string& path) {
        auto movie = readback::readMovie(path);
        return movie.ok ? readback::readPackets(path, movie.first(AVMEDIA_TYPE_VIDEO)->index).size() : 0;
    };
    EXPECT_EQ(frames(a.outcome.url.path()), 8u);
    EXPECT_EQ(frames(b.outcome.url.path()), 12u);
    EXPECT_EQ(folder.filesIn(folder.tmp()).size(), 2u);

    { std::ofstream(folder.tmp() / "clip - INK.mov") << "x"; }
    const std::string second = MQMPEGVideoExporter::reserveOutputPath(folder.tmp().string(), "clip - INK");
    const std::string third = MQMPEGVideoExporter::reserveOutputPath(folder.tmp().string(), "clip - INK");
    EXPECT_EQ(fs::path(second).filename(), "clip - INK 2.mov");
    EXPECT_EQ(fs::path(third).filename(), "clip - INK 3.mov");
    MQMPEGVideoExporter::releaseOutputPath(second);
    EXPECT_EQ(MQMPEGVideoExporter::reserveOutputPath(folder.tmp().string(), "clip - INK"), second);
    // A style name cannot lead the file out of the folder.
    const std::string odd = MQMPEGVideoExporter::reserveOutputPath(folder.tmp().string(), "x - ../../etc/INK");
    EXPECT_EQ(fs::path(odd).parent_path(), folder.tmp());
    for (const auto& p : {second, third, odd}) MQMPEGVideoExporter::releaseOutputPath(p);
}
