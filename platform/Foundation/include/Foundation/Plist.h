#pragma once
// The property-list value: null, bool, integer, real, string, data, date,
// array or dictionary (ordered, string keys). Used for plists, defaults,
// notification userInfo, metadata and JSON.
//
// Conversions follow the platform's number and string rules: floatValue()
// is single precision, boolValue() of a string looks at its first
// significant character, integerValue() truncates reals and parses a
// string's leading number.

#include <Foundation/NSData.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

class Plist {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };
    using Array = std::vector<Plist>;
    using Entry = std::pair<std::string, Plist>;
    using Entries = std::vector<Entry>;

    Plist() = default;
    Plist(std::nullptr_t) {}
    Plist(bool v) : v_(v) {}
    Plist(int v) : v_(int64_t(v)) {}
    Plist(unsigned v) : v_(int64_t(v)) {}
    Plist(long v) : v_(int64_t(v)) {}
    Plist(unsigned long v) : v_(int64_t(v)) {}
    Plist(long long v) : v_(int64_t(v)) {}
    Plist(unsigned long long v) : v_(int64_t(v)) {}
    Plist(float v) : v_(double(v)) {}
    Plist(double v) : v_(v) {}
    Plist(const char* v) : v_(std::string(v ? v : "")) {}
    Plist(std::string v) : v_(std::move(v)) {}
    Plist(NSData v) : v_(std::move(v)) {}
    Plist(Array v) : v_(std::move(v)) {}

    static Plist date(double absoluteTime) {
        Plist p;
        p.v_ = DateValue{absoluteTime};
        return p;
    }
    static Plist dictionary() {
        Plist p;
        p.v_ = Dict{};
        return p;
    }
    /// A dictionary from key/value pairs in order (a later duplicate key replaces the earlier value).
    static Plist dictionary(std::initializer_list<Entry> entries);
    static Plist array() { return Plist(Array{}); }
    /// A keyed-archive reference, {"CF$UID": n}; binary plists store it as a UID.
    static Plist uid(uint64_t n) { return dictionary({{"CF$UID", Plist(static_cast<long long>(n))}}); }
    /// True, with the number, for such a reference.
    bool uidValue(uint64_t& n) const;
    static Plist array(std::initializer_list<Plist> items) { return Plist(Array(items)); }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    /// Bool, integer or real.
    bool isNumber() const { return isBool() || isInteger() || isReal(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Conversions. Numbers and strings convert; other kinds give 0/false/"".
    float floatValue() const { return static_cast<float>(doubleValue()); }
    double doubleValue() const;
    bool boolValue() const;
    long integerValue() const;
    int intValue() const { return static_cast<int>(integerValue()); }
    long long longLongValue() const { return integerValue(); }
    /// Strings as they are; numbers as the platform prints them (integers in
    /// decimal, reals shortest round-trip, bools "1"/"0"); dates as
    /// "yyyy-MM-dd HH:mm:ss +0000"; other kinds "".
    std::string stringValue() const;

    /// Direct access; empty/zero values for another kind.
    const NSData& data() const;
    /// Seconds since 2001 for a date, 0 otherwise.
    double dateValue() const;
    const Array& arrayValue() const;
    const Entries& entries() const;

    // Dictionary access. Reading a non-dictionary finds nothing; writing to a
    // null value turns it into a dictionary, writing to another kind throws.
    const Plist& operator[](const std::string& key) const;
    const Plist* objectForKey(const std::string& key) const;
    Plist* objectForKey(const std::string& key);
    void setObject(Plist value, const std::string& key);
    void removeObjectForKey(const std::string& key);
    std::vector<std::string> keys() const;
    /// Entries of a dictionary, items of an array, else 0.
    size_t count() const;

    // Array access. push_back on null turns it into an array.
    void push_back(Plist value);
    /// Throws NSRangeException outside an array's bounds. Reading a value
    /// that is not an array gives null (like a message to nil); the mutable
    /// form throws NSInvalidArgumentException there.
    const Plist& at(size_t index) const;
    Plist& at(size_t index);
    const Plist& operator[](size_t index) const { return at(index); }
    const Plist& operator[](int index) const { return at(static_cast<size_t>(index)); }

    // Reading and writing property-list files.
    /// Binary, XML or the old text format (detected; text may be UTF-8 or
    /// UTF-16 with a byte-order mark); nullopt for anything corrupt or truncated.
    static std::optional<Plist> fromData(const NSData& data);
    /// The old text format: "{ key = value; }", "( a, b )", "<0fbd 7789>",
    /// quoted or bare strings; also a strings file ("key" = "value"; pairs
    /// without braces). Text of comments only is an empty dictionary.
    static std::optional<Plist> fromText(const std::string& text);
    /// Bytes of a text file as UTF-8 (UTF-16 with a byte-order mark converted, a UTF-8 mark dropped).
    static std::string decodeText(const NSData& data);
    static std::optional<Plist> contentsOfFile(const std::string& path);
    /// Null values cannot be stored in a property list: they are left out of
    /// dictionaries and arrays; a null root gives empty output.
    std::string toXML() const;
    NSData toBinary() const;
    /// Atomic (temporary file renamed into place); false on failure.
    bool writeToFile(const std::string& path, bool binary = false) const;

    bool operator==(const Plist& other) const;
    bool operator!=(const Plist& other) const { return !(*this == other); }

private:
    static std::optional<Plist> fromBinary(const NSData& data);
    static std::optional<Plist> fromXML(const std::string& text);

    struct DateValue {
        double t = 0;
        bool operator==(const DateValue& o) const { return t == o.t; }
    };
    // Entries in order, plus a key index once a dictionary grows past a few
    // entries, so large dictionaries (from files or the network) stay fast.
    struct Dict {
        using Index = std::unordered_map<std::string, size_t>;
        Entries items;
        std::unique_ptr<Index> index;
        Dict() = default;
        Dict(const Dict& o) : items(o.items), index(o.index ? std::make_unique<Index>(*o.index) : nullptr) {}
        Dict(Dict&&) noexcept = default;
        Dict& operator=(const Dict& o) {
            if (this != &o) *this = Dict(o);
            return *this;
        }
        Dict& operator=(Dict&&) noexcept = default;
        bool operator==(const Dict& o) const { return items == o.items; }
        const Plist* find(const std::string& key) const;
        void set(Plist value, const std::string& key);
        void remove(const std::string& key);
    };
    std::variant<std::monostate, bool, int64_t, double, std::string, NSData, DateValue, Array, Dict> v_;
};
