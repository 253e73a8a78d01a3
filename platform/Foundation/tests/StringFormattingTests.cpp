/*
 * Checks printf-style formatting with typed arguments, including %@ for objects. The validated
 * call returns the text or, when format and arguments do not match, no value and an error; the
 * tests cover the accepted conversions first, then the refused ones, then the decimal separator of
 * a locale. The unvalidated calls return plain strings.
 */
#include <Foundation/NSStringFormatting.h>

#include <gtest/gtest.h>

namespace {

// A type that offers only description(), which is what %@ prints for it, whether it is passed by
// value or through a shared_ptr. An empty shared_ptr prints as (null).
struct Described {
    std::string description() const { return "<described>"; }
};

TEST(StringFormatting, ObjectsNumbersAndPositions) {
    struct Case {
        const char* format;
        NSFormatArguments args;
        const char* expected;
    };
    // A star takes its width or precision from the arguments ahead of the value: 4, 1, 3, 2, 1,
    // 2.25 reads as 1 in width 4, 2 left-aligned in width 3, and 2.25 with one decimal. The
    // argument's own type sets the size of a hex value, so -1 has eight digits as an int and
    // sixteen as a long. Padding for %@ counts characters, not bytes: the two-letter text with an
    // umlaut gets four spaces in width 6.
    const Case cases[] = {
        {"%@ %@", {"Wemble", "2024-01-31"}, "Wemble 2024-01-31"},
        {"%@ (%@)", {std::string("1.2"), 7}, "1.2 (7)"},
        {"%2$@ then %1$@", {"first", "second"}, "second then first"},
        {"%1$@-%1$@", {"x"}, "x-x"},
        {"%s(%d): %@", {"MarlquinUtilities", 42, "done"}, "MarlquinUtilities(42): done"},
        {"%5.1f|%-4d|%04x|%X", {3.14159, 7, 255, 48879u}, "  3.1|7   |00ff|BEEF"},
        {"%ld %lu %lld %zu", {-5L, 5UL, -9LL, size_t(3)}, "-5 5 -9 3"},
        {"%d", {-1LL}, "-1"},
        {"%x", {-1}, "ffffffff"},
        {"%lx", {-1L}, "ffffffffffffffff"},
        {"%*d|%-*d|%.*f", {4, 1, 3, 2, 1, 2.25}, "   1|2  |2.2"},
        {"%1$*2$d", {5, 3}, "  5"},
        {"%c%c", {'o', 'k'}, "ok"},
        {"100%% %@", {nullptr}, "100% (null)"},
        {"%@", {Described()}, "<described>"},
        {"%@", {std::make_shared<Described>()}, "<described>"},
        {"%@", {std::shared_ptr<Described>()}, "(null)"},
        {"%@", {Plist::array({1, "a b"})}, "(\n    1,\n    \"a b\"\n)"},
        {"%@", {Plist::dictionary({{"k", 2.5}})}, "{\n    k = 2.5;\n}"},
        {"%@ %@", {Plist(3), Plist(0.5)}, "3 0.5"},
        {"%@", {NSURL::URLWithString("https://example.org/a")}, "https://example.org/a"},
        {"%@", {NSError::make("D", 3, "broke")}, "Error Domain=D Code=3 \"broke\""},
        {"%.3@|%6@", {"abcdef", "äb"}, "abc|    äb"},
        {"no conversions", {}, "no conversions"},
        {"%@", {"extra", "arguments are ignored"}, "extra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        NSErrorPtr error;
        EXPECT_EQ(NSStringWithValidatedFormat(c.format, c.args, &error), std::optional<std::string>(c.expected));
        EXPECT_EQ(error, nullptr);
    }
    EXPECT_EQ(NSStringFormat("%@ %@", std::string("Wemble"), 2), "Wemble 2");
}

TEST(StringFormatting, TextsThatDoNotFitTheirArgumentsAreRefused) {
    struct Case {
        const char* format;
        NSFormatArguments args;
    };
    // Surplus arguments are accepted in the test above, but too few are refused. Types must match
    // in kind as well: an integer is not converted for %f, nor a real for %d.
    const Case cases[] = {
        {"%@ %@", {"one"}},                             // too few
        {"%d", {"text"}},                               // a string where a number goes
        {"%s", {5}},                                    // a number where a C string goes
        {"%f", {5}},                                    // an integer where a real goes
        {"%d", {2.5}},        {"%n", {5}},              // writes through a pointer on the platform
        {"%3$@", {"a", "b"}},                           // position out of range
        {"%0$@", {"a"}},      {"%1$@ %@", {"a", "b"}},  // positional and sequential mixed
        {"%*d", {"wide", 3}},                           // a width that is not a number
        {"%@ %", {"a"}},                                // ends inside a conversion
        {"%k", {"a"}},                                  // unknown conversion
        {"%ls", {"a"}},                                 // wide strings are not supported
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        NSErrorPtr error;
        EXPECT_EQ(NSStringWithValidatedFormat(c.format, c.args, &error), std::nullopt);
        ASSERT_NE(error, nullptr);
        // The refusals share one error code, so a caller cannot tell the reasons apart by it.
        EXPECT_EQ(error->code, 2048);
    }
    // From code, a bad format is returned as it stands rather than filled.
    EXPECT_EQ(NSStringWithFormatArguments("%d items", {"many"}), "%d items");
}

TEST(StringFormatting, RealsUseTheLocalesDecimalSeparatorWhenAsked) {
    // Only the numeric conversion takes the German comma; %@ prints the same 2.5 with a point.
    // Without a locale, as in the last line, the point is used too.
    EXPECT_EQ(NSStringWithValidatedFormat("%.1f %@", {2.5, 2.5}, nullptr, "de_DE"), "2,5 2.5");
    EXPECT_EQ(NSStringWithValidatedFormat("%.1f", {2.5}, nullptr, "en_US"), "2.5");
    EXPECT_EQ(NSStringWithValidatedFormat("%.1f", {2.5}), "2.5");
}

}  // namespace
