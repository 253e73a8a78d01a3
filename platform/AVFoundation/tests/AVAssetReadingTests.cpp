// Reading movies back: the asset reader, the image generator, export
// sessions over compositions, and damaged input.

#include <AVFoundation/AVAssetExportSession.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVAssetReader.h>
#include <AVFoundation/AVPlayer.h>

#include "MediaEngine.h"
#include "TestMovies.h"
#include "WembleTestPhotos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace avmedia;
namespace fs = std::filesystem;

namespace {

// One written clip shared by the tests of this file: 30 frames at 30 fps
// with one second of sound.
const std::string& sharedClip() {
    // Both statics are set up once, on the first call, and dir has to come first because the path
    // is made inside it. Later calls return the same file, so tests must only read it; a test that
    // needs damaged bytes works on a copy. The tests also count on its 160 x 120 pictures and on a
    // video, a sound and a metadata track.
    static TempDir dir;
    static std::string path = [] {
        std::string p = dir.file("source.mov");
        TestMovie recipe;
        recipe.soundSeconds = 1.0;
        recipe.stillImageTime = true;
        writeTestMovie(p, recipe);
        return p;
    }();
    return path;
}

AVAssetRef openAsset(const std::string& path) { return AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(path)); }

// Mean difference between an image and a reference in B, G, R, A order. The image's bytes come as
// R, G, B, A, so red and blue are swapped first, and alpha is set to 255 to match an opaque
// reference. Width and height are taken from the image, so the reference must have the same size
// with tightly packed rows (640 bytes for a width of 160).
double imageDifference(const CGImageRef& image, const std::vector<uint8_t>& bgra) {
    auto rgba = CGImageCopyRGBA(image);
    std::vector<uint8_t> asBGRA(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4)
        asBGRA[i] = rgba[i + 2], asBGRA[i + 1] = rgba[i + 1], asBGRA[i + 2] = rgba[i], asBGRA[i + 3] = 255;
    int w = int(CGImageGetWidth(image)), h = int(CGImageGetHeight(image));
    return frameDifference(asBGRA.data(), bgra.data(), w, h, size_t(w) * 4, size_t(w) * 4);
}

// Runs the export to its end and returns the final status. The handler refers to the local
// semaphore, which holds because this function doesn't return before the signal. An export that
// never calls its handler hangs the test instead of failing it.
AVAssetExportSessionStatus runExport(const std::shared_ptr<AVAssetExportSession>& session) {
    auto done = dispatch_semaphore_create(0);
    session->exportAsynchronouslyWithCompletionHandler([&] { dispatch_semaphore_signal(done); });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    return session->status();
}

}  // namespace

// Drains the video output, then the sound output, and compares each decoded picture with the same
// frame drawn afresh, so a lost, doubled or misplaced frame shows up in the time, the pixels or
// the count.
TEST(AVAssetReader, DeliversEveryFrameAsBGRAAndTheWholeSound) {
    auto asset = openAsset(sharedClip());
    NSErrorPtr error;
    auto reader = AVAssetReader::assetReaderWithAsset(asset, &error);
    ASSERT_TRUE(reader) << (error ? error->failureReason : "");
    auto video = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
        asset->tracksWithMediaType(AVMediaTypeVideo)[0],
        Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, (long long)kCVPixelFormatType_32BGRA}}));
    auto audio = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
        asset->tracksWithMediaType(AVMediaTypeAudio)[0], Plist());
    reader->addOutput(video);
    reader->addOutput(audio);
    ASSERT_TRUE(reader->startReading());
    int frames = 0;
    while (auto s = video->copyNextSampleBuffer()) {
        CVPixelBufferRef px = CMSampleBufferGetImageBuffer(s);
        ASSERT_EQ(CVPixelBufferGetPixelFormatType(px), kCVPixelFormatType_32BGRA);
        // At 30 fps frame 15, for example, has to be stamped 0.5 s.
        EXPECT_NEAR(CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(s)), frames / 30.0, 1e-3);
        CVPixelBufferLockBaseAddress(px, kCVPixelBufferLock_ReadOnly);
        auto ref = drawTestFrame(160, 120, frames);
        // The decoded rows may be padded, so their stride comes from the buffer; the drawn
        // reference is packed at 160 * 4 bytes. The limit leaves room for what the lossy codec
        // changes.
        EXPECT_LT(frameDifference(static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(px)), ref.data(), 160, 120,
                                  CVPixelBufferGetBytesPerRow(px), 160 * 4),
                  6.0);
        CVPixelBufferUnlockBaseAddress(px, kCVPixelBufferLock_ReadOnly);
        ++frames;
    }
    EXPECT_EQ(frames, 30);
    int64_t samples = 0;
    while (auto s = audio->copyNextSampleBuffer()) samples += CMSampleBufferGetNumSamples(s);
    // One second at 44100 Hz; the margin of 1024 samples is about 23 ms.
    EXPECT_NEAR(double(samples), 44100.0, 1024.0);
    // Asked after both outputs have returned null, since a reader with samples left to deliver has
    // not completed yet.
    EXPECT_EQ(reader->status(), AVAssetReaderStatusCompleted);
}

TEST(AVAssetReader, ATinyOneFrameMovieReadsBackOnEveryPass) {
    // Sides that are no multiple of the codec's 16-pixel blocks, read again and again as a
    // camera stand-in loops over a one-picture movie.
    TempDir dir;
    // 40 x 30 and 18 x 10 leave partly filled blocks at the edges, while 64 x 48 is exactly 4 x 3
    // blocks and serves as the plain case.
    for (auto [w, h] : {std::pair{40, 30}, std::pair{64, 48}, std::pair{18, 10}}) {
        const std::string path = dir.file("one-" + std::to_string(w) + ".mp4");
        TestMovie recipe;
        recipe.fileType = AVFileTypeMPEG4;
        recipe.frames = 1;
        recipe.width = w, recipe.height = h;
        ASSERT_EQ(writeTestMovie(path, recipe).status, AVAssetWriterStatusCompleted) << w << "x" << h;
        const auto ref = drawTestFrame(w, h, 0);
        // Checking HasFailure ends the loop at the first bad pass instead of reporting hundreds.
        // It looks at the whole test, so after a failure the remaining sizes are still written but
        // not read.
        for (int pass = 0; pass < 400 && !HasFailure(); ++pass) {
            // Opened anew on each pass, so that opening, decoding and tearing down are repeated,
            // not just the reading.
            auto asset = openAsset(path);
            NSErrorPtr error;
            auto reader = AVAssetReader::assetReaderWithAsset(asset, &error);
            ASSERT_TRUE(reader);
            auto video = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
                asset->tracksWithMediaType(AVMediaTypeVideo)[0],
                Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, (long long)kCVPixelFormatType_32BGRA}}));
            reader->addOutput(video);
            ASSERT_TRUE(reader->startReading());
            int frames = 0;
            while (auto s = video->copyNextSampleBuffer()) {
                CVPixelBufferRef px = CMSampleBufferGetImageBuffer(s);
                // The picture has to come back at the size written: 18 x 10, not the 32 x 16 that
                // whole blocks would cover.
                ASSERT_EQ(int(CVPixelBufferGetWidth(px)), w);
                ASSERT_EQ(int(CVPixelBufferGetHeight(px)), h);
                // The pixels are compared on the first pass; the later passes look for a wrong
                // size, count or status.
                if (pass == 0 && w >= 32) {  // 18 x 10 is mostly chroma-block edges: size and count only
                    CVPixelBufferLockBaseAddress(px, kCVPixelBufferLock_ReadOnly);
                    EXPECT_LT(frameDifference(static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(px)), ref.data(), w, h,
                                              CVPixelBufferGetBytesPerRow(px), size_t(w) * 4),
                              12.0)
                        << w << "x" << h;
                    CVPixelBufferUnlockBaseAddress(px, kCVPixelBufferLock_ReadOnly);
                }
                ++frames;
            }
            ASSERT_EQ(frames, 1) << w << "x" << h << " pass " << pass;
            EXPECT_EQ(reader->status(), AVAssetReaderStatusCompleted);
        }
    }
}

// Checks the generator's choice of frame first, then the geometry: a quarter turn, the limit set
// by a maximum size, and a matrix that enlarges the picture.
TEST(AVAssetImageGenerator, ExactFramesWithZeroToleranceAndTransforms) {
    auto gen = AVAssetImageGenerator::assetImageGeneratorWithAsset(openAsset(sharedClip()));
    gen->setRequestedTimeToleranceBefore(kCMTimeZero);
    gen->setRequestedTimeToleranceAfter(kCMTimeZero);
    // Times inside frame k give frame k, visiting out of order.
    for (int k : {17, 3, 4, 29, 0, 12}) {
        CMTime actual;
        NSErrorPtr error;
        // Frame k lasts from k * 20 to k * 20 + 20 in 600ths of a second. For k = 17 the request
        // is 347/600, inside 340 to 360, and the actual time must be the frame's start, 340/600.
        // The mixed order makes the generator go back as well as forward.
        auto image = gen->copyCGImageAtTime(CMTimeMake(k * 20 + 7, 600), &actual, &error);
        ASSERT_TRUE(image) << k;
        EXPECT_EQ(CMTimeCompare(actual, CMTimeMake(k * 20, 600)), 0) << k;
        EXPECT_LT(imageDifference(image, drawTestFrame(160, 120, k)), 6.0) << k;
    }
    NSErrorPtr error;
    // Five seconds is far past the end of the one-second clip: no image, and an error that says
    // why.
    EXPECT_FALSE(gen->copyCGImageAtTime(CMTimeMake(5, 1), nullptr, &error));
    EXPECT_TRUE(error);

    // A portrait clip comes out upright and scaled to the maximum size.
    TempDir dir;
    TestMovie recipe;
    recipe.frames = 3;
    // The matrix sends (x, y) to (120 - y, x). The 160 x 120 picture becomes 120 x 160, and the
    // shift by 120 brings it back to coordinates from zero up.
    recipe.transform = CGAffineTransform{0, 1, -1, 0, 120, 0};
    ASSERT_EQ(writeTestMovie(dir.file("p.mov"), recipe).status, AVAssetWriterStatusCompleted);
    auto portrait = AVAssetImageGenerator::assetImageGeneratorWithAsset(openAsset(dir.file("p.mov")));
    portrait->setAppliesPreferredTrackTransform(true);
    auto upright = portrait->copyCGImageAtTime(kCMTimeZero, nullptr, nullptr);
    ASSERT_TRUE(upright);
    EXPECT_EQ(CGImageGetWidth(upright), 120u);
    EXPECT_EQ(CGImageGetHeight(upright), 160u);
    // Turned a quarter clockwise: the source's top-left pixel is now top-right.
    auto src = drawTestFrame(160, 120, 0);
    auto rgba = CGImageCopyRGBA(upright);
    for (auto [sx, sy] : {std::pair{5, 5}, std::pair{150, 100}}) {
        // Pixel columns run from 0 to 119, hence 119 - sy and not 120 - sy. The source pixel (5,
        // 5) lands at (114, 5) and (150, 100) at (19, 150).
        int ox = 119 - sy, oy = sx;
        // The output is in R, G, B order and the drawn frame in B, G, R, so channel c is compared
        // with byte 2 - c: red is byte 0 on one side and byte 2 on the other.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rgba[(oy * 120 + ox) * 4 + c], src[(sy * 160 + sx) * 4 + 2 - c], 12) << sx << "," << sy;
    }
    // The picture keeps its shape inside the limit: 120 x 160 shrinks by 60/160 = 0.375 to 45 x
    // 60.
    portrait->setMaximumSize(CGSize{60, 60});
    auto small = portrait->copyCGImageAtTime(kCMTimeZero, nullptr, nullptr);
    EXPECT_EQ(CGImageGetWidth(small), 45u);
    EXPECT_EQ(CGImageGetHeight(small), 60u);

    // A matrix that enlarges the picture forty times is drawn at the size asked
    // for, showing the whole frame.
    recipe.transform = CGAffineTransform{40, 0, 0, 40, 0, 0};
    ASSERT_EQ(writeTestMovie(dir.file("scaled.mov"), recipe).status, AVAssetWriterStatusCompleted);
    auto scaled = AVAssetImageGenerator::assetImageGeneratorWithAsset(openAsset(dir.file("scaled.mov")));
    scaled->setAppliesPreferredTrackTransform(true);
    scaled->setMaximumSize(CGSize{80, 80});
    auto drawn = scaled->copyCGImageAtTime(kCMTimeZero, nullptr, nullptr);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(CGImageGetWidth(drawn), 80u);
    EXPECT_EQ(CGImageGetHeight(drawn), 60u);
    auto drawnPixels = CGImageCopyRGBA(drawn);
    for (auto [sx, sy] : {std::pair{10, 10}, std::pair{80, 60}, std::pair{150, 110}}) {
        // The result is half the source's size each way, so the source pixel (80, 60) is looked
        // for at (40, 30). The limit of 24 is wider than above because one output pixel now covers
        // 2 x 2 source pixels.
        const int ox = sx / 2, oy = sy / 2;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(drawnPixels[(oy * 80 + ox) * 4 + c], src[(sy * 160 + sx) * 4 + 2 - c], 24) << sx << "," << sy;
    }
}

// Runs one batch to its end and a second that is cancelled while it waits, then checks that the
// generator is released.
TEST(AVAssetImageGenerator, BatchesAnswerEveryTimeAndCancelTheRest) {
    auto gen = AVAssetImageGenerator::assetImageGeneratorWithAsset(openAsset(sharedClip()));
    auto done = dispatch_semaphore_create(0);
    std::vector<AVAssetImageGeneratorResult> results;
    std::mutex m;
    std::vector<CMTime> times{CMTimeMake(0, 30), CMTimeMake(10, 30), CMTimeMake(20, 30)};
    gen->generateCGImagesAsynchronouslyForTimes(
        times, [&](CMTime, CGImageRef image, CMTime, AVAssetImageGeneratorResult r, NSErrorPtr) {
            // The handler runs outside the test's own thread, so the list is guarded. The third
            // answer signals, and the test reads the list after that signal.
            std::lock_guard lock(m);
            // An image comes with success and with no other result.
            EXPECT_EQ(r == AVAssetImageGeneratorSucceeded, image != nullptr);
            results.push_back(r);
            if (results.size() == 3) dispatch_semaphore_signal(done);
        });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    EXPECT_EQ(results, std::vector<AVAssetImageGeneratorResult>(3, AVAssetImageGeneratorSucceeded));

    // Cancelled before the queue gets to them: every request still answers, as cancelled.
    results.clear();
    auto blocker = dispatch_semaphore_create(0);
    // This request's handler blocks until the signal below, holding up the generator's queue.
    // Without it the next batch could finish before the cancel and the test would depend on
    // timing.
    gen->generateCGImagesAsynchronouslyForTimes(
        {kCMTimeZero}, [&](CMTime, CGImageRef, CMTime, AVAssetImageGeneratorResult, NSErrorPtr) {
            dispatch_semaphore_wait(blocker, DISPATCH_TIME_FOREVER);
        });
    gen->generateCGImagesAsynchronouslyForTimes(
        times, [&](CMTime, CGImageRef, CMTime, AVAssetImageGeneratorResult r, NSErrorPtr) {
            std::lock_guard lock(m);
            results.push_back(r);
            if (results.size() == 3) dispatch_semaphore_signal(done);
        });
    // The cancel has to come before the signal that frees the queue; the other way round some of
    // the three pictures might still be made.
    gen->cancelAllCGImageGeneration();
    dispatch_semaphore_signal(blocker);
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    EXPECT_EQ(results, std::vector<AVAssetImageGeneratorResult>(3, AVAssetImageGeneratorCancelled));

    // The generator goes away soon after its owner lets go (its queue's last
    // block hands it to another queue), so nothing of it outlives the test.
    std::weak_ptr<AVAssetImageGenerator> weak = gen;
    gen.reset();
    // Waits up to 2000 times 1 ms, about two seconds, and stops as soon as the generator is gone.
    // The weak pointer was taken before the reset, as it can't be had afterwards.
    for (int i = 0; i < 2000 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(weak.expired());
}

// A trimmed composition (frames 10-19 followed by frames 0-4, with the sound of
// the same ranges) exported without re-encoding.
TEST(AVAssetExportSession, PassthroughOfTrimmedCompositionKeepsFramesSoundAndMetadata) {
    auto source = openAsset(sharedClip());
    auto comp = AVMutableComposition::composition();
    auto v = comp->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    auto a = comp->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    auto m = comp->addMutableTrackWithMediaType(AVMediaTypeMetadata, kCMPersistentTrackID_Invalid);
    auto sv = source->tracksWithMediaType(AVMediaTypeVideo)[0];
    auto sa = source->tracksWithMediaType(AVMediaTypeAudio)[0];
    NSErrorPtr error;
    // The pieces add up to 15/30: ten frames from source time 10/30 placed at zero, then five
    // frames from zero placed at 10/30, where the first piece ends. The sound is a single piece of
    // 15/30 that starts at source time 10/30.
    ASSERT_TRUE(v->insertTimeRange(CMTimeRangeMake(CMTimeMake(10, 30), CMTimeMake(10, 30)), sv, kCMTimeZero, &error));
    ASSERT_TRUE(v->insertTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(5, 30)), sv, CMTimeMake(10, 30), &error));
    ASSERT_TRUE(a->insertTimeRange(CMTimeRangeMake(CMTimeMake(10, 30), CMTimeMake(15, 30)), sa, kCMTimeZero, &error));
    ASSERT_TRUE(m->insertTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(15, 30)),
                                   source->tracksWithMediaType(AVMediaTypeMetadata)[0], kCMTimeZero, &error));
    // A half turn: (x, y) goes to (160 - x, 120 - y), which lands on the same 160 x 120 area. The
    // exported track is later asked for the -1.
    v->setPreferredTransform(CGAffineTransform{-1, 0, 0, -1, 160, 120});
    EXPECT_EQ(CMTimeCompare(comp->duration(), CMTimeMake(15, 30)), 0);

    TempDir dir;
    const std::string out = dir.file("trimmed.mov");
    auto session = AVAssetExportSession::exportSessionWithAsset(comp, AVAssetExportPresetPassthrough);
    session->setOutputURL(NSURL::fileURLWithPath(out));
    session->setOutputFileType(AVFileTypeQuickTimeMovie);
    session->setShouldOptimizeForNetworkUse(true);
    auto item = AVMutableMetadataItem::metadataItem();
    item->setIdentifier("mdta/com.apple.quicktime.make");
    item->setValue("Wemble");
    session->setMetadata({item});
    ASSERT_EQ(runExport(session), AVAssetExportSessionStatusCompleted)
        << (session->error() ? session->error()->failureReason : "");
    EXPECT_EQ(session->progress(), 1.0f);
    // Fast start: the movie box went into the room kept for it ahead of the media data, the rest of
    // that room left as a free box, so the media data never moved.
    EXPECT_EQ(topLevelBoxes(out), (std::vector<std::string>{"ftyp", "moov", "free", "wide", "mdat"}));

    auto info = probeMedia(out);
    ASSERT_TRUE(info);
    const StreamInfo* video = info->firstOf(StreamKind::Video);
    ASSERT_TRUE(video && info->firstOf(StreamKind::Audio) && info->firstOf(StreamKind::Metadata));
    EXPECT_EQ(video->codecName, "h264");
    EXPECT_EQ(video->transform[0], -1);
    EXPECT_EQ(info->metadataValue("com.apple.quicktime.make").value_or(""), "Wemble");
    // Fifteen frames at 30 fps last half a second, and the sound has to match that.
    EXPECT_NEAR(info->firstOf(StreamKind::Audio)->duration, 0.5, 0.03);
    // Same compressed pictures, in the composed order, at k/30.
    auto packets = readPackets(out, video->index);
    // Ten pictures and five, with no additional lead-in pictures stored.
    ASSERT_EQ(packets.size(), 15u);
    auto dec = VideoDecoder::open(out, video->index);
    for (int k = 0; k < 15; ++k) {
        EXPECT_NEAR(packets[k].time, k / 30.0, 1e-6);
        auto f = dec->next();
        ASSERT_TRUE(f);
        // Position 3 must show source frame 13 and position 12 source frame 2. The reference is
        // drawn unturned, because the half turn is stored as the track's matrix and the compressed
        // pictures stay as they were.
        EXPECT_LT(frameDifference(*f, drawTestFrame(160, 120, k < 10 ? 10 + k : k - 10)), 6.0) << k;
    }
    // Passthrough copies bytes: the first packet equals the source's frame 10.
    auto sourcePackets = readPackets(sharedClip(), probeMedia(sharedClip())->firstOf(StreamKind::Video)->index);
    // Equal bytes prove more than a small pixel difference would, since a good re-encode could
    // pass the check above.
    EXPECT_EQ(packets[0].data, sourcePackets[10].data);
}

// A movie with a key frame every 10 frames, cut at frame 5 without
// re-encoding: the pictures from the key frame on are kept and the file's edit
// list starts playback exactly at frame 5.
TEST(AVAssetExportSession, PassthroughCutBetweenKeyFramesStartsOnTheFrame) {
    TempDir dir;
    TestMovie recipe;
    recipe.keyFrameInterval = 10;
    ASSERT_EQ(writeTestMovie(dir.file("gop.mov"), recipe).status, AVAssetWriterStatusCompleted);
    auto source = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(dir.file("gop.mov")));
    auto session = AVAssetExportSession::exportSessionWithAsset(source, AVAssetExportPresetPassthrough);
    session->setOutputURL(NSURL::fileURLWithPath(dir.file("cut.mov")));
    session->setOutputFileType(AVFileTypeQuickTimeMovie);
    // The range runs from frame 5 up to frame 15. Key frames are at 0 and 10, so frame 5 can't be
    // decoded without the pictures from frame 0 on.
    session->setTimeRange(CMTimeRangeMake(CMTimeMake(5, 30), CMTimeMake(10, 30)));
    ASSERT_EQ(runExport(session), AVAssetExportSessionStatusCompleted)
        << (session->error() ? session->error()->failureReason : "");
    auto cut = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(dir.file("cut.mov")));
    // The lead-in pictures before frame 5 must not count towards the length.
    EXPECT_NEAR(CMTimeGetSeconds(cut->duration()), 10 / 30.0, 1e-3);
    auto gen = AVAssetImageGenerator::assetImageGeneratorWithAsset(cut);
    // With zero tolerance the generator must give the frame asked for. A wider one would let it
    // answer with a nearby key frame, and the check of the first frame would prove nothing.
    gen->setRequestedTimeToleranceBefore(kCMTimeZero);
    gen->setRequestedTimeToleranceAfter(kCMTimeZero);
    // These are source frames 5, 9 and 14: the first and last of the range, and the last one
    // before the key frame at 10.
    for (int k : {0, 4, 9}) {
        auto image = gen->copyCGImageAtTime(CMTimeMake(k, 30), nullptr, nullptr);
        ASSERT_TRUE(image) << k;
        EXPECT_LT(imageDifference(image, drawTestFrame(160, 120, 5 + k)), 8.0) << k;
    }
}

// A re-encode can start on any picture, so the file must hold exactly the range, with times that
// begin again at zero.
TEST(AVAssetExportSession, HighestQualityReencodesTheTimeRange) {
    TempDir dir;
    const std::string out = dir.file("range.mp4");
    auto session =
        AVAssetExportSession::exportSessionWithAsset(openAsset(sharedClip()), AVAssetExportPresetHighestQuality);
    session->setOutputURL(NSURL::fileURLWithPath(out));
    session->setOutputFileType(AVFileTypeMPEG4);
    session->setTimeRange(CMTimeRangeMake(CMTimeMake(5, 30), CMTimeMake(10, 30)));
    ASSERT_EQ(runExport(session), AVAssetExportSessionStatusCompleted)
        << (session->error() ? session->error()->failureReason : "");
    auto info = probeMedia(out);
    ASSERT_TRUE(info);
    const StreamInfo* video = info->firstOf(StreamKind::Video);
    ASSERT_TRUE(video);
    // Ten pictures for 10/30 s. The lead-in that a passthrough cut needs has no place here.
    EXPECT_EQ(video->frameCount, 10);
    // Every picture of the range, from the one shown at its start (it follows no key frame) to its last.
    auto dec = VideoDecoder::open(out, video->index);
    for (int k = 0; k < 10; ++k) {
        auto frame = dec->next();
        ASSERT_TRUE(frame) << k;
        EXPECT_NEAR(frame->time, k / 30.0, 1e-3) << k;
        // Picture 3 of the output, at 0.1 s, is source frame 8.
        EXPECT_LT(frameDifference(*frame, drawTestFrame(160, 120, 5 + k)), 6.0) << k;
    }
    // Nothing may follow the tenth picture.
    EXPECT_FALSE(dec->next());
    // The sound has to be cut to the same range as the pictures.
    EXPECT_NEAR(info->firstOf(StreamKind::Audio)->duration, 10 / 30.0, 0.03);
}

// Each case breaks one setting and expects its own error code; then two cancelled runs follow. The
// folder is looked at near the end, so files left by the failing cases would be noticed as well.
TEST(AVAssetExportSession, FailuresAndCancellationTellTheTruthAndLeaveNoFile) {
    TempDir dir;
    auto source = openAsset(sharedClip());
    struct Case {
        const char* name;
        std::string url;
        const char* fileType;
        long code;
    };
    { std::ofstream(dir.file("exists.mov")) << "x"; }
    // The existing file must stay the one entry in the folder, because the count further down
    // relies on it. The path in the missing folder can't be created at all.
    const Case cases[] = {
        {"existing file", dir.file("exists.mov"), AVFileTypeQuickTimeMovie, AVErrorFileAlreadyExists},
        {"no file type", dir.file("a.mov"), "", AVErrorFileFormatNotRecognized},
        {"missing folder", dir.file("none/a.mov"), AVFileTypeQuickTimeMovie, AVErrorExportFailed},
    };
    for (const auto& c : cases) {
        auto s = AVAssetExportSession::exportSessionWithAsset(source, AVAssetExportPresetPassthrough);
        s->setOutputURL(NSURL::fileURLWithPath(c.url));
        s->setOutputFileType(c.fileType);
        EXPECT_EQ(runExport(s), AVAssetExportSessionStatusFailed) << c.name;
        ASSERT_TRUE(s->error()) << c.name;
        EXPECT_EQ(s->error()->code, c.code) << c.name;
    }
    // An unknown preset is refused when the session is made, so there is nothing to run.
    EXPECT_FALSE(AVAssetExportSession::exportSessionWithAsset(source, "NoSuchPreset"));

    // Cancelled before it starts, and half-way (from the fifth picture on).
    for (bool midway : {false, true}) {
        auto s = AVAssetExportSession::exportSessionWithAsset(source, AVAssetExportPresetHighestQuality);
        s->setOutputURL(NSURL::fileURLWithPath(dir.file("cancelled.mov")));
        s->setOutputFileType(AVFileTypeQuickTimeMovie);
        // The session holds the composition and with it the handler; a strong pointer in the
        // handler would close a circle and keep the session alive.
        std::weak_ptr<AVAssetExportSession> weak = s;
        int seen = 0;
        if (midway)
            s->setVideoComposition(
                AVVideoComposition::videoCompositionWithFrameHandler([weak, &seen](const CVPixelBufferRef&, CMTime) {
                    // The handler is called once for each picture, so cancelling on the fifth call
                    // puts the cancel in the middle of the work.
                    if (++seen == 5)
                        if (auto session = weak.lock()) session->cancelExport();
                    return CVPixelBufferRef();
                }));
        else
            s->cancelExport();
        // A session cancelled before its start must still call the completion handler, or this
        // call would never return.
        EXPECT_EQ(runExport(s), AVAssetExportSessionStatusCancelled) << midway;
        EXPECT_EQ(s->error() ? s->error()->code : 0, AVErrorOperationCancelled);
        // Exactly five: no further picture is handed out after the cancel. The early cancel sets
        // no handler, so its count stays 0.
        EXPECT_EQ(seen, midway ? 5 : 0);
        EXPECT_LT(s->progress(), 1.0f);
        // The one entry is exists.mov, written at the start.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1)
            << "neither the movie nor a temporary file";
    }
}

// A movie whose sample tables point past its end still opens, but gives no
// media: exporting it must fail, not complete with an empty movie.
TEST(AVAssetExportSession, AnExportThatWritesNoMediaFails) {
    TempDir dir;
    std::ifstream in(sharedClip(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Every chunk offset (stco: 4-byte entries, co64: 8-byte) moved far past the end.
    for (const char* box : {"stco", "co64"}) {
        const bool wide = std::string(box) == "co64";
        // The search goes through the raw bytes for the box name and does not walk the box
        // structure. Resuming 4 bytes on steps past the name just found.
        for (size_t at = bytes.find(box); at != std::string::npos; at = bytes.find(box, at + 4)) {
            // After the 4-byte name come 4 bytes of version and flags, then the 4-byte entry
            // count, so the count is at + 8 and the first entry at + 12.
            const size_t countAt = at + 8;
            if (countAt + 4 > bytes.size()) break;
            // The count is stored with its high byte first: 00 00 00 1E is 30. The casts to
            // uint8_t keep a byte of 0x80 or more from being widened as a negative number.
            const uint32_t n = (uint32_t(uint8_t(bytes[countAt])) << 24) |
                               (uint32_t(uint8_t(bytes[countAt + 1])) << 16) |
                               (uint32_t(uint8_t(bytes[countAt + 2])) << 8) | uint8_t(bytes[countAt + 3]);
            for (uint32_t i = 0; i < n; ++i) {
                const size_t e = countAt + 4 + size_t(i) * (wide ? 8 : 4);
                // The name could also turn up by chance in the media data, followed by a
                // meaningless count; this check keeps the writes inside the string.
                if (e + (wide ? 8 : 4) > bytes.size()) break;
                // A 4-byte entry becomes 0x7FF0F0F0, roughly 2 GB, far beyond this small file. The
                // leading 0x7F leaves the top bit clear, so the value is large and positive even
                // when read as signed.
                for (size_t k = 0; k < (wide ? 8u : 4u); ++k) bytes[e + k] = k == 0 ? '\x7f' : '\xf0';
            }
        }
    }
    const std::string damaged = dir.file("damaged.mov");
    std::ofstream(damaged, std::ios::binary) << bytes;
    for (const char* preset : {AVAssetExportPresetPassthrough, AVAssetExportPresetHighestQuality}) {
        auto s = AVAssetExportSession::exportSessionWithAsset(openAsset(damaged), preset);
        // Refusing to make a session for such a movie is accepted too.
        if (!s) continue;
        const std::string out =
            dir.file(std::string("out-") + (preset == AVAssetExportPresetPassthrough ? "p" : "h") + ".mov");
        s->setOutputURL(NSURL::fileURLWithPath(out));
        s->setOutputFileType(AVFileTypeQuickTimeMovie);
        const auto status = runExport(s);
        SCOPED_TRACE(preset);
        // Two outcomes pass: a completed export whose file has tracks and a duration above zero,
        // or a failed one with an error and no file. A completed export of an empty movie does
        // not.
        if (status == AVAssetExportSessionStatusCompleted) {
            // Only with media in it.
            auto written = openAsset(out);
            ASSERT_TRUE(written);
            EXPECT_FALSE(written->tracks().empty());
            EXPECT_GT(CMTimeGetSeconds(written->duration()), 0);
        } else {
            EXPECT_EQ(status, AVAssetExportSessionStatusFailed);
            ASSERT_TRUE(s->error());
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

// Puts each bad file through the same steps: opening, track loading, reader, image generator and
// export. Each step must refuse with an error or a failed status and leave no output. A sound-only
// file then shows that a readable asset without pictures is a different case.
TEST(AVAsset, DamagedAndUnsuitableInputFailsCleanly) {
    TempDir dir;
    // Truncated to half: the movie box is at the end, so nothing is readable.
    const auto& clip = sharedClip();
    std::vector<char> bytes(fs::file_size(clip));
    std::ifstream(clip, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
    // The file has its full size in memory, but the first half alone is written out.
    std::ofstream(dir.file("truncated.mov"), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
    std::ofstream(dir.file("noise.mov"), std::ios::binary) << std::string(5000, '\x5a');
    std::ofstream(dir.file("empty.mov"), std::ios::binary);
    // A 2 KB movie whose sample tables count 64 million samples.
    fs::copy_file(
        fs::path(WEMBLE_TEST_SOURCE_DIR) / "fuzz/regressions/movies/sample-tables-count-more-than-the-file-holds.mp4",
        dir.file("tables.mp4"));
    // The same tables in a movie box cut off by the end of the file.
    fs::copy_file(fs::path(WEMBLE_TEST_SOURCE_DIR) / "fuzz/regressions/movies/sample-tables-in-a-cut-off-movie-box.mp4",
                  dir.file("cut.mp4"));
    // And in a track at the top of the file, outside any movie box.
    fs::copy_file(
        fs::path(WEMBLE_TEST_SOURCE_DIR) / "fuzz/regressions/movies/sample-tables-in-a-track-outside-the-movie-box.mp4",
        dir.file("loose.mp4"));
    // The name missing.mov was never created, so it stands for a path without a file, in contrast
    // to empty.mov, which exists with no bytes.
    for (const char* name :
         {"truncated.mov", "noise.mov", "empty.mov", "missing.mov", "tables.mp4", "cut.mp4", "loose.mp4"}) {
        auto asset = openAsset(dir.file(name));
        EXPECT_FALSE(asset->isReadable()) << name;
        EXPECT_TRUE(asset->tracks().empty()) << name;
        NSErrorPtr error;
        EXPECT_EQ(asset->statusOfValueForKey("tracks", &error), AVKeyValueStatusFailed) << name;
        EXPECT_TRUE(error) << name;
        // A reader is refused at once, while the generator and the export session below are still
        // made for a bad asset and fail when they are used.
        EXPECT_FALSE(AVAssetReader::assetReaderWithAsset(asset, &error)) << name;
        auto gen = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
        EXPECT_FALSE(gen->copyCGImageAtTime(kCMTimeZero, nullptr, &error)) << name;
        auto s = AVAssetExportSession::exportSessionWithAsset(asset, AVAssetExportPresetPassthrough);
        s->setOutputURL(NSURL::fileURLWithPath(dir.file(std::string("out-") + name)));
        s->setOutputFileType(AVFileTypeQuickTimeMovie);
        EXPECT_EQ(runExport(s), AVAssetExportSessionStatusFailed) << name;
        EXPECT_FALSE(fs::exists(dir.file(std::string("out-") + name))) << name;
    }
    // Sound only: no pictures, no size.
    TestMovie recipe;
    // Written directly with the asset writer, because this file needs a sound input and no video
    // input.
    auto writer =
        AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(dir.file("sound.m4a")), AVFileTypeAppleM4A, nullptr);
    auto in = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, audioSettings());
    writer->addInput(in);
    ASSERT_TRUE(writer->startWriting());
    // The writer needs this order: start writing, start the session at a source time, append, then
    // finish. The session starts at zero, like the buffer's own time stamp.
    writer->startSessionAtSourceTime(kCMTimeZero);
    auto tone = sineTone(44100, 2, 0.5, 300);
    CMSampleBufferRef sbuf;
    // The tone is interleaved stereo, so the number of frames is half the number of values: half a
    // second is 22050 frames in 44100 values.
    CMSampleBufferCreateWithAudioData(CMAudioFormatDescriptionCreate(CMAudioMakeLinearPCMDescription(44100, 2, true)),
                                      tone.data(), int64_t(tone.size() / 2), kCMTimeZero, &sbuf);
    ASSERT_TRUE(in->appendSampleBuffer(sbuf));
    auto done = dispatch_semaphore_create(0);
    writer->finishWritingWithCompletionHandler([&] { dispatch_semaphore_signal(done); });
    // The file is opened after the writer has reported its end, since it isn't complete before
    // that.
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    auto sound = openAsset(dir.file("sound.m4a"));
    EXPECT_TRUE(sound->isReadable());
    EXPECT_TRUE(sound->tracksWithMediaType(AVMediaTypeVideo).empty());
    EXPECT_NEAR(CMTimeGetSeconds(sound->duration()), 0.5, 0.03);
    NSErrorPtr error;
    // The asset is readable, yet there is no video track to take a picture from.
    EXPECT_FALSE(
        AVAssetImageGenerator::assetImageGeneratorWithAsset(sound)->copyCGImageAtTime(kCMTimeZero, nullptr, &error));
}

// The sample clip is Cinepak in AVI: QuickTime can hold its samples as they
// are, MPEG-4 cannot, so pass-through to MPEG-4 fails cleanly and a
// re-encode succeeds.
TEST(AVAsset, RealClipDecodesRemuxesAndReencodes) {
    WEMBLE_REQUIRE_PHOTOS("tree.avi");
    std::string path = wembletest::photoPath("tree.avi");
    auto asset = openAsset(path);
    ASSERT_TRUE(asset->isReadable());
    auto track = asset->tracksWithMediaType(AVMediaTypeVideo).at(0);
    EXPECT_GT(track->naturalSize().width, 0);
    EXPECT_NEAR(track->nominalFrameRate(), 15.0f, 0.01f);
    auto gen = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
    CMTime mid = CMTimeMultiplyByFloat64(asset->duration(), 0.5);
    CMTime actual;
    auto image = gen->copyCGImageAtTime(mid, &actual, nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(CGImageGetWidth(image), size_t(track->naturalSize().width));
    // The picture shown at a moment began at or before it, so the actual time may not lie after
    // the one asked for.
    EXPECT_LE(CMTimeCompare(actual, mid), 0);

    // The clip's frames come at irregular times: count those of the first second.
    size_t firstSecond = 0;
    // Each comparison adds 0 or 1, so this counts the packets stamped before one second.
    for (const auto& p : readPackets(path, 0)) firstSecond += p.time < 1.0;
    // With a single packet the comparison of counts at the end would say little.
    ASSERT_GT(firstSecond, 1u);

    TempDir dir;
    struct Case {
        const char* preset;
        const char* fileType;
        const char* name;
        AVAssetExportSessionStatus status;
    };
    // The same source and the same first second go through three pairs of preset and file type;
    // the middle one is the pair that has to be refused.
    for (const Case& c :
         {Case{AVAssetExportPresetPassthrough, AVFileTypeQuickTimeMovie, "copy.mov",
               AVAssetExportSessionStatusCompleted},
          Case{AVAssetExportPresetPassthrough, AVFileTypeMPEG4, "copy.mp4", AVAssetExportSessionStatusFailed},
          Case{AVAssetExportPresetHighestQuality, AVFileTypeMPEG4, "h264.mp4", AVAssetExportSessionStatusCompleted}}) {
        auto s = AVAssetExportSession::exportSessionWithAsset(asset, c.preset);
        s->setOutputURL(NSURL::fileURLWithPath(dir.file(c.name)));
        s->setOutputFileType(c.fileType);
        s->setTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1)));
        ASSERT_EQ(runExport(s), c.status) << c.name;
        if (c.status == AVAssetExportSessionStatusFailed) {
            EXPECT_EQ(s->error()->code, AVErrorInvalidSourceMedia);
            EXPECT_FALSE(fs::exists(dir.file(c.name)));
            continue;
        }
        auto info = probeMedia(dir.file(c.name));
        ASSERT_TRUE(info) << c.name;
        // The codec's name tells the two ways apart: a copy keeps the source's codec, a re-encode
        // gives H.264.
        EXPECT_EQ(info->firstOf(StreamKind::Video)->codecName,
                  c.preset == AVAssetExportPresetPassthrough ? "cinepak" : "h264");
        // Both exports must hold as many pictures as the source has in that second. A re-encode
        // that evened out the irregular times by repeating or dropping frames would fail here.
        EXPECT_EQ(readPackets(dir.file(c.name), info->firstOf(StreamKind::Video)->index).size(), firstSecond) << c.name;
    }
}

TEST(AVVideoComposition, AppliedToStillsPlaybackPicturesAndReencodedExports) {
    // Inverts every picture.
    auto invert = AVVideoComposition::videoCompositionWithFrameHandler([](const CVPixelBufferRef& src, CMTime) {
        CVPixelBufferRef out;
        CVPixelBufferCreate(CVPixelBufferGetWidth(src), CVPixelBufferGetHeight(src), kCVPixelFormatType_32BGRA, nullptr,
                            &out);
        CVPixelBufferLockBaseAddress(src, kCVPixelBufferLock_ReadOnly);
        CVPixelBufferLockBaseAddress(out, 0);
        for (size_t y = 0; y < CVPixelBufferGetHeight(src); ++y) {
            // Source and result may pad their rows differently, so each row address is worked out
            // with the buffer's own stride.
            auto* s = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(src)) + y * CVPixelBufferGetBytesPerRow(src);
            auto* d = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(out)) + y * CVPixelBufferGetBytesPerRow(out);
            // Here x counts bytes, four to a pixel. Bytes 0 to 2 are inverted (200 becomes 55),
            // and byte 3, alpha, is set to 255 so that the picture stays opaque.
            for (size_t x = 0; x < CVPixelBufferGetWidth(src) * 4; ++x) d[x] = x % 4 == 3 ? 255 : uint8_t(255 - s[x]);
        }
        CVPixelBufferUnlockBaseAddress(out, 0);
        CVPixelBufferUnlockBaseAddress(src, kCVPixelBufferLock_ReadOnly);
        return out;
    });
    // Does the same to a drawn reference. The vector is taken by value, so the caller's frame is
    // not changed.
    auto inverted = [](std::vector<uint8_t> px) {
        for (size_t i = 0; i < px.size(); ++i)
            if (i % 4 != 3) px[i] = uint8_t(255 - px[i]);
        return px;
    };
    auto asset = openAsset(sharedClip());
    auto gen = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
    gen->setVideoComposition(invert);
    // The still has to pass through the composition: 4/30 s must give the inverted frame 4, not
    // the stored one.
    auto image = gen->copyCGImageAtTime(CMTimeMake(4, 30), nullptr, nullptr);
    ASSERT_TRUE(image);
    EXPECT_LT(imageDifference(image, inverted(drawTestFrame(160, 120, 4))), 6.0);

    auto item = AVPlayerItem::playerItemWithAsset(asset);
    item->setVideoComposition(invert);
    // The player item takes its pictures by another call, so the composition is checked there
    // separately, on frame 9.
    auto px = item->copyPixelBufferAtTime(CMTimeMake(9, 30));
    ASSERT_TRUE(px);
    CVPixelBufferLockBaseAddress(px, kCVPixelBufferLock_ReadOnly);
    EXPECT_LT(
        frameDifference(static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(px)),
                        inverted(drawTestFrame(160, 120, 9)).data(), 160, 120, CVPixelBufferGetBytesPerRow(px), 640),
        6.0);
    CVPixelBufferUnlockBaseAddress(px, kCVPixelBufferLock_ReadOnly);

    TempDir dir;
    auto reencode = AVAssetExportSession::exportSessionWithAsset(asset, AVAssetExportPresetHighestQuality);
    reencode->setVideoComposition(invert);
    reencode->setOutputURL(NSURL::fileURLWithPath(dir.file("inverted.mov")));
    reencode->setOutputFileType(AVFileTypeQuickTimeMovie);
    ASSERT_EQ(runExport(reencode), AVAssetExportSessionStatusCompleted);
    auto dec = VideoDecoder::open(dir.file("inverted.mov"), -1);
    auto first = dec->next();
    ASSERT_TRUE(first);
    EXPECT_LT(frameDifference(*first, inverted(drawTestFrame(160, 120, 0))), 6.0);

    auto passthrough = AVAssetExportSession::exportSessionWithAsset(asset, AVAssetExportPresetPassthrough);
    passthrough->setVideoComposition(invert);
    passthrough->setOutputURL(NSURL::fileURLWithPath(dir.file("copy.mov")));
    passthrough->setOutputFileType(AVFileTypeQuickTimeMovie);
    // Passthrough copies the compressed pictures and has no decoded one to give to the handler. It
    // must refuse the composition instead of writing a movie without the effect.
    EXPECT_EQ(runExport(passthrough), AVAssetExportSessionStatusFailed);
    EXPECT_EQ(passthrough->error()->code, AVErrorInvalidVideoComposition);
    EXPECT_FALSE(fs::exists(dir.file("copy.mov")));
}

// Tolerances choose between the key frame before a time and the exact frame:
// the defaults take the key frame (nothing after it decoded), zero or a
// tolerance short of the key frame give the frame itself.
TEST(AVAssetImageGenerator, TolerancesThatReachAKeyFrameGiveIt) {
    TempDir dir;
    TestMovie recipe;
    recipe.keyFrameInterval = 10;
    ASSERT_EQ(writeTestMovie(dir.file("gop.mov"), recipe).status, AVAssetWriterStatusCompleted);
    auto asset = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(dir.file("gop.mov")));
    // The request is for frame 14, with key frames at 0, 10 and 20. Frame 10 lies four frames
    // back: a tolerance of 5/30 reaches it, and one of 3/30 stops at frame 11 and so must give
    // frame 14 itself. An unlimited tolerance after the time must not lead to frame 20.
    struct Case {
        CMTime before, after;
        int expected;
    } cases[] = {
        {kCMTimePositiveInfinity, kCMTimePositiveInfinity, 10},
        {CMTimeMake(5, 30), kCMTimePositiveInfinity, 10},
        {CMTimeMake(3, 30), kCMTimePositiveInfinity, 14},
        {kCMTimeZero, kCMTimeZero, 14},
    };
    for (const auto& c : cases) {
        // A new generator for each case, so that no decoding position is carried over from the one
        // before.
        auto gen = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
        gen->setRequestedTimeToleranceBefore(c.before);
        gen->setRequestedTimeToleranceAfter(c.after);
        // Starts out invalid, so a call that leaves it unset fails the check of the time below.
        CMTime actual = kCMTimeInvalid;
        auto image = gen->copyCGImageAtTime(CMTimeMake(14, 30), &actual, nullptr);
        ASSERT_TRUE(image);
        EXPECT_NEAR(CMTimeGetSeconds(actual), c.expected / 30.0, 1e-3);
        EXPECT_LT(imageDifference(image, drawTestFrame(160, 120, c.expected)), 8.0) << c.expected;
        // The same generator then goes on exactly to a later frame.
        gen->setRequestedTimeToleranceBefore(kCMTimeZero);
        gen->setRequestedTimeToleranceAfter(kCMTimeZero);
        // The new tolerances must apply to the next request, whether the generator last stood on
        // frame 10 or on frame 14.
        auto later = gen->copyCGImageAtTime(CMTimeMake(17, 30), nullptr, nullptr);
        ASSERT_TRUE(later);
        EXPECT_LT(imageDifference(later, drawTestFrame(160, 120, 17)), 8.0);
    }
}
