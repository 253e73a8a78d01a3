/*
 * Converts between JSON text and Plist trees. The reading side is a recursive descent over the
 * caller's bytes with one shared cursor; a failure travels up as an empty optional, while the
 * first message and its byte offset stay in the reader. The writing side walks a Plist tree and
 * appends to one output string, stopping at the first value JSON cannot hold. The public functions
 * build a fresh reader or writer for each call and turn the recorded problem into an NSError when
 * the caller gave a place for it.
 */
#include "Foundation/NSJSONSerialization.h"

#include "UTF8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

using foundation_detail::appendUTF8;

// Bounds the recursion, and so the stack use, of both reading and writing. The root has depth 0
// and the test is "greater than", so 513 arrays nested in each other still pass and a value inside
// the innermost one is refused.
constexpr int kMaxDepth = 512;

// Holds pointers into the NSData and copies nothing up front, so the data must outlive the reader.
// One reader serves one document, as the cursor and the message are not reset.
class Reader {
public:
    // Members are initialised in the order they are declared, so p_ has to stay declared ahead of
    // end_ and begin_, which are computed from it.
    Reader(const NSData& data) : p_(reinterpret_cast<const char*>(data.data())), end_(p_ + data.size()), begin_(p_) {}

    std::optional<Plist> document(bool fragments) {
        skip();
        auto value = parseValue(0);
        if (!value) return std::nullopt;
        skip();
        // One value must use up the whole text: for "[1] 2" the cursor stops at offset 4 and the
        // document is refused.
        if (p_ != end_) return fail("Garbage at end");
        // Tested after parsing, so a malformed fragment reports its syntax error rather than this
        // one.
        if (!fragments && !value->isArray() && !value->isDictionary())
            return fail("JSON text did not start with array or object and option to allow fragments not set");
        return value;
    }

    // Empty means that nothing has failed yet; fail() relies on this to keep the first report.
    std::string message;
    // Counted in bytes from the start of the data, so it runs ahead of the character count once
    // the text holds multi-byte UTF-8.
    size_t offset = 0;

private:
    // Returns nullopt so that a parser with an optional result of whatever type can write "return
    // fail(...)". The first call wins, which keeps the message and offset closest to the real
    // cause.
    std::nullopt_t fail(const char* what) {
        if (message.empty()) {
            message = what;
            offset = static_cast<size_t>(p_ - begin_);
        }
        return std::nullopt;
    }

    void skip() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    // The remaining length is compared first so that memcmp cannot read past the end. The cursor
    // moves just on a full match. What follows the word is not looked at: in "truex" the x is left
    // for the caller, which refuses it.
    bool literal(const char* word) {
        size_t n = std::strlen(word);
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    // Picks the parser from the first byte, so callers skip whitespace beforehand. The depth is
    // the number of containers around this value; string and number parsers do not need it.
    std::optional<Plist> parseValue(int depth) {
        if (depth > kMaxDepth) return fail("Too many nested arrays or dictionaries");
        if (p_ >= end_) return fail("Unexpected end of file");
        switch (*p_) {
        case '{': return parseObject(depth);
        case '[': return parseArray(depth);
        case '"': {
            auto s = parseString();
            if (!s) return std::nullopt;
            return Plist(std::move(*s));
        }
        case 't':
            if (literal("true")) return Plist(true);
            return fail("Invalid value");
        case 'f':
            if (literal("false")) return Plist(false);
            return fail("Invalid value");
        case 'n':
            if (literal("null")) return Plist();
            return fail("Invalid value");
        // Takes whatever is left, including stray punctuation; parseNumber refuses a start that is
        // neither a minus sign nor a digit.
        default: return parseNumber();
        }
    }

    // Entered with the cursor on the opening brace, and left with it just past the closing one.
    std::optional<Plist> parseObject(int depth) {
        ++p_;
        Plist object = Plist::dictionary();
        skip();
        // An immediate closing brace is accepted here and not inside the loop. That is why a
        // trailing comma fails: in {"a":1,} the loop comes round, finds a brace where a key must
        // start and reports it.
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return object;
        }
        while (true) {
            skip();
            if (p_ >= end_ || *p_ != '"') return fail("No string key for value in object");
            auto key = parseString();
            if (!key) return std::nullopt;
            skip();
            if (p_ >= end_ || *p_ != ':') return fail("No value for key in object");
            ++p_;
            skip();
            auto value = parseValue(depth + 1);
            if (!value) return std::nullopt;
            object.setObject(std::move(*value), *key);
            skip();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                return object;
            }
            return fail("Badly formed object");
        }
    }

    // Same shape as parseObject. For [1,] the loop calls parseValue on the closing bracket, which
    // ends in parseNumber as "Invalid value".
    std::optional<Plist> parseArray(int depth) {
        ++p_;
        Plist::Array items;
        skip();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return Plist(std::move(items));
        }
        while (true) {
            skip();
            auto value = parseValue(depth + 1);
            if (!value) return std::nullopt;
            items.push_back(std::move(*value));
            skip();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                return Plist(std::move(items));
            }
            return fail("Badly formed array");
        }
    }

    // Checks the JSON grammar by hand first and converts afterwards, because from_chars also
    // accepts spellings such as "inf" and "nan" that JSON does not have. The conversion then runs
    // over exactly the bytes from start to the cursor.
    std::optional<Plist> parseNumber() {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ >= end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return fail("Invalid value");
        // A zero must be the whole integer part: "0" and "0.5" pass, "01" does not.
        if (*p_ == '0') {
            ++p_;
            if (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) return fail("Leading zero in number");
        } else {
            while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
        }
        // A fraction or an exponent makes the number a real even if its value is whole, so 1.0 and
        // 1e2 become doubles while 100 becomes an integer.
        bool integral = true;
        if (p_ < end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ >= end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return fail("Invalid number");
            while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return fail("Invalid number");
            while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
        }
        if (integral) {
            long long v = 0;
            auto r = std::from_chars(start, p_, v);
            // An integer too large for long long is not an error: 9223372036854775808 overflows
            // here, falls through and is stored as a double, with a possible loss of precision.
            if (r.ec == std::errc() && r.ptr == p_) return Plist(v);
        }
        double d = 0;
        auto r = std::from_chars(start, p_, d);
        // Catches magnitudes that a double cannot hold, such as 1e999.
        if (r.ec != std::errc() || r.ptr != p_ || !std::isfinite(d)) return fail("Number wound up as NaN or infinity");
        return Plist(d);
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads four hex digits, most significant first: "00e9" gives 14 * 16 + 9 = 233. The cursor
    // moves only on success, but out may hold a partial value after a failure, so callers must
    // test the result first.
    bool readHex4(uint32_t& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            int h = hex(p_[i]);
            if (h < 0) return false;
            out = out * 16 + static_cast<uint32_t>(h);
        }
        p_ += 4;
        return true;
    }

    // Length of a valid UTF-8 sequence at p (0 when invalid).
    size_t utf8Length(const unsigned char* p, size_t available) {
        // The caller guarantees at least one available byte. The lead byte's high bits give the
        // length, and its low bits start the code point.
        unsigned char c = p[0];
        size_t n;
        uint32_t cp;
        if (c < 0x80) return 1;
        if ((c & 0xE0) == 0xC0)
            n = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            n = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            n = 4, cp = c & 0x07;
        else
            return 0;
        // Must come before the loop, which reads n - 1 further bytes.
        if (available < n) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 130, then 8364, which is
        // U+20AC.
        for (size_t i = 1; i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Indexed by length, the smallest code point that needs that many bytes. It refuses
        // overlong forms: C0 80 decodes to 0, below the 0x80 needed for two bytes. Encoded
        // surrogates and values above 0x10FFFF are refused by the same test.
        static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
        return n;
    }

    // Entered on the opening quote; returns the decoded text as UTF-8 with the cursor past the
    // closing quote. Object keys and string values both come through here.
    std::optional<std::string> parseString() {
        ++p_;  // opening quote
        std::string out;
        while (true) {
            if (p_ >= end_) return fail("Unterminated string");
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return out;
            }
            if (c < 0x20) return fail("Unescaped control character");
            if (c == '\\') {
                ++p_;
                if (p_ >= end_) return fail("Unterminated string");
                char e = *p_++;
                switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    uint32_t cp;
                    if (!readHex4(cp)) return fail("Invalid escape sequence");
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        uint32_t low;
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("Missing low surrogate");
                        p_ += 2;
                        if (!readHex4(low) || low < 0xDC00 || low >= 0xE000) return fail("Invalid low surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        return fail("Unpaired low surrogate");
                    }
                    appendUTF8(out, cp);
                    break;
                }
                default: return fail("Invalid escape sequence");
                }
                continue;
            }
            // Unescaped text is copied one whole sequence at a time, so a multi-byte character is
            // checked as a unit before it reaches the result.
            size_t n = utf8Length(reinterpret_cast<const unsigned char*>(p_), static_cast<size_t>(end_ - p_));
            if (n == 0) return fail("Invalid UTF-8");
            out.append(p_, n);
            p_ += n;
        }
    }

    // The cursor stays between begin_ and end_; code that dereferences it compares it with end_
    // first, as the data has no terminating zero to stop at.
    const char* p_;
    const char* end_;
    const char* begin_;
};

// Collects the text in out and the reason for a failure in problem. After write() returns false,
// out holds an unfinished prefix and must not be used.
class Writer {
public:
    explicit Writer(unsigned options) : options_(options) {}
    std::string out;
    std::string problem;

    // The depth serves two purposes: it limits the recursion and sets the indentation of
    // pretty-printed output.
    bool write(const Plist& v, int depth) {
        if (depth > kMaxDepth) return bad("Too deeply nested");
        switch (v.type()) {
        case Plist::Type::Null: out += "null"; return true;
        case Plist::Type::Bool: out += v.boolValue() ? "true" : "false"; return true;
        case Plist::Type::Integer: out += std::to_string(v.integerValue()); return true;
        case Plist::Type::Real: {
            double d = v.doubleValue();
            // JSON has no spelling for NaN or infinity, so the whole write fails rather than emit
            // text that a parser would refuse.
            if (!std::isfinite(d)) return bad("Invalid number value (NaN or infinity) in JSON write");
            out += v.stringValue();
            return true;
        }
        case Plist::Type::String: string(v.stringValue()); return true;
        case Plist::Type::Array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : v.arrayValue()) {
                if (!first) out.push_back(',');
                first = false;
                // Goes after the comma and before the item, so pretty-printed [1,2] has the
                // opening bracket, "  1,", "  2" and the closing bracket on four lines.
                newline(depth + 1);
                if (!write(item, depth + 1)) return false;
            }
            // Skipped for an empty array, which therefore stays "[]" in pretty-printed output too.
            if (!v.arrayValue().empty()) newline(depth);
            out.push_back(']');
            return true;
        }
        case Plist::Type::Dictionary: {
            out.push_back('{');
            // Pointers are sorted instead of the entries, so the tree stays untouched and no key
            // or value is copied. They remain valid because v is not changed while they are in
            // use.
            std::vector<const Plist::Entry*> entries;
            for (const auto& e : v.entries()) entries.push_back(&e);
            // The order is that of std::string comparison, byte by byte, so "B" comes before "a".
            // Without the option, entries keep the order in which the Plist yields them.
            if (options_ & NSJSONWritingSortedKeys)
                std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
            bool first = true;
            for (const auto* e : entries) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                string(e->first);
                out += (options_ & NSJSONWritingPrettyPrinted) ? " : " : ":";
                if (!write(e->second, depth + 1)) return false;
            }
            if (!entries.empty()) newline(depth);
            out.push_back('}');
            return true;
        }
        case Plist::Type::Data:
        case Plist::Type::Date: return bad("Invalid type in JSON write");
        }
        return false;
    }

private:
    bool bad(const char* what) {
        problem = what;
        return false;
    }

    void newline(int depth) {
        if (!(options_ & NSJSONWritingPrettyPrinted)) return;
        out.push_back('\n');
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }

    // The loop variable is unsigned so that bytes from 0x80 up fail the "< 0x20" test and are
    // copied through as UTF-8; as negative chars they would be taken for control characters.
    void string(const std::string& s) {
        out.push_back('"');
        for (unsigned char c : s) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            // Slashes are escaped unless the option turns this off; both forms read back as the
            // same string.
            case '/': out += (options_ & NSJSONWritingWithoutEscapingSlashes) ? "/" : "\\/"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
        }
        out.push_back('"');
    }

    unsigned options_;
};

}  // namespace

std::optional<Plist> NSJSONSerialization::JSONObjectWithData(const NSData& data, unsigned options, NSErrorPtr* error) {
    Reader reader(data);
    auto result = reader.document((options & NSJSONReadingFragmentsAllowed) != 0);
    // The error is written only on failure, so a caller should test the result and not the error
    // variable.
    if (!result && error) {
        std::string description = "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
        *error = NSError::make(NSCocoaErrorDomain, NSPropertyListReadCorruptError, description,
                               reader.message + " around character " + std::to_string(reader.offset) + ".");
    }
    return result;
}

std::optional<NSData> NSJSONSerialization::dataWithJSONObject(const Plist& object, unsigned options,
                                                              NSErrorPtr* error) {
    Writer writer(options);
    bool ok;
    // Checked before writing starts; nested values have no such rule, so a string inside an array
    // is fine without the option.
    if (!(options & NSJSONWritingFragmentsAllowed) && !object.isArray() && !object.isDictionary()) {
        ok = false;
        writer.problem = "Invalid top-level type in JSON write";
    } else {
        ok = writer.write(object, 0);
    }
    if (!ok) {
        if (error) *error = NSError::make(NSCocoaErrorDomain, NSPropertyListWriteInvalidError, writer.problem);
        return std::nullopt;
    }
    return NSData(writer.out.begin(), writer.out.end());
}

// Runs a complete write with the default options and throws the text away, so it costs as much as
// serialising the object.
bool NSJSONSerialization::isValidJSONObject(const Plist& object) { return dataWithJSONObject(object).has_value(); }
