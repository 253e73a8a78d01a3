// Reading XML property lists. A small parser for exactly the plist
// vocabulary (plist, dict, key, array, string, data, date, integer, real,
// true, false) with comments, processing instructions, a DOCTYPE, CDATA and
// character references. Dates cover any year from 1 to 9999; anything
// malformed gives nullopt.

#include "Foundation/Plist.h"
#include "UTF8.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using foundation_detail::appendUTF8;

// Nesting limit for the recursion element() -> value() -> dict()/array() -> element(). The root is
// depth 0 and value() rejects depth 513, so stack use stays bounded whatever the input nests.
constexpr int kMaxDepth = 512;

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so a leap day falls at the end of its year and the month formula
    // needs no leap case. For 2001-01-01, y becomes 2000, era 5, yoe 0, doy 306 and the result 5 *
    // 146097 + 306 - 719468 = 11323.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted by 399 first to round down;
    // yoe then stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Recursive-descent parser over one cursor, i_. Each parsing step consumes what it recognises and
// moves i_ forward; on failure it gives up without restoring i_, so a reader is good for one
// document() call. A nullopt or false from an inner step is passed straight up and ends the whole
// parse.
class XMLReader {
public:
    explicit XMLReader(const std::string& text) : s_(text) {}

    std::optional<Plist> document() {
        if (!misc()) return std::nullopt;
        std::string name;
        bool empty = false;
        if (!openTag(name, empty)) return std::nullopt;
        std::optional<Plist> root;
        if (name == "plist") {
            // A plist element has to hold exactly one value, so "<plist/>" is rejected here and a
            // second value is rejected when closeTag() finds another opening tag.
            if (empty) return std::nullopt;
            if (!misc()) return std::nullopt;
            root = element(0);
            if (!root || !misc() || !closeTag("plist")) return std::nullopt;
        } else {
            // The opening tag is already consumed, so this enters at value() instead of element(),
            // which would look for another tag.
            root = value(name, empty, 0);  // a bare value as the root
            if (!root) return std::nullopt;
        }
        // Comments and spaces may follow the root, but other trailing content makes the whole
        // document fail.
        if (!misc() || i_ != s_.size()) return std::nullopt;
        return root;
    }

private:
    // Requires i_ <= s_.size(), since compare() throws beyond that. At the end of the text it
    // compares an empty remainder and gives false, so callers need no length check of their own.
    bool at(const char* text) const { return s_.compare(i_, std::strlen(text), text) == 0; }

    void spaces() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }

    // Skips spaces, comments, processing instructions and a DOCTYPE.
    bool misc() {
        // Loops because these items can follow one another in any order. The result is false just
        // for an unterminated item; at the end of the text, or at anything else, it is true with
        // i_ left on that spot.
        while (true) {
            spaces();
            if (at("<!--")) {
                size_t end = s_.find("-->", i_ + 4);
                if (end == std::string::npos) return false;
                i_ = end + 3;
            } else if (at("<?")) {
                size_t end = s_.find("?>", i_ + 2);
                if (end == std::string::npos) return false;
                i_ = end + 2;
            } else if (at("<!DOCTYPE")) {
                // Bracket depth keeps a '>' inside an internal subset from ending the DOCTYPE: in
                // "<!DOCTYPE plist [<!ELEMENT a ANY>]>" the first '>' is seen at depth 1 and
                // passed over.
                int brackets = 0;
                for (i_ += 9; i_ < s_.size(); ++i_) {
                    if (s_[i_] == '[')
                        ++brackets;
                    else if (s_[i_] == ']')
                        --brackets;
                    else if (s_[i_] == '>' && brackets <= 0)
                        break;
                }
                if (i_ >= s_.size()) return false;
                ++i_;
            } else {
                return true;
            }
        }
    }

    // "<name attr="...">" or "<name/>"; attributes are skipped.
    bool openTag(std::string& name, bool& empty) {
        // A closing tag is refused with i_ unmoved. This is also what rejects a key with no value,
        // where element() meets "</dict>".
        if (!at("<") || at("</")) return false;
        ++i_;
        size_t start = i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
        name = s_.substr(start, i_ - start);
        if (name.empty()) return false;
        while (i_ < s_.size() && s_[i_] != '>') {
            // Jumps to the matching quote, so a '>' or '/' inside an attribute value cannot end
            // the tag or mark it as empty.
            if (s_[i_] == '"' || s_[i_] == '\'') {
                size_t end = s_.find(s_[i_], i_ + 1);
                if (end == std::string::npos) return false;
                i_ = end;
            }
            ++i_;
        }
        if (i_ >= s_.size()) return false;
        // The name holds at least one character, so i_ - 1 is always inside the tag. For "<dict/>"
        // it is the '/' just before '>'.
        empty = s_[i_ - 1] == '/';
        ++i_;
        return true;
    }

    // Matches the name as a prefix and then demands '>' after optional spaces, so "</string >"
    // closes "string" while "</strings>" does not.
    bool closeTag(const std::string& name) {
        if (!at("</")) return false;
        i_ += 2;
        if (s_.compare(i_, name.size(), name) != 0) return false;
        i_ += name.size();
        spaces();
        if (!at(">")) return false;
        ++i_;
        return true;
    }

    // Character data up to the closing tag, with references and CDATA decoded.
    std::optional<std::string> text(const std::string& name) {
        std::string out;
        while (true) {
            if (i_ >= s_.size()) return std::nullopt;
            // CDATA and comments also begin with '<', so both have to be tested before the general
            // '<' branch, which accepts nothing but the closing tag. A nested element therefore
            // fails the parse.
            if (at("<![CDATA[")) {
                size_t end = s_.find("]]>", i_ + 9);
                if (end == std::string::npos) return std::nullopt;
                // The section's content is copied raw, so "&lt;" inside CDATA stays as those four
                // characters.
                out.append(s_, i_ + 9, end - i_ - 9);
                i_ = end + 3;
            } else if (at("<!--")) {
                size_t end = s_.find("-->", i_ + 4);
                if (end == std::string::npos) return std::nullopt;
                i_ = end + 3;
            } else if (s_[i_] == '<') {
                if (!closeTag(name)) return std::nullopt;
                return out;
            } else if (s_[i_] == '&') {
                if (!reference(out)) return std::nullopt;
            } else {
                out.push_back(s_[i_++]);
            }
        }
    }

    // Decodes one reference starting at '&' and appends it as UTF-8. "&#xE9;" gives code point
    // 0xE9, stored as the bytes C3 A9. An unknown name is an error, not literal text.
    bool reference(std::string& out) {
        size_t end = s_.find(';', i_);
        // Bounds the name to 11 characters, so a stray '&' is not paired with a distant ';'. The
        // longest plain form, "&#x10FFFF;", has its ';' 9 places after the '&'.
        if (end == std::string::npos || end - i_ > 12) return false;
        std::string name = s_.substr(i_ + 1, end - i_ - 1);
        i_ = end + 1;
        if (name == "lt")
            out.push_back('<');
        else if (name == "gt")
            out.push_back('>');
        else if (name == "amp")
            out.push_back('&');
        else if (name == "quot")
            out.push_back('"');
        else if (name == "apos")
            out.push_back('\'');
        else if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            const char* first = name.data() + (hex ? 2 : 1);
            const char* last = name.data() + name.size();
            uint32_t cp = 0;
            auto r = std::from_chars(first, last, cp, hex ? 16 : 10);
            // The whole name must be digits of the chosen base, and "#x" alone is refused.
            // Surrogates and values above 0x10FFFF are stopped here because appendUTF8() does not
            // check its input.
            if (r.ec != std::errc() || r.ptr != last || first == last || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
                return false;
            appendUTF8(out, cp);
        } else {
            return false;
        }
        return true;
    }

    std::optional<Plist> element(int depth) {
        std::string name;
        bool empty = false;
        if (!openTag(name, empty)) return std::nullopt;
        return value(name, empty, depth);
    }

    // Expects the opening tag to be consumed already, and on success leaves i_ just past the
    // matching closing tag, or past the tag itself when it was empty.
    std::optional<Plist> value(const std::string& name, bool empty, int depth) {
        if (depth > kMaxDepth) return std::nullopt;
        if (name == "true" || name == "false") {
            // "<true/>" and "<true></true>" are both accepted, but nothing may stand between the
            // two tags, not even a space.
            if (!empty && !closeTag(name)) return std::nullopt;
            return Plist(name == "true");
        }
        if (name == "dict") return empty ? Plist::dictionary() : dict(depth);
        if (name == "array") return empty ? Plist::array() : array(depth);
        // Content stays empty for a tag such as "<string/>", which yields an empty string or empty
        // data, while an empty integer, real or date fails in its own parser.
        std::string content;
        if (!empty) {
            auto t = text(name);
            if (!t) return std::nullopt;
            content = std::move(*t);
        }
        // Strings keep their surrounding whitespace. Numbers and dates are trimmed first because
        // their parsers must match the full text.
        if (name == "string") return Plist(std::move(content));
        if (name == "integer") return integer(trim(content));
        if (name == "real") return real(trim(content));
        if (name == "date") return date(trim(content));
        if (name == "data") return data(content);
        return std::nullopt;
    }

    // Reads key and value pairs until the closing tag. Entries are handed to setObject() in
    // document order, and comments may stand between a key and its value.
    std::optional<Plist> dict(int depth) {
        Plist d = Plist::dictionary();
        while (true) {
            if (!misc()) return std::nullopt;
            if (at("</")) return closeTag("dict") ? std::optional<Plist>(std::move(d)) : std::nullopt;
            std::string name;
            bool empty = false;
            if (!openTag(name, empty) || name != "key") return std::nullopt;
            std::string key;
            if (!empty) {
                auto t = text("key");
                if (!t) return std::nullopt;
                key = std::move(*t);
            }
            if (!misc()) return std::nullopt;
            auto v = element(depth + 1);
            if (!v) return std::nullopt;
            d.setObject(std::move(*v), key);
        }
    }

    std::optional<Plist> array(int depth) {
        Plist::Array items;
        while (true) {
            if (!misc()) return std::nullopt;
            if (at("</")) return closeTag("array") ? std::optional<Plist>(Plist(std::move(items))) : std::nullopt;
            auto v = element(depth + 1);
            if (!v) return std::nullopt;
            items.push_back(std::move(*v));
        }
    }

    static std::string trim(const std::string& s) {
        size_t a = s.find_first_not_of(" \t\r\n");
        if (a == std::string::npos) return {};
        // A non-blank character is known to exist at this point, so find_last_not_of() cannot
        // return npos.
        return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
    }

    static std::optional<Plist> integer(const std::string& s) {
        const char* first = s.data();
        const char* last = first + s.size();
        // std::from_chars does not accept a leading '+', so it is stepped over by hand.
        if (first != last && *first == '+') ++first;
        int64_t v = 0;
        auto r = std::from_chars(first, last, v);
        if (r.ec == std::errc() && r.ptr == last && first != last) return Plist(static_cast<long long>(v));
        // For example, 18446744073709551615 overflows int64_t, parses as unsigned and is stored as
        // -1. A value below the signed minimum fails both attempts, as the unsigned parse takes no
        // '-'.
        uint64_t u = 0;  // beyond the signed range: kept as its bits
        r = std::from_chars(first, last, u);
        if (r.ec == std::errc() && r.ptr == last && first != last) return Plist(static_cast<long long>(u));
        return std::nullopt;
    }

    static std::optional<Plist> real(const std::string& s) {
        if (s == "nan") return Plist(std::nan(""));
        if (s == "+infinity" || s == "infinity" || s == "inf" || s == "+inf") return Plist(HUGE_VAL);
        if (s == "-infinity" || s == "-inf") return Plist(-HUGE_VAL);
        const char* first = s.data();
        const char* last = first + s.size();
        if (first != last && *first == '+') ++first;
        double v = 0;
        auto r = std::from_chars(first, last, v);
        // Checked before the range error so that trailing characters are refused even when the
        // number overflows.
        if (r.ptr != last || first == last) return std::nullopt;
        // from_chars leaves v unchanged when out of range, so strtod supplies the limit value:
        // "1e999" becomes infinity and "1e-999" becomes 0.
        if (r.ec == std::errc::result_out_of_range)
            v = std::strtod(s.c_str(), nullptr);  // keeps ±inf / 0
        else if (r.ec != std::errc())
            return std::nullopt;
        return Plist(v);
    }

    // yyyy-MM-ddTHH:mm:ss[.fff]Z
    static std::optional<Plist> date(const std::string& s) {
        // Reads exactly n digits at a fixed position, with no sign or spaces allowed.
        auto number = [&](size_t at, size_t n, int& out) {
            if (at + n > s.size()) return false;
            out = 0;
            for (size_t k = at; k < at + n; ++k) {
                if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
                out = out * 10 + (s[k] - '0');
            }
            return true;
        };
        int y, mo, d, h, mi, se;
        // The length test comes first: 20 characters is the shortest form, and it makes the fixed
        // indexes up to s[19] valid.
        if (s.size() < 20 || !number(0, 4, y) || s[4] != '-' || !number(5, 2, mo) || s[7] != '-' || !number(8, 2, d) ||
            s[10] != 'T' || !number(11, 2, h) || s[13] != ':' || !number(14, 2, mi) || s[16] != ':' ||
            !number(17, 2, se))
            return std::nullopt;
        double fraction = 0;
        size_t k = 19;
        // Adds digits by place value, so ".25" gives 2 * 0.1 + 5 * 0.01. Afterwards k must rest on
        // a final 'Z'.
        if (s[k] == '.') {
            double scale = 0.1;
            for (++k; k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])); ++k, scale /= 10)
                fraction += (s[k] - '0') * scale;
        }
        if (k + 1 != s.size() || s[k] != 'Z') return std::nullopt;
        // Second 60 is allowed for leap seconds and counts as the first second of the next minute.
        if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
        int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
        double unix = static_cast<double>(days) * 86400.0 + h * 3600.0 + mi * 60.0 + se + fraction;
        // Moves the epoch from 1970 to 2001-01-01 UTC, which is 11323 days * 86400 seconds, so
        // that midnight gives 0.
        return Plist::date(unix - 978307200.0);
    }

    // Base64 decoder that emits a byte whenever 8 bits are collected. For "TWFu", 'T' (19) and 'W'
    // (22) make 1238 in 12 bits; shifting right by 4 gives 77, the letter M. Leftover bits at the
    // end are dropped, and missing padding is accepted.
    static std::optional<Plist> data(const std::string& s) {
        NSData out;
        uint32_t buffer = 0;
        int bits = 0, padding = 0;
        for (char c : s) {
            int v;
            if (c >= 'A' && c <= 'Z')
                v = c - 'A';
            else if (c >= 'a' && c <= 'z')
                v = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                v = c - '0' + 52;
            else if (c == '+')
                v = 62;
            else if (c == '/')
                v = 63;
            else if (c == '=') {
                ++padding;
                continue;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                continue;
            } else {
                return std::nullopt;
            }
            if (padding) return std::nullopt;  // data after padding
            // Old bits that shift out of the top were already written, as at most 7 pending bits
            // remain between characters.
            buffer = (buffer << 6) | static_cast<uint32_t>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<uint8_t>(buffer >> bits));
            }
        }
        if (padding > 2) return std::nullopt;
        return Plist(std::move(out));
    }

    // Refers to the caller's string without copying it, so that string must outlive the reader.
    const std::string& s_;
    size_t i_ = 0;
};

}  // namespace

// The reader is a temporary that lives until document() returns, so the reference it holds to text
// stays valid throughout.
std::optional<Plist> Plist::fromXML(const std::string& text) { return XMLReader(text).document(); }
