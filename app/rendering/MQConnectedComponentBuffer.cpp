#include "MQConnectedComponentBuffer.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/MachineClones.h>

#include <algorithm>
#include <cstring>

#define RELABEL_CLONES WEMBLE_CLONES("avx512f", "avx2", "default")

namespace {
constexpr uint32_t kNoLabel = 4294967295u;

uint8_t quantise(uint8_t v) { return v < 128 ? 0 : v == 128 ? 128 : 255; }

/// Rows per band of the passes that look at one pixel at a time (quantising,
/// and writing each region's verdict): bands run on the worker pool, each
/// writing only its own rows, so the result is the one of a single pass.
constexpr int64_t kBandRows = 64;

template <typename F>
void inBands(int64_t rows, const F& body) {
    const int64_t bands = (rows + kBandRows - 1) / kBandRows;
    if (bands <= 1) {
        body(int64_t(0), rows);
        return;
    }
    dispatch_apply(size_t(bands), DISPATCH_APPLY_AUTO, [&](size_t b) {
        const int64_t y0 = int64_t(b) * kBandRows;
        body(y0, std::min(rows, y0 + kBandRows));
    });
}

constexpr uint64_t kBoundary8 = 0x8080808080808080ull;  // eight pixels of 128

/// The first column at or after x (below end) whose byte is not 128, or end.
int64_t endOfBoundaryRun(const uint8_t* row, int64_t x, int64_t end) {
    for (; x + 8 <= end; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, row + x, 8);
        // Bytes in memory order from the lowest: the first other byte is the lowest set one.
        if (const uint64_t other = eight ^ kBoundary8) return x + __builtin_ctzll(other) / 8;
    }
    while (x < end && row[x] == 128) ++x;
    return x;
}

/// Every `from` among the labels becomes `to`; written as a select so it
/// runs on whole vectors.
RELABEL_CLONES void relabel(uint32_t* labels, size_t count, uint32_t from, uint32_t to) {
    for (size_t k = 0; k < count; ++k) labels[k] = labels[k] == from ? to : labels[k];
}
}  // namespace

MQConnectedComponentBuffer::MQConnectedComponentBuffer(int64_t width, int64_t height, int64_t widthStep)
    : width_(std::max<int64_t>(width, 0)),
      height_(std::max<int64_t>(height, 0)),
      widthStep_(std::max(widthStep, width_)) {
    // Labels are 32-bit: a frame of up to 2^32 − 1 pixels.
    if (uint64_t(height_) * uint64_t(widthStep_) >= kNoLabel) width_ = height_ = 0;
    const size_t n = size_t(height_) * size_t(widthStep_);
    pool_.reset(new Label[n]);
    poolArea_.reset(new uint64_t[n]);
    crosstable_.reset(new Label[n]);
}

// One raster pass over columns [x0, x1) of every row. Labels are numbered in
// creation order; a merge relabels only the window of the last `width` labels,
// which keeps the pass linear. In the zero-crossing form the input has already
// been quantised, and a 128 pixel gets a label only when no neighbour matches;
// no 128 pixel's label is ever read (a pixel of another value looks only at
// neighbours of its own value), so none is written.
void MQConnectedComponentBuffer::label(const uint8_t* px, int64_t x0, int64_t x1, bool zeroCrossing,
                                       int64_t mergeLimit) {
    // The arrays held in locals: the compiler cannot tell that the label stores
    // leave the members alone, and would read them again for every pixel.
    Label* const pool = pool_.get();
    Label* const cross = crosstable_.get();
    uint64_t* const area = poolArea_.get();
    const int64_t step = widthStep_, rows = height_;
    const Label window = Label(width_);
    const uint64_t limit = uint64_t(std::max<int64_t>(mergeLimit, 0));
    Label n = 0;
    for (int64_t y = 0; y < rows; ++y) {
        const int64_t rowStart = y * step;
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t p = rowStart + x;
            const uint8_t v = px[p];
            if (zeroCrossing && v == 128 && x > x0 && px[p - 1] == 128) {
                // Inside a run of 128: every pixel matches its left neighbour
                // and stays unlabelled, so the run is passed over whole, eight
                // bytes at a time up to the first other value.
                x = endOfBoundaryRun(px + rowStart, x + 1, x1) - 1;
                continue;
            }
            const bool up = y > 0 && px[p - step] == v;
            const bool left = x > x0 && px[p - 1] == v;
            if (!up && !left) {
                pool[n] = n;
                area[n] = 1;
                cross[p] = n;
                ++n;
                continue;
            }
            if (zeroCrossing && v == 128) continue;
            if (up != left) {
                const Label c = cross[up ? p - step : p - 1];
                cross[p] = c;
                ++area[pool[c]];
                continue;
            }
            const Label c = cross[p - 1];
            const Label L = pool[c];
            const Label U = pool[cross[p - step]];
            if (L != U && (area[L] < limit || area[U] < limit)) {
                area[L] += area[U];
                const Label first = n > window ? n - window : 0;
                relabel(pool + first, size_t(n - first), U, L);
            }
            cross[p] = c;
            ++area[pool[c]];
        }
    }
}

void MQConnectedComponentBuffer::removeSmallComponentsInBinaryImageInPlaceLtDk(const uint8_t* in, uint8_t* out,
                                                                               int64_t thresholdLt,
                                                                               int64_t thresholdDk) {
    if (!in || !out || width_ == 0 || height_ == 0) return;
    label(in, 0, width_, false, std::max(thresholdLt, thresholdDk));
    const uint64_t lt = uint64_t(std::max<int64_t>(thresholdLt, 0));
    const uint64_t dk = uint64_t(std::max<int64_t>(thresholdDk, 0));
    const Label* const pool = pool_.get();
    const Label* const cross = crosstable_.get();
    const uint64_t* const area = poolArea_.get();
    const int64_t width = width_, step = widthStep_;
    inBands(height_, [&](int64_t y0, int64_t y1) {
        // Held in locals: a byte store may alias anything reached through the captures.
        const uint8_t* const src = in;
        uint8_t* const dst = out;
        const Label* const pools = pool;
        const Label* const labels = cross;
        const uint64_t* const areas = area;
        const int64_t w = width, rowStep = step;
        const uint64_t light = lt, dark = dk;
        Label last = kNoLabel;
        uint8_t value = 0;
        for (int64_t y = y0; y < y1; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                const int64_t p = y * rowStep + x;
                // A label has one value: the last label's verdict holds for its neighbours.
                if (labels[p] != last) {
                    last = labels[p];
                    const uint64_t a = areas[pools[last]];
                    value = src[p] != 0 ? (a >= light ? 255 : 0) : (a >= dark ? 0 : 255);
                }
                dst[p] = value;
            }
        }
    });
}

void MQConnectedComponentBuffer::removeSmallComponentsInZeroCrossingImageInPlaceLtDk(uint8_t* in, uint8_t* out,
                                                                                     int64_t thresholdLt,
                                                                                     int64_t thresholdDk) {
    removeSmallComponentsInZeroCrossingImageInPlaceLtDk(in, out, thresholdLt, thresholdDk, 0, width_);
}

void MQConnectedComponentBuffer::removeSmallComponentsInZeroCrossingImageInPlaceLtDk(uint8_t* in, uint8_t* out,
                                                                                     int64_t thresholdLt,
                                                                                     int64_t thresholdDk,
                                                                                     int64_t startX, int64_t endX) {
    startX = std::max<int64_t>(startX, 0);
    endX = std::min(endX, width_);
    if (!in || !out || startX >= endX || height_ == 0) return;
    const int64_t step = widthStep_;
    inBands(height_, [&](int64_t y0, int64_t y1) {
        // Held in locals: a byte store may alias anything reached through the
        // captures, which would then be read again after every pixel.
        uint8_t* const pixels = in;
        const int64_t x0 = startX, x1 = endX, rowStep = step;
        for (int64_t y = y0; y < y1; ++y) {
            uint8_t* row = pixels + y * rowStep;
            for (int64_t x = x0; x < x1; ++x) row[x] = quantise(row[x]);
        }
    });
    label(in, startX, endX, true, std::max(thresholdLt, thresholdDk));
    const uint64_t lt = uint64_t(std::max<int64_t>(thresholdLt, 0));
    const uint64_t dk = uint64_t(std::max<int64_t>(thresholdDk, 0));
    const Label* const pool = pool_.get();
    const Label* const cross = crosstable_.get();
    const uint64_t* const area = poolArea_.get();
    inBands(height_, [&](int64_t y0, int64_t y1) {
        // Held in locals: a byte store may alias anything reached through the captures.
        const uint8_t* const src = in;
        uint8_t* const dst = out;
        const Label* const pools = pool;
        const Label* const labels = cross;
        const uint64_t* const areas = area;
        const int64_t x0 = startX, x1 = endX, rowStep = step;
        const uint64_t light = lt, dark = dk;
        // Neighbouring pixels mostly share a label (and a label has one value):
        // the last label's verdict is kept rather than looked up again. A light
        // or dark pixel whose left neighbour had its value took that
        // neighbour's label, so its label is not even read. (`left` is the
        // value as read: in place, a removed neighbour already reads 128.)
        Label last = kNoLabel;
        bool remove = false;
        for (int64_t y = y0; y < y1; ++y) {
            uint8_t left = 128;
            for (int64_t x = x0; x < x1; ++x) {
                const int64_t p = y * rowStep + x;
                if (src[p] == 128) {
                    // 128s are passed over up to the next other value, eight at a time.
                    x = endOfBoundaryRun(src + y * rowStep, x + 1, x1) - 1;
                    left = 128;
                    continue;
                }
                const uint8_t v = src[p];
                const bool asLeft = v == left;
                left = v;
                if (!asLeft && labels[p] != last) {
                    last = labels[p];
                    const uint64_t a = areas[pools[last]];
                    remove = (v == 255 && a < light) || (v == 0 && a < dark);
                }
                if (remove) dst[p] = 128;
            }
        }
    });
}
