#include "MQLineoTexturePlacement.h"
#include "MQPlacedTexture.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <thread>
#include <vector>

namespace {

bool isIdentity(const CGAffineTransform& t) {
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

TEST(TexturePlacement, StartsAsIdentityAndMovesEveryCycle) {
    MQLineoTexturePlacement placement(7);
    EXPECT_TRUE(isIdentity(placement.placement()));
    // Cycle 3: frames 1 and 2 keep the identity, frame 3 jumps, frames 4 and 5 keep that jump.
    EXPECT_TRUE(isIdentity(placement.advance(3, 2, 100, 50)));
    EXPECT_TRUE(isIdentity(placement.advance(3, 2, 100, 50)));
    const CGAffineTransform jump = placement.advance(3, 2, 100, 50);
    EXPECT_EQ(jump.a, 2);
    EXPECT_EQ(jump.d, 2);
    EXPECT_GE(jump.tx, 0);
    EXPECT_LT(jump.tx, 100);
    EXPECT_LT(jump.ty, 50);
    EXPECT_EQ(jump.tx, std::trunc(jump.tx));
    placement.advance(3, 2, 100, 50);
    const CGAffineTransform held = placement.advance(3, 2, 100, 50);
    EXPECT_EQ(held.tx, jump.tx);
    EXPECT_EQ(held.ty, jump.ty);
    // Same seed, same placements.
    MQLineoTexturePlacement again(7);
    for (int i = 0; i < 3; ++i) again.advance(3, 2, 100, 50);
    EXPECT_EQ(again.placement().tx, jump.tx);
    // A cycle of 0 only counts; a cycle of 1 moves every frame.
    placement.reset(7);
    placement.advance(0, 1, 100, 50);
    EXPECT_EQ(placement.counter(), 1);
    EXPECT_TRUE(isIdentity(placement.placement()));
    EXPECT_FALSE(isIdentity(placement.advance(1, 1, 100, 50)));
}

TEST(TexturePlacement, CountsEveryFrameFromManyThreads) {
    MQLineoTexturePlacement placement(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) placement.advance(0, 1, 64, 64);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(placement.counter(), 4000);
}

}  // namespace

namespace {

// A scattered 13 × 7 texture (seeded, some pixels translucent), tiled.
CIImageRef tiledTexture() {
    std::vector<uint8_t> px(13 * 7 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(((i + 3) * 2654435761u) >> 24);
    for (size_t i = 0; i < px.size(); i += 4)
        for (int c = 0; c < 3; ++c) px[i + size_t(c)] = std::min(px[i + size_t(c)], px[i + 3]);
    return CIImage::imageWithBitmapData(px, 13 * 4, {13, 7}, kCIFormatRGBA8)
        ->imageByApplyingFilter("CIAffineTile", {{"inputTransform", CGAffineTransformIdentity}});
}

std::vector<float> renderFloats(const CIImageRef& image, const CGRect& rect) {
    std::vector<float> out(size_t(rect.size.width * rect.size.height * 4));
    CIContext::context()->render(image, out.data(), ptrdiff_t(rect.size.width * 16), rect, kCIFormatRGBAf);
    return out;
}

TEST(PlacedTexture, ReadsAsTheTextureResampledAndFollowsItsPlacement) {
    const auto context = CIContext::context();
    const CIImageRef texture = tiledTexture();
    MQPlacedTexture placed;
    // A scale off whole pixels and an odd rect away from the origin.
    const CGRect rect = CGRectMake(3, 2, 37, 19);
    const CGAffineTransform first{1.17, 0, 0, 1.17, 5, 4}, second{1.17, 0, 0, 1.17, 11, 0};
    const CIImageRef a = placed.image(*context, texture, first, rect, texture->imageByApplyingTransform(first));
    EXPECT_EQ(a->extent().origin.x, rect.origin.x);
    EXPECT_EQ(a->extent().size.width, rect.size.width);
    const auto wantA = renderFloats(texture->imageByApplyingTransform(first), rect);
    EXPECT_EQ(renderFloats(a, rect), wantA);
    // The same placement reads the same pixels; a new one renders anew, and the first image,
    // still held, keeps its own pixels while two later placements are rendered.
    EXPECT_EQ(placed.image(*context, texture, first, rect, texture->imageByApplyingTransform(first)), a);
    const CIImageRef b = placed.image(*context, texture, second, rect, texture->imageByApplyingTransform(second));
    EXPECT_NE(b, a);
    const auto wantB = renderFloats(texture->imageByApplyingTransform(second), rect);
    EXPECT_EQ(renderFloats(b, rect), wantB);
    EXPECT_EQ(renderFloats(a, rect), wantA);
    const CGAffineTransform third{1, 0, 0, 1, 2, 9};
    placed.image(*context, texture, third, rect, texture->imageByApplyingTransform(third));
    EXPECT_EQ(renderFloats(a, rect), wantA);
    EXPECT_EQ(renderFloats(b, rect), wantB);
    // A rect off whole pixels is not rendered ahead: the placed texture cropped to it.
    const CGRect half = CGRectMake(0.5, 0, 10, 10);
    const CIImageRef c = placed.image(*context, texture, first, half, texture->imageByApplyingTransform(first));
    EXPECT_EQ(c->extent().origin.x, 0.5);
}

}  // namespace
