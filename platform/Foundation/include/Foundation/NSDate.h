#pragma once
// Dates are instants: seconds since 2001-01-01 00:00:00 UTC (absolute
// time). "Now" is read from the process clock, so tests on the manual clock
// see the time they set.

#include <Foundation/Plist.h>

#include <string>

using NSTimeInterval = double;

inline constexpr NSTimeInterval NSTimeIntervalSince1970 = 978307200.0;

class NSDate {
public:
    /// Now.
    NSDate();
    static NSDate date() { return NSDate(); }
    static NSDate dateWithTimeIntervalSinceReferenceDate(NSTimeInterval t) { return NSDate(t, 0); }
    static NSDate dateWithTimeIntervalSince1970(NSTimeInterval t) { return NSDate(t - NSTimeIntervalSince1970, 0); }
    static NSDate dateWithTimeIntervalSinceNow(NSTimeInterval t) { return NSDate().dateByAddingTimeInterval(t); }
    static NSDate distantPast() { return NSDate(-63114076800.0, 0); }
    static NSDate distantFuture() { return NSDate(63113904000.0, 0); }
    /// A date from a Plist date (or number of seconds since 2001).
    static NSDate fromPlist(const Plist& value) {
        return NSDate(value.isDate() ? value.dateValue() : value.doubleValue(), 0);
    }

    NSTimeInterval timeIntervalSinceReferenceDate() const { return t_; }
    NSTimeInterval timeIntervalSince1970() const { return t_ + NSTimeIntervalSince1970; }
    NSTimeInterval timeIntervalSinceDate(const NSDate& other) const { return t_ - other.t_; }
    NSTimeInterval timeIntervalSinceNow() const { return t_ - NSDate().t_; }
    NSDate dateByAddingTimeInterval(NSTimeInterval seconds) const { return NSDate(t_ + seconds, 0); }
    const NSDate& earlierDate(const NSDate& other) const { return other.t_ < t_ ? other : *this; }
    const NSDate& laterDate(const NSDate& other) const { return other.t_ > t_ ? other : *this; }
    Plist plist() const { return Plist::date(t_); }
    /// "yyyy-MM-dd HH:mm:ss +0000".
    std::string description() const { return plist().stringValue(); }

    bool operator==(const NSDate& o) const { return t_ == o.t_; }
    bool operator!=(const NSDate& o) const { return t_ != o.t_; }
    bool operator<(const NSDate& o) const { return t_ < o.t_; }
    bool operator<=(const NSDate& o) const { return t_ <= o.t_; }
    bool operator>(const NSDate& o) const { return t_ > o.t_; }
    bool operator>=(const NSDate& o) const { return t_ >= o.t_; }

private:
    NSDate(NSTimeInterval t, int) : t_(t) {}
    NSTimeInterval t_;
};

enum class NSCalendarUnit { Era, Year, Month, Day, Hour, Minute, Second, Nanosecond, Weekday, WeekOfYear };

struct NSDateComponents {
    long era = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanosecond = 0;
    long weekday = 0;  // 1 = Sunday
};

/// The Gregorian calendar in a time zone (default: the system's).
class NSCalendar {
public:
    static NSCalendar currentCalendar() { return NSCalendar(); }
    NSCalendar() = default;
    explicit NSCalendar(std::string timeZoneIdentifier) : timeZone_(std::move(timeZoneIdentifier)) {}

    /// The fields of date in this calendar's time zone.
    NSDateComponents components(const NSDate& date) const;
    /// The whole difference from one date to the other counted in one unit,
    /// cut toward zero (negative when to is earlier).
    long components(NSCalendarUnit unit, const NSDate& from, const NSDate& to) const;
    /// The date of the given fields (nanoseconds and weekday ignored); nullopt-free:
    /// out-of-range fields roll over as the calendar does.
    NSDate dateFromComponents(const NSDateComponents& components) const;
    const std::string& timeZone() const { return timeZone_; }

private:
    std::string timeZone_;  // empty = system default
};
