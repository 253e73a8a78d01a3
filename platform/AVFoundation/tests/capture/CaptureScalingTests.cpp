// Camera pictures scaled into BGRA pixel buffers: nothing is written past the buffer.

#include "capture/CaptureBackend.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

TEST(CaptureScaling, PicturesScaledIntoTightBuffersStayInside) {
    // The decoders' formats of Video4Linux cameras (raw YUYV, MJPEG's 4:2:2, 4:2:0) into
    // buffers whose rows are exactly as wide as the picture, the widths swscale writes
    // whole blocks past (not multiples of 16), at the same size and scaled.
    constexpr uint8_t kMarker = 0x5A;
    constexpr size_t kGuard = 512;
    for (AVPixelFormat format : {AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P})
        for (int width : {2, 18, 40, 424, 1366})
            for (bool scaled : {false, true}) {
                SCOPED_TRACE(std::string(format == AV_PIX_FMT_YUYV422    ? "yuyv"
                                         : format == AV_PIX_FMT_YUVJ422P ? "j422"
                                                                         : "420") +
                             " width " + std::to_string(width) + (scaled ? " scaled" : ""));
                const int height = 30;
                AVFrame* source = av_frame_alloc();
                source->format = format, source->width = width, source->height = height;
                ASSERT_GE(av_frame_get_buffer(source, 0), 0);
                // Mid grey, no colour (4:2:0 chroma planes have half the rows).
                for (int p = 0; p < 3 && source->data[p]; ++p) {
                    const int rows = p > 0 && format == AV_PIX_FMT_YUV420P ? (height + 1) / 2 : height;
                    std::memset(source->data[p], 128, size_t(source->linesize[p]) * size_t(rows));
                }
                const int w = scaled ? width * 3 / 4 + 1 : width, h = scaled ? height / 2 : height;
                std::vector<uint8_t> memory(size_t(w) * h * 4 + kGuard, kMarker);
                CVPixelBufferRef out;
                ASSERT_EQ(CVPixelBufferCreateWithBytes(size_t(w), size_t(h), kCVPixelFormatType_32BGRA, memory.data(),
                                                       size_t(w) * 4, nullptr, nullptr, &out),
                          kCVReturnSuccess);
                SwsContext* sws = sws_getContext(width, height, format, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                                 nullptr, nullptr);
                ASSERT_TRUE(sws);
                std::vector<uint8_t> scratch;
                capture::scaleIntoBGRA(sws, source->data, source->linesize, height, out, scratch);
                sws_freeContext(sws);
                av_frame_free(&source);
                size_t touched = 0;
                for (size_t i = size_t(w) * h * 4; i < memory.size(); ++i) touched += memory[i] != kMarker;
                EXPECT_EQ(touched, 0u) << "bytes written past the buffer";
                // The picture itself arrived: grey everywhere, opaque.
                for (size_t i = 0; i < size_t(w) * h * 4; i += 4) {
                    ASSERT_NEAR(memory[i], 128, 3) << "pixel " << i / 4;
                    ASSERT_EQ(memory[i + 3], 255);
                }
            }
}

namespace {

/// A BGRA buffer of a scene with smooth shading, hard edges and seeded noise.
CVPixelBufferRef makeScene(int width, int height, uint32_t seed) {
    CVPixelBufferRef buffer;
    EXPECT_EQ(CVPixelBufferCreate(size_t(width), size_t(height), kCVPixelFormatType_32BGRA, nullptr, &buffer),
              kCVReturnSuccess);
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    const size_t stride = CVPixelBufferGetBytesPerRow(buffer);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = base + size_t(y) * stride + size_t(x) * 4;
            const bool square = (x * 8 / width + y * 6 / height) % 2 == 0;
            p[0] = uint8_t(255 * x / std::max(1, width - 1));
            p[1] = uint8_t(255 * y / std::max(1, height - 1));
            p[2] = uint8_t(square ? 200 + (seed >> 28) : 30 + (seed >> 28));
            p[3] = 255;
        }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    return buffer;
}

/// The frame as the capture path made it before it was done in one pass: the centred crop
/// turned pixel by pixel, then its centred part with the output's aspect scaled by swscale.
std::vector<uint8_t> turnThenScale(const CVPixelBufferRef& source, int width, int height, int turns, bool mirror) {
    CVPixelBufferLockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
    const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(source));
    const size_t stride = CVPixelBufferGetBytesPerRow(source);
    const int sw = int(CVPixelBufferGetWidth(source)), sh = int(CVPixelBufferGetHeight(source));
    auto crop = [](int w, int h, int aw, int ah, int out[4]) {
        const double scale = std::max(double(aw) / w, double(ah) / h);
        out[2] = std::clamp(int(std::lround(aw / scale)), 1, w);
        out[3] = std::clamp(int(std::lround(ah / scale)), 1, h);
        out[0] = (w - out[2]) / 2, out[1] = (h - out[3]) / 2;
    };
    const bool swap = turns % 2 == 1;
    int c[4];
    crop(sw, sh, swap ? height : width, swap ? width : height, c);
    const int tw = swap ? c[3] : c[2], th = swap ? c[2] : c[3];
    std::vector<uint8_t> turned(size_t(tw) * th * 4);
    for (int oy = 0; oy < th; ++oy)
        for (int ox = 0; ox < tw; ++ox) {
            const int mx = mirror ? tw - 1 - ox : ox;
            int sx = mx, sy = oy;
            if (turns == 1) sx = oy, sy = c[3] - 1 - mx;
            if (turns == 2) sx = c[2] - 1 - mx, sy = c[3] - 1 - oy;
            if (turns == 3) sx = c[2] - 1 - oy, sy = mx;
            std::memcpy(&turned[(size_t(oy) * tw + ox) * 4], base + size_t(c[1] + sy) * stride + size_t(c[0] + sx) * 4,
                        4);
        }
    CVPixelBufferUnlockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
    int p[4];
    if (turns == 0 && !mirror)
        p[0] = p[1] = 0, p[2] = tw, p[3] = th;
    else
        crop(tw, th, width, height, p);
    std::vector<uint8_t> out(size_t(width) * height * 4);
    SwsContext* sws = sws_getContext(p[2], p[3], AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    const uint8_t* src[1] = {&turned[(size_t(p[1]) * tw + p[0]) * 4]};
    int srcStride[1] = {tw * 4};
    uint8_t* dst[1] = {out.data()};
    int dstStride[1] = {width * 4};
    sws_scale(sws, src, srcStride, 0, p[3], dst, dstStride);
    sws_freeContext(sws);
    return out;
}

}  // namespace

TEST(CaptureScaling, TurnedFramesMatchTurningThenScaling) {
    // Camera frames turned for every orientation, mirrored or not, kept, enlarged (one pass)
    // or reduced, at awkward sizes: the picture agrees with turning first and then scaling.
    struct Case {
        int sw, sh, w, h;
    } cases[] = {
        {64, 48, 48, 64},     {37, 23, 53, 71},       {37, 23, 23, 37},         {160, 120, 90, 70},
        {641, 479, 479, 641}, {480, 360, 1440, 1080}, {1440, 1080, 1080, 1440}, {1920, 1080, 640, 480},
    };
    for (const auto& c : cases)
        for (int turns = 0; turns < 4; ++turns)
            for (bool mirror : {false, true}) {
                SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.w) + "x" +
                             std::to_string(c.h) + " turns " + std::to_string(turns) + (mirror ? " mirrored" : ""));
                CVPixelBufferRef source = makeScene(c.sw, c.sh, uint32_t(turns * 2 + mirror + 1));
                CVPixelBufferRef frame = capture::turnToFill(source, c.w, c.h, turns, mirror);
                ASSERT_TRUE(frame);
                ASSERT_EQ(CVPixelBufferGetWidth(frame), size_t(c.w));
                ASSERT_EQ(CVPixelBufferGetHeight(frame), size_t(c.h));
                const std::vector<uint8_t> expected = turnThenScale(source, c.w, c.h, turns, mirror);
                CVPixelBufferLockBaseAddress(frame, kCVPixelBufferLock_ReadOnly);
                const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(frame));
                const size_t stride = CVPixelBufferGetBytesPerRow(frame);
                double sum = 0;
                int worst = 0;
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x)
                        for (int k = 0; k < 4; ++k) {
                            const int d = std::abs(int(base[size_t(y) * stride + size_t(x) * 4 + size_t(k)]) -
                                                   int(expected[(size_t(y) * c.w + x) * 4 + size_t(k)]));
                            sum += d;
                            worst = std::max(worst, d);
                        }
                CVPixelBufferUnlockBaseAddress(frame, kCVPixelBufferLock_ReadOnly);
                const double mean = sum / (double(c.w) * c.h * 4);
                // Rounding apart, the same picture (a wrong turn or offset differs by tens of levels).
                EXPECT_LE(worst, 2);
                EXPECT_LT(mean, 0.25);
            }
}

TEST(CaptureScaling, AFilledFrameCarriesItsSourcesEnlargementTimesItsOwnScale) {
    // A clip picture enlarged 1.5 times, filled into frames turned, kept, enlarged or reduced: a
    // frame's pixels per clip pixel are the source's times the fill's own scale.
    struct Case {
        int sw, sh, w, h;
        int turns;
        double scale;
    } cases[] = {
        {64, 48, 64, 48, 0, 1},   {64, 48, 128, 96, 0, 2}, {64, 48, 96, 128, 1, 2},
        {64, 48, 32, 24, 2, 0.5}, {64, 48, 48, 48, 0, 1},  // the centred square: cut, not scaled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " turns " + std::to_string(c.turns));
        CVPixelBufferRef source = makeScene(c.sw, c.sh, 1);
        CVBufferSetAttachment(source, kWMImageBufferSourceEnlargementKey, 1.5);
        CVPixelBufferRef frame = capture::turnToFill(source, c.w, c.h, c.turns, false);
        ASSERT_TRUE(frame);
        const auto k = CVBufferGetAttachment(frame, kWMImageBufferSourceEnlargementKey);
        ASSERT_TRUE(k.has_value());
        EXPECT_NEAR(*k, 1.5 * c.scale, 1e-9);
        // A copy keeps it; a frame with none gets none.
        EXPECT_EQ(CVBufferGetAttachment(capture::copyBGRA(source), kWMImageBufferSourceEnlargementKey), 1.5);
        EXPECT_FALSE(CVBufferGetAttachment(capture::turnToFill(makeScene(c.sw, c.sh, 2), c.w, c.h, c.turns, true),
                                           kWMImageBufferSourceEnlargementKey));
    }
}
