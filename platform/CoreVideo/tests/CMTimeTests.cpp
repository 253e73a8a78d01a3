/*
 * Checks rational time arithmetic, where a time is an integer value over an integer timescale with
 * flags for rounded, infinite, indefinite and invalid states. Tables run operands through add,
 * subtract, compare and rounding, and single checks cover conversion, scaling and text output. The
 * recurring rule is that special values propagate and overflow becomes infinity instead of
 * wrapping. Ranges build on the same times and are half-open, which decides the results at their
 * ends.
 */
#include <CoreMedia/CMTime.h>
#include <CoreMedia/CMTimeRange.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const CMTime kPosInf = kCMTimePositiveInfinity;
const CMTime kNegInf = kCMTimeNegativeInfinity;

// One pair of operands with both expected results, so a row can show an operation that saturates
// beside one that does not.
struct ArithCase {
    const char* name;
    CMTime a, b;
    CMTime sum, difference;
};

TEST(CMTime, AddAndSubtractTable) {
    // Opposite infinities have no sum, so that is invalid, yet subtracting negative infinity from
    // positive infinity stays positive infinity. In the overflow row the largest int64_t plus 1
    // becomes positive infinity, while minus 1 is still exact.
    const ArithCase cases[] = {
        {"same scale", CMTimeMake(1, 30), CMTimeMake(2, 30), CMTimeMake(3, 30), CMTimeMake(-1, 30)},
        {"common scale", CMTimeMake(1, 2), CMTimeMake(1, 3), CMTimeMake(5, 6), CMTimeMake(1, 6)},
        {"zero", kCMTimeZero, CMTimeMake(7, 600), CMTimeMake(7, 600), CMTimeMake(-7, 600)},
        {"infinity", kPosInf, CMTimeMake(5, 1), kPosInf, kPosInf},
        {"infinities", kPosInf, kNegInf, kCMTimeInvalid, kPosInf},
        {"indefinite", kCMTimeIndefinite, CMTimeMake(1, 1), kCMTimeIndefinite, kCMTimeIndefinite},
        {"invalid", kCMTimeInvalid, CMTimeMake(1, 1), kCMTimeInvalid, kCMTimeInvalid},
        {"overflow", CMTimeMake(std::numeric_limits<int64_t>::max(), 1), CMTimeMake(1, 1), kPosInf,
         CMTimeMake(std::numeric_limits<int64_t>::max() - 1, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMTime s = CMTimeAdd(c.a, c.b), d = CMTimeSubtract(c.a, c.b);
        // CMTimeCompare looks at the time and not at its representation, so any fraction equal to
        // 5/6 would pass here. It also treats two invalid or two indefinite times as equal, which
        // the special rows rely on.
        EXPECT_EQ(CMTimeCompare(s, c.sum), 0) << s.value << "/" << s.timescale << " flags " << s.flags;
        EXPECT_EQ(CMTimeCompare(d, c.difference), 0) << d.value << "/" << d.timescale << " flags " << d.flags;
    }
    // Exact sums keep an exact common timescale.
    CMTime s = CMTimeAdd(CMTimeMake(1, 2), CMTimeMake(1, 3));
    // 1/2 and 1/3 become 3/6 and 2/6, so the sum is 5/6 with nothing lost.
    EXPECT_EQ(s.value, 5);
    EXPECT_EQ(s.timescale, 6);
    EXPECT_FALSE(CMTIME_HAS_BEEN_ROUNDED(s));
    // Coprime large timescales have no common timescale: the result is rounded.
    CMTime r = CMTimeAdd(CMTimeMake(1, 2147483647), CMTimeMake(1, 2147483646));
    // The exact common timescale would be the product of the two, far beyond a 32-bit timescale.
    // The result must carry the rounded flag and still lie within 1e-15 s of the true sum.
    EXPECT_TRUE(CMTIME_HAS_BEEN_ROUNDED(r));
    EXPECT_NEAR(CMTimeGetSeconds(r), 2.0 / 2147483646.5, 1e-15);
}

TEST(CMTime, CompareOrdersSpecialValues) {
    // Ascending order; equal neighbours share a group number.
    const std::pair<CMTime, int> order[] = {
        {kNegInf, 0},          {CMTimeMake(-1, 1), 1},  {kCMTimeZero, 2}, {CMTimeMake(0, 600), 2},
        {CMTimeMake(1, 3), 3}, {CMTimeMake(10, 30), 3}, {kPosInf, 4},     {kCMTimeIndefinite, 5},
        {kCMTimeInvalid, 6},
    };
    // Compares all 81 ordered pairs, including each entry with itself, so swapping the arguments
    // must flip the sign and equal times such as 1/3 and 10/30 must give 0.
    for (const auto& [a, ga] : order)
        for (const auto& [b, gb] : order) EXPECT_EQ(CMTimeCompare(a, b), ga < gb ? -1 : ga > gb ? 1 : 0);
    EXPECT_EQ(CMTimeMinimum(CMTimeMake(1, 2), CMTimeMake(1, 3)), CMTimeMake(1, 3));
    // Invalid sorts above every other value in the table, yet the maximum skips it and returns the
    // valid time, so this is not simply the larger by comparison.
    EXPECT_EQ(CMTimeMaximum(CMTimeMake(1, 2), kCMTimeInvalid), CMTimeMake(1, 2));
}

TEST(CMTime, SecondsScaleAndMultiply) {
    EXPECT_EQ(CMTimeMake(1, 0).flags, 0u);  // a zero timescale is invalid, never a division by zero
    // NaN keeps a time without a value from passing as zero seconds. NaN is unequal even to
    // itself, hence isnan.
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeInvalid)));
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeIndefinite)));
    EXPECT_EQ(CMTimeGetSeconds(kNegInf), -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMTimeMake(3, 2)), 1.5);

    CMTime t = CMTimeMakeWithSeconds(1.0 / 3.0, 600);
    EXPECT_EQ(t.value, 200);
    EXPECT_EQ(t.timescale, 600);
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeMakeWithSeconds(NAN, 600)));
    EXPECT_TRUE(CMTIME_IS_POSITIVE_INFINITY(CMTimeMakeWithSeconds(INFINITY, 600)));
    // 1e17 s at timescale 1000 needs the value 1e20, above the int64_t limit of about 9.22e18. The
    // seconds are kept and the requested timescale is given up.
    CMTime big = CMTimeMakeWithSeconds(1e17, 1000);  // would overflow at 1000: coarser timescale instead
    EXPECT_TRUE(CMTIME_IS_NUMERIC(big));
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(big), 1e17);

    struct {
        CMTimeRoundingMethod method;
        int64_t positive, negative;
    } rounding[] = {
        {kCMTimeRoundingMethod_RoundHalfAwayFromZero, 2, -2},
        {kCMTimeRoundingMethod_RoundTowardZero, 1, -1},
        {kCMTimeRoundingMethod_RoundAwayFromZero, 2, -2},
        {kCMTimeRoundingMethod_RoundTowardNegativeInfinity, 1, -2},
        {kCMTimeRoundingMethod_RoundTowardPositiveInfinity, 2, -1},
    };
    // 1.5 s lies between 1 and 2, and -1.5 s between -2 and -1. The negative value is needed to
    // tell rounding toward zero (-1) from rounding toward negative infinity (-2), since both turn
    // 1.5 into 1.
    for (const auto& r : rounding) {
        SCOPED_TRACE(r.method);
        EXPECT_EQ(CMTimeConvertScale(CMTimeMake(15, 10), 1, r.method).value, r.positive);  // 1.5 s
        EXPECT_EQ(CMTimeConvertScale(CMTimeMake(-15, 10), 1, r.method).value, r.negative);
    }
    // One third is 3.33 tenths and gets the flag; one half is exactly 5 tenths and does not.
    EXPECT_TRUE(CMTIME_HAS_BEEN_ROUNDED(CMTimeConvertScale(CMTimeMake(1, 3), 10, kCMTimeRoundingMethod_Default)));
    EXPECT_FALSE(CMTIME_HAS_BEEN_ROUNDED(CMTimeConvertScale(CMTimeMake(1, 2), 10, kCMTimeRoundingMethod_Default)));

    EXPECT_EQ(CMTimeMultiply(CMTimeMake(3, 30), 4), CMTimeMake(12, 30));
    // A negative factor flips the sign of an infinity; a finite product that does not fit becomes
    // infinity.
    EXPECT_EQ(CMTimeMultiply(kPosInf, -2), kNegInf);
    EXPECT_TRUE(CMTIME_IS_POSITIVE_INFINITY(CMTimeMultiply(CMTimeMake(std::numeric_limits<int64_t>::max() / 2, 1), 3)));
    EXPECT_EQ(CMTimeMultiplyByFloat64(CMTimeMake(10, 30), 0.5), CMTimeMake(5, 30));
    // The value is scaled as 10 × 3 / 2 = 15 and the timescale stays 30. A zero divisor gives an
    // invalid time.
    EXPECT_EQ(CMTimeMultiplyByRatio(CMTimeMake(10, 30), 3, 2), CMTimeMake(15, 30));
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeMultiplyByRatio(CMTimeMake(10, 30), 3, 0)));
    EXPECT_EQ(CMTimeAbsoluteValue(CMTimeMake(-4, 3)), CMTimeMake(4, 3));
}

TEST(CMTimeRange, ContainmentIntersectionUnion) {
    const CMTimeRange r = CMTimeRangeMake(CMTimeMake(1, 1), CMTimeMake(2, 1));  // [1, 3)
    EXPECT_EQ(CMTimeRangeGetEnd(r), CMTimeMake(3, 1));
    EXPECT_TRUE(CMTimeRangeContainsTime(r, CMTimeMake(1, 1)));
    EXPECT_TRUE(CMTimeRangeContainsTime(r, CMTimeMake(299, 100)));
    EXPECT_FALSE(CMTimeRangeContainsTime(r, CMTimeMake(3, 1)));  // half-open
    EXPECT_FALSE(CMTimeRangeContainsTime(r, kCMTimeInvalid));
    // A contained range may end at 3 although time 3 itself is outside, because both ranges
    // exclude their end. The next range, [0, 2), fails since it starts before 1.
    EXPECT_TRUE(CMTimeRangeContainsTimeRange(r, CMTimeRangeFromTimeToTime(CMTimeMake(3, 2), CMTimeMake(3, 1))));
    EXPECT_FALSE(CMTimeRangeContainsTimeRange(r, CMTimeRangeFromTimeToTime(CMTimeMake(0, 1), CMTimeMake(2, 1))));

    const CMTimeRange other = CMTimeRangeFromTimeToTime(CMTimeMake(2, 1), CMTimeMake(5, 1));
    EXPECT_EQ(CMTimeRangeGetIntersection(r, other), CMTimeRangeFromTimeToTime(CMTimeMake(2, 1), CMTimeMake(3, 1)));
    EXPECT_EQ(CMTimeRangeGetUnion(r, other), CMTimeRangeFromTimeToTime(CMTimeMake(1, 1), CMTimeMake(5, 1)));
    const CMTimeRange apart = CMTimeRangeMake(CMTimeMake(10, 1), CMTimeMake(1, 1));
    // Ranges that do not meet, [1, 3) and [10, 11), intersect in an empty range.
    EXPECT_TRUE(CMTIMERANGE_IS_EMPTY(CMTimeRangeGetIntersection(r, apart)));

    // An end before the start gives an invalid range, not a negative duration.
    EXPECT_TRUE(CMTIMERANGE_IS_INVALID(CMTimeRangeFromTimeToTime(CMTimeMake(3, 1), CMTimeMake(1, 1))));
    EXPECT_TRUE(CMTIMERANGE_IS_INVALID(CMTimeRangeMake(kCMTimeInvalid, CMTimeMake(1, 1))));
    EXPECT_TRUE(CMTIMERANGE_IS_EMPTY(kCMTimeRangeZero));
    // Clamping stops at the end, 3, which the range does not contain, so a clamped time can still
    // fail the containment check.
    EXPECT_EQ(CMTimeClampToRange(CMTimeMake(9, 1), r), CMTimeMake(3, 1));
}

}  // namespace

TEST(CMTime, PrintableForm) {
    // Seconds are printed with three decimals, and the epoch appears only in the row where it is
    // not zero. Special values print a name in place of the fraction.
    struct Case {
        CMTime time;
        const char* text;
    } cases[] = {
        {CMTimeMake(1, 30), "{1/30 = 0.033}"},
        {CMTimeMake(-3, 2), "{-3/2 = -1.500}"},
        {CMTimeMakeWithEpoch(5, 10, 2), "{5/10 = 0.500, epoch 2}"},
        {kCMTimeInvalid, "{INVALID}"},
        {kCMTimePositiveInfinity, "{+INFINITY}"},
        {kCMTimeNegativeInfinity, "{-INFINITY}"},
        {kCMTimeIndefinite, "{INDEFINITE}"},
    };
    for (const auto& c : cases) EXPECT_EQ(CMTimeCopyDescription(c.time), c.text);
    // The rounded flag set by the conversion shows up in the text, so 3/10 made from 1/3 reads
    // differently from a plain 3/10.
    CMTime rounded = CMTimeConvertScale(CMTimeMake(1, 3), 10, kCMTimeRoundingMethod_RoundHalfAwayFromZero);
    EXPECT_EQ(CMTimeCopyDescription(rounded), "{3/10 = 0.300, rounded}");
    // The capture has to start before CMTimeShow, which writes the description and a newline to
    // standard error; fetching the text ends the capture.
    testing::internal::CaptureStderr();
    CMTimeShow(CMTimeMake(1, 15));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "{1/15 = 0.067}\n");
}
