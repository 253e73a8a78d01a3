/*
 * Writes short clips through AVAssetWriter, then judges the files by reading them back: stream
 * facts from a probe, raw packets, decoded pictures and the AVURLAsset view. A write follows a
 * fixed order: add inputs, start writing, open the session at a source time, append frames or
 * sound, then finish and wait for the completion handler before touching the file. The failure
 * cases stop at various points along that order and check which files are left on disk. Pictures
 * go in through a pixel buffer adaptor and sound through sample buffers, and both take their place
 * in the file from the session's start time.
 */
#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetWriter.h>
#include <Foundation/NSException.h>

#include "MediaEngine.h"
#include "MovieBoxes.h"
#include "TestMedia.h"
#include "TestMovies.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/resource.h>

using namespace avmedia;
namespace fs = std::filesystem;

// The app's movie: H.264 High at 100 Mbit/s with every frame a key frame,
// AAC sound, five movie-level mdta items and a still-image-time track.
TEST(AVAssetWriter, ThirtyFrameClipWithSoundAndMetadataReadsBack) {
    TempDir dir;
    const std::string path = dir.file("clip.mov");
    TestMovie recipe;
    recipe.frames = 30;
    recipe.soundSeconds = 1.0;
    recipe.stillImageTime = true;
    auto result = writeTestMovie(path, recipe);
    // The message looks at the error only if there is one, so a failure without an error object
    // still prints rather than dereferencing null.
    ASSERT_EQ(result.status, AVAssetWriterStatusCompleted) << (result.error ? result.error->failureReason : "");

    std::string error;
    auto info = probeMedia(path, &error);
    ASSERT_TRUE(info) << error;
    const StreamInfo* video = info->firstOf(StreamKind::Video);
    const StreamInfo* audio = info->firstOf(StreamKind::Audio);
    const StreamInfo* meta = info->firstOf(StreamKind::Metadata);
    // The three pointers are dereferenced from here on, so a missing stream has to end the test
    // instead of merely being recorded.
    ASSERT_TRUE(video && audio && meta);
    EXPECT_EQ(video->codecName, "h264");
    EXPECT_EQ(video->width, 160);
    EXPECT_EQ(video->height, 120);
    EXPECT_EQ(video->frameCount, 30);
    EXPECT_NEAR(video->duration, 1.0, 1e-6);
    EXPECT_EQ(audio->codecName, "aac");
    EXPECT_EQ(audio->sampleRate, 44100);
    EXPECT_EQ(audio->channels, 2);
    // AAC is coded in packets of 1024 samples, which is 1024 / 44100 = 0.0232 s at this rate. The
    // tolerance is just wide enough for the sound to be off by one packet.
    EXPECT_NEAR(audio->duration, 1.0, 0.025);
    for (const char* key : {"com.apple.quicktime.content.identifier", "com.apple.quicktime.make",
                            "com.apple.quicktime.model", "com.apple.quicktime.software"})
        EXPECT_TRUE(info->metadataValue(key)) << key;
    // A missing key gives an optional without a value. The fallback turns that into a failed
    // comparison instead of an exception.
    EXPECT_EQ(info->metadataValue("com.apple.quicktime.content.identifier").value_or(""), "ASSET-1");

    // Every packet a key frame, at k/30 s; the H.264 profile is High.
    auto packets = readPackets(path, video->index);
    // An exact count comes first, so that the loop below can't pass on a file with no packets.
    ASSERT_EQ(packets.size(), 30u);
    for (size_t k = 0; k < packets.size(); ++k) {
        EXPECT_TRUE(packets[k].key) << k;
        EXPECT_NEAR(packets[k].time, k / 30.0, 1e-6) << k;
    }
    EXPECT_EQ(videoProfile(path, video->index), "High");

    // The timed-metadata track declares its key and holds one int8 0 sample.
    auto keys = readMetadataTrackKeys(path);
    ASSERT_EQ(keys.size(), 1u);
    ASSERT_EQ(keys[0].second.size(), 1u);
    EXPECT_EQ(keys[0].second[0], "mdta/com.apple.quicktime.still-image-time#com.apple.metadata.datatype.int8");
    auto metaPackets = readPackets(path, meta->index);
    ASSERT_EQ(metaPackets.size(), 1u);
    EXPECT_EQ(metaPackets[0].data, (std::vector<uint8_t>{0, 0, 0, 9, 0, 0, 0, 1, 0}));

    // The asset sees the same.
    auto asset = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(path));
    EXPECT_TRUE(asset->isReadable());
    // The movie is as long as its longest track, so the sound's rounding to whole packets can show
    // here too. That is why the tolerance is wider than the one used for the video stream.
    EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), 1.0, 0.025);
    ASSERT_EQ(asset->tracksWithMediaType(AVMediaTypeMetadata).size(), 1u);
    EXPECT_EQ(asset->tracksWithMediaType(AVMediaTypeVideo)[0]->nominalFrameRate(), 30.0f);
    auto make =
        AVMetadataItem::metadataItemsFromArrayFilteredByIdentifier(asset->metadata(), "mdta/com.apple.quicktime.make");
    ASSERT_EQ(make.size(), 1u);
    EXPECT_EQ(make[0]->stringValue(), "Wemble");
    // Both the file's creation time and the QuickTime creation-date key answer to the common key.
    EXPECT_EQ(AVMetadataItem::metadataItemsFromArray(asset->commonMetadata(), AVMetadataCommonKeyCreationDate,
                                                     AVMetadataKeySpaceCommon)
                  .size(),
              2u);
}

// The app's frame times: frame 0 at 0, frame k ≥ 1 at (k + 1)/F on the
// timescale L × F. At 18 fps they must land exactly, not on a 1/600 grid.
TEST(AVAssetWriter, FrameTimesOnAnyTimescaleLandExactly) {
    TempDir dir;
    const std::string path = dir.file("eighteen.mov");
    auto writer = AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(path), AVFileTypeQuickTimeMovie, nullptr);
    auto in = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, videoSettings(160, 120));
    // Inputs have to be added before startWriting, as the writer takes no new ones once it is
    // running.
    writer->addInput(in);
    auto adaptor =
        AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(in, Plist());
    EXPECT_FALSE(adaptor->pixelBufferPool()) << "no pool before writing starts";
    ASSERT_TRUE(writer->startWriting());
    writer->startSessionAtSourceTime(kCMTimeZero);
    const int L = 4, F = 18;
    // Frame 1 gets 2 * 4 / (4 * 18) = 8/72 s, which is 2/18 s. On a 1/600 grid that would be 66.67
    // units, rounded to 67/600 = 0.11167 s. The error of about 0.0006 s is far above the 1e-9 s
    // allowed below.
    for (int k = 0; k < L; ++k)
        ASSERT_TRUE(appendTestFrame(*adaptor, k, k == 0 ? kCMTimeZero : CMTimeMake((k + 1) * L, L * F)));
    in->markAsFinished();
    // The handler captures the semaphore by reference, so the wait must come before this scope
    // ends. It also keeps the status and the file from being read before the write is finished.
    auto done = dispatch_semaphore_create(0);
    writer->finishWritingWithCompletionHandler([&] { dispatch_semaphore_signal(done); });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    ASSERT_EQ(writer->status(), AVAssetWriterStatusCompleted);
    // The probe result is a temporary that lives until the end of this statement, long enough for
    // the index to be read from it.
    auto packets = readPackets(path, probeMedia(path)->firstOf(StreamKind::Video)->index);
    ASSERT_EQ(packets.size(), 4u);
    // There is no packet at 1/18 s: the second frame comes at 2/18 s, so the first one stands for
    // two frame periods.
    const double expected[] = {0, 2.0 / 18, 3.0 / 18, 4.0 / 18};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(packets[k].time, expected[k], 1e-9) << k;
}

// A set bit rate with every picture a key frame (a movie export's settings) keeps detail from the
// first picture to the last, whether the caller says the picture rate or not: an encoder left to
// take the time base's 600 pictures a second coded every picture far too coarsely.
TEST(AVAssetWriter, DetailedPicturesAtASetBitRateKeepTheirDetail) {
    const int w = 320, h = 240, frames = 12;
    // Four bytes a pixel with no padding between rows: 320 * 4 = 1280 bytes a row and 307200 in
    // all. The cast to size_t comes first so that the whole product is worked out in that type.
    std::vector<uint8_t> detail(size_t(w) * h * 4);
    // The seed is fixed and the standard defines this generator's sequence, so each run codes the
    // same grain and the threshold below keeps its meaning.
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Index of the pixel's first byte. For x = 2, y = 1 it is (320 + 2) * 4 = 1288.
            uint8_t* p = &detail[(size_t(y) * w + x) * 4];
            // Grey grain over a gentle colour ramp: detail the luma carries.
            const int grain = int(random() % 96);
            // The ramp ends at 319 * 96 / 320 = 95 and the grain at 95, so no byte goes above 190
            // and none wraps round. Adding the same grain to all three channels is what keeps it
            // grey.
            p[0] = uint8_t(x * 96 / w + grain), p[1] = uint8_t(y * 96 / h + grain), p[2] = uint8_t(64 + grain);
            p[3] = 255;
        }
    // 15 is the true picture rate, told to the encoder. 0 stands for a caller who leaves the rate
    // out, in which case the key isn't set at all.
    for (const double rate : {15.0, 0.0}) {
        // A new folder for each round, because startWriting refuses a URL where a file already
        // exists and both rounds use the same name.
        TempDir dir;
        const std::string path = dir.file("detail.mov");
        // The settings are built anew each round, so the rate set in the first doesn't carry over
        // into the second. The rate has to be in place before the input is made from them.
        Plist settings = videoSettings(w, h);
        if (rate > 0)
            settings.objectForKey(AVVideoCompressionPropertiesKey)->setObject(rate, AVVideoExpectedSourceFrameRateKey);
        auto writer =
            AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(path), AVFileTypeQuickTimeMovie, nullptr);
        auto in = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, settings);
        writer->addInput(in);
        auto adaptor =
            AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(in, Plist());
        ASSERT_TRUE(writer->startWriting());
        writer->startSessionAtSourceTime(kCMTimeZero);
        for (int k = 0; k < frames; ++k) {
            CVPixelBufferRef buffer;
            // The pool is available only after startWriting, so buffers can't be prepared any
            // earlier than this.
            ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(adaptor->pixelBufferPool(), &buffer), kCVReturnSuccess);
            // The base address may be used by the CPU only between lock and unlock, and the buffer
            // is unlocked again before it is handed to the adaptor.
            CVPixelBufferLockBaseAddress(buffer, 0);
            auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
            // Copied row by row because the buffer's rows may be padded beyond the 1280 bytes of
            // picture data. One large copy would then shear the picture.
            for (int y = 0; y < h; ++y)
                std::memcpy(base + y * CVPixelBufferGetBytesPerRow(buffer), &detail[size_t(y) * w * 4], size_t(w) * 4);
            CVPixelBufferUnlockBaseAddress(buffer, 0);
            // The times step by 1/15 s in both rounds, so the pictures really come at 15 a second
            // even when the encoder isn't told.
            ASSERT_TRUE(adaptor->appendPixelBuffer(buffer, CMTimeMake(k, 15)));
        }
        in->markAsFinished();
        auto done = dispatch_semaphore_create(0);
        writer->finishWritingWithCompletionHandler([&] { dispatch_semaphore_signal(done); });
        dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
        ASSERT_EQ(writer->status(), AVAssetWriterStatusCompleted);
        auto decoder = VideoDecoder::open(path, probeMedia(path)->firstOf(StreamKind::Video)->index);
        ASSERT_TRUE(decoder);
        // Every picture was written from the same still, so each decoded one is measured against
        // the same bytes. Checking all twelve catches quality that drops after the first picture
        // as well as quality that is poor from the start.
        for (int k = 0; k < frames; ++k) {
            auto f = decoder->next();
            ASSERT_TRUE(f) << k;
            // The grain is kept: on average within a few levels (4:2:0 colour included).
            EXPECT_LT(frameDifference(*f, detail), 4.0) << "picture " << k << ", rate " << rate;
        }
    }
}

TEST(AVAssetWriter, MPEG4WithTransformAndFastStart) {
    TempDir dir;
    const std::string path = dir.file("portrait.mp4");
    TestMovie recipe;
    recipe.fileType = AVFileTypeMPEG4;
    recipe.frames = 5;
    // A point (x, y) goes to (120 - y, x). The corner (0, 0) lands on (120, 0) and (160, 120) on
    // (0, 160), so the shift of 120 brings the turned picture back to coordinates of zero and
    // above.
    recipe.transform = CGAffineTransform{0, 1, -1, 0, 120, 0};  // turned a quarter clockwise
    recipe.fastStart = true;
    auto result = writeTestMovie(path, recipe);
    ASSERT_EQ(result.status, AVAssetWriterStatusCompleted) << (result.error ? result.error->failureReason : "");
    auto asset = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(path));
    // at() throws when there is no video track, which fails the test cleanly where [] would read
    // past the end.
    auto track = asset->tracksWithMediaType(AVMediaTypeVideo).at(0);
    CGAffineTransform t = track->preferredTransform();
    EXPECT_DOUBLE_EQ(t.a, 0);
    EXPECT_DOUBLE_EQ(t.b, 1);
    EXPECT_DOUBLE_EQ(t.c, -1);
    EXPECT_DOUBLE_EQ(t.d, 0);
    EXPECT_DOUBLE_EQ(t.tx, 120);
    // A size takes no part in the translation: the width becomes -1 * 120 = -120 and the height 1
    // * 160 = 160. The sign only tells the direction of the turn, hence the absolute values below.
    CGSize upright = CGSizeApplyAffineTransform(track->naturalSize(), t);
    EXPECT_DOUBLE_EQ(std::abs(upright.width), 120);
    EXPECT_DOUBLE_EQ(std::abs(upright.height), 160);
    // Box 0 is the file type box, so index 1 is the earliest place the movie box can have.
    EXPECT_EQ(topLevelBoxes(path).at(1), "moov") << "movie box in front of the media data";
}

TEST(AVAssetWriter, FailuresLeaveNoFile) {
    TempDir dir;
    // A file already at the URL: startWriting fails and the file is kept as it was.
    const std::string taken = dir.file("taken.mov");
    { std::ofstream(taken) << "keep"; }
    // Making the writer succeeds even though the path is taken. The clash is reported by
    // startWriting, through the status and the error.
    auto w = AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(taken), AVFileTypeQuickTimeMovie, nullptr);
    ASSERT_TRUE(w);
    w->addInput(AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, videoSettings(160, 120)));
    EXPECT_FALSE(w->startWriting());
    EXPECT_EQ(w->status(), AVAssetWriterStatusFailed);
    ASSERT_TRUE(w->error());
    EXPECT_EQ(w->error()->code, AVErrorFileAlreadyExists);
    // The four bytes of "keep" are still there, so the refused start neither emptied nor removed
    // the file.
    EXPECT_EQ(fs::file_size(taken), 4u);

    // A folder that does not exist.
    auto missing = AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(dir.file("no/such/dir/x.mov")),
                                                     AVFileTypeQuickTimeMovie, nullptr);
    missing->addInput(AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, videoSettings(160, 120)));
    // As with the taken path, the writer itself can be made and the bad location shows up when
    // writing starts.
    EXPECT_FALSE(missing->startWriting());
    EXPECT_EQ(missing->status(), AVAssetWriterStatusFailed);

    // Unsupported file types and settings.
    NSErrorPtr err;
    // An unknown file type is refused when the writer is made: the result is null and the reason
    // comes back through the error pointer.
    EXPECT_FALSE(AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(dir.file("a.avi")), "public.avi", &err));
    EXPECT_TRUE(err);
    Plist bad = videoSettings(160, 120);
    bad.setObject("hvc1", AVVideoCodecKey);
    // Settings that can't be used are reported by throwing, unlike the file type above, since this
    // factory takes no error pointer.
    EXPECT_THROW(AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, bad), NSException);

    // A cancelled write and a writer dropped half-way leave nothing behind.
    for (bool cancel : {true, false}) {
        const std::string path = dir.file(cancel ? "cancel.mov" : "dropped.mov");
        {
            // The inner scope matters for the second round: the writer, input and adaptor go away
            // at its end, and only then is the disk checked.
            auto half =
                AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(path), AVFileTypeQuickTimeMovie, nullptr);
            auto in = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, videoSettings(160, 120));
            half->addInput(in);
            auto adaptor = AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
                in, Plist());
            ASSERT_TRUE(half->startWriting());
            half->startSessionAtSourceTime(kCMTimeZero);
            // One accepted frame makes sure that the write is under way, so there is something to
            // clean up.
            ASSERT_TRUE(appendTestFrame(*adaptor, 0, CMTimeMake(0, 30)));
            if (cancel) {
                half->cancelWriting();
                EXPECT_EQ(half->status(), AVAssetWriterStatusCancelled);
                // Cancelling reaches the input as well, so code that feeds it while it is ready
                // will stop.
                EXPECT_FALSE(in->isReadyForMoreMediaData());
            }
        }
        EXPECT_FALSE(fs::exists(path));
    }
    // Counting the folder's entries also catches temporary files under other names, which the
    // check of the movie's own path would miss.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << "only the kept file";
}

// A write that runs out of room (here: a file-size limit, as a full disk would)
// fails with an error and leaves neither the movie nor a temporary behind.
TEST(AVAssetWriter, RunningOutOfRoomFailsWithoutAFile) {
    TempDir dir;
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit fails
    // with an error code instead, which the writer can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, since a process without privileges can't raise a lowered
    // hard limit again. The clip has to come out larger than these 65536 bytes for the test to
    // reach the limit.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    TestMovie recipe;
    recipe.frames = 30;
    auto result = writeTestMovie(dir.file("big.mov"), recipe);
    // The limit and the signal handler belong to the whole process, so they are put back before
    // any check can end the test, and later tests can write files of full size.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result.status, AVAssetWriterStatusFailed);
    EXPECT_TRUE(result.error);
    EXPECT_TRUE(fs::is_empty(dir.path)) << "no movie and no temporary file";
}

// A session that starts at 0.5 s: earlier pictures and sound are left out and
// the rest moves to the start of the file.
TEST(AVAssetWriter, SessionStartTrimsEarlierSamples) {
    TempDir dir;
    const std::string path = dir.file("late.mov");
    auto writer = AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(path), AVFileTypeQuickTimeMovie, nullptr);
    auto video = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, videoSettings(160, 120));
    auto audio = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, audioSettings());
    writer->addInput(video);
    writer->addInput(audio);
    auto adaptor =
        AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(video, Plist());
    ASSERT_TRUE(writer->startWriting());
    // The session starts at 15/30 s, the exact time of frame 15, so that frame is the first one
    // kept.
    writer->startSessionAtSourceTime(CMTimeMake(1, 2));
    // Frames 0 to 14 lie before the session, yet appending them still succeeds. They are dropped
    // without an error, and the caller needn't filter them out.
    for (int k = 0; k < 30; ++k) ASSERT_TRUE(appendTestFrame(*adaptor, k, CMTimeMake(k, 30)));
    auto tone = sineTone(44100, 2, 1.0, 440);
    CMSampleBufferRef sbuf;
    // The tone holds two interleaved channels, so its length is halved to give the number of
    // sample frames: 88200 values are 44100 frames, or 1 s.
    CMSampleBufferCreateWithAudioData(CMAudioFormatDescriptionCreate(CMAudioMakeLinearPCMDescription(44100, 2, true)),
                                      tone.data(), int64_t(tone.size() / 2), kCMTimeZero, &sbuf);
    ASSERT_TRUE(audio->appendSampleBuffer(sbuf));
    // Neither input was marked as finished. Finishing the writer completes the file all the same.
    auto done = dispatch_semaphore_create(0);
    writer->finishWritingWithCompletionHandler([&] { dispatch_semaphore_signal(done); });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    ASSERT_EQ(writer->status(), AVAssetWriterStatusCompleted);
    auto info = probeMedia(path);
    ASSERT_TRUE(info);
    // Of the frames 0 to 29, those from 15 on remain, and 30 - 15 = 15.
    EXPECT_EQ(info->firstOf(StreamKind::Video)->frameCount, 15);
    EXPECT_NEAR(info->firstOf(StreamKind::Audio)->duration, 0.5, 0.03);
    auto dec = VideoDecoder::open(path, info->firstOf(StreamKind::Video)->index);
    auto first = dec->next();
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->time, 0.0, 1e-6);
    // Comparing with the drawing of frame 15 proves that the right pictures were dropped. The
    // count and the times alone would also fit a file that had lost its last 15 frames. The
    // threshold leaves room for lossy coding.
    EXPECT_LT(frameDifference(*first, drawTestFrame(160, 120, 15)), 6.0);
}
