#pragma once
// Result codes of the keychain calls (the platform's values).

#include <cstdint>

using OSStatus = int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecUnimplemented = -4;
inline constexpr OSStatus errSecParam = -50;
/// No keychain service is reachable (no session bus, no Secret Service on it, or it did not answer in time).
inline constexpr OSStatus errSecNotAvailable = -25291;
inline constexpr OSStatus errSecAuthFailed = -25293;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
/// The store has no default collection to add to.
inline constexpr OSStatus errSecNoDefaultKeychain = -25307;
/// The store or the item is locked, and unlocking would need the user.
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
inline constexpr OSStatus errSecDecode = -26275;

/// A readable text for a status (never holds item data).
const char* SecCopyErrorMessageString(OSStatus status);
