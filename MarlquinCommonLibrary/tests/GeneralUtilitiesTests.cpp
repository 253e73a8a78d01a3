/*
 * Checks a shared utility layer with GoogleTest: time-stamped file names, calls bound to converted
 * arguments, orientation tables, plist serialization, preferences and delimited-text tables. Most
 * expected values are written out by hand, so the tests also record edge cases such as fallbacks
 * and rejected input. The preferences, the class registry and the process clock are reached
 * through static functions and outlive a single test, so the tests that change them put them back
 * at the end. File-based tests work inside a TempDir, whose folder vanishes when it goes out of
 * scope.
 */
#include "MQDataTable.h"
#include "MQOrientationUtility.h"
#include "MQSerialization.h"
#include "MarlquinPreferences.h"
#include "MarlquinUtilities.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;

// The process id keeps parallel test processes apart and the counter keeps folders within one
// process apart. Paths built from it are valid only while the object lives, because the destructor
// removes the whole tree.
struct TempDir {
    fs::path path;
    TempDir() {
        path =
            fs::temp_directory_path() / ("mcl-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    static int& counter() {
        static int n = 0;
        return n;
    }
};

TEST(Utilities, FileNameAndSubsets) {
    const std::string name = MarlquinUtilities::generateFileName();
    // The pattern is anchored only at its end, so a name with a prefix before the stamp would
    // match too.
    EXPECT_TRUE(std::regex_search(name, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}$)"))) << name;
    EXPECT_EQ(name.find(':'), std::string::npos);
    EXPECT_NE(name.front(), ' ') << "no display name here: the stamp alone";
    // A moment of its own, in local time: a second before the next minute stays in its minute.
    std::tm moment{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 31 January 2024. With tm_isdst at -1,
    // mktime works out daylight saving itself.
    moment.tm_year = 2024 - 1900, moment.tm_mon = 0, moment.tm_mday = 31;
    moment.tm_hour = 9, moment.tm_min = 12, moment.tm_sec = 27, moment.tm_isdst = -1;
    // The extra 0.9 shows that fractions are dropped: 27.9 seconds must print as 27, where
    // rounding would give 28.
    const double pressed = double(std::mktime(&moment)) + 0.9;
    EXPECT_EQ(MarlquinUtilities::generateFileNameAt(pressed), "2024-01-31 09-12-27");

    const Plist empty = Plist::dictionary();
    const Plist a1 = Plist::dictionary({{"a", 1}});
    const Plist a2 = Plist::dictionary({{"a", 2}});
    const Plist a1b2 = Plist::dictionary({{"a", 1}, {"b", 2}});
    // The first argument is the candidate subset: its pairs must be in the second with equal
    // values. Sharing the key is not enough, so {a: 1} against {a: 2} fails, while an empty
    // dictionary fits in {a: 1}.
    EXPECT_TRUE(MarlquinUtilities::dictionary(empty, a1));
    EXPECT_TRUE(MarlquinUtilities::dictionary(a1, a1b2));
    EXPECT_FALSE(MarlquinUtilities::dictionary(a1, a2));
    EXPECT_FALSE(MarlquinUtilities::dictionary(a1, empty));
}

TEST(Utilities, InvocationsConvertOrRaise) {
    double seenD = 0;
    int64_t seenQ = 0;
    bool seenB = false;
    std::string seenS;
    // The locals are captured by reference, so the built call must run before they go out of
    // scope.
    auto call = MarlquinUtilities::createMultiParamInvocationWithTarget(
        std::function<void(double, int64_t, bool, std::string)>([&](double d, int64_t q, bool b, std::string s) {
            seenD = d;
            seenQ = q;
            seenB = b;
            seenS = s;
        }),
        {2.5, 7, true, "x"});
    EXPECT_EQ(seenD, 0);  // built, not invoked
    call();
    EXPECT_EQ(seenD, 2.5);
    EXPECT_EQ(seenQ, 7);
    EXPECT_TRUE(seenB);
    EXPECT_EQ(seenS, "x");

    // True only for an NSException with this exact name; no throw, or another name, gives false.
    const auto raises = [](auto&& make) {
        try {
            make();
        } catch (const NSException& e) {
            return e.name() == "Missing conversion";
        }
        return false;
    };
    // The result is never called, so the exception must come from building it. The value 3 would
    // fit an int16_t; it is the parameter type that has no conversion.
    EXPECT_TRUE(raises([] {
        MarlquinUtilities::createMultiParamInvocationWithTarget(std::function<void(int16_t)>([](int16_t) {}),
                                                                {Plist(3)});
    }));
    EXPECT_TRUE(raises([] {
        MarlquinUtilities::createMultiParamInvocationWithTarget(std::function<void(double)>([](double) {}),
                                                                {Plist("no")});
    }));
    // One argument for two parameters raises under the same name as a failed conversion.
    EXPECT_TRUE(raises([] {
        MarlquinUtilities::createMultiParamInvocationWithTarget(
            std::function<void(double, double)>([](double, double) {}), {1.0});
    }));
}

TEST(Utilities, DeleteContentsKeepsTheFolder) {
    TempDir dir;
    // A nested file and a top-level one make the deletion handle both subfolders and plain files.
    fs::create_directories(dir.path / "a" / "b");
    std::ofstream(dir.path / "a" / "b" / "f.txt") << "x";
    std::ofstream(dir.path / "g.txt") << "y";
    MarlquinUtilities::deleteContentsOfDirectory(dir.path.string());
    EXPECT_TRUE(fs::exists(dir.path));
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(Orientation, TablesAndMeaningfulChanges) {
    using O = MQOrientationUtility;
    // Each pair is checked in both directions, so the two tables must be exact inverses: image 3
    // gives property 6, and property 6 gives image 3.
    for (auto [image, property] : {std::pair{0, 1}, {1, 3}, {2, 8}, {3, 6}, {4, 2}, {5, 4}, {6, 5}, {7, 7}}) {
        EXPECT_EQ(O::CGImagePropertyOrientationForUIImageOrientation(image), property);
        EXPECT_EQ(O::UIImageOrientationForCGImagePropertyOrientation(property), image);
    }
    // Properties run from 1 to 8, so 0 and 9 lie just outside and fall back to image 0. The
    // unknown image 99 falls back to property 1, the partner of image 0.
    EXPECT_EQ(O::UIImageOrientationForCGImagePropertyOrientation(0), 0);
    EXPECT_EQ(O::UIImageOrientationForCGImagePropertyOrientation(9), 0);
    EXPECT_EQ(O::CGImagePropertyOrientationForUIImageOrientation(99), 1);
    EXPECT_EQ(O::UIInterfaceOrientationForUIDeviceOrientation(3), 4);
    EXPECT_EQ(O::UIInterfaceOrientationForUIDeviceOrientation(5), 0);
    // Device orientation 5 has no answer of its own here, so the second argument comes back as the
    // fallback.
    EXPECT_EQ(O::CGImagePropertyOrientationForUIDeviceOrientation(5, 6), 6);
    EXPECT_EQ(O::CGImagePropertyOrientationForUIInterfaceOrientation(3), 6);

    const CGAffineTransform t = O::transformForOrientation(1, true);
    // Mirrored vertically, then rotated by -90 degrees: (0, 1) → (0, -1) → (-1, 0).
    const CGPoint p = CGPointApplyAffineTransform(CGPointMake(0, 1), t);
    // A tolerance is needed because the sine and cosine of a quarter turn are not exact in
    // floating point.
    EXPECT_NEAR(p.x, -1, 1e-12);
    EXPECT_NEAR(p.y, 0, 1e-12);

    struct Run {
        std::vector<int64_t> orientations;
        std::vector<bool> meaningful;
    };
    // Orientations 5 and 6 are not meaningful, and neither is coming back from 5 to the
    // orientation held before it: 1, 5, 1 ends in false but 1, 5, 3 in true. A direct repeat, as
    // in 1, 1, still counts as meaningful.
    for (const Run& run : {Run{{1, 5, 1}, {true, false, false}}, Run{{1, 5, 3}, {true, false, true}},
                           Run{{1, 1, 6, 2}, {true, true, false, true}}}) {
        // The answer depends on earlier calls, so each run needs a fresh filter.
        MQOrientationUtility filter;
        std::vector<bool> got;
        for (int64_t o : run.orientations) got.push_back(filter.deviceOrientationChangeWasMeaningful(o));
        EXPECT_EQ(got, run.meaningful);
    }
}

// ---- serialization -------------------------------------------------------------------

class Swatch : public MQSerializable {
public:
    std::string serializableClassName() const override { return "Swatch"; }
    Plist toDictionary() const override {
        Plist d = Plist::dictionary({{"hue", hue}});
        // Stores the class name beside the data; a dictionary without it cannot be turned back
        // into an object.
        MQSerializableStoreClassInDictionary(*this, d);
        return d;
    }
    void fromDictionary(const Plist& d) override { hue = MQDictionaryObjectForKey(d, "hue", 0.0).doubleValue(); }
    double hue = 0;
};

TEST(Serialization, OnlyRegisteredClassesAreRebuilt) {
    Swatch s;
    s.hue = 0.25;
    const Plist dict = s.toDictionary();
    EXPECT_EQ(dict[kMQSerializableClassNameKey].stringValue(), "Swatch");
    EXPECT_EQ(MQSerializableRetrieveClassInstanceFromDictionary(dict), nullptr);  // not on the allow-list
    // The factory makes a Swatch with hue 0, so the 0.25 found below must have been read from the
    // dictionary.
    MQSerializableRegistry::registerClass("Swatch", [] { return std::make_shared<Swatch>(); });
    auto rebuilt = std::dynamic_pointer_cast<Swatch>(MQSerializableRetrieveClassInstanceFromDictionary(dict));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->hue, 0.25);
    EXPECT_EQ(MQSerializableRetrieveClassInstanceFromDictionary(Plist::dictionary({{"hue", 1}})), nullptr);
    EXPECT_EQ(MQSerializableRetrieveClassInstanceFromDictionary(
                  Plist::dictionary({{kMQSerializableClassNameKey, "std::filesystem"}})),
              nullptr);
    MQSerializableRegistry::unregisterClass("Swatch");
    auto roundTrip = plistFromString(s.toPlistString());
    ASSERT_TRUE(roundTrip.has_value());
    // Equality with dict means the class name survives the text form along with the hue.
    EXPECT_EQ(*roundTrip, dict);
    EXPECT_FALSE(plistFromString("not a plist").has_value());
}

TEST(Serialization, CollectionsAndBoxedValues) {
    const Plist dict = Plist::dictionary({{"n", 5}, {"a", Plist::array({1, 2})}});
    const auto plist = MQDictionaryToPlist(dict);
    ASSERT_TRUE(plist.has_value());
    // A number directly in a dictionary stays plain, while numbers inside an array are boxed as
    // small dictionaries. Strings in an array stay as they are.
    EXPECT_EQ((*plist)["n"], Plist(5));
    const Plist& a = (*plist)["a"];
    ASSERT_EQ(a.count(), 2u);
    for (const char* key : {"KEY_TYPE", "KEY_BYTES", "KEY_STRING"}) EXPECT_NE(a[0].objectForKey(key), nullptr) << key;
    EXPECT_EQ(MQBoxedValueFromDictionary(a[1]), Plist(2));

    const auto numbers = MQArrayToPlist(Plist::array({5}));
    ASSERT_TRUE(numbers && numbers->count() == 1);
    EXPECT_TRUE((*numbers)[0].isDictionary());
    const auto strings = MQArrayToPlist(Plist::array({"x"}));
    EXPECT_EQ((*strings)[0], Plist("x"));

    for (const Plist& v : {Plist(2.75), Plist(-3), Plist(true)})
        EXPECT_EQ(MQBoxedValueFromDictionary(MQBoxedValueToDictionary(v)), v);
    Plist broken = MQBoxedValueToDictionary(Plist(1));
    // Only the bytes are spoiled, so unboxing must give no value rather than fall back on the
    // other entries.
    broken.setObject("T!E=", "KEY_BYTES");
    EXPECT_FALSE(MQBoxedValueFromDictionary(broken).has_value());
}

TEST(Serialization, UUIDsRoundTripThroughTheirText) {
    const NSUUID uuid;
    const std::string text = MQUUIDToPlistString(uuid);
    EXPECT_EQ(text, uuid.UUIDString());
    const auto plist = MQUUIDToPlist(uuid);
    ASSERT_TRUE(plist);
    EXPECT_EQ(plist->stringValue(), text);
    const auto back = MQUUIDFromPlistString(plist->stringValue());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, uuid);
    EXPECT_FALSE(MQUUIDFromPlistString("not-a-uuid"));
    // Dropping one character leaves 35 of the 36, a near miss that must still be rejected.
    EXPECT_FALSE(MQUUIDFromPlistString(text.substr(1)));
}

TEST(Preferences, FileRoundTrip) {
    TempDir dir;
    // Starting empty also clears any remembered path, which the failing save below relies on.
    MarlquinPreferences::clearAllPreferences();
    MarlquinPreferences::setPreference(Plist(3), "count");
    // A failed read must leave the current preferences alone, so "count" is still there
    // afterwards.
    EXPECT_FALSE(MarlquinPreferences::readFromFile((dir.path / "missing.plist").string()));
    EXPECT_TRUE(MarlquinPreferences::preferenceHasKey("count"));
    EXPECT_FALSE(MarlquinPreferences::save());  // no remembered path yet

    const std::string first = (dir.path / "one.plist").string();
    ASSERT_TRUE(MarlquinPreferences::writeToFile(first));
    // Setting a null value removes the key. Memory now differs from the file, so the 3 seen after
    // restore must come from disk.
    MarlquinPreferences::setPreference(Plist(), "count");
    EXPECT_FALSE(MarlquinPreferences::preferenceHasKey("count"));
    ASSERT_TRUE(MarlquinPreferences::restore());
    EXPECT_EQ(MarlquinPreferences::preferenceForKey("count"), Plist(3));
    EXPECT_EQ(MarlquinPreferences::preferenceForKey(kMarlquinPreferencesLastFilePath), Plist(first));

    // This is a well-formed plist, but its top level is an array and preferences need a
    // dictionary.
    std::ofstream(dir.path / "array.plist") << Plist::array({1}).toXML();
    EXPECT_FALSE(MarlquinPreferences::readFromFile((dir.path / "array.plist").string()));
    MarlquinPreferences::clearAllPreferences();
}

TEST(DataTable, CommaTabAndQuotedText) {
    MQDataTable csv("name,age\nbob,42\n", 1);
    // The header is not counted, yet the text after the final newline forms an empty row: one data
    // row and one blank give 2.
    EXPECT_EQ(csv.rowCount(), 2u);
    EXPECT_EQ(csv.columnCount(), 2u);
    EXPECT_EQ(csv.valuesFromColumn(1), (std::vector<std::string>{"42", ""}));
    EXPECT_EQ(csv.dictionaryForRow(0)["age"], Plist("42"));
    EXPECT_TRUE(csv.dictionaryForRow(-1).isNull());

    MQDataTable quoted("\"name\",\"age\"\n\"bob\",\"42\"", 1);
    // rows() includes the header as row 0, whereas dictionaryForRow counts from the first data
    // row.
    EXPECT_EQ(quoted.rows()[1], (std::vector<std::string>{"bob", "42"}));
    EXPECT_EQ(quoted.rows()[0], (std::vector<std::string>{"name", "age"}));

    MQDataTable tsv("Name\tAge\nann\t7", 2);
    // Header lookup ignores case. A name that is not found gives the column count, here 2, while
    // -1 means there is no header row; callers must tell the two apart.
    EXPECT_EQ(tsv.headerColumnNamed("age"), 1);
    EXPECT_EQ(tsv.headerColumnNamed("height"), 2);
    tsv.setHasHeaderRow(false);
    EXPECT_EQ(tsv.headerColumnNamed("age"), -1);
    EXPECT_EQ(tsv.rowCount(), 2u);
    // Without a header there are no keys, so a valid row gives an empty dictionary, unlike the
    // null for row -1.
    EXPECT_EQ(tsv.dictionaryForRow(0), Plist::dictionary());
}

}  // namespace

#include <Dispatch/NSRunLoop.h>
#include <Foundation/ProcessClock.h>

namespace {

TEST(Utilities, DelayedBlocksRunOnTheCallersQueueWhenDue) {
    // Time now moves only when the test advances it, so no real waiting is needed.
    ProcessClock::useManualClock();
    int runs = 0;
    MarlquinUtilities::runBlock([&] { ++runs; }, 0);
    EXPECT_EQ(runs, 0);  // never at once, even without a delay
    // Adding 10 instead of 1 lets the total show which blocks have run.
    MarlquinUtilities::runBlock([&] { runs += 10; }, 2.0);
    auto loop = NSRunLoop::mainRunLoop();
    loop->runUntilIdle();
    EXPECT_EQ(runs, 1);
    loop->advanceClockAndRun(1.0);
    EXPECT_EQ(runs, 1);
    // 1.0 and 1.5 add up to 2.5 seconds, past the 2.0 delay, so the total goes from 1 to 11.
    loop->advanceClockAndRun(1.5);
    EXPECT_EQ(runs, 11);
    ProcessClock::useSystemClock();
}

}  // namespace

#include <Dispatch/Dispatch.h>

#include "../../platform/Foundation/tests/LocalHTTPServer.h"

namespace {

TEST(DataTable, LoadsFromAFileURLOnABackgroundQueue) {
    TempDir dir;
    std::ofstream(dir.path / "people.csv") << "name,age\nann,7\n";
    struct Result {
        std::shared_ptr<MQDataTable> table;
        std::string text;
        NSErrorPtr error;
    };
    // Turns the asynchronous load into a blocking one. The handler must run on another thread,
    // since this one is stuck in the wait, and its reference captures stay valid because the wait
    // ends only after the signal.
    const auto load = [](const NSURL& url) {
        Result result;
        auto done = dispatch_semaphore_create(0);
        MQDataTable::CSVDataTableWithSourceURL(
            url, [&](const NSURL&, std::shared_ptr<MQDataTable> table, const std::string& text, NSErrorPtr error) {
                // The result must be stored before signalling, or the waiting thread could return
                // it half written.
                result = {table, text, error};
                dispatch_semaphore_signal(done);
            });
        dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
        return result;
    };
    const Result ok = load(NSURL::fileURLWithPath((dir.path / "people.csv").string()));
    ASSERT_EQ(ok.error, nullptr);
    ASSERT_NE(ok.table, nullptr);
    EXPECT_EQ(ok.table->valuesFromColumn(0), (std::vector<std::string>{"ann", ""}));
    EXPECT_EQ(ok.text, "name,age\nann,7\n");

    const Result missing = load(NSURL::fileURLWithPath((dir.path / "none.csv").string()));
    EXPECT_NE(missing.error, nullptr);
    EXPECT_EQ(missing.table, nullptr);
    // An unsupported scheme is reported through the same handler as other failures, so the wait
    // still ends.
    const Result refused = load(NSURL::URLWithString("ftp://example.invalid/x.csv"));
    EXPECT_NE(refused.error, nullptr);

    // Over http, from a server on this machine only.
    LocalHTTPServer server;
    server.route("/people.csv", {200, "\"name\",\"age\"\n\"bob\",\"9\"", "", false});
    server.start();
    const Result web = load(NSURL::URLWithString(server.url("/people.csv")));
    ASSERT_EQ(web.error, nullptr);
    ASSERT_NE(web.table, nullptr);
    EXPECT_EQ(web.table->dictionaryForRow(0)["age"].stringValue(), "9");
    // No route exists for this path, so the load must give an error with no table and empty text.
    const Result absent = load(NSURL::URLWithString(server.url("/absent.csv")));
    ASSERT_NE(absent.error, nullptr);
    EXPECT_EQ(absent.table, nullptr);
    EXPECT_EQ(absent.text, "");
}

}  // namespace
