#pragma once
// Half-open time ranges [start, start + duration).

#include <CoreMedia/CMTime.h>

struct CMTimeRange {
    CMTime start;
    CMTime duration;
};

inline constexpr CMTimeRange kCMTimeRangeZero{kCMTimeZero, kCMTimeZero};
inline constexpr CMTimeRange kCMTimeRangeInvalid{kCMTimeInvalid, kCMTimeInvalid};

/// Valid start and a valid, non-negative duration of epoch 0.
bool CMTIMERANGE_IS_VALID(CMTimeRange range);
inline bool CMTIMERANGE_IS_INVALID(CMTimeRange range) { return !CMTIMERANGE_IS_VALID(range); }
bool CMTIMERANGE_IS_INDEFINITE(CMTimeRange range);
bool CMTIMERANGE_IS_EMPTY(CMTimeRange range);

CMTimeRange CMTimeRangeMake(CMTime start, CMTime duration);
/// [start, end); an end before the start gives an invalid range.
CMTimeRange CMTimeRangeFromTimeToTime(CMTime start, CMTime end);
CMTime CMTimeRangeGetEnd(CMTimeRange range);
bool CMTimeRangeContainsTime(CMTimeRange range, CMTime time);
bool CMTimeRangeContainsTimeRange(CMTimeRange range, CMTimeRange otherRange);
bool CMTimeRangeEqual(CMTimeRange range1, CMTimeRange range2);
/// The common part; kCMTimeRangeZero when the ranges do not overlap.
CMTimeRange CMTimeRangeGetIntersection(CMTimeRange range, CMTimeRange otherRange);
/// The smallest range that covers both.
CMTimeRange CMTimeRangeGetUnion(CMTimeRange range, CMTimeRange otherRange);
/// Clamps a time into the range (to its start or its last instant).
CMTime CMTimeClampToRange(CMTime time, CMTimeRange range);

inline bool operator==(const CMTimeRange& a, const CMTimeRange& b) { return CMTimeRangeEqual(a, b); }
