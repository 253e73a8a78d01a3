#include "MQConnectedComponentBuffer.h"

#include <Foundation/MachineClones.h>

#include <algorithm>
#include <cstring>

#define RELABEL_CLONES WEMBLE_CLONES("avx512f", "avx2", "default")

namespace {
constexpr uint64_t kNoLabel = 4294967295ull;

uint8_t quantise(uint8_t v) { return v < 128 ? 0 : v == 128 ? 128 : 255; }

/// Every `from` among the labels becomes `to`; written as a select so it
/// runs on whole vectors.
RELABEL_CLONES void relabel(uint64_t* labels, size_t count, uint64_t from, uint64_t to) {
    for (size_t k = 0; k < count; ++k) labels[k] = labels[k] == from ? to : labels[k];
}
}  // namespace

MQConnectedComponentBuffer::MQConnectedComponentBuffer(int64_t width, int64_t height, int64_t widthStep)
    : width_(std::max<int64_t>(width, 0)),
      height_(std::max<int64_t>(height, 0)),
      widthStep_(std::max(widthStep, width_)) {
    const size_t n = size_t(height_) * size_t(widthStep_);
    pool_.resize(n);
    poolArea_.resize(n);
    crosstable_.assign(n, kNoLabel);
    idBuffer_.resize(n);
}

// One raster pass over columns [x0, x1) of every row. Labels are numbered in
// creation order; a merge relabels only the window of the last `width` labels,
// which keeps the pass linear. In the zero-crossing form the input has already
// been quantised, and a 128 pixel gets a label only when no neighbour matches.
void MQConnectedComponentBuffer::label(const uint8_t* px, int64_t x0, int64_t x1, bool zeroCrossing,
                                       int64_t mergeLimit) {
    uint64_t n = 0;
    for (int64_t y = 0; y < height_; ++y) {
        const int64_t rowStart = y * widthStep_;
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t p = rowStart + x;
            const uint8_t v = px[p];
            if (zeroCrossing && v == 128 && x > x0 && px[p - 1] == 128) {
                // Inside a run of 128: every pixel matches its left neighbour
                // and stays unlabelled, so the run is passed over whole.
                int64_t end = x + 1;
                while (end < x1 && px[rowStart + end] == 128) ++end;
                std::fill(crosstable_.begin() + p, crosstable_.begin() + (rowStart + end), kNoLabel);
                x = end - 1;
                continue;
            }
            const bool up = y > 0 && px[p - widthStep_] == v;
            const bool left = x > x0 && px[p - 1] == v;
            if (!up && !left) {
                pool_[n] = n;
                poolArea_[n] = 1;
                crosstable_[p] = n;
                idBuffer_[p] = uint64_t(p);
                ++n;
                continue;
            }
            if (zeroCrossing && v == 128) {
                crosstable_[p] = kNoLabel;
                continue;
            }
            if (up != left) {
                const int64_t q = up ? p - widthStep_ : p - 1;
                crosstable_[p] = crosstable_[q];
                idBuffer_[p] = uint64_t(q);
                ++poolArea_[pool_[crosstable_[p]]];
                continue;
            }
            const uint64_t L = pool_[crosstable_[p - 1]];
            const uint64_t U = pool_[crosstable_[p - widthStep_]];
            const uint64_t limit = uint64_t(std::max<int64_t>(mergeLimit, 0));
            if (L != U && (poolArea_[L] < limit || poolArea_[U] < limit)) {
                poolArea_[L] += poolArea_[U];
                const uint64_t first = n > uint64_t(width_) ? n - uint64_t(width_) : 0;
                relabel(pool_.data() + first, size_t(n - first), U, L);
            }
            crosstable_[p] = crosstable_[p - 1];
            ++poolArea_[pool_[crosstable_[p]]];
            idBuffer_[p] = uint64_t(p - 1);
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
    for (int64_t y = 0; y < height_; ++y) {
        for (int64_t x = 0; x < width_; ++x) {
            const int64_t p = y * widthStep_ + x;
            const uint64_t area = rootArea(p);
            out[p] = in[p] != 0 ? (area >= lt ? 255 : 0) : (area >= dk ? 0 : 255);
        }
    }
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
    for (int64_t y = 0; y < height_; ++y) {
        uint8_t* row = in + y * widthStep_;
        for (int64_t x = startX; x < endX; ++x) row[x] = quantise(row[x]);
    }
    label(in, startX, endX, true, std::max(thresholdLt, thresholdDk));
    const uint64_t lt = uint64_t(std::max<int64_t>(thresholdLt, 0));
    const uint64_t dk = uint64_t(std::max<int64_t>(thresholdDk, 0));
    constexpr uint64_t kUnlabelled8 = 0x8080808080808080ull;  // eight pixels of 128
    for (int64_t y = 0; y < height_; ++y) {
        for (int64_t x = startX; x < endX; ++x) {
            const int64_t p = y * widthStep_ + x;
            if (x + 8 <= endX) {
                uint64_t eight;
                std::memcpy(&eight, in + p, 8);
                if (eight == kUnlabelled8) {
                    x += 7;
                    continue;
                }
            }
            const uint8_t v = in[p];
            if (v == 128) continue;
            const uint64_t area = rootArea(p);
            if ((v == 255 && area < lt) || (v == 0 && area < dk)) out[p] = 128;
        }
    }
}
