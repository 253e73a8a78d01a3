#include "MQConnectedComponentBuffer.h"

#include <gtest/gtest.h>

#include <functional>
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

}  // namespace
