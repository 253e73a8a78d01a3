/*
 * Reads GIF data into palette-indexed frames, composes any one of them as RGBA at the screen's
 * size or smaller, and writes quantized frames back out as a GIF. Decoding checks the declared
 * sizes first, then lets giflib expand the whole file, crops each frame to the screen and works
 * out whether its composited picture has gaps. Composing replays frames in order on a canvas kept
 * between calls, because a frame may build on what earlier ones left. The same compositor template
 * serves both the RGBA canvas and the one-byte coverage canvas. Encoding collects its output in a
 * buffer that reaches the caller only on success.
 */
#include "Codecs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>

namespace imageio {

namespace {

// Borrows the bytes: data must outlive the giflib handle that reads through it. offset never
// passes the data's size.
struct GifReader {
    const NSData* data;
    size_t offset = 0;
};

int gifRead(GifFileType* gif, GifByteType* out, int length) {
    auto* r = static_cast<GifReader*>(gif->UserData);
    // Near the end this copies fewer bytes than asked for, and a negative length counts as zero.
    // The short count returned is how giflib learns that the data ran out.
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

// Walks the blocks of a GIF without decoding any: every frame's rectangle is
// known before the decoder allocates a frame at its declared size. False when a
// frame, or the frames' own pixels together, are too large.
bool gifFramesWithinLimits(const NSData& data) {
    const size_t size = data.size();
    if (size < 13) return false;
    // The fixed part is 6 signature bytes and 7 of screen descriptor; byte 10 holds the global
    // colour table's flag and size. A size field of 7 means 2 << 7 = 256 entries of 3 bytes, so
    // 768 bytes are skipped.
    size_t at = 13;
    if (data[10] & 0x80) at += 3 * (size_t(2) << (data[10] & 7));
    // Each sub-block is a length byte followed by that many bytes, and a zero length ends the
    // chain. On truncated data the position may end past the size, so callers compare it again
    // before reading.
    auto skipSubBlocks = [&] {
        while (at < size && data[at] != 0) at += size_t(data[at]) + 1;
        ++at;
    };
    size_t framePixels = 0;
    while (at < size) {
        const uint8_t record = data[at++];
        if (record == 0x3B) break;  // trailer
        if (record == 0x21) {       // extension: label, then sub-blocks
            ++at;
            skipSubBlocks();
        } else if (record == 0x2C) {  // image descriptor
            // A truncated descriptor ends the walk without failing it: this function judges sizes
            // only, and malformed data is left for the decoder to reject.
            if (at + 9 > size) break;
            const size_t w = size_t(data[at + 4] | (data[at + 5] << 8)), h = size_t(data[at + 6] | (data[at + 7] << 8));
            const uint8_t packed = data[at + 8];
            at += 9;
            if (packed & 0x80) at += 3 * (size_t(2) << (packed & 7));
            ++at;  // LZW code size
            skipSubBlocks();
            framePixels += w * h;
            if (w * h > kMaxImagePixels || framePixels > kMaxAnimationPixels) return false;
        } else {
            break;  // unknown record: the decoder stops there too
        }
    }
    return true;
}

// Which screen pixel each pixel of a canvas of w × h shows: the one at its
// centre (at the screen's own size, each its own).
struct Sampling {
    std::vector<size_t> x, y;
    Sampling(size_t W, size_t H, size_t w, size_t h) : x(w), y(h) {
        // For W = 10 and w = 4 the columns are 10/8, 30/8, 50/8 and 70/8, giving 1, 3, 6 and 8.
        // The results never decrease, which the binary search in span() relies on, and stay below
        // W.
        for (size_t i = 0; i < w; ++i) x[i] = size_t((2 * uint64_t(i) + 1) * W / (2 * uint64_t(w)));
        for (size_t i = 0; i < h; ++i) y[i] = size_t((2 * uint64_t(i) + 1) * H / (2 * uint64_t(h)));
    }
};

// Frames laid onto a canvas of C bytes a pixel (4: straight RGBA; 1: alpha
// only), keeping count of its opaque pixels. Each step touches only the
// canvas pixels inside the frame's rectangle: a frame whose disposal restores
// what lay before it has that rectangle saved, not the whole canvas.
template <size_t C>
struct Compositor {
    const std::vector<GifCodedFrame>& frames;
    const Sampling& sampling;
    size_t width;  // of the canvas
    std::vector<uint8_t>& canvas;
    std::vector<uint8_t>& saved;
    size_t opaque = 0;

    struct Span {
        size_t x0, x1, y0, y1;
    };
    // Turns the frame's screen rectangle into half-open ranges of canvas columns and rows. With
    // sampled columns 1, 3, 6, 8 and a frame covering screen columns 3 to 6, the searches for 3
    // and 7 give canvas columns [1, 3). A frame that falls between samples, or has no size, yields
    // an empty range.
    Span span(const GifCodedFrame& f) const {
        auto range = [](const std::vector<size_t>& v, size_t from, size_t to) {
            return std::make_pair(size_t(std::lower_bound(v.begin(), v.end(), from) - v.begin()),
                                  size_t(std::lower_bound(v.begin(), v.end(), to) - v.begin()));
        };
        auto [x0, x1] = range(sampling.x, f.left, f.left + f.width);
        auto [y0, y1] = range(sampling.y, f.top, f.top + f.height);
        return {x0, x1, y0, y1};
    }
    uint8_t* at(size_t x, size_t y) { return &canvas[(y * width + x) * C]; }
    // Alpha is the last byte of a pixel for both values of C, and is only ever 0 or 0xFF here.
    static bool isOpaque(const uint8_t* p) { return p[C - 1] == 0xFF; }

    void paint(const GifCodedFrame& f) {
        const Span r = span(f);
        for (size_t y = r.y0; y < r.y1; ++y) {
            const uint8_t* row = &f.indices[(sampling.y[y] - f.top) * f.width];
            for (size_t x = r.x0; x < r.x1; ++x) {
                const int index = row[sampling.x[x] - f.left];
                // Skipped pixels keep what the canvas already shows. An index past the palette is
                // treated like the transparent one: 4 colours take 12 bytes, so index 4 gives 12
                // >= 12 and is passed over.
                if (index == f.transparentIndex || size_t(index) * 3 >= f.colors.size()) continue;
                uint8_t* p = at(x, y);
                // Counted before the alpha is written, so painting over an already opaque pixel
                // does not count it twice.
                if (!isOpaque(p)) ++opaque;
                if constexpr (C == 4) std::memcpy(p, &f.colors[size_t(index) * 3], 3);
                p[C - 1] = 0xFF;
            }
        }
    }
    // Packs the rectangle's rows one after another, in the order in which dispose() reads them
    // back. One buffer is enough, since a frame is disposed of before the next one is saved.
    void save(const GifCodedFrame& f) {
        const Span r = span(f);
        saved.clear();
        for (size_t y = r.y0; y < r.y1; ++y) saved.insert(saved.end(), at(r.x0, y), at(r.x1, y));
    }
    void dispose(const GifCodedFrame& f) {
        // Other disposal modes leave the frame in place for the next one to paint over.
        if (f.disposal != DISPOSE_BACKGROUND && f.disposal != DISPOSE_PREVIOUS) return;
        const Span r = span(f);
        const uint8_t* from = saved.data();
        for (size_t y = r.y0; y < r.y1; ++y)
            for (size_t x = r.x0; x < r.x1; ++x) {
                uint8_t* p = at(x, y);
                // The old pixel leaves the count here and its replacement joins it below, so
                // opaque stays exact whichever way the pixel changes.
                if (isOpaque(p)) --opaque;
                if (f.disposal == DISPOSE_BACKGROUND) {
                    // Background disposal clears to transparent, not to the screen's background
                    // colour.
                    std::memset(p, 0, C);
                } else {
                    std::memcpy(p, from, C);
                    from += C;
                }
                if (isOpaque(p)) ++opaque;
            }
    }
    // From showing frame k - 1 to showing frame k.
    void show(size_t k) {
        // The order matters: the previous frame is removed first, then the area is saved, then
        // painted. Saving earlier would keep the previous frame's pixels, and saving later would
        // keep this frame's own. Calls must run through k without gaps, from 0 on a cleared
        // canvas.
        if (k > 0) dispose(frames[k - 1]);
        if (frames[k].disposal == DISPOSE_PREVIOUS) save(frames[k]);
        paint(frames[k]);
    }
};

}  // namespace

// shown_ counts the frames already laid on canvas_, so the canvas shows frame shown_ - 1. After
// frame 5 (shown_ is 6), asking for 5 again paints nothing, asking for 7 adds frames 6 and 7, and
// asking for 2 starts over from frame 0. Sizes larger than the screen are refused.
bool GifAnimation::compose(size_t index, size_t w, size_t h, Raster& out) {
    if (index >= frames.size() || w == 0 || h == 0 || w > width || h > height) return false;
    if (w != canvasWidth_ || h != canvasHeight_ || shown_ > index + 1) {
        canvas_.assign(w * h * 4, 0);
        // Otherwise saved_ must survive between calls: the last frame shown may still need it when
        // a later call disposes of that frame.
        saved_.clear();
        canvasWidth_ = w, canvasHeight_ = h, shown_ = 0;
    }
    const Sampling sampling(width, height, w, h);
    Compositor<4> compositor{frames, sampling, w, canvas_, saved_};
    while (shown_ <= index) compositor.show(shown_++);
    out.width = w;
    out.height = h;
    out.gray = false;
    out.rgba = canvas_;
    out.hasAlpha = false;
    for (size_t k = 3; k < out.rgba.size() && !out.hasAlpha; k += 4) out.hasAlpha = out.rgba[k] != 0xFF;
    return true;
}

// Leaves out untouched until giflib has read the whole file; a failure after that can leave it
// holding only the frames taken so far.
bool decodeGIF(const NSData& data, GifAnimation& out) {
    GifReader reader{&data};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, gifRead, &error);
    if (!gif) return false;
    // Closes the handle on every return path below. It is declared after reader, so reader is
    // still alive when the close runs.
    struct Closer {
        GifFileType* g;
        ~Closer() {
            int e = 0;
            DGifCloseFile(g, &e);
        }
    } closer{gif};
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || size_t(gif->SWidth) * size_t(gif->SHeight) > kMaxImagePixels)
        return false;
    // Has to come before DGifSlurp, which allocates each frame at its declared size.
    if (!gifFramesWithinLimits(data)) return false;
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount <= 0) return false;

    const size_t W = size_t(gif->SWidth), H = size_t(gif->SHeight);
    out = GifAnimation();
    out.width = W;
    out.height = H;
    out.globalColorMap = gif->SColorMap != nullptr;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                (std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 ||
                 std::memcmp(block.Bytes, "ANIMEXTS1.0", 11) == 0) &&
                e + 1 < image.ExtensionBlockCount) {
                // giflib keeps an extension's further sub-blocks as separate entries, so the loop
                // count sits in the entry after the name. Its bytes are 1, low, high: 1, 44, 1
                // gives 44 + 256 = 300. If several are present, the last one wins.
                const ExtensionBlock& sub = image.ExtensionBlocks[e + 1];
                if (sub.Function == CONTINUE_EXT_FUNC_CODE && sub.ByteCount >= 3 && sub.Bytes[0] == 1)
                    out.loopCount = sub.Bytes[1] | (sub.Bytes[2] << 8);
            }
        }
        // These values stand for a frame that has no graphics control block: no delay, no disposal
        // and no transparent index.
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, i, &gcb);
        // A frame's own colour map takes precedence over the global one; with neither, the indices
        // have no colours and decoding fails.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        if (!map || !image.RasterBits) return false;
        const GifImageDesc& d = image.ImageDesc;
        if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0) return false;
        GifCodedFrame frame;
        frame.left = size_t(d.Left), frame.top = size_t(d.Top);
        frame.width = size_t(d.Width), frame.height = size_t(d.Height);
        frame.indices.assign(image.RasterBits, image.RasterBits + frame.width * frame.height);
        // The library's copy goes as soon as it is taken: the frames are held once, not twice.
        free(image.RasterBits);
        // Cleared so that DGifCloseFile does not free the same memory again.
        gif->SavedImages[i].RasterBits = nullptr;
        // The part of a frame outside the screen is never shown.
        if (frame.left >= W || frame.top >= H) {
            // The frame stays in the list, empty, so that frame numbers, its delay and its place
            // in the sequence are kept.
            frame.width = frame.height = 0;
            frame.indices.clear();
        } else if (frame.left + frame.width > W || frame.top + frame.height > H) {
            // On a screen 10 wide, a frame at left 7 with width 5 keeps min(5, 3) = 3 columns, the
            // first 3 of each 5-pixel row. The left and top edges never need cropping, because
            // negative offsets were rejected above.
            const size_t w = std::min(frame.width, W - frame.left), h = std::min(frame.height, H - frame.top);
            std::vector<uint8_t> inside(w * h);
            for (size_t y = 0; y < h; ++y) std::memcpy(&inside[y * w], &frame.indices[y * frame.width], w);
            frame.indices = std::move(inside);
            frame.width = w, frame.height = h;
        }
        for (int c = 0; c < map->ColorCount; ++c)
            frame.colors.insert(frame.colors.end(), {map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
        frame.transparentIndex = gcb.TransparentColor;
        frame.disposal = gcb.DisposalMode;
        // GIF delays are in hundredths of a second: 10 becomes 0.1 s.
        frame.delay = gcb.DelayTime / 100.0;
        out.frames.push_back(std::move(frame));
    }
    // Whether each composited frame leaves a pixel of the screen uncovered.
    // Frames whose pixels together are fewer than the screen's cannot cover
    // it; from the first frame that could, it is found on an alpha-only
    // canvas without composing any colour (its size then no more than the
    // pixels the file codes).
    size_t painted = 0, k = 0;
    for (; k < out.frames.size(); ++k) {
        // On a 4 × 4 screen with frames of 8, 4 and 6 pixels the sums are 8, 12 and 18: the first
        // two frames surely leave gaps, and k stops at 2.
        painted += out.frames[k].width * out.frames[k].height;
        if (painted >= W * H) break;
        out.frames[k].hasAlpha = true;
    }
    if (k == out.frames.size()) return true;
    std::vector<uint8_t> alpha(W * H, 0), saved;
    const Sampling full(W, H, W, H);
    Compositor<1> coverage{out.frames, full, W, alpha, saved};
    // The replay starts at frame 0 even though only results from k on are recorded, since coverage
    // at k depends on what the earlier frames left.
    for (size_t j = 0; j < out.frames.size(); ++j) {
        coverage.show(j);
        if (j >= k) out.frames[j].hasAlpha = coverage.opaque < W * H;
    }
    return true;
}

// A source of another size is not scaled: it is placed at the top left, cropped where it is
// larger, and the rest of the canvas stays zero.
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

// Every frame must have the first one's size and one index per pixel. A missing loopCount writes
// no loop extension at all, which differs from a count of 0, the value for looping forever.
bool encodeGIF(const std::vector<GifFrame>& frames, std::optional<int> loopCount, NSData& out) {
    if (frames.empty()) return false;
    const size_t W = frames[0].width, H = frames[0].height;
    if (W == 0 || H == 0 || W > 65535 || H > 65535) return false;
    NSData buffer;
    int error = 0;
    GifFileType* gif = EGifOpen(&buffer, gifWrite, &error);
    if (!gif) return false;
    bool ok = true;
    // Must precede the screen descriptor, because that call writes the signature with the version;
    // the extensions used here belong to GIF89.
    EGifSetGifVersion(gif, true);
    // No global colour map is written; each frame brings its own.
    ok = EGifPutScreenDesc(gif, int(W), int(H), 8, 0, nullptr) == GIF_OK;
    if (ok && loopCount) {
        // The count is stored in 16 bits, low byte first: 300 is written as 44, 1.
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
            // Leaves the loop instead of returning, so that the handle is still closed below.
            ok = false;
            break;
        }
        const Quantized& q = frame.pixels;
        int entries = int(q.palette.size() / 3);
        // GifMakeMapObject accepts only powers of two: 5 palette entries give a map of 8, the last
        // 3 black, and the smallest map has 2.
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
        // The delay field holds 16 bits of hundredths, so 655.35 s, or 65535, is the longest
        // delay; 0.1 s becomes 10.
        gcb.DelayTime = int(std::lround(std::clamp(frame.delay, 0.0, 655.35) * 100));
        gcb.TransparentColor = q.transparentIndex;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, int(W), int(H), false, map) == GIF_OK;
        // EGifPutImageDesc makes its own copy of the map, so this one is released whether or not
        // the calls succeeded.
        GifFreeMapObject(map);
        std::vector<GifPixelType> line(W);
        for (size_t y = 0; ok && y < H; ++y) {
            // EGifPutLine takes a pointer to mutable pixels, so each row goes through a scratch
            // line and the frame's indices stay unchanged.
            std::copy_n(&q.indices[y * W], W, line.begin());
            ok = EGifPutLine(gif, line.data(), int(W)) == GIF_OK;
        }
    }
    // Runs after failures too, since it releases the handle. It also writes the trailer, so its
    // own failure means an incomplete file and counts as one.
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    if (ok) out = std::move(buffer);
    return ok;
}

}  // namespace imageio
