/*
 * Checks the property list type in its three formats, XML, binary and the old text form, along
 * with its value conversions and container access. everyKind() supplies the sample that several
 * tests write, read back and compare with the original. Reading back with the same code could hide
 * a mistake made on both sides, so two tests also go through the separate libplist decoder.
 * binaryArrays() and sharedString() assemble binary files byte by byte, to reach shapes that the
 * writer would not produce, such as an array that contains itself. Readers report bad input with
 * an empty optional.
 */
#include <Foundation/NSException.h>
#include <Foundation/Plist.h>

#include <gtest/gtest.h>

#include <limits>
#include <plist/plist.h>

#include <cmath>
#include <cstring>

#include <filesystem>
#include <fstream>

namespace {

// One dictionary with a value of each kind the formats share, including characters that XML must
// escape, a negative number, one beyond 32 bits and a nested container. It is rebuilt on each
// call, so a test may change its copy.
Plist everyKind() {
    Plist nested = Plist::dictionary({{"inner", Plist(-7)}});
    return Plist::dictionary({
        {"bool", Plist(true)},
        {"negative", Plist(-5)},
        {"large", Plist(1LL << 40)},
        {"real", Plist(0.1)},
        {"string", Plist("a<&>b é")},
        {"data", Plist(NSData{0, 1, 2, 255})},
        {"date", Plist::date(725000000.0)},
        {"array", Plist::array({Plist(1), Plist("two"), nested})},
        {"empty", Plist::dictionary()},
    });
}

TEST(Plist, RoundTripsEveryKindThroughXMLAndBinary) {
    const Plist original = everyKind();
    std::string xml = original.toXML();
    auto fromXML = Plist::fromData(NSData(xml.begin(), xml.end()));
    auto fromBinary = Plist::fromData(original.toBinary());
    for (const auto& read : {fromXML, fromBinary}) {
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, original);
        EXPECT_EQ(read->keys(), original.keys());  // order kept
        EXPECT_TRUE((*read)["bool"].isBool());
        EXPECT_TRUE((*read)["real"].isReal());
        EXPECT_EQ((*read)["negative"].integerValue(), -5);
        EXPECT_EQ((*read)["date"].dateValue(), 725000000.0);
        EXPECT_EQ((*read)["data"].data(), (NSData{0, 1, 2, 255}));
        EXPECT_EQ((*read)["array"][2]["inner"].intValue(), -7);
    }
}

TEST(Plist, BinaryOutputReadsBackInAnIndependentDecoder) {
    // Strings shared between keys and values, a non-ASCII string, 300 entries
    // (two-byte references and lengths over 14), a date far in the future.
    Plist original = everyKind();
    Plist many = Plist::array();
    // Odd entries are the same string, even ones are numbers: entry 298 is 298 * 1000 = 298000,
    // the value checked below.
    for (int i = 0; i < 300; ++i) many.push_back(Plist(i % 2 ? Plist("string") : Plist(i * 1000)));
    original.setObject(many, "many");
    original.setObject(Plist::date(9e9), "far");
    // The explicit length of 10 (3 + 1 + 6) keeps the text after the NUL; without it the string
    // would stop at "nul".
    original.setObject(Plist(std::string("nul\0inside", 10)), "nul");
    NSData binary = original.toBinary();
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(binary.data()), static_cast<uint32_t>(binary.size()), &root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(plist_dict_get_size(root), original.count());
    double real = 0;
    plist_get_real_val(plist_dict_get_item(root, "real"), &real);
    EXPECT_EQ(real, 0.1);
    uint64_t length = 0;
    EXPECT_STREQ(plist_get_string_ptr(plist_dict_get_item(root, "string"), &length), "a<&>b \u00e9");
    EXPECT_EQ(plist_array_get_size(plist_dict_get_item(root, "many")), 300u);
    uint64_t big = 0;
    plist_get_uint_val(plist_array_get_item(plist_dict_get_item(root, "many"), 298), &big);
    EXPECT_EQ(big, 298000u);
    plist_free(root);
    // Our own reader keeps what that decoder cannot: far dates and NUL inside strings.
    EXPECT_EQ(Plist::fromData(binary), original);
}

TEST(Plist, XMLAgreesWithAnIndependentCodecBothWays) {
    // Ours → independent reader.
    std::string ours = everyKind().toXML();
    plist_t root = nullptr;
    plist_from_xml(ours.data(), static_cast<uint32_t>(ours.size()), &root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(plist_dict_get_size(root), everyKind().count());
    uint64_t length = 0;
    EXPECT_STREQ(plist_get_string_ptr(plist_dict_get_item(root, "string"), &length), "a<&>b \u00e9");
    // The pointer refers to memory owned by the tree, so it may be used only until
    // plist_free(root).
    const char* bytes = plist_get_data_ptr(plist_dict_get_item(root, "data"), &length);
    EXPECT_EQ(NSData(bytes, bytes + length), (NSData{0, 1, 2, 255}));
    // Independent writer → ours.
    char* theirs = nullptr;
    uint32_t size = 0;
    plist_to_xml(root, &theirs, &size);
    // Copies the text out first, because the buffer is freed on the next line.
    auto back = Plist::fromData(NSData(theirs, theirs + size));
    plist_to_xml_free(theirs);
    plist_free(root);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, everyKind());
    // What XML can hold beyond that: references, CDATA, comments, far dates, empty forms.
    const std::string rich =
        "<?xml version=\"1.0\"?><!-- c --><!DOCTYPE plist [ <!ENTITY x \"y\"> ]><plist version=\"1.0\"><dict>"
        "<key>s</key><string>&#x1F600;&lt;<![CDATA[<raw>]]></string><key>d</key><date>2317-11-21T17:46:40Z</date>"
        "<key>e</key><array/><key>t</key><true/><key>r</key><real>+infinity</real></dict></plist>";
    auto v = Plist::fromData(NSData(rich.begin(), rich.end()));
    ASSERT_TRUE(v);
    // The character reference, the escaped "<" and the CDATA section join into one string, and the
    // markup inside CDATA stays plain text.
    EXPECT_EQ((*v)["s"].stringValue(), "\U0001F600<<raw>");
    // Dates count seconds from the start of 2001 in UTC; this one is 10,000,000,000 seconds later,
    // beyond what 32 bits hold.
    EXPECT_EQ((*v)["d"].dateValue(), 1e10);
    EXPECT_TRUE((*v)["e"].isArray());
    EXPECT_TRUE(std::isinf((*v)["r"].doubleValue()));
    // One fault in each: a key without a value, a wrong closing tag, a letter in a number, month
    // 13, bad base64, an undefined entity, text after the end and an unknown element.
    for (const char* bad : {"<plist><dict><key>a</key></dict></plist>", "<plist><string>a</plist>",
                            "<plist><integer>1x</integer></plist>", "<plist><date>2024-13-01T00:00:00Z</date></plist>",
                            "<plist><data>@@</data></plist>", "<plist><string>&bogus;</string></plist>",
                            "<plist><true/></plist> trailing", "<plist><unknown/></plist>"})
        EXPECT_FALSE(Plist::fromData(NSData(bad, bad + std::strlen(bad)))) << bad;
}

TEST(Plist, FloatValueIsSinglePrecision) {
    auto read = Plist::fromData(Plist::dictionary({{"v", Plist(0.1)}}).toBinary());
    ASSERT_TRUE(read);
    // The expected number is the float nearest to 0.1, widened back to double. The stored value
    // keeps its full precision, as the next line shows.
    EXPECT_EQ(static_cast<double>((*read)["v"].floatValue()), 0.100000001490116119384765625);
    EXPECT_EQ((*read)["v"].doubleValue(), 0.1);
}

TEST(Plist, ConversionsFollowPlatformRules) {
    struct Case {
        Plist value;
        bool b;
        long i;
        std::string s;
    };
    // A string is true for "YES", "true" or a number that is not zero: "  -0042xyz" skips the
    // blanks, sign and zeros and finds the 4, while "000" finds nothing. Its integer is the
    // leading number, here -42, or 0 if there is none. Reals lose their fraction toward zero, so
    // -2.9 gives -2, and 1e300 stops at the largest long.
    const Case cases[] = {
        {Plist("YES"), true, 0, "YES"},
        {Plist("true"), true, 0, "true"},
        {Plist("  -0042xyz"), true, -42, "  -0042xyz"},
        {Plist("NO"), false, 0, "NO"},
        {Plist("000"), false, 0, "000"},
        {Plist(2.9), true, 2, "2.9"},
        {Plist(-2.9), true, -2, "-2.9"},
        {Plist(0.0), false, 0, "0"},
        {Plist(true), true, 1, "1"},
        {Plist(7), true, 7, "7"},
        {Plist(), false, 0, ""},
        {Plist(1e300), true, std::numeric_limits<long>::max(), "1e+300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(c.value.boolValue(), c.b);
        EXPECT_EQ(c.value.integerValue(), c.i);
        EXPECT_EQ(c.value.stringValue(), c.s);
    }
    EXPECT_DOUBLE_EQ(Plist(" 2.5e1abc").doubleValue(), 25.0);
    EXPECT_EQ(Plist::date(0).stringValue(), "2001-01-01 00:00:00 +0000");
    EXPECT_EQ(Plist(1), Plist(1.0));  // numbers compare by value
    EXPECT_NE(Plist(1), Plist("1"));
}

TEST(Plist, DictionaryAndArrayAccess) {
    // Starts as null and becomes a dictionary with the first setObject().
    Plist d;
    d.setObject(1, "b");
    d.setObject(2, "a");
    d.setObject(3, "b");
    // Setting "b" again replaces its value but keeps its first place in the order.
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(d["b"].intValue(), 3);
    EXPECT_TRUE(d["missing"].isNull());
    // The two lookups differ for a missing key: the brackets give a null Plist that can be read
    // further, objectForKey() a null pointer.
    EXPECT_EQ(d.objectForKey("missing"), nullptr);
    d.removeObjectForKey("b");
    EXPECT_EQ(d.count(), 1u);
    // Reading the wrong kind quietly gives null, but appending to a dictionary throws, as does
    // at() beyond the end.
    EXPECT_THROW(d.push_back(1), NSException);
    Plist a = Plist::array({Plist(1)});
    EXPECT_THROW(a.at(1), NSException);
    EXPECT_TRUE(a["key"].isNull());
    EXPECT_TRUE(d["missing"][3].isNull());  // reading through something absent finds nothing
}

TEST(Plist, CorruptOrTruncatedInputFailsCleanly) {
    const Plist original = everyKind();
    std::string xml = original.toXML();
    NSData binary = original.toBinary();
    std::vector<NSData> bad = {
        {},
        NSData(xml.begin(), xml.begin() + xml.size() / 2),
        NSData(binary.begin(), binary.begin() + binary.size() / 2),
        NSData(binary.begin(), binary.end() - 10),
        {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xff, 0xff},
        {'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'},
    };
    for (const auto& data : bad) EXPECT_FALSE(Plist::fromData(data).has_value());
    // Every single-byte flip in the binary form must parse or fail, never crash.
    for (size_t i = 8; i < binary.size(); ++i) {
        NSData flipped = binary;
        flipped[i] ^= 0x5a;
        (void)Plist::fromData(flipped);
    }
}

// A binary plist of arrays: object i holds the references refs(i); the last object is `true`.
NSData binaryArrays(size_t count, std::vector<uint8_t> (*refs)(size_t, size_t)) {
    NSData d = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    // Offsets are stored in one byte each, so the objects must end below 256. Sixty levels fit: 8
    // + 59 * 3 + 1 = 186.
    std::vector<uint8_t> offsets;
    for (size_t i = 0; i < count; ++i) {
        offsets.push_back(static_cast<uint8_t>(d.size()));
        // The last object becomes `true` only if it has no references; in the loop case it is an
        // array like the others.
        if (i + 1 == count && refs(i, count).empty()) {
            d.push_back(0x09);
            continue;
        }
        auto r = refs(i, count);
        // The low four bits hold the number of references, which works up to 14; 15 would announce
        // a separate length.
        d.push_back(static_cast<uint8_t>(0xA0 | r.size()));
        d.insert(d.end(), r.begin(), r.end());
    }
    size_t table = d.size();
    d.insert(d.end(), offsets.begin(), offsets.end());
    // Byte 6 is the size of an offset, byte 7 the size of a reference, bytes 8 to 15 the object
    // count and 24 to 31 the table's position, both with the high byte first. Bytes 16 to 23 stay
    // zero, which makes object 0 the root.
    NSData trailer(32, 0);
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = static_cast<uint8_t>(count);
    trailer[31] = static_cast<uint8_t>(table);
    d.insert(d.end(), trailer.begin(), trailer.end());
    return d;
}

TEST(Plist, HostileBinaryReferencesFailQuickly) {
    // Each level refers twice to the next: 2^60 nodes if expanded.
    auto doubling = binaryArrays(60, [](size_t i, size_t n) {
        return i + 1 < n ? std::vector<uint8_t>{uint8_t(i + 1), uint8_t(i + 1)} : std::vector<uint8_t>{};
    });
    EXPECT_FALSE(Plist::fromData(doubling));
    // Both objects refer to object 0, so the root is its own element and following it would not
    // end.
    auto loop = binaryArrays(2, [](size_t, size_t) { return std::vector<uint8_t>{0}; });  // contains itself
    EXPECT_FALSE(Plist::fromData(loop));
    // The same shape with three levels has to be accepted: sharing is legal, and only the growth
    // it causes is limited.
    auto fine = binaryArrays(3, [](size_t i, size_t n) {
        return i + 1 < n ? std::vector<uint8_t>{uint8_t(i + 1), uint8_t(i + 1)} : std::vector<uint8_t>{};
    });
    ASSERT_TRUE(Plist::fromData(fine));
    EXPECT_EQ(*Plist::fromData(fine),
              Plist::array({Plist::array({Plist(true), Plist(true)}), Plist::array({Plist(true), Plist(true)})}));
}

// A binary plist whose root array refers `uses` times to one ASCII string of `length` bytes.
NSData sharedString(size_t uses, size_t length) {
    // Appends the low n bytes of v, highest first: 250 in four bytes becomes 00 00 00 FA.
    auto be = [](NSData& d, uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) d.push_back(uint8_t(v >> (8 * i)));
    };
    NSData d = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    const uint64_t root = d.size();
    // A low half of 15 means that the length follows as an integer, and 0x12 announces one of four
    // bytes. The string below uses the same form with 0x5F.
    d.push_back(0xAF);
    d.push_back(0x12);
    be(d, uses, 4);
    for (size_t i = 0; i < uses; ++i) d.push_back(1);
    const uint64_t text = d.size();
    d.push_back(0x5F);
    d.push_back(0x12);
    be(d, length, 4);
    d.insert(d.end(), length, 'x');
    const uint64_t table = d.size();
    // The offsets need more than one byte: with 250 uses the string starts at 8 + 6 + 250 = 264.
    // Trailer byte 6 must agree with this width.
    be(d, root, 4);
    be(d, text, 4);
    NSData trailer(32, 0);
    trailer[6] = 4;
    trailer[7] = 1;
    d.insert(d.end(), trailer.begin(), trailer.end());
    // Fills the trailer's count and table position from their lowest byte backwards: size - 17 is
    // trailer byte 15 and size - 1 is byte 31.
    for (int i = 0; i < 8; ++i) d[d.size() - 17 - i] = uint8_t(uint64_t(2) >> (8 * i));  // objects
    for (int i = 0; i < 8; ++i) d[d.size() - 1 - i] = uint8_t(table >> (8 * i));         // table offset
    return d;
}

TEST(Plist, SharedObjectsDecodeOnceWithinABudgetOfTheInputsSize) {
    // 250 uses of a 64 KB string: 16 MB from 64 KB. The count of objects is
    // small; the bytes are what the budget counts.
    const NSData hostile = sharedString(250, 65536);
    EXPECT_LT(hostile.size(), 70000u);
    EXPECT_FALSE(Plist::fromData(hostile));
    // Sharing within reason reads back whole.
    const auto fine = Plist::fromData(sharedString(10, 1000));
    ASSERT_TRUE(fine);
    ASSERT_EQ(fine->count(), 10u);
    EXPECT_EQ(fine->arrayValue()[9].stringValue(), std::string(1000, 'x'));
}

TEST(Plist, DatesXMLCannotSpellAreRefusedWhenWriting) {
    // The bounds are the first moments of the years 1 and 10000, in seconds from 2001. XML writes
    // the year with four digits, so the last date it can hold is one second before the second
    // bound.
    const double year1 = -63113904000.0, year10000 = 252423993600.0;
    for (double t : {year1, 0.0, year10000 - 1}) {
        const Plist d = Plist::array({Plist::date(t)});
        const auto back = Plist::fromData([&] {
            const std::string x = d.toXML();
            return NSData(x.begin(), x.end());
        }());
        ASSERT_TRUE(back) << t;
        EXPECT_EQ(back->arrayValue()[0].dateValue(), t);
    }
    const std::string dir = testing::TempDir();
    for (double t : {year1 - 1, year10000, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
        const Plist d = Plist::dictionary({{"when", Plist::date(t)}});
        // One such date refuses the whole document: toXML() reports it with an empty string and
        // writeToFile() with false.
        EXPECT_EQ(d.toXML(), "") << t;
        EXPECT_FALSE(d.writeToFile(dir + "/date.plist")) << t;
        EXPECT_TRUE(d.writeToFile(dir + "/date.bplist", true)) << t;  // binary keeps any double
    }
}

TEST(Plist, ReadsTheOldTextFormat) {
    // Covers escaped quotes, a \U escape with four hex digits, empty containers and blanks inside
    // data. The comma before the closing parenthesis adds no element, so the list has 4.
    auto v =
        Plist::fromText("/* c */ { name = \"Ink \\\"A\\\"\\U00e9\"; list = (1, two, (), {}, ); bytes = <0fBd 77>; }");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["name"].stringValue(), "Ink \"A\"\u00e9");
    EXPECT_EQ((*v)["list"].count(), 4u);
    EXPECT_EQ((*v)["list"][0].stringValue(), "1");  // the text format has strings only
    EXPECT_EQ((*v)["bytes"].data(), (NSData{0x0f, 0xbd, 0x77}));
    // A bare string (a UUID text reads as itself) and a strings file.
    EXPECT_EQ(Plist::fromText("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), Plist("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    // A strings file is a dictionary without its braces, and a key without a value stands for
    // itself, so c reads as "c".
    EXPECT_EQ(Plist::fromText("\"a\" = \"b\";\n c;"), Plist::dictionary({{"a", Plist("b")}, {"c", Plist("c")}}));
    // In turn: no semicolon, no comma, unclosed data, a digit that is not hex, an unclosed quote,
    // two bare words, and text after the end.
    for (const char* bad : {"{ a = b }", "( a b )", "<0f", "<0g>", "\"open", "a b", "{ a = b; } x"})
        EXPECT_FALSE(Plist::fromText(bad)) << bad;
}

TEST(Plist, WritesFilesAtomically) {
    // The process id keeps test runs at the same time out of each other's directory, which the
    // count of files below relies on.
    auto dir = std::filesystem::temp_directory_path() / ("plist-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "p.plist").string();
    ASSERT_TRUE(everyKind().writeToFile(path, true));
    auto read = Plist::contentsOfFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, everyKind());
    // Null has no form in a file, so writing it fails. The next line shows that a missing
    // directory is not created.
    EXPECT_FALSE(Plist().writeToFile(path));
    EXPECT_FALSE(everyKind().writeToFile((dir / "missing" / "p.plist").string()));
    // The single entry is p.plist, so the failed write to the same path left it in place and added
    // nothing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left
    EXPECT_FALSE(Plist::contentsOfFile((dir / "none").string()));
    std::filesystem::remove_all(dir);
}

}  // namespace
