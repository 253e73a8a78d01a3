// Pixel work on camera frames: scaling to an output size, turning for a
// connection's orientation, exposure gain and JPEG encoding of stills.

#include "CaptureBackend.h"

#include "../MediaEngine.h"

#include <CoreVideo/CVPixelBufferPool.h>
#include <Foundation/PixelRows.h>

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
        // Sizes come and go: past 16 the others are forgotten (here, under the lock: asking again
        // from inside would wait for this very lock for ever).
        if (pools.size() >= 16 && !pools.count({width, height})) pools.clear();
        auto& slot = pools[{width, height}];
        if (!slot) {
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

namespace {

/// The largest centred part of a width × height source with the aspect of `aspectW` × `aspectH`.
struct Crop {
    int x = 0, y = 0, width = 0, height = 0;
};
Crop centredCrop(int width, int height, int aspectW, int aspectH) {
    const double scale = std::max(double(aspectW) / width, double(aspectH) / height);
    Crop c;
    c.width = std::clamp(int(std::lround(aspectW / scale)), 1, width);
    c.height = std::clamp(int(std::lround(aspectH / scale)), 1, height);
    c.x = (width - c.width) / 2;
    c.y = (height - c.height) / 2;
    return c;
}

/// Scales packed BGRA rows with swscale, its context kept per thread from call to call.
void swscaleBGRA(const uint8_t* src, size_t srcStride, int srcW, int srcH, Locked& dst) {
    struct Cache {
        SwsContext* sws = nullptr;
        ~Cache() { sws_freeContext(sws); }
    };
    thread_local Cache cache;
    cache.sws = sws_getCachedContext(cache.sws, srcW, srcH, AV_PIX_FMT_BGRA, dst.width, dst.height, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!cache.sws) return;
    const uint8_t* srcPlanes[1] = {src};
    int srcStrides[1] = {int(srcStride)};
    uint8_t* dstPlanes[1] = {dst.base};
    int dstStrides[1] = {int(dst.stride)};
    sws_scale(cache.sws, srcPlanes, srcStrides, 0, srcH, dstPlanes, dstStrides);
}

}  // namespace

CVPixelBufferRef copyBGRA(const CVPixelBufferRef& source) {
    if (!source) return nullptr;
    Locked in(source, kCVPixelBufferLock_ReadOnly);
    CVPixelBufferRef out = makeBGRA(in.width, in.height);
    if (!out) return nullptr;
    Locked dst(out);
    for (int y = 0; y < in.height; ++y)
        std::memcpy(dst.base + size_t(y) * dst.stride, in.base + size_t(y) * in.stride, size_t(in.width) * 4);
    CVBufferPropagateAttachments(source, out);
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

/// Where each of `count` output pixels along one axis samples `size` input pixels
/// (centres aligned, edges repeated): the two neighbours and the weight of the second.
struct Taps {
    std::vector<int> first, second;
    std::vector<uint32_t> weight;  // 0 … 256
};
Taps tapsFor(int count, int size, int start) {
    Taps t;
    t.first.resize(size_t(count));
    t.second.resize(size_t(count));
    t.weight.resize(size_t(count));
    const double step = double(size) / count;
    for (int i = 0; i < count; ++i) {
        const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, double(size - 1));
        const int lo = std::min(int(at), size - 1);
        t.first[size_t(i)] = start + lo;
        t.second[size_t(i)] = start + std::min(lo + 1, size - 1);
        t.weight[size_t(i)] = uint32_t(std::lround((at - lo) * 256));
    }
    return t;
}

/// The rows of a cw × ch region turned `quarterTurns` clockwise, as runs of memory: row v of
/// the turned region holds its column u at index column(u) of its run. Turned a half or not at
/// all, the run starts at line(v); turned a quarter either way, row v is column lineColumn(v) of
/// the region, read from a transposed copy (rows of ch pixels).
struct TurnedLines {
    const uint32_t* base;  // the region
    int stride, cw, ch, quarterTurns;
    const uint32_t* line(int v) const { return base + ptrdiff_t(quarterTurns == 0 ? v : ch - 1 - v) * stride; }
    int lineColumn(int v) const { return quarterTurns == 1 ? v : cw - 1 - v; }
    int column(int u) const {
        switch (quarterTurns) {
        case 0: return u;
        case 1: return ch - 1 - u;
        case 2: return cw - 1 - u;
        default: return u;
        }
    }
    int length() const { return quarterTurns % 2 ? ch : cw; }
};

/// Writes `dst`: the `part` of a region turned `quarterTurns` clockwise, then mirrored when
/// asked, enlarged to `dst`'s size by bilinear interpolation, row by row: an output row blends
/// the two rows of the turned region it lies between, then samples the blend across.
/// `region` is the corner of the cw × ch region of the source (rows `stride` pixels apart).
void turnAndEnlarge(const uint32_t* region, int stride, int cw, int ch, const Crop& part, int quarterTurns, bool mirror,
                    Locked& dst) {
    const TurnedLines lines{region, stride, cw, ch, quarterTurns};
    const Taps across = tapsFor(dst.width, part.width, part.x), down = tapsFor(dst.height, part.height, part.y);
    std::vector<int> left(size_t(dst.width)), right(size_t(dst.width));
    std::vector<uint32_t> weight(size_t(dst.width)), blend(size_t(lines.length()));
    for (int ox = 0; ox < dst.width; ++ox) {
        const size_t m = size_t(mirror ? dst.width - 1 - ox : ox), o = size_t(ox);
        left[o] = lines.column(across.first[m]);
        right[o] = lines.column(across.second[m]);
        weight[o] = across.weight[m];
    }
    auto writeRow = [&](int oy, const uint32_t* first, const uint32_t* second) {
        const size_t y = size_t(oy);
        const uint32_t* row = first;
        if (down.weight[y] != 0) {
            wemble::blendBGRARows(first, second, down.weight[y], blend.data(), lines.length());
            row = blend.data();
        }
        wemble::sampleBGRAAlong(row, left.data(), right.data(), weight.data(),
                                reinterpret_cast<uint32_t*>(dst.base + y * dst.stride), dst.width);
    };
    if (quarterTurns % 2 == 0) {
        for (int oy = 0; oy < dst.height; ++oy)
            writeRow(oy, lines.line(down.first[size_t(oy)]), lines.line(down.second[size_t(oy)]));
        return;
    }
    // A region turned a quarter is read from a transposed copy of its columns (a turned line is a
    // column of the region). The copy is made band by band, of the columns a band of output rows
    // reads, so that it stays in cache between being written and being read.
    constexpr int kBand = 32;
    thread_local std::vector<uint32_t> transposed;  // kept from frame to frame: no new pages per frame
    for (int y0 = 0; y0 < dst.height; y0 += kBand) {
        const int y1 = std::min(dst.height, y0 + kBand);
        int from = cw, to = -1;  // the columns the band's rows read
        for (int oy = y0; oy < y1; ++oy)
            for (int v : {down.first[size_t(oy)], down.second[size_t(oy)]}) {
                from = std::min(from, lines.lineColumn(v));
                to = std::max(to, lines.lineColumn(v));
            }
        const int count = to - from + 1;
        if (transposed.size() < size_t(count) * size_t(ch)) transposed.resize(size_t(count) * size_t(ch));
        wemble::transposeBGRA(region + from, size_t(stride), count, ch, transposed.data());
        auto line = [&](int v) { return transposed.data() + size_t(lines.lineColumn(v) - from) * size_t(ch); };
        for (int oy = y0; oy < y1; ++oy) writeRow(oy, line(down.first[size_t(oy)]), line(down.second[size_t(oy)]));
    }
}

}  // namespace

CVPixelBufferRef turnToFill(const CVPixelBufferRef& source, int width, int height, int quarterTurns, bool mirror) {
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    if (!source || width <= 0 || height <= 0) return nullptr;
    if (quarterTurns == 0 && !mirror && int(CVPixelBufferGetWidth(source)) == width &&
        int(CVPixelBufferGetHeight(source)) == height)
        return source;
    CVPixelBufferRef out = makeBGRA(width, height);
    if (!out || !turnToFillInto(source, out, quarterTurns, mirror)) return nullptr;
    return out;
}

namespace {
/// The source's attachments set on a frame filled from it whose pixels are `scale` of the
/// source's: its source enlargement multiplied by that.
void carryAttachments(const CVPixelBufferRef& source, const CVPixelBufferRef& out, double scale) {
    CVBufferPropagateAttachments(source, out);
    if (auto k = CVBufferGetAttachment(source, kWMImageBufferSourceEnlargementKey))
        CVBufferSetAttachment(out, kWMImageBufferSourceEnlargementKey, *k * scale);
}
}  // namespace

bool turnToFillInto(const CVPixelBufferRef& source, const CVPixelBufferRef& out, int quarterTurns, bool mirror,
                    int frameWidth, int frameHeight) {
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    if (!source || !out) return false;
    const bool swap = quarterTurns % 2 == 1;
    Locked in(source, kCVPixelBufferLock_ReadOnly);
    Locked dst(out);
    const int width = dst.width, height = dst.height;
    // The frame the output is filled from: the whole source, or its largest centred part with
    // the frame's aspect.
    const Crop frame = frameWidth > 0 && frameHeight > 0 ? centredCrop(in.width, in.height, frameWidth, frameHeight)
                                                         : Crop{0, 0, in.width, in.height};
    if (quarterTurns == 0 && !mirror && frame.width == width && frame.height == height) {
        carryAttachments(source, out, 1);
        const uint8_t* corner = in.base + size_t(frame.y) * in.stride + size_t(frame.x) * 4;
        for (int y = 0; y < height; ++y)
            std::memcpy(dst.base + size_t(y) * dst.stride, corner + size_t(y) * in.stride, size_t(width) * 4);
        return true;
    }
    // The largest centred part of the frame that has the output's aspect once turned, and of
    // that part turned, the largest centred part with the output's aspect (the same but for rounding).
    Crop crop = centredCrop(frame.width, frame.height, swap ? height : width, swap ? width : height);
    crop.x += frame.x;
    crop.y += frame.y;
    const int turnedW = swap ? crop.height : crop.width, turnedH = swap ? crop.width : crop.height;
    const Crop part = quarterTurns == 0 && !mirror ? Crop{0, 0, crop.width, crop.height}
                                                   : centredCrop(turnedW, turnedH, width, height);
    const uint8_t* region = in.base + size_t(crop.y) * in.stride + size_t(crop.x) * 4;
    carryAttachments(source, out, part.width > 0 ? double(width) / part.width : 1);
    if (part.width <= width && part.height <= height && in.stride % 4 == 0) {
        // Kept or enlarged (a camera's frames for a preview): one pass from the source.
        turnAndEnlarge(reinterpret_cast<const uint32_t*>(region), int(in.stride / 4), crop.width, crop.height, part,
                       quarterTurns, mirror, dst);
        return true;
    }
    // Reduced (or rows not made of whole pixels): turned first (for a wide camera the crop is
    // the smaller), then scaled with swscale's filter, which averages the pixels a sample covers.
    if (quarterTurns == 0 && !mirror) {
        swscaleBGRA(region + size_t(part.y) * in.stride + size_t(part.x) * 4, in.stride, part.width, part.height, dst);
        return true;
    }
    CVPixelBufferRef turned = makeBGRA(turnedW, turnedH);
    if (!turned) return false;
    Locked t(turned);
    turnRegion(region, in.stride, crop.width, crop.height, t, quarterTurns, mirror);
    swscaleBGRA(t.base + size_t(part.y) * t.stride + size_t(part.x) * 4, t.stride, part.width, part.height, dst);
    return true;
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
