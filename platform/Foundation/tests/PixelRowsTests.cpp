// Bilinear sampling along rows of BGRA pixels: the wide-register way gives the bits of the
// sample-at-a-time loop for every kind of tap it meets.

#include <Foundation/PixelRows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Taps {
    std::vector<int> left, right;
    std::vector<uint32_t> weight;
};

/// `count` samples across a line of `size` pixels, centres aligned, edges repeated (as the
/// camera scales); reversed when `mirror`.
Taps scaling(int count, int size, bool mirror) {
    Taps t;
    const double step = double(size) / count;
    for (int i = 0; i < count; ++i) {
        const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, double(size - 1));
        const int lo = std::min(int(at), size - 1);
        t.left.push_back(lo);
        t.right.push_back(std::min(lo + 1, size - 1));
        t.weight.push_back(uint32_t(std::lround((at - lo) * 256)));
    }
    if (mirror) {
        std::reverse(t.left.begin(), t.left.end());
        std::reverse(t.right.begin(), t.right.end());
        std::reverse(t.weight.begin(), t.weight.end());
    }
    return t;
}

}  // namespace

TEST(PixelRows, SamplingAlongMatchesTheLoopSampleBySample) {
    uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    struct Case {
        int count, size;
    } cases[] = {
        {1, 1},      {15, 15},  {16, 16}, {17, 5},  {31, 31}, {33, 17},  {1132, 1080}, {1132, 715},
        {750, 1132}, {101, 99}, {64, 40}, {40, 64}, {63, 33}, {47, 100}, {16, 33},     {48, 200},
    };
    for (const auto& c : cases)
        for (bool mirror : {false, true}) {
            SCOPED_TRACE(std::to_string(c.size) + " to " + std::to_string(c.count) + (mirror ? " mirrored" : ""));
            // The line is exactly its pixels (on the heap): a read past its last one is caught by
            // the address sanitizer.
            auto line = std::make_unique<uint32_t[]>(size_t(c.size));
            for (int i = 0; i < c.size; ++i) line[size_t(i)] = next();
            Taps t = scaling(c.count, c.size, mirror);
            t.weight[0] = 256;  // the weights' ends: all of the second pixel, all of the first
            if (c.count > 1) t.weight[1] = 0;
            std::vector<uint32_t> fast(size_t(c.count)), plain(size_t(c.count));
            wemble::sampleBGRAAlong(line.get(), t.left.data(), t.right.data(), t.weight.data(), fast.data(), c.count);
            wemble::sampleBGRAAlongGeneral(line.get(), t.left.data(), t.right.data(), t.weight.data(), plain.data(),
                                           c.count);
            EXPECT_EQ(fast, plain);
        }
}

TEST(PixelRows, SamplingAlongTapsThatJumpAboutMatchesTheLoop) {
    // Taps far apart, out of order or one wrong among near ones: each block of sixteen goes the
    // slow way where any of its taps lies out of reach, and the others keep the fast one.
    uint32_t seed = 11;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const int size = 300, count = 96;
    std::vector<uint32_t> line(static_cast<size_t>(size));
    for (auto& p : line) p = next();
    Taps t = scaling(count, 60, false);
    for (int i = 0; i < count; ++i) t.weight[size_t(i)] = next() % 257;
    t.right[20] = 250;                  // one far tap in the second block
    std::swap(t.left[33], t.left[45]);  // out of order, still near
    for (int i = 48; i < 64; ++i) t.left[size_t(i)] = int(next() % size), t.right[size_t(i)] = int(next() % size);
    t.left[64] = 40, t.left[79] = 40, t.right[64] = 41, t.right[79] = 41, t.left[70] = 39;  // ends inside, one below
    std::vector<uint32_t> fast(static_cast<size_t>(count)), plain(static_cast<size_t>(count));
    wemble::sampleBGRAAlong(line.data(), t.left.data(), t.right.data(), t.weight.data(), fast.data(), count);
    wemble::sampleBGRAAlongGeneral(line.data(), t.left.data(), t.right.data(), t.weight.data(), plain.data(), count);
    EXPECT_EQ(fast, plain);
}

TEST(PixelRows, TransposeMatchesTheBlockwayAndTheDefinition) {
    // Regions of whole blocks, odd edges on either side, thin ones, inside wider rows (a crop).
    uint32_t seed = 3;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    struct Case {
        int cw, ch, stride;
    } cases[] = {{1, 1, 1}, {16, 16, 16}, {32, 48, 40}, {17, 33, 21}, {33, 1080, 1440},
                 {5, 3, 9}, {1, 37, 3},   {40, 1, 40},  {15, 31, 15}, {47, 29, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cw) + "x" + std::to_string(c.ch) + " in rows of " + std::to_string(c.stride));
        // The region ends where the buffer does: a read past it is caught by the address sanitizer.
        const size_t size = size_t(c.ch - 1) * size_t(c.stride) + size_t(c.cw);
        auto src = std::make_unique<uint32_t[]>(size);
        for (size_t i = 0; i < size; ++i) src[i] = next();
        const size_t n = size_t(c.cw) * size_t(c.ch);
        std::vector<uint32_t> fast(n, 0xDEADBEEF), blocks(n, 0xDEADBEEF), defined(n);
        wemble::transposeBGRA(src.get(), size_t(c.stride), c.cw, c.ch, fast.data());
        wemble::transposeBGRAGeneral(src.get(), size_t(c.stride), c.cw, c.ch, blocks.data());
        for (int r = 0; r < c.ch; ++r)
            for (int col = 0; col < c.cw; ++col)
                defined[size_t(col) * size_t(c.ch) + size_t(r)] = src[size_t(r) * size_t(c.stride) + size_t(col)];
        EXPECT_EQ(blocks, defined);
        EXPECT_EQ(fast, defined);
    }
}
