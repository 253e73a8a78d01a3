// Camera pictures scaled into BGRA pixel buffers: nothing is written past the buffer.

#include "capture/CaptureBackend.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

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
