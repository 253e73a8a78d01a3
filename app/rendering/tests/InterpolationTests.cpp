/*
 * Checks the easing curves as plain functions of progress, then the interpolation objects that
 * play them between two values over a duration. An object is started by reset, moved by
 * interpolateWithTime, and then blends numbers or colours with the value that call left behind.
 * The fixture holds the process clock still, so start times can be compared exactly.
 */
#include "Interpolation.h"

#include <Foundation/ProcessClock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

class InterpolationTest : public ::testing::Test {
protected:
    void SetUp() override { ProcessClock::useManualClock(); }
    // The clock is set through static calls, so it must be put back or later tests in the process
    // would run on a stopped clock.
    void TearDown() override { ProcessClock::useSystemClock(); }
};

TEST_F(InterpolationTest, CurvesAtKnownPoints) {
    // For type 2, easing 1 mirrors easing 0 as 1 - f(1 - u), and easing 2 joins two half-size
    // copies: at 0.75 it gives 1 - 0.5 * 0.5² = 0.875.
    struct Case {
        int type, easing;
        double u, expected;
    } cases[] = {
        {0, 0, 0.3, 0.3},
        {1, 0, 0.5, 1 - std::sqrt(0.5)},
        {1, 1, 0.5, std::sqrt(0.5)},
        {1, 2, 0.25, (1 - std::cos(M_PI / 4)) / 2},
        {2, 0, 0.5, 0.25},
        {2, 1, 0.5, 0.75},
        {2, 2, 0.5, 0.5},
        {2, 2, 0.75, 0.875},
        {3, 0, 0.5, 0.125},
        {3, 1, 0.5, 0.875},
        {3, 2, 0.25, 0.0625},
        {4, 1, 0.5, 1 - 0.0625},
        {4, 2, 0.75, 1 - 8 * std::pow(0.25, 4)},
        {5, 0, 0.5, 1.0 / 32},
        {5, 2, 0.75, 0.5 * std::pow(-0.5, 5) + 1},
        {6, 0, 0, 0},
        {6, 0, 0.5, std::exp2(-5.0)},
        {6, 1, 1, 1},
        {6, 2, 0.25, 0.5 * std::exp2(-5.0)},
        {6, 2, 1, 1},
        {7, 0, 0.6, 0.2},
        {7, 1, 0.4, 0.8},
        {7, 2, 0.5, 0.5},
        {8, 0, 0.5, 0.125 - 0.5},
        {8, 1, 1, 1},
        {8, 2, 0.5, 0.5 * (1 - std::sin(M_PI))},
        {9, 0, 1, std::sin(6.5 * M_PI)},
        {9, 1, 0, 1 + std::sin(-6.5 * M_PI)},
        {10, 1, 1, 1},
        {10, 1, 0.2, 7.5625 * 0.04},
        {10, 0, 1, 1},
        {10, 2, 0.5, 0.5},
        {10, 1, 0.5, 9.075 * 0.25 - 9.9 * 0.5 + 3.4},
        {42, 0, 0.4, 0.4},  // out of range: linear
    };
    for (const Case& c : cases) {
        const double got = Interpolation::interpolationFuncForType(c.type, c.easing)(c.u);
        // Trigonometric and power steps run in single precision.
        EXPECT_NEAR(got, c.expected, 2e-6) << "type " << c.type << " easing " << c.easing << " u " << c.u;
    }
}

TEST_F(InterpolationTest, MotionOnTheProcessClock) {
    auto linear = Interpolation::make(0, 0, 10, 20, 2);
    EXPECT_TRUE(linear->isDone());  // finished until reset
    linear->reset();
    const double t0 = ProcessClock::absoluteTime();
    EXPECT_EQ(linear->startTime(), t0);
    EXPECT_FALSE(linear->isDone());
    // A quarter of the 2 seconds has passed: 10 + 0.25 * 10.
    EXPECT_EQ(linear->interpolateWithTime(t0 + 0.5), 12.5);
    EXPECT_FALSE(linear->isDone());
    EXPECT_EQ(linear->interpolateWithTime(t0 - 3), 10);
    EXPECT_EQ(linear->interpolateWithTime(t0 + 9), 20);
    EXPECT_TRUE(linear->isDone());
    // The current value, 20, serves as the blend fraction and is not clamped to 1, hence 2100.
    EXPECT_EQ(linear->interpolateFromValue(100, 200), 100 + 20 * 100);

    linear->reset();
    linear->setIsActive(0);
    // While inactive, the halfway time gives 20 instead of 15, and lastTime stays at the reset.
    EXPECT_EQ(linear->interpolateWithTime(t0 + 1), 20);
    EXPECT_EQ(linear->lastTime(), t0);

    // Every curve ends on `to` and starts on `from`.
    for (int type = 0; type <= 10; ++type) {
        for (int easing = 0; easing <= 2; ++easing) {
            // The span of 4 multiplies a curve's error, so 2e-6 may grow to 8e-6, still within
            // 1e-5.
            auto i = Interpolation::make(type, easing, -1, 3, 0.5);
            i->reset();
            EXPECT_NEAR(i->interpolateWithTime(t0 - 1), -1, 1e-5) << type << "/" << easing;
            EXPECT_NEAR(i->interpolateWithTime(t0 + 1), 3, 1e-5) << type << "/" << easing;
        }
    }

    auto instant = Interpolation::make(3, 1, 0, 1, 0);
    instant->reset();
    EXPECT_EQ(instant->interpolateWithTime(ProcessClock::absoluteTime()), 1);  // no 0/0
    EXPECT_TRUE(instant->isDone());
}

TEST_F(InterpolationTest, ColourBlend) {
    auto fade = Interpolation::make(0, 0, 0, 1, 1);
    fade->reset();
    ProcessClock::advance(0.25);
    // Must come before the blend, which takes no time itself and uses the value stored here, 0.25.
    fade->interpolateWithTime(ProcessClock::absoluteTime());
    // Grey counts as equal red, green and blue, and colour is blended apart from alpha: red 1 -
    // 0.25 * 1 = 0.75, alpha 1 - 0.25 * 0.5 = 0.875.
    const CGColorRGBA c = CGColorGetRGBA(
        fade->interpolateFromColor(CGColorCreateGenericGray(1, 1), CGColorCreateGenericRGB(0, 0, 1, 0.5)));
    EXPECT_NEAR(c.r, 0.75, 1e-9);
    EXPECT_NEAR(c.g, 0.75, 1e-9);
    EXPECT_NEAR(c.b, 1.0, 1e-9);
    EXPECT_NEAR(c.a, 0.875, 1e-9);
}

}  // namespace
