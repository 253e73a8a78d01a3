/*
 * Turns objects and property lists into XML property-list text and back, and rebuilds objects from
 * dictionaries that name their class. Rebuilding takes the class name from the dictionary, asks
 * the registry for a new instance, and lets that instance fill itself from the same dictionary.
 * The collection helpers call each other for nested values, and numbers met inside arrays go
 * through the boxed-value form. The registry map is the state shared between calls, and its mutex
 * guards each access to it.
 */
#include "MQSerialization.h"

#include "RRBase64Manager.h"

#include <cstring>
#include <map>
#include <mutex>

namespace {

// A function-local static is built on first use, so a class registered from another file's static
// initializer still finds a working mutex.
std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

// The caller must hold registryLock() for as long as it uses the returned map or an iterator into
// it.
std::map<std::string, MQSerializableRegistry::Factory>& registry() {
    static std::map<std::string, MQSerializableRegistry::Factory> classes;
    return classes;
}

std::string describe(const Plist& value) {
    if (value.isString()) return value.stringValue();
    if (value.isArray() || value.isDictionary()) return value.toXML();
    return value.stringValue();
}

}  // namespace

std::string MQSerializable::toPlistString() const { return toDictionary().toXML(); }

std::optional<Plist> MQSerializable::toPlist() const { return plistFromString(toPlistString()); }

// Registering a name again replaces the earlier factory.
void MQSerializableRegistry::registerClass(const std::string& className, Factory factory) {
    std::lock_guard<std::mutex> guard(registryLock());
    registry()[className] = std::move(factory);
}

void MQSerializableRegistry::unregisterClass(const std::string& className) {
    std::lock_guard<std::mutex> guard(registryLock());
    registry().erase(className);
}

bool MQSerializableRegistry::isRegistered(const std::string& className) {
    std::lock_guard<std::mutex> guard(registryLock());
    return registry().count(className) != 0;
}

MQSerializableRef MQSerializableRegistry::make(const std::string& className) {
    // The factory is copied under the lock and run after the lock is released. The mutex is not
    // recursive, so a factory that itself used the registry would otherwise deadlock.
    Factory factory;
    {
        std::lock_guard<std::mutex> guard(registryLock());
        const auto it = registry().find(className);
        if (it == registry().end()) return nullptr;
        factory = it->second;
    }
    // An empty std::function can be registered, and calling one throws, so it counts as an unknown
    // class.
    return factory ? factory() : nullptr;
}

std::optional<Plist> plistFromString(const std::string& string) {
    if (string.empty()) return std::nullopt;
    return Plist::fromData(NSData(string.begin(), string.end()));
}

void MQSerializableStoreClassInDictionary(const MQSerializable& object, Plist& dictionary) {
    if (dictionary.isDictionary()) dictionary.setObject(object.serializableClassName(), kMQSerializableClassNameKey);
}

MQSerializableRef MQSerializableRetrieveClassInstanceFromDictionary(const Plist& dictionary) {
    if (!dictionary.isDictionary()) return nullptr;
    const Plist* name = dictionary.objectForKey(kMQSerializableClassNameKey);
    if (!name || !name->isString()) return nullptr;
    MQSerializableRef object = MQSerializableRegistry::make(name->stringValue());
    // The instance receives the whole dictionary, including the class-name entry.
    if (object) object->fromDictionary(dictionary);
    return object;
}

std::string MQDictionaryToPlistString(const Plist& dictionary) {
    Plist out = Plist::dictionary();
    if (dictionary.isDictionary()) {
        for (const auto& [key, value] : dictionary.entries()) {
            if (value.isArray()) {
                const std::string text = MQArrayToPlistString(value);
                // Nested values are written as text and parsed back, so they land in the result as
                // nodes. If the text does not parse, the text itself is stored as a string.
                out.setObject(plistFromString(text).value_or(Plist(text)), key);
            } else if (value.isDictionary()) {
                const std::string text = MQDictionaryToPlistString(value);
                out.setObject(plistFromString(text).value_or(Plist(text)), key);
            } else {
                out.setObject(value, key);
            }
        }
    }
    return out.toXML();
}

std::string MQArrayToPlistString(const Plist& array) {
    Plist out = Plist::array();
    if (array.isArray()) {
        for (const Plist& element : array.arrayValue()) {
            // Dictionaries are copied untouched, so numbers inside them are not boxed. A nested
            // array becomes a string holding XML, not an array node: [[1]] gives an array with one
            // string, which a reader must parse again.
            if (element.isDictionary())
                out.push_back(element);
            else if (element.isNumber())
                out.push_back(MQBoxedValueToDictionary(element));
            else if (element.isArray())
                out.push_back(MQArrayToPlistString(element));
            else
                out.push_back(describe(element));
        }
    }
    return out.toXML();
}

std::optional<Plist> MQDictionaryToPlist(const Plist& dictionary) {
    return plistFromString(MQDictionaryToPlistString(dictionary));
}

std::optional<Plist> MQArrayToPlist(const Plist& array) { return plistFromString(MQArrayToPlistString(array)); }

Plist MQDictionaryObjectForKey(const Plist& dictionary, const std::string& key, const Plist& defaultValue) {
    if (!dictionary.isDictionary()) return defaultValue;
    // A stored value of an unexpected type is still returned; the default stands in only for an
    // absent key or a non-dictionary.
    const Plist* value = dictionary.objectForKey(key);
    return value ? *value : defaultValue;
}

Plist MQBoxedValueToDictionary(const Plist& number) {
    Plist out = Plist::dictionary();
    NSData bytes;
    std::string type;
    // Booleans are picked out first and take a single byte, 1 or 0.
    if (number.isBool()) {
        type = "B";
        bytes.push_back(number.boolValue() ? 1 : 0);
    } else if (number.isInteger()) {
        type = "q";
        const int64_t v = number.integerValue();
        bytes.resize(sizeof v);
        // The bytes are in the machine's own order. On a little-endian machine 5 becomes 05 and
        // seven zero bytes, which is "BQAAAAAAAAA=" in Base64.
        std::memcpy(bytes.data(), &v, sizeof v);
    } else {
        type = "d";
        const double v = number.doubleValue();
        bytes.resize(sizeof v);
        std::memcpy(bytes.data(), &v, sizeof v);
    }
    out.setObject(type, "KEY_TYPE");
    out.setObject(RRBase64Manager::encodeBase64WithData(bytes).value_or(std::string()), "KEY_BYTES");
    out.setObject(number.stringValue(), "KEY_STRING");
    return out;
}

std::optional<Plist> MQBoxedValueFromDictionary(const Plist& dictionary) {
    if (!dictionary.isDictionary()) return std::nullopt;
    const Plist* type = dictionary.objectForKey("KEY_TYPE");
    const Plist* encoded = dictionary.objectForKey("KEY_BYTES");
    // KEY_STRING is not consulted; the type and the bytes alone decide the value.
    if (!type || !encoded || !type->isString() || !encoded->isString()) return std::nullopt;
    const auto bytes = RRBase64Manager::decodeBase64WithString(encoded->stringValue());
    if (!bytes) return std::nullopt;
    const std::string t = type->stringValue();
    // The type and the byte count must agree, so "q" with four bytes falls through to nullopt.
    // This check also keeps the eight-byte copies below within the buffer.
    if (t == "B" && bytes->size() == 1) return Plist((*bytes)[0] != 0);
    if (t == "q" && bytes->size() == 8) {
        int64_t v;
        std::memcpy(&v, bytes->data(), 8);
        return Plist(static_cast<long long>(v));
    }
    if (t == "d" && bytes->size() == 8) {
        double v;
        std::memcpy(&v, bytes->data(), 8);
        return Plist(v);
    }
    return std::nullopt;
}

std::string MQUUIDToPlistString(const NSUUID& uuid) { return uuid.UUIDString(); }

// The parser gets the bare UUID string with no XML around it, so the result is whatever
// Plist::fromData makes of such text.
std::optional<Plist> MQUUIDToPlist(const NSUUID& uuid) { return plistFromString(MQUUIDToPlistString(uuid)); }

std::optional<NSUUID> MQUUIDFromPlistString(const std::string& string) { return NSUUID::fromString(string); }
