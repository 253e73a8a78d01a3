// The player layer in a window: a movie written from 32-bit ARGB buffers,
// played, sought, and checked in the window's composited pixels.

#include "../../../UIKit/tests/kit/KitTestSupport.h"
#include "WembleTestScreens.h"

#include <AVFoundation/AVAssetWriter.h>
#include <AVFoundation/AVMediaFormat.h>
#include <AVFoundation/AVPlayerLayer.h>
#include <Dispatch/Dispatch.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr int kWidth = 64, kHeight = 48;
// Frame k at k/10 s is one solid colour (x, R, G, B).
const uint8_t kColors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Writes four frames through an adaptor whose pool makes ARGB buffers.
bool writeArgbMovie(const std::string& path) {
    NSErrorPtr error;
    auto writer = AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(path), AVFileTypeQuickTimeMovie, &error);
    if (!writer) return false;
    auto settings = Plist::dictionary(
        {{AVVideoCodecKey, AVVideoCodecTypeH264}, {AVVideoWidthKey, kWidth}, {AVVideoHeightKey, kHeight}});
    auto input = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, settings);
    writer->addInput(input);
    auto adaptor = AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
        input, Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, (long long)kCVPixelFormatType_32ARGB}}));
    if (!writer->startWriting()) return false;
    writer->startSessionAtSourceTime(kCMTimeZero);
    for (int k = 0; k < 4; ++k) {
        CVPixelBufferRef buffer;
        if (CVPixelBufferPoolCreatePixelBuffer(adaptor->pixelBufferPool(), &buffer) != kCVReturnSuccess) return false;
        EXPECT_EQ(CVPixelBufferGetPixelFormatType(buffer), kCVPixelFormatType_32ARGB);
        CVPixelBufferLockBaseAddress(buffer, 0);
        auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = base + size_t(y) * CVPixelBufferGetBytesPerRow(buffer) + size_t(x) * 4;
                p[0] = 255, p[1] = kColors[k][0], p[2] = kColors[k][1], p[3] = kColors[k][2];
            }
        CVPixelBufferUnlockBaseAddress(buffer, 0);
        if (!adaptor->appendPixelBuffer(buffer, CMTimeMake(k, 10))) return false;
    }
    input->markAsFinished();
    auto done = dispatch_semaphore_create(0);
    writer->finishWritingWithCompletionHandler([=] { dispatch_semaphore_signal(done); });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    return writer->status() == AVAssetWriterStatusCompleted;
}

class PlayerLayerTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        char tmpl[] = "/tmp/wemble-playerlayer-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        KitTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    // Composites, lets the layer's worker finish the picture that composite asked for, and
    // composites again (the picture shows from the composite after it is made).
    void show(const AVPlayerLayerRef& layer) {
        window->layoutAndDisplay();
        ASSERT_TRUE(layer->waitForPicture(30));
        window->layoutAndDisplay();
    }
    // Whether the picture the layer shows holds the same bytes as `picture`.
    static bool samePicture(const AVPlayerLayer& layer, const CVPixelBufferRef& picture) {
        auto shown = layer.presentedTexture();
        if (!shown || !picture || CVPixelBufferGetPixelFormatType(picture) != kCVPixelFormatType_32BGRA) return false;
        const size_t w = CVPixelBufferGetWidth(picture), h = CVPixelBufferGetHeight(picture);
        if (shown->width() != w || shown->height() != h) return false;
        CVPixelBufferLockBaseAddress(picture, kCVPixelBufferLock_ReadOnly);
        const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(picture));
        bool same = base != nullptr;
        for (size_t y = 0; same && y < h; ++y)
            same = std::memcmp(base + y * CVPixelBufferGetBytesPerRow(picture),
                               shown->bytes() + y * shown->bytesPerRow(), w * 4) == 0;
        CVPixelBufferUnlockBaseAddress(picture, kCVPixelBufferLock_ReadOnly);
        return same;
    }
    // Whether the window's colour at a point is near an R, G, B triple.
    bool near(double x, double y, const uint8_t* rgb) {
        uint32_t c = window->renderedColorAtPoint(CGPointMake(x, y));
        int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        return std::abs(r - rgb[0]) < 24 && std::abs(g - rgb[1]) < 24 && std::abs(b - rgb[2]) < 24;
    }
    std::filesystem::path dir;
};

const uint8_t kWhite[3] = {255, 255, 255};

}  // namespace

TEST_F(PlayerLayerTest, ShowsTheFrameAtTheSeekTimeWithItsGravity) {
    const std::string path = (dir / "argb.mov").string();
    ASSERT_TRUE(writeArgbMovie(path));
    auto player = AVPlayer::playerWithURL(NSURL::fileURLWithPath(path));
    auto layer = AVPlayerLayer::playerLayerWithPlayer(player);
    layer->setFrame(CGRectMake(0, 0, 200, 100));
    window->layer()->addSublayer(layer);
    EXPECT_FALSE(layer->isReadyForDisplay());

    show(layer);
    EXPECT_TRUE(layer->isReadyForDisplay());
    EXPECT_TRUE(near(100, 50, kColors[0]));
    // The picture handed over by the worker is the one decoded here for the same time.
    EXPECT_TRUE(samePicture(*layer, player->currentPixelBuffer()));
    // Aspect fit: a 4:3 picture in 200 × 100 leaves bands at the sides.
    CGRect video = layer->videoRect();
    EXPECT_NEAR(video.size.width, 100 * 4.0 / 3, 0.01);
    EXPECT_NEAR(video.origin.x, (200 - 100 * 4.0 / 3) / 2, 0.01);
    EXPECT_TRUE(near(10, 50, kWhite));

    for (int k : {3, 1, 2}) {
        player->seekToTime(CMTimeMake(k * 10 + 5, 100));
        show(layer);
        EXPECT_TRUE(near(100, 50, kColors[k])) << "frame " << k;
    }

    layer->setVideoGravity(AVLayerVideoGravityResize);
    show(layer);
    EXPECT_TRUE(near(10, 50, kColors[2]));
    EXPECT_EQ(layer->videoRect(), layer->bounds());
    layer->setVideoGravity("sideways");
    EXPECT_EQ(layer->videoGravity(), AVLayerVideoGravityResize);
    window->writeScreenshot(wembletest::screenshotPath("player-layer.png"));

    // Without a player nothing is shown.
    layer->setPlayer(nullptr);
    show(layer);
    EXPECT_TRUE(near(100, 50, kWhite));
    EXPECT_FALSE(layer->isReadyForDisplay());
}

// A layer smaller than the movie gets its pictures decoded at the size they show (the same
// pixels as a decode to that size here); a picture still being made when the player is
// taken away never shows.
TEST_F(PlayerLayerTest, DecodesAtTheShownSizeAndDropsAPictureNoLongerWanted) {
    const std::string path = (dir / "argb.mov").string();
    ASSERT_TRUE(writeArgbMovie(path));
    auto player = AVPlayer::playerWithURL(NSURL::fileURLWithPath(path));
    auto layer = AVPlayerLayer::playerLayerWithPlayer(player);
    layer->setFrame(CGRectMake(10, 10, 32, 12));  // 64 × 48 fitted: 16 × 12
    window->layer()->addSublayer(layer);
    show(layer);
    ASSERT_TRUE(layer->presentedTexture());
    EXPECT_EQ(layer->presentedTexture()->width(), 16u);
    EXPECT_EQ(layer->presentedTexture()->height(), 12u);
    EXPECT_TRUE(samePicture(*layer, player->currentPixelBuffer(nullptr, 16, 12)));
    EXPECT_TRUE(near(26, 16, kColors[0]));
    EXPECT_NEAR(layer->videoRect().size.width, 16, 0.01);

    // Asked for, then the player goes: whichever ends first, nothing shows afterwards.
    for (int round = 0; round < 3; ++round) {
        player->seekToTime(CMTimeMake(round + 1, 10));
        layer->setPlayer(player);
        window->layoutAndDisplay();
        layer->setPlayer(nullptr);
        ASSERT_TRUE(layer->waitForPicture(30));
        window->layoutAndDisplay();
        EXPECT_FALSE(layer->isReadyForDisplay());
        EXPECT_FALSE(layer->presentedTexture());
        EXPECT_TRUE(near(26, 16, kWhite));
    }
}
