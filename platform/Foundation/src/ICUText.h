/*
 * Converts strings between UTF-8 and UTF-16 in two passes: a first ICU call without a buffer
 * measures the result, and a second fills a string of exactly that size.
 */
#pragma once
// UTF-8 ↔ UTF-16 for ICU calls (internal helper). Invalid input becomes U+FFFD.

#include <unicode/ustring.h>

#include <string>

namespace foundation_detail {

inline std::u16string toUTF16(const std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
    std::u16string out(static_cast<size_t>(length), u'\0');
    // The measuring call reports a buffer overflow for nonempty text, and ICU functions do nothing
    // when given a failed status, so it must be cleared first.
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), length, nullptr, s.data(),
                         static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
    return U_SUCCESS(status) ? out : std::u16string();
}

inline std::string toUTF8(const UChar* s, int32_t length) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8WithSub(nullptr, 0, &needed, s, length, 0xFFFD, nullptr, &status);
    std::string out(static_cast<size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), needed, nullptr, s, length, 0xFFFD, nullptr, &status);
    // An exact-size buffer leaves no room for a terminator; ICU only warns about that, which still
    // counts as success.
    return U_SUCCESS(status) ? out : std::string();
}

inline const UChar* icu(const std::u16string& s) { return reinterpret_cast<const UChar*>(s.data()); }

}  // namespace foundation_detail
