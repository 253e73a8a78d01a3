// Passwords in a real Secret Service (a private bus and keyring per test),
// and the cloud key-value store's change reports.

#include "CommonUITestSupport.h"
#include "MQCloudStorageManager.h"
#include "MQKeychainHelper.h"
#include "PrivateSecretService.h"

#include <Security/SecItem.h>

namespace {

using secret_service_testing::PrivateSession;

// Runs password storage against a private secret service and replays outside changes to the cloud
// key-value store. MQKeychainHelper answers failures with false or an empty value, while
// KeychainPasswordItem throws an error with a kind, and the tests check both views of the same
// failure. In the keychain tests the session must be created before the first keychain call and
// stay in scope until the last. The cloud tests need no session: they count the reports that reach
// a recording delegate.
class KeychainTest : public CommonUITest {};

TEST_F(KeychainTest, AddUpdateReadRemove) {
    PrivateSession session(true);
    if (!session.keyringReady()) GTEST_SKIP() << "no keyring daemon on this machine";
    EXPECT_FALSE(MQKeychainHelper::read("wemble.test", "ann"));
    EXPECT_TRUE(MQKeychainHelper::save("wemble.test", "ann", "first secret"));
    EXPECT_EQ(MQKeychainHelper::read("wemble.test", "ann"), "first secret");
    // Saving again under the same service and account replaces the password; it does not fail as a
    // duplicate.
    EXPECT_TRUE(MQKeychainHelper::save("wemble.test", "ann", "second secret"));
    EXPECT_EQ(MQKeychainHelper::read("wemble.test", "ann"), "second secret");
    EXPECT_FALSE(MQKeychainHelper::read("wemble.test", "bob"));
    MQKeychainHelper::remove("wemble.test", "ann");
    EXPECT_FALSE(MQKeychainHelper::read("wemble.test", "ann"));
    MQKeychainHelper::remove("wemble.test", "ann");  // harmless

    try {
        KeychainPasswordItem("wemble.test", "nobody").read();
        // Reached only if read() returns normally. Without it the catch block would be skipped and
        // the test would pass unnoticed.
        ADD_FAILURE() << "no item: noPassword expected";
    } catch (const KeychainPasswordItem::KeychainError& e) {
        EXPECT_EQ(e.kind(), KeychainPasswordItem::KeychainError::Kind::noPassword);
    }
}

TEST_F(KeychainTest, DataThatIsNotTextIsReportedAndNeverOverwritten) {
    PrivateSession session(true);
    if (!session.keyringReady()) GTEST_SKIP() << "no keyring daemon on this machine";
    Plist item = KeychainPasswordItem::makeQuery("wemble.test", std::string("raw"), std::nullopt);
    // 0xFF cannot occur in valid UTF-8, so these bytes can never be read as a password. They go in
    // through SecItemAdd because the item class saves text.
    item.setObject(NSData{0xFF, 0xFE, 0x00}, kSecValueData);
    ASSERT_EQ(SecItemAdd(item), errSecSuccess);
    KeychainPasswordItem raw("wemble.test", "raw");
    try {
        // Saving looks at the existing item first, and its unreadable contents raise the error
        // before anything is replaced.
        raw.save("text");
        ADD_FAILURE() << "unexpectedPasswordData expected";
    } catch (const KeychainPasswordItem::KeychainError& e) {
        EXPECT_EQ(e.kind(), KeychainPasswordItem::KeychainError::Kind::unexpectedPasswordData);
    }
    // The helper gives the same empty answer for unreadable data as for no item, so an empty read
    // does not prove that the account is unused.
    EXPECT_FALSE(MQKeychainHelper::read("wemble.test", "raw"));
    Plist back;
    Plist query = KeychainPasswordItem::makeQuery("wemble.test", std::string("raw"), std::nullopt);
    // Without this key the lookup would not return the stored bytes.
    query.setObject(true, kSecReturnData);
    ASSERT_EQ(SecItemCopyMatching(query, &back), errSecSuccess);
    EXPECT_EQ(back.data(), (NSData{0xFF, 0xFE, 0x00})) << "nothing was written";
}

TEST_F(KeychainTest, WithoutASecretServiceSavingReportsFailure) {
    PrivateSession session(false);  // a bus, but nobody serves secrets on it
    if (!session.busReady()) GTEST_SKIP() << "no dbus-daemon on this machine";
    EXPECT_FALSE(MQKeychainHelper::save("wemble.test", "ann", "secret"));
    EXPECT_FALSE(MQKeychainHelper::read("wemble.test", "ann"));
    try {
        KeychainPasswordItem("wemble.test", "ann").save("secret");
        ADD_FAILURE() << "unhandledError expected";
    } catch (const KeychainPasswordItem::KeychainError& e) {
        EXPECT_EQ(e.kind(), KeychainPasswordItem::KeychainError::Kind::unhandledError);
        // The error also carries the underlying status, which tells an absent service from other
        // unhandled failures.
        EXPECT_EQ(e.status(), errSecNotAvailable);
    }
}

class CloudRecorder : public MQCloudStoringManagerDelegate {
public:
    void cloudStoreDidChangeExternally(const std::vector<std::string>& keys) override { reports.push_back(keys); }
    std::vector<std::vector<std::string>> reports;
};

class CloudTest : public CommonUITest {};

TEST_F(CloudTest, OnlyServerAndInitialSyncChangesAreReported) {
    auto recorder = std::make_shared<CloudRecorder>();
    // Held by a unique_ptr so that the test can destroy the manager early and check that observing
    // ends with it.
    auto manager = std::make_unique<MQCloudStorageManager>();
    manager->setDelegate(recorder);
    manager->startObservering();
    auto& store = NSUbiquitousKeyValueStore::defaultStore();
    // Pairs each change reason with whether the delegate should hear of it.
    const std::pair<long, bool> reasons[] = {{NSUbiquitousKeyValueStoreServerChange, true},
                                             {NSUbiquitousKeyValueStoreInitialSyncChange, true},
                                             {NSUbiquitousKeyValueStoreQuotaViolationChange, false},
                                             {NSUbiquitousKeyValueStoreAccountChange, false}};
    size_t expected = 0;
    for (const auto& [reason, reported] : reasons) {
        store.simulateExternalChange(reason, Plist::dictionary({{"highScore", 42}}));
        if (reported) ++expected;
        // Checked after each change so that a failure names its reason. The expected count runs 1,
        // 2, 2, 2.
        EXPECT_EQ(recorder->reports.size(), expected) << "reason " << reason;
    }
    ASSERT_FALSE(recorder->reports.empty());
    EXPECT_EQ(recorder->reports.front(), std::vector<std::string>{"highScore"});

    MQCloudStorageManager::save(7.5, "level");
    EXPECT_EQ(MQCloudStorageManager::get("level")->doubleValue(), 7.5);
    EXPECT_FALSE(MQCloudStorageManager::get("missing"));

    manager.reset();  // stops observing
    store.simulateExternalChange(NSUbiquitousKeyValueStoreServerChange, Plist::dictionary({{"x", 1}}));
    // The recorder is still alive here, so an unchanged count comes from the manager being gone
    // and not from a lost delegate.
    EXPECT_EQ(recorder->reports.size(), expected);
}

}  // namespace
