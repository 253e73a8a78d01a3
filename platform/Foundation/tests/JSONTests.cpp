/*
 * Tests NSJSONSerialization in both directions: what it reads, what it refuses to read, and what
 * it writes or refuses to write. The helpers bytes and text convert between strings and NSData so
 * that cases can be written as literals. A round trip in the writing test joins the two
 * directions.
 */
#include <Foundation/NSJSONSerialization.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

NSData bytes(const std::string& s) { return NSData(s.begin(), s.end()); }
std::string text(const NSData& d) { return std::string(d.begin(), d.end()); }

TEST(JSON, ReadsEveryKindKeepingKeyOrder) {
    auto v = NSJSONSerialization::JSONObjectWithData(
        bytes(R"({"z":1,"a":[true,false,null,-2.5e2,"\u00e9\ud83d\ude00\n\/"],"big":12345678901234567890,"i":-0})"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->keys(), (std::vector<std::string>{"z", "a", "big", "i"}));
    EXPECT_TRUE((*v)["z"].isInteger());
    const Plist& a = (*v)["a"];
    EXPECT_TRUE(a[0].boolValue());
    EXPECT_TRUE(a[2].isNull());
    EXPECT_EQ(a[3].doubleValue(), -250.0);
    // The escapes d83d and de00 are a surrogate pair and have to join into the single code point
    // U+1F600.
    EXPECT_EQ(a[4].stringValue(), "\u00e9\U0001F600\n/");
    // The number exceeds the signed 64-bit maximum of about 9.22e18, so it is kept as a real
    // instead of failing.
    EXPECT_TRUE((*v)["big"].isReal());
}

TEST(JSON, RejectsMalformedInputWithAnError) {
    // Beside plain syntax errors, the list has a lone surrogate, a raw line break inside a string,
    // a number too large for a double, and bare top-level values, which need a reading option.
    const char* bad[] = {
        "",           "{",       "[1,]",  "{\"a\":1,}", "[01]",    "[1.]",    "[.5]", "[\"\\x\"]", "[\"\\ud800\"]",
        "[\"a\nb\"]", "{'a':1}", "[1] x", "[nul]",      "[1e999]", "/*c*/[]", "3",    "\"s\"",
    };
    for (const char* s : bad) {
        NSErrorPtr error;
        EXPECT_FALSE(NSJSONSerialization::JSONObjectWithData(bytes(s), 0, &error)) << s;
        ASSERT_TRUE(error) << s;
        EXPECT_EQ(error->code, NSPropertyListReadCorruptError);
    }
    // C3 opens a two-byte sequence, but 28 is not a continuation byte.
    EXPECT_FALSE(NSJSONSerialization::JSONObjectWithData(NSData{'[', '"', 0xC3, 0x28, '"', ']'}));  // bad UTF-8
    EXPECT_FALSE(NSJSONSerialization::JSONObjectWithData(bytes(std::string(100000, '['))));         // too deep
    EXPECT_TRUE(NSJSONSerialization::JSONObjectWithData(bytes("3"), NSJSONReadingFragmentsAllowed));
}

TEST(JSON, WritesAndRefusesWhatJSONCannotHold) {
    Plist v = Plist::dictionary({{"b", Plist(0.1)}, {"a", Plist::array({Plist(1), Plist(), Plist("x/\"y\"")})}});
    auto out = NSJSONSerialization::dataWithJSONObject(v, NSJSONWritingSortedKeys);
    ASSERT_TRUE(out);
    EXPECT_EQ(text(*out), R"({"a":[1,null,"x\/\"y\""],"b":0.1})");
    // The output lists a before b while v was built the other way round, so this holds only if
    // equality ignores key order.
    EXPECT_EQ(NSJSONSerialization::JSONObjectWithData(*out), v);
    auto pretty = NSJSONSerialization::dataWithJSONObject(Plist::array({Plist(1)}), NSJSONWritingPrettyPrinted);
    EXPECT_EQ(text(*pretty), "[\n  1\n]");

    // A bare number is not a valid top level, and bytes, dates and NaN have no JSON form. The
    // validity check has to agree with the writer on each.
    for (const Plist& invalid : {Plist(1), Plist::array({Plist(NSData{1})}), Plist::array({Plist::date(0)}),
                                 Plist::array({Plist(std::nan(""))})}) {
        NSErrorPtr error;
        EXPECT_FALSE(NSJSONSerialization::dataWithJSONObject(invalid, 0, &error));
        EXPECT_TRUE(error);
        EXPECT_FALSE(NSJSONSerialization::isValidJSONObject(invalid));
    }
}

}  // namespace
