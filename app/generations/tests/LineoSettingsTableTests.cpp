// The key tables of the version-1 and version-2 styles, through the one reader both share.

#include "MQLineoSettingsV1.h"
#include "MQLineoSettingsV2.h"

#include "LineoStyleBundle.h"

#include <cstring>
#include <string>

namespace {

template <class S>
class SettingsTable : public LineoStyleBundle {};
using Versions = testing::Types<MQLineoSettingsV1, MQLineoSettingsV2>;
TYPED_TEST_SUITE(SettingsTable, Versions);

}  // namespace

TYPED_TEST(SettingsTable, EveryKeyHasAMeaningAndItsDefaultInItsRange) {
    const auto keys = TypeParam::keys();
    ASSERT_EQ(TypeParam::keyNames().size(), keys.size());
    const Plist defaults = TypeParam().toDictionary();
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto& key = keys[i];
        EXPECT_EQ(TypeParam::keyNames()[i], key.name);
        EXPECT_GT(std::strlen(key.meaning), 0u) << key.name;
        double lo = -1, hi = -1;
        EXPECT_EQ(TypeParam::validRange(key.name, lo, hi), key.hasRange) << key.name;
        if (!key.hasRange) {
            EXPECT_EQ(lo, 0.0);
            EXPECT_EQ(hi, 0.0);
            continue;
        }
        EXPECT_LT(lo, hi) << key.name;
        const Plist* value = defaults.objectForKey(key.name);
        ASSERT_NE(value, nullptr) << key.name;
        EXPECT_GE(value->doubleValue(), lo) << key.name;
        EXPECT_LE(value->doubleValue(), hi) << key.name;
    }
}

// Each numeric key gets a value of its own; what is read is what is written back, so no
// row reads into or writes from another key's property. Values past either end are
// clamped to that end and logged.
TYPED_TEST(SettingsTable, EachRowReadsAndWritesItsOwnKeyAndClampsIntoItsRange) {
    const auto keys = TypeParam::keys();
    Plist inside = TypeParam().toDictionary(), above = Plist::dictionary(), below = Plist::dictionary();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i].hasRange) continue;
        const double span = keys[i].hi - keys[i].lo;
        inside.setObject(Plist(keys[i].lo + span * double(i + 1) / 128), keys[i].name);
        above.setObject(Plist(keys[i].hi + span + 1), keys[i].name);
        below.setObject(Plist(keys[i].lo - span - 1), keys[i].name);
    }
    TypeParam s;
    s.fromDictionary(inside);
    const Plist written = s.toDictionary();
    for (const auto& key : keys) {
        if (!key.hasRange) continue;
        EXPECT_EQ(written.objectForKey(key.name)->floatValue(), inside.objectForKey(key.name)->floatValue())
            << key.name;
    }
    for (const auto& [dictionary, end] : {std::pair{&above, true}, std::pair{&below, false}}) {
        testing::internal::CaptureStderr();
        s.fromDictionary(*dictionary, "far.plist");
        const std::string log = testing::internal::GetCapturedStderr();
        const Plist clamped = s.toDictionary();
        for (const auto& key : keys) {
            if (!key.hasRange) continue;
            EXPECT_EQ(clamped.objectForKey(key.name)->doubleValue(), end ? key.hi : key.lo) << key.name;
            EXPECT_NE(log.find(std::string("far.plist: ") + key.name + " = "), std::string::npos) << key.name;
        }
    }
}
