/*
 * Checks how a line style's settings are read from and written to property lists: colour texts,
 * mode names, number conversion, the key table, and files layered over one another. Most tests
 * pass a dictionary to fromDictionary and look at the getters, or send toDictionary's result into
 * a second object and compare the two. Reading changes the keys that are present and leaves the
 * others alone, which is what lets a small overlay sit on a full style. The tests that load files
 * swap the process-wide main bundle and put the previous one back.
 */
#include "MQLineoSettingsV3.h"
#include "MQLineoStyleSets.h"

#include <Foundation/NSBundle.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

struct RGBA {
    double r, g, b, a;
};
// Goes through CGColor so that grey and coloured values can be compared by the same four channels.
RGBA rgba(const UIColorRef& c) {
    const CGColorRGBA v = CGColorGetRGBA(c->CGColor());
    return {v.r, v.g, v.b, v.a};
}

TEST(LineoSettings, ColourStrings) {
    // The count of numbers sets their meaning: one is a grey, two are grey and alpha, three are
    // RGB, four add alpha, and a fifth is ignored. Hex needs six or eight digits, so 80 reads as
    // 128/255, while a wrong length or a bad digit gives opaque black. A word in a number's place
    // counts as 0 and the alpha after it still holds.
    struct Case {
        const char* text;
        RGBA expected;
    } cases[] = {
        {"0.2;0.4;0.6", {0.2, 0.4, 0.6, 1}},
        {"0.5; 0.25", {0.5, 0.5, 0.5, 0.25}},
        {"0.3", {0.3, 0.3, 0.3, 1}},
        {"0.1;0.2;0.3;0.4;0.9", {0.1, 0.2, 0.3, 0.4}},
        {"#ff8000", {1, 128 / 255.0, 0, 1}},
        {"#FF800080", {1, 128 / 255.0, 0, 128 / 255.0}},
        {"#ff80", {0, 0, 0, 1}},
        {"#GG8000", {0, 0, 0, 1}},
        {"", {0, 0, 0, 1}},
        {"pale;0.5", {0, 0, 0, 0.5}},
        // Commas, as styles written by earlier versions hold them.
        {"1.000000,0.500000,0.000000,0.250000", {1, 0.5, 0, 0.25}},
        {"0.2, 0.4;0.6", {0.2, 0.4, 0.6, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RGBA got = rgba(MQLineoSettingsV3::colorFromString(c.text));
        // Numbers pass through single precision.
        EXPECT_NEAR(got.r, c.expected.r, 1e-6);
        EXPECT_NEAR(got.g, c.expected.g, 1e-6);
        EXPECT_NEAR(got.b, c.expected.b, 1e-6);
        EXPECT_NEAR(got.a, c.expected.a, 1e-6);
    }
    // Writing uses one form whatever was read: four numbers with six decimals, parted by
    // semicolons.
    EXPECT_EQ(MQLineoSettingsV3::colorToString(UIColor::colorWithRed(1, 0.5, 0, 0.25)),
              "1.000000;0.500000;0.000000;0.250000");
}

TEST(LineoSettings, ModeNamesAndReading) {
    auto s = MQLineoSettingsV3::make();
    // The codes run on without gaps within a family: Flat01 is 10, so Flat19 is 10 + 18 = 28. The
    // misspelt last name comes after Spot3 has set 9, so the expected 0 shows that an unknown name
    // resets the mode and does not keep the old one.
    struct Case {
        const char* name;
        int32_t value;
    } cases[] = {{"kMQLineoBlobThresholdModeComics20", 68},       {"kMQLineoBlobThresholdModeRAW", 69},
                 {"kMQLineoBlobThresholdModeFlat01", 10},         {"kMQLineoBlobThresholdModeFlat19", 28},
                 {"kMQLineoBlobThresholdModeIllustration01", 29}, {"kMQLineoBlobThresholdModeSpot3", 9},
                 {"kMQLineoBlobThresholdModeComcis20", 0}};
    for (const Case& c : cases) {
        s->fromDictionary(Plist::dictionary({{"blobThresholdMode", c.name}}));
        EXPECT_EQ(s->blobThresholdMode(), c.value) << c.name;
    }
    // RAW has the highest code, 69, and codes start at 0, which makes 70 names. Below,
    // Illustration20 is 29 + 19 = 48.
    EXPECT_EQ(MQLineoSettingsV3::kMQLineoBlobThresholdModeValues().size(), 70u);
    EXPECT_EQ(MQLineoSettingsV3::kMQLineoBlobThresholdModeValuesToStrings().at(48),
              "kMQLineoBlobThresholdModeIllustration20");
    EXPECT_EQ(MQLineoSettingsV3::kMQLineoPreEnhanceModeStringsToValues().at("kMQLineoPreEnhanceModeDefault"), 5);
    EXPECT_EQ(MQLineoSettingsV3::kMQLineoPostBlobsRemoveAlphaModeStringsToValues().at(
                  "kMQLineoPostBlobsRemoveAlphaModeHardBlack"),
              3);

    // One dictionary mixes the value kinds a hand-written style may hold: numbers, a number as
    // text, a mode name, a switch as text, a colour of the wrong kind, and a key that is not a
    // setting and must not disturb the rest.
    s->fromDictionary(Plist::dictionary({{"highFreqBlurRadiusUpper", 0.1},
                                         {"linesAddBlobbyTextureCycle", 2.7},
                                         {"noiseReductionFactorLt", "2.5"},
                                         {"paperCompositeMode", "kMQLineoPaperCompositeModeOverlay"},
                                         {"accentMarks", "YES"},
                                         {"colorPaper", 3.0},
                                         {"somethingElse", 1}}));
    // The number passes through a float, so the getter returns the double nearest to 0.1f. The
    // next line makes sure that this differs from 0.1.
    EXPECT_EQ(s->highFreqBlurRadiusUpper(), double(0.1f));
    EXPECT_NE(s->highFreqBlurRadiusUpper(), 0.1);
    // Whole-number settings drop the fraction: 2.7 becomes 2, where rounding would give 3.
    EXPECT_EQ(s->linesAddBlobbyTextureCycle(), 2);
    EXPECT_EQ(s->noiseReductionFactorLt(), 2.5);
    EXPECT_EQ(s->paperCompositeMode(), 2);
    EXPECT_TRUE(s->accentMarks());
    // 0.975 is the default paper grey, still in place as nothing above has replaced it.
    EXPECT_NEAR(rgba(s->colorPaper()).r, 0.975, 1e-9);  // a colour that is not a string is not read

    // Where this version reads and writes unlike the earlier ones: a number given for a text is
    // kept as its text, and a mode code no table has is written as the number.
    s->fromDictionary(Plist::dictionary({{"filterName", 5}, {"postPaperAddTextureName", true}}));
    EXPECT_EQ(s->filterName(), "5");
    // A boolean given for a text ends up as the digit 1, not as a word.
    EXPECT_EQ(s->postPaperAddTextureName(), "1");
    s->setPaperCompositeMode(7);
    EXPECT_EQ(s->toDictionary()["paperCompositeMode"].integerValue(), 7);
    // Tells the number 7 from a text holding 7.
    EXPECT_FALSE(s->toDictionary()["paperCompositeMode"].isString());
}

TEST(LineoSettings, DefaultsAndDictionary) {
    auto s = MQLineoSettingsV3::make();
    EXPECT_EQ(s->filterBaseResolution(), 640);
    EXPECT_TRUE(s->noiseReductionEnabled());
    EXPECT_EQ(s->highFreqPreEnhanceMode(), kMQLineoPreEnhanceModeUnsharpMask);
    EXPECT_EQ(s->postBlobsAddTextureName(),
              "Textures/Copic Cool Gray C5 on Strathmore Marker Paper_1200dpi TILE v01_25%.png");
    EXPECT_EQ(s->filterScale(), 1);
    EXPECT_NEAR(rgba(s->compositionBackgroundColor()).g, 0.5, 1e-12);

    const Plist d = s->toDictionary();
    // A setting added to the class changes this count, so it has to be updated together with the
    // key list compared below.
    ASSERT_EQ(d.count(), 73u);
    EXPECT_EQ(d.keys(), MQLineoSettingsV3::keyNames());
    // Modes are written by name, not by code, so a file keeps its meaning if the codes are
    // renumbered.
    EXPECT_EQ(d["blobThresholdMode"].stringValue(), "kMQLineoBlobThresholdModeBW");
    EXPECT_EQ(d["colorBlobsGround"].stringValue(), "1.000000;1.000000;1.000000;1.000000");

    // Everything reads back unchanged.
    s->setBlobThresholdMode(kMQLineoBlobThresholdModeComics01);
    s->setLinesAddBlobbyTextureCycle(5);
    // 1.5 is exact in single precision, so it can be compared with equality after the round trip.
    // A value such as 0.1 could not.
    s->setHighFreqBlurRadiusLower(1.5);
    auto copy = MQLineoSettingsV3::make();
    copy->fromDictionary(s->toDictionary());
    EXPECT_EQ(copy->blobThresholdMode(), kMQLineoBlobThresholdModeComics01);
    EXPECT_EQ(copy->linesAddBlobbyTextureCycle(), 5);
    EXPECT_EQ(copy->highFreqBlurRadiusLower(), 1.5);
}

TEST(LineoSettings, OneTableHoldsEveryKeysRangeAndMeaning) {
    // The table's keys are the file's keys in reading order; each says what it means, and a
    // key has a range exactly when its value is a number (not a switch, a name or a colour).
    const Plist d = MQLineoSettingsV3::make()->toDictionary();
    const auto& keys = MQLineoSettingsV3::keys();
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(keys.size(), MQLineoSettingsV3::keyNames().size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto& k = keys[i];
        EXPECT_EQ(k.name, MQLineoSettingsV3::keyNames()[i]);
        EXPECT_GT(std::string(k.meaning).size(), 8u) << k.name;
        const Plist value = d[k.name];
        // A switch may also answer to isNumber, so it is ruled out separately. The default
        // object's dictionary supplies the kind of value for a key.
        EXPECT_EQ(k.hasRange, value.isNumber() && !value.isBool()) << k.name;
        // Both start at 0, so a range reported as valid but never filled in fails the lo < hi
        // check.
        double lo = 0, hi = 0;
        EXPECT_EQ(MQLineoSettingsV3::validRange(k.name, lo, hi), k.hasRange) << k.name;
        if (k.hasRange) {
            EXPECT_LT(lo, hi) << k.name;
        }
    }
    // The generic knobs say what they are in the modes that read them.
    EXPECT_STRNE(MQLineoSettingsV3::toneModeKnobs(kMQLineoBlobThresholdModeLevels).delta, "");
    // An empty text marks a knob the mode does not use: BW has a meaning for the threshold but
    // none for alpha.
    EXPECT_STREQ(MQLineoSettingsV3::toneModeKnobs(kMQLineoBlobThresholdModeBW).alpha, "");
    EXPECT_STRNE(MQLineoSettingsV3::toneModeKnobs(kMQLineoBlobThresholdModeBW).threshold, "");
}

TEST(LineoSettings, OverlayPlistsLayerOverTheBase) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("lineo-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "Settings" / "Test");
    Plist::dictionary({{"filterName", "FromFile"},
                       {"highFreqBlurRadiusUpper", 3.0},
                       {"colorPaper", "#102030"},
                       {"colorLinesA", "0.25"},
                       {"blobThresholdMode", "kMQLineoBlobThresholdModeLevels"}})
        .writeToFile((dir / "Settings/Test/Base.plist").string());
    Plist::dictionary({{"colorPaper", "0.9;0.8;0.7"}}).writeToFile((dir / "Settings/Test/Paper Only.plist").string());

    const NSBundleRef previous = NSBundle::mainBundle();
    // Relative settings paths are looked up in the main bundle, so the temporary folder has to
    // take its place before a style is loaded.
    NSBundle::setMainBundle(NSBundle::bundleWithPath(dir.string()));
    auto style = MQLineoSettingsV3::initWithSettingsFile("Settings/Test/Base.plist");
    // Taken before the overlay is applied, as the reference for the key-by-key comparison at the
    // end.
    const auto before = style->toDictionary();
    // The name is given without its extension, yet the lookup must find the .plist file, including
    // the space in its name.
    const std::string overlay = MQLineoSettingsV3::pathForSettingsFile("Settings/Test/Paper Only");
    // The path is read and dereferenced next, so the test cannot go on without it.
    ASSERT_FALSE(overlay.empty());
    style->fromDictionary(*Plist::contentsOfFile(overlay));
    auto missing = MQLineoSettingsV3::initWithSettingsFile("Settings/Test/Nothing Here.plist");
    // The missing file was requested while the temporary bundle was still in place. From here on
    // the styles live in memory, so the folder can go before the checks run.
    NSBundle::setMainBundle(previous);
    std::filesystem::remove_all(dir);

    EXPECT_EQ(style->filterName(), "FromFile");
    EXPECT_EQ(style->highFreqBlurRadiusUpper(), 3.0);
    EXPECT_EQ(style->blobThresholdMode(), kMQLineoBlobThresholdModeLevels);
    const RGBA paper = rgba(style->colorPaper());
    // The base file's #102030 has a red of 16/255, about 0.063, so 0.9 can only come from the
    // overlay.
    EXPECT_NEAR(paper.r, 0.9, 1e-6);
    EXPECT_NEAR(paper.b, 0.7, 1e-6);
    // Only the paper colour changed.
    Plist after = style->toDictionary();
    for (const std::string& key : MQLineoSettingsV3::keyNames()) {
        if (key != "colorPaper") {
            EXPECT_EQ(after[key], before[key]) << key;
        }
    }
    // A file that is not found still yields a usable object, with a radius of 0 and an empty name.
    EXPECT_EQ(missing->highFreqBlurRadiusUpper(), 0);
    EXPECT_EQ(missing->filterName(), "");
}

// Every bundled style (each set's styles, as built from their plists) survives a write and a
// read: the same 67 values, and colours that are still the style's own.
TEST(LineoSettings, EveryBundledStyleRoundTrips) {
    const NSBundleRef previous = NSBundle::mainBundle();
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    const auto& names = MQLineoSettingsV3::keyNames();
    size_t styles = 0, coloured = 0;
    for (int number : MQLineoStyleSets::setNumbers()) {
        const auto& recipe = MQLineoStyleSets::recipe(number);
        // A copy, because the styles of the set's packs are appended to it and the recipe itself
        // is held by reference.
        std::vector<MQLineoStyleSets::Recipe> recipes = recipe.styles;
        for (const auto& pack : recipe.packs) recipes.insert(recipes.end(), pack.styles.begin(), pack.styles.end());
        for (const auto& r : recipes) {
            SCOPED_TRACE(testing::Message() << "set " << number << ": " << r.name);
            auto style = MQLineoStyleSets::buildStyle(r);
            auto copy = MQLineoSettingsV3::make();
            copy->fromDictionary(style->toDictionary());
            const Plist written = style->toDictionary(), again = copy->toDictionary();
            // Compares the written forms, so a value that loses precision in its first writing
            // still has to stay the same from then on.
            for (const std::string& key : names) EXPECT_EQ(again[key], written[key]) << key;
            // The colours themselves are compared too. Six decimals can shift a channel by up to
            // 0.0000005, which the tolerance of 1e-6 allows.
            const std::pair<UIColorRef, UIColorRef> colours[] = {
                {style->colorPaper(), copy->colorPaper()},
                {style->colorLinesA(), copy->colorLinesA()},
                {style->colorBlobsA(), copy->colorBlobsA()},
                {style->colorBlobsGround(), copy->colorBlobsGround()},
                {style->compositionBackgroundColor(), copy->compositionBackgroundColor()}};
            for (const auto& [want, got] : colours) {
                const RGBA w = rgba(want), g = rgba(got);
                EXPECT_NEAR(g.r, w.r, 1e-6);
                EXPECT_NEAR(g.g, w.g, 1e-6);
                EXPECT_NEAR(g.b, w.b, 1e-6);
                EXPECT_NEAR(g.a, w.a, 1e-6);
                // Counts a colour as soon as two of its channels differ. A reader that turned
                // everything grey would otherwise be hard to notice in a set of grey styles.
                coloured += w.r != w.g || w.g != w.b;
            }
            ++styles;
        }
    }
    NSBundle::setMainBundle(previous);
    // Without styles the loop would check nothing and pass, so a minimum number is required.
    EXPECT_GT(styles, 30u);
    EXPECT_GT(coloured, 0u) << "some bundled colours are not grey";
}

}  // namespace
