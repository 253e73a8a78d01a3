// Number and date formatting, and calendar arithmetic, on ICU's C API.

#include "Foundation/NSDate.h"
#include "Foundation/NSFormatter.h"
#include "ICUText.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using foundation_detail::toUTF16;
using foundation_detail::toUTF8;

// In seconds, so toUDate adds it before scaling by 1000 and fromUDate takes it off after dividing.
constexpr double kMsPer1970 = 978307200.0;  // seconds between 1970 and 2001

// Calls an ICU function that fills a UChar buffer, growing the buffer once if needed.
template <typename Fill>
std::optional<std::string> icuString(Fill fill) {
    std::vector<UChar> buffer(128);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = fill(buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    // On overflow ICU still returns the full length, so a text of 200 units gets a buffer of 201
    // on the second try. The status has to be cleared first, because ICU functions do nothing when
    // handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(static_cast<size_t>(length) + 1);
        status = U_ZERO_ERROR;
        length = fill(buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    }
    // A result that exactly fills the buffer has no terminator, which ICU reports as a warning and
    // not a failure; the explicit length below makes that harmless.
    if (U_FAILURE(status)) return std::nullopt;
    return toUTF8(buffer.data(), length);
}

// "en_us" → "en_US"; "" → the current locale.
std::string canonicalLocale(const std::string& identifier) {
    // The environment's locale is returned as it is, without going through ICU.
    if (identifier.empty()) return NSLocaleCurrentIdentifier();
    char buffer[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    // Holding back one byte of the zeroed buffer keeps the text terminated even when ICU fills all
    // the room it was given.
    uloc_canonicalize(identifier.c_str(), buffer, sizeof buffer - 1, &status);
    return U_SUCCESS(status) ? std::string(buffer) : identifier;
}

// Opens a Gregorian calendar that the caller owns and must close with ucal_close; null when ICU
// refuses. An empty zone is passed as null, which ICU takes as its default time zone. The fixed
// locale keeps the user's language settings out of calendar arithmetic.
UCalendar* openCalendar(const std::string& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string zone = toUTF16(timeZone);
    UCalendar* cal =
        ucal_open(timeZone.empty() ? nullptr : reinterpret_cast<const UChar*>(zone.data()),
                  timeZone.empty() ? 0 : static_cast<int32_t>(zone.size()), "en_US_POSIX", UCAL_GREGORIAN, &status);
    if (U_FAILURE(status)) {
        if (cal) ucal_close(cal);
        return nullptr;
    }
    return cal;
}

// UDate counts milliseconds from 1970, NSDate seconds from 2001: reference time 0 becomes
// 978307200000.
UDate toUDate(const NSDate& date) { return (date.timeIntervalSinceReferenceDate() + kMsPer1970) * 1000.0; }
NSDate fromUDate(UDate ms) { return NSDate::dateWithTimeIntervalSinceReferenceDate(ms / 1000.0 - kMsPer1970); }

}  // namespace

// Takes the first of the three variables that is set and not empty, in the usual order of
// precedence with LC_ALL on top. Date formatters without a locale of their own end up here too,
// through canonicalLocale.
std::string NSLocaleCurrentIdentifier() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string s(v);
        // Cuts off the encoding and modifier: "de_DE.UTF-8" gives "de_DE". With neither present,
        // find_first_of returns npos and the whole string stays.
        s = s.substr(0, s.find_first_of(".@"));
        // Tested after the cut, so "C.UTF-8" counts as "C" as well.
        if (s == "C" || s == "POSIX") return "en_US_POSIX";
        return s;
    }
    return "en_US_POSIX";
}

// ---- NSNumberFormatter ------------------------------------------------------------

struct NSNumberFormatter::Impl {
    // Locked by NSNumberFormatter's methods, not by get() and reset(), which expect the caller to
    // hold it. It is not recursive, so a method holding it must not call another one that locks.
    // Const methods need it too, since they may build the format.
    mutable std::mutex mutex;
    NSNumberFormatterStyle style = NSNumberFormatterStyle::None;
    std::string locale;
    NSNumberFormatterRoundingMode rounding = NSNumberFormatterRoundingMode::HalfEven;
    // Unset means that the style's or locale's own value stays; an explicit 0 or false is
    // therefore different from never having been set.
    std::optional<int> minFraction, maxFraction, minInteger;
    std::optional<bool> grouping;
    std::string currencyCode;
    mutable UNumberFormat* format = nullptr;  // rebuilt after a change

    ~Impl() { reset(); }
    // Const because get() calls it when opening fails; leaves null, which makes the next get()
    // build afresh.
    void reset() const {
        if (format) unum_close(format);
        format = nullptr;
    }

    // Builds the ICU format on first use and keeps it until a setter drops it, so several setters
    // in a row cost one rebuild. The handle stays owned by Impl and is valid only while the mutex
    // is held. Null when ICU cannot open it, in which case the next call tries again.
    UNumberFormat* get() const {
        if (format) return format;
        UNumberFormatStyle icuStyle = UNUM_DECIMAL;
        switch (style) {
        case NSNumberFormatterStyle::None:
        case NSNumberFormatterStyle::Decimal: icuStyle = UNUM_DECIMAL; break;
        case NSNumberFormatterStyle::Percent: icuStyle = UNUM_PERCENT; break;
        case NSNumberFormatterStyle::Currency: icuStyle = UNUM_CURRENCY; break;
        case NSNumberFormatterStyle::Scientific: icuStyle = UNUM_SCIENTIFIC; break;
        }
        UErrorCode status = U_ZERO_ERROR;
        // An empty locale is resolved here, at build time, so a change in the environment shows
        // only after the next rebuild.
        std::string loc = canonicalLocale(locale);
        format = unum_open(icuStyle, nullptr, 0, loc.c_str(), nullptr, &status);
        if (U_FAILURE(status)) {
            reset();
            return nullptr;
        }
        // Comes before the explicit settings below, so that grouping or fraction digits chosen by
        // the caller override the plain style.
        if (style == NSNumberFormatterStyle::None) {
            // The plain style: no grouping, no fraction digits.
            unum_setAttribute(format, UNUM_GROUPING_USED, 0);
            unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 0);
        }
        // Without a code the locale's own currency stays. The outcome is not checked: a code that
        // ICU turns down does not keep the format from being built.
        if (!currencyCode.empty()) {
            std::u16string code = toUTF16(currencyCode);
            unum_setTextAttribute(format, UNUM_CURRENCY_CODE, reinterpret_cast<const UChar*>(code.data()),
                                  static_cast<int32_t>(code.size()), &status);
            status = U_ZERO_ERROR;
        }
        // Indexed by the enum's numeric value, so the order here must match the declaration of
        // NSNumberFormatterRoundingMode; a new mode needs its entry at the same position.
        static const UNumberFormatRoundingMode modes[] = {UNUM_ROUND_CEILING, UNUM_ROUND_FLOOR,    UNUM_ROUND_DOWN,
                                                          UNUM_ROUND_UP,      UNUM_ROUND_HALFEVEN, UNUM_ROUND_HALFDOWN,
                                                          UNUM_ROUND_HALFUP};
        unum_setAttribute(format, UNUM_ROUNDING_MODE, modes[static_cast<int>(rounding)]);
        if (grouping) unum_setAttribute(format, UNUM_GROUPING_USED, *grouping ? 1 : 0);
        if (minInteger) unum_setAttribute(format, UNUM_MIN_INTEGER_DIGITS, *minInteger);
        // Keep min ≤ max whichever was set last.
        if (maxFraction) unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, *maxFraction);
        if (minFraction) {
            unum_setAttribute(format, UNUM_MIN_FRACTION_DIGITS, *minFraction);
            // With the plain style the maximum is 0, so a minimum of 2 set alone raises it to 2
            // and 3 prints with two decimals. The value is read back from ICU because the limit
            // may come from the style or locale and not from maxFraction.
            if (unum_getAttribute(format, UNUM_MAX_FRACTION_DIGITS) < *minFraction)
                unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, *minFraction);
        }
        return format;
    }
};

NSNumberFormatter::NSNumberFormatter() : impl_(std::make_unique<Impl>()) {}
NSNumberFormatter::~NSNumberFormatter() = default;

// Choosing a style discards the digit and grouping settings made before it, so callers set the
// style first and adjust it afterwards. Locale, rounding mode and currency code survive.
void NSNumberFormatter::setNumberStyle(NSNumberFormatterStyle style) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->style = style;
    impl_->minFraction.reset();
    impl_->maxFraction.reset();
    impl_->minInteger.reset();
    impl_->grouping.reset();
    impl_->reset();
}

NSNumberFormatterStyle NSNumberFormatter::numberStyle() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->style;
}

// Each generated setter stores the value and drops the cached format under one lock, so no other
// thread can format with the old settings once the setter has returned.
#define NUMBER_SETTER(name, member, type)               \
    void NSNumberFormatter::name(type value) {          \
        std::lock_guard<std::mutex> lock(impl_->mutex); \
        impl_->member = value;                          \
        impl_->reset();                                 \
    }
NUMBER_SETTER(setLocale, locale, const std::string&)
NUMBER_SETTER(setRoundingMode, rounding, NSNumberFormatterRoundingMode)
NUMBER_SETTER(setMinimumIntegerDigits, minInteger, int)
NUMBER_SETTER(setUsesGroupingSeparator, grouping, bool)
NUMBER_SETTER(setCurrencyCode, currencyCode, const std::string&)
#undef NUMBER_SETTER

void NSNumberFormatter::setMinimumFractionDigits(int digits) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->minFraction = std::max(0, digits);
    // The later call wins: with a maximum of 2, a minimum of 4 lifts the maximum to 4. The stored
    // maximum is never negative, so this branch is taken only for a positive argument and needs no
    // clamp.
    if (impl_->maxFraction && *impl_->maxFraction < digits) impl_->maxFraction = digits;
    impl_->reset();
}

void NSNumberFormatter::setMaximumFractionDigits(int digits) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->maxFraction = std::max(0, digits);
    // The mirror case: with a minimum of 4, a maximum of 2 lowers the minimum to 2. The clamp
    // matters here, since -1 is below even a stored minimum of 0.
    if (impl_->minFraction && *impl_->minFraction > digits) impl_->minFraction = std::max(0, digits);
    impl_->reset();
}

std::string NSNumberFormatter::locale() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Gives the locale in effect, not the text that was set: "en_us" reads back as "en_US", and an
    // unset one as the environment's.
    return canonicalLocale(impl_->locale);
}

int NSNumberFormatter::minimumFractionDigits() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Asks the built format and not minFraction, so that defaults from the style and locale are
    // reported too. Building may happen here, on a const call.
    UNumberFormat* f = impl_->get();
    return f ? unum_getAttribute(f, UNUM_MIN_FRACTION_DIGITS) : 0;
}

int NSNumberFormatter::maximumFractionDigits() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    UNumberFormat* f = impl_->get();
    return f ? unum_getAttribute(f, UNUM_MAX_FRACTION_DIGITS) : 0;
}

bool NSNumberFormatter::usesGroupingSeparator() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Reports what the format really does, whether that comes from the style, the locale or an
    // explicit setting; false when no format can be built.
    UNumberFormat* f = impl_->get();
    return f && unum_getAttribute(f, UNUM_GROUPING_USED) != 0;
}

NSNumberFormatterRoundingMode NSNumberFormatter::roundingMode() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->rounding;
}

std::optional<std::string> NSNumberFormatter::stringFromNumber(const Plist& number) const {
    if (!number.isNumber()) return std::nullopt;
    // Integers go through ICU's 64-bit call because a double holds whole numbers exactly only up
    // to 2^53: 9007199254740993 would come out ending in 2. Bools follow the same path as 1 or 0.
    if (number.isInteger() || number.isBool()) {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        UNumberFormat* f = impl_->get();
        if (!f) return std::nullopt;
        const int64_t v = number.integerValue();
        return icuString([&](UChar* buffer, int32_t size, UErrorCode* status) {
            return unum_formatInt64(f, v, buffer, size, nullptr, status);
        });
    }
    // Reached without the lock, which was confined to the branch above; the overload takes it
    // itself and would deadlock otherwise.
    return stringFromNumber(number.doubleValue());
}

std::optional<std::string> NSNumberFormatter::stringFromNumber(double value) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    UNumberFormat* f = impl_->get();
    if (!f) return std::nullopt;
    return icuString([&](UChar* buffer, int32_t size, UErrorCode* status) {
        return unum_formatDouble(f, value, buffer, size, nullptr, status);
    });
}

// Parses by the same style and locale that are used for formatting, and gives an integer where the
// value is whole, else a real.
std::optional<Plist> NSNumberFormatter::numberFromString(const std::string& string) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    UNumberFormat* f = impl_->get();
    if (!f || string.empty()) return std::nullopt;
    std::u16string text = toUTF16(string);
    UErrorCode status = U_ZERO_ERROR;
    int32_t position = 0;
    double v = unum_parseDouble(f, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                &position, &status);
    // ICU stops quietly at the first character it cannot use, so the end position is compared with
    // the length: "12abc" stops at 2 of 5 and is refused.
    if (U_FAILURE(status) || position != static_cast<int32_t>(text.size())) return std::nullopt;
    // A parsed 3.0 becomes the integer 3. The bound lies just under 2^63, about 9.22e18, so the
    // cast cannot overflow; larger values and infinities stay reals, and NaN fails the first test.
    if (std::trunc(v) == v && std::fabs(v) < 9.0e18) return Plist(static_cast<long long>(v));
    return Plist(v);
}

// The symbol comes from the locale's format; a point stands in when the format or the symbol
// cannot be had.
std::string NSNumberFormatter::decimalSeparator() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    UNumberFormat* f = impl_->get();
    if (!f) return ".";
    return icuString([&](UChar* buffer, int32_t size, UErrorCode* status) {
               return unum_getSymbol(f, UNUM_DECIMAL_SEPARATOR_SYMBOL, buffer, size, status);
           })
        .value_or(".");
}

// The locale's symbol is returned even while grouping is switched off; a comma is the fallback.
std::string NSNumberFormatter::groupingSeparator() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    UNumberFormat* f = impl_->get();
    if (!f) return ",";
    return icuString([&](UChar* buffer, int32_t size, UErrorCode* status) {
               return unum_getSymbol(f, UNUM_GROUPING_SEPARATOR_SYMBOL, buffer, size, status);
           })
        .value_or(",");
}

// ---- NSDateFormatter --------------------------------------------------------------

struct NSDateFormatter::Impl {
    // The same rule as for numbers: the formatter's public methods lock, while get() and reset()
    // rely on that.
    mutable std::mutex mutex;
    // When not empty it takes precedence over both styles, which are kept but not used.
    std::string pattern;
    NSDateFormatterStyle dateStyle = NSDateFormatterStyle::None;
    NSDateFormatterStyle timeStyle = NSDateFormatterStyle::None;
    std::string locale;
    std::string timeZone;
    mutable UDateFormat* format = nullptr;

    ~Impl() { reset(); }
    void reset() const {
        if (format) udat_close(format);
        format = nullptr;
    }

    // None maps to UDAT_NONE, which leaves that half out, so a date style alone prints no time.
    static UDateFormatStyle icuStyle(NSDateFormatterStyle s) {
        switch (s) {
        case NSDateFormatterStyle::None: return UDAT_NONE;
        case NSDateFormatterStyle::Short: return UDAT_SHORT;
        case NSDateFormatterStyle::Medium: return UDAT_MEDIUM;
        case NSDateFormatterStyle::Long: return UDAT_LONG;
        case NSDateFormatterStyle::Full: return UDAT_FULL;
        }
        return UDAT_NONE;
    }

    UDateFormat* get() const {
        if (format) return format;
        UErrorCode status = U_ZERO_ERROR;
        std::string loc = canonicalLocale(locale);
        std::u16string zone = toUTF16(timeZone);
        // Points into the local string zone, which therefore has to outlive the udat_open calls
        // below. Null selects ICU's default time zone.
        const UChar* zonePtr = timeZone.empty() ? nullptr : reinterpret_cast<const UChar*>(zone.data());
        const int32_t zoneLength = timeZone.empty() ? 0 : static_cast<int32_t>(zone.size());
        // UDAT_PATTERN in both style positions tells ICU to go by the pattern text.
        if (!pattern.empty()) {
            std::u16string p = toUTF16(pattern);
            format = udat_open(UDAT_PATTERN, UDAT_PATTERN, loc.c_str(), zonePtr, zoneLength,
                               reinterpret_cast<const UChar*>(p.data()), static_cast<int32_t>(p.size()), &status);
        } else if (dateStyle == NSDateFormatterStyle::None && timeStyle == NSDateFormatterStyle::None) {
            // No pattern and no styles: the empty format.
            static const UChar empty[] = {0};
            format = udat_open(UDAT_PATTERN, UDAT_PATTERN, loc.c_str(), zonePtr, zoneLength, empty, 0, &status);
        } else {
            // ICU takes the time style first and the date style second.
            format = udat_open(icuStyle(timeStyle), icuStyle(dateStyle), loc.c_str(), zonePtr, zoneLength, nullptr, 0,
                               &status);
        }
        if (U_FAILURE(status)) {
            reset();
            return nullptr;
        }
        // Strict parsing: 30 February is refused and not rolled over into March.
        udat_setLenient(format, 0);
        return format;
    }
};

NSDateFormatter::NSDateFormatter() : impl_(std::make_unique<Impl>()) {}
NSDateFormatter::~NSDateFormatter() = default;

// As with numbers, the cached format is dropped on a change. Setting a style does not clear a
// pattern; setting an empty pattern brings the styles back into use.
#define DATE_SETTER(name, member, type)                 \
    void NSDateFormatter::name(type value) {            \
        std::lock_guard<std::mutex> lock(impl_->mutex); \
        impl_->member = value;                          \
        impl_->reset();                                 \
    }
DATE_SETTER(setDateFormat, pattern, const std::string&)
DATE_SETTER(setDateStyle, dateStyle, NSDateFormatterStyle)
DATE_SETTER(setTimeStyle, timeStyle, NSDateFormatterStyle)
DATE_SETTER(setLocale, locale, const std::string&)
DATE_SETTER(setTimeZone, timeZone, const std::string&)
#undef DATE_SETTER

std::string NSDateFormatter::dateFormat() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A pattern that was set is returned unchanged, without building a format; otherwise ICU is
    // asked which pattern the styles and locale amount to.
    if (!impl_->pattern.empty()) return impl_->pattern;
    UDateFormat* f = impl_->get();
    if (!f) return {};
    return icuString([&](UChar* buffer, int32_t size, UErrorCode* status) {
               return udat_toPattern(f, false, buffer, size, status);
           })
        .value_or("");
}

// Gives "" both when no format can be built and when neither a pattern nor a style is set.
std::string NSDateFormatter::stringFromDate(const NSDate& date) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    UDateFormat* f = impl_->get();
    if (!f) return {};
    return icuString([&](UChar* buffer, int32_t size, UErrorCode* status) {
               return udat_format(f, toUDate(date), buffer, size, nullptr, status);
           })
        .value_or("");
}

std::optional<NSDate> NSDateFormatter::dateFromString(const std::string& string) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    UDateFormat* f = impl_->get();
    if (!f || string.empty()) return std::nullopt;
    std::u16string text = toUTF16(string);
    UErrorCode status = U_ZERO_ERROR;
    int32_t position = 0;
    UDate ms = udat_parse(f, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &position,
                          &status);
    // The whole text must be used up, so a valid date followed by other characters gives nullopt
    // and not the date.
    if (U_FAILURE(status) || position != static_cast<int32_t>(text.size())) return std::nullopt;
    return fromUDate(ms);
}

// ---- NSCalendar -------------------------------------------------------------------

NSDateComponents NSCalendar::components(const NSDate& date) const {
    NSDateComponents c;
    UCalendar* cal = openCalendar(timeZone_);
    // The components stay as they were default-constructed when the calendar cannot be opened.
    if (!cal) return c;
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(cal, toUDate(date), &status);
    c.era = ucal_get(cal, UCAL_ERA, &status);
    c.year = ucal_get(cal, UCAL_YEAR, &status);
    // ICU counts months from 0, so January's 0 becomes 1; dateFromComponents takes the 1 off
    // again.
    c.month = ucal_get(cal, UCAL_MONTH, &status) + 1;
    c.day = ucal_get(cal, UCAL_DATE, &status);
    c.hour = ucal_get(cal, UCAL_HOUR_OF_DAY, &status);
    c.minute = ucal_get(cal, UCAL_MINUTE, &status);
    c.second = ucal_get(cal, UCAL_SECOND, &status);
    // ICU keeps whole milliseconds: a quarter second reads 250 and becomes 250000000, and anything
    // finer is lost.
    c.nanosecond = static_cast<long>(ucal_get(cal, UCAL_MILLISECOND, &status)) * 1000000L;
    // Sunday is 1 and Saturday 7.
    c.weekday = ucal_get(cal, UCAL_DAY_OF_WEEK, &status);
    ucal_close(cal);
    return c;
}

long NSCalendar::components(NSCalendarUnit unit, const NSDate& from, const NSDate& to) const {
    double seconds = to.timeIntervalSinceDate(from);
    // Units of fixed length need neither calendar nor time zone. The count is cut toward zero, so
    // -90 seconds is -1 minute. Longer units go on to ICU, because a day may last 23 or 25 hours
    // where clocks change.
    switch (unit) {
    case NSCalendarUnit::Second: return static_cast<long>(std::trunc(seconds));
    case NSCalendarUnit::Nanosecond: return static_cast<long>(std::trunc(seconds * 1e9));
    case NSCalendarUnit::Minute: return static_cast<long>(std::trunc(seconds / 60.0));
    case NSCalendarUnit::Hour: return static_cast<long>(std::trunc(seconds / 3600.0));
    default: break;
    }
    UCalendarDateFields field = UCAL_DATE;
    switch (unit) {
    case NSCalendarUnit::Era: field = UCAL_ERA; break;
    case NSCalendarUnit::Year: field = UCAL_YEAR; break;
    case NSCalendarUnit::Month: field = UCAL_MONTH; break;
    case NSCalendarUnit::WeekOfYear: field = UCAL_WEEK_OF_YEAR; break;
    case NSCalendarUnit::Weekday:  // counts days, as the platform does
    default: field = UCAL_DATE; break;
    }
    UCalendar* cal = openCalendar(timeZone_);
    if (!cal) return 0;
    UErrorCode status = U_ZERO_ERROR;
    // From 15 January to 14 March the month count is 1, as the second month is not complete; with
    // the dates swapped it is -1.
    ucal_setMillis(cal, toUDate(from), &status);
    // ucal_getFieldDifference moves the calendar by whole units toward the
    // target and returns how many fitted, cut toward zero.
    int32_t difference = ucal_getFieldDifference(cal, toUDate(to), field, &status);
    ucal_close(cal);
    // A failure gives 0, the same answer as for less than one whole unit.
    return U_SUCCESS(status) ? difference : 0;
}

NSDate NSCalendar::dateFromComponents(const NSDateComponents& c) const {
    UCalendar* cal = openCalendar(timeZone_);
    // With no calendar the result is the reference date, the start of 2001 in UTC.
    if (!cal) return NSDate::dateWithTimeIntervalSinceReferenceDate(0);
    UErrorCode status = U_ZERO_ERROR;
    // A new calendar holds the current time and ucal_setDateTime leaves the milliseconds alone;
    // without clearing, the result would carry the fraction of the moment of the call.
    ucal_clear(cal);
    // Years down to seconds are used; era, weekday and nanosecond are not read. ICU calendars are
    // lenient by default, so month 14 of 2023, passed as 13, becomes February 2024.
    ucal_setDateTime(cal, static_cast<int32_t>(c.year), static_cast<int32_t>(c.month - 1), static_cast<int32_t>(c.day),
                     static_cast<int32_t>(c.hour), static_cast<int32_t>(c.minute), static_cast<int32_t>(c.second),
                     &status);
    UDate ms = ucal_getMillis(cal, &status);
    ucal_close(cal);
    return fromUDate(ms);
}
