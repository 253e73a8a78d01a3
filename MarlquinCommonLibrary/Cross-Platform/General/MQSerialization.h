#pragma once
// Property-list serialization. Objects that write themselves as property-list
// dictionaries carry their class name under "MQSERIALIZABLE_CLASS_NAME_KEY" and are
// rebuilt from such dictionaries. Rebuilding instantiates only classes registered with
// MQSerializableRegistry: a class name read from data never reaches anything else.
//
// The collection helpers turn property lists into XML property-list text the way the
// serialization convention wants: numbers inside arrays become boxed-value dictionaries
// ("KEY_TYPE" type encoding, "KEY_BYTES" Base64 of the value's bytes, "KEY_STRING" its
// description).

#include <Foundation/NSUUID.h>
#include <Foundation/Plist.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

inline constexpr const char* kMQSerializableClassNameKey = "MQSERIALIZABLE_CLASS_NAME_KEY";

class MQSerializable {
public:
    virtual ~MQSerializable() = default;
    /// The registered class name.
    virtual std::string serializableClassName() const = 0;
    /// The object as a dictionary (the class name included by convention).
    virtual Plist toDictionary() const = 0;
    /// Fills the object from a dictionary.
    virtual void fromDictionary(const Plist& dictionary) = 0;

    std::string toPlistString() const;
    std::optional<Plist> toPlist() const;
};

using MQSerializableRef = std::shared_ptr<MQSerializable>;

/// The allow-list of classes that dictionaries may name.
class MQSerializableRegistry {
public:
    using Factory = std::function<MQSerializableRef()>;
    static void registerClass(const std::string& className, Factory factory);
    static void unregisterClass(const std::string& className);
    static bool isRegistered(const std::string& className);
    static MQSerializableRef make(const std::string& className);
};

/// The property list in the string's UTF-8 bytes (any format), or nullopt.
std::optional<Plist> plistFromString(const std::string& string);
/// Stores the object's class name in the dictionary.
void MQSerializableStoreClassInDictionary(const MQSerializable& object, Plist& dictionary);
/// nullptr when the key is absent or names no registered class; otherwise a new instance
/// filled with fromDictionary.
MQSerializableRef MQSerializableRetrieveClassInstanceFromDictionary(const Plist& dictionary);

/// UUIDs in the serialization: their string, the property list read from it, and back
/// (nullopt for a malformed string).
std::string MQUUIDToPlistString(const NSUUID& uuid);
std::optional<Plist> MQUUIDToPlist(const NSUUID& uuid);
std::optional<NSUUID> MQUUIDFromPlistString(const std::string& string);

/// Dictionary values: numbers, strings, data and dates stay; arrays and dictionaries are
/// replaced by their own serialized form read back.
std::string MQDictionaryToPlistString(const Plist& dictionary);
/// Array elements: dictionaries stay; numbers become boxed-value dictionaries; nested
/// arrays become their text; anything else its description.
std::string MQArrayToPlistString(const Plist& array);
std::optional<Plist> MQDictionaryToPlist(const Plist& dictionary);
std::optional<Plist> MQArrayToPlist(const Plist& array);
/// The value for the key, or the default when there is none.
Plist MQDictionaryObjectForKey(const Plist& dictionary, const std::string& key, const Plist& defaultValue);

/// The boxed-value dictionary of a number (type "q" integer, "d" real, "B" boolean).
Plist MQBoxedValueToDictionary(const Plist& number);
/// The number rebuilt from a boxed-value dictionary; nullopt when it does not hold one.
std::optional<Plist> MQBoxedValueFromDictionary(const Plist& dictionary);
