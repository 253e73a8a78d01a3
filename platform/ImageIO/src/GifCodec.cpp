#include "Codecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <gif_lib.h>

namespace imageio {

namespace {

struct GifReader {
    const NSData* data;
    size_t offset = 0;
};

int gifRead(GifFileType* gif, GifByteType* out, int length) {
    auto* r = static_cast<GifReader*>(gif->UserData);
    size_t n = std::min(size_t(std::max(length, 0)), r->data->size() - r->offset);
    std::memcpy(out, r->data->data() + r->offset, n);
    r->offset += n;
    return int(n);
}

int gifWrite(GifFileType* gif, const GifByteType* in, int length) {
    auto* out = static_cast<NSData*>(gif->UserData);
    out->insert(out->end(), in, in + length);
    return length;
}

// Walks the blocks of a GIF without decoding any: every frame's rectangle and
// the number of frames are known before the decoder allocates a frame at its
// declared size. False when a frame or the frames together are too large.
bool gifFramesWithinLimits(const NSData& data) {
    const size_t size = data.size();
    if (size < 13) return false;
    const size_t screen = size_t(data[6] | (data[7] << 8)) * size_t(data[8] | (data[9] << 8));
    size_t at = 13;
    if (data[10] & 0x80) at += 3 * (size_t(2) << (data[10] & 7));
    auto skipSubBlocks = [&] {
        while (at < size && data[at] != 0) at += size_t(data[at]) + 1;
        ++at;
    };
    size_t frames = 0, framePixels = 0;
    while (at < size) {
        const uint8_t record = data[at++];
        if (record == 0x3B) break;  // trailer
        if (record == 0x21) {       // extension: label, then sub-blocks
            ++at;
            skipSubBlocks();
        } else if (record == 0x2C) {  // image descriptor
            if (at + 9 > size) break;
            const size_t w = size_t(data[at + 4] | (data[at + 5] << 8)), h = size_t(data[at + 6] | (data[at + 7] << 8));
            const uint8_t packed = data[at + 8];
            at += 9;
            if (packed & 0x80) at += 3 * (size_t(2) << (packed & 7));
            ++at;  // LZW code size
            skipSubBlocks();
            ++frames;
            framePixels += w * h;
            if (w * h > kMaxImagePixels || framePixels > kMaxAnimationPixels || frames * screen > kMaxAnimationPixels)
                return false;
        } else {
            break;  // unknown record: the decoder stops there too
        }
    }
    return true;
}

}  // namespace

bool decodeGIF(const NSData& data, GifAnimation& out) {
    GifReader reader{&data};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, gifRead, &error);
    if (!gif) return false;
    struct Closer {
        GifFileType* g;
        ~Closer() {
            int e = 0;
            DGifCloseFile(g, &e);
        }
    } closer{gif};
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || size_t(gif->SWidth) * size_t(gif->SHeight) > kMaxImagePixels)
        return false;
    if (!gifFramesWithinLimits(data)) return false;
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount <= 0) return false;
    if (size_t(gif->ImageCount) * size_t(gif->SWidth) * size_t(gif->SHeight) > kMaxAnimationPixels) return false;

    const size_t W = size_t(gif->SWidth), H = size_t(gif->SHeight);
    out.width = W;
    out.height = H;
    out.globalColorMap = gif->SColorMap != nullptr;
    out.frames.clear();
    std::vector<uint8_t> canvas(W * H * 4, 0), previous;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                (std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 ||
                 std::memcmp(block.Bytes, "ANIMEXTS1.0", 11) == 0) &&
                e + 1 < image.ExtensionBlockCount) {
                const ExtensionBlock& sub = image.ExtensionBlocks[e + 1];
                if (sub.Function == CONTINUE_EXT_FUNC_CODE && sub.ByteCount >= 3 && sub.Bytes[0] == 1)
                    out.loopCount = sub.Bytes[1] | (sub.Bytes[2] << 8);
            }
        }
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        if (!map || !image.RasterBits) return false;
        const GifImageDesc& d = image.ImageDesc;
        if (d.Width <= 0 || d.Height <= 0) return false;
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) previous = canvas;
        for (int y = 0; y < d.Height; ++y) {
            long cy = long(d.Top) + y;
            if (cy < 0 || cy >= long(H)) continue;
            for (int x = 0; x < d.Width; ++x) {
                long cx = long(d.Left) + x;
                if (cx < 0 || cx >= long(W)) continue;
                int index = image.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
                if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
                uint8_t* p = &canvas[(size_t(cy) * W + size_t(cx)) * 4];
                p[0] = map->Colors[index].Red;
                p[1] = map->Colors[index].Green;
                p[2] = map->Colors[index].Blue;
                p[3] = 0xFF;
            }
        }
        GifDecodedFrame frame;
        frame.raster.width = W;
        frame.raster.height = H;
        frame.raster.rgba = canvas;
        for (size_t k = 3; k < canvas.size() && !frame.raster.hasAlpha; k += 4)
            frame.raster.hasAlpha = canvas[k] != 0xFF;
        frame.delay = gcb.DelayTime / 100.0;
        out.frames.push_back(std::move(frame));
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = 0; y < d.Height; ++y) {
                long cy = long(d.Top) + y;
                if (cy < 0 || cy >= long(H)) continue;
                for (int x = 0; x < d.Width; ++x) {
                    long cx = long(d.Left) + x;
                    if (cx >= 0 && cx < long(W)) std::memset(&canvas[(size_t(cy) * W + size_t(cx)) * 4], 0, 4);
                }
            }
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS && !previous.empty()) {
            canvas = previous;
        }
    }
    return true;
}

GifFrame makeGifFrame(const Raster& src, size_t W, size_t H, double delay) {
    GifFrame frame;
    frame.width = W;
    frame.height = H;
    frame.delay = delay;
    if (src.width == W && src.height == H) {
        frame.pixels = quantize(src, 256);
        return frame;
    }
    Raster canvas;
    canvas.width = W;
    canvas.height = H;
    canvas.rgba.assign(W * H * 4, 0);
    for (size_t y = 0; y < std::min(H, src.height); ++y)
        std::memcpy(&canvas.rgba[y * W * 4], &src.rgba[y * src.width * 4], std::min(W, src.width) * 4);
    frame.pixels = quantize(canvas, 256);
    return frame;
}

bool encodeGIF(const std::vector<GifFrame>& frames, std::optional<int> loopCount, NSData& out) {
    if (frames.empty()) return false;
    const size_t W = frames[0].width, H = frames[0].height;
    if (W == 0 || H == 0 || W > 65535 || H > 65535) return false;
    NSData buffer;
    int error = 0;
    GifFileType* gif = EGifOpen(&buffer, gifWrite, &error);
    if (!gif) return false;
    bool ok = true;
    EGifSetGifVersion(gif, true);
    ok = EGifPutScreenDesc(gif, int(W), int(H), 8, 0, nullptr) == GIF_OK;
    if (ok && loopCount) {
        int loops = std::clamp(*loopCount, 0, 65535);
        unsigned char app[] = "NETSCAPE2.0";
        unsigned char sub[3] = {1, uint8_t(loops & 0xFF), uint8_t(loops >> 8)};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, app) == GIF_OK && EGifPutExtensionBlock(gif, 3, sub) == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (size_t f = 0; ok && f < frames.size(); ++f) {
        const GifFrame& frame = frames[f];
        if (frame.width != W || frame.height != H || frame.pixels.indices.size() != W * H) {
            ok = false;
            break;
        }
        const Quantized& q = frame.pixels;
        int entries = int(q.palette.size() / 3);
        int mapSize = 2;
        while (mapSize < entries) mapSize *= 2;
        std::vector<GifColorType> colors(size_t(mapSize), GifColorType{0, 0, 0});
        for (int e = 0; e < entries; ++e)
            colors[size_t(e)] = {q.palette[size_t(e) * 3], q.palette[size_t(e) * 3 + 1], q.palette[size_t(e) * 3 + 2]};
        ColorMapObject* map = GifMakeMapObject(mapSize, colors.data());
        if (!map) {
            ok = false;
            break;
        }
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_BACKGROUND;  // each frame covers the screen; clear before the next
        gcb.UserInputFlag = false;
        gcb.DelayTime = int(std::lround(std::clamp(frame.delay, 0.0, 655.35) * 100));
        gcb.TransparentColor = q.transparentIndex;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, int(W), int(H), false, map) == GIF_OK;
        GifFreeMapObject(map);
        std::vector<GifPixelType> line(W);
        for (size_t y = 0; ok && y < H; ++y) {
            std::copy_n(&q.indices[y * W], W, line.begin());
            ok = EGifPutLine(gif, line.data(), int(W)) == GIF_OK;
        }
    }
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    if (ok) out = std::move(buffer);
    return ok;
}

}  // namespace imageio
