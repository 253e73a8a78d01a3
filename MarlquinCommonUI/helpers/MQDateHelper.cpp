/*
 * Turns dates and durations into text and measures the distance between two dates. The date
 * functions share one process-wide time zone and locale, guarded by a single mutex and read afresh
 * on each call, so a new setting applies from the next call on. The duration text uses neither.
 */
#include "MQDateHelper.h"

#include "MQStringHelper.h"

#include <Foundation/NSFormatter.h>

#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// Function-local statics are built on first use, so the settings also work when called during the
// start-up of other static objects.
std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& timeZoneSetting() {
    static std::string zone;
    return zone;
}

std::string& localeSetting() {
    static std::string locale;
    return locale;
}

}  // namespace

void MQDateHelper::setTimeZone(const std::string& identifier) {
    std::lock_guard<std::mutex> lock(settingsMutex());
    timeZoneSetting() = identifier;
}

void MQDateHelper::setLocale(const std::string& identifier) {
    std::lock_guard<std::mutex> lock(settingsMutex());
    localeSetting() = identifier;
}

// Returns a copy made while the lock is still held, so callers can use it freely while another
// thread changes the setting.
std::string MQDateHelper::timeZone() {
    std::lock_guard<std::mutex> lock(settingsMutex());
    return timeZoneSetting();
}

std::string MQDateHelper::locale() {
    std::lock_guard<std::mutex> lock(settingsMutex());
    return localeSetting();
}

std::optional<long> MQDateHelper::calculateDateDifference(const NSDate& from, const NSDate& to,
                                                          NSCalendarUnit component) {
    switch (component) {
    // The whole distance is expressed in the one unit asked for. Units outside this list, such as
    // months, give no result.
    case NSCalendarUnit::Day:
    case NSCalendarUnit::Hour:
    case NSCalendarUnit::Minute:
    case NSCalendarUnit::Second:
    case NSCalendarUnit::Nanosecond: return NSCalendar(timeZone()).components(component, from, to);
    default: return std::nullopt;
    }
}

std::optional<std::string> MQDateHelper::readableDate(const NSDate& date) {
    NSDateFormatter formatter;
    formatter.setDateStyle(NSDateFormatterStyle::Medium);
    formatter.setTimeStyle(NSDateFormatterStyle::None);
    formatter.setLocale(locale());
    formatter.setTimeZone(timeZone());
    return formatter.stringFromDate(date);
}

// The pattern avoids colons and slashes, which cause trouble in file names.
std::optional<std::string> MQDateHelper::dateForFileInfo() { return formattedNow("yyyy-MM-dd_HH-mm-ss"); }

std::string MQDateHelper::formattedNow(const std::string& pattern) {
    NSDateFormatter formatter;
    formatter.setDateFormat(pattern);
    formatter.setLocale(locale());
    formatter.setTimeZone(timeZone());
    return formatter.stringFromDate(NSDate());
}

std::string MQTimeHelper::getDisplayableTime(double x) {
    if (x == 0) return "0:00";
    // Written as a negation so that NaN ends here too, before the conversion to an integer.
    // Negative values and fractions such as 0.3 also show as 0:01.
    if (!(x > 1)) return "0:01";
    // Round the whole duration once, so 59.6 s carries into the minutes.
    const long long total = (long long)MQDouble::roundUpto(x, 0, NSNumberFormatterRoundingMode::HalfEven);
    // 3725 gives 1, 2 and 5, shown as 1:02:05. Ties round to the even second, so 62.5 becomes 62
    // and shows as 1:02.
    const long long hours = total / 3600, minutes = (total % 3600) / 60, seconds = total % 60;
    char text[48];
    // Minutes are padded only when hours stand before them: 75 seconds shows as 1:15, not 01:15.
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, seconds);
    return text;
}
