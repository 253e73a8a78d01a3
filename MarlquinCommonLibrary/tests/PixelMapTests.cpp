/*
 * Checks the pixel map's drawing, copying and blurring, the seed fill that works on it, and the
 * aspect-fit geometry. A pixel is one 32-bit word with its bytes in the order A, R, G, B, and the
 * tests go back and forth between words and raw bytes. Most shapes are drawn on a small map and
 * read back as a set of coordinates, so a missing or extra pixel shows up at once. Much of the
 * rest is about edges: coordinates outside the map, rectangles partly outside it, and buffers of
 * the wrong size.
 */
#include "MarlquinImageUtilities.h"
#include "MarlquinPixelMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// A lies in the lowest byte and R in the next, so 0x0000FFFF is opaque red: A = FF, R = FF, G = B
// = 0.
constexpr uint32_t kRed = 0x0000FFFFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Collects the coordinates whose word equals the colour exactly, so a shape can be compared whole,
// whatever order it was drawn in.
std::set<std::pair<int, int>> setPixels(const MarlquinPixelMap& map, uint32_t colour) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x)
            if (map.fastColorForPixelX(x, y) == colour) out.insert({x, y});
    return out;
}

TEST(PixelMap, SizeAndByteLayout) {
    // A zero side, a negative side and a size of 10^12 pixels all give null instead of a map.
    EXPECT_EQ(MarlquinPixelMap::initWithSize({0, 10}), nullptr);
    EXPECT_EQ(MarlquinPixelMap::initWithSize({10, -1}), nullptr);
    EXPECT_EQ(MarlquinPixelMap::initWithSize({1e6, 1e6}), nullptr);

    // Fractions are cut off, not rounded: 3.9 x 2.2 becomes 3 x 2. The 24 bytes checked below are
    // 3 x 2 x 4, and a new map starts with all of them zero.
    auto small = MarlquinPixelMap::initWithSize({3.9, 2.2});
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->width(), 3);
    EXPECT_EQ(small->height(), 2);
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(small->pixelData()[i], 0);

    auto map = MarlquinPixelMap::initWithSize({2, 1});
    map->setPixelX(1, 0, 10, 20, 30, 40);
    // Pixel 1 starts at byte 4. The call takes R, G, B, A, but the bytes lie as A, R, G, B, which
    // read as a little-endian word give 0x1E140A28.
    const uint8_t* b = map->pixelData();
    EXPECT_EQ((std::vector<int>{b[4], b[5], b[6], b[7]}), (std::vector<int>{40, 10, 20, 30}));
    EXPECT_EQ(map->fastColorForPixelX(1, 0), 40u | 10u << 8 | 20u << 16 | 30u << 24);
    EXPECT_EQ(MQFastColor(255, 255, 0, 0), kRed);

    // Reading outside the map gives 0, the same as a cleared pixel, so the result alone does not
    // tell the two apart.
    for (auto [x, y] : {std::pair{-1, 0}, std::pair{2, 0}, std::pair{0, 1}})
        EXPECT_EQ(map->fastColorForPixelX(x, y), 0u);
    map->setPixelX(5, 5, kWhite);  // ignored
    map->setWidth(1000);           // would reach past the buffer: ignored
    EXPECT_EQ(map->width(), 2);
    // The buffer holds two pixels. Narrowing to 1 first leaves room for a height of 2, whereas 2 x
    // 2 would need four pixels.
    map->setWidth(1);
    map->setHeight(2);
    EXPECT_EQ(map->size(), CGSizeMake(1, 2));
    uint32_t raw[2] = {1, 2};
    EXPECT_EQ(fastColorForPixel(1, 0, 2, 1, raw), 2u);
    EXPECT_EQ(fastColorForPixel(2, 0, 2, 1, raw), 0u);
}

TEST(PixelMap, RowFillsClipAndKeepInclusiveEnds) {
    // Both ends count, so 0 to 2 is three pixels. Ends beyond the row are clipped, -5..2 to 0..2
    // and 2..99 to 2..3, while reversed ends draw nothing.
    struct Case {
        int x0, x1, y;
        std::set<std::pair<int, int>> filled;
    };
    const std::vector<Case> cases = {
        {-5, 2, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {3, 2, 0, {}},
        {2, 99, 1, {{2, 1}, {3, 1}}},
        {0, 3, 2, {}},   // row outside
        {0, 3, -1, {}},  // row outside
    };
    for (const auto& c : cases) {
        auto map = MarlquinPixelMap::initWithSize({4, 2});
        map->fillRowXStart(c.x0, c.x1, c.y, kRed);
        EXPECT_EQ(setPixels(*map, kRed), c.filled) << c.x0 << ".." << c.x1 << " row " << c.y;
    }
}

TEST(PixelMap, RasterCircles) {
    auto map = MarlquinPixelMap::initWithSize({9, 9});
    map->drawRasterCircleAtX(4, 4, 0, kRed);
    EXPECT_EQ(setPixels(*map, kRed), (std::set<std::pair<int, int>>{{4, 4}}));

    map->clearWithColor(0);
    // Radius 1 marks the four direct neighbours and leaves the centre empty.
    map->drawRasterCircleAtX(4, 4, 1, kRed);
    EXPECT_EQ(setPixels(*map, kRed), (std::set<std::pair<int, int>>{{3, 4}, {5, 4}, {4, 3}, {4, 5}}));

    // A radius-3 outline is symmetric, hollow and lies on the ring 2.5 < d < 3.5.
    map->clearWithColor(0);
    map->drawRasterCircleAtX(4, 4, 3, kRed);
    const auto ring = setPixels(*map, kRed);
    // Around the centre these are the 4 points at (3, 0), the 8 at (3, 1) and the 4 at (2, 2),
    // with their mirror images; their distances are 3, about 3.16 and about 2.83.
    EXPECT_EQ(ring.size(), 16u);
    for (auto [x, y] : ring) {
        const double d = std::hypot(x - 4, y - 4);
        EXPECT_GT(d, 2.5);
        EXPECT_LT(d, 3.5);
        // The centre is at 4, so 8 - x mirrors a column, 8 - y mirrors a row, and swapping x and y
        // mirrors over the diagonal.
        EXPECT_TRUE(ring.count({8 - x, y}) && ring.count({x, 8 - y}) && ring.count({y, x}));
    }

    // The filled disc covers the outline and everything inside it, and clips at edges.
    map->clearWithColor(0);
    map->fillRasterCircleAtX(4, 4, 3, kRed);
    const auto disc = setPixels(*map, kRed);
    for (auto p : ring) EXPECT_TRUE(disc.count(p));
    EXPECT_TRUE(disc.count({4, 4}));
    // By rows from the top: 3 + 5 + 7 + 7 + 7 + 5 + 3 = 37.
    EXPECT_EQ(disc.size(), 37u);
    map->clearWithColor(0);
    map->fillRasterCircleAtX(0, 0, 3, kRed);
    // With the centre in the corner, the rows that remain have 4 + 4 + 3 + 2 = 13 pixels.
    EXPECT_EQ(setPixels(*map, kRed).size(), 13u);  // the quarter of the disc inside the map
}

TEST(PixelMap, ClearReplaceAndMaskedFill) {
    auto map = MarlquinPixelMap::initWithSize({3, 3});
    map->clearWithColor(kWhite);
    map->setPixelX(1, 1, kRed);
    // Only exact matches are replaced, so the red pixel in the middle stays.
    map->replaceColor(kWhite, 0x11223344u);
    EXPECT_EQ(map->fastColorForPixelX(0, 0), 0x11223344u);
    EXPECT_EQ(map->fastColorForPixelX(1, 1), kRed);

    // A 2 x 2 mask placed at (-1, -1) reaches only target (0, 0), through mask pixel (1, 1).
    auto target = MarlquinPixelMap::initWithSize({2, 2});
    target->clearWithColor(MQFastColor(255, 0, 0, 0));
    auto mask = MarlquinPixelMap::initWithSize({2, 2});
    // The other mask pixels keep the full weight of 255 and would paint solid white, so a wrong
    // offset would show in the result.
    mask->clearWithColor(MQFastColor(255, 0, 0, 0));
    mask->setPixelX(1, 1, MQFastColor(51, 0, 0, 0));
    target->fillAtX(-1, -1, *mask, MQFastColor(255, 255, 255, 255));
    // 51 * 255 + 204 * 0 over 255 = 51 on R, G, B; A stays 255.
    EXPECT_EQ(target->fastColorForPixelX(0, 0), MQFastColor(255, 51, 51, 51));
    EXPECT_EQ(target->fastColorForPixelX(1, 1), MQFastColor(255, 0, 0, 0));
}

TEST(PixelMap, CopiesAndBlur) {
    auto map = MarlquinPixelMap::initWithSize({5, 4});
    map->clearWithColor(MQFastColor(200, 100, 50, 25));
    // A sigma of zero or less must still give a copy. An even colour stays the same under any
    // blur, apart from rounding by 1.
    for (float sigma : {0.8f, 3.0f, 0.0f, -1.0f}) {
        auto blurred = map->copyWithGaussianBlur(sigma);
        ASSERT_NE(blurred, nullptr);
        for (int i = 0; i < 20 * 4; ++i)
            EXPECT_NEAR(blurred->pixelData()[i], map->pixelData()[i], 1) << "sigma " << sigma;
    }
    // A single bright pixel spreads to its neighbours and keeps the most at its centre.
    map->clearWithColor(0);
    map->setPixelX(2, 2, 255, 0, 0, 0);  // R byte only
    auto spread = map->copyWithGaussianBlur(1.0f);
    // The index is (row * width + column) * 4, plus 1 for the R byte: 49 for the centre and 45 for
    // its left neighbour.
    const int centre = spread->pixelData()[(2 * 5 + 2) * 4 + 1];
    const int side = spread->pixelData()[(2 * 5 + 1) * 4 + 1];
    EXPECT_GT(centre, side);
    EXPECT_GT(side, 0);
    EXPECT_EQ(spread->pixelData()[(0 * 5 + 0) * 4 + 1], 0);

    auto copy = map->copy();
    // Writing to the copy must leave the source alone, which shows that the two do not share a
    // buffer.
    copy->setPixelX(0, 0, kRed);
    EXPECT_EQ(map->fastColorForPixelX(0, 0), 0u);
    auto bigger = map->copyWithNewSize({10, 8});
    EXPECT_EQ(bigger->width(), 10);
    EXPECT_EQ(bigger->height(), 8);
}

TEST(PixelMap, RectCopyRoundTrip) {
    auto map = MarlquinPixelMap::initWithSize({4, 1});
    for (int x = 0; x < 4; ++x) map->setPixelX(x, 0, uint32_t(x + 1));
    // The rectangle covers columns -2 to 1, of which 0 and 1 exist. The data keeps the full size
    // asked for, 4 x 1 x 4 = 16 bytes, with the two real pixels at the front.
    auto data = map->copyRect(CGRectMake(-2, 0, 4, 1));
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->size(), 16u);
    uint32_t words[2];
    std::memcpy(words, data->data(), 8);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 2u);
    EXPECT_FALSE(map->copyRect(CGRectMake(10, 10, 2, 2)).has_value());

    auto grid = MarlquinPixelMap::initWithSize({5, 5});
    // Each pixel gets a different value, so data put back in the wrong place cannot pass
    // unnoticed.
    for (int i = 0; i < 25; ++i) grid->setPixelX(i % 5, i / 5, uint32_t(i * 7));
    const CGRect r = CGRectMake(1, 2, 3, 2);
    auto saved = grid->copyRect(r);
    auto before = grid->copy();
    // Columns 1 to 3 in rows 2 and 3 are exactly the saved rectangle. The comparison after setRect
    // covers the whole buffer, so a write outside the rectangle would show too.
    for (int y = 2; y < 4; ++y) grid->fillRowXStart(1, 3, y, kRed);
    grid->setRect(r, *saved);
    EXPECT_EQ(std::memcmp(grid->pixelData(), before->pixelData(), grid->byteCount()), 0);
    // The rectangle needs 3 x 2 x 4 = 24 bytes, and 4 are given.
    grid->setRect(r, std::vector<uint8_t>(4));  // too short: ignored
    EXPECT_EQ(std::memcmp(grid->pixelData(), before->pixelData(), grid->byteCount()), 0);
}

TEST(PixelMap, SeedFill) {
    auto map = MarlquinPixelMap::initWithSize({3, 3});
    map->clearWithColor(kWhite);
    MarlquinImageUtilities::seedFill(*map, 5, 1, kRed);    // outside
    MarlquinImageUtilities::seedFill(*map, 1, 1, kWhite);  // already that colour
    EXPECT_EQ(setPixels(*map, kWhite).size(), 9u);
    MarlquinImageUtilities::seedFill(*map, 1, 1, kRed);
    EXPECT_EQ(setPixels(*map, kRed).size(), 9u);

    // A spiral-like maze: the fill follows every turn and stops at walls.
    const std::vector<std::string> maze = {
        "..........", ".########.", ".#......#.", ".#.####.#.", ".#.#..#.#.",
        ".#.#.##.#.", ".#.#....#.", ".#.######.", ".#........", ".#########",
    };
    auto m = MarlquinPixelMap::initWithSize({10, 10});
    // Rows are the strings, so the maze is indexed [y][x]. Walls are 1 and paths 0, both different
    // from the fill colour.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) m->setPixelX(x, y, maze[y][x] == '#' ? 1u : 0u);
    // Starts at the bottom left. The path runs up and round the outside, then winds inwards to its
    // dead end at (5, 4).
    MarlquinImageUtilities::seedFill(*m, 0, 9, kRed);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(m->fastColorForPixelX(x, y), maze[y][x] == '#' ? 1u : kRed) << x << "," << y;
}

TEST(ImageGeometry, AspectFitAndFill) {
    // Fitting takes the smaller scale, 100 / 200 = 0.5, giving 100 x 50 with (100 - 50) / 2 = 25
    // above. The origin (7, 7) of the bounds does not enter the result.
    const CGRect fit = MQAspectFit({200, 100}, CGRectMake(7, 7, 100, 100));
    EXPECT_EQ(fit, CGRectMake(0, 25, 100, 50));
    // Filling takes the larger scale, 1, so the width of 200 stands out by 50 on each side.
    const CGRect fill = MQAspectFill({200, 100}, CGRectMake(0, 0, 100, 100));
    EXPECT_EQ(fill, CGRectMake(-50, 0, 200, 100));
    // A size with a zero side gives an empty rectangle at the centre.
    EXPECT_EQ(MQAspectFit({0, 100}, CGRectMake(0, 0, 100, 100)), CGRectMake(50, 50, 0, 0));
}

}  // namespace
