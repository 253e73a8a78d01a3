#pragma once
// Keyed archives of objects. An archivable class implements NSCoding and is
// registered by name (NSKeyedArchiver::registerClass). Archives are binary
// property lists in the keyed-archive layout ($archiver, $version, $top,
// $objects, with CF$UID references); property-list values (strings,
// numbers, data, dates, arrays, dictionaries) can be archived alongside.
//
// Reading never instantiates a class just because the archive names it: the
// caller passes the classes it accepts, and any object of another class
// makes the whole read fail with an error.

#include <Foundation/NSError.h>
#include <Foundation/Plist.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class NSCoder;
struct CGPoint;
struct CGSize;
struct CGRect;

class NSCoding {
public:
    virtual ~NSCoding() = default;
    /// The registered name of the object's class.
    virtual std::string className() const = 0;
    virtual void encodeWithCoder(NSCoder& coder) const = 0;
    /// Fills a freshly made object from the coder; false rejects the archive.
    virtual bool initWithCoder(const NSCoder& coder) = 0;
};
using NSCodingRef = std::shared_ptr<NSCoding>;

/// One object's keyed values while it is encoded or decoded.
class NSCoder {
public:
    // Encoding.
    void encodeObject(const NSCodingRef& object, const std::string& key);
    void encodeObjects(const std::vector<NSCodingRef>& objects, const std::string& key);
    /// A property-list value (a null value encodes nothing).
    void encodePlist(const Plist& value, const std::string& key);
    void encodeBool(bool value, const std::string& key);
    void encodeInteger(long value, const std::string& key);
    void encodeDouble(double value, const std::string& key);
    void encodeFloat(float value, const std::string& key) { encodeDouble(value, key); }

    // Decoding; absent or mistyped keys give nullptr / empty / null / 0.
    bool containsValueForKey(const std::string& key) const;
    NSCodingRef decodeObjectForKey(const std::string& key) const;
    template <typename T>
    std::shared_ptr<T> decodeObjectOfClass(const std::string& key) const {
        return std::dynamic_pointer_cast<T>(decodeObjectForKey(key));
    }
    std::vector<NSCodingRef> decodeObjectsForKey(const std::string& key) const;
    Plist decodePlistForKey(const std::string& key) const;
    bool decodeBoolForKey(const std::string& key) const;
    long decodeIntegerForKey(const std::string& key) const;
    double decodeDoubleForKey(const std::string& key) const;
    float decodeFloatForKey(const std::string& key) const { return static_cast<float>(decodeDoubleForKey(key)); }

    /// Geometry, in the platform's keyed encoding: the texts "{x, y}", "{w, h}"
    /// and "{{x, y}, {w, h}}" with every number written exactly. A missing or
    /// malformed value decodes as zero. Defined by CoreGraphics: link it to use them.
    void encodeCGPoint(const CGPoint& point, const std::string& key);
    void encodeCGSize(const CGSize& size, const std::string& key);
    void encodeCGRect(const CGRect& rect, const std::string& key);
    CGPoint decodeCGPointForKey(const std::string& key) const;
    CGSize decodeCGSizeForKey(const std::string& key) const;
    CGRect decodeCGRectForKey(const std::string& key) const;

    /// Decoding only: set when a nested read failed (the whole read then fails).
    bool failed() const;

private:
    friend class NSKeyedArchiver;
    friend class NSKeyedUnarchiver;
    struct Archive;
    struct Unarchive;
    NSCoder() = default;
    Archive* archive_ = nullptr;
    Unarchive* unarchive_ = nullptr;
    Plist record_ = Plist::dictionary();
};

class NSKeyedArchiver {
public:
    using Factory = std::function<NSCodingRef()>;
    /// Makes the class known by name; reading still needs it on the caller's allow-list.
    static void registerClass(const std::string& className, Factory factory);

    /// The archive of an object (root key "root"); nullopt for a null object.
    static std::optional<NSData> archivedDataWithRootObject(const NSCodingRef& object, NSErrorPtr* error = nullptr);
    /// The archive of a property-list value.
    static std::optional<NSData> archivedDataWithRootPlist(const Plist& value, NSErrorPtr* error = nullptr);
};

class NSKeyedUnarchiver {
public:
    /// The root object when every object in the archive is of an allowed,
    /// registered class; nullptr and an error otherwise.
    static NSCodingRef unarchivedObjectOfClasses(const std::set<std::string>& allowedClasses, const NSData& data,
                                                 NSErrorPtr* error = nullptr);
    template <typename T>
    static std::shared_ptr<T> unarchivedObjectOfClass(const std::set<std::string>& allowedClasses, const NSData& data,
                                                      NSErrorPtr* error = nullptr) {
        return std::dynamic_pointer_cast<T>(unarchivedObjectOfClasses(allowedClasses, data, error));
    }
    /// A root that holds only property-list values.
    static std::optional<Plist> unarchivedPlist(const NSData& data, NSErrorPtr* error = nullptr);
};
