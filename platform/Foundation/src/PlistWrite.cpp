// Writing property lists: the binary form ("bplist00") and the XML form.
// Null values cannot be stored: they are left out of containers, and a null
// root writes nothing.

#include "Foundation/NSString.h"
#include "Foundation/Plist.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

namespace {

// The smallest of the widths 1, 2, 4 and 8 that holds v: 255 takes one byte, 256 takes two. The
// marker bytes built from these widths rely on their being powers of two.
size_t bytesFor(uint64_t v) {
    if (v < (1ull << 8)) return 1;
    if (v < (1ull << 16)) return 2;
    if (v < (1ull << 32)) return 4;
    return 8;
}

// Writes the low n bytes of v, highest first: 300 in two bytes is 01 2C. The loop tests before it
// decrements, so the unsigned index ends at 0 without wrapping.
void putBE(NSData& out, uint64_t v, size_t n) {
    for (size_t i = n; i-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// UTF-8 to UTF-16 code units; invalid sequences become U+FFFD.
std::vector<uint16_t> utf16Units(const std::string& s) {
    // After a bad sequence only one byte is skipped, so each byte of it can yield its own U+FFFD:
    // ED A0 80, an encoded surrogate, gives three.
    std::vector<uint16_t> units;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0xFFFD;
        size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else {
            size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
            if (need && i + need <= s.size()) {
                // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for
                // sequences of 2, 3 or 4 bytes.
                uint32_t v = c & (0xFF >> (need + 1));
                bool ok = true;
                for (size_t k = 1; k < need; ++k) {
                    unsigned char cc = static_cast<unsigned char>(s[i + k]);
                    if ((cc & 0xC0) != 0x80) ok = false;
                    v = (v << 6) | (cc & 0x3F);
                }
                // The smallest code point each length may encode, indexed by `need`. It refuses
                // overlong forms such as C0 80, which would otherwise decode to 0.
                static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
                if (ok && v >= minimum[need] && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000)) {
                    cp = v;
                    n = need;
                }
            }
        }
        // Code points above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600 after the
        // subtraction, which gives D83D and DE00.
        if (cp >= 0x10000) {
            units.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(cp));
        }
        i += n;
    }
    return units;
}

// Works in two passes. flatten() numbers every object and records references between them, then
// encode() writes the objects in that order while write() notes their offsets. The reference width
// depends on the number of objects, so no container can be encoded before flattening ends. An
// instance serves for one write: nodes_ and strings_ are not cleared, and a second root would not
// be object 0.
class BinaryWriter {
public:
    NSData write(const Plist& root) {
        if (root.isNull()) return {};
        flatten(root);
        refSize_ = bytesFor(nodes_.size());
        NSData out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<uint64_t> offsets;
        offsets.reserve(nodes_.size());
        for (const auto& node : nodes_) {
            offsets.push_back(out.size());
            encode(out, node);
        }
        const uint64_t table = out.size();
        // The table's own position is larger than any offset in it, so a width that holds it holds
        // them all.
        const size_t offsetSize = bytesFor(table);
        for (uint64_t o : offsets) putBE(out, o, offsetSize);
        // The trailer takes 32 bytes: six zeros, the two widths, then three 8-byte numbers.
        // BinaryReader finds it by counting back from the end, so nothing may be added after it.
        out.insert(out.end(), 6, 0);
        out.push_back(static_cast<uint8_t>(offsetSize));
        out.push_back(static_cast<uint8_t>(refSize_));
        putBE(out, nodes_.size(), 8);
        putBE(out, 0, 8);  // the root is object 0
        putBE(out, table, 8);
        return out;
    }

private:
    struct Node {
        // Points into the caller's tree, which must stay alive and unchanged until encoding ends.
        const Plist* value;
        std::string key;  // for dictionary keys (value == nullptr)
        // Object numbers of the children. For a dictionary the first half are keys and the second
        // half the values in the same order.
        std::vector<uint64_t> refs;
    };

    // Gives equal strings one object, whether they are keys or values: {"a" = "a";} writes "a"
    // once and refers to it twice.
    uint64_t addKey(const std::string& key) {
        auto it = strings_.find(key);
        if (it != strings_.end()) return it->second;
        nodes_.push_back({nullptr, key, {}});
        return strings_[key] = nodes_.size() - 1;
    }

    // Returns the object number of v. A container takes its number before its children, which
    // makes the root number 0. Null children get neither a number nor a reference.
    uint64_t flatten(const Plist& v) {
        if (v.isString()) return addKey(v.stringValue());  // strings are shared
        const uint64_t index = nodes_.size();
        nodes_.push_back({&v, {}, {}});
        uint64_t uid;
        if (v.isArray()) {
            std::vector<uint64_t> refs;
            for (const auto& item : v.arrayValue())
                if (!item.isNull()) refs.push_back(flatten(item));
            // The node is looked up again by index because the recursive calls grow nodes_, which
            // may move its elements; a reference taken earlier could dangle.
            nodes_[index].refs = std::move(refs);
        } else if (v.isDictionary() && !v.uidValue(uid)) {
            // Keys and values are collected apart because the format lists all keys first. With a
            // = x and b = x, in that order, the dictionary is 0, a is 1, x is 2 and b is 3, so
            // refs becomes 1, 3, 2, 2. A UID dictionary skips this and gets no child objects.
            std::vector<uint64_t> keys, values;
            for (const auto& [key, item] : v.entries()) {
                if (item.isNull()) continue;
                keys.push_back(addKey(key));
                values.push_back(flatten(item));
            }
            keys.insert(keys.end(), values.begin(), values.end());
            nodes_[index].refs = std::move(keys);
        }
        return index;
    }

    static void marker(NSData& out, uint8_t type, uint64_t length) {
        // Lengths up to 14 fit in the low nibble. The value 15 there announces an integer object
        // holding the length, so 15 itself needs the long form too: 20 is written as type | 0x0F,
        // 0x10, 0x14.
        if (length < 15) {
            out.push_back(static_cast<uint8_t>(type | length));
            return;
        }
        out.push_back(static_cast<uint8_t>(type | 0x0F));
        size_t n = bytesFor(length);
        // The low nibble is the power of two of the byte count: 0, 1, 2 or 3 for 1, 2, 4 or 8
        // bytes.
        out.push_back(static_cast<uint8_t>(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
        putBE(out, length, n);
    }

    static void real(NSData& out, uint8_t type, double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        out.push_back(type);
        putBE(out, bits, 8);
    }

    void encode(NSData& out, const Node& node) {
        if (!node.value) {
            // One byte of 0x80 or more switches the whole string to UTF-16. The length then counts
            // 16-bit units, not bytes: a lone é is 0x61, 00, E9.
            bool ascii = true;
            for (unsigned char c : node.key) ascii = ascii && c < 0x80;
            if (ascii) {
                marker(out, 0x50, node.key.size());
                out.insert(out.end(), node.key.begin(), node.key.end());
            } else {
                auto units = utf16Units(node.key);
                marker(out, 0x60, units.size());
                for (uint16_t u : units) putBE(out, u, 2);
            }
            return;
        }
        const Plist& v = *node.value;
        uint64_t uid;
        switch (v.type()) {
        case Plist::Type::Bool: out.push_back(v.boolValue() ? 0x09 : 0x08); break;
        case Plist::Type::Integer: {
            int64_t i = v.integerValue();
            // Negative numbers take all eight bytes, since shorter integers are read back without
            // sign extension. 200 fits in one byte, as 0x10 C8.
            size_t n = i < 0 ? 8 : bytesFor(static_cast<uint64_t>(i));
            out.push_back(static_cast<uint8_t>(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
            putBE(out, static_cast<uint64_t>(i), n);
            break;
        }
        case Plist::Type::Real: real(out, 0x23, v.doubleValue()); break;
        case Plist::Type::Date: real(out, 0x33, v.dateValue()); break;
        case Plist::Type::Data:
            marker(out, 0x40, v.data().size());
            out.insert(out.end(), v.data().begin(), v.data().end());
            break;
        case Plist::Type::Array:
            marker(out, 0xA0, node.refs.size());
            for (uint64_t r : node.refs) putBE(out, r, refSize_);
            break;
        case Plist::Type::Dictionary:
            if (v.uidValue(uid)) {
                size_t n = bytesFor(uid);
                // For a UID the low nibble is the byte count less one, not a power of two: 300 is
                // written as 0x81 01 2C.
                out.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
                putBE(out, uid, n);
                break;
            }
            // refs holds keys and values, so the number of pairs is half its size.
            marker(out, 0xD0, node.refs.size() / 2);
            for (uint64_t r : node.refs) putBE(out, r, refSize_);
            break;
        // Strings were turned into key nodes and nulls were dropped by flatten(), so neither
        // reaches this switch.
        default: break;
        }
    }

    // An element's position is its object number, and the offset table follows the same order.
    std::vector<Node> nodes_;
    std::map<std::string, uint64_t> strings_;
    size_t refSize_ = 1;
};

// ---- XML ----------------------------------------------------------------------

void escape(std::string& out, const std::string& s) {
    // Enough for text between tags, the only place it is used. Quotes would need escaping only
    // inside attributes.
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out.push_back(c);
        }
    }
}

std::string base64Lines(const NSData& data, const std::string& indent) {
    const std::string encoded = NSDataBase64EncodedString(data);
    std::string out;
    // 68 is a multiple of 4, so no base64 group is split across lines. 60 bytes encode to 80
    // characters, giving lines of 68 and 12; empty data gives no line.
    for (size_t i = 0; i < encoded.size(); i += 68) out += indent + encoded.substr(i, 68) + "\n";
    return out;
}

// Appends v as lines indented by one tab per level, calling itself for children. A null writes
// nothing, which is how nulls drop out of arrays.
void xml(std::string& out, const Plist& v, int depth) {
    const std::string indent(static_cast<size_t>(depth), '\t');
    uint64_t uid;
    switch (v.type()) {
    case Plist::Type::Null: return;
    case Plist::Type::Bool: out += indent + (v.boolValue() ? "<true/>\n" : "<false/>\n"); return;
    case Plist::Type::Integer: out += indent + "<integer>" + std::to_string(v.integerValue()) + "</integer>\n"; return;
    case Plist::Type::Real: {
        double d = v.doubleValue();
        std::string text;
        if (std::isnan(d))
            text = "nan";
        else if (std::isinf(d))
            text = d < 0 ? "-infinity" : "+infinity";
        else {
            char buffer[40];
            // 17 significant digits are enough to read the same double back. NaN and the
            // infinities are spelled out above because printf's own words for them differ.
            std::snprintf(buffer, sizeof buffer, "%.17g", d);
            text = buffer;
        }
        out += indent + "<real>" + text + "</real>\n";
        return;
    }
    case Plist::Type::String:
        out += indent + "<string>";
        escape(out, v.stringValue());
        out += "</string>\n";
        return;
    case Plist::Type::Data: out += indent + "<data>\n" + base64Lines(v.data(), indent) + indent + "</data>\n"; return;
    case Plist::Type::Date: {
        // Moves the count of seconds from 2001 to the 1970 epoch. floor() rounds dates before 2001
        // downwards, where the cast alone would round towards zero: -0.5 becomes
        // 2000-12-31T23:59:59Z.
        time_t t = static_cast<time_t>(std::floor(v.dateValue())) + 978307200;
        struct tm tmv;
        gmtime_r(&t, &tmv);
        char buffer[64];
        // Four-digit years (strftime's %Y leaves years before 1000 unpadded).
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", tmv.tm_year + 1900, tmv.tm_mon + 1,
                      tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
        out += indent + "<date>" + buffer + "</date>\n";
        return;
    }
    case Plist::Type::Array:
        if (v.count() == 0) {
            out += indent + "<array/>\n";
            return;
        }
        out += indent + "<array>\n";
        for (const auto& item : v.arrayValue()) xml(out, item, depth + 1);
        out += indent + "</array>\n";
        return;
    case Plist::Type::Dictionary:
        if (v.uidValue(uid)) {
            // References of keyed archives, spelled as the platform does in XML.
            out += indent + "<dict>\n" + indent + "\t<key>CF$UID</key>\n" + indent + "\t<integer>" +
                   std::to_string(uid) + "</integer>\n" + indent + "</dict>\n";
            return;
        }
        if (v.count() == 0) {
            out += indent + "<dict/>\n";
            return;
        }
        out += indent + "<dict>\n";
        for (const auto& [key, item] : v.entries()) {
            // Tested before the key is written, because the recursive call would write nothing for
            // a null and leave a key without a value.
            if (item.isNull()) continue;
            out += indent + "\t<key>";
            escape(out, key);
            out += "</key>\n";
            xml(out, item, depth + 1);
        }
        out += indent + "</dict>\n";
        return;
    }
}

}  // namespace

NSData Plist::toBinary() const { return BinaryWriter().write(*this); }

namespace {

/// Whether every date in `v` lies in the years 1 to 9999, which XML's
/// "YYYY-MM-DDTHH:MM:SSZ" can spell. toXML gives "" (and an XML writeToFile
/// fails) otherwise; binary output keeps any date.
bool datesSpellable(const Plist& v) {
    // 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z in seconds since 2001.
    constexpr double kFirst = -63113904000.0, kEnd = 252423993600.0;
    switch (v.type()) {
    // The end is exclusive, and a NaN date fails both comparisons, so it counts as not spellable.
    case Plist::Type::Date: return v.dateValue() >= kFirst && v.dateValue() < kEnd;
    case Plist::Type::Array:
        for (const auto& item : v.arrayValue())
            if (!datesSpellable(item)) return false;
        return true;
    case Plist::Type::Dictionary:
        for (const auto& [key, item] : v.entries())
            if (!datesSpellable(item)) return false;
        return true;
    default: return true;
    }
}

}  // namespace

std::string Plist::toXML() const {
    // The dates are checked over the whole tree before any output, so a single bad date gives an
    // empty string rather than a partial document. xml() relies on this check to keep its years at
    // four digits.
    if (isNull() || !datesSpellable(*this)) return {};
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\">\n";
    xml(out, *this, 0);
    out += "</plist>\n";
    return out;
}
