/*
 * Tests number and date formatters, calendar arithmetic, the clock behind NSDate, UUIDs and string
 * helpers. Locale and time zone are set explicitly where formatters and calendars depend on them,
 * so the expected texts do not vary with the machine. The clock test switches the process to
 * manual time and has to switch back at its end, or later tests would see that time too.
 */
#include <Foundation/NSDate.h>
#include <Foundation/NSFormatter.h>
#include <Foundation/NSUUID.h>
#include <Foundation/ProcessClock.h>

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(NumberFormatter, StylesDigitsRoundingAndLocales) {
    NSNumberFormatter f;
    // The region in lower case has to work just as en_US does.
    f.setLocale("en_us");
    EXPECT_EQ(f.stringFromNumber(1234.5), "1234");  // plain style: no grouping, no fraction, half-even
    f.setNumberStyle(NSNumberFormatterStyle::Decimal);
    EXPECT_EQ(f.stringFromNumber(1234567.891), "1,234,567.891");
    f.setMaximumFractionDigits(1);
    EXPECT_EQ(f.stringFromNumber(0.25), "0.2");  // half-even
    // The nearest double lies slightly below 0.35, so 0.4 shows that rounding works on the decimal
    // form: a tie between 3 and 4, which goes to the even digit.
    EXPECT_EQ(f.stringFromNumber(0.35), "0.4");
    // The limit of one fraction digit still applies, so 0.21 becomes 0.3 where half-even would
    // give 0.2.
    f.setRoundingMode(NSNumberFormatterRoundingMode::Up);
    EXPECT_EQ(f.stringFromNumber(0.21), "0.3");
    f.setMinimumFractionDigits(1);
    EXPECT_EQ(f.stringFromNumber(Plist(2)), "2.0");
    // A string is not converted, even when it reads as a number.
    EXPECT_EQ(f.stringFromNumber(Plist("2")), std::nullopt);
    EXPECT_EQ(f.numberFromString("1,234.5"), Plist(1234.5));
    EXPECT_EQ(f.numberFromString("12"), Plist(12));
    // The whole text has to be a number; a numeric start is not enough.
    EXPECT_FALSE(f.numberFromString("12abc"));

    NSNumberFormatter percent;
    percent.setLocale("en_US");
    percent.setNumberStyle(NSNumberFormatterStyle::Percent);
    // The percent style multiplies by 100 and shows no fraction by default: 25.6 rounds to 26.
    EXPECT_EQ(percent.stringFromNumber(0.256), "26%");

    NSNumberFormatter german;
    german.setLocale("de_DE");
    german.setNumberStyle(NSNumberFormatterStyle::Decimal);
    EXPECT_EQ(german.stringFromNumber(1234.5), "1.234,5");
    EXPECT_EQ(german.decimalSeparator(), ",");
}

TEST(DateFormatter, PatternsStylesAndParsing) {
    NSDateFormatter f;
    f.setTimeZone("UTC");
    f.setLocale("en_US_POSIX");
    f.setDateFormat("yyyy-MM-dd-HH-mm-ss");
    // 2024-03-05 14:07:09 UTC
    NSDate date = NSDate::dateWithTimeIntervalSince1970(1709647629);
    EXPECT_EQ(f.stringFromDate(date), "2024-03-05-14-07-09");
    EXPECT_EQ(f.dateFromString("2024-03-05-14-07-09"), date);
    // Text that stops before the pattern does is refused. So are fields out of range, such as
    // month 13, which must not carry over into the next year.
    EXPECT_FALSE(f.dateFromString("2024-03-05"));
    EXPECT_FALSE(f.dateFromString("2024-13-45-99-99-99"));

    NSDateFormatter medium;
    medium.setTimeZone("UTC");
    medium.setLocale("en_US");
    medium.setDateStyle(NSDateFormatterStyle::Medium);
    EXPECT_EQ(medium.stringFromDate(date), "Mar 5, 2024");
}

TEST(Calendar, DifferencesAndFieldsInAUnit) {
    NSCalendar utc("UTC");
    NSDate a = NSDate::dateWithTimeIntervalSince1970(1709647629);  // 2024-03-05 14:07:09
    auto c = utc.components(a);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 5);
    EXPECT_EQ(c.hour, 14);
    // Weekdays count from Sunday as 1.
    EXPECT_EQ(c.weekday, 3);  // Tuesday
    EXPECT_EQ(utc.dateFromComponents(c), a);
    // The span is 3456059.9 seconds, of which 3456059 are whole. Forty days after 5 March is 14
    // April: 5 April has passed and 5 May has not, so one full month fits.
    NSDate b = a.dateByAddingTimeInterval(86400 * 40 + 59.9);
    EXPECT_EQ(utc.components(NSCalendarUnit::Second, a, b), 86400 * 40 + 59);
    EXPECT_EQ(utc.components(NSCalendarUnit::Day, a, b), 40);
    EXPECT_EQ(utc.components(NSCalendarUnit::Month, a, b), 1);
    // Rounding down instead would give -41, because the 59.9 seconds go beyond the fortieth day.
    EXPECT_EQ(utc.components(NSCalendarUnit::Day, b, a), -40);  // cut toward zero
}

TEST(Date, NowComesFromTheProcessClock) {
    // The second argument is the time NSDate reports. Manual time moves by exactly what advance is
    // given, so the 2.5 seconds can be compared for equality.
    ProcessClock::useManualClock(1000.0, 800000000.0);
    NSDate now;
    EXPECT_EQ(now.timeIntervalSinceReferenceDate(), 800000000.0);
    ProcessClock::advance(2.5);
    EXPECT_EQ(NSDate().timeIntervalSinceDate(now), 2.5);
    EXPECT_LT(now, NSDate());
    // The constant is the distance from 1970 to the reference date, the start of 2001 in UTC, so
    // this date lies at zero.
    EXPECT_EQ(NSDate::dateWithTimeIntervalSince1970(NSTimeIntervalSince1970).timeIntervalSinceReferenceDate(), 0);
    EXPECT_EQ(NSDate::dateWithTimeIntervalSinceReferenceDate(0).description(), "2001-01-01 00:00:00 +0000");
    ProcessClock::useSystemClock();
}

TEST(UUID, RandomVersion4UpperCaseAndParsed) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string s = NSUUID().UUIDString();
        ASSERT_EQ(s.size(), 36u);
        // Index 14 holds the version digit. Index 19 holds the variant, whose top two bits are 10,
        // leaving 8, 9, A or B.
        EXPECT_EQ(s[14], '4');
        EXPECT_NE(std::string("89AB").find(s[19]), std::string::npos);
        EXPECT_EQ(s.find_first_of("abcdef"), std::string::npos);
        seen.insert(s);
        EXPECT_EQ(NSUUID::fromString(s)->UUIDString(), s);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_FALSE(NSUUID::fromString("not-a-uuid"));
    // Length and hyphens are right; only the final G is not a hexadecimal digit.
    EXPECT_FALSE(NSUUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5G"));
    EXPECT_EQ(NSUUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->UUIDString(),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

}  // namespace

#include <Foundation/NSString.h>

namespace {

TEST(Strings, CaseMappingCharactersAndNumericComparison) {
    // The sharp s becomes two letters, so the result has more characters than the input.
    EXPECT_EQ(NSStringUppercase("stra\u00dfe loading", "de_DE"), "STRASSE LOADING");
    // Turkish pairs the dotted i with a dotted capital, so the locale decides the result.
    EXPECT_EQ(NSStringUppercase("istanbul", "tr_TR"), "\u0130STANBUL");
    EXPECT_EQ(NSStringLowercase("\u00c9T\u00c9", "fr_FR"), "\u00e9t\u00e9");
    auto chars = NSStringComposedCharacters("ae\u0301\U0001F1E9\U0001F1EA");  // a, e + accent, a flag
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars.back(), "\U0001F1E9\U0001F1EA");
    EXPECT_TRUE(NSStringComposedCharacters("").empty());
    struct Case {
        const char *a, *b;
        int expected;
    };
    // Runs of digits compare by value, which puts file2 before file10 and makes 007 equal to 7.
    // Where one string is the start of the other, as with 11 and 11.0, the shorter comes first.
    for (auto c : {Case{"11", "11", 0}, Case{"9.3", "11", -1}, Case{"16.0.1", "11", 1}, Case{"file2", "file10", -1},
                   Case{"007", "7", 0}, Case{"a", "b", -1}, Case{"11", "11.0", -1}})
        EXPECT_EQ(NSStringCompareNumeric(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Two separators in a row enclose an empty component, which is kept.
    EXPECT_EQ(NSStringComponentsSeparatedByString("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(NSStringByReplacingOccurrences("a b  c", " ", ""), "abc");
    EXPECT_EQ(NSStringByTrimmingWhitespace(" \t x y\n"), "x y");
    EXPECT_EQ(NSStringWithFormat("%.2f|%s", 0.5, "x"), "0.50|x");
}

}  // namespace
