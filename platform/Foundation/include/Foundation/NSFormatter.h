#pragma once
// Locale-aware number and date formatting (on ICU). A locale is an
// identifier such as "en_US" or "de_DE" (case of the region is free); the
// empty identifier means the current locale (from the environment). Time
// zones are identifiers such as "UTC" or "Europe/Berlin"; empty means the
// system's. Formatters are safe to use from several threads.

#include <Foundation/NSDate.h>
#include <Foundation/Plist.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

enum class NSNumberFormatterStyle { None, Decimal, Percent, Currency, Scientific };
enum class NSNumberFormatterRoundingMode { Ceiling, Floor, Down, Up, HalfEven, HalfDown, HalfUp };

class NSNumberFormatter {
public:
    NSNumberFormatter();
    ~NSNumberFormatter();
    NSNumberFormatter(const NSNumberFormatter&) = delete;
    NSNumberFormatter& operator=(const NSNumberFormatter&) = delete;

    /// Setting the style resets the digit and grouping settings to the style's own.
    void setNumberStyle(NSNumberFormatterStyle style);
    NSNumberFormatterStyle numberStyle() const;
    void setLocale(const std::string& identifier);
    std::string locale() const;
    void setRoundingMode(NSNumberFormatterRoundingMode mode);
    void setMinimumFractionDigits(int digits);
    void setMaximumFractionDigits(int digits);
    void setMinimumIntegerDigits(int digits);
    void setUsesGroupingSeparator(bool uses);
    void setCurrencyCode(const std::string& code);
    int minimumFractionDigits() const;
    int maximumFractionDigits() const;
    bool usesGroupingSeparator() const;
    NSNumberFormatterRoundingMode roundingMode() const;

    /// nullopt when the value is not a number (or formatting fails).
    std::optional<std::string> stringFromNumber(const Plist& number) const;
    std::optional<std::string> stringFromNumber(double value) const;
    /// The whole string must be a number in this format; integers come back as integers.
    std::optional<Plist> numberFromString(const std::string& string) const;

    /// The locale's separators.
    std::string decimalSeparator() const;
    std::string groupingSeparator() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

enum class NSDateFormatterStyle { None, Short, Medium, Long, Full };

class NSDateFormatter {
public:
    NSDateFormatter();
    ~NSDateFormatter();
    NSDateFormatter(const NSDateFormatter&) = delete;
    NSDateFormatter& operator=(const NSDateFormatter&) = delete;

    /// A pattern ("yyyy-MM-dd-HH-mm-ss") overrides the styles.
    void setDateFormat(const std::string& pattern);
    std::string dateFormat() const;
    void setDateStyle(NSDateFormatterStyle style);
    void setTimeStyle(NSDateFormatterStyle style);
    void setLocale(const std::string& identifier);
    void setTimeZone(const std::string& identifier);

    std::string stringFromDate(const NSDate& date) const;
    /// nullopt when the string does not match the format.
    std::optional<NSDate> dateFromString(const std::string& string) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The locale identifier of the current locale (from the environment, "en_US_POSIX" for C/POSIX).
std::string NSLocaleCurrentIdentifier();
