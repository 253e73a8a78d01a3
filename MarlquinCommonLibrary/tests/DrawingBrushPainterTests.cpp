// The brush painter: batching of stamps (the eleventh flushes), sampling the
// canvas without pending stamps, and the stamp's fitted size.

#include "MQBrushPainter.h"

#include <gtest/gtest.h>

namespace {

CIImageRef brush(double w, double h) {
    return CIImage::imageWithColor(CIColor::whiteColor())->imageByCroppingToRect(CGRectMake(0, 0, w, h));
}

bool isRed(const CIColor& c) { return c.red() > 0.9 && c.green() < 0.1 && c.blue() < 0.1 && c.alpha() > 0.9; }
bool isWhite(const CIColor& c) { return c.red() > 0.9 && c.green() > 0.9 && c.blue() > 0.9; }

TEST(DrawingBrushPainter, TheEleventhStampFlushesTheBatch) {
    auto painter = MQBrushPainter::initWithContentSize({100, 100});
    ASSERT_TRUE(painter);
    painter->setBrushImage(brush(8, 8));
    painter->setBrushColor(CIColor::redColor());
    EXPECT_TRUE(isWhite(painter->colorAtNormalizedPoint({0.5, 0.5})));
    for (int i = 0; i < 10; ++i) painter->paintAtNormalizedPoint({0.1 + 0.08 * i, 0.5});
    EXPECT_EQ(painter->pendingStamps(), 10u);
    EXPECT_TRUE(isWhite(painter->colorAtNormalizedPoint({0.1, 0.5})));  // pending stamps are not sampled
    painter->paintAtNormalizedPoint({0.5, 0.9});
    EXPECT_EQ(painter->pendingStamps(), 0u);
    EXPECT_TRUE(isRed(painter->colorAtNormalizedPoint({0.1, 0.5})));
    EXPECT_TRUE(isRed(painter->colorAtNormalizedPoint({0.5, 0.9})));
    // Outside the canvas and without a brush: nothing happens.
    painter->paintAtNormalizedPoint({5, 5});
    EXPECT_EQ(painter->pendingStamps(), 0u);
    painter->setBrushImage(nullptr);
    painter->paintAtNormalizedPoint({0.5, 0.5});
    EXPECT_EQ(painter->pendingStamps(), 0u);
}

TEST(DrawingBrushPainter, AWideBrushIsFittedToTheBrushSize) {
    auto painter = MQBrushPainter::initWithContentSize({100, 100});
    painter->setBrushImage(brush(64, 32));
    painter->setBrushColor(CIColor::redColor());
    painter->paintAtNormalizedPoint({0.5, 0.5});
    painter->image();  // reading the image flushes
    // 32 wide and 16 high about (50, 50); the origin is the lower left corner.
    EXPECT_TRUE(isRed(painter->colorAtNormalizedPoint({0.655, 0.5})));
    EXPECT_TRUE(isWhite(painter->colorAtNormalizedPoint({0.675, 0.5})));
    EXPECT_TRUE(isRed(painter->colorAtNormalizedPoint({0.5, 0.575})));
    EXPECT_TRUE(isWhite(painter->colorAtNormalizedPoint({0.5, 0.595})));
    // Writing the image drops what is pending.
    painter->paintAtNormalizedPoint({0.2, 0.2});
    painter->setImage(CIImage::imageWithColor(CIColor::whiteColor())->imageByCroppingToRect({{0, 0}, {100, 100}}));
    EXPECT_EQ(painter->pendingStamps(), 0u);
    painter->image();
    EXPECT_TRUE(isWhite(painter->colorAtNormalizedPoint({0.2, 0.2})));
}

}  // namespace
