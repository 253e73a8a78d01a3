// Pixel work on camera frames: scaling to an output size, turning for a
// connection's orientation, exposure gain and JPEG encoding of stills.

#include "CaptureBackend.h"

#include "../MediaEngine.h"

#include <CoreVideo/CVPixelBufferPool.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace capture {

CVPixelBufferRef makeBGRA(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    // Frames of a few sizes come over and over: buffers are reused through one pool per size.
    static std::mutex mutex;
    static std::map<std::pair<int, int>, CVPixelBufferPoolRef> pools;
    CVPixelBufferPoolRef pool;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto& slot = pools[{width, height}];
        if (!slot) {
            if (pools.size() > 16) {  // sizes come and go: forget the others
                pools.clear();
                return makeBGRA(width, height);
            }
            CVPixelBufferAttributes attributes;
            attributes.pixelFormatType = kCVPixelFormatType_32BGRA;
            attributes.width = size_t(width);
            attributes.height = size_t(height);
            if (CVPixelBufferPoolCreate(nullptr, attributes, &slot) != kCVReturnSuccess) return nullptr;
        }
        pool = slot;
    }
    CVPixelBufferRef out;
    if (CVPixelBufferPoolCreatePixelBuffer(pool, &out) != kCVReturnSuccess) return nullptr;
    return out;
}

namespace {

struct Locked {
    explicit Locked(const CVPixelBufferRef& b, CVPixelBufferLockFlags f = 0) : buffer(b), flags(f) {
        CVPixelBufferLockBaseAddress(buffer, flags);
        base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        stride = CVPixelBufferGetBytesPerRow(buffer);
        width = int(CVPixelBufferGetWidth(buffer));
        height = int(CVPixelBufferGetHeight(buffer));
    }
    ~Locked() { CVPixelBufferUnlockBaseAddress(buffer, flags); }
    CVPixelBufferRef buffer;
    CVPixelBufferLockFlags flags;
    uint8_t* base = nullptr;
    size_t stride = 0;
    int width = 0, height = 0;
};

}  // namespace

CVPixelBufferRef scaleToFill(const CVPixelBufferRef& source, int width, int height) {
    if (!source) return nullptr;
    Locked in(source, kCVPixelBufferLock_ReadOnly);
    if (in.width == width && in.height == height) return source;
    // The largest centred part of the source with the target's aspect.
    double scale = std::max(double(width) / in.width, double(height) / in.height);
    int cropW = std::clamp(int(std::lround(width / scale)), 1, in.width);
    int cropH = std::clamp(int(std::lround(height / scale)), 1, in.height);
    int x = (in.width - cropW) / 2, y = (in.height - cropH) / 2;
    CVPixelBufferRef out = makeBGRA(width, height);
    if (!out) return nullptr;
    Locked dst(out);
    SwsContext* sws = sws_getContext(cropW, cropH, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    if (!sws) return nullptr;
    const uint8_t* srcPlanes[1] = {in.base + size_t(y) * in.stride + size_t(x) * 4};
    int srcStride[1] = {int(in.stride)};
    uint8_t* dstPlanes[1] = {dst.base};
    int dstStride[1] = {int(dst.stride)};
    sws_scale(sws, srcPlanes, srcStride, 0, cropH, dstPlanes, dstStride);
    sws_freeContext(sws);
    return out;
}

void scaleIntoBGRA(SwsContext* sws, const uint8_t* const planes[], const int strides[], int sourceHeight,
                   const CVPixelBufferRef& out, std::vector<uint8_t>& scratch) {
    if (!sws || !out) return;
    Locked dst(out);
    if (dst.stride >= avmedia::scalerRowBytes(dst.width)) {
        // Rows with room for the scaler's whole blocks, the last one's inside the buffer.
        uint8_t* dstPlanes[4] = {dst.base, nullptr, nullptr, nullptr};
        int dstStride[4] = {int(dst.stride), 0, 0, 0};
        sws_scale(sws, planes, strides, 0, sourceHeight, dstPlanes, dstStride);
        return;
    }
    avmedia::scaleToPackedBGRA(sws, planes, strides, sourceHeight, dst.width, dst.height, scratch);
    const size_t row = size_t(dst.width) * 4;
    for (int y = 0; y < dst.height; ++y) std::memcpy(dst.base + size_t(y) * dst.stride, &scratch[size_t(y) * row], row);
}

namespace {

/// Copies a w × h region (rows `stride` bytes apart) into `dst`, turned `quarterTurns`
/// clockwise (0 … 3) and then, when `mirror`, flipped left to right. Works in tiles so that
/// both the reads and the writes stay within a few cache lines.
void turnRegion(const uint8_t* src, size_t stride, int w, int h, Locked& dst, int quarterTurns, bool mirror) {
    constexpr int kTile = 32;
    const int ow = dst.width, oh = dst.height;
    for (int ty = 0; ty < oh; ty += kTile) {
        for (int tx = 0; tx < ow; tx += kTile) {
            const int yEnd = std::min(oh, ty + kTile), xEnd = std::min(ow, tx + kTile);
            for (int oy = ty; oy < yEnd; ++oy) {
                auto* row = reinterpret_cast<uint32_t*>(dst.base + size_t(oy) * dst.stride);
                for (int ox = tx; ox < xEnd; ++ox) {
                    const int mx = mirror ? ow - 1 - ox : ox;
                    int sx = 0, sy = 0;
                    switch (quarterTurns) {  // where output (mx, oy) comes from, turning clockwise
                    case 0: sx = mx, sy = oy; break;
                    case 1: sx = oy, sy = h - 1 - mx; break;
                    case 2: sx = w - 1 - mx, sy = h - 1 - oy; break;
                    default: sx = w - 1 - oy, sy = mx; break;
                    }
                    std::memcpy(&row[ox], src + size_t(sy) * stride + size_t(sx) * 4, 4);
                }
            }
        }
    }
}

}  // namespace

CVPixelBufferRef turnToFill(const CVPixelBufferRef& source, int width, int height, int quarterTurns, bool mirror) {
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    if (!source || width <= 0 || height <= 0) return nullptr;
    if (quarterTurns == 0 && !mirror) return scaleToFill(source, width, height);
    const bool swap = quarterTurns % 2 == 1;
    CVPixelBufferRef turned;
    {
        Locked in(source, kCVPixelBufferLock_ReadOnly);
        // The largest centred part of the source that has the output's aspect once turned.
        const int uprightW = swap ? height : width, uprightH = swap ? width : height;
        const double scale = std::max(double(uprightW) / in.width, double(uprightH) / in.height);
        const int cropW = std::clamp(int(std::lround(uprightW / scale)), 1, in.width);
        const int cropH = std::clamp(int(std::lround(uprightH / scale)), 1, in.height);
        const int x = (in.width - cropW) / 2, y = (in.height - cropH) / 2;
        // Turn the crop first: for a wide camera it is smaller than the output.
        turned = makeBGRA(swap ? cropH : cropW, swap ? cropW : cropH);
        if (!turned) return nullptr;
        Locked dst(turned);
        turnRegion(in.base + size_t(y) * in.stride + size_t(x) * 4, in.stride, cropW, cropH, dst, quarterTurns, mirror);
    }
    return scaleToFill(turned, width, height);
}

void applyGain(const CVPixelBufferRef& pixels, double gain) {
    if (!pixels || std::fabs(gain - 1.0) < 1e-6) return;
    Locked buf(pixels);
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) table[v] = uint8_t(std::clamp(std::lround(v * gain), 0l, 255l));
    for (int y = 0; y < buf.height; ++y) {
        uint8_t* p = buf.base + size_t(y) * buf.stride;
        for (int x = 0; x < buf.width; ++x, p += 4) {
            p[0] = table[p[0]], p[1] = table[p[1]], p[2] = table[p[2]];
        }
    }
}

std::vector<uint8_t> encodeJPEG(const CVPixelBufferRef& pixels, double quality) {
    std::vector<uint8_t> bytes;
    if (!pixels) return bytes;
    Locked in(pixels, kCVPixelBufferLock_ReadOnly);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return bytes;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = nullptr;
    auto cleanup = [&] {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    };
    if (!ctx || !frame || !packet) return cleanup(), bytes;
    ctx->width = in.width;
    ctx->height = in.height;
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    ctx->time_base = AVRational{1, 30};
    ctx->color_range = AVCOL_RANGE_JPEG;
    // Quality 1 → qscale 2 (finest the encoder uses), 0 → 31.
    int q = int(std::lround(2 + (1.0 - std::clamp(quality, 0.0, 1.0)) * 29));
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * q;
    if (avcodec_open2(ctx, codec, nullptr) < 0) return cleanup(), bytes;
    frame->format = ctx->pix_fmt;
    frame->width = in.width;
    frame->height = in.height;
    frame->quality = ctx->global_quality;
    if (av_frame_get_buffer(frame, 0) < 0) return cleanup(), bytes;
    sws = sws_getContext(in.width, in.height, AV_PIX_FMT_BGRA, in.width, in.height, AV_PIX_FMT_YUVJ420P, SWS_BICUBIC,
                         nullptr, nullptr, nullptr);
    if (!sws) return cleanup(), bytes;
    const uint8_t* src[1] = {in.base};
    int srcStride[1] = {int(in.stride)};
    sws_scale(sws, src, srcStride, 0, in.height, frame->data, frame->linesize);
    if (avcodec_send_frame(ctx, frame) >= 0 && avcodec_send_frame(ctx, nullptr) >= 0 &&
        avcodec_receive_packet(ctx, packet) >= 0) {
        bytes.assign(packet->data, packet->data + packet->size);
    }
    cleanup();
    return bytes;
}

}  // namespace capture
