#include "ImageFixer.h"
#include "MQVideoAbstractFilterWrapper.h"
#include "MQVideoBuffer.h"

#include <CoreImage/CIContext.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIDevice.h>
#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include <cstring>
#include <vector>

namespace {

CIImageRef solid(double r, double g, double b, double w, double h) {
    return CIImage::imageWithColor(CIColor(r, g, b, 1))->imageByCroppingToRect(CGRectMake(0, 0, w, h));
}

std::vector<uint8_t> renderRGBA(const CIImageRef& image) {
    const CGRect e = image->extent();
    std::vector<uint8_t> out(size_t(e.size.width * e.size.height * 4));
    CIContext::context()->render(image, out.data(), ptrdiff_t(e.size.width * 4), e, kCIFormatRGBA8);
    return out;
}

TEST(FrameRing, EmptyAndWrappingIndexes) {
    auto ring = MQVideoBuffer::initWithType(1, 15, 10, 8, 4, {4, 4});
    EXPECT_EQ(ring->maxFrames(), 0);
    EXPECT_FALSE(ring->readyForPhoto());
    EXPECT_EQ(ring->startIndex(), 0);
    EXPECT_EQ(ring->retrieveCurrentFrame(), nullptr);

    std::vector<MQVideoBufferFrameRef> made;
    for (int i = 0; i < 150; ++i) made.push_back(ring->retrieveNextFrame());
    EXPECT_EQ(ring->startIndex(), 0);
    EXPECT_EQ(ring->frameAtIndex(0), made[0]);
    EXPECT_EQ(ring->retrieveNextFrame(), made[0]);  // 151st frame reuses slot 0
    EXPECT_EQ(ring->startIndex(), 1);
    EXPECT_EQ(ring->frameAtIndex(0), made[1]);
    EXPECT_EQ(ring->frameAtIndex(149), made[0]);
    EXPECT_EQ(ring->maxFrames(), 150);
    EXPECT_EQ(ring->imageData().size(), 150u);
    EXPECT_EQ(ring->retrievePreviousFrame(), made[149]);
}

TEST(FrameRing, TrimResetAndZeroLength) {
    auto ring = MQVideoBuffer::initWithType(1, 15, 1, 8, 4, {4, 4});
    ring->retrieveNextFrame();
    auto second = ring->retrieveNextFrame();
    ring->trimFramesCurrentlyInProgressFromRecording();
    EXPECT_EQ(ring->lastFrame(), -1);
    for (int i = 0; i < 11; ++i) ring->retrieveNextFrame();
    ring->trimFramesCurrentlyInProgressFromRecording();
    EXPECT_EQ(ring->maxFrames(), 9);

    auto first = ring->frameAtFormattedIndex(0);
    ring->reset();
    EXPECT_EQ(ring->retrieveNextFrame(), first);
    EXPECT_EQ(ring->retrieveNextFrame(), second);

    auto endless = MQVideoBuffer::initWithType(1, 15, 0, 8, 4, {4, 4});
    for (int i = 0; i < 5; ++i) endless->retrieveNextFrame();
    EXPECT_EQ(endless->imageData().size(), 5u);
    EXPECT_EQ(endless->currentFrameIndex(), 4);
}

TEST(FrameRing, FrameTypesAndImportSizes) {
    EXPECT_EQ(MQVideoBufferFrame::frameOfType(2, {4, 4}, 8, 4), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<MQVideoCIImageBufferFrame>(MQVideoBufferFrame::frameOfType(1, {4, 4}, 8, 4)),
              nullptr);

    struct Case {
        double w, h, m, W, H;
    };
    // 310 × 206 to 750 × 498: 498 / 206 × 206 comes out a hair under 498, which must not move the
    // cut a row off the picture.
    for (Case c : {Case{1001, 1001, 1001, 1000, 1000}, Case{300, 200, 100, 100, 66}, Case{310, 206, 750, 750, 498}}) {
        auto frame = MQVideoBufferFrame::CVFrameFromCIImage(solid(1, 0, 0, c.w, c.h), c.m);
        ASSERT_NE(frame, nullptr);
        IplImage* image = frame->frameAsImageCV();
        EXPECT_EQ(image->width, int(c.W));
        EXPECT_EQ(image->height, int(c.H));
        // The picture is red and centred: the four corners are alike (a scaled picture's edge pixels
        // are partly covered) and none lies outside it.
        const auto* first = reinterpret_cast<const uint8_t*>(image->imageData);
        EXPECT_EQ(first[0], 0);  // B
        EXPECT_GT(first[3], 0);  // A
        for (int y : {0, image->height - 1})
            for (int x : {0, image->width - 1}) {
                const auto* p = reinterpret_cast<const uint8_t*>(image->imageData + y * image->widthStep + x * 4);
                EXPECT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>(first, first + 4))
                    << c.w << " at " << x << "," << y;
            }
    }
}

TEST(FrameRing, ReleaseSparesCaptureTargetsAndBorrowedImagesStayValid) {
    auto ring = MQVideoBuffer::initWithType(0, 2, 1, 8, 4, {8, 6});
    auto kept = ring->retrieveNextFrame();
    auto freed = ring->retrieveNextFrame();
    auto keptIpl = std::static_pointer_cast<MQVideoIplImageBufferFrame>(kept);
    auto freedIpl = std::static_pointer_cast<MQVideoIplImageBufferFrame>(freed);
    keptIpl->frameAsImageCV();
    IplImage* pixels = freedIpl->frameAsImageCV();
    std::memset(pixels->imageData, 200, size_t(pixels->imageSize));
    kept->setDoNotRelease(true);

    auto borrowed = freedIpl->ciImage();  // a render still reads this after the ring frees it
    ring->releaseImages();
    EXPECT_TRUE(keptIpl->holdsImage());
    EXPECT_FALSE(freedIpl->holdsImage());
    EXPECT_EQ(renderRGBA(borrowed)[0], 200);
    EXPECT_NE(freedIpl->frameAsImageCV(), nullptr);  // made again on demand
}

TEST(FrameRing, ResolutionRedescribesStorageAndCopyKeepsFields) {
    auto frame = MQVideoIplImageBufferFrame::initWithSize({16, 8}, 8, 4);
    frame->changeToResolution({8, 8});  // no image yet: ignored
    IplImage* image = frame->frameAsImageCV();
    char* bytes = image->imageData;
    frame->changeToResolution({8, 16});
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->height, 16);
    EXPECT_EQ(image->imageData, bytes);
    frame->changeToResolution({32, 32});  // larger than the storage: ignored
    EXPECT_EQ(image->width, 8);

    frame->setNeedsFlip(true);
    frame->setOrientation(3);
    std::memset(bytes, 7, 8 * 16 * 4);
    auto copy = frame->copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->needsFlip());
    EXPECT_EQ(copy->orientation(), 3);
    EXPECT_NE(copy->frameAsImageCV()->imageData, bytes);
    EXPECT_EQ(copy->frameAsImageCV()->imageData[5], 7);
}

TEST(FrameRing, FlippedFramesKeepTheirExtent) {
    auto frame = MQVideoBufferFrame::bufferFrameWithImageCI(
        solid(1, 0, 0, 4, 4)
            ->imageByCompositingOverImage(solid(0, 0, 1, 4, 8)));  // red over the lower half, blue above
    frame->setNeedsFlip(true);
    auto flipped = std::static_pointer_cast<MQVideoCIImageBufferFrame>(frame)->flippedAppropiately();
    EXPECT_EQ(flipped->extent().size.height, 8);
    EXPECT_EQ(flipped->extent().origin.y, 0);
    auto a = renderRGBA(frame->frameAsImageCI()), b = renderRGBA(flipped);
    // Row 0 of one is the last row of the other.
    EXPECT_EQ(a[0], b[(7 * 4) * 4]);
    EXPECT_NE(a[0], b[0]);
}

TEST(FilterWrapper, RecordingLendsRingSlots) {
    IplImage* header = cvCreateImageHeader(cvSize(8, 6), IPL_DEPTH_8U, 4);
    MQVideoBufferFilter filter(header, 15, 1);
    cvReleaseImageHeader(&header);
    EXPECT_EQ(filter.liveVideoBuffer(), filter.recordingVideoBuffer());
    EXPECT_EQ(filter.customBGRAFrameBufferForSize(8, 6), nullptr);  // not recording

    auto device = UIDevice::currentDevice();
    device->setOrientation(UIDeviceOrientationLandscapeLeft);  // heard through its notification
    EXPECT_EQ(filter.startOrientation(), 3);
    device->setOrientation(UIDeviceOrientationFaceUp);  // lying flat keeps the last one
    EXPECT_EQ(filter.startOrientation(), 3);
    filter.setNeedsFlip(true);
    filter.startRecording();
    device->setOrientation(UIDeviceOrientationPortrait);  // fixed during a recording
    IplImage* first = filter.customBGRAFrameBufferForSize(10, 6);
    ASSERT_NE(first, nullptr);
    auto firstFrame = filter.activeFrame();
    IplImage* second = filter.customBGRAFrameBufferForSize(10, 6);
    EXPECT_NE(first, second);
    EXPECT_FALSE(firstFrame->doNotRelease());
    EXPECT_TRUE(filter.activeFrame()->doNotRelease());
    EXPECT_EQ(filter.activeFrame()->orientation(), 3);
    EXPECT_TRUE(filter.activeFrame()->needsFlip());
    EXPECT_EQ(filter.resolution().width, 10);
    // A lent slot's pixels outlive the ring letting its pictures go while a reader holds them.
    auto owner = filter.ownerOfLentFrameBuffer(second);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner.get(), static_cast<const void*>(second));
    EXPECT_FALSE(filter.ownerOfLentFrameBuffer(first)) << "not the slot lent last";
    // The lent slot keeps the source enlargement of the camera frame written into it.
    filter.setSourceEnlargementOfLentFrameBuffer(second, 2.5);
    filter.setSourceEnlargementOfLentFrameBuffer(first, 4);
    EXPECT_EQ(filter.activeFrame()->sourceEnlargement(), 2.5);
    EXPECT_EQ(firstFrame->sourceEnlargement(), 1) << "not the slot lent last";
    IplImage* third = filter.customBGRAFrameBufferForSize(10, 6);
    filter.recordingVideoBuffer()->releaseImages();
    EXPECT_EQ(owner.use_count(), 1) << "the ring let go; the reader's owner keeps the pixels";
    EXPECT_EQ(static_cast<const IplImage*>(owner.get())->width, 10);
    EXPECT_TRUE(filter.ownerOfLentFrameBuffer(third)) << "the slot the camera may still write is kept";
    owner.reset();
    for (int i = 0; i < 2; ++i) filter.customBGRAFrameBufferForSize(10, 6);
    filter.stopRecording();
    EXPECT_EQ(filter.recordingVideoBuffer()->preProcessedVideoBuffer()->maxFrames(), 3);
    // Not recording, the filter follows the device again.
    EXPECT_EQ(filter.startOrientation(), 3);
    device->setOrientation(UIDeviceOrientationLandscapeRight);
    EXPECT_EQ(filter.startOrientation(), 4);

    // A filter with no recording length only draws: no ring, it does not hear the device turn,
    // and a recording lends no targets.
    header = cvCreateImageHeader(cvSize(8, 6), IPL_DEPTH_8U, 4);
    MQVideoBufferFilter drawer(header, 15, 0);
    cvReleaseImageHeader(&header);
    EXPECT_FALSE(drawer.liveVideoBuffer() || drawer.recordingVideoBuffer());
    device->setOrientation(UIDeviceOrientationLandscapeLeft);
    EXPECT_EQ(drawer.deviceOrientation(), 0) << "not heard";
    drawer.startRecording();
    EXPECT_EQ(drawer.customBGRAFrameBufferForSize(8, 6), nullptr);
    drawer.stopRecordingAfter(1);
    EXPECT_EQ(filter.startOrientation(), 3) << "the recording filter still hears it";
    device->setOrientation(UIDeviceOrientationPortrait);
}

// A recording holds one entry per frame period of capture time: a frame that comes late
// is preceded by the previous frame for the periods it missed, one ahead of the rate is not
// recorded, and the end of a hold is made up by the newest frame. A slot holding a repeated
// frame gets its own frame when it is written again, so no later frame changes an earlier one.
TEST(FilterWrapper, TimedRecordingHoldsOneEntryPerFramePeriod) {
    IplImage* header = cvCreateImageHeader(cvSize(4, 2), IPL_DEPTH_8U, 4);
    MQVideoBufferFilter filter(header, 10, 2);  // 10 entries a second, 20 slots
    cvReleaseImageHeader(&header);
    const auto& ring = filter.recordingVideoBuffer()->preProcessedVideoBuffer();
    // Each lent frame is filled with its own value, as the camera writes it.
    auto write = [&](double t, uint8_t value) {
        IplImage* image = filter.customBGRAFrameBufferForSizeAtTime(4, 2, t);
        if (image) std::memset(image->imageData, value, size_t(image->imageSize));
        return image != nullptr;
    };
    auto values = [&] {
        std::vector<int> out;
        for (int64_t k = 0; k < ring->maxFrames(); ++k)
            out.push_back(uint8_t(ring->frameAtIndex(k)->frameAsImageCV()->imageData[0]));
        return out;
    };

    // Capture times are on the process's media clock; the press is at 100 s.
    ProcessClock::useManualClock(100.0);
    filter.startRecording();
    EXPECT_FALSE(write(99.8, 8));  // filmed before the press, processed late
    EXPECT_TRUE(write(100.0, 1));
    EXPECT_TRUE(write(100.1, 2));
    EXPECT_TRUE(write(100.42, 3));   // 0.32 s late: entry 4, after two repeats of 2
    EXPECT_FALSE(write(100.44, 9));  // ahead of the rate: drawn, not recorded
    EXPECT_TRUE(write(100.5, 4));
    EXPECT_EQ(values(), (std::vector<int>{1, 2, 2, 2, 3, 4}));
    // A 1.2 s hold: the two frames in progress go, the newest complete one fills up to 12 entries.
    filter.stopRecordingAfter(1.2);
    EXPECT_EQ(values(), (std::vector<int>{1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));

    // The next recording writes every slot anew; none of its frames shows through another.
    ProcessClock::advance(100);
    filter.startRecording();
    for (int k = 0; k < 12; ++k) ASSERT_TRUE(write(200.0 + k * 0.1, uint8_t(10 + k)));
    const auto second = values();
    for (int k = 0; k < 12; ++k) EXPECT_EQ(second[size_t(k)], 10 + k) << k;
    // A hold shorter than the frames recorded keeps the hold's length (0.5 s: 5 entries).
    filter.stopRecordingAfter(0.5);
    EXPECT_EQ(values(), (std::vector<int>{10, 11, 12, 13, 14}));

    // A hold longer than the ring keeps the ring's length.
    ProcessClock::advance(100);
    filter.startRecording();
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(write(300.0 + k * 0.1, uint8_t(30 + k)));
    filter.stopRecordingAfter(5);
    EXPECT_EQ(ring->maxFrames(), 20);

    // Begun with the frame on screen at the press (filmed at 399.7 s, the press at 400 s): that frame
    // opens the recording, a frame filmed before it is not recorded, and the camera's frames after
    // it (filmed before the press too, still on their way to the screen) follow at their times.
    ProcessClock::advance(100);
    auto shown = MQVideoIplImageBufferFrame::initWithSize({4, 2}, IPL_DEPTH_8U, 4);
    std::memset(shown->frameAsImageCV()->imageData, 50, size_t(shown->frameAsImageCV()->imageSize));
    filter.startRecording({{shown, 399.7}});
    EXPECT_FALSE(write(399.6, 8));
    EXPECT_TRUE(write(399.8, 51));
    EXPECT_TRUE(write(400.1, 52));
    EXPECT_EQ(values(), (std::vector<int>{50, 51, 51, 51, 52}));
    filter.stopRecordingAfter(0.8);
    EXPECT_EQ(values(), (std::vector<int>{50, 51, 51, 51, 51, 51, 51, 51}));
    EXPECT_EQ(shown->frameAsImageCV()->imageData[0], 50) << "the recording keeps a copy: the press's frame is its own";

    // Begun with the pictures shown from the press on (filmed at 499.7 s and 500 s, the press handled
    // late): each is at its time, the first standing for the entries between them; a camera frame
    // filmed between them comes too late, and the camera's next one follows the last.
    ProcessClock::advance(100);
    auto later = MQVideoIplImageBufferFrame::initWithSize({4, 2}, IPL_DEPTH_8U, 4);
    std::memset(later->frameAsImageCV()->imageData, 60, size_t(later->frameAsImageCV()->imageSize));
    filter.startRecording({{shown, 499.7}, {later, 500.0}});
    EXPECT_EQ(values(), (std::vector<int>{50, 50, 50, 60}));
    EXPECT_FALSE(write(499.9, 9));
    EXPECT_TRUE(write(500.1, 61));
    EXPECT_EQ(values(), (std::vector<int>{50, 50, 50, 60, 61}));
    filter.stopRecording();
    ProcessClock::useSystemClock();
}

TEST(FilterWrapper, ObservesTheDeviceOnlyWhileItLives) {
    auto device = UIDevice::currentDevice();
    const bool wasGenerating = device->isGeneratingDeviceOrientationNotifications();
    {
        IplImage* header = cvCreateImageHeader(cvSize(8, 6), IPL_DEPTH_8U, 4);
        MQVideoBufferFilter filter(header, 15, 1);
        cvReleaseImageHeader(&header);
        EXPECT_TRUE(device->isGeneratingDeviceOrientationNotifications());
        // Face up from the start: the first lent frame of a recording is portrait.
        device->setOrientation(UIDeviceOrientationFaceUp);
        filter.startRecording();
        filter.customBGRAFrameBufferForSize(8, 6);
        EXPECT_EQ(filter.activeFrame()->orientation(), 1);
        filter.stopRecording();
    }
    EXPECT_EQ(device->isGeneratingDeviceOrientationNotifications(), wasGenerating);
    device->setOrientation(UIDeviceOrientationLandscapeLeft);  // nobody hears it
    device->setOrientation(UIDeviceOrientationPortrait);
}

TEST(FilterWrapper, CoreImageAdapter) {
    MQVideoFilterWrapper wrapper;
    auto image = solid(0.2, 0.4, 0.6, 4, 4);
    EXPECT_EQ(wrapper.processCIImage(image), image);
    wrapper.setFilter(std::make_shared<MQVideoNullFilter>());
    EXPECT_EQ(wrapper.processCIImage(image), image);
    EXPECT_EQ(wrapper.preferedImageForExport(), nullptr);
}

TEST(ImageFixer, Orientations) {
    auto image = solid(1, 1, 1, 40, 20);
    EXPECT_EQ(ImageFixer::normalizeCIImageForExport(image, 4, false), image);
    CGRect mirrored = ImageFixer::normalizeCIImageForExport(image, 4, true)->extent();
    EXPECT_DOUBLE_EQ(mirrored.origin.y, -20);
    EXPECT_DOUBLE_EQ(mirrored.size.width, 40);
    CGRect portrait = ImageFixer::normalizeCIImageForExport(image, 1, false)->extent();
    EXPECT_NEAR(portrait.size.width, 20, 1e-9);
    EXPECT_NEAR(portrait.size.height, 40, 1e-9);
    EXPECT_EQ(ImageFixer::interfaceOrientationForDeviceOrientation(3), 4);
    EXPECT_EQ(ImageFixer::interfaceOrientationForDeviceOrientation(4), 3);
    for (int o : {0, 5, 6, 9}) EXPECT_EQ(ImageFixer::interfaceOrientationForDeviceOrientation(o), 0);
    EXPECT_EQ(ImageFixer::normalizeCIImageForExportDevice(image, 3, false), image);
}

}  // namespace
