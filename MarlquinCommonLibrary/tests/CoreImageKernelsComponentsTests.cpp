#include "CoreImageKernelsTestSupport.h"
#include "MQCIKernelBodies.h"
#include "MQGPUConnectedComponentRemoval.h"

#include <gtest/gtest.h>

using cik::vec4;
using kerneltest::imageOf;
using kerneltest::Pixels;

namespace {

/// 16 x 12 white with a black 2 x 2 speck at (3, 3), a black 6 x 6 block at
/// (9, 3) and a one-pixel white hole at (11, 5) inside the block.
CIImageRef specks() {
    return imageOf(16, 12, [](int x, int y) {
        const bool speck = x >= 3 && x < 5 && y >= 3 && y < 5;
        const bool block = x >= 9 && x < 15 && y >= 3 && y < 9 && !(x == 11 && y == 5);
        return speck || block ? vec4(0, 0, 0, 1) : vec4(1);
    });
}

}  // namespace

TEST(CoreImageKernelsComponents, PassCountIsTheLargerLimit) {
    struct Case {
        long dark, light, passes;
    };
    for (const Case& c : std::vector<Case>{{0, 0, 0}, {3, 7, 7}, {7, 3, 7}, {-2, -5, 0}, {1, 1, 1}})
        EXPECT_EQ(MQGPUConnectedComponentRemoval::floodPassCount(c.dark, c.light), c.passes)
            << c.dark << "," << c.light;
}

TEST(CoreImageKernelsComponents, SmallRegionsTakeTheOtherTone) {
    const Pixels before(specks());
    // Zero limits: removal on the initial map changes nothing.
    const Pixels unchanged(MQGPUConnectedComponentRemoval::removeDetailBinary(specks(), 0, 0));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(unchanged.at(x, y).x, before.at(x, y).x) << x << "," << y;

    // Limits of 2 passes: the speck and the hole go, the block and the background stay.
    const Pixels cleaned(MQGPUConnectedComponentRemoval::removeDetailBinary(specks(), 2, 2));
    EXPECT_EQ(cleaned.at(3, 3).x, 1.0f);
    EXPECT_EQ(cleaned.at(4, 4).x, 1.0f);
    EXPECT_EQ(cleaned.at(11, 5).x, 0.0f);
    EXPECT_EQ(cleaned.at(12, 7).x, 0.0f);
    EXPECT_EQ(cleaned.at(0, 0).x, 1.0f);
    EXPECT_EQ(cleaned.at(7, 10).x, 1.0f);

    // A dark limit of 0 keeps dark specks; the light limit still fills the hole.
    const Pixels lightOnly(MQGPUConnectedComponentRemoval::removeDetailBinary(specks(), 0, 2));
    EXPECT_EQ(lightOnly.at(3, 3).x, 0.0f);
    EXPECT_EQ(lightOnly.at(11, 5).x, 0.0f);

    // The fixed procedure of ten passes removes the speck too.
    EXPECT_EQ(Pixels(MQGPUConnectedComponentRemoval::testRemoveDetail(specks())).at(3, 3).x, 1.0f);
}

TEST(CoreImageKernelsComponents, IdentifierMapsAreUniqueByPosition) {
    auto ids = MQGPUConnectedComponentRemoval::encodePixelID(specks());
    const Pixels p(ids);
    EXPECT_FALSE(p.at(3, 3) == p.at(4, 3));
    EXPECT_FALSE(p.at(3, 3) == p.at(3, 4));
    const Pixels again(
        MQGPUConnectedComponentRemoval::encodePixelID(imageOf(16, 12, [](int, int) { return vec4(0.5f); })));
    EXPECT_TRUE(p.at(7, 9) == again.at(7, 9));
    // The value-threshold variant returns the identifier map, checked where floods covered a region.
    const Pixels map(MQGPUConnectedComponentRemoval::removeDetail(specks(), 2, 2, 0.5));
    EXPECT_LT(map.at(3, 3).w, 0.5f);
    EXPECT_GE(map.at(0, 0).w, 0.5f);
}

TEST(CoreImageKernelsComponents, IdentifiersStayUniqueBeyond4096PixelsASide) {
    // A 5000 × 2 strip: columns 0 and 4096 used to share an identifier, and the last
    // pixel of a 4096-wide image used to equal the "too large" marker.
    auto wide = imageOf(5000, 2, [](int, int) { return vec4(1); });
    const Pixels ids(MQGPUConnectedComponentRemoval::encodePixelID(wide), CGRectMake(0, 0, 5000, 2));
    auto id = [&](int x, int y) { return mqck::decodeIdentifier(ids.at(x, y).x, ids.at(x, y).y, ids.at(x, y).z); };
    EXPECT_NE(id(0, 0), id(4096, 0));
    EXPECT_NE(id(0, 0), id(0, 1));
    EXPECT_EQ(id(4999, 1), 9999);
    EXPECT_NE(id(4095, 0), 0xFFFFFF);
    // Images with more pixels than identifiers are refused rather than merged.
    auto huge = CIImage::imageWithColor(CIColor::whiteColor())->imageByCroppingToRect(CGRectMake(0, 0, 5000, 4000));
    EXPECT_EQ(MQGPUConnectedComponentRemoval::encodePixelID(huge), nullptr);
    EXPECT_EQ(MQGPUConnectedComponentRemoval::removeDetailBinary(huge, 2, 2), nullptr);
}

TEST(CoreImageKernelsComponents, ThresholdedFloodStopsPerTone) {
    // A dark bar of 7 and a light bar of 7: identifiers may travel 2 steps through dark
    // pixels and 5 through light ones, whatever the number of passes.
    auto bars = imageOf(7, 2, [](int, int y) { return y == 0 ? vec4(0, 0, 0, 1) : vec4(1); });
    using C = MQGPUConnectedComponentRemoval;
    auto neighbours = C::encode_neighbor_equality_redChannel_cross(bars);
    auto ids = C::encodePixelID(bars);
    for (int pass = 0; pass < 10; ++pass) ids = C::floodFill_id_cross_01(neighbours, ids, 2, 5);
    const Pixels p(ids);
    auto id = [&](int x, int y) { return mqck::decodeIdentifier(p.at(x, y).x, p.at(x, y).y, p.at(x, y).z); };
    EXPECT_EQ(id(4, 0), 6);   // the dark bar's largest identifier (6, 0) reaches x = 4 …
    EXPECT_EQ(id(3, 0), 5);   // … and no further: (5, 0) travelled 2 steps to x = 3
    EXPECT_EQ(id(1, 1), 13);  // the light bar's (6, 1) = 13 travels 5 steps to x = 1 …
    EXPECT_EQ(id(0, 1), 12);  // … and x = 0 holds (5, 1), 5 steps away
    // The plain flood has no limit.
    auto plain = C::encodePixelID(bars);
    for (int pass = 0; pass < 10; ++pass) plain = C::floodFill_id_cross_01(neighbours, plain);
    const Pixels q(plain);
    EXPECT_EQ(mqck::decodeIdentifier(q.at(0, 0).x, q.at(0, 0).y, q.at(0, 0).z), 6);
}

TEST(CoreImageKernelsComponents, LibraryFormReusesItsIdentifierMap) {
    const size_t builds = MQConnectedComponents::identifierMapBuildCount();
    const Pixels cleaned(MQConnectedComponents::removeDetailBinary(specks(), 2, 2, CIColor::redColor()));
    EXPECT_EQ(cleaned.at(3, 3).x, 1.0f);
    EXPECT_EQ(cleaned.at(3, 3).y, 0.0f);
    EXPECT_EQ(cleaned.at(12, 7).x, 0.0f);
    EXPECT_EQ(cleaned.at(0, 0).y, 1.0f);
    auto other = imageOf(16, 12, [](int x, int) { return x < 8 ? vec4(0, 0, 0, 1) : vec4(1); });
    ASSERT_NE(MQConnectedComponents::removeDetailBinary(other, 1, 1, CIColor::blackColor()), nullptr);
    EXPECT_EQ(MQConnectedComponents::identifierMapBuildCount(), builds + 1);
}
