#include "Foundation/Plist.h"
#include "Foundation/NSException.h"

#include <plist/plist.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

const Plist& nullPlist() {
    static const Plist empty;
    return empty;
}

size_t skipSpaces(const std::string& s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' ||
                            s[i] == '\v'))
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
    return negative ? static_cast<long>(-static_cast<long long>(value - 1) - 1) : static_cast<long>(value);
}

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
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string s(buffer, result.ptr);
    return s;
}

std::string formatDate(double absoluteTime) {
    time_t t = static_cast<time_t>(std::floor(absoluteTime)) + 978307200;
    struct tm tmv;
    gmtime_r(&t, &tmv);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &tmv);
    return buffer;
}

// ---- libplist conversion ---------------------------------------------------

// Depth guard: nested containers deeper than this are treated as corrupt.
constexpr int kMaxDepth = 512;

std::optional<Plist> fromNode(plist_t node, int depth) {
    if (!node || depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return Plist(v != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return Plist(static_cast<long long>(static_cast<int64_t>(v)));
    }
    case PLIST_UID: {
        // Keyed-archive references read as {"CF$UID": n}.
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return Plist::uid(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return Plist(v);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        return Plist(std::string(s ? s : "", s ? length : 0));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return Plist(NSData(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return Plist::date(sec + usec / 1e6);
    }
    case PLIST_ARRAY: {
        Plist::Array items;
        uint32_t n = plist_array_get_size(node);
        items.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            auto child = fromNode(plist_array_get_item(node, i), depth + 1);
            if (!child) return std::nullopt;
            items.push_back(std::move(*child));
        }
        return Plist(std::move(items));
    }
    case PLIST_DICT: {
        Plist d = Plist::dictionary();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool ok = true;
        while (it) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            auto child = fromNode(value, depth + 1);
            if (!child || !key) {
                std::free(key);
                ok = false;
                break;
            }
            d.setObject(std::move(*child), key);
            std::free(key);
        }
        std::free(it);
        if (!ok) return std::nullopt;
        return d;
    }
    default:
        return std::nullopt;
    }
}

struct NodeHolder {
    plist_t node = nullptr;
    ~NodeHolder() {
        if (node) plist_free(node);
    }
};

// Numbers compare by value across kinds, as the platform's numbers do.
bool numbersEqual(const Plist& a, const Plist& b) {
    if (a.isReal() || b.isReal()) return a.doubleValue() == b.doubleValue();
    return a.integerValue() == b.integerValue();
}

}  // namespace

bool Plist::uidValue(uint64_t& n) const {
    if (!isDictionary() || count() != 1) return false;
    const Plist* v = objectForKey("CF$UID");
    if (!v || !v->isInteger() || v->integerValue() < 0) return false;
    n = static_cast<uint64_t>(v->integerValue());
    return true;
}

Plist Plist::dictionary(std::initializer_list<Entry> entries) {
    Plist d = dictionary();
    for (const auto& [key, value] : entries) d.setObject(value, key);
    return d;
}

double Plist::doubleValue() const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Integer:
        return static_cast<double>(std::get<int64_t>(v_));
    case Type::Real:
        return std::get<double>(v_);
    case Type::String:
        return leadingDouble(std::get<std::string>(v_));
    default:
        return 0.0;
    }
}

bool Plist::boolValue() const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(v_);
    case Type::Integer:
        return std::get<int64_t>(v_) != 0;
    case Type::Real:
        return std::get<double>(v_) != 0.0;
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
    default:
        return false;
    }
}

long Plist::integerValue() const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer:
        return static_cast<long>(std::get<int64_t>(v_));
    case Type::Real: {
        double d = std::get<double>(v_);
        if (std::isnan(d)) return 0;
        if (d >= 9.2233720368547758e18) return std::numeric_limits<long>::max();
        if (d <= -9.2233720368547758e18) return std::numeric_limits<long>::min();
        return static_cast<long>(d);
    }
    case Type::String:
        return leadingInteger(std::get<std::string>(v_));
    default:
        return 0;
    }
}

std::string Plist::stringValue() const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(v_) ? "1" : "0";
    case Type::Integer:
        return std::to_string(std::get<int64_t>(v_));
    case Type::Real:
        return shortestReal(std::get<double>(v_));
    case Type::String:
        return std::get<std::string>(v_);
    case Type::Date:
        return formatDate(std::get<DateValue>(v_).t);
    default:
        return {};
    }
}

const NSData& Plist::data() const {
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
    if (auto* e = std::get_if<Entries>(&v_)) return *e;
    return empty;
}

const Plist& Plist::operator[](const std::string& key) const {
    const Plist* p = objectForKey(key);
    return p ? *p : nullPlist();
}

const Plist* Plist::objectForKey(const std::string& key) const {
    if (auto* e = std::get_if<Entries>(&v_))
        for (const auto& entry : *e)
            if (entry.first == key) return &entry.second;
    return nullptr;
}

Plist* Plist::objectForKey(const std::string& key) {
    return const_cast<Plist*>(static_cast<const Plist&>(*this).objectForKey(key));
}

void Plist::setObject(Plist value, const std::string& key) {
    if (isNull()) v_ = Entries{};
    auto* e = std::get_if<Entries>(&v_);
    if (!e) NSRaise(NSInvalidArgumentException, "setObject on a value that is not a dictionary");
    for (auto& entry : *e)
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    e->emplace_back(key, std::move(value));
}

void Plist::removeObjectForKey(const std::string& key) {
    if (auto* e = std::get_if<Entries>(&v_))
        for (auto it = e->begin(); it != e->end(); ++it)
            if (it->first == key) {
                e->erase(it);
                return;
            }
}

std::vector<std::string> Plist::keys() const {
    std::vector<std::string> result;
    for (const auto& entry : entries()) result.push_back(entry.first);
    return result;
}

size_t Plist::count() const {
    if (auto* e = std::get_if<Entries>(&v_)) return e->size();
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
    if (!isArray()) NSRaise(NSInvalidArgumentException, "element access on a value that is not an array");
    return const_cast<Plist&>(static_cast<const Plist&>(*this).at(index));
}

std::optional<Plist> Plist::fromData(const NSData& data) {
    if (data.empty() || data.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    NodeHolder holder;
    const char* bytes = reinterpret_cast<const char*>(data.data());
    const auto length = static_cast<uint32_t>(data.size());
    if (length >= 8 && std::memcmp(bytes, "bplist00", 8) == 0) return fromBinary(data);
    std::string text = decodeText(data);
    size_t first = text.find_first_not_of(" \t\r\n");
    bool xml = first != std::string::npos && text[first] == '<' && first + 1 < text.size() &&
               (text[first + 1] == '?' || text[first + 1] == '!' || text[first + 1] == 'p');
    if (!xml) return fromText(text);
    plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &holder.node);
    return fromNode(holder.node, 0);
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
    if (bytes.empty()) return false;
    return NSDataWriteToFile(bytes, path);
}

bool Plist::operator==(const Plist& other) const {
    if (isNumber() && other.isNumber()) return numbersEqual(*this, other);
    if (type() != other.type()) return false;
    if (isDictionary()) {
        // Dictionaries are equal with the same keys and values, in any order.
        if (count() != other.count()) return false;
        for (const auto& [key, value] : entries()) {
            const Plist* o = other.objectForKey(key);
            if (!o || *o != value) return false;
        }
        return true;
    }
    return v_ == other.v_;
}
