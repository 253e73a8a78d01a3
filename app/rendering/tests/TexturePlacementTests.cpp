/*
 * Checks how a seeded placement advances frame by frame: when the transform jumps and how long it
 * holds, that the same seed repeats the jump, and that concurrent calls lose no count.
 */
#include "MQLineoTexturePlacement.h"

#include <gtest/gtest.h>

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
    // Together with the trunc check below, this allows tx the whole numbers 0 to 99.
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
    // A scale of 1 leaves only the offset to differ from the identity, so this needs seed 7 not to
    // draw (0, 0) here.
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
    // 4 threads make 1000 calls each, and a lost update would leave less than 4000. The joins come
    // first so that no thread is still counting.
    EXPECT_EQ(placement.counter(), 4000);
}

}  // namespace
