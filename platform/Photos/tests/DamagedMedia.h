#pragma once
// Files a person may try to bring into the library that cannot be shown as
// they claim: cut short, over the pixel limit, not a picture at all, and a
// movie whose header claims more than its data holds. Made here, each time.

#include <AVFoundation/AVAssetWriter.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Dispatch/Dispatch.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace damagedmedia {

/// Writes the first `fraction` of the bytes of `from` to `to`.
inline void writeCutShort(const std::string& from, const std::string& to, double fraction) {
    std::ifstream in(from, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(to, std::ios::binary).write(bytes.data(), std::streamsize(double(bytes.size()) * fraction));
}

/// A valid, complete grey PNG of width × height (all black; compressed, it is small).
inline bool writeGreyPNG(const std::string& path, unsigned width, unsigned height) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(width, 0);
    for (unsigned y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

/// An H.264 movie of `frames` pictures at `fps` (160 × 120, a key frame each
/// second), its header first, so that a copy cut short still opens and claims
/// the whole length.
inline bool writeMovie(const std::string& path, int frames, int fps) {
    NSErrorPtr error;
    auto writer = AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(path), AVFileTypeMPEG4, &error);
    if (!writer) return false;
    writer->setShouldOptimizeForNetworkUse(true);
    const int w = 160, h = 120;
    auto video = AVAssetWriterInput::assetWriterInputWithMediaType(
        AVMediaTypeVideo,
        Plist::dictionary(
            {{AVVideoCodecKey, AVVideoCodecTypeH264},
             {AVVideoWidthKey, w},
             {AVVideoHeightKey, h},
             {AVVideoCompressionPropertiesKey,
              Plist::dictionary({{AVVideoAverageBitRateKey, 2000000}, {AVVideoMaxKeyFrameIntervalKey, fps}})}}));
    writer->addInput(video);
    auto adaptor = AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
        video, Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, (long long)kCVPixelFormatType_32BGRA}}));
    if (!writer->startWriting()) return false;
    writer->startSessionAtSourceTime(kCMTimeZero);
    auto queue = dispatch_queue_create("damagedmedia.movie", DISPATCH_QUEUE_SERIAL);
    auto done = dispatch_semaphore_create(0);
    auto k = std::make_shared<int>(0);
    video->requestMediaDataWhenReadyOnQueue(queue, [=] {
        while (video->isReadyForMoreMediaData() && *k < frames) {
            CVPixelBufferRef buffer;
            if (CVPixelBufferPoolCreatePixelBuffer(adaptor->pixelBufferPool(), &buffer) != kCVReturnSuccess) break;
            CVPixelBufferLockBaseAddress(buffer, 0);
            auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = base + y * CVPixelBufferGetBytesPerRow(buffer) + x * 4;
                    p[0] = uint8_t(x * 255 / w);
                    p[1] = uint8_t((y + *k * 5) * 255 / h);
                    p[2] = uint8_t(*k * 11);
                    p[3] = 255;
                }
            CVPixelBufferUnlockBaseAddress(buffer, 0);
            adaptor->appendPixelBuffer(buffer, CMTimeMake(*k, fps));
            ++*k;
        }
        if (writer->status() != AVAssetWriterStatusWriting) {
            dispatch_semaphore_signal(done);
            return;
        }
        if (*k == frames && video->isReadyForMoreMediaData()) {
            video->markAsFinished();
            writer->finishWritingWithCompletionHandler([=] { dispatch_semaphore_signal(done); });
        }
    });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    return writer->status() == AVAssetWriterStatusCompleted;
}

}  // namespace damagedmedia
