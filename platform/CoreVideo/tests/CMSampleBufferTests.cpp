/*
 * Builds samples from pixel buffers and PCM data, then reads them back to fix what the getters
 * must answer. Image samples wrap a CVPixelBuffer plus a timing struct, and come either ready or
 * with a callback that fills the pixels when the image is first asked for. Audio samples take
 * frames and derive their duration from the frame count and the rate in the format description.
 * Retimed copies are compared with their source to show that pixels are shared while timing is
 * not.
 */
#include <CoreMedia/CoreMedia.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(CMSampleBuffer, VideoSampleCarriesBufferTimingAndAttachments) {
    CVPixelBufferRef pb;
    ASSERT_EQ(CVPixelBufferCreate(6, 4, kCVPixelFormatType_32BGRA, nullptr, &pb), kCVReturnSuccess);
    // The order is duration, presentation time, decode time. The decode time is left invalid and
    // must come back invalid, not filled in from the presentation time.
    CMSampleTimingInfo timing{CMTimeMake(1, 30), CMTimeMake(7, 30), kCMTimeInvalid};
    CMSampleBufferRef s;
    ASSERT_EQ(CMSampleBufferCreateReadyWithImageBuffer(pb, nullptr, timing, &s), noErr);
    EXPECT_EQ(CMSampleBufferGetImageBuffer(s), pb);  // same buffer, not a copy
    EXPECT_EQ(CMSampleBufferGetPresentationTimeStamp(s), CMTimeMake(7, 30));
    EXPECT_EQ(CMSampleBufferGetDuration(s), CMTimeMake(1, 30));
    EXPECT_TRUE(CMTIME_IS_INVALID(CMSampleBufferGetDecodeTimeStamp(s)));
    EXPECT_EQ(CMSampleBufferGetNumSamples(s), 1);
    auto fmt = CMSampleBufferGetFormatDescription(s);
    EXPECT_EQ(CMFormatDescriptionGetMediaType(fmt), kCMMediaType_Video);
    EXPECT_EQ(CMFormatDescriptionGetMediaSubType(fmt), kCVPixelFormatType_32BGRA);
    EXPECT_EQ(CMVideoFormatDescriptionGetDimensions(fmt).width, 6);
    // Asking a video description for its audio layout answers null, so the result must be checked
    // before use.
    EXPECT_EQ(CMAudioFormatDescriptionGetStreamBasicDescription(fmt), nullptr);

    // A key that was never set yields an empty optional, which is why the read after the set goes
    // through value_or.
    EXPECT_FALSE(CMGetAttachment(s, kCMSampleBufferAttachmentKey_DroppedFrameReason));
    CMSetAttachment(s, kCMSampleBufferAttachmentKey_DroppedFrameReason, kCMSampleBufferDroppedFrameReason_FrameWasLate);
    EXPECT_EQ(CMGetAttachment(s, kCMSampleBufferAttachmentKey_DroppedFrameReason).value_or(""), "FrameWasLate");

    CMSampleBufferRef copy;
    // Retiming moves the copy from 7/30 to 9/30 and leaves the source at 7/30. Both point at one
    // pixel buffer, so a write to the pixels through either is seen by both.
    ASSERT_EQ(CMSampleBufferCreateCopyWithNewTiming(s, {CMTimeMake(1, 30), CMTimeMake(9, 30), kCMTimeInvalid}, &copy),
              noErr);
    EXPECT_EQ(CMSampleBufferGetImageBuffer(copy), pb);
    EXPECT_EQ(CMSampleBufferGetPresentationTimeStamp(copy), CMTimeMake(9, 30));
    EXPECT_EQ(CMSampleBufferGetPresentationTimeStamp(s), CMTimeMake(7, 30));

    CMSampleBufferRef none;
    // A failed creation leaves the output null, and a null sample answers an invalid time.
    EXPECT_NE(CMSampleBufferCreateReadyWithImageBuffer(nullptr, nullptr, timing, &none), noErr);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(CMTIME_IS_INVALID(CMSampleBufferGetPresentationTimeStamp(nullptr)));
}

TEST(CMSampleBuffer, PixelsMadeWhenFirstNeededAndOnlyOnce) {
    CVPixelBufferRef pb;
    ASSERT_EQ(CVPixelBufferCreate(2, 2, kCVPixelFormatType_32BGRA, nullptr, &pb), kCVReturnSuccess);
    CMSampleTimingInfo timing{CMTimeMake(1, 30), CMTimeMake(7, 30), kCMTimeInvalid};
    int made = 0;
    // Captures the counter and the buffer by reference, so both must outlive every sample that can
    // still call it. The returned status tells the sample whether the pixels were made.
    auto paint = [&] {
        ++made;
        std::memset(CVPixelBufferGetBaseAddress(pb), 0x7F, CVPixelBufferGetDataSize(pb));
        return noErr;
    };
    CMSampleBufferRef s;
    // The false argument marks the pixels as not made yet; creation stores the callback without
    // running it.
    ASSERT_EQ(CMSampleBufferCreateForImageBuffer(pb, false, paint, nullptr, timing, &s), noErr);
    // Size and timing need no pixels: a sample nobody reads is never painted.
    EXPECT_EQ(CMVideoFormatDescriptionGetDimensions(CMSampleBufferGetFormatDescription(s)).width, 2);
    EXPECT_EQ(CMSampleBufferGetPresentationTimeStamp(s), CMTimeMake(7, 30));
    // Asking whether the data is ready must not itself trigger painting, so the counter is still 0
    // afterwards.
    EXPECT_FALSE(CMSampleBufferDataIsReady(s));
    EXPECT_EQ(made, 0);
    // The first reader gets the painted buffer; later readers and copies get it as it is.
    ASSERT_EQ(CMSampleBufferGetImageBuffer(s), pb);
    EXPECT_EQ(static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(pb))[0], 0x7F);
    CMSampleBufferRef copy;
    // The copy is taken after the first read, so it finds painted pixels. Neither reading it nor
    // the explicit make-ready call may raise the counter above 1.
    ASSERT_EQ(CMSampleBufferCreateCopyWithNewTiming(s, timing, &copy), noErr);
    EXPECT_EQ(CMSampleBufferGetImageBuffer(copy), pb);
    EXPECT_EQ(CMSampleBufferMakeDataReady(s), noErr);
    EXPECT_TRUE(CMSampleBufferDataIsReady(s));
    EXPECT_EQ(made, 1);

    // Pixels that cannot be made are not handed out as if they were.
    CMSampleBufferRef failing;
    // Creation succeeds because the callback has not run yet. Its error surfaces at the first
    // read, as a null image, and the sample stays not ready.
    ASSERT_EQ(CMSampleBufferCreateForImageBuffer(
                  pb, false, [] { return kCMSampleBufferError_BufferNotReady; }, nullptr, timing, &failing),
              noErr);
    EXPECT_EQ(CMSampleBufferGetImageBuffer(failing), nullptr);
    EXPECT_FALSE(CMSampleBufferDataIsReady(failing));
    // Copying needs the pixels too, so it fails when they cannot be made.
    EXPECT_NE(CMSampleBufferCreateCopyWithNewTiming(failing, timing, &copy), noErr);
    // Not ready and without a callback, a sample could never become ready, so creation refuses the
    // combination.
    EXPECT_NE(CMSampleBufferCreateForImageBuffer(pb, false, nullptr, nullptr, timing, &failing), noErr);
}

TEST(CMSampleBuffer, AudioSampleCopiesFramesAndDerivesDuration) {
    auto desc = CMAudioFormatDescriptionCreate(CMAudioMakeLinearPCMDescription(44100, 2, false));
    ASSERT_NE(desc, nullptr);
    std::vector<int16_t> pcm = {1, -1, 2, -2, 3, -3};  // 3 stereo frames
    CMSampleBufferRef s;
    // The count is in frames, not in int16_t values: 3 frames × 2 channels × 2 bytes give the 12
    // bytes expected below.
    ASSERT_EQ(CMSampleBufferCreateWithAudioData(desc, pcm.data(), 3, CMTimeMake(441, 44100), &s), noErr);
    pcm[0] = 99;  // the sample holds its own copy
    size_t len = 0;
    const uint8_t* bytes = CMSampleBufferGetAudioBytes(s, &len);
    ASSERT_EQ(len, 12u);
    int16_t first;
    // Copying the bytes out avoids assuming that the byte pointer is aligned for int16_t.
    std::memcpy(&first, bytes, 2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(CMSampleBufferGetNumSamples(s), 3);
    EXPECT_EQ(CMSampleBufferGetImageBuffer(s), nullptr);
    // 3 frames at 44100 Hz last 3/44100 s; the start time of 441/44100 plays no part in it.
    EXPECT_EQ(CMSampleBufferGetDuration(s), CMTimeMake(3, 44100));
    EXPECT_EQ(
        CMAudioFormatDescriptionGetStreamBasicDescription(CMSampleBufferGetFormatDescription(s))->mChannelsPerFrame,
        2u);

    // Float audio at a fractional rate still gets a usable duration.
    auto fdesc = CMAudioFormatDescriptionCreate(CMAudioMakeLinearPCMDescription(22050.5, 1, true));
    std::vector<float> mono(100, 0.25f);
    // A rate of 22050.5 cannot be an integer timescale, so the duration is compared in seconds,
    // about 0.004535, within a microsecond.
    ASSERT_EQ(CMSampleBufferCreateWithAudioData(fdesc, mono.data(), 100, kCMTimeZero, &s), noErr);
    EXPECT_NEAR(CMTimeGetSeconds(CMSampleBufferGetDuration(s)), 100 / 22050.5, 1e-6);

    // A zero rate would leave no way to turn frames into time, so it is rejected when the
    // description is made; a missing description is rejected when the sample is made.
    AudioStreamBasicDescription bad = CMAudioMakeLinearPCMDescription(0, 2, true);
    EXPECT_EQ(CMAudioFormatDescriptionCreate(bad), nullptr);
    EXPECT_NE(CMSampleBufferCreateWithAudioData(nullptr, pcm.data(), 3, kCMTimeZero, &s), noErr);
}

}  // namespace
