/*
 * Tests resource lookup and localised strings in NSBundle, and NSParseStringsTable on raw bytes.
 * Before each bundle test the fixture writes a small resource folder with English and German
 * tables, registers it and prefers German. The tests then query that one bundle. Registration and
 * preferred languages are set through static calls and would outlast a test, so TearDown resets
 * both.
 */
#include "TempDir.h"

#include <Foundation/NSBundle.h>

#include <gtest/gtest.h>

namespace {

struct BundleFixture : ::testing::Test {
    TempDir tmp;
    NSBundleRef bundle;
    void SetUp() override {
        // The @ and % signs have to be matched literally, not read as a scale suffix or an escape.
        tmp.write("Res/icon@2x%.png", "png");
        tmp.write("Res/style.plist", "x");
        tmp.write("Res/Textures/paper.png", "png");
        tmp.write("Res/en.lproj/Localizable.strings",
                  "/* comment */\n\"Hello\" = \"Hello there\";\n// line comment\n"
                  "\"Quote\" = \"say \\\"hi\\\"\\n\\U00e9\";\nOnlyKey;\n");
        // German holds only "Hello", so the other keys of this table have to be found in English.
        tmp.write("Res/de.lproj/Localizable.strings", "\"Hello\" = \"Hallo\";");
        tmp.write("Res/en.lproj/Broken.strings", "\"a\" = \"unterminated;");
        Plist table = Plist::dictionary({{"K", Plist("from plist")}});
        // A property list under the .strings extension: the reader has to go by the content, not
        // by the name.
        table.writeToFile(tmp / "Res/en.lproj/Other.strings", true);
        Plist::dictionary({{"CFBundleIdentifier", Plist("com.example.res")}, {"CFBundleVersion", Plist("7")}})
            .writeToFile(tmp / "Res/Info.plist");
        bundle = NSBundle::registerBundle("test.res", tmp / "Res");
        NSBundle::setPreferredLocalizations({"de"});
    }
    void TearDown() override {
        NSBundle::setPreferredLocalizations({});
        NSBundle::unregisterBundle("test.res");
    }
};

TEST_F(BundleFixture, FindsResourcesByNameTypeAndSubdirectory) {
    ASSERT_TRUE(bundle);
    EXPECT_EQ(NSBundle::bundleWithIdentifier("test.res"), bundle);
    EXPECT_EQ(bundle->pathForResource("icon@2x%", "png"), tmp / "Res/icon@2x%.png");
    // With an empty type, the extension has to be part of the name.
    EXPECT_EQ(bundle->pathForResource("icon@2x%.png", ""), tmp / "Res/icon@2x%.png");
    EXPECT_EQ(bundle->pathForResource("paper", "png", "Textures"), tmp / "Res/Textures/paper.png");
    EXPECT_EQ(bundle->pathForResource("Textures/paper", "png"), tmp / "Res/Textures/paper.png");
    // Lookup does not descend into subfolders by itself; paper.png is found only when Textures is
    // named.
    EXPECT_EQ(bundle->pathForResource("paper", "png"), "");
    tmp.write("outside.png", "png");  // names from data files never leave the bundle
    // The file does exist beside Res, so an empty path here means refusal and not a failed search.
    EXPECT_EQ(bundle->pathForResource("../outside", "png"), "");
    EXPECT_EQ(bundle->pathForResource("outside", "png", "Textures/../.."), "");
    EXPECT_EQ(bundle->pathForResource(tmp / "outside.png", ""), "");
    EXPECT_FALSE(bundle->URLForResource("missing", "png").isValid());
    EXPECT_EQ(bundle->pathsForResourcesOfType("png"), (std::vector<std::string>{tmp / "Res/icon@2x%.png"}));
    // Localised files are found without naming their folder, and de wins over en because of the
    // preference set in SetUp.
    EXPECT_EQ(bundle->pathForResource("Localizable", "strings"), tmp / "Res/de.lproj/Localizable.strings");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleVersion")->stringValue(), "7");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("missing"), nullptr);
    EXPECT_EQ(NSBundle::bundleWithPath(tmp / "Res"), bundle);
    // The name given at registration takes precedence over the CFBundleIdentifier in Info.plist,
    // which stays readable through the dictionary.
    EXPECT_EQ(bundle->bundleIdentifier(), "test.res");
    EXPECT_EQ(bundle->infoDictionary()["CFBundleIdentifier"].stringValue(), "com.example.res");
    EXPECT_EQ(NSBundle::bundleWithPath(tmp / "none"), nullptr);
}

TEST_F(BundleFixture, StringsTablesFallBackThroughLanguagesToValueAndKey) {
    EXPECT_EQ(bundle->localizedStringForKey("Hello"), "Hallo");               // preferred language
    EXPECT_EQ(bundle->localizedStringForKey("Quote"), "say \"hi\"\n\u00e9");  // from en, escapes decoded
    // An entry without a value stands for its own key.
    EXPECT_EQ(bundle->localizedStringForKey("OnlyKey"), "OnlyKey");
    EXPECT_EQ(bundle->localizedStringForKey("Missing", "Default"), "Default");
    EXPECT_EQ(bundle->localizedStringForKey("Missing"), "Missing");
    EXPECT_EQ(bundle->localizedStringForKey("K", "", "Other"), "from plist");  // binary plist table
    EXPECT_EQ(bundle->localizedStringForKey("a", "", "Broken"), "a");          // malformed table ignored
    EXPECT_EQ(bundle->localizedStringForKey("x", "", "NoSuchTable"), "x");
    // The same bundle object has to notice the switch, so a table kept from the German lookups
    // must not answer for English.
    NSBundle::setPreferredLocalizations({"en"});
    EXPECT_EQ(bundle->localizedStringForKey("Hello"), "Hello there");  // a change of language is seen
}

TEST(StringsTable, ParsesUTF16AndRejectsMalformedText) {
    // FF FE marks little-endian UTF-16; each ASCII character follows as its own byte and then a
    // zero.
    NSData utf16 = {0xFF, 0xFE};
    for (char c : std::string("\"k\"=\"v\";")) utf16.insert(utf16.end(), {static_cast<uint8_t>(c), 0});
    auto table = NSParseStringsTable(utf16);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->at("k"), "v");
    // In turn these lack the semicolon, the value, the key and the equals sign. One such fault
    // rejects the whole table.
    for (std::string bad : {"\"a\" = \"b\"", "\"a\" = ;", "= \"b\";", "\"a\" \"b\";"})
        EXPECT_FALSE(NSParseStringsTable(NSData(bad.begin(), bad.end()))) << bad;
}

}  // namespace
