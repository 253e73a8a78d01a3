// Keychain items against a real Secret Service: each test starts its own
// session bus (a private dbus-daemon on a socket in a temporary folder) and,
// where it needs one, a keyring daemon on it, unlocked with a test password and
// keeping its files in the same folder. The user's own bus and keyring are
// never touched. Every wait is bounded.

#include <Security/Security.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

#include "PrivateSecretService.h"

namespace {

using namespace secret_service_testing;
namespace fs = std::filesystem;

Plist query(const std::string& service, const std::string& account = "") {
    Plist q = Plist::dictionary({{kSecClass, kSecClassGenericPassword}, {kSecAttrService, service}});
    if (!account.empty()) q.setObject(account, kSecAttrAccount);
    return q;
}

Plist with(Plist base, const std::string& key, Plist value) {
    base.setObject(std::move(value), key);
    return base;
}

NSData bytes(const std::string& s) { return NSData(s.begin(), s.end()); }

TEST(Keychain, AddReadUpdateDeleteInTheSecretService) {
    PrivateSession session(true);
    ASSERT_TRUE(session.keyringReady());

    const Plist ann = query("org.wemble.test", "ann");
    Plist result;
    EXPECT_EQ(SecItemCopyMatching(with(ann, kSecReturnData, true), &result), errSecItemNotFound);
    EXPECT_EQ(SecItemAdd(with(ann, kSecValueData, bytes("first secret")), &result), errSecSuccess);
    EXPECT_EQ(SecItemAdd(with(ann, kSecValueData, bytes("other")), nullptr), errSecDuplicateItem);

    // Data alone, then attributes with the data.
    ASSERT_EQ(SecItemCopyMatching(with(ann, kSecReturnData, true), &result), errSecSuccess);
    EXPECT_EQ(result, Plist(bytes("first secret")));
    Plist full =
        with(with(with(ann, kSecReturnData, true), kSecReturnAttributes, true), kSecMatchLimit, kSecMatchLimitOne);
    ASSERT_EQ(SecItemCopyMatching(full, &result), errSecSuccess);
    ASSERT_TRUE(result.isDictionary());
    EXPECT_EQ(result[kSecAttrService].stringValue(), "org.wemble.test");
    EXPECT_EQ(result[kSecAttrAccount].stringValue(), "ann");
    EXPECT_EQ(result[kSecValueData], Plist(bytes("first secret")));
    EXPECT_TRUE(result[kSecAttrCreationDate].isDate());
    EXPECT_EQ(result.objectForKey(kSecAttrAccessGroup), nullptr);

    // Update the data; a second account and an item in an access group.
    EXPECT_EQ(SecItemUpdate(ann, Plist::dictionary({{kSecValueData, bytes("new secret")}})), errSecSuccess);
    ASSERT_EQ(SecItemCopyMatching(with(ann, kSecReturnData, true), &result), errSecSuccess);
    EXPECT_EQ(result, Plist(bytes("new secret")));
    EXPECT_EQ(SecItemAdd(with(query("org.wemble.test", "bob"), kSecValueData, bytes("bob's")), nullptr), errSecSuccess);
    const Plist grouped = with(query("org.wemble.test", "ann"), kSecAttrAccessGroup, "group.one");
    EXPECT_EQ(SecItemAdd(with(grouped, kSecValueData, bytes("grouped")), nullptr), errSecSuccess);

    Plist all = with(with(query("org.wemble.test"), kSecReturnAttributes, true), kSecMatchLimit, kSecMatchLimitAll);
    ASSERT_EQ(SecItemCopyMatching(all, &result), errSecSuccess);
    EXPECT_EQ(result.count(), 3u);
    ASSERT_EQ(SecItemCopyMatching(with(grouped, kSecReturnData, true), &result), errSecSuccess);
    EXPECT_EQ(result, Plist(bytes("grouped")));

    // Renaming bob to ann (no group) would make two items one.
    EXPECT_EQ(SecItemUpdate(query("org.wemble.test", "bob"), Plist::dictionary({{kSecAttrAccount, "ann"}})),
              errSecDuplicateItem);
    EXPECT_EQ(SecItemUpdate(query("org.wemble.test", "bob"), Plist::dictionary({{kSecAttrAccount, "cy"}})),
              errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(with(query("org.wemble.test", "cy"), kSecReturnData, true), &result), errSecSuccess);
    EXPECT_EQ(result, Plist(bytes("bob's")));
    EXPECT_EQ(SecItemUpdate(query("org.wemble.test", "nobody"), Plist::dictionary({{kSecValueData, bytes("x")}})),
              errSecItemNotFound);

    // Delete, and deleting again finds nothing.
    EXPECT_EQ(SecItemDelete(grouped), errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(with(ann, kSecReturnData, true), &result), errSecSuccess);
    EXPECT_EQ(SecItemDelete(query("org.wemble.test")), errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(with(ann, kSecReturnData, true), &result), errSecItemNotFound);
    EXPECT_EQ(SecItemDelete(ann), errSecItemNotFound);
}

TEST(Keychain, SecretsAreNotWrittenInTheClear) {
    PrivateSession session(true);
    ASSERT_TRUE(session.keyringReady());
    const std::string secret = "plain-text-marker-5f3a9c";
    ASSERT_EQ(SecItemAdd(with(query("org.wemble.test", "ann"), kSecValueData, bytes(secret))), errSecSuccess);
    // The keyring daemon keeps its store in the session folder; the secret is
    // stored there encrypted, and nowhere in the clear.
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(session.dir())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content.find(secret), std::string::npos) << entry.path();
    }
    EXPECT_GT(files, 1u);
}

TEST(Keychain, NotAvailableWithoutASecretService) {
    const Plist ann = query("org.wemble.test", "ann");
    const auto expectUnavailable = [&] {
        Plist result;
        EXPECT_EQ(SecItemAdd(with(ann, kSecValueData, bytes("secret")), nullptr), errSecNotAvailable);
        EXPECT_EQ(SecItemCopyMatching(with(ann, kSecReturnData, true), &result), errSecNotAvailable);
        EXPECT_TRUE(result.isNull());
        EXPECT_EQ(SecItemUpdate(ann, Plist::dictionary({{kSecValueData, bytes("x")}})), errSecNotAvailable);
        EXPECT_EQ(SecItemDelete(ann), errSecNotAvailable);
    };
    {
        // A bus with nobody offering the service on it.
        PrivateSession bare(false);
        ASSERT_TRUE(bare.busReady());
        expectUnavailable();
    }
    // No bus at all (the name is set already, so this replaces its value in place).
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wemble-bus", 1);
    expectUnavailable();
}

TEST(Keychain, MalformedQueriesAreRefusedBeforeAnyCall) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wemble-bus", 1);
    Plist result;
    EXPECT_EQ(SecItemCopyMatching(Plist::dictionary({{kSecAttrService, "s"}}), &result), errSecParam);
    EXPECT_EQ(SecItemAdd(Plist("not a dictionary")), errSecParam);
    EXPECT_EQ(SecItemDelete(Plist::dictionary({{kSecClass, "inet"}})), errSecUnimplemented);
    EXPECT_EQ(SecItemAdd(with(query("s", "a"), kSecValueData, "text, not data")), errSecParam);
    EXPECT_EQ(SecItemUpdate(query("s"), Plist::dictionary({{kSecAttrAccount, 5}})), errSecParam);
    EXPECT_STREQ(SecCopyErrorMessageString(errSecItemNotFound),
                 "The specified item could not be found in the keychain.");
}

}  // namespace
