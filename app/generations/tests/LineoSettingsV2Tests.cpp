/*
 * Checks the version-2 settings in the same way, from file or dictionary to properties and back,
 * and sets them against version 1 where the two disagree. The versions share mode names but number
 * them differently, and they separate colour components with different characters, so neither
 * codes nor colour text can be carried across unchanged. Files are written into the fixture's
 * temporary bundle before they are loaded. Expected numbers are often floats widened to double,
 * because values pass through single precision on the way.
 */
#include "MQLineoSettingsV1.h"
#include "MQLineoSettingsV2.h"

#include "LineoStyleBundle.h"

#include <string>

namespace {

// A suite name of its own keeps this fixture's temporary folders apart from those of the version-1
// tests.
class SettingsV2 : public LineoStyleBundle {};

}  // namespace

TEST_F(SettingsV2, EmptyFileGivesTheDefaultsAndAMissingOneIsLogged) {
    write("Empty", Plist::dictionary());
    const auto s = MQLineoSettingsV2::initWithSettingsFile("Settings/Empty.plist");
    EXPECT_EQ(s->filterBaseResolution(), 640.0);
    // The default name is the text "0", not an empty one.
    EXPECT_EQ(s->filterName(), "0");
    EXPECT_TRUE(s->noiseReductionEnabled());
    EXPECT_EQ(s->highFreqPreEnhanceMode(), kMQLineoPreEnhanceModeV2UnsharpMask);
    EXPECT_EQ(s->blobThresholdMode(), kMQLineoBlobThresholdModeV2BW);
    EXPECT_EQ(s->filterVersion(), 0.7);
    expectColour(s->colorBlobsA(), 0, 0, 0, 1, "blobs A");
    expectColour(s->colorLinesC(), 0, 0, 0, 1, "lines C");
    // The component comes back in single precision and the comparison is exact, so a plain 0.975
    // would not match.
    EXPECT_EQ(CGColorGetRGBA(s->colorPaper()->CGColor()).r, double(0.975f));
    EXPECT_TRUE(s->weightedResultAddTexture());
    EXPECT_EQ(s->weightedResultAddTextureName(),
              "Textures/Copic Cool Gray C5 on Strathmore Marker Paper_1200dpi TILE v01_25%.png");
    EXPECT_FALSE(s->accentMarks());
    EXPECT_EQ(s->accentMarksStrength(), 1.0);
    EXPECT_FALSE(s->isEqualToSettings(s));

    testing::internal::CaptureStderr();
    // Even without a file the caller gets a usable object holding the defaults, not null.
    const auto missing = MQLineoSettingsV2::initWithSettingsFile("Settings/Nothing");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Settings/Nothing.plist not found"), std::string::npos) << log;
    EXPECT_EQ(missing->filterBaseResolution(), 640.0);
}

TEST_F(SettingsV2, EachVersionNumbersTheModeNamesItsOwnWay) {
    struct Case {
        const char* name;
        int32_t v1, v2;
    };
    // Version 2 puts SmoothLevels at 2, which moves ColorRGB from 2 to 3, ColorCMY from 3 to 4 and
    // Outline from 4 to 5. Version 1 gives 5 for names it does not know, such as Spot1; version 2
    // gives 9.
    for (const Case& c :
         {Case{"kMQLineoBlobThresholdModeBW", 0, 0}, Case{"kMQLineoBlobThresholdModeLevels", 1, 1},
          Case{"kMQLineoBlobThresholdModeSmoothLevels", 5, 2}, Case{"kMQLineoBlobThresholdModeColorRGB", 2, 3},
          Case{"kMQLineoBlobThresholdModeColorCMY", 3, 4}, Case{"kMQLineoBlobThresholdModeOutline", 4, 5},
          Case{"kMQLineoBlobThresholdModeSpot1", 5, 6}, Case{"kMQLineoBlobThresholdModeSpot3", 5, 8},
          Case{"kMQLineoBlobThresholdModeFlat01", 5, 9}, Case{"kmqlineoblobthresholdmodebw", 5, 9}}) {
        EXPECT_EQ(MQLineoSettingsV1::kMQLineoBlobThresholdModeFromString(c.name), c.v1) << c.name;
        EXPECT_EQ(MQLineoSettingsV2::kMQLineoBlobThresholdModeFromString(c.name), c.v2) << c.name;
    }
    // UnsharpMaskManual takes code 2 in version 2 and pushes BilateralBlur to 3 and Hybrid to 4.
    // The code for an unknown name moves with them, from 4 to 5.
    for (const Case& c :
         {Case{"kMQLineoPreEnhanceModeNone", 0, 0}, Case{"kMQLineoPreEnhanceModeUnsharpMask", 1, 1},
          Case{"kMQLineoPreEnhanceModeUnsharpMaskManual", 4, 2}, Case{"kMQLineoPreEnhanceModeBilateralBlur", 2, 3},
          Case{"kMQLineoPreEnhanceModeHybrid", 3, 4}, Case{"kMQLineoPreEnhanceModeDefault", 4, 5}}) {
        EXPECT_EQ(MQLineoSettingsV1::kMQLineoPreEnhanceModeFromString(c.name), c.v1) << c.name;
        EXPECT_EQ(MQLineoSettingsV2::kMQLineoPreEnhanceModeFromString(c.name), c.v2) << c.name;
    }
    // 9 is what an unknown name reads as, and it has no name of its own; 8 is the last code that
    // has one.
    EXPECT_EQ(MQLineoSettingsV2::kMQLineoBlobThresholdModeToString(9), "");
    EXPECT_EQ(MQLineoSettingsV2::kMQLineoBlobThresholdModeToString(-1), "");
    EXPECT_EQ(MQLineoSettingsV2::kMQLineoBlobThresholdModeToString(8), "kMQLineoBlobThresholdModeSpot3");
    EXPECT_EQ(MQLineoSettingsV2::kMQLineoPreEnhanceModeToString(4), "kMQLineoPreEnhanceModeHybrid");
    EXPECT_EQ(MQLineoSettingsV2::kMQLineoPreEnhanceModeToString(5), "");
}

TEST_F(SettingsV2, ColourTextIsSeparatedBySemicolons) {
    struct Case {
        const char* text;
        double r, g, b, a;
    };
    // The count of components decides their meaning: "0.2;0.5" is grey 0.2 with alpha 0.5, while
    // three numbers are RGB with alpha 1. Text that is not a number counts as 0, so "x;1" is black
    // with alpha 1.
    for (const Case& c : {Case{"0.5", 0.5, 0.5, 0.5, 1}, Case{"0.2;0.5", 0.2, 0.2, 0.2, 0.5},
                          Case{" 1 ; 0 ; 0 ", 1, 0, 0, 1}, Case{"1;0;0;0.5;9", 1, 0, 0, 0.5},
                          // The version-1 separator makes one component: the grey of the first number.
                          Case{"0.3,0.6,0.9", 0.3, 0.3, 0.3, 1}, Case{"", 0, 0, 0, 1}, Case{"x;1", 0, 0, 0, 1}})
        expectColour(MQLineoSettingsV2::colorFromString(c.text), double(float(c.r)), double(float(c.g)),
                     double(float(c.b)), double(float(c.a)), c.text);
    // Writing gives four components with six decimals each, joined by the same semicolon that
    // reading expects.
    EXPECT_EQ(MQLineoSettingsV2::colorToString(MQLineoSettingsV2::colorFromString("1;0;0;0.5")),
              "1.000000;0.000000;0.000000;0.500000");
}

TEST_F(SettingsV2, FileValuesRoundTripThroughSinglePrecisionAndClamp) {
    Plist d = Plist::dictionary();
    d.setObject(Plist("kMQLineoBlobThresholdModeSpot2"), "blobThresholdMode");
    d.setObject(Plist(0.7), "lowFreqMidValue");
    // Spaces after the separators are allowed, and with no fourth number the alpha is 1.
    d.setObject(Plist("0.1; 0.2; 0.3"), "colorPaper");
    d.setObject(Plist("Ink"), "filterName");
    d.setObject(Plist(0.4), "noiseReductionThresholdLt");  // a version-1 key: ignored
    d.setObject(Plist(0.0), "filterBaseResolution");       // nothing to divide by: clamped
    d.setObject(Plist(true), "accentMarks");
    write("Spot", d);
    testing::internal::CaptureStderr();
    // The name is given without its extension and still finds Spot.plist.
    const auto s = MQLineoSettingsV2::initWithSettingsFile("Settings/Spot");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("filterBaseResolution"), std::string::npos) << log;
    EXPECT_GT(s->filterBaseResolution(), 0.0);
    EXPECT_EQ(s->blobThresholdMode(), kMQLineoBlobThresholdModeV2Spot2);
    // 0.7 from the file becomes the nearest float, widened back to double.
    EXPECT_EQ(s->lowFreqMidValue(), 0.699999988079071);
    EXPECT_TRUE(s->accentMarks());

    const Plist written = s->toDictionary();
    // The whole set of keys is written, not just those the file held, so this count changes when a
    // stored key is added or removed.
    EXPECT_EQ(written.entries().size(), 41u);
    EXPECT_EQ(written.objectForKey("filterScale"), nullptr);
    MQLineoSettingsV2 back;
    back.fromDictionary(written);
    EXPECT_EQ(back.filterName(), "Ink");
    EXPECT_EQ(back.blobThresholdMode(), kMQLineoBlobThresholdModeV2Spot2);
    EXPECT_EQ(back.lowFreqMidValue(), 0.699999988079071);
    // The first load already clamped this value, so a second trip must leave it where it is.
    EXPECT_EQ(back.filterBaseResolution(), s->filterBaseResolution());
    expectColour(back.colorPaper(), double(0.1f), double(0.2f), double(0.3f), 1, "paper");
    EXPECT_TRUE(back.accentMarks());
    // The file did not set the texture name, so this shows that a default is written out and read
    // back too.
    EXPECT_EQ(back.weightedResultAddTextureName(), s->weightedResultAddTextureName());
    // An out-of-range code is written as "" and reads back as the fallback.
    back.setHighFreqPreEnhanceMode(12);
    // A fresh object starts at UnsharpMask, so finding Unknown afterwards proves that the empty
    // text was read and not skipped.
    MQLineoSettingsV2 again;
    again.fromDictionary(back.toDictionary());
    EXPECT_EQ(again.highFreqPreEnhanceMode(), kMQLineoPreEnhanceModeV2Unknown);
}
