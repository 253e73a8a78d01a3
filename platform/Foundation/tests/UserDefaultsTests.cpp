/*
 * Checks preferences kept in a property list file, and a key-value store that also takes changes
 * from outside. Each test works in its own temporary folder, and persistence is proved by opening
 * a second instance on the same folder. The shared instances are pointed at that folder through
 * their reset functions before use, and notifications are counted through observers on the default
 * center.
 */
#include "TempDir.h"

#include <Foundation/NSNotificationCenter.h>
#include <Foundation/NSUserDefaults.h>

#include <gtest/gtest.h>

namespace {

TEST(UserDefaults, StoredValuesSurviveANewInstanceAndRegisteredOnesNeverPersist) {
    TempDir tmp;
    {
        NSUserDefaults defaults(tmp.str(), "Wemble");
        EXPECT_EQ(defaults.integerForKey("imageFormat"), 0);  // absent before registration
        EXPECT_FALSE(defaults.boolForKey("isHEICSupported"));
        defaults.registerDefaults(Plist::dictionary(
            {{"imageFormat", Plist(1)}, {"isHEICSupported", Plist(true)}, {"videoResolution", Plist(1080)}}));
        EXPECT_EQ(defaults.integerForKey("imageFormat"), 1);
        // A stored value wins over the registered 1, and being stored it is also the one the
        // second instance finds.
        defaults.setInteger(2, "imageFormat");
        defaults.setFloat(0.1f, "f");
        defaults.setObject("YES", "s");
        defaults.setObject(Plist::array({Plist("a")}), "order");
        defaults.setBool(true, "gone");
        defaults.removeObjectForKey("gone");
        EXPECT_TRUE(defaults.synchronize());
    }
    NSUserDefaults again(tmp.str(), "Wemble");
    EXPECT_EQ(again.integerForKey("imageFormat"), 2);
    EXPECT_EQ(again.floatForKey("f"), 0.1f);
    // Values are converted on reading: the string YES counts as true, and the integer 2 reads as
    // the string "2" below. Containers are not converted, so asking for the array as a dictionary
    // gives null.
    EXPECT_TRUE(again.boolForKey("s"));
    EXPECT_EQ(again.stringForKey("imageFormat"), "2");
    EXPECT_EQ(again.arrayForKey("order").count(), 1u);
    EXPECT_TRUE(again.dictionaryForKey("order").isNull());
    EXPECT_TRUE(again.objectForKey("gone").isNull());
    EXPECT_TRUE(again.objectForKey("videoResolution").isNull());  // registration is per instance, never stored
    auto file = Plist::contentsOfFile(tmp / "Wemble.plist");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->objectForKey("isHEICSupported"), nullptr);
    // The four are imageFormat, f, s and order; the removed key and the two that were only
    // registered leave no trace in the file.
    EXPECT_EQ(file->count(), 4u);
}

TEST(UserDefaults, CorruptFileStartsEmptyAndUnwritableFolderReportsFailure) {
    TempDir tmp;
    tmp.write("Wemble.plist", "bplist00 garbage");
    NSUserDefaults defaults(tmp.str(), "Wemble");
    // An unreadable file must not leave a null domain behind: callers get an empty dictionary.
    EXPECT_TRUE(defaults.persistentDomain().isDictionary());
    EXPECT_EQ(defaults.persistentDomain().count(), 0u);
    tmp.write("file", "x");
    NSUserDefaults blocked(tmp / "file", "Wemble");  // its folder is a file: cannot be written
    blocked.setInteger(3, "k");
    // The value stays readable in memory although it cannot be saved; only synchronize() reports
    // the failure.
    EXPECT_EQ(blocked.integerForKey("k"), 3);
    EXPECT_FALSE(blocked.synchronize());
    // A suite name becomes part of a file name, so one that would lead out of the folder is
    // refused with a null pointer.
    EXPECT_EQ(NSUserDefaults::initWithSuiteName("../x", tmp.str()), nullptr);
}

TEST(UserDefaults, StandardDefaultsFollowTheTestFolderAndPostChanges) {
    TempDir tmp;
    NSUserDefaults& standard = NSUserDefaults::standardUserDefaults();
    NSUserDefaults::resetStandardForTesting(tmp.str());
    // The reset changes the shared object in place, so references taken earlier, like the one
    // above, stay valid.
    EXPECT_EQ(&standard, &NSUserDefaults::standardUserDefaults());
    int changes = 0;
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        NSUserDefaultsDidChangeNotification, &standard, [&](const NSNotification&) { ++changes; });
    standard.setBool(true, "SoundTogglKey");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(standard.filePath(), tmp / "Wemble.plist");
    // No synchronize() call comes before this, so the setter alone must have brought the value to
    // disk.
    EXPECT_TRUE(NSUserDefaults(tmp.str(), "Wemble").boolForKey("SoundTogglKey"));
}

}  // namespace

#include <Foundation/NSUbiquitousKeyValueStore.h>

namespace {

TEST(UbiquitousStore, KeepsValuesLocallyAndAnnouncesOnlyExternalChanges) {
    TempDir tmp;
    NSUbiquitousKeyValueStore::resetDefaultStoreForTesting(tmp.str());
    auto& store = NSUbiquitousKeyValueStore::defaultStore();
    std::vector<Plist> received;
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        NSUbiquitousKeyValueStoreDidChangeExternallyNotification, &store,
        [&](const NSNotification& n) { received.push_back(n.userInfo); });
    // With no sender given, this observer hears every sender, so the test fails if the store
    // reports its changes as a defaults change.
    auto anyDefaults = NSNotificationCenter::defaultCenter().addObserverForName(
        NSUserDefaultsDidChangeNotification, nullptr, [&](const NSNotification&) { ADD_FAILURE(); });
    store.setObject(Plist(5), "score");
    EXPECT_TRUE(received.empty());
    // Only this path announces anything; the local write above must stay silent. The key with a
    // null value is still listed among the changed ones, in the order given.
    store.simulateExternalChange(NSUbiquitousKeyValueStoreServerChange,
                                 Plist::dictionary({{"score", Plist(9)}, {"gone", Plist()}}));
    // Stops the test here if nothing arrived, since the next lines index the first element.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0][NSUbiquitousKeyValueStoreChangeReasonKey].integerValue(), 0);
    EXPECT_EQ(received[0][NSUbiquitousKeyValueStoreChangedKeysKey], Plist::array({Plist("score"), Plist("gone")}));
    EXPECT_EQ(store.longLongForKey("score"), 9);
    // A second store on the same folder sees 9 and not the local 5, so external changes are saved
    // too.
    EXPECT_EQ(NSUbiquitousKeyValueStore(tmp.str()).longLongForKey("score"), 9);  // persisted
}

}  // namespace
