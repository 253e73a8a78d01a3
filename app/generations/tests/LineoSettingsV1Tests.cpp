/*
 * Checks how version-1 settings are read from a plist or an in-memory dictionary and written back
 * by toDictionary. The fixture makes a temporary folder the main bundle, so a test that reads a
 * file calls write first and then initWithSettingsFile with a path relative to that folder.
 * Numbers are narrowed to single precision and clamped on reading, while modes travel as names and
 * colours as comma-separated text. Values that cannot be read fall back instead of failing, and
 * the tests pin each fallback.
 */
#include "MQLineoSettingsV1.h"

#include "LineoStyleBundle.h"

#include <string>

namespace {

// The suite name becomes part of the temporary folder's name, so these tests do not share a folder
// with those of another suite.
class SettingsV1 : public LineoStyleBundle {};

}  // namespace

TEST_F(SettingsV1, FileWithOneKeyKeepsEveryOtherDefault) {
    Plist d = Plist::dictionary();
    d.setObject(Plist("kMQLineoBlobThresholdModeLevels"), "blobThresholdMode");
    // A key the settings do not know must not disturb the others.
    d.setObject(Plist("ignored"), "someOtherKey");
    write("Levels", d);
    const auto s = MQLineoSettingsV1::initWithSettingsFile("Settings/Levels.plist");
    EXPECT_EQ(s->blobThresholdMode(), kMQLineoBlobThresholdModeV1Levels);
    EXPECT_EQ(s->filterBaseResolution(), 750.0);
    EXPECT_TRUE(s->noiseReductionEnabled());
    EXPECT_EQ(s->highFreqPreEnhanceMode(), kMQLineoPreEnhanceModeV1UnsharpMask);
    // Exactly 0.7, because the file has no such key and the default was never narrowed to single
    // precision.
    EXPECT_EQ(s->filterVersion(), 0.7);
    EXPECT_EQ(s->filterScale(), 1.0);
    EXPECT_FALSE(s->isEqualToSettings(s));
}

TEST_F(SettingsV1, MissingFileIsLoggedAndKeepsDefaults) {
    testing::internal::CaptureStderr();
    // The path has no extension here; the logged name shows that ".plist" is appended.
    const auto s = MQLineoSettingsV1::initWithSettingsFile("Settings/Nothing");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Settings/Nothing.plist not found"), std::string::npos) << log;
    EXPECT_EQ(s->filterBaseResolution(), 750.0);
    EXPECT_EQ(s->blobThresholdMode(), kMQLineoBlobThresholdModeV1BW);
}

TEST_F(SettingsV1, NumbersPassThroughSinglePrecisionAndClampIntoTheirRange) {
    Plist d = Plist::dictionary();
    d.setObject(Plist(640.0), "filterBaseResolution");
    // 0.7 has no exact binary form, so it comes back as the nearest float, 0.699999988079071,
    // while 640 and 12.5 survive unchanged.
    d.setObject(Plist(0.7), "noiseReductionFactorLt");
    // Text is read as its leading number, so "12.5 px" gives 12.5 and "wide", which has none,
    // gives 0.
    d.setObject(Plist("12.5 px"), "lowFreqBlurRadiusUpper");
    d.setObject(Plist("wide"), "lowFreqBlurRadiusLower");
    d.setObject(Plist(1e9), "highFreqBlurRadiusUpper");
    d.setObject(Plist(true), "weightedResultUpscale");
    MQLineoSettingsV1 s;
    testing::internal::CaptureStderr();
    s.fromDictionary(d, "test.plist");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.filterBaseResolution(), 640.0);
    EXPECT_EQ(s.noiseReductionFactorLt(), 0.699999988079071);
    EXPECT_EQ(s.lowFreqBlurRadiusUpper(), 12.5);
    EXPECT_EQ(s.lowFreqBlurRadiusLower(), 0.0);
    double lo, hi;
    // The limit is looked up, not written out, so the test still holds if the table's range
    // changes.
    ASSERT_TRUE(MQLineoSettingsV1::validRange("highFreqBlurRadiusUpper", lo, hi));
    EXPECT_EQ(s.highFreqBlurRadiusUpper(), hi);
    EXPECT_NE(log.find("highFreqBlurRadiusUpper"), std::string::npos) << log;
    EXPECT_TRUE(s.weightedResultUpscale());

    // A base resolution of 0 in a file would leave the filters nothing to divide by.
    Plist zero = Plist::dictionary();
    zero.setObject(Plist(0.0), "filterBaseResolution");
    testing::internal::CaptureStderr();
    s.fromDictionary(zero, "zero.plist");
    testing::internal::GetCapturedStderr();
    EXPECT_GT(s.filterBaseResolution(), 0.0);
}

TEST_F(SettingsV1, ModeNamesAndCodes) {
    struct Case {
        const char* name;
        int32_t blob;
    };
    // Names must match exactly: a change of case or a leading space gives 5, the code that has no
    // name.
    for (const Case& c : {Case{"kMQLineoBlobThresholdModeBW", 0}, Case{"kMQLineoBlobThresholdModeLevels", 1},
                          Case{"kMQLineoBlobThresholdModeColorRGB", 2}, Case{"kMQLineoBlobThresholdModeColorCMY", 3},
                          Case{"kMQLineoBlobThresholdModeOutline", 4}, Case{"kMQLineoBlobThresholdModeSmoothLevels", 5},
                          Case{"kmqlineoblobthresholdmodebw", 5}, Case{" kMQLineoBlobThresholdModeBW", 5}})
        EXPECT_EQ(MQLineoSettingsV1::kMQLineoBlobThresholdModeFromString(c.name), c.blob) << c.name;
    EXPECT_EQ(MQLineoSettingsV1::kMQLineoPreEnhanceModeFromString("kMQLineoPreEnhanceModeHybrid"), 3);
    EXPECT_EQ(MQLineoSettingsV1::kMQLineoPreEnhanceModeFromString("kMQLineoPreEnhanceModeDefault"), 4);
    // Codes on either side of the named ones, 0 to 4, turn into empty text and not an error.
    EXPECT_EQ(MQLineoSettingsV1::kMQLineoBlobThresholdModeToString(-1), "");
    EXPECT_EQ(MQLineoSettingsV1::kMQLineoBlobThresholdModeToString(5), "");
    EXPECT_EQ(MQLineoSettingsV1::kMQLineoBlobThresholdModeToString(4), "kMQLineoBlobThresholdModeOutline");
    EXPECT_EQ(MQLineoSettingsV1::kMQLineoPreEnhanceModeToString(4), "");

    // A mode that is not text reads as the fallback code.
    Plist d = Plist::dictionary();
    // 1 is the code for Levels, yet as a number it is not accepted: a plist has to hold the mode's
    // name.
    d.setObject(Plist(1.0), "blobThresholdMode");
    MQLineoSettingsV1 s;
    s.fromDictionary(d);
    EXPECT_EQ(s.blobThresholdMode(), kMQLineoBlobThresholdModeV1Unknown);
}

TEST_F(SettingsV1, DictionaryRoundTripRoundsToSinglePrecision) {
    MQLineoSettingsV1 s;
    s.setFilterName("Ink");
    s.setLowFreqMidValue(0.58);
    s.setBlobThresholdMode(kMQLineoBlobThresholdModeV1Outline);
    // No mode has the code 9, so it is written without a usable name and reads back as Unknown.
    s.setHighFreqPreEnhanceMode(9);
    s.setWeightedResultAntiAlias(true);
    s.setFilterScale(3);
    const Plist d = s.toDictionary();
    // The 32 entries that are always written plus filterName, which is set here.
    EXPECT_EQ(d.entries().size(), 33u);
    EXPECT_EQ(d.objectForKey("filterScale"), nullptr);
    MQLineoSettingsV1 back;
    back.fromDictionary(d);
    EXPECT_EQ(back.filterName(), "Ink");
    // The default 0.7 is narrowed by the trip too, so a reloaded object differs slightly from a
    // fresh one.
    EXPECT_EQ(back.filterVersion(), 0.699999988079071);
    EXPECT_EQ(back.lowFreqMidValue(), double(0.58f));
    EXPECT_EQ(back.blobThresholdMode(), kMQLineoBlobThresholdModeV1Outline);
    EXPECT_EQ(back.highFreqPreEnhanceMode(), kMQLineoPreEnhanceModeV1Unknown);
    EXPECT_TRUE(back.weightedResultAntiAlias());
    // The 3 set above is lost because filterScale is not written; the new object keeps its own
    // default.
    EXPECT_EQ(back.filterScale(), 1.0);
    // Without a name the key is left out.
    EXPECT_EQ(MQLineoSettingsV1().toDictionary().entries().size(), 32u);
}

TEST_F(SettingsV1, ColourText) {
    struct Case {
        const char* text;
        double r, g, b, a;
    };
    // One number is an opaque grey, two are grey and alpha, three are RGB and a fourth is alpha.
    // Further numbers are dropped, as the 9 is here, and empty text gives opaque black.
    for (const Case& c :
         {Case{"0.5", 0.5, 0.5, 0.5, 1}, Case{" 1 , 0 , 0 ", 1, 0, 0, 1}, Case{"1,0,0,0.5,9", 1, 0, 0, 0.5},
          Case{"0.25,0.5", 0.25, 0.25, 0.25, 0.5}, Case{"", 0, 0, 0, 1}}) {
        expectColour(MQLineoSettingsV1::colorFromString(c.text), c.r, c.g, c.b, c.a, c.text);
    }
    const auto red = MQLineoSettingsV1::colorFromString("1,0,0,0.5");
    EXPECT_EQ(MQLineoSettingsV1::colorToString(red), "1.000000,0.000000,0.000000,0.500000");
}
