#include "MQGPUConnectedComponentRemovalApp.h"

#include <CoreImage/CIContext.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kW = 16, kH = 12;

/// White with a black 2 x 2 speck at (3, 3) and a black 6 x 6 block at (9, 3).
CIImageRef specks() {
    std::vector<uint8_t> bytes(size_t(kW) * kH, 255);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool speck = x >= 3 && x < 5 && y >= 3 && y < 5;
            const bool block = x >= 9 && x < 15 && y >= 3 && y < 9;
            if (speck || block) bytes[size_t(y) * kW + x] = 0;
        }
    return CIImage::imageWithBitmapData(bytes, kW, CGSize{kW, kH}, kCIFormatL8);
}

/// Grey value of each pixel, row 0 at the top.
std::vector<uint8_t> grey(const CIImageRef& image) {
    std::vector<uint8_t> rgba(size_t(kW) * kH * 4, 7);
    CIContext::context()->render(image, rgba.data(), kW * 4, CGRect{{0, 0}, {kW, kH}}, kCIFormatRGBA8);
    std::vector<uint8_t> out(size_t(kW) * kH);
    for (size_t i = 0; i < out.size(); ++i) out[i] = rgba[4 * i];
    return out;
}

}  // namespace

TEST(AppGPUComponentRemoval, LimitsAreScaledBeforeTheFloodPasses) {
    struct Case {
        long limit, scaled;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 0}, {3, 1}, {4, 2}, {10, 6}, {-3, -1}})
        EXPECT_EQ(app::MQGPUConnectedComponentRemoval::scaledLimit(c.limit), c.scaled) << c.limit;
}

TEST(AppGPUComponentRemoval, SmallDarkSpecksGoLargeRegionsStay) {
    EXPECT_EQ(app::MQGPUConnectedComponentRemoval::removeDetail(nullptr, 4, 4), nullptr);
    const auto before = grey(specks());
    ASSERT_EQ(before[3 * kW + 3], 0);

    // Limits that scale to 0 change nothing.
    EXPECT_EQ(grey(app::MQGPUConnectedComponentRemoval::removeDetail(specks(), 1, 1)), before);

    // Limits of 4 (2 passes): the speck turns white, the block and the background stay.
    const auto cleaned = grey(app::MQGPUConnectedComponentRemoval::removeDetail(specks(), 4, 4));
    EXPECT_EQ(cleaned[3 * kW + 3], 255);
    EXPECT_EQ(cleaned[5 * kW + 11], 0);
    EXPECT_EQ(cleaned[0], 255);
}
