/*
 * Implements a property-list value held in a variant: conversions between kinds, containers,
 * loading, saving and comparison. Reading is forgiving, so a missing key or a wrong kind gives a
 * null, zero or empty value, while inserting into a value of the wrong kind raises an exception. A
 * null turns into a dictionary or an array on its first insertion. fromData picks the binary, XML
 * or text parser by the leading bytes, and writeToFile goes the other way through the binary or
 * XML writer.
 */
#include "Foundation/Plist.h"
#include "PlistCost.h"
#include "Foundation/NSException.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

// One shared null that lasts for the rest of the process, so a lookup that fails can still return
// a reference.
const Plist& nullPlist() {
    static const Plist empty;
    return empty;
}

size_t skipSpaces(const std::string& s, size_t i) {
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
        ++i;
    return i;
}

// A string's leading decimal integer: spaces, an optional sign, digits.
// Overflow saturates.
long leadingInteger(const std::string& s) {
    size_t i = skipSpaces(s, 0);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    unsigned long long value = 0;
    const unsigned long long limit = negative ? 0x8000000000000000ull : 0x7fffffffffffffffull;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
        if (value > limit) {
            value = limit;
            break;
        }
    }
    // Negating value - 1 and then taking off 1 reaches the lowest 64-bit number, whose magnitude
    // does not fit in a long long. For "-5" that is -4 - 1.
    return negative ? static_cast<long>(-static_cast<long long>(value - 1) - 1) : static_cast<long>(value);
}

// Reads the number at the start and ignores what follows: "3.5kg" gives 3.5, and text with no
// number gives 0.
double leadingDouble(const std::string& s) {
    size_t i = skipSpaces(s, 0);
    const char* start = s.c_str() + i;
    char* end = nullptr;
    double v = std::strtod(start, &end);
    return end == start ? 0.0 : v;
}

std::string shortestReal(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buffer[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double, so
    // 0.1 prints as "0.1". It writes no terminator, hence the use of the end pointer.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string s(buffer, result.ptr);
    return s;
}

std::string formatDate(double absoluteTime) {
    // floor moves times before zero to the earlier second: -0.5 becomes -1, where a bare cast
    // would give 0.
    time_t t = static_cast<time_t>(std::floor(absoluteTime)) + 978307200;
    struct tm tmv;
    gmtime_r(&t, &tmv);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &tmv);
    return buffer;
}

// Numbers compare by value across kinds, as the platform's numbers do.
bool numbersEqual(const Plist& a, const Plist& b) {
    // Two integers are not compared as doubles, since 9007199254740993 and 9007199254740992 would
    // then be equal.
    if (a.isReal() || b.isReal()) return a.doubleValue() == b.doubleValue();
    return a.integerValue() == b.integerValue();
}

}  // namespace

// Accepts a dictionary whose sole entry is a non-negative integer under CF$UID; otherwise n is
// left untouched.
bool Plist::uidValue(uint64_t& n) const {
    if (!isDictionary() || count() != 1) return false;
    const Plist* v = objectForKey("CF$UID");
    if (!v || !v->isInteger() || v->integerValue() < 0) return false;
    n = static_cast<uint64_t>(v->integerValue());
    return true;
}

Plist Plist::dictionary(std::initializer_list<Entry> entries) {
    Plist d = dictionary();
    // A repeated key keeps its first position and takes its last value.
    for (const auto& [key, value] : entries) d.setObject(value, key);
    return d;
}

double Plist::doubleValue() const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Integer: return static_cast<double>(std::get<int64_t>(v_));
    case Type::Real: return std::get<double>(v_);
    case Type::String: return leadingDouble(std::get<std::string>(v_));
    default: return 0.0;
    }
}

bool Plist::boolValue() const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_);
    case Type::Integer: return std::get<int64_t>(v_) != 0;
    case Type::Real: return std::get<double>(v_) != 0.0;
    case Type::String: {
        // Skips spaces, a sign and leading zeros; true on Y, y, T, t or a digit 1-9.
        const std::string& s = std::get<std::string>(v_);
        size_t i = skipSpaces(s, 0);
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        while (i < s.size() && s[i] == '0') ++i;
        if (i >= s.size()) return false;
        char c = s[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default: return false;
    }
}

long Plist::integerValue() const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return static_cast<long>(std::get<int64_t>(v_));
    case Type::Real: {
        double d = std::get<double>(v_);
        if (std::isnan(d)) return 0;
        // These bounds are 2^63 and its negative. Casting a double outside the range of long is
        // undefined, and the largest long has no exact double, so the test is >= rather than >.
        if (d >= 9.2233720368547758e18) return std::numeric_limits<long>::max();
        if (d <= -9.2233720368547758e18) return std::numeric_limits<long>::min();
        return static_cast<long>(d);
    }
    case Type::String: return leadingInteger(std::get<std::string>(v_));
    default: return 0;
    }
}

std::string Plist::stringValue() const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? "1" : "0";
    case Type::Integer: return std::to_string(std::get<int64_t>(v_));
    case Type::Real: return shortestReal(std::get<double>(v_));
    case Type::String: return std::get<std::string>(v_);
    case Type::Date: return formatDate(std::get<DateValue>(v_).t);
    default: return {};
    }
}

const NSData& Plist::data() const {
    // A static empty value lets the method return a reference for other kinds too; arrayValue and
    // entries do the same.
    static const NSData empty;
    if (auto* d = std::get_if<NSData>(&v_)) return *d;
    return empty;
}

double Plist::dateValue() const {
    if (auto* d = std::get_if<DateValue>(&v_)) return d->t;
    return 0.0;
}

const Plist::Array& Plist::arrayValue() const {
    static const Array empty;
    if (auto* a = std::get_if<Array>(&v_)) return *a;
    return empty;
}

const Plist::Entries& Plist::entries() const {
    static const Entries empty;
    if (auto* d = std::get_if<Dict>(&v_)) return d->items;
    return empty;
}

namespace {
constexpr size_t kIndexFrom = 16;  // entries before a dictionary gets a key index
}

// Returns the value inside items, or null. With an index the key leads straight to a position in
// items; without one the entries are scanned in order.
const Plist* Plist::Dict::find(const std::string& key) const {
    if (index) {
        auto it = index->find(key);
        return it == index->end() ? nullptr : &items[it->second].second;
    }
    for (const auto& entry : items)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

// Replacing a value keeps the entry's position, so the order is that of first insertion. The 17th
// entry builds the index, and from then on each new entry is added to it.
void Plist::Dict::set(Plist value, const std::string& key) {
    if (const Plist* existing = find(key)) {
        *const_cast<Plist*>(existing) = std::move(value);
        return;
    }
    items.emplace_back(key, std::move(value));
    if (index) {
        (*index)[key] = items.size() - 1;
    } else if (items.size() > kIndexFrom) {
        index = std::make_unique<Index>();
        for (size_t i = 0; i < items.size(); ++i) (*index)[items[i].first] = i;
    }
}

void Plist::Dict::remove(const std::string& key) {
    for (auto it = items.begin(); it != items.end(); ++it)
        if (it->first == key) {
            items.erase(it);
            if (index) {
                index->clear();
                // Erasing moves later entries down by one, which makes their recorded positions
                // stale, so the index is rebuilt.
                for (size_t i = 0; i < items.size(); ++i) (*index)[items[i].first] = i;
            }
            return;
        }
}

// Falls back to the shared null, so a chain such as p["a"]["b"] works even where "a" is missing.
const Plist& Plist::operator[](const std::string& key) const {
    const Plist* p = objectForKey(key);
    return p ? *p : nullPlist();
}

const Plist* Plist::objectForKey(const std::string& key) const {
    if (auto* d = std::get_if<Dict>(&v_)) return d->find(key);
    return nullptr;
}

Plist* Plist::objectForKey(const std::string& key) {
    return const_cast<Plist*>(static_cast<const Plist&>(*this).objectForKey(key));
}

void Plist::setObject(Plist value, const std::string& key) {
    if (isNull()) v_ = Dict{};
    auto* d = std::get_if<Dict>(&v_);
    // NSRaise has to leave the function, as d is null here and is used below.
    if (!d) NSRaise(NSInvalidArgumentException, "setObject on a value that is not a dictionary");
    d->set(std::move(value), key);
}

void Plist::removeObjectForKey(const std::string& key) {
    if (auto* d = std::get_if<Dict>(&v_)) d->remove(key);
}

std::vector<std::string> Plist::keys() const {
    std::vector<std::string> result;
    for (const auto& entry : entries()) result.push_back(entry.first);
    return result;
}

size_t Plist::count() const {
    if (auto* d = std::get_if<Dict>(&v_)) return d->items.size();
    if (auto* a = std::get_if<Array>(&v_)) return a->size();
    return 0;
}

void Plist::push_back(Plist value) {
    if (isNull()) v_ = Array{};
    auto* a = std::get_if<Array>(&v_);
    if (!a) NSRaise(NSInvalidArgumentException, "push_back on a value that is not an array");
    a->push_back(std::move(value));
}

const Plist& Plist::at(size_t index) const {
    if (!isArray()) return nullPlist();  // like a message to nil
    const Array& a = arrayValue();
    if (index >= a.size())
        NSRaise(NSRangeException,
                "index " + std::to_string(index) + " beyond bounds [0 .. " + std::to_string(a.size()) + ")");
    return a[index];
}

Plist& Plist::at(size_t index) {
    // The const overload would hand out the shared null here, and a write through it would change
    // that null for every other user.
    if (!isArray()) NSRaise(NSInvalidArgumentException, "element access on a value that is not an array");
    return const_cast<Plist&>(static_cast<const Plist&>(*this).at(index));
}

std::optional<Plist> Plist::fromData(const NSData& data) {
    if (data.empty()) return std::nullopt;
    // The length is tested first so that memcmp does not read past short data.
    if (data.size() >= 8 && std::memcmp(data.data(), "bplist00", 8) == 0) return fromBinary(data);
    std::string text = decodeText(data);
    size_t first = text.find_first_not_of(" \t\r\n");
    // "<0fbd>" is data in the text format; XML starts with a declaration, a DOCTYPE or <plist>.
    bool xml = first != std::string::npos && (text.compare(first, 2, "<?") == 0 || text.compare(first, 2, "<!") == 0 ||
                                              text.compare(first, 6, "<plist") == 0);
    return xml ? fromXML(text) : fromText(text);
}

std::optional<Plist> Plist::contentsOfFile(const std::string& path) {
    auto data = NSDataContentsOfFile(path);
    if (!data) return std::nullopt;
    return fromData(*data);
}

bool Plist::writeToFile(const std::string& path, bool binary) const {
    if (isNull()) return false;
    NSData bytes;
    if (binary) {
        bytes = toBinary();
    } else {
        std::string xml = toXML();
        bytes.assign(xml.begin(), xml.end());
    }
    // An empty encoding counts as a failure, and no write is attempted.
    if (bytes.empty()) return false;
    return NSDataWriteToFile(bytes, path);
}

// Estimates the memory a decoded tree takes by adding sizeof(Plist) for each node, the length of
// its text or bytes, and key and entry sizes in dictionaries. The key index and spare capacity are
// not counted. It recurses once per nesting level. An array of "ab" and "cde" costs 3 *
// sizeof(Plist) + 5.
size_t foundation_detail::plistDecodedCost(const Plist& v) {
    size_t cost = sizeof(Plist);
    switch (v.type()) {
    case Plist::Type::String: return cost + v.stringValue().size();
    case Plist::Type::Data: return cost + v.data().size();
    case Plist::Type::Array:
        for (const auto& item : v.arrayValue()) cost += plistDecodedCost(item);
        return cost;
    case Plist::Type::Dictionary:
        for (const auto& [key, item] : v.entries()) cost += key.size() + sizeof(Plist::Entry) + plistDecodedCost(item);
        return cost;
    default: return cost;
    }
}

bool Plist::operator==(const Plist& other) const {
    // Comes before the type test so that integer 1 equals real 1.0.
    if (isNumber() && other.isNumber()) return numbersEqual(*this, other);
    if (type() != other.type()) return false;
    if (isDictionary()) {
        // Dictionaries are equal with the same keys and values, in any order.
        if (count() != other.count()) return false;
        // Keys are unique within a dictionary, so equal counts and each key found on the other
        // side mean the same set of keys.
        for (const auto& [key, value] : entries()) {
            const Plist* o = other.objectForKey(key);
            if (!o || *o != value) return false;
        }
        return true;
    }
    return v_ == other.v_;
}
