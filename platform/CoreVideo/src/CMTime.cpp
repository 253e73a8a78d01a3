/*
 * Exact rational time arithmetic: a time is value / timescale seconds, plus flags for the special
 * states and an epoch. Operations first settle invalid, indefinite and infinite inputs, then
 * compute in 128 bits and pass through numeric(), which turns a result too large for 64 bits into
 * an infinity and records lost precision in a flag. Only the operations taking a double work in
 * floating point. Ranges are a start and a non-negative duration; their functions check validity
 * first and build on CMTimeCompare, CMTimeAdd and CMTimeSubtract, so they inherit the same
 * ordering and special cases.
 */
#include <CoreMedia/CMTime.h>
#include <CoreMedia/CMTimeRange.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace {

using i128 = __int128;

constexpr i128 kMaxValue = std::numeric_limits<int64_t>::max();
constexpr i128 kMinValue = std::numeric_limits<int64_t>::min();

i128 abs128(i128 v) { return v < 0 ? -v : v; }

CMTime infinityOfSign(i128 sign) { return sign < 0 ? kCMTimeNegativeInfinity : kCMTimePositiveInfinity; }

/// n / d (d > 0) rounded by `method`; `exact` tells whether nothing was lost.
i128 roundDiv(i128 n, i128 d, CMTimeRoundingMethod method, bool coarser, bool* exact) {
    i128 q = n / d, r = n % d;  // q truncated toward zero
    *exact = (r == 0);
    if (r == 0) return q;
    const int sign = n < 0 ? -1 : 1;
    // Doubling the remainder tests for a half without fractions. For -7 / 2, q is -3 and r is -1:
    // toward zero gives -3, away from zero -4, toward negative infinity -4, toward positive
    // infinity -3, and half away -4, since 2 >= 2.
    const i128 twice = abs128(r) * 2;
    switch (method) {
    case kCMTimeRoundingMethod_RoundTowardZero: return q;
    case kCMTimeRoundingMethod_RoundAwayFromZero: return q + sign;
    case kCMTimeRoundingMethod_RoundTowardNegativeInfinity: return sign < 0 ? q - 1 : q;
    case kCMTimeRoundingMethod_RoundTowardPositiveInfinity: return sign > 0 ? q + 1 : q;
    case kCMTimeRoundingMethod_QuickTime:
        if (coarser) return q;
        [[fallthrough]];
    case kCMTimeRoundingMethod_RoundHalfAwayFromZero:
    default: return twice >= d ? q + sign : q;
    }
}

/// A numeric time from an exact 128-bit value, or the infinity of its sign
/// when it does not fit.
CMTime numeric(i128 value, CMTimeScale ts, CMTimeEpoch epoch, bool rounded) {
    // The check must come before the narrowing cast, which would otherwise wrap a large value into
    // a wrong one.
    if (value > kMaxValue || value < kMinValue) return infinityOfSign(value);
    CMTime t{static_cast<CMTimeValue>(value), ts, kCMTimeFlags_Valid, epoch};
    if (rounded) t.flags |= kCMTimeFlags_HasBeenRounded;
    return t;
}

bool rounded(CMTime t) { return (t.flags & kCMTimeFlags_HasBeenRounded) != 0; }

// Sum of a and sign * b.
CMTime combine(CMTime a, CMTime b, int sign) {
    if (CMTIME_IS_INVALID(a) || CMTIME_IS_INVALID(b)) return kCMTimeInvalid;
    if (CMTIME_IS_INDEFINITE(a) || CMTIME_IS_INDEFINITE(b)) return kCMTimeIndefinite;
    auto infSign = [](CMTime t) {
        return CMTIME_IS_POSITIVE_INFINITY(t) ? 1 : CMTIME_IS_NEGATIVE_INFINITY(t) ? -1 : 0;
    };
    // Multiplying by sign lets subtraction share the addition rules: x minus positive infinity
    // becomes x plus negative infinity.
    const int ia = infSign(a), ib = infSign(b) * sign;
    if (ia || ib) {
        // Opposite infinities have no defined sum, as in positive infinity minus itself.
        if (ia && ib && ia != ib) return kCMTimeInvalid;
        return infinityOfSign(ia ? ia : ib);
    }
    if (a.epoch != b.epoch) return kCMTimeInvalid;
    const bool wasRounded = rounded(a) || rounded(b);
    if (a.timescale == b.timescale)
        return numeric(i128(a.value) + sign * i128(b.value), a.timescale, a.epoch, wasRounded);
    // 1/600 + 1/44100 uses the common timescale 88200: 147 + 2 gives 149/88200, with nothing lost.
    // The 64-bit arguments leave room for the multiple of two 32-bit timescales.
    const i128 lcm = i128(std::lcm(int64_t(a.timescale), int64_t(b.timescale)));
    if (lcm <= kCMTimeMaxTimescale) {
        i128 v = i128(a.value) * (lcm / a.timescale) + sign * i128(b.value) * (lcm / b.timescale);
        return numeric(v, CMTimeScale(lcm), a.epoch, wasRounded);
    }
    // No common timescale fits: work in the finer of the two and round.
    const CMTimeScale ts = a.timescale > b.timescale ? a.timescale : b.timescale;
    CMTime ca = CMTimeConvertScale(a, ts, kCMTimeRoundingMethod_Default);
    CMTime cb = CMTimeConvertScale(b, ts, kCMTimeRoundingMethod_Default);
    // Scaling to the finer timescale can overflow into an infinity. The second pass then ends in
    // the special cases above, so this does not recurse further.
    if (!CMTIME_IS_NUMERIC(ca) || !CMTIME_IS_NUMERIC(cb)) return combine(ca, cb, sign);
    return numeric(i128(ca.value) + sign * i128(cb.value), ts, a.epoch, true);
}

// Gives CMTimeCompare a total order over the states: negative infinity, numbers, positive
// infinity, indefinite, invalid.
int rank(CMTime t) {
    if (CMTIME_IS_INVALID(t)) return 4;
    if (CMTIME_IS_INDEFINITE(t)) return 3;
    if (CMTIME_IS_POSITIVE_INFINITY(t)) return 2;
    if (CMTIME_IS_NEGATIVE_INFINITY(t)) return 0;
    return 1;
}

}  // namespace

CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale) { return CMTimeMakeWithEpoch(value, timescale, 0); }

CMTime CMTimeMakeWithEpoch(CMTimeValue value, CMTimeScale timescale, CMTimeEpoch epoch) {
    if (timescale <= 0) return kCMTimeInvalid;
    return CMTime{value, timescale, kCMTimeFlags_Valid, epoch};
}

CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferredTimescale) {
    if (std::isnan(seconds) || preferredTimescale <= 0) return kCMTimeInvalid;
    if (std::isinf(seconds)) return seconds > 0 ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    // Coarsen the timescale until the value fits, as long as one remains.
    int32_t ts = preferredTimescale;
    // 1e17 seconds at timescale 600 would need 6e19, so the scale is halved to 300, 150 and 75,
    // where 7.5e18 fits. If even timescale 1 is too small, the result is an infinity.
    for (;;) {
        const double scaled = seconds * ts;
        // 9.2e18 lies just below the int64_t limit of about 9.223e18, so the cast after rounding
        // stays in range.
        if (std::fabs(scaled) < 9.2e18) {
            const double r = std::round(scaled);  // half away from zero
            CMTime t{static_cast<CMTimeValue>(r), ts, kCMTimeFlags_Valid, 0};
            if (r != scaled) t.flags |= kCMTimeFlags_HasBeenRounded;
            return t;
        }
        if (ts == 1) return seconds > 0 ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
        ts = ts / 2 > 0 ? ts / 2 : 1;
    }
}

double CMTimeGetSeconds(CMTime t) {
    if (CMTIME_IS_POSITIVE_INFINITY(t)) return std::numeric_limits<double>::infinity();
    if (CMTIME_IS_NEGATIVE_INFINITY(t)) return -std::numeric_limits<double>::infinity();
    if (!CMTIME_IS_NUMERIC(t) || t.timescale <= 0) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(t.value) / t.timescale;
}

CMTime CMTimeConvertScale(CMTime t, int32_t newTimescale, CMTimeRoundingMethod method) {
    if (!CMTIME_IS_NUMERIC(t)) return t;
    if (newTimescale <= 0 || t.timescale <= 0) return kCMTimeInvalid;
    if (newTimescale == t.timescale) return t;
    bool exact = true;
    // The product of a 64-bit value and a 32-bit timescale fits in 128 bits, so rounding is the
    // single source of loss here.
    i128 v = roundDiv(i128(t.value) * newTimescale, t.timescale, method, newTimescale < t.timescale, &exact);
    return numeric(v, newTimescale, t.epoch, rounded(t) || !exact);
}

CMTime CMTimeAdd(CMTime lhs, CMTime rhs) { return combine(lhs, rhs, 1); }
CMTime CMTimeSubtract(CMTime lhs, CMTime rhs) { return combine(lhs, rhs, -1); }

CMTime CMTimeMultiply(CMTime t, int32_t multiplier) { return CMTimeMultiplyByRatio(t, multiplier, 1); }

// Multiplies before dividing, so one rounding is enough: 10/600 times 1/3 becomes 3/600 with the
// rounded flag set.
CMTime CMTimeMultiplyByRatio(CMTime t, int32_t multiplier, int32_t divisor) {
    if (CMTIME_IS_INVALID(t) || divisor == 0) return kCMTimeInvalid;
    if (CMTIME_IS_INDEFINITE(t)) return t;
    const int s = (multiplier < 0) != (divisor < 0) ? -1 : 1;
    if (CMTIME_IS_POSITIVE_INFINITY(t) || CMTIME_IS_NEGATIVE_INFINITY(t)) {
        if (multiplier == 0) return kCMTimeInvalid;
        return infinityOfSign(CMTIME_IS_POSITIVE_INFINITY(t) ? s : -s);
    }
    i128 n = i128(t.value) * multiplier, d = divisor;
    // roundDiv needs a positive divisor, so the sign moves to the numerator.
    if (d < 0) n = -n, d = -d;
    bool exact = true;
    i128 v = roundDiv(n, d, kCMTimeRoundingMethod_Default, false, &exact);
    return numeric(v, t.timescale, t.epoch, rounded(t) || !exact);
}

CMTime CMTimeMultiplyByFloat64(CMTime t, double multiplier) {
    if (CMTIME_IS_INVALID(t) || std::isnan(multiplier)) return kCMTimeInvalid;
    if (CMTIME_IS_INDEFINITE(t)) return t;
    if (!CMTIME_IS_NUMERIC(t)) {
        if (multiplier == 0) return kCMTimeInvalid;
        // Equal signs give positive infinity: a negative infinity times -2 compares false with
        // false and so counts as positive.
        const bool pos = CMTIME_IS_POSITIVE_INFINITY(t) == (multiplier > 0);
        return pos ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    }
    const double v = static_cast<double>(t.value) * multiplier;
    if (std::isnan(v)) return kCMTimeInvalid;
    if (!(std::fabs(v) < 9.2e18)) return v > 0 ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    const double r = std::round(v);
    // Starting from t.flags keeps an earlier rounded mark even when this product is exact. The
    // product is formed in double, so values beyond 2^53 may lose low digits before the comparison
    // below.
    CMTime out{static_cast<CMTimeValue>(r), t.timescale, t.flags, t.epoch};
    if (r != v) out.flags |= kCMTimeFlags_HasBeenRounded;
    return out;
}

CMTime CMTimeAbsoluteValue(CMTime t) {
    if (CMTIME_IS_NEGATIVE_INFINITY(t)) return kCMTimePositiveInfinity;
    if (!CMTIME_IS_NUMERIC(t) || t.value >= 0) return t;
    // The negation is done in 128 bits because the smallest int64_t has no positive counterpart;
    // that value comes out as positive infinity.
    return numeric(-i128(t.value), t.timescale, t.epoch, rounded(t));
}

int32_t CMTimeCompare(CMTime a, CMTime b) {
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    // Two times of the same special state compare equal, even two invalid ones.
    if (ra != 1) return 0;
    if (a.epoch != b.epoch) return a.epoch < b.epoch ? -1 : 1;
    // Cross-multiplying avoids division: 1/2 against 300/600 compares 600 with 600 and is equal.
    // Both timescales must be positive for the order to hold.
    const i128 l = i128(a.value) * b.timescale, r = i128(b.value) * a.timescale;
    return l < r ? -1 : l > r ? 1 : 0;
}

CMTime CMTimeMinimum(CMTime a, CMTime b) {
    if (CMTIME_IS_INVALID(a)) return b;
    if (CMTIME_IS_INVALID(b)) return a;
    return CMTimeCompare(a, b) <= 0 ? a : b;
}

CMTime CMTimeMaximum(CMTime a, CMTime b) {
    // An invalid time ranks highest in CMTimeCompare, so without these checks it would win over a
    // usable one. The result is invalid only if both are.
    if (CMTIME_IS_INVALID(a)) return b;
    if (CMTIME_IS_INVALID(b)) return a;
    return CMTimeCompare(a, b) >= 0 ? a : b;
}

// ---------------------------------------------------------------------------
// Ranges

bool CMTIMERANGE_IS_VALID(CMTimeRange r) {
    // An indefinite or positive infinite duration passes, since both rank above zero.
    return CMTIME_IS_VALID(r.start) && CMTIME_IS_VALID(r.duration) && r.duration.epoch == 0 &&
           CMTimeCompare(r.duration, kCMTimeZero) >= 0 && !CMTIME_IS_NEGATIVE_INFINITY(r.duration);
}

bool CMTIMERANGE_IS_INDEFINITE(CMTimeRange r) {
    return CMTIMERANGE_IS_VALID(r) && (CMTIME_IS_INDEFINITE(r.start) || CMTIME_IS_INDEFINITE(r.duration));
}

bool CMTIMERANGE_IS_EMPTY(CMTimeRange r) {
    return CMTIMERANGE_IS_VALID(r) && CMTimeCompare(r.duration, kCMTimeZero) == 0;
}

CMTimeRange CMTimeRangeMake(CMTime start, CMTime duration) {
    CMTimeRange r{start, duration};
    return CMTIMERANGE_IS_VALID(r) ? r : kCMTimeRangeInvalid;
}

// An end before the start gives a negative duration and so kCMTimeRangeInvalid; the times are not
// swapped.
CMTimeRange CMTimeRangeFromTimeToTime(CMTime start, CMTime end) {
    return CMTimeRangeMake(start, CMTimeSubtract(end, start));
}

CMTime CMTimeRangeGetEnd(CMTimeRange r) {
    if (!CMTIMERANGE_IS_VALID(r)) return kCMTimeInvalid;
    return CMTimeAdd(r.start, r.duration);
}

bool CMTimeRangeContainsTime(CMTimeRange r, CMTime t) {
    if (!CMTIMERANGE_IS_VALID(r) || !CMTIME_IS_VALID(t)) return false;
    // The range is half-open: one from 0 lasting 2 seconds contains 0 but not 2, so adjoining
    // ranges do not both claim the shared instant.
    return CMTimeCompare(r.start, t) <= 0 && CMTimeCompare(t, CMTimeRangeGetEnd(r)) < 0;
}

bool CMTimeRangeContainsTimeRange(CMTimeRange r, CMTimeRange o) {
    if (!CMTIMERANGE_IS_VALID(r) || !CMTIMERANGE_IS_VALID(o)) return false;
    // Ends may coincide, so a valid range contains itself.
    return CMTimeCompare(r.start, o.start) <= 0 && CMTimeCompare(CMTimeRangeGetEnd(o), CMTimeRangeGetEnd(r)) <= 0;
}

bool CMTimeRangeEqual(CMTimeRange a, CMTimeRange b) {
    // Compares by value, so a duration of 1/2 equals one of 300/600.
    return CMTimeCompare(a.start, b.start) == 0 && CMTimeCompare(a.duration, b.duration) == 0;
}

CMTimeRange CMTimeRangeGetIntersection(CMTimeRange a, CMTimeRange b) {
    if (!CMTIMERANGE_IS_VALID(a) || !CMTIMERANGE_IS_VALID(b)) return kCMTimeRangeInvalid;
    CMTime start = CMTimeMaximum(a.start, b.start);
    CMTime end = CMTimeMinimum(CMTimeRangeGetEnd(a), CMTimeRangeGetEnd(b));
    // Ranges that are apart or merely touch give the zero range, not the invalid one. From 0 to 5
    // and from 3 to 8 overlap from 3 to 5, a duration of 2.
    if (CMTimeCompare(end, start) <= 0) return kCMTimeRangeZero;
    return CMTimeRangeFromTimeToTime(start, end);
}

// Spans any gap: 0 to 2 joined with 5 to 6 gives 0 to 6. An invalid operand is ignored, and two
// invalid ones give an invalid result.
CMTimeRange CMTimeRangeGetUnion(CMTimeRange a, CMTimeRange b) {
    if (!CMTIMERANGE_IS_VALID(a)) return b;
    if (!CMTIMERANGE_IS_VALID(b)) return a;
    CMTime start = CMTimeMinimum(a.start, b.start);
    CMTime end = CMTimeMaximum(CMTimeRangeGetEnd(a), CMTimeRangeGetEnd(b));
    return CMTimeRangeFromTimeToTime(start, end);
}

CMTime CMTimeClampToRange(CMTime t, CMTimeRange r) {
    if (!CMTIMERANGE_IS_VALID(r) || !CMTIME_IS_VALID(t)) return kCMTimeInvalid;
    if (CMTimeCompare(t, r.start) < 0) return r.start;
    CMTime end = CMTimeRangeGetEnd(r);
    // The end itself is a possible result, although CMTimeRangeContainsTime does not count it as
    // inside.
    if (CMTimeCompare(t, end) > 0) return end;
    return t;
}

// A time of 1/3 in epoch 2 reads "{1/3 = 0.333, epoch 2}". The special states return first, as
// their value and timescale carry no meaning.
std::string CMTimeCopyDescription(CMTime time) {
    if (CMTIME_IS_INVALID(time)) return "{INVALID}";
    if (CMTIME_IS_POSITIVE_INFINITY(time)) return "{+INFINITY}";
    if (CMTIME_IS_NEGATIVE_INFINITY(time)) return "{-INFINITY}";
    if (CMTIME_IS_INDEFINITE(time)) return "{INDEFINITE}";
    char text[160];
    std::snprintf(text, sizeof text, "{%lld/%d = %.3f%s", static_cast<long long>(time.value), time.timescale,
                  CMTimeGetSeconds(time), CMTIME_HAS_BEEN_ROUNDED(time) ? ", rounded" : "");
    std::string out = text;
    if (time.epoch != 0) out += ", epoch " + std::to_string(time.epoch);
    return out + "}";
}

void CMTimeShow(CMTime time) { std::fprintf(stderr, "%s\n", CMTimeCopyDescription(time).c_str()); }
