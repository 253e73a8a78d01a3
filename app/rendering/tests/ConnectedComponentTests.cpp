#include "MQConnectedComponentBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ConnectedComponents, BinaryRemoval) {
    // One row 0 0 255 0 0: the lone light pixel goes; dark runs of 2 stay.
    MQConnectedComponentBuffer row(5, 1, 5);
    Bytes px = {0, 0, 255, 0, 0};
    row.removeSmallComponentsInBinaryImageInPlaceLtDk(px.data(), px.data(), 2, 2);
    EXPECT_EQ(px, (Bytes{0, 0, 0, 0, 0}));

    // A one-pixel dark hole in a light area fills; the output buffer is written everywhere,
    // padding bytes beyond the width are left alone.
    MQConnectedComponentBuffer hole(4, 3, 6);
    Bytes in = {255, 255, 255, 255, 7, 7,  //
                255, 0,   255, 255, 7, 7,  //
                255, 255, 255, 255, 7, 7};
    Bytes out(in.size(), 99);
    hole.removeSmallComponentsInBinaryImageInPlaceLtDk(in.data(), out.data(), 2, 2);
    EXPECT_EQ(out, (Bytes{255, 255, 255, 255, 99, 99, 255, 255, 255, 255, 99, 99, 255, 255, 255, 255, 99, 99}));
    EXPECT_EQ(hole.size(), (CGSize{4, 3}));

    // A U-shaped light region whose arms meet late is counted as one region.
    MQConnectedComponentBuffer u(3, 3, 3);
    Bytes shape = {255, 0,   255,  //
                   255, 0,   255,  //
                   255, 255, 255};
    u.removeSmallComponentsInBinaryImageInPlaceLtDk(shape.data(), shape.data(), 7, 1);
    EXPECT_EQ(shape, (Bytes{255, 0, 255, 255, 0, 255, 255, 255, 255}));
}

TEST(ConnectedComponents, ZeroCrossingRemoval) {
    // Quantisation in place: below 128 → 0, 128 stays, above → 255.
    MQConnectedComponentBuffer q(3, 1, 3);
    Bytes px = {100, 128, 200};
    Bytes out = {1, 1, 1};
    q.removeSmallComponentsInZeroCrossingImageInPlaceLtDk(px.data(), out.data(), 0, 0);
    EXPECT_EQ(px, (Bytes{0, 128, 255}));
    EXPECT_EQ(out, (Bytes{1, 1, 1}));  // nothing removed, nothing written

    // A region exactly as large as its threshold stays; one pixel smaller it becomes 128.
    struct Case {
        int64_t lt, dk;
        Bytes expected;
    } cases[] = {
        {3, 1, {255, 255, 255, 128, 0, 0, 128, 128}},
        {4, 1, {128, 128, 128, 128, 0, 0, 128, 128}},
        {3, 3, {255, 255, 255, 128, 128, 128, 128, 128}},
    };
    for (const Case& c : cases) {
        MQConnectedComponentBuffer buffer(8, 1, 8);
        Bytes line = {200, 255, 255, 128, 10, 0, 128, 128};
        buffer.removeSmallComponentsInZeroCrossingImageInPlaceLtDk(line.data(), line.data(), c.lt, c.dk);
        EXPECT_EQ(line, c.expected) << "lt " << c.lt << " dk " << c.dk;
    }

    // A verdict is not carried across a gap of 128s (eight at a time are passed over whole) nor
    // to a run of another value; in place, a removed pixel leaves its neighbour's verdict alone.
    const Bytes gap(8, 128);
    auto row = [&](Bytes a, Bytes b) {
        a.insert(a.end(), gap.begin(), gap.end());
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        Bytes in, expected;
    } gaps[] = {
        {row({255}, {255, 255, 255, 0, 255, 128}), row({128}, {255, 255, 255, 0, 128, 128})},
        {row({255, 255, 255}, {255, 0, 0, 255, 255}), row({255, 255, 255}, {128, 0, 0, 255, 255})},
    };
    for (const auto& c : gaps) {
        MQConnectedComponentBuffer buffer(int64_t(c.in.size()), 1, int64_t(c.in.size()));
        Bytes line = c.in;
        buffer.removeSmallComponentsInZeroCrossingImageInPlaceLtDk(line.data(), line.data(), 2, 1);
        EXPECT_EQ(line, c.expected);
    }

    // Column range: only columns 2..3 are touched.
    MQConnectedComponentBuffer range(6, 1, 6);
    Bytes part = {200, 10, 200, 10, 200, 10};
    range.removeSmallComponentsInZeroCrossingImageInPlaceLtDk(part.data(), part.data(), 2, 2, 2, 4);
    EXPECT_EQ(part, (Bytes{200, 10, 128, 128, 200, 10}));
    range.removeSmallComponentsInZeroCrossingImageInPlaceLtDk(part.data(), part.data(), 2, 2, 4, 4);
    EXPECT_EQ(part, (Bytes{200, 10, 128, 128, 200, 10}));
}

TEST(ConnectedComponents, SingleValueImageIsOneRegion) {
    const int w = 40, h = 30;
    MQConnectedComponentBuffer buffer(w, h, 48);
    Bytes px(48 * h, 255);
    buffer.removeSmallComponentsInBinaryImageInPlaceLtDk(px.data(), px.data(), w * h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(px[y * 48 + x], 255);
    buffer.removeSmallComponentsInBinaryImageInPlaceLtDk(px.data(), px.data(), w * h + 1, 1);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[(h - 1) * 48 + w - 1], 0);
}

// The verdicts are written band by band on the worker pool: shapes that cross
// the bands' edges (every 64 rows) keep their whole region's area. Checked
// against a flood fill of each region, for both forms.
TEST(ConnectedComponents, RegionsAcrossBandsKeepTheirWholeArea) {
    const int w = 37, h = 203, step = 40;
    Bytes px(size_t(step) * h, 0);
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) px[size_t(y) * step + size_t(x)] = v;
    };
    fill(2, 10, 3, 150, 255);     // a thin line through two band edges: 140 pixels
    fill(5, 61, 8, 67, 255);      // a small block astride the edge at 64: 18
    fill(10, 100, 11, 140, 255);  // a U whose arms (40 each) meet below the edge at 128
    fill(14, 100, 15, 140, 255);
    fill(10, 140, 15, 142, 255);
    fill(18, 120, 30, 136, 255);  // a ring round a dark hole astride the edge at 128
    fill(21, 124, 27, 132, 0);
    fill(32, 190, 35, 203, 255);  // the last, short band
    fill(0, 0, w, 1, 128);        // a boundary row: 128 in the zero-crossing form
    fill(20, 60, 24, 70, 128);

    // Each pixel's region area by flood fill (4-neighbours, equal values).
    auto areas = [&](const Bytes& img) {
        std::vector<int64_t> area(img.size(), 0);
        std::vector<int> seen(img.size(), -1);
        int id = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (seen[size_t(y) * step + size_t(x)] >= 0) continue;
                std::vector<std::pair<int, int>> todo{{x, y}}, all;
                const uint8_t v = img[size_t(y) * step + size_t(x)];
                seen[size_t(y) * step + size_t(x)] = id;
                while (!todo.empty()) {
                    auto [cx, cy] = todo.back();
                    todo.pop_back();
                    all.push_back({cx, cy});
                    const int nx[4] = {cx - 1, cx + 1, cx, cx}, ny[4] = {cy, cy, cy - 1, cy + 1};
                    for (int k = 0; k < 4; ++k) {
                        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                        const size_t q = size_t(ny[k]) * step + size_t(nx[k]);
                        if (seen[q] < 0 && img[q] == v) seen[q] = id, todo.push_back({nx[k], ny[k]});
                    }
                }
                for (auto [ax, ay] : all) area[size_t(ay) * step + size_t(ax)] = int64_t(all.size());
                ++id;
            }
        return area;
    };
    const std::vector<int64_t> area = areas(px);
    struct Limits {
        int64_t lt, dk;
    } limits[] = {{19, 2}, {41, 30}, {81, 33}, {141, 1000}};
    for (const Limits& l : limits) {
        SCOPED_TRACE("lt " + std::to_string(l.lt) + " dk " + std::to_string(l.dk));
        MQConnectedComponentBuffer buffer(w, h, step);
        Bytes binary = px, zero = px, zeroOut = px;
        for (uint8_t& b : binary) b = b == 128 ? 0 : b;
        const std::vector<int64_t> binaryArea = areas(binary);
        buffer.removeSmallComponentsInBinaryImageInPlaceLtDk(binary.data(), binary.data(), l.lt, l.dk);
        buffer.removeSmallComponentsInZeroCrossingImageInPlaceLtDk(zero.data(), zeroOut.data(), l.lt, l.dk);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t p = size_t(y) * step + size_t(x);
                const uint8_t v = px[p] == 128 ? 0 : px[p];
                const uint8_t keptBinary = v ? (binaryArea[p] >= l.lt ? 255 : 0) : (binaryArea[p] >= l.dk ? 0 : 255);
                ASSERT_EQ(binary[p], keptBinary) << x << "," << y;
                const bool gone = px[p] != 128 && area[p] < (px[p] ? l.lt : l.dk);
                ASSERT_EQ(zeroOut[p], gone ? 128 : px[p]) << x << "," << y;
            }
    }
}

/// The removal written plainly, one pixel at a time: one raster pass of labels
/// (a merge only while a region is below the limit, renames only among the last
/// `width` labels), then each pixel's verdict from its label's root. The
/// zero-crossing form quantises first, leaves 128 out of every region and writes
/// 128 over removed pixels; the binary form writes every pixel. The reference
/// the buffer's quicker passes are held to.
Bytes referenceRemoval(Bytes px, Bytes out, int64_t w, int64_t h, int64_t step, int64_t lt, int64_t dk, int64_t x0,
                       int64_t x1, bool zeroCrossing = true) {
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = x0; x < x1 && zeroCrossing; ++x) {
            uint8_t& v = px[size_t(y * step + x)];
            v = v < 128 ? 0 : v == 128 ? 128 : 255;
        }
    const uint64_t limit = uint64_t(std::max<int64_t>(std::max(lt, dk), 0));
    std::vector<uint32_t> pool, cross(px.size(), 0);
    std::vector<uint64_t> area;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t p = y * step + x;
            const uint8_t v = px[size_t(p)];
            const bool up = y > 0 && px[size_t(p - step)] == v, left = x > x0 && px[size_t(p - 1)] == v;
            if (!up && !left) {
                cross[size_t(p)] = uint32_t(pool.size());
                pool.push_back(uint32_t(pool.size()));
                area.push_back(1);
            } else if (zeroCrossing && v == 128) {
                continue;
            } else if (up != left) {
                cross[size_t(p)] = cross[size_t(up ? p - step : p - 1)];
                ++area[pool[cross[size_t(p)]]];
            } else {
                const uint32_t c = cross[size_t(p - 1)], L = pool[c], U = pool[cross[size_t(p - step)]];
                if (L != U && (area[L] < limit || area[U] < limit)) {
                    area[L] += area[U];
                    const size_t first = pool.size() > size_t(w) ? pool.size() - size_t(w) : 0;
                    for (size_t k = first; k < pool.size(); ++k)
                        if (pool[k] == U) pool[k] = L;
                }
                cross[size_t(p)] = c;
                ++area[pool[c]];
            }
        }
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = x0; x < x1; ++x) {
            const size_t p = size_t(y * step + x);
            const uint8_t v = px[p];
            const uint64_t a = area[pool[cross[p]]];
            if (!zeroCrossing) {
                out[p] = v != 0 ? (a >= uint64_t(std::max<int64_t>(lt, 0)) ? 255 : 0)
                                : (a >= uint64_t(std::max<int64_t>(dk, 0)) ? 0 : 255);
                continue;
            }
            if (v == 128) continue;
            if ((v == 255 && a < uint64_t(std::max<int64_t>(lt, 0))) ||
                (v == 0 && a < uint64_t(std::max<int64_t>(dk, 0))))
                out[p] = 128;
        }
    out.insert(out.end(), px.begin(), px.end());  // the quantised input after the output
    return out;
}

// Both forms of the removal against the plain reference above, byte for byte
// (the zero-crossing form's output and quantised input), on seeded pictures: speckle, where merges
// stop at the size limit and renames at the window of the last `width` labels;
// blobs on long boundary runs that start and end at every place in a word of
// eight; narrow and wide pictures with row padding, a column range, output
// apart and in place, and several frames through one buffer.
TEST(ConnectedComponents, ZeroCrossingMatchesThePlainPasses) {
    std::mt19937 rng(29);
    struct Shape {
        int64_t w, h, step;
    } shapes[] = {{9, 70, 9}, {37, 203, 43}, {131, 90, 136}, {300, 20, 300}};
    for (const Shape& s : shapes)
        for (int kind = 0; kind < 3; ++kind) {
            Bytes px(size_t(s.step * s.h));
            for (int64_t y = 0; y < s.h; ++y)
                for (int64_t x = 0; x < s.step; ++x) {
                    uint8_t& b = px[size_t(y * s.step + x)];
                    if (kind == 0) {
                        b = uint8_t(rng() % 3 == 0 ? 128 : rng() % 2 ? 40 : 220);  // speckle
                    } else {
                        // Blobs of light and dark among runs of 128 of every length.
                        const bool blob = ((x / 5 + y / 4) % 3 == 0) || rng() % 23 == 0;
                        b = uint8_t(blob ? (((x / 11) ^ (y / 7)) & 1 ? 250 : 3) : 128);
                        if (kind == 2 && rng() % 40 == 0) b = uint8_t(rng());
                    }
                }
            MQConnectedComponentBuffer buffer(s.w, s.h, s.step);
            for (const auto& [lt, dk] : {std::pair<int64_t, int64_t>{3, 2}, {12, 30}, {200, 5}, {0, 0}, {-4, 7000}})
                for (const auto& [x0, x1] : {std::pair<int64_t, int64_t>{0, s.w}, {s.w / 3, s.w - 2}}) {
                    SCOPED_TRACE("w " + std::to_string(s.w) + " kind " + std::to_string(kind) + " lt " +
                                 std::to_string(lt) + " dk " + std::to_string(dk) + " from " + std::to_string(x0));
                    const Bytes out0(px.size(), 77);
                    const Bytes want = referenceRemoval(px, out0, s.w, s.h, s.step, lt, dk, x0, x1);
                    Bytes in = px, out = out0;
                    buffer.removeSmallComponentsInZeroCrossingImageInPlaceLtDk(in.data(), out.data(), lt, dk, x0, x1);
                    out.insert(out.end(), in.begin(), in.end());
                    EXPECT_EQ(out, want);
                    // In place: the output is the quantised input with the removed pixels at 128.
                    Bytes same = px;
                    buffer.removeSmallComponentsInZeroCrossingImageInPlaceLtDk(same.data(), same.data(), lt, dk, x0,
                                                                               x1);
                    const Bytes inPlace = referenceRemoval(px, px, s.w, s.h, s.step, lt, dk, x0, x1);
                    Bytes wantInPlace(inPlace.begin(), inPlace.begin() + std::ptrdiff_t(px.size()));
                    for (size_t i = 0; i < px.size(); ++i) {
                        const int64_t x = int64_t(i % size_t(s.step));
                        if (x >= x0 && x < x1 && wantInPlace[i] != 128) wantInPlace[i] = inPlace[px.size() + i];
                    }
                    EXPECT_EQ(same, wantInPlace);
                    if (x0 != 0 || x1 != s.w) continue;
                    // The binary form on the same bytes (128 a value like any other), apart and in place.
                    Bytes binary = px, binaryOut = out0;
                    buffer.removeSmallComponentsInBinaryImageInPlaceLtDk(binary.data(), binaryOut.data(), lt, dk);
                    const Bytes wantBinary = referenceRemoval(px, out0, s.w, s.h, s.step, lt, dk, 0, s.w, false);
                    EXPECT_TRUE(std::equal(binaryOut.begin(), binaryOut.end(), wantBinary.begin()));
                    buffer.removeSmallComponentsInBinaryImageInPlaceLtDk(binary.data(), binary.data(), lt, dk);
                    const Bytes wantSame = referenceRemoval(px, px, s.w, s.h, s.step, lt, dk, 0, s.w, false);
                    EXPECT_TRUE(std::equal(binary.begin(), binary.end(), wantSame.begin()));
                }
        }
}

}  // namespace
