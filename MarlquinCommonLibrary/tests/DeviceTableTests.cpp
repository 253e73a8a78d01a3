/*
 * Checks how a model identifier turns into a device name and into answers about generation, memory
 * and processor, and how screen facts turn into answers about notch and pixel density. The code
 * under test takes no device argument but reads one current profile shared by the whole process.
 * Each test therefore sets the profile first and asks afterwards. The fixture saves the profile
 * before a test and puts it back after it, so no faked device leaks into other tests.
 */
#include "MarlquinDeviceAndSystem.h"

#include <gtest/gtest.h>

namespace {

class DeviceTable : public ::testing::Test {
protected:
    void SetUp() override { saved_ = MarlquinDeviceProfile::current(); }
    // TearDown also runs after a failed assertion, so the saved profile is restored in that case
    // too.
    void TearDown() override { MarlquinDeviceProfile::setCurrent(saved_); }
    MarlquinDeviceProfile saved_;
};

TEST_F(DeviceTable, IdentifierToName) {
    // An identifier without a table entry comes back unchanged as the name, as with "iPhone13,2",
    // "iPhone10,6" and "iPod7,2". Similar identifiers can differ: "iPad2,1" and "iPad2,5" are
    // separate models.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"iPhone9,3", "iPhone 7"},    {"iPad2,1", "iPad 2"},        {"iPad2,5", "iPad Mini"},
        {"iPhone1,2", "iPhone 3G"},   {"iPhone1,1", "iPhone 1G"},   {"iPhone13,2", "iPhone13,2"},
        {"iPhone10,6", "iPhone10,6"}, {"x86_64", "Simulator"},      {"iPad6,11", "iPad 5"},
        {"iPad4,6", "iPad Mini 2"},   {"iPod7,1", "iPod Touch 6G"}, {"iPod7,2", "iPod7,2"},
    };
    for (const auto& [id, name] : cases) {
        MarlquinDeviceProfile::setModelIdentifier(id);
        EXPECT_EQ(MarlquinDeviceAndSystem::platform(), id);
        EXPECT_EQ(MarlquinDeviceAndSystem::platformString(), name) << id;
    }
}

TEST_F(DeviceTable, TierPredicates) {
    using D = MarlquinDeviceAndSystem;
    // The predicates are static functions without arguments, so a plain function pointer can hold
    // them. The text in what names the failing comparison.
    struct Case {
        const char* id;
        bool (*predicate)();
        bool expected;
        const char* what;
    };
    // Many rows sit on a border, where an off-by-one in the order would show. A device is not
    // below its own tier, so the 3GS is not less than 3GS. Memory is ordered apart from
    // generation: "iPhone9,1" and "iPhone9,2" differ at 3 GB, and "iPhone8,4" has at least 2 GB
    // but less than 3.
    const std::vector<Case> cases = {
        {"iPad6,11", D::iDeviceIsLessThan7, true, "iPad 5 < 7"},
        {"iPad6,11", D::iDeviceIsLessThan6S, false, "iPad 5 < 6S"},
        {"iPhone8,4", D::iDeviceIsLessThan7, true, "SE < 7"},
        {"iPhone8,4", D::iDeviceHasLessThan3GB_RAM, true, "SE < 3GB"},
        {"iPhone8,4", D::iDeviceHasLessThan4GB_RAM, true, "SE < 4GB"},
        {"iPhone8,4", D::iDeviceHasLessThan2GB_RAM, false, "SE < 2GB"},
        {"iPhone8,4", D::iDeviceHasLessThanA10Processor, true, "SE < A10"},
        {"iPhone6,1", D::iDeviceIsLessThan6, true, "5s < 6"},
        {"iPhone6,1", D::iDeviceHasAtLeast2GB_RAM, false, "5s >= 2GB"},
        {"iPhone11,8", D::iDeviceHasTallDisplay, true, "XR tall"},
        {"iPhone11,8", D::iDeviceIsLessThan8, false, "XR < 8"},
        {"iPhone11,8", D::iDeviceHasLessThanA13Processor, true, "XR < A13"},
        {"iPhone2,1", D::iDeviceIsLessThan4, true, "3GS < 4"},
        {"iPhone2,1", D::iDeviceIsLessThan3GS, false, "3GS < 3GS"},
        {"iPhone3,1", D::iDeviceHasLessThanA5Processor, true, "4 < A5"},
        {"iPhone4,1", D::iDeviceHasLessThanA5Processor, false, "4S < A5"},
        {"iPhone4,1", D::iDeviceHasAtleastA5Processor, true, "4S >= A5"},
        {"iPhone4,1", D::iDeviceIsLessThan5, true, "4S < 5"},
        {"iPhone4,1", D::iDeviceHasLessThan1GB_RAM, true, "4S < 1GB"},
        {"iPad7,5", D::iDeviceHasLessThanA11Processor, true, "iPad 6 < A11"},
        {"iPhone10,3", D::iDeviceHasLessThanA12Processor, true, "X < A12"},
        {"iPhone10,3", D::iDeviceHasTallDisplay, true, "X tall"},
        {"iPhone10,1", D::iDeviceHasTallDisplay, false, "8 tall"},
        {"iPhone9,1", D::iDeviceHasAtLeast3GB_RAM, false, "7 >= 3GB"},
        {"iPhone9,2", D::iDeviceHasAtLeast3GB_RAM, true, "7+ >= 3GB"},
    };
    for (const auto& c : cases) {
        MarlquinDeviceProfile::setModelIdentifier(c.id);
        EXPECT_EQ(c.predicate(), c.expected) << c.what << " (" << c.id << ")";
    }
}

TEST_F(DeviceTable, UnknownIdentifierIsTheTopTier) {
    using D = MarlquinDeviceAndSystem;
    // This identifier has no table entry, so each "less than" question here is answered no and "at
    // least" yes. Its listed sibling "iPhone10,3" does count as below A12. New models are thus
    // treated as the most capable until they are added.
    MarlquinDeviceProfile::setModelIdentifier("iPhone10,6");
    for (auto predicate :
         {D::iDeviceIsLessThan3GS, D::iDeviceIsLessThan5, D::iDeviceIsLessThan8, D::iDeviceHasLessThan512RAM,
          D::iDeviceHasLessThan4GB_RAM, D::iDeviceHasLessThanA13Processor})
        EXPECT_FALSE(predicate());
    EXPECT_TRUE(D::iDeviceHasAtLeast4GB_RAM());
}

TEST_F(DeviceTable, ScreenTests) {
    MarlquinDeviceProfile p;
    p.modelIdentifier = "iPad8,1";
    p.padIdiom = true;
    p.windowTopSafeAreaInset = 44;
    p.screenScale = 1;
    MarlquinDeviceProfile::setCurrent(p);
    // A pad never counts as having a notch here, even with insets of 44 and 60.
    EXPECT_FALSE(MarlquinDeviceAndSystem::deviceHasNotchDisplay());
    EXPECT_FALSE(MarlquinDeviceAndSystem::viewHasNotchDisplay(60));
    EXPECT_FALSE(MarlquinDeviceAndSystem::iDeviceHasRetinaDisplay());
    // The identifier stays "iPad8,1" while the answers change, so the idiom is taken from this
    // flag and not from the identifier.
    p.padIdiom = false;
    p.screenScale = 3;
    MarlquinDeviceProfile::setCurrent(p);
    EXPECT_TRUE(MarlquinDeviceAndSystem::deviceHasNotchDisplay());
    // The inset must be greater than 20: 21 counts as a notch, 20 does not.
    EXPECT_TRUE(MarlquinDeviceAndSystem::viewHasNotchDisplay(21));
    EXPECT_FALSE(MarlquinDeviceAndSystem::viewHasNotchDisplay(20));
    EXPECT_TRUE(MarlquinDeviceAndSystem::iDeviceHasRetinaDisplay());
}

}  // namespace
