/*
 * Turns packed 32-bit pixels into 8-bit 4:2:0 planes, two rows at a time because one chroma row
 * covers two luma rows. convertPackedToYUV420 finds the source and destination rows of each pair
 * and hands them to convertRowPair, whose template arguments are the byte offsets of red, green
 * and blue. Larger pictures are cut into bands of row pairs that run in parallel; no two bands
 * write the same bytes, so they need no lock.
 */
#include "PixelConversion.h"

#include <Dispatch/Dispatch.h>

#include <algorithm>

namespace avmedia {

namespace {

// BT.601 studio range in 8-bit fixed point.
inline uint8_t luma(int r, int g, int b) { return uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
// 0x8080 is 128 × 256 for the chroma midpoint plus 128 for rounding. It also keeps the sum
// positive before the shift: pure yellow gives -112 × 255 + 32896 = 4336, so 16, and pure blue
// gives 61456, so 240.
inline uint8_t chromaU(int r, int g, int b) { return uint8_t((112 * b - 74 * g - 38 * r + 0x8080) >> 8); }
inline uint8_t chromaV(int r, int g, int b) { return uint8_t((112 * r - 94 * g - 18 * b + 0x8080) >> 8); }

template <int R, int G, int B>
void convertRowPair(const uint8_t* top, const uint8_t* bottom, int width, int outWidth, uint8_t* yTop, uint8_t* yBottom,
                    uint8_t* u, uint8_t* v) {
    // Columns past the source repeat its last one.
    auto at = [width](int x) { return size_t(std::min(x, width - 1)) * 4; };
    const int pairs = outWidth / 2;
    const int inside = std::min(pairs, width / 2);  // pairs that need no clamping
    for (int i = 0; i < inside; ++i) {
        const uint8_t* t = top + size_t(i) * 8;
        const uint8_t* b = bottom + size_t(i) * 8;
        yTop[2 * i] = luma(t[R], t[G], t[B]);
        yTop[2 * i + 1] = luma(t[4 + R], t[4 + G], t[4 + B]);
        yBottom[2 * i] = luma(b[R], b[G], b[B]);
        yBottom[2 * i + 1] = luma(b[4 + R], b[4 + G], b[4 + B]);
        const int r = (t[R] + t[4 + R] + b[R] + b[4 + R] + 2) >> 2;
        const int g = (t[G] + t[4 + G] + b[G] + b[4 + G] + 2) >> 2;
        const int bl = (t[B] + t[4 + B] + b[B] + b[4 + B] + 2) >> 2;
        u[i] = chromaU(r, g, bl);
        v[i] = chromaV(r, g, bl);
    }
    // Pairs that reach past the source. With width 5 and outWidth 6, inside is 2 and this loop
    // runs for i = 2, where columns 4 and 5 both read source column 4.
    for (int i = inside; i < (outWidth + 1) / 2; ++i) {
        const size_t x0 = at(2 * i), x1 = at(2 * i + 1);
        const uint8_t *t0 = top + x0, *t1 = top + x1, *b0 = bottom + x0, *b1 = bottom + x1;
        yTop[2 * i] = luma(t0[R], t0[G], t0[B]);
        yBottom[2 * i] = luma(b0[R], b0[G], b0[B]);
        // An odd outWidth has no second luma column in its last pair, but the chroma sample below
        // is still written.
        if (2 * i + 1 < outWidth) {
            yTop[2 * i + 1] = luma(t1[R], t1[G], t1[B]);
            yBottom[2 * i + 1] = luma(b1[R], b1[G], b1[B]);
        }
        const int r = (t0[R] + t1[R] + b0[R] + b1[R] + 2) >> 2;
        const int g = (t0[G] + t1[G] + b0[G] + b1[G] + 2) >> 2;
        const int bl = (t0[B] + t1[B] + b0[B] + b1[B] + 2) >> 2;
        u[i] = chromaU(r, g, bl);
        v[i] = chromaV(r, g, bl);
    }
}

}  // namespace

void convertPackedToYUV420(const uint8_t* pixels, size_t stride, int width, int height, bool argb,
                           const YUV420Planes& out) {
    if (!pixels || width <= 0 || height <= 0 || out.width <= 0 || out.height <= 0) return;
    const int rowPairs = (out.height + 1) / 2;
    auto convertPairs = [&](int first, int last) {
        for (int j = first; j < last; ++j) {
            const int y0 = 2 * j, y1 = 2 * j + 1;
            const uint8_t* top = pixels + size_t(std::min(y0, height - 1)) * stride;
            const uint8_t* bottom = pixels + size_t(std::min(y1, height - 1)) * stride;
            uint8_t* yTop = out.data[0] + size_t(y0) * size_t(out.linesize[0]);
            // An odd-height picture's last pair has no bottom luma row: its top stands in.
            uint8_t* yBottom = y1 < out.height ? out.data[0] + size_t(y1) * size_t(out.linesize[0]) : yTop;
            // Both luma writes then land in the same row, so they must carry the same pixels;
            // another source row would overwrite the top one.
            if (y1 >= out.height) bottom = top;
            uint8_t* u = out.data[1] + size_t(j) * size_t(out.linesize[1]);
            uint8_t* v = out.data[2] + size_t(j) * size_t(out.linesize[2]);
            if (argb)
                convertRowPair<1, 2, 3>(top, bottom, width, out.width, yTop, yBottom, u, v);
            else
                convertRowPair<2, 1, 0>(top, bottom, width, out.width, yTop, yBottom, u, v);
        }
    };
    // Bands of row pairs, converted in parallel; small pictures in one go.
    const int bands = std::clamp(rowPairs / 32, 1, 16);
    if (bands == 1) return convertPairs(0, rowPairs);
    dispatch_apply(size_t(bands), dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [&](size_t band) {
        // Each band starts where the one before ends, so rounding leaves no gap: 540 pairs in 16
        // bands give 0 to 33, then 33 to 67.
        const int first = int(band) * rowPairs / bands, last = int(band + 1) * rowPairs / bands;
        convertPairs(first, last);
    });
}

}  // namespace avmedia
