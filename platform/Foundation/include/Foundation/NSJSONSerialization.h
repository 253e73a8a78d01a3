#pragma once
// JSON to and from property-list values. The reader is strict (RFC 8259:
// no comments, no trailing commas, valid UTF-8, no lone surrogates, nesting
// depth limited); objects keep their key order; null becomes a null Plist;
// integral numbers that fit 64 bits become integers, others reals. Bad input
// gives nullopt and an error in NSCocoaErrorDomain (code 3840).

#include <Foundation/NSError.h>
#include <Foundation/Plist.h>

#include <optional>

enum NSJSONReadingOptions : unsigned {
    NSJSONReadingFragmentsAllowed = 1u << 2,  // a top level that is not an array or object
};

enum NSJSONWritingOptions : unsigned {
    NSJSONWritingPrettyPrinted = 1u << 0,
    NSJSONWritingSortedKeys = 1u << 1,
    NSJSONWritingFragmentsAllowed = 1u << 2,
    NSJSONWritingWithoutEscapingSlashes = 1u << 3,
};

inline constexpr long NSPropertyListReadCorruptError = 3840;
inline constexpr long NSPropertyListWriteInvalidError = 3851;

class NSJSONSerialization {
public:
    static std::optional<Plist> JSONObjectWithData(const NSData& data, unsigned options = 0,
                                                   NSErrorPtr* error = nullptr);
    /// Data, dates and non-finite numbers cannot be written: nullopt and an error.
    static std::optional<NSData> dataWithJSONObject(const Plist& object, unsigned options = 0,
                                                    NSErrorPtr* error = nullptr);
    /// An array or dictionary whose contents can all be written.
    static bool isValidJSONObject(const Plist& object);
};
