// Device identifiers, text, date, duration and number helpers.

#include "CommonUITestSupport.h"
#include "MQDateHelper.h"
#include "MQDeviceHelper.h"
#include "MQStringHelper.h"
#include "MQURLHelper.h"
#include "MarlquinCommonUIHub.h"

#include <UIKit/UIApplication.h>

#include <cmath>
#include <limits>

namespace {

// Feeds tables of inputs to the device, text, number, date and URL helpers and compares the
// results with fixed answers. The device tests first install a made-up profile, which the helpers
// then read as the current device. The text tests depend on the fixture's UTC time zone and
// American English locale for their date texts. Many rows sit on a boundary, such as a rounding
// tie or an unknown identifier, and these rows define the behaviour callers can count on.
class DeviceTest : public CommonUITest {
protected:
    // Starts from a default profile and changes only the identifier and the Mac flag, so nothing
    // carries over from the previous row. The fixture's TearDown resets the profile.
    static void pretend(const std::string& machine, bool onMac = false) {
        UIDeviceProfile p;
        p.machine = machine;
        p.isiOSAppOnMac = onMac;
        UIDevice::setProfile(p);
    }
};

TEST_F(DeviceTest, IdentifierTable) {
    struct Case {
        const char* machine;
        bool onMac;
        UIUserInterfaceIdiom idiom;
        MQDeviceModelType model;
        bool macro;
    };
    using M = MQDeviceModelType;
    // Identifier numbers are not model numbers: iPhone14,2 is an iPhone 13 Pro and iPhone14,7 an
    // iPhone 14. The idiom comes from the prefix, which is case-sensitive, so an unknown
    // iPhone16,1 is still a phone while iphone14,2 has no idiom. On a Mac the model is still
    // recognised, but the idiom is Mac and the close-up lens is ruled out.
    const Case cases[] = {
        {"iPhone14,2", false, UIUserInterfaceIdiomPhone, M::iPhone13Pro, true},
        {"iPhone14,3", false, UIUserInterfaceIdiomPhone, M::iPhone13ProMax, true},
        {"iPhone14,7", false, UIUserInterfaceIdiomPhone, M::iPhone14, false},
        {"iPhone14,8", false, UIUserInterfaceIdiomPhone, M::iPhone14Plus, false},
        {"iPhone15,3", false, UIUserInterfaceIdiomPhone, M::iPhone14ProMax, true},
        {"iPhone11,2", false, UIUserInterfaceIdiomPhone, M::iPhoneXS, false},
        {"iPhone9,3", false, UIUserInterfaceIdiomPhone, M::iPhone7, false},
        // Unknown phones are not assumed to have a close-up lens.
        {"iPhone16,1", false, UIUserInterfaceIdiomPhone, M::unknown, false},
        {"iPad13,4", false, UIUserInterfaceIdiomPad, M::unknown, false},
        {"arm64", false, UIUserInterfaceIdiomUnspecified, M::unknown, false},
        {"x86_64", false, UIUserInterfaceIdiomUnspecified, M::unknown, false},
        {"iphone14,2", false, UIUserInterfaceIdiomUnspecified, M::unknown, false},
        {"iPhone14,2", true, UIUserInterfaceIdiomMac, M::iPhone13Pro, false},
    };
    for (const Case& c : cases) {
        pretend(c.machine, c.onMac);
        EXPECT_EQ(MQDeviceHelper::getCurrentDeviceIdentifier(), c.machine);
        EXPECT_EQ(MQUIDevice::modelCode(), c.machine);
        EXPECT_EQ(MQDeviceHelper::deviceType(), c.idiom) << c.machine;
        EXPECT_EQ(MQDeviceHelper::getDeviceType(), c.model) << c.machine;
        EXPECT_EQ(MQDeviceHelper::supportsMacro(), c.macro) << c.machine;
        // Both lens questions are held to the same column, so a device added to one list has to be
        // added to the other.
        EXPECT_EQ(MQDeviceHelper::supports2XSmartZoomUsingWideLens(), c.macro) << c.machine;
    }
}

class TextTest : public CommonUITest {};

// Seconds are rounded to a whole number before being split, so 59.6 becomes 60 and shows 1:00, not
// 0:60. Ties go to the even number: 1.5 and 2.5 both give 0:02. Anything but exactly zero shows at
// least one second, including 0.4 and -3. Hours appear from 3600 on, with minutes then padded:
// 3725 = 3600 + 2 × 60 + 5 gives 1:02:05.
TEST_F(TextTest, DurationTable) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},         {0.4, "0:01"},     {1, "0:01"},       {-3, "0:01"},        {1.5, "0:02"},
        {2.5, "0:02"},       {5, "0:05"},       {30, "0:30"},      {59, "0:59"},        {59.6, "1:00"},
        {60, "1:00"},        {65, "1:05"},      {599, "9:59"},     {600, "10:00"},      {3599, "59:59"},
        {3599.7, "1:00:00"}, {3600, "1:00:00"}, {3725, "1:02:05"}, {36000, "10:00:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(MQTimeHelper::getDisplayableTime(seconds), text) << seconds;
    // The input is in nanoseconds, so it is divided by 10^9.
    EXPECT_DOUBLE_EQ(MQTimeHelper::getSeconds(1'500'000'000), 1.5);
}

// Values above 999 matter if the number passes through formatted text, where a grouping comma as
// in 1,234.6 could cut it short when read back. The tie 2.5 goes to 2 under HalfEven, and infinity
// comes through unchanged.
TEST_F(TextTest, RoundingReadsBackLargeValuesToo) {
    using R = NSNumberFormatterRoundingMode;
    EXPECT_DOUBLE_EQ(MQDouble::roundUpto(3.14159, 2, R::HalfEven), 3.14);
    EXPECT_DOUBLE_EQ(MQDouble::roundUpto(2.5, 0, R::HalfEven), 2);
    EXPECT_DOUBLE_EQ(MQDouble::roundUpto(1234.567, 1, R::HalfEven), 1234.6);
    EXPECT_DOUBLE_EQ(MQDouble::roundUpto(-98765.4321, 2, R::HalfUp), -98765.43);
    EXPECT_TRUE(std::isinf(MQDouble::roundUpto(std::numeric_limits<double>::infinity(), 2, R::HalfEven)));
    EXPECT_TRUE(MQMathHelper::isWholeNumber(3));
    EXPECT_TRUE(MQMathHelper::isWholeNumber(-2));
    EXPECT_FALSE(MQMathHelper::isWholeNumber(2.5));
    // NaN needs its own check because it compares unequal even to itself.
    EXPECT_FALSE(MQMathHelper::isWholeNumber(std::numeric_limits<double>::quiet_NaN()));
}

// The results fit splitting at the dots, dropping empty pieces, then removing the last piece:
// a..b.c gives a, b, c and so a.b. Names left with fewer than two pieces, such as .hidden and
// photo., have no extension to remove and give an empty optional, not the name itself.
TEST_F(TextTest, FileNamesWithoutExtension) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"photo.jpg", "photo"},    {"my.photo.jpg", "my.photo"}, {"a..b.c", "a.b"},  {"photo", std::nullopt},
        {".hidden", std::nullopt}, {"photo.", std::nullopt},     {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(MQStringHelper::fileNameWithoutExtension(name), expected) << name;
}

// Spacing is added after a character, so the last one gets none, which keeps the text from gaining
// a gap at its end. A single letter therefore has no kern at all.
TEST_F(TextTest, AttributedStrings) {
    auto two = MQString::attributedStringWithLetterSpacing("AB", 1.4);
    EXPECT_EQ(two->attributesAtIndex(0).kern, 1.4);
    EXPECT_FALSE(two->attributesAtIndex(1).kern);
    EXPECT_FALSE(MQString::attributedStringWithLetterSpacing("A", 1.4)->attributesAtIndex(0).kern);
    EXPECT_EQ(MQString::attributedStringWithLetterSpacing("", 1.4)->length(), 0u);
    // The emoji takes two UTF-16 units, so leaving out just one unit at the end would still put a
    // kern on its first half, at index 1.
    auto emoji = MQString::attributedStringWithLetterSpacing("a\xF0\x9F\x98\x80", 2);  // a + one astral emoji
    EXPECT_EQ(emoji->attributesAtIndex(0).kern, 2.0);
    EXPECT_FALSE(emoji->attributesAtIndex(1).kern) << "the whole last character is left out";

    auto lines = MQString::attributedString("Hello\nWorld", 22, std::nullopt);
    // Index 7 is the o in World, past the line break at index 5, so this shows that the paragraph
    // style reaches the second line too.
    auto style = lines->attributesAtIndex(7).paragraphStyle;
    ASSERT_TRUE(style);
    EXPECT_EQ(style->minimumLineHeight, 22);
    EXPECT_EQ(style->alignment, NSTextAlignmentNatural);
}

TEST_F(TextTest, NumbersDatesAndLookups) {
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(MQStringHelper::separatorString(Plist(1234567)), "1,234,567");
    // 731340000 s after the start of 2001 is 8464 days and 14 hours, which is 5 March 2024 at
    // 14:00 UTC.
    const NSDate from = NSDate::dateWithTimeIntervalSinceReferenceDate(731340000.0);
    const NSDate to = from.dateByAddingTimeInterval(150);
    // Only whole units count, so 150 s is 2 minutes and not 2.5. Swapping the dates flips the
    // sign, and a unit the helper doesn't handle, here Month, gives an empty result and not 0.
    EXPECT_EQ(MQDateHelper::calculateDateDifference(from, to, NSCalendarUnit::Minute), 2);
    EXPECT_EQ(MQDateHelper::calculateDateDifference(from, to, NSCalendarUnit::Second), 150);
    EXPECT_EQ(MQDateHelper::calculateDateDifference(to, from, NSCalendarUnit::Second), -150);
    EXPECT_FALSE(MQDateHelper::calculateDateDifference(from, to, NSCalendarUnit::Month));
    EXPECT_EQ(MQDateHelper::readableDate(from), "Mar 5, 2024");

    auto bundle = MarlquinCommonUIHub::bundle();
    // A key with no translation comes back as its own text, so a lookup never yields an empty
    // label here.
    EXPECT_EQ(MQString::localized("No_Such_Key", bundle), "No_Such_Key");
    EXPECT_EQ(MQString::localizedForFormat("Export_Setting_Image_Size_Info", bundle, {640, 480}),
              "The exported image will be 640 × 480 pixels.");
    // A key whose text does not fit the arguments comes back as it stands.
    EXPECT_EQ(MQString::localizedForFormat("Export_Setting_Image_Size_Info", bundle, {"a"}),
              "The exported image will be %d × %d pixels.");
}

TEST_F(TextTest, OpeningURLsTheApplicationCannotOpenStaysSilent) {
    auto* app = UIApplication::sharedApplication();
    // The shared application keeps its list of opened URLs, so the count before the call is the
    // baseline for showing that nothing was added.
    const size_t before = app->openedURLs().size();
    bool called = false;
    MQURLHelper::openURL(NSURL::URLWithString("itms-apps://apps.marlquin.example/app/id1"),
                         [&](bool) { called = true; });
    EXPECT_FALSE(called) << "the completion is never called";
    EXPECT_EQ(app->openedURLs().size(), before);
    MQURLHelper::openURL(NSURL::URLWithString(UIApplicationOpenSettingsURLString), [&](bool) { called = true; });
    // The run loop is stepped before the completion is checked, so the test does not require it to
    // be called inside openURL itself.
    run(0.1);
    EXPECT_TRUE(called);
    EXPECT_EQ(app->openedURLs().back(), UIApplicationOpenSettingsURLString);
}

}  // namespace
