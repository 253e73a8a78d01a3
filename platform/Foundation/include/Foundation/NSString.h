#pragma once
// String helpers with the platform's rules, for std::string (UTF-8) text.
// Case mapping and character boundaries follow Unicode (ICU), so "ß" upper-
// cases to "SS" and a flag or an accented letter is one composed character.

#include <Foundation/NSData.h>

#include <cstdarg>
#include <string>
#include <vector>

/// printf-style formatting into a string.
std::string NSStringWithFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Upper / lower case for a locale ("" = the current locale).
std::string NSStringUppercase(const std::string& s, const std::string& locale = "");
std::string NSStringLowercase(const std::string& s, const std::string& locale = "");

/// The user-perceived characters (grapheme clusters) of the text, in order.
std::vector<std::string> NSStringComposedCharacters(const std::string& s);

/// Compares with runs of digits taken as numbers ("2" < "10", "11.0.1" > "11"):
/// -1, 0 or 1.
int NSStringCompareNumeric(const std::string& a, const std::string& b);

std::vector<std::string> NSStringComponentsSeparatedByString(const std::string& s, const std::string& separator);
std::string NSStringByReplacingOccurrences(const std::string& s, const std::string& target,
                                           const std::string& replacement);
/// The text's bytes with each one but ASCII letters, digits and the characters of `allowed` written as "%XX"
/// (upper-case hexadecimal).
std::string NSStringByAddingPercentEncoding(const std::string& s, const char* allowed);
/// The bytes as Base64 text (the standard alphabet, padded with '=', on one line).
std::string NSDataBase64EncodedString(const NSData& data);
/// Without leading and trailing spaces, tabs and line breaks.
std::string NSStringByTrimmingWhitespace(const std::string& s);
bool NSStringHasPrefix(const std::string& s, const std::string& prefix);
bool NSStringHasSuffix(const std::string& s, const std::string& suffix);
