/*
 * Offers free functions on UTF-8 strings: formatting, case mapping, splitting into characters as a
 * reader sees them, number-aware comparison, splitting, replacing and escaping. Case mapping and
 * character splitting convert to UTF-16 for ICU and back. The others work on the bytes directly.
 * The functions keep no state between calls and leave their inputs unchanged.
 */
#include "Foundation/NSFormatter.h"
#include "Foundation/NSString.h"
#include "ICUText.h"

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using foundation_detail::toUTF16;
using foundation_detail::toUTF8;

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Starts with a slightly larger buffer, as mapping can lengthen text: German ß becomes SS in upper
// case. An ICU failure returns the input unchanged, and an empty locale means the current one.
std::string mapCase(const std::string& s, const std::string& locale, CaseMap map) {
    std::u16string in = toUTF16(s);
    std::string loc = locale.empty() ? NSLocaleCurrentIdentifier() : locale;
    std::u16string out(in.size() + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        map(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
            reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), loc.c_str(), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<size_t>(length));
        // ICU does nothing when entered with a failed status, so it must be cleared before the
        // retry; length already holds the size needed.
        status = U_ZERO_ERROR;
        length = map(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                     reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), loc.c_str(), &status);
    }
    if (U_FAILURE(status)) return s;
    return toUTF8(reinterpret_cast<const UChar*>(out.data()), length);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string NSStringWithFormat(const char* fmt, ...) {
    va_list args, copy;
    va_start(args, fmt);
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

std::string NSStringUppercase(const std::string& s, const std::string& locale) {
    return mapCase(s, locale, u_strToUpper);
}

std::string NSStringLowercase(const std::string& s, const std::string& locale) {
    return mapCase(s, locale, u_strToLower);
}

std::vector<std::string> NSStringComposedCharacters(const std::string& s) {
    std::vector<std::string> result;
    std::u16string text = toUTF16(s);
    if (text.empty()) return result;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> it(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                  &status),
        ubrk_close);
    if (U_FAILURE(status) || !it) return {s};
    // Boundaries are UTF-16 offsets, so a letter with a combining mark spans several units but
    // yields one piece.
    int32_t start = ubrk_first(it.get());
    for (int32_t end = ubrk_next(it.get()); end != UBRK_DONE; start = end, end = ubrk_next(it.get()))
        result.push_back(toUTF8(reinterpret_cast<const UChar*>(text.data()) + start, end - start));
    return result;
}

// Compares digit runs by value and other bytes by order, giving -1, 0 or 1. Runs are not converted
// to integers, so a long one cannot overflow: leading zeros are skipped, then the longer run wins.
// For "a10" and "a9" the runs have 2 and 1 digits, so the result is 1, while "a07" and "a7"
// compare equal.
int NSStringCompareNumeric(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Unsigned, so UTF-8 bytes above 127 sort after ASCII.
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::vector<std::string> NSStringComponentsSeparatedByString(const std::string& s, const std::string& separator) {
    if (separator.empty()) return {s};
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t found; (found = s.find(separator, start)) != std::string::npos; start = found + separator.size())
        parts.push_back(s.substr(start, found - start));
    // The tail is added even when empty, so "a,,b" gives "a", "" and "b", and "a," gives "a" and
    // "".
    parts.push_back(s.substr(start));
    return parts;
}

std::string NSStringByReplacingOccurrences(const std::string& s, const std::string& target,
                                           const std::string& replacement) {
    // An empty target would be found at the same place forever, so it is handled first.
    if (target.empty()) return s;
    std::string out;
    size_t start = 0;
    for (size_t found; (found = s.find(target, start)) != std::string::npos; start = found + target.size())
        out.append(s, start, found - start).append(replacement);
    return out.append(s, start, std::string::npos);
}

std::string NSStringByTrimmingWhitespace(const std::string& s) {
    const char* space = " \t\r\n\v\f";
    size_t first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

bool NSStringHasPrefix(const std::string& s, const std::string& prefix) {
    // An empty prefix counts as no match; compare clamps its length to s, so a shorter s is simply
    // unequal.
    return !prefix.empty() && s.compare(0, prefix.size(), prefix) == 0;
}

bool NSStringHasSuffix(const std::string& s, const std::string& suffix) {
    // The size test must come before the subtraction, which would wrap for a suffix longer than s.
    return !suffix.empty() && s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string NSStringByAddingPercentEncoding(const std::string& s, const char* allowed) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        // strchr also finds the terminating zero, so a zero byte is excluded first and comes out
        // as %00.
        if (std::isalnum(c) || (c && std::strchr(allowed, c))) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
