#pragma once
// Dates and durations as display text. Dates are read from the process clock
// (NSDate), so a manual clock sets "now"; the formatting time zone and locale
// are the system's unless a host or a test sets them here.

#include <Foundation/NSDate.h>

#include <optional>
#include <string>

class MQDateHelper {
public:
    /// Time zone ("UTC", "Europe/Berlin") and locale ("en_US") used by every
    /// date text of the framework; empty = the system's.
    static void setTimeZone(const std::string& identifier);
    static void setLocale(const std::string& identifier);
    static std::string timeZone();
    static std::string locale();

    /// The whole difference in one unit (day, hour, minute, second or
    /// nanosecond), cut toward zero; none for other units.
    static std::optional<long> calculateDateDifference(const NSDate& from, const NSDate& to, NSCalendarUnit component);
    /// The date alone in the locale's medium style ("Mar 5, 2024").
    static std::optional<std::string> readableDate(const NSDate& date);
    /// Now as "yyyy-MM-dd_HH-mm-ss".
    static std::optional<std::string> dateForFileInfo();
    /// Now in the pattern, in the formatting time zone and locale.
    static std::string formattedNow(const std::string& pattern);
};

class MQTimeHelper {
public:
    /// A duration as clock text: "0:00" for zero, "0:01" for anything up to
    /// one second (negative included), else the whole seconds (halves to the
    /// even neighbour) as m:ss under an hour and h:mm:ss from an hour on
    /// (30 s "0:30", 65 s "1:05", 59.6 s "1:00", 3725 s "1:02:05").
    static std::string getDisplayableTime(double timeInSeconds);
    static double getSeconds(long long nanoSeconds) { return double(nanoSeconds) / 1'000'000'000.0; }
};
