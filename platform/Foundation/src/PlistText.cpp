// The old text property-list format and the strings-file format:
//   { key = value; ... }   ( value, value, ... )   <0fbd 7789>   "quoted"   bare
// and, for strings files, a brace-less list of  "key" = "value";  pairs.
// Also the text decoding (UTF-8, UTF-16 with byte-order mark) of text plists.

#include "Foundation/Plist.h"
#include "UTF8.h"

namespace {

using foundation_detail::appendUTF8;

// Limits the recursion in value(). The outermost value has depth 0 and each enclosing dictionary
// or array adds one, so a value at depth 513 is refused and deep nesting cannot run the stack out.
constexpr int kMaxDepth = 512;

// Recursive descent over one shared cursor, i_. document() picks the format, value() chooses by
// the first character, and the helpers each read one construct and leave the cursor behind it.
// value() and token() do not skip blanks first, so callers run skip() before them. A failure
// returns nullopt and ends the whole parse, which is why the cursor is not restored then.
class TextParser {
public:
    explicit TextParser(const std::string& text) : s_(text) {}

    std::optional<Plist> document() {
        skip();
        if (i_ == s_.size()) return Plist::dictionary();  // only comments: an empty strings table
        if (s_[i_] != '{' && s_[i_] != '(' && s_[i_] != '<') {
            // A bare value or the first key of a strings file?
            size_t save = i_;
            // Reads one token ahead only to see what follows it. After '=' or ';' the text is a
            // list of pairs, and the cursor goes back so that entries() reads the first key again.
            if (!token()) return std::nullopt;
            skip();
            bool stringsFile = i_ < s_.size() && (s_[i_] == '=' || s_[i_] == ';');
            i_ = save;
            if (stringsFile) {
                auto d = entries('\0', 0);
                if (!d || i_ != s_.size()) return std::nullopt;
                return d;
            }
        }
        auto v = value(0);
        if (!v) return std::nullopt;
        skip();
        // Only blanks and comments may follow the single root value; "(a) b" is refused.
        if (i_ != s_.size()) return std::nullopt;
        return v;
    }

private:
    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

    void skip() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (s_.compare(i_, 2, "//") == 0) {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (s_.compare(i_, 2, "/*") == 0) {
                size_t end = s_.find("*/", i_ + 2);
                i_ = end == std::string::npos ? s_.size() : end + 2;
            } else {
                break;
            }
        }
    }

    // key = value; pairs until the closing character ('\0' = end of text).
    std::optional<Plist> entries(char close, int depth) {
        Plist d = Plist::dictionary();
        while (true) {
            skip();
            // The closing '}' is left for value() to check and consume. If the text ends inside
            // braces, this test fails and token() then returns nullopt, so an unclosed dictionary
            // is refused.
            if (close ? at(close) : i_ == s_.size()) return d;
            auto key = token();
            if (!key) return std::nullopt;
            skip();
            Plist item(*key);  // "key"; alone means key = key
            if (at('=')) {
                ++i_;
                skip();
                auto v = value(depth + 1);
                if (!v) return std::nullopt;
                item = std::move(*v);
                skip();
            }
            // The semicolon is required after the last pair too: "{a = 1;}" parses, "{a = 1}" does
            // not.
            if (!at(';')) return std::nullopt;
            ++i_;
            d.setObject(std::move(item), *key);
        }
    }

    std::optional<Plist> value(int depth) {
        if (depth > kMaxDepth || i_ >= s_.size()) return std::nullopt;
        if (at('{')) {
            ++i_;
            auto d = entries('}', depth);
            if (!d || !at('}')) return std::nullopt;
            ++i_;
            return d;
        }
        if (at('(')) {
            ++i_;
            Plist::Array items;
            skip();
            // A comma may stand before the closing parenthesis, so "(a, b, )" gives two items. "(a
            // b)" fails for want of a comma, and "(,)" fails because token() finds nothing to
            // read.
            while (!at(')')) {
                auto v = value(depth + 1);
                if (!v) return std::nullopt;
                items.push_back(std::move(*v));
                skip();
                if (at(',')) {
                    ++i_;
                    skip();
                } else if (!at(')')) {
                    return std::nullopt;
                }
            }
            ++i_;
            return Plist(std::move(items));
        }
        if (at('<')) return hexData();
        // Unquoted text stays a string: "(12)" holds the string "12", not an integer.
        auto s = token();
        if (!s) return std::nullopt;
        return Plist(std::move(*s));
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads pairs of hex digits up to '>'. The first digit of a pair waits in `high` (-1 when none
    // is waiting), so blanks may fall anywhere, even inside a pair: "<0f b d>" gives the bytes 0F
    // BD. "<>" gives empty data.
    std::optional<Plist> hexData() {
        ++i_;
        NSData bytes;
        int high = -1;
        while (i_ < s_.size() && s_[i_] != '>') {
            char c = s_[i_++];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            int h = hexDigit(c);
            if (h < 0) return std::nullopt;
            if (high < 0) {
                high = h;
            } else {
                bytes.push_back(static_cast<uint8_t>(high * 16 + h));
                high = -1;
            }
        }
        // A missing '>' or an odd number of digits is refused.
        if (!at('>') || high >= 0) return std::nullopt;
        ++i_;
        return Plist(std::move(bytes));
    }

    // Other characters, including the bytes of non-ASCII text, need quotes. Since '/' is allowed,
    // a "//" inside a bare token belongs to the token and does not start a comment.
    static bool bareChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '$' || c == ':' || c == '/' || c == '-';
    }

    // Takes up to maxDigits hex digits and stops early at anything else. Callers compare i_ before
    // and after to learn how many were read.
    uint32_t hex4(int maxDigits) {
        uint32_t cp = 0;
        for (int n = 0; n < maxDigits && i_ < s_.size() && hexDigit(s_[i_]) >= 0; ++n)
            cp = cp * 16 + static_cast<uint32_t>(hexDigit(s_[i_++]));
        return cp;
    }

    // Reads a bare word or a quoted string, for keys and values alike. A bare word must have at
    // least one character, while "" in quotes is a valid empty string. The closing quote must
    // match the opening one, so the other kind may appear inside unescaped.
    std::optional<std::string> token() {
        if (i_ >= s_.size()) return std::nullopt;
        if (s_[i_] != '"' && s_[i_] != '\'') {
            size_t start = i_;
            while (i_ < s_.size() && bareChar(s_[i_])) ++i_;
            if (i_ == start) return std::nullopt;
            return s_.substr(start, i_ - start);
        }
        const char quote = s_[i_++];
        std::string out;
        while (i_ < s_.size() && s_[i_] != quote) {
            char c = s_[i_++];
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            char e = s_[i_++];
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case 'a': out.push_back('\a'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'v': out.push_back('\v'); break;
            case 'U':
            case 'u': {
                size_t before = i_;
                uint32_t cp = hex4(4);
                if (i_ == before) return std::nullopt;
                // A surrogate pair written as two escapes.
                if (cp >= 0xD800 && cp < 0xDC00 && (s_.compare(i_, 2, "\\U") == 0 || s_.compare(i_, 2, "\\u") == 0)) {
                    // The second escape is used only if it has four digits and is a low surrogate:
                    // \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Otherwise the
                    // cursor goes back, so the main loop reads that escape by itself, and the lone
                    // high half becomes U+FFFD.
                    size_t save = i_;
                    i_ += 2;
                    size_t lowStart = i_;
                    uint32_t low = hex4(4);
                    if (i_ - lowStart == 4 && low >= 0xDC00 && low < 0xE000)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else
                        i_ = save;
                }
                appendUTF8(out, (cp >= 0xD800 && cp < 0xE000) ? 0xFFFD : cp);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // An octal escape has one to three digits, the first already in `e`: \101 is
                    // 65, the letter A.
                    uint32_t v = static_cast<uint32_t>(e - '0');
                    for (int n = 0; n < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++n)
                        v = v * 8 + static_cast<uint32_t>(s_[i_++] - '0');
                    out.push_back(static_cast<char>(v));
                } else {
                    out.push_back(e);  // \" \\ \' keep the character
                }
            }
        }
        if (i_ >= s_.size()) return std::nullopt;  // unterminated
        ++i_;
        return out;
    }

    // Held by reference, so the text must outlive the parser.
    const std::string& s_;
    size_t i_ = 0;
};

// UTF-16 after a byte-order mark.
std::string fromUTF16(const NSData& data, bool bigEndian) {
    // Needs at least the two bytes of the mark, or the subtraction would wrap; decodeText() checks
    // this. The division drops an odd last byte: 7 bytes give 2 units, at offsets 2 and 4.
    return foundation_detail::utf16ToUTF8((data.size() - 2) / 2, [&](size_t k) -> uint32_t {
        size_t i = 2 + 2 * k;
        return bigEndian ? (uint32_t(data[i]) << 8 | data[i + 1]) : (uint32_t(data[i + 1]) << 8 | data[i]);
    });
}

}  // namespace

// The byte-order mark picks the decoding and is left out of the result; the parser would refuse it
// as a first character. Without a mark the bytes are passed on as they are, with no check that
// they are UTF-8.
std::string Plist::decodeText(const NSData& data) {
    if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) return fromUTF16(data, false);
    if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) return fromUTF16(data, true);
    if (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return std::string(data.begin() + 3, data.end());
    return std::string(data.begin(), data.end());
}

std::optional<Plist> Plist::fromText(const std::string& text) { return TextParser(text).document(); }
