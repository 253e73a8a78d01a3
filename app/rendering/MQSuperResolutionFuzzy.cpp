#include "MQSuperResolutionFuzzy.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/OpenCV/MarlquinOpenCV.h"
#include <Foundation/MachineClones.h>
#include <UIKit/UIImage.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

constexpr uint32_t kEmpty = 0xFFFFFFFFu;

// How the end of a run of edge pixels continues.
enum class End : uint8_t {
    followBelow,  // downwards: the half step is moved
    rises,        // upwards: the pixels are left
    flat,         // neither: the half step is moved
};

// How two pixels compare. With a tolerance t, bytes 1-3 (green, blue, alpha) are looked at:
// they differ when any channel differs by more than t and match when all differ by less.
struct Tolerant {
    int t;
    bool differ(const uint8_t* a, const uint8_t* b) const {
        return std::abs(a[1] - b[1]) > t || std::abs(a[2] - b[2]) > t || std::abs(a[3] - b[3]) > t;
    }
    bool match(const uint8_t* a, const uint8_t* b) const {
        return std::abs(a[1] - b[1]) < t && std::abs(a[2] - b[2]) < t && std::abs(a[3] - b[3]) < t;
    }
};
// Exactly: all four bytes equal, or not.
struct Exact {
    bool differ(const uint8_t* a, const uint8_t* b) const { return std::memcmp(a, b, 4) != 0; }
    bool match(const uint8_t* a, const uint8_t* b) const { return std::memcmp(a, b, 4) == 0; }
};

// One level of the enlargement: the region's pixels with a ring of one pixel round them
// (rows and columns 0 and w + 1, h + 1), rows of `step` bytes.
struct Level {
    uint8_t* data;
    size_t step;
    int w, h;  // the region's size
    const uint8_t* px(int y, int x) const { return data + size_t(y) * step + 4 * size_t(x); }
};

inline void copyPixel(uint8_t* to, int i, const uint8_t* from, int j) { std::memcpy(to + 4 * i, from + 4 * j, 4); }

// The range's parts run on the threads OpenCV may use. The threading library hands the work to
// its workers and their writes back to the caller inside itself, where the thread checker cannot
// see it: the caller releases a counter that each part acquires before it starts (what the caller
// and earlier loops wrote), and each part releases it again for the caller to acquire once the
// loop has returned (what the parts wrote). Without the first hand-over every pixel an earlier
// loop's worker wrote counts as a race, and the checker spends minutes on each picture.
template <typename F>
void parallelParts(const cv::Range& range, const F& body, double nstripes = -1.) {
    std::atomic<int> handOver;
    handOver.store(0, std::memory_order_release);
    cv::parallel_for_(
        range,
        [&](const cv::Range& r) {
            (void)handOver.load(std::memory_order_acquire);
            body(r);
            handOver.fetch_add(1, std::memory_order_release);
        },
        nstripes);
    (void)handOver.load(std::memory_order_acquire);
}

// Bands of [begin, end), a few per thread OpenCV may use: each a stretch of neighbouring
// columns (or rows), so a pass down a band reads whole runs of each row it steps through.
template <typename F>
void inBands(int begin, int end, const F& body) {
    if (end <= begin) return;
    parallelParts(
        cv::Range(begin, end), [&](const cv::Range& r) { body(r.start, r.end); },
        double(std::max(1, cv::getNumThreads()) * 4));
}

// Where a run of edge pixels along a line moves its half step. The line is given by `at(k)`
// (its k-th pixel), `before(k)` and `after(k)` (the neighbouring lines' k-th pixels); the run
// holds cells [s, i] and cell k moves unless its end rises.
template <typename Cmp, typename At, typename Before, typename After>
void classifyRun(int s, int i, const Cmp& cmp, const At& at, const Before& before, const After& after, End& e, End& f) {
    const uint8_t* P = at(i);
    e = cmp.match(P, after(i + 1))                                 ? End::followBelow
        : (cmp.match(P, before(i)) || cmp.match(P, before(i + 1))) ? End::rises
                                                                   : End::flat;
    f = cmp.match(P, after(s - 1))                                 ? End::followBelow
        : (cmp.match(P, before(s)) || cmp.match(P, before(i - 1))) ? End::rises
                                                                   : End::flat;
}

// The wide vectors never cross a non-inlined call, so their ABI does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef uint8_t u8x64 __attribute__((vector_size(64)));
typedef uint32_t u32x16 __attribute__((vector_size(64)));
#define EDGE_CLONES WEMBLE_CLONES("arch=x86-64-v4", "avx2", "default")

// Whether each of the sixteen pixels at `a` differs from the one at `b` (all ones or zero per
// lane), as the pixel loop decides: Exact, any byte unequal; Tolerant with t in [0, 255], bytes
// 1-3 more than t apart.
[[gnu::always_inline]] inline u32x16 differs16(const uint8_t* a, const uint8_t* b, bool exact, uint8_t t) {
    u8x64 va, vb;
    std::memcpy(&va, a, 64);
    std::memcpy(&vb, b, 64);
    if (exact) {
        u32x16 a32, b32;
        std::memcpy(&a32, &va, 64);
        std::memcpy(&b32, &vb, 64);
        return u32x16(a32 != b32);
    }
    const u8x64 d = va > vb ? u8x64(va - vb) : u8x64(vb - va);
    const u32x16 channels32 = u32x16{} + 0xFFFFFF00u;  // bytes 1-3 of every pixel
    u8x64 channels;
    std::memcpy(&channels, &channels32, 64);
    const u8x64 over = u8x64(d > (u8x64{} + t)) & channels;
    u32x16 over32;
    std::memcpy(&over32, &over, 64);
    return u32x16(over32 != 0);
}

// The edge marks of one row for the vertical edges, sixteen pixels a step: for each x from x0
// on, `row[x] = min(above[x], y)` where pixel x of the level row `px` differs from pixel x + 1
// (differs16), kEmpty where not. Returns the first column left for the pixel loop.
EDGE_CLONES int edgeMarks16(const uint8_t* px, int x0, int x1, bool exact, uint8_t t, const uint32_t* above, uint32_t y,
                            uint32_t* row) {
    const u32x16 yv = u32x16{} + y, empty = u32x16{} + kEmpty;
    int x = x0;
    for (; x + 16 <= x1; x += 16) {
        const u32x16 differs = differs16(px + 4 * size_t(x), px + 4 * size_t(x) + 4, exact, t);
        u32x16 up;
        std::memcpy(&up, above + x, 64);
        const u32x16 start = up < yv ? up : yv;
        const u32x16 out = differs != 0 ? start : empty;
        std::memcpy(row + x, &out, 64);
    }
    return x;
}

// Each of the n pixels at `from` twice over at `to`, sixteen pixels a step; returns the pixels
// done.
EDGE_CLONES int doublePixels16(const uint8_t* from, int n, uint8_t* to) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        u32x16 v;
        std::memcpy(&v, from + 4 * size_t(i), 64);
        const u32x16 lo = __builtin_shuffle(v, u32x16{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7});
        const u32x16 hi = __builtin_shuffle(v, u32x16{8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15});
        std::memcpy(to + 8 * size_t(i), &lo, 64);
        std::memcpy(to + 8 * size_t(i) + 64, &hi, 64);
    }
    return i;
}

// flags[i] = whether pixel i at `a` and pixel i at `b` differ (differs16), sixteen pixels a
// step; returns the pixels done.
EDGE_CLONES int differFlags16(const uint8_t* a, const uint8_t* b, int n, bool exact, uint8_t t, uint8_t* flags) {
    typedef uint8_t u8x16 __attribute__((vector_size(16)));
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const u32x16 differs = differs16(a + 4 * size_t(i), b + 4 * size_t(i), exact, t);
        const u8x16 f = __builtin_convertvector(differs & 1, u8x16);
        std::memcpy(flags + i, &f, 16);
    }
    return i;
}

// Whether the sixteen edge marks at `p` are all kEmpty.
inline bool noEdgeIn16(const uint32_t* p) {
    uint64_t all = ~uint64_t(0);
    for (int i = 0; i < 8; ++i) {
        uint64_t two;
        std::memcpy(&two, p + 2 * i, 8);
        all &= two;
    }
    return all == ~uint64_t(0);
}

// The cells [2, w] of row y whose lower half step moves (horizontal edges between rows y and
// y + 1), into `moves`; `starts` (w + 2 entries) is left holding, for every cell of a run of
// edge cells, the column where its run starts (kEmpty elsewhere).
template <typename Cmp>
void horizontalMoves(const Level& L, int y, const Cmp& cmp, uint32_t* starts, uint8_t* moves) {
    // Which pixels differ from the one below, sixteen a step where the comparison allows.
    thread_local std::vector<uint8_t> flags;
    if (flags.size() < size_t(L.w) + 16) flags.resize(size_t(L.w) + 16);
    int flagged = 0;
    if constexpr (std::is_same_v<Cmp, Exact>) {
        flagged = differFlags16(L.px(y, 1), L.px(y + 1, 1), L.w, true, 0, flags.data());
    } else if (cmp.t >= 0 && cmp.t <= 255) {
        flagged = differFlags16(L.px(y, 1), L.px(y + 1, 1), L.w, false, uint8_t(cmp.t), flags.data());
    }
    uint32_t previous = kEmpty;
    starts[0] = kEmpty;
    for (int x = 1; x <= L.w; ++x) {
        const int i = x - 1;
        if (i < flagged) {
            uint64_t sixteen[2] = {1, 1};
            if (i % 16 == 0) std::memcpy(sixteen, flags.data() + i, 16);
            if ((sixteen[0] | sixteen[1]) == 0) {  // sixteen pixels without an edge below
                std::fill(starts + x, starts + x + 16, kEmpty);
                previous = kEmpty;
                x += 15;
                continue;
            }
            previous = flags[size_t(i)] ? std::min(previous, uint32_t(x)) : kEmpty;
        } else {
            previous = cmp.differ(L.px(y, x), L.px(y + 1, x)) ? std::min(previous, uint32_t(x)) : kEmpty;
        }
        starts[x] = previous;
    }
    starts[L.w + 1] = kEmpty;
    bool inRun = false;
    End e = End::flat, f = End::flat;
    int half = 0, s = 0;
    for (int x = L.w + 1; x >= 2; --x) {
        // Sixteen cells without an edge: none moves.
        if ((x & 15) == 0 && x >= 17 && starts[x] == kEmpty && noEdgeIn16(starts + x - 15)) {
            std::memset(moves + x - 15, 0, 16);
            inRun = false;
            x -= 15;
            continue;
        }
        if (starts[x] == kEmpty) {
            inRun = false;
            moves[x] = 0;
            continue;
        }
        if (!inRun) {
            inRun = true;
            s = int(starts[x]);
            classifyRun(
                s, x, cmp, [&](int k) { return L.px(y, k); }, [&](int k) { return L.px(y - 1, k); },
                [&](int k) { return L.px(y + 1, k); }, e, f);
            half = (x - s) / 2;
        }
        moves[x] = ((x - s > half) ? e : f) != End::rises;
    }
}

// The same for vertical edges between columns x and x + 1, for every column in [x0, x1)
// (within [2, w]) and row in [2, h]: runs go down the columns. `starts` holds (h + 2) rows of
// w + 2 entries, `moves` likewise bytes.
template <typename Cmp>
void verticalMoves(const Level& L, int x0, int x1, const Cmp& cmp, uint32_t* starts, uint8_t* moves) {
    const size_t n = size_t(L.w) + 2;
    std::fill(starts + x0, starts + x1, kEmpty);  // row 0
    for (int y = 1; y <= L.h; ++y) {
        const uint32_t* above = starts + (y - 1) * n;
        uint32_t* row = starts + y * n;
        int x = x0;
        if constexpr (std::is_same_v<Cmp, Exact>) {
            x = edgeMarks16(L.px(y, 0), x0, x1, true, 0, above, uint32_t(y), row);
        } else if (cmp.t >= 0 && cmp.t <= 255) {
            x = edgeMarks16(L.px(y, 0), x0, x1, false, uint8_t(cmp.t), above, uint32_t(y), row);
        }
        for (; x < x1; ++x) row[x] = cmp.differ(L.px(y, x), L.px(y, x + 1)) ? std::min(above[x], uint32_t(y)) : kEmpty;
    }
    struct Run {
        End e = End::flat, f = End::flat;
        int half = 0, s = 0;
    };
    std::vector<Run> runs(size_t(x1 - x0) + 1);
    std::vector<uint8_t> inRun(size_t(x1 - x0) + 16, 0);  // whether the column's run goes on below
    for (int y = L.h; y >= 2; --y) {
        const uint32_t* row = starts + y * n;
        uint8_t* m = moves + y * n;
        for (int x = x0; x < x1; ++x) {
            uint8_t& in = inRun[size_t(x - x0)];
            // Sixteen columns without an edge here (most of a drawing): nothing moves, and their
            // runs, if any, end.
            if ((x - x0) % 16 == 0 && x + 16 <= x1 && noEdgeIn16(row + x)) {
                std::memset(m + x, 0, 16);
                std::memset(&in, 0, 16);
                x += 15;
                continue;
            }
            Run& run = runs[size_t(x - x0)];
            if (row[x] == kEmpty) {
                in = 0;
                m[x] = 0;
                continue;
            }
            if (!in) {
                in = 1;
                run.s = int(row[x]);
                classifyRun(
                    run.s, y, cmp, [&](int k) { return L.px(k, x); }, [&](int k) { return L.px(k, x - 1); },
                    [&](int k) { return L.px(k, x + 1); }, run.e, run.f);
                run.half = (y - run.s) / 2;
            }
            m[x] = ((y - run.s > run.half) ? run.e : run.f) != End::rises;
        }
    }
}

// Doubles `L` into `out` (rows of `outStep` bytes). With `ring`, out is the next level with its
// ring ((2w + 2) × (2h + 2)); without, only the doubled region (2w × 2h).
//
// Each pixel is first doubled. A horizontal edge run of row y then gives the upper of the two
// doubled rows below the edge the colour above it (row 2y + 1 of the next level takes row y's
// pixels), and a vertical run of column x gives the left of the two doubled columns right of the
// edge the doubled colour left of it (column 2x + 1 takes column 2x - 1, as it reads after the
// horizontal moves). Every output row depends only on the level, so rows run in parallel.
template <typename Cmp>
void doubleLevel(const Level& L, const Cmp& cmp, bool ring, uint8_t* out, size_t outStep, uint32_t* starts,
                 uint8_t* vmoves, std::vector<uint32_t>& rowStarts, std::vector<uint8_t>& rowMoves) {
    const int w = L.w, h = L.h;
    const size_t n = size_t(w) + 2;
    if (w >= 2 && h >= 2) {
        inBands(2, w + 1, [&](int x0, int x1) { verticalMoves(L, x0, x1, cmp, starts, vmoves); });
    }
    const int first = ring ? 0 : 1, last = ring ? 2 * h + 1 : 2 * h;
    const int o = ring ? 0 : 1;  // without a ring, columns shift left by one
    const int bands = std::max(1, cv::getNumThreads()) * 4;
    if (rowStarts.size() < n * size_t(bands)) rowStarts.resize(n * size_t(bands));
    if (rowMoves.size() < n * size_t(bands)) rowMoves.resize(n * size_t(bands));
    const int rows = last - first + 1;
    parallelParts(
        cv::Range(0, bands),
        [&](const cv::Range& r) {
            for (int band = r.start; band < r.end; ++band) {
                uint32_t* hs = rowStarts.data() + n * size_t(band);
                uint8_t* hm = rowMoves.data() + n * size_t(band);
                const int from = first + int(int64_t(rows) * band / bands);
                const int to = first + int(int64_t(rows) * (band + 1) / bands);
                for (int Y = from; Y < to; ++Y) {
                    uint8_t* d = out + size_t(Y - first) * outStep;
                    const int y = (Y + 1) / 2;
                    const uint8_t* s = L.px(y, 0);
                    if (ring) copyPixel(d, 0, s, 0);
                    for (int x = doublePixels16(s + 4, w, d + 4 * (1 - o)) + 1; x <= w; ++x) {
                        copyPixel(d, 2 * x - 1 - o, s, x);
                        copyPixel(d, 2 * x - o, s, x);
                    }
                    if (ring) copyPixel(d, 2 * w + 1, s, w + 1);
                    if ((Y & 1) && Y >= 5) {
                        const int above = (Y - 1) / 2;
                        horizontalMoves(L, above, cmp, hs, hm);
                        const uint8_t* a = L.px(above, 0);
                        for (int x = 2; x <= w; ++x)
                            if (hm[x]) {
                                copyPixel(d, 2 * x - 1 - o, a, x);
                                copyPixel(d, 2 * x - o, a, x);
                            }
                    }
                    if (y >= 2 && y <= h) {
                        const uint8_t* vm = vmoves + size_t(y) * n;
                        for (int x = ring ? w : w - 1; x >= 2; --x)
                            if (vm[x]) copyPixel(d, 2 * x + 1 - o, d, 2 * x - 1 - o);
                    }
                }
            }
        },
        bands);
}

}  // namespace

struct MQSuperResolutionFuzzy::Buffers {
    std::vector<uint8_t> level[2];
    std::vector<uint32_t> starts;
    std::vector<uint8_t> moves;
    std::vector<uint32_t> rowStarts;
    std::vector<uint8_t> rowMoves;
    std::vector<uint8_t> jittered;
    IplImage output;  // the header superResolution_double hands out, and its region
    IplROI outputRegion;
};

namespace {

// The region of interest of `image` with its one-pixel ring as a level; false when the ring
// does not fit inside the image or the image is not 8-bit RGBA.
bool levelOfRegion(const IplImage* image, Level& level) {
    if (!image || image->depth != IPL_DEPTH_8U || image->nChannels != 4) return false;
    const cv::Rect roi = image->roi
                             ? cv::Rect(image->roi->xOffset, image->roi->yOffset, image->roi->width, image->roi->height)
                             : cv::Rect(0, 0, image->width, image->height);
    if (roi.width < 1 || roi.height < 1 || roi.x < 1 || roi.y < 1 || roi.x + roi.width + 1 > image->width ||
        roi.y + roi.height + 1 > image->height)
        return false;
    level.data = reinterpret_cast<uint8_t*>(image->imageData) + size_t(roi.y - 1) * size_t(image->widthStep) +
                 size_t(roi.x - 1) * 4;
    level.step = size_t(image->widthStep);
    level.w = roi.width;
    level.h = roi.height;
    return true;
}

// The edge pass for the horizontal edges of `source`'s region alone, on `output` (the source
// doubled): each moving cell's upper doubled row is copied onto the row below it. The id buffer
// (32 bits a pixel, the source's size) is left holding the start column of every edge run.
template <typename Cmp>
void horizontalPass(const IplImage* source, const Cmp& cmp, IplImage* idBuffer, IplImage* output) {
    Level L{};
    if (!levelOfRegion(source, L) || !idBuffer || !output) return;
    if ((idBuffer->depth & 255) / 8 * idBuffer->nChannels != 4) return;  // 32 bits a pixel
    if (idBuffer->width < source->width || idBuffer->height < source->height) return;
    if (output->depth != IPL_DEPTH_8U || output->nChannels != 4) return;
    if (output->width < 2 * source->width || output->height < 2 * source->height) return;
    const int x0 = source->roi ? source->roi->xOffset : 0, y0 = source->roi ? source->roi->yOffset : 0;
    cv::Mat(idBuffer->height, idBuffer->width, CV_8UC4, idBuffer->imageData, size_t(idBuffer->widthStep))
        .setTo(cv::Scalar::all(255));  // every entry the empty mark
    std::vector<uint8_t> moves(size_t(L.w) + 2);
    auto ids32 = [&](int r) {
        return reinterpret_cast<uint32_t*>(idBuffer->imageData + size_t(r) * size_t(idBuffer->widthStep)) + (x0 - 1);
    };
    auto out = [&](int r, int c) {
        return reinterpret_cast<uint8_t*>(output->imageData) + size_t(r) * size_t(output->widthStep) + size_t(c) * 4;
    };
    for (int y = L.h; y >= 2; --y) {
        horizontalMoves(L, y, cmp, ids32(y0 + y - 1), moves.data());
        const int r = y0 + y - 1;
        for (int x = L.w; x >= 2; --x)
            if (moves[size_t(x)]) std::memcpy(out(2 * r + 2, 2 * (x0 + x - 1)), out(2 * r, 2 * (x0 + x - 1)), 8);
    }
    horizontalMoves(L, 1, cmp, ids32(y0), moves.data());  // the first row's runs are marked, never moved
}

}  // namespace

MQSuperResolutionFuzzy::MQSuperResolutionFuzzy() : buffers_(std::make_unique<Buffers>()) {}
MQSuperResolutionFuzzy::~MQSuperResolutionFuzzy() = default;

void MQSuperResolutionFuzzy::dumpBuffers() { buffers_ = std::make_unique<Buffers>(); }

std::vector<uint8_t> MQSuperResolutionFuzzy::enlargePixels(const uint8_t* rgba, int width, int height, int64_t power,
                                                           int64_t valueTolerance, bool jitter) {
    std::vector<uint8_t> pixels;
    enlargePixelsInto(rgba, width, height, power, valueTolerance, jitter, pixels);
    return pixels;
}

static int clampedTolerance(int64_t valueTolerance) { return int(std::clamp<int64_t>(valueTolerance, -1, 256)); }

bool MQSuperResolutionFuzzy::enlargePixelsInto(const uint8_t* rgba, int width, int height, int64_t power,
                                               int64_t valueTolerance, bool jitter, std::vector<uint8_t>& pixels) {
    return enlarge(rgba, width, height, power, Comparison::tolerant, clampedTolerance(valueTolerance), jitter, pixels);
}

bool MQSuperResolutionFuzzy::enlarge(const uint8_t* rgba, int width, int height, int64_t power, Comparison comparison,
                                     int t, bool jitter, std::vector<uint8_t>& pixels) {
    if (!rgba || width <= 0 || height <= 0 || power < 1 || power > 8) return false;
    const int64_t finalW = int64_t(width) << power, finalH = int64_t(height) << power;
    if (finalW > std::numeric_limits<int>::max() / 4 || finalH > std::numeric_limits<int>::max() / 4) return false;
    Buffers& b = *buffers_;

    // Level 0: the pixels with their edge pixels repeated once round them.
    Level level{nullptr, size_t(width + 2) * 4, width, height};
    b.level[0].resize(level.step * size_t(height + 2));
    level.data = b.level[0].data();
    {
        const cv::Mat source(height, width, CV_8UC4, const_cast<uint8_t*>(rgba));
        cv::Mat ringed(height + 2, width + 2, CV_8UC4, level.data, level.step);
        cv::copyMakeBorder(source, ringed, 1, 1, 1, 1, cv::BORDER_REPLICATE);
    }
    currentOutputBuffer_ = 0;
    pixels.resize(size_t(finalW) * size_t(finalH) * 4);
    auto doubling = [&](const Level& from, bool ring, uint8_t* out, size_t step) {
        if (comparison == Comparison::exact)
            doubleLevel(from, Exact{}, ring, out, step, b.starts.data(), b.moves.data(), b.rowStarts, b.rowMoves);
        else
            doubleLevel(from, Tolerant{t}, ring, out, step, b.starts.data(), b.moves.data(), b.rowStarts, b.rowMoves);
    };
    for (int64_t i = 0; i < power; ++i) {
        const size_t cells = size_t(level.w + 2) * size_t(level.h + 2);
        if (b.starts.size() < cells) b.starts.resize(cells);
        if (b.moves.size() < cells) b.moves.resize(cells);
        currentOutputBuffer_ ^= 1;
        if (i + 1 == power) {
            doubling(level, false, pixels.data(), size_t(finalW) * 4);
            break;
        }
        Level next{nullptr, size_t(2 * level.w + 2) * 4, 2 * level.w, 2 * level.h};
        auto& storage = b.level[currentOutputBuffer_];
        storage.resize(next.step * size_t(next.h + 2));
        next.data = storage.data();
        doubling(level, true, next.data, next.step);
        level = next;
    }

    if (jitter) {
        cv::Mat region(int(finalH), int(finalW), CV_8UC4, pixels.data());
        b.jittered.resize(pixels.size());
        cv::Mat scratch(int(finalH), int(finalW), CV_8UC4, b.jittered.data());
        IplImage src = cvIplImage(region), dst = cvIplImage(scratch);
        region.copyTo(scratch);
        MarlquinOpenCV::diffuseFilter3(&src, &dst);
        cv::medianBlur(scratch, region, 3);
    }
    return true;
}

IplImage* MQSuperResolutionFuzzy::superResolution_double(IplImage* source, int64_t valueTolerance) {
    return doubleRegion(source, Comparison::tolerant, clampedTolerance(valueTolerance));
}

IplImage* MQSuperResolutionFuzzy::doubleRegion(IplImage* source, Comparison comparison, int t) {
    Level level{};
    if (!levelOfRegion(source, level)) return nullptr;
    const int W = source->width, H = source->height;
    if (int64_t(W) * 2 > std::numeric_limits<int>::max() / 8 || int64_t(H) * 2 > std::numeric_limits<int>::max() / 8)
        return nullptr;
    Buffers& b = *buffers_;
    currentOutputBuffer_ ^= 1;
    auto& storage = b.level[currentOutputBuffer_];
    const size_t step = size_t(2 * W) * 4;
    storage.resize(step * size_t(2 * H));
    // The whole source doubled, then the region's edges (with the ring round it) on top.
    const cv::Mat whole(H, W, CV_8UC4, source->imageData, size_t(source->widthStep));
    cv::Mat doubled(2 * H, 2 * W, CV_8UC4, storage.data(), step);
    cv::resize(whole, doubled, doubled.size(), 0, 0, cv::INTER_NEAREST);
    const size_t cells = size_t(level.w + 2) * size_t(level.h + 2);
    if (b.starts.size() < cells) b.starts.resize(cells);
    if (b.moves.size() < cells) b.moves.resize(cells);
    const int x = source->roi->xOffset, y = source->roi->yOffset;
    uint8_t* out = storage.data() + size_t(2 * y - 1) * step + size_t(2 * x - 1) * 4;
    if (comparison == Comparison::exact)
        doubleLevel(level, Exact{}, true, out, step, b.starts.data(), b.moves.data(), b.rowStarts, b.rowMoves);
    else
        doubleLevel(level, Tolerant{t}, true, out, step, b.starts.data(), b.moves.data(), b.rowStarts, b.rowMoves);
    cvInitImageHeader(&b.output, cvSize(2 * W, 2 * H), IPL_DEPTH_8U, 4);
    cvSetData(&b.output, storage.data(), int(step));
    b.outputRegion = IplROI{0, 2 * x, 2 * y, 2 * level.w, 2 * level.h};
    b.output.roi = &b.outputRegion;
    return &b.output;
}

void MQSuperResolutionFuzzy::superResolution_double_processHorizontalFromSource(IplImage* source,
                                                                                int64_t valueTolerance,
                                                                                IplImage* idBuffer,
                                                                                IplImage* cvOutput) {
    horizontalPass(source, Tolerant{clampedTolerance(valueTolerance)}, idBuffer, cvOutput);
}

void MQSuperResolutionFuzzy::processHorizontalExactly(IplImage* source, IplImage* idBuffer, IplImage* cvOutput) {
    horizontalPass(source, Exact{}, idBuffer, cvOutput);
}

bool MQSuperResolutionFuzzy::pixelsOfImage(const std::shared_ptr<UIImage>& image, std::vector<uint8_t>& rgba, int& w,
                                           int& h) {
    if (!image || !image->CGImage()) return false;
    w = int(image->CGImage()->width), h = int(image->CGImage()->height);
    if (w <= 0 || h <= 0) return false;
    IplImage* source = cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 4);
    MarlquinOpenCV::CopyCGImage(image->CGImage(), source);
    rgba.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        std::memcpy(rgba.data() + size_t(y) * w * 4, source->imageData + size_t(y) * source->widthStep, size_t(w) * 4);
    }
    cvReleaseImage(&source);
    return true;
}

std::shared_ptr<UIImage> MQSuperResolutionFuzzy::superResolution(const std::shared_ptr<UIImage>& image, int64_t power,
                                                                 int64_t valueTolerance, bool jitter) {
    std::vector<uint8_t> packed;
    int w = 0, h = 0;
    if (power < 1 || !pixelsOfImage(image, packed, w, h)) return nullptr;
    std::vector<uint8_t> pixels = enlargePixels(packed.data(), w, h, power, valueTolerance, jitter);
    if (pixels.empty()) return nullptr;
    const int s = 1 << power;
    cv::Mat result(h * s, w * s, CV_8UC4, pixels.data());
    IplImage ipl = cvIplImage(result);
    return MarlquinOpenCV::MQImageFromRGBAIplImage(&ipl);
}
