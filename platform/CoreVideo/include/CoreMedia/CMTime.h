#pragma once
// Media times as rationals (value / timescale) with flags for invalid,
// indefinite and the two infinities. Arithmetic is exact where the result
// fits; it switches to a common timescale and marks the result rounded when
// it does not, and overflows to an infinity rather than wrapping.

#include <cstdint>
#include <string>

using CMTimeValue = int64_t;
using CMTimeScale = int32_t;
using CMTimeEpoch = int64_t;
using CMTimeFlags = uint32_t;

inline constexpr CMTimeFlags kCMTimeFlags_Valid = 1u << 0;
inline constexpr CMTimeFlags kCMTimeFlags_HasBeenRounded = 1u << 1;
inline constexpr CMTimeFlags kCMTimeFlags_PositiveInfinity = 1u << 2;
inline constexpr CMTimeFlags kCMTimeFlags_NegativeInfinity = 1u << 3;
inline constexpr CMTimeFlags kCMTimeFlags_Indefinite = 1u << 4;
inline constexpr CMTimeFlags kCMTimeFlags_ImpliedValueFlagsMask =
    kCMTimeFlags_PositiveInfinity | kCMTimeFlags_NegativeInfinity | kCMTimeFlags_Indefinite;

inline constexpr CMTimeScale kCMTimeMaxTimescale = 0x7fffffff;

struct CMTime {
    CMTimeValue value = 0;
    CMTimeScale timescale = 0;
    CMTimeFlags flags = 0;
    CMTimeEpoch epoch = 0;
};

enum CMTimeRoundingMethod : uint32_t {
    kCMTimeRoundingMethod_RoundHalfAwayFromZero = 1,
    kCMTimeRoundingMethod_RoundTowardZero = 2,
    kCMTimeRoundingMethod_RoundAwayFromZero = 3,
    kCMTimeRoundingMethod_QuickTime = 4,
    kCMTimeRoundingMethod_RoundTowardNegativeInfinity = 5,
    kCMTimeRoundingMethod_RoundTowardPositiveInfinity = 6,
    kCMTimeRoundingMethod_Default = kCMTimeRoundingMethod_RoundHalfAwayFromZero,
};

inline constexpr CMTime kCMTimeInvalid{0, 0, 0, 0};
inline constexpr CMTime kCMTimeIndefinite{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_Indefinite, 0};
inline constexpr CMTime kCMTimePositiveInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity, 0};
inline constexpr CMTime kCMTimeNegativeInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_NegativeInfinity, 0};
inline constexpr CMTime kCMTimeZero{0, 1, kCMTimeFlags_Valid, 0};

constexpr bool CMTIME_IS_VALID(CMTime t) { return (t.flags & kCMTimeFlags_Valid) != 0; }
constexpr bool CMTIME_IS_INVALID(CMTime t) { return !CMTIME_IS_VALID(t); }
constexpr bool CMTIME_IS_POSITIVE_INFINITY(CMTime t) {
    return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_PositiveInfinity);
}
constexpr bool CMTIME_IS_NEGATIVE_INFINITY(CMTime t) {
    return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_NegativeInfinity);
}
constexpr bool CMTIME_IS_INDEFINITE(CMTime t) { return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_Indefinite); }
/// Valid and an ordinary number (not indefinite nor infinite).
constexpr bool CMTIME_IS_NUMERIC(CMTime t) {
    return CMTIME_IS_VALID(t) && !(t.flags & kCMTimeFlags_ImpliedValueFlagsMask);
}
constexpr bool CMTIME_HAS_BEEN_ROUNDED(CMTime t) {
    return CMTIME_IS_NUMERIC(t) && (t.flags & kCMTimeFlags_HasBeenRounded);
}

/// value / timescale; a timescale ≤ 0 gives an invalid time.
CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale);
CMTime CMTimeMakeWithEpoch(CMTimeValue value, CMTimeScale timescale, CMTimeEpoch epoch);
/// Seconds rounded to the nearest tick of the timescale; NaN is invalid,
/// ±infinity (and values beyond the range) become the infinities.
CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferredTimescale);
/// NaN for invalid or indefinite times, ±infinity for the infinities.
double CMTimeGetSeconds(CMTime time);
CMTime CMTimeConvertScale(CMTime time, int32_t newTimescale, CMTimeRoundingMethod method);

CMTime CMTimeAdd(CMTime lhs, CMTime rhs);
CMTime CMTimeSubtract(CMTime lhs, CMTime rhs);
CMTime CMTimeMultiply(CMTime time, int32_t multiplier);
CMTime CMTimeMultiplyByFloat64(CMTime time, double multiplier);
CMTime CMTimeMultiplyByRatio(CMTime time, int32_t multiplier, int32_t divisor);
CMTime CMTimeAbsoluteValue(CMTime time);

/// -1, 0 or 1. Order: negative infinity < numbers < positive infinity <
/// indefinite < invalid; times of different epochs order by epoch first.
int32_t CMTimeCompare(CMTime time1, CMTime time2);
CMTime CMTimeMinimum(CMTime time1, CMTime time2);
CMTime CMTimeMaximum(CMTime time1, CMTime time2);

inline bool CMTIME_COMPARE_EQUAL(CMTime a, CMTime b) { return CMTimeCompare(a, b) == 0; }
inline bool operator==(CMTime a, CMTime b) { return CMTimeCompare(a, b) == 0; }
inline bool operator!=(CMTime a, CMTime b) { return CMTimeCompare(a, b) != 0; }
inline bool operator<(CMTime a, CMTime b) { return CMTimeCompare(a, b) < 0; }
inline bool operator<=(CMTime a, CMTime b) { return CMTimeCompare(a, b) <= 0; }
inline bool operator>(CMTime a, CMTime b) { return CMTimeCompare(a, b) > 0; }
inline bool operator>=(CMTime a, CMTime b) { return CMTimeCompare(a, b) >= 0; }
inline CMTime operator+(CMTime a, CMTime b) { return CMTimeAdd(a, b); }
inline CMTime operator-(CMTime a, CMTime b) { return CMTimeSubtract(a, b); }

/// The time as text: "{value/timescale = seconds}" with the seconds to three
/// decimals (", rounded" and ", epoch n" added when they apply), or
/// "{INVALID}", "{+INFINITY}", "{-INFINITY}", "{INDEFINITE}".
std::string CMTimeCopyDescription(CMTime time);
/// Writes CMTimeCopyDescription(time) and a newline to standard error.
void CMTimeShow(CMTime time);
