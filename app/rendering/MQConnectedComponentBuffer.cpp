#include "MQConnectedComponentBuffer.h"

#include <Foundation/MachineClones.h>

#include <algorithm>
#include <cstring>

#define ROW_CLONES WEMBLE_CLONES("arch=x86-64-v4", "avx2", "default")

namespace {
constexpr uint32_t kNoLabel = 4294967295u;

/// Bytes below 128 become 0, those above 255, 128 stays; written as selects
/// so it runs on whole vectors.
ROW_CLONES void quantiseRow(uint8_t* row, size_t count) {
    for (size_t k = 0; k < count; ++k) row[k] = row[k] < 128 ? 0 : row[k] == 128 ? 128 : 255;
}

/// The binary form's output for regions kept: 255 for any byte but 0.
ROW_CLONES void keptBinaryRow(const uint8_t* in, uint8_t* out, size_t count) {
    for (size_t k = 0; k < count; ++k) out[k] = in[k] != 0 ? 255 : 0;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

/// The first column at or after x (below end) whose byte is not v, or end:
/// eight bytes at a time.
int64_t endOfRun(const uint8_t* row, int64_t x, int64_t end, uint8_t v) {
    const uint64_t all = kOnes * v;
    for (; x + 8 <= end; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, row + x, 8);
        // Bytes in memory order from the lowest: the first other byte is the lowest set one.
        if (const uint64_t other = eight ^ all) return x + __builtin_ctzll(other) / 8;
    }
    while (x < end && row[x] == v) ++x;
    return x;
}

/// The first column at or after x (below end) whose byte is v, or end.
int64_t nextOf(const uint8_t* row, int64_t x, int64_t end, uint8_t v) {
    const uint64_t all = kOnes * v;
    for (; x + 8 <= end; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, row + x, 8);
        const uint64_t d = eight ^ all;
        // The high bit of each byte of d that is zero (exact: no carry runs between bytes).
        if (const uint64_t same = ~(((d & kLow7) + kLow7) | d | kLow7)) return x + __builtin_ctzll(same) / 8;
    }
    while (x < end && row[x] != v) ++x;
    return x;
}

/// Every `from` among the labels becomes `to`; written as a select so it
/// runs on whole vectors.
ROW_CLONES void relabel(uint32_t* labels, size_t count, uint32_t from, uint32_t to) {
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
    lowest_.reset(new Label[n]);
    highest_.reset(new Label[n]);
    poolArea_.reset(new uint64_t[n]);
    rowLabels_.reset(new Label[2 * size_t(widthStep_)]);
}

// One raster pass over columns [x0, x1) of every row, a run of equal bytes at
// a time; in the zero-crossing form each row is quantised first. It gives the
// labels and areas of a pass pixel by pixel: labels are numbered in creation
// order (a pixel matching neither its left nor its upper neighbour makes one,
// a 128 one included in the zero-crossing form, though no 128 pixel's label
// is ever read); a pixel matching both merges their regions while either is
// below the limit, the larger of the thresholds, and a merge renames the
// other root only among the window of the last `width` labels, which keeps
// the pass linear. Every pixel of a run after its first takes the label of
// the run's first pixel and adds one to the area of its root L, which no
// merge of the run renames. Where the row above holds the run's value, its
// pixels belong to one run of that row, with one label: the merge is tried at
// the first pixel of each such stretch, with the area counted up to it. A try
// that fails fails for the rest of the stretch (only the area of L grows); a
// merge renames the label above to L unless it lies outside the window, and
// then it is tried again at each pixel.
//
// Each run whose region is still below the threshold of its value once the
// run is counted is noted in small_: areas only grow (a rename gives a label
// a root holding the old root's area and more), so the others stay.
void MQConnectedComponentBuffer::label(uint8_t* px, int64_t x0, int64_t x1, bool zeroCrossing, uint64_t light,
                                       uint64_t dark) {
    // The arrays held in locals: the compiler cannot tell that the label stores
    // leave the members alone, and would read them again for every run.
    Label* const pool = pool_.get();
    Label* const lowest = lowest_.get();
    Label* const highest = highest_.get();
    uint64_t* const area = poolArea_.get();
    Label* above = rowLabels_.get();
    Label* here = above + widthStep_;
    const int64_t step = widthStep_, rows = height_;
    const Label window = Label(width_);
    const uint64_t limit = std::max(light, dark);
    small_.clear();
    Label n = 0;
    for (int64_t y = 0; y < rows; ++y) {
        uint8_t* const row = px + y * step;
        const uint8_t* const up = y > 0 ? row - step : nullptr;
        if (zeroCrossing) quantiseRow(row + x0, size_t(x1 - x0));
        for (int64_t x = x0; x < x1;) {
            const uint8_t v = row[x];
            const int64_t end = endOfRun(row, x + 1, x1, v);
            const bool fromAbove = up && up[x] == v;
            if (zeroCrossing && v == 128) {
                // A boundary run: a label of its own unless it joins one above, and
                // none of its entries is ever read.
                if (!fromAbove) ++n;
                x = end;
                continue;
            }
            Label c;
            if (fromAbove) {
                c = above[x];
                ++area[pool[c]];
            } else {
                c = n++;
                pool[c] = lowest[c] = highest[c] = c;
                area[c] = 1;
            }
            std::fill(here + x, here + end, c);
            const Label L = pool[c];
            int64_t counted = x + 1;  // the run's pixels before this one are in the area of L
            for (int64_t q = up ? nextOf(up, x + 1, end, v) : end; q < end;) {
                const int64_t stretchEnd = endOfRun(up, q + 1, end, v);
                area[L] += uint64_t(q - counted);
                counted = q;
                const Label a = above[q], U = pool[a];
                const Label first = n > window ? n - window : 0;
                for (; q < stretchEnd; ++q) {
                    if (L == U || (area[L] >= limit && area[U] >= limit)) break;
                    area[L] += area[U] + 1;
                    counted = q + 1;
                    // The labels renamed: those of the window whose root is U, which
                    // lie between its lowest and highest (bounds that merges keep).
                    const Label from = std::max(lowest[U], first), to = std::min(highest[U], n - 1);
                    if (from <= to) {
                        relabel(pool + from, size_t(to - from) + 1, U, L);
                        lowest[L] = std::min(lowest[L], from);
                        highest[L] = std::max(highest[L], to);
                    }
                    if (a >= first) break;  // renamed: L from here on
                }
                q = nextOf(up, stretchEnd, end, v);
            }
            area[L] += uint64_t(end - counted);
            if (area[L] < (v != 0 ? light : dark)) small_.push_back({uint32_t(y), uint32_t(x), uint32_t(end), c, v});
            x = end;
        }
        std::swap(above, here);
    }
}

void MQConnectedComponentBuffer::removeSmallComponentsInBinaryImageInPlaceLtDk(const uint8_t* in, uint8_t* out,
                                                                               int64_t thresholdLt,
                                                                               int64_t thresholdDk) {
    if (!in || !out || width_ == 0 || height_ == 0) return;
    const uint64_t lt = uint64_t(std::max<int64_t>(thresholdLt, 0));
    const uint64_t dk = uint64_t(std::max<int64_t>(thresholdDk, 0));
    // The binary form leaves its input as it is.
    label(const_cast<uint8_t*>(in), 0, width_, false, lt, dk);
    for (int64_t y = 0; y < height_; ++y) keptBinaryRow(in + y * widthStep_, out + y * widthStep_, size_t(width_));
    for (const Run& run : small_)
        if (small(run, lt, dk))
            std::memset(out + int64_t(run.y) * widthStep_ + run.start, run.value != 0 ? 0 : 255, run.end - run.start);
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
    const uint64_t lt = uint64_t(std::max<int64_t>(thresholdLt, 0));
    const uint64_t dk = uint64_t(std::max<int64_t>(thresholdDk, 0));
    label(in, startX, endX, true, lt, dk);
    for (const Run& run : small_)
        if (small(run, lt, dk)) std::memset(out + int64_t(run.y) * widthStep_ + run.start, 128, run.end - run.start);
}
