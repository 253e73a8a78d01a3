#pragma once
// Passwords kept as generic-password items of the keychain (the desktop's
// Secret Service), one per service and account. Nothing here writes a
// password to a file or a log.

#include <Foundation/Plist.h>
#include <Security/SecBase.h>

#include <optional>
#include <stdexcept>
#include <string>

class KeychainPasswordItem {
public:
    class KeychainError : public std::runtime_error {
    public:
        enum class Kind { unhandledError, noPassword, unexpectedPasswordData, unexpectedItemData };
        explicit KeychainError(Kind kind, OSStatus status = errSecSuccess);
        Kind kind() const { return kind_; }
        /// The keychain's status for unhandledError.
        OSStatus status() const { return status_; }

    private:
        Kind kind_;
        OSStatus status_;
    };

    KeychainPasswordItem(std::string service, std::string account,
                         std::optional<std::string> accessGroup = std::nullopt)
        : service_(std::move(service)), account_(std::move(account)), accessGroup_(std::move(accessGroup)) {}

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }
    void setAccount(std::string account) { account_ = std::move(account); }
    const std::optional<std::string>& accessGroup() const { return accessGroup_; }

    /// Class generic password, the service, and the account and access group when given.
    static Plist makeQuery(const std::string& service, const std::optional<std::string>& account,
                           const std::optional<std::string>& accessGroup);
    /// The password; throws KeychainError.
    std::string read() const;
    /// Updates the item or adds it; throws KeychainError (nothing is written
    /// when reading failed for any reason but a missing item).
    void save(const std::string& password) const;

private:
    std::string service_;
    std::string account_;
    std::optional<std::string> accessGroup_;
};

class MQKeychainHelper {
public:
    /// Saves without access group. Returns whether the password is stored; a
    /// failure is also logged with the keychain's status text (never the password).
    static bool save(const std::string& service, const std::string& account, const std::string& password);
    /// None for any failure.
    static std::optional<std::string> read(const std::string& service, const std::string& account);
    /// Deletes the matching items; a missing item is not an error.
    static void remove(const std::string& service, const std::string& account);
};
