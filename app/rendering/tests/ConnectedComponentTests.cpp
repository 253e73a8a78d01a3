#include "MQConnectedComponentBuffer.h"

#include <gtest/gtest.h>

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

}  // namespace
