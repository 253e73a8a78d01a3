// The video helper against real movie files written by the media layer and
// read back with its reader.

#include "CommonUITestSupport.h"
#include "MQVideoHelper.h"
#include "TestMovies.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetReader.h>
#include <AVFoundation/AVMetadataItem.h>
#include <Dispatch/NSThread.h>
#include <UIKit/UIImage.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <optional>

namespace {

/// What a merge reported: a started export reports on the export session's queue while the test
/// waits on the main thread, so both sides go through the lock.
struct MergeOutcome {
    std::mutex mutex;
    // Starts out holding a URL so that a reported failure, which empties it, can be told from a
    // handler that never ran.
    std::optional<NSURL> url = NSURL();
    int calls = 0;
    std::function<void(std::optional<NSURL>)> handler() {
        // The handler keeps a bare pointer to this object, so the outcome must stay alive until
        // the merge has reported. The tests keep it on the stack and wait before leaving.
        return [this](std::optional<NSURL> reported) {
            std::lock_guard lock(mutex);
            // URL and count change under one lock, so a waiter that sees a count above zero also
            // finds the matching URL.
            url = std::move(reported);
            ++calls;
        };
    }
    int callCount() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::optional<NSURL> result() {
        std::lock_guard lock(mutex);
        return url;
    }
};

/// A sound-only file: `silence` seconds of silence, then `tone` seconds of 440 Hz.
bool writeSound(const std::string& path, double silence, double tone) {
    NSErrorPtr error;
    auto writer = AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(path), AVFileTypeAppleM4A, &error);
    if (!writer) return false;
    auto audio = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, audioSettings());
    writer->addInput(audio);
    if (!writer->startWriting()) return false;
    writer->startSessionAtSourceTime(kCMTimeZero);
    // Samples are interleaved stereo: 2 s of silence is 88200 frames or 176400 floats. The cast
    // happens before doubling, which keeps the total even and stops the tone from starting on the
    // wrong channel.
    std::vector<float> samples(size_t(silence * 44100) * 2, 0.0f);
    auto sound = sineTone(44100, 2, tone, 440);
    samples.insert(samples.end(), sound.begin(), sound.end());
    wembletest::appendStereoSound(*audio, samples);
    auto done = dispatch_semaphore_create(0);
    // Finishing is asynchronous. The semaphore holds this function until the handler has run, so
    // the status below is final and the file can be read by the caller.
    writer->finishWritingWithCompletionHandler([=] { dispatch_semaphore_signal(done); });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    return writer->status() == AVAssetWriterStatusCompleted;
}

/// Root-mean-square level of the decoded sound between two times.
double soundLevel(const std::string& path, double from, double to) {
    auto asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(path));
    auto tracks = asset->tracksWithMediaType(AVMediaTypeAudio);
    // A root-mean-square level cannot be negative, so -1 marks a file without sound, or a time
    // window that held no samples.
    if (tracks.empty()) return -1;
    auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
        tracks.front(), Plist::dictionary({{AVFormatIDKey, (long long)kAudioFormatLinearPCMID}}));
    reader->addOutput(output);
    reader->startReading();
    double sum = 0;
    size_t count = 0;
    while (auto buffer = output->copyNextSampleBuffer()) {
        const double start = CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(buffer));
        size_t length = 0;
        auto* bytes = reinterpret_cast<const float*>(CMSampleBufferGetAudioBytes(buffer, &length));
        const size_t frames = size_t(CMSampleBufferGetNumSamples(buffer));
        // The channel count is worked out from the buffer: 8192 bytes over 1024 frames is 2 floats
        // a frame. An empty buffer gives 0 here instead of a division by zero.
        const size_t channels = frames ? length / sizeof(float) / frames : 0;
        for (size_t i = 0; i < frames; ++i) {
            const double t = start + double(i) / 44100;
            // The window includes its start and excludes its end, so adjoining windows never count
            // a frame twice.
            if (t < from || t >= to) continue;
            // Just the first channel of each frame is measured; stepping by the channel count
            // skips the others.
            sum += double(bytes[i * channels]) * bytes[i * channels];
            ++count;
        }
    }
    return count ? std::sqrt(sum / double(count)) : -1;
}

class VideoHelperTest : public CommonUITest {
protected:
    void SetUp() override {
        CommonUITest::SetUp();
        videoPath = dir + "/clip.mov";
        TestMovie recipe;
        // 100 frames at 10 a second make a 10 s clip. The merge tests work out their sound offsets
        // from that length.
        recipe.frames = 100;
        recipe.fps = 10;
        recipe.width = 64;
        recipe.height = 48;
        recipe.keyFrameInterval = 10;
        // A point (x, y) goes to (48 - y, x), so the stored 64 by 48 frame is shown as 48 by 64.
        // The shift of 48 brings the turned picture back to non-negative coordinates.
        recipe.transform = CGAffineTransformMake(0, 1, -1, 0, 48, 0);  // recorded in portrait
        ASSERT_EQ(writeTestMovie(videoPath, recipe).status, AVAssetWriterStatusCompleted);
    }
    std::string videoPath;
};

TEST_F(VideoHelperTest, SizeIsUprightAndSoundOnlyHasNone) {
    auto size = MQVideoHelper::getResolution(NSURL::fileURLWithPath(videoPath));
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, CGSizeMake(48, 64));
    EXPECT_NEAR(*MQVideoHelper::getFrameRate(AVAsset::assetWithURL(NSURL::fileURLWithPath(videoPath))), 10, 0.01);
    const std::string sound = dir + "/sound.m4a";
    ASSERT_TRUE(writeSound(sound, 0, 1));
    // A file without a video track gives an empty result, not a zero size, so callers must check
    // before dereferencing.
    EXPECT_FALSE(MQVideoHelper::getResolution(NSURL::fileURLWithPath(sound)));
    EXPECT_FALSE(MQVideoHelper::getFrameRate(AVAsset::assetWithURL(NSURL::fileURLWithPath(sound))));
}

TEST_F(VideoHelperTest, TenSecondsOfVideoTakeTheLastTenOfTwelveSecondsOfSound) {
    const std::string sound = dir + "/memo.m4a";
    ASSERT_TRUE(writeSound(sound, 2, 10));  // silent for the first 2 s
    const NSURL out = NSURL::fileURLWithPath(dir + "/merged.mov");
    MergeOutcome merge;
    // The merge lines up the ends of both tracks: 12 s of sound less 10 s of video means the first
    // 2 s are cut.
    MQVideoHelper::mergeVideo(NSURL::fileURLWithPath(videoPath), NSURL::fileURLWithPath(sound), out, merge.handler());
    ASSERT_TRUE(waitFor([&] { return merge.callCount() > 0; }));
    EXPECT_EQ(merge.callCount(), 1);
    const auto result = merge.result();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, out);
    auto merged = AVAsset::assetWithURL(out);
    EXPECT_NEAR(CMTimeGetSeconds(merged->duration()), 10, 0.15);
    EXPECT_EQ(MQVideoHelper::getResolution(merged), CGSizeMake(48, 64)) << "keeps the source's orientation";
    // If the tracks were lined up at their starts instead, this window would fall into the 2 s of
    // silence.
    EXPECT_GT(soundLevel(out.path(), 0.1, 1.5), 0.1) << "the sound starts 2 s into the recording";
    EXPECT_GT(soundLevel(out.path(), 8.5, 9.8), 0.1);
}

TEST_F(VideoHelperTest, AShorterSoundEndsWithThePicture) {
    const std::string sound = dir + "/short.m4a";
    // The ends are lined up here too: 10 s of video less 7 s of sound makes the sound begin at 3
    // s.
    ASSERT_TRUE(writeSound(sound, 0, 7));
    const NSURL out = NSURL::fileURLWithPath(dir + "/merged.mov");
    MergeOutcome merge;
    MQVideoHelper::mergeVideo(NSURL::fileURLWithPath(videoPath), NSURL::fileURLWithPath(sound), out, merge.handler());
    ASSERT_TRUE(waitFor([&] { return merge.callCount() > 0; }));
    ASSERT_TRUE(merge.result());
    // The windows stop at 2.5 s and resume at 4 s, leaving room around the 3 s mark for a start
    // that is not exact to the sample.
    EXPECT_LT(soundLevel(out.path(), 0.2, 2.5), 0.02) << "silent until the sound starts at 3 s";
    EXPECT_GT(soundLevel(out.path(), 4.0, 9.5), 0.1);
}

TEST_F(VideoHelperTest, FailuresArriveOnceWithoutAURL) {
    const std::string junk = dir + "/not-a-sound.m4a";
    NSFileManager::defaultManager().createFileAtPath(junk, NSData{'n', 'o', 'p', 'e'});
    const NSURL out = NSURL::fileURLWithPath(dir + "/never.mov");
    int calls = 0;
    std::optional<NSURL> result = NSURL();
    // The sound cannot be read, so no export starts and the handler runs inside this call. That is
    // why plain locals without a lock are enough here.
    MQVideoHelper::mergeVideo(NSURL::fileURLWithPath(videoPath), NSURL::fileURLWithPath(junk), out,
                              [&](std::optional<NSURL> url) {
                                  result = url;
                                  ++calls;
                              });
    EXPECT_EQ(calls, 1) << "before the call returns";
    EXPECT_FALSE(result);
    EXPECT_FALSE(NSFileManager::defaultManager().fileExistsAtPath(out.path()));

    // A started export that fails reports no URL either.
    const std::string sound = dir + "/memo.m4a";
    ASSERT_TRUE(writeSound(sound, 0, 10));
    // Both inputs are good this time, and the missing output folder makes the export fail after it
    // has started. The report then comes from another queue, which calls for the locked outcome
    // and a wait.
    MergeOutcome started;
    MQVideoHelper::mergeVideo(NSURL::fileURLWithPath(videoPath), NSURL::fileURLWithPath(sound),
                              NSURL::fileURLWithPath(dir + "/missing-folder/out.mov"), started.handler());
    ASSERT_TRUE(waitFor([&] { return started.callCount() > 0; }));
    EXPECT_EQ(started.callCount(), 1);
    EXPECT_FALSE(started.result());
}

TEST_F(VideoHelperTest, ThumbnailsArriveOnTheMainQueue) {
    std::shared_ptr<UIImage> picture;
    bool called = false, onMain = false;
    // The locals need no lock because the handler runs on the main thread, the same one that waits
    // below.
    MQVideoHelper::getVideoThumbnail(NSURL::fileURLWithPath(videoPath), [&](std::shared_ptr<UIImage> image) {
        picture = image;
        called = true;
        onMain = NSThread::isMainThread();
    });
    ASSERT_TRUE(waitFor([&] { return called; }));
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(picture);
    // The thumbnail comes out upright, with the track's transform applied to the 64 by 48 frame.
    EXPECT_EQ(picture->size(), CGSizeMake(48, 64));

    const std::string sound = dir + "/sound.m4a";
    ASSERT_TRUE(writeSound(sound, 0, 2));
    // Without clearing the flag the second wait would end at once on the first call's result.
    called = false;
    picture = nullptr;
    MQVideoHelper::getVideoThumbnail(NSURL::fileURLWithPath(sound), [&](std::shared_ptr<UIImage> image) {
        picture = image;
        called = true;
    });
    ASSERT_TRUE(waitFor([&] { return called; }));
    // Failure is still reported: the handler is called with a null image, so a caller waiting for
    // it is not left hanging.
    EXPECT_FALSE(picture);

    auto item = MQVideoHelper::getCurrentDateMetaDataForExportSession();
    EXPECT_EQ(item->keySpace(), AVMetadataKeySpaceCommon);
    EXPECT_EQ(item->key(), AVMetadataCommonKeyCreationDate);
    EXPECT_DOUBLE_EQ(item->value().dateValue(), NSDate().timeIntervalSinceReferenceDate());
}

}  // namespace
