/*
 * Stores, looks up and deletes generic-password items, with one query builder giving every
 * keychain call the same identity fields. An item's save first reads, then updates or adds
 * depending on whether that read found something. Failures travel as KeychainError up to the
 * static helpers, which turn them into a bool or an empty optional.
 */
#include "MQKeychainHelper.h"

#include <Foundation/NSLog.h>
#include <Security/SecItem.h>

namespace {

// Walks the bytes one sequence at a time: the lead byte gives the number of continuation bytes.
// For C3 A9, more is 1, the second byte matches 10xxxxxx, and i moves from 0 to 2, the end. Empty
// data passes.
bool isUTF8(const NSData& data) {
    size_t i = 0;
    while (i < data.size()) {
        const unsigned char c = data[i];
        size_t more;
        if (c < 0x80)
            more = 0;
        else if ((c >> 5) == 0x6 && c >= 0xC2)
            more = 1;
        else if ((c >> 4) == 0xE)
            more = 2;
        else if ((c >> 3) == 0x1E && c <= 0xF4)
            more = 3;
        else
            return false;
        // Keeps the loop below inside the data: a lone C3 gives 0 + 1 >= 1 and is rejected as cut
        // off.
        if (i + more >= data.size()) return false;
        for (size_t k = 1; k <= more; ++k)
            if ((data[i + k] & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// The text becomes the exception's what(), which MQKeychainHelper::save puts into its log line.
const char* kindText(KeychainPasswordItem::KeychainError::Kind kind) {
    using K = KeychainPasswordItem::KeychainError::Kind;
    switch (kind) {
    case K::unhandledError: return "unhandledError";
    case K::noPassword: return "noPassword";
    case K::unexpectedPasswordData: return "unexpectedPasswordData";
    case K::unexpectedItemData: return "unexpectedItemData";
    }
    return "";
}

}  // namespace

KeychainPasswordItem::KeychainError::KeychainError(Kind kind, OSStatus status)
    : std::runtime_error(kindText(kind)), kind_(kind), status_(status) {}

Plist KeychainPasswordItem::makeQuery(const std::string& service, const std::optional<std::string>& account,
                                      const std::optional<std::string>& accessGroup) {
    // An absent account or access group is left out of the query altogether, so it does not narrow
    // the match.
    Plist query = Plist::dictionary({{kSecClass, kSecClassGenericPassword}, {kSecAttrService, service}});
    if (account) query.setObject(*account, kSecAttrAccount);
    if (accessGroup) query.setObject(*accessGroup, kSecAttrAccessGroup);
    return query;
}

std::string KeychainPasswordItem::read() const {
    Plist query = makeQuery(service_, account_, accessGroup_);
    query.setObject(kSecMatchLimitOne, kSecMatchLimit);
    query.setObject(true, kSecReturnAttributes);
    query.setObject(true, kSecReturnData);
    Plist result;
    const OSStatus status = SecItemCopyMatching(query, &result);
    // A missing item gets its own kind because save relies on it to choose adding over updating.
    if (status == errSecItemNotFound) throw KeychainError(KeychainError::Kind::noPassword);
    if (status != errSecSuccess) throw KeychainError(KeychainError::Kind::unhandledError, status);
    // Attributes and data were both requested, so the password is looked up as one entry of a
    // dictionary. The pointer refers into result, hence the copy made on return.
    const Plist* data = result.isDictionary() ? result.objectForKey(kSecValueData) : nullptr;
    if (!data || !data->isData() || !isUTF8(data->data()))
        throw KeychainError(KeychainError::Kind::unexpectedPasswordData);
    return std::string(data->data().begin(), data->data().end());
}

void KeychainPasswordItem::save(const std::string& password) const {
    const NSData encoded(password.begin(), password.end());
    bool exists = true;
    try {
        (void)read();
    } catch (const KeychainError& error) {
        // Rethrowing keeps the original kind and status for the caller.
        if (error.kind() != KeychainError::Kind::noPassword) throw;
        exists = false;
    }
    if (exists) {
        // The query only selects the item; the second dictionary holds just the value to change.
        const OSStatus status =
            SecItemUpdate(makeQuery(service_, account_, accessGroup_), Plist::dictionary({{kSecValueData, encoded}}));
        if (status != errSecSuccess) throw KeychainError(KeychainError::Kind::unhandledError, status);
        return;
    }
    // Adding takes identity and password together in one dictionary.
    Plist item = makeQuery(service_, account_, accessGroup_);
    item.setObject(encoded, kSecValueData);
    const OSStatus status = SecItemAdd(item);
    if (status != errSecSuccess) throw KeychainError(KeychainError::Kind::unhandledError, status);
}

bool MQKeychainHelper::save(const std::string& service, const std::string& account, const std::string& password) {
    try {
        KeychainPasswordItem(service, account).save(password);
        return true;
    } catch (const KeychainPasswordItem::KeychainError& error) {
        NSLog("Keychain: could not save the password for service \"%s\": %s (%s)", service.c_str(), error.what(),
              SecCopyErrorMessageString(error.status()));
        return false;
    }
}

std::optional<std::string> MQKeychainHelper::read(const std::string& service, const std::string& account) {
    try {
        return KeychainPasswordItem(service, account).read();
    } catch (const KeychainPasswordItem::KeychainError&) {
        return std::nullopt;
    }
}

// The status is dropped, so callers cannot tell whether an item was deleted.
void MQKeychainHelper::remove(const std::string& service, const std::string& account) {
    (void)SecItemDelete(KeychainPasswordItem::makeQuery(service, account, std::nullopt));
}
