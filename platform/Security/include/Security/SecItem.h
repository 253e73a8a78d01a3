#pragma once
// Keychain items: generic passwords kept in the desktop's Secret Service
// (the session bus's org.freedesktop.secrets, through libsecret), in its
// default collection. Queries and attribute sets are property-list
// dictionaries keyed by the constants below, as on the platform.
//
// An item is identified by class, service, account and access group. Data is
// only ever held by the service and in the caller's memory: nothing is written
// to a file or a log here. Where no Secret Service answers (within a bounded
// wait), every call returns errSecNotAvailable; a locked store is never
// unlocked behind the user's back (errSecInteractionNotAllowed).

#include <Foundation/Plist.h>
#include <Security/SecBase.h>

// Item classes.
inline const char* const kSecClass = "class";
inline const char* const kSecClassGenericPassword = "genp";
// Attributes.
inline const char* const kSecAttrService = "svce";
inline const char* const kSecAttrAccount = "acct";
inline const char* const kSecAttrAccessGroup = "agrp";
inline const char* const kSecAttrLabel = "labl";
inline const char* const kSecAttrCreationDate = "cdat";
inline const char* const kSecAttrModificationDate = "mdat";
// The secret.
inline const char* const kSecValueData = "v_Data";
// Search and result options.
inline const char* const kSecMatchLimit = "m_Limit";
inline const char* const kSecMatchLimitOne = "m_LimitOne";
inline const char* const kSecMatchLimitAll = "m_LimitAll";
inline const char* const kSecReturnData = "r_Data";
inline const char* const kSecReturnAttributes = "r_Attributes";

/// Adds an item made of the attributes and kSecValueData. errSecDuplicateItem
/// when an item with the same class, service, account and access group exists.
OSStatus SecItemAdd(const Plist& attributes, Plist* result = nullptr);

/// Finds items matching the query's class and attributes (an attribute left
/// out matches any value). The result is the data (kSecReturnData alone), an
/// attribute dictionary (with kSecValueData when data is asked for too), or
/// with kSecMatchLimitAll an array of these. errSecItemNotFound when none matches.
OSStatus SecItemCopyMatching(const Plist& query, Plist* result);

/// Changes every matching item: new attribute values and/or kSecValueData.
OSStatus SecItemUpdate(const Plist& query, const Plist& attributesToUpdate);

/// Deletes every matching item; errSecItemNotFound when none matches.
OSStatus SecItemDelete(const Plist& query);
