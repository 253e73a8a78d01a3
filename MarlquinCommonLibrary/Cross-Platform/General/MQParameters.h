#pragma once
// MQParameters: the base of effect parameter sets. A subclass lists its
// parameters with their type encodings in forDictionary() and gives access to
// them by name (valueForKey / setValueForKey); the base writes such an object
// as a property-list dictionary and reads it back by those encodings, copies
// and compares it, and builds menus for choosing values.
//
// Encodings: "B", "d", "{CGPoint=dd}", "{CGSize=dd}",
// "{CGRect={CGPoint=dd}{CGSize=dd}}", and objects "{NSArray=#}",
// "{NSDictionary=#}", "{NSString=#}", "{NSNumber=#}", "{NSData=#}",
// "{NSDate=#}", "{UIColor=#}", "{NSColor=#}", "{NSObject=#}".

#include "MQContainers.h"
#include "MQSerialization.h"

#include <CoreGraphics/CGGeometry.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class NSCoding;
class UIColor;
class UIMenu;

/// An element of an array or dictionary parameter: a property-list value or an object
/// that writes itself as a dictionary.
using MQParameterObject = std::variant<Plist, MQSerializableRef>;
using MQParameterArray = std::vector<MQParameterObject>;
using MQParameterDictionary = std::vector<std::pair<std::string, MQParameterObject>>;
/// A parameter's value; monostate is nil.
using MQParameterValue =
    std::variant<std::monostate, Plist, CGPoint, CGSize, CGRect, std::shared_ptr<UIColor>, MQParameterArray,
                 MQParameterDictionary, MQSerializableRef, std::shared_ptr<NSCoding>>;

class MQParameters : public MQSerializable, public std::enable_shared_from_this<MQParameters> {
public:
    using ParameterList = std::vector<std::pair<std::string, std::string>>;

    /// A plain parameter set (the class registers itself for rebuilding by name).
    static std::shared_ptr<MQParameters> defaultParameters();
    static void registerClass();

    std::string serializableClassName() const override { return "MQParameters"; }
    /// [name, type encoding] per parameter, in writing order; none here.
    virtual ParameterList forDictionary() const { return {}; }
    /// The parameter by name (nil here).
    virtual MQParameterValue valueForKey(const std::string&) const { return {}; }
    virtual void setValueForKey(const MQParameterValue&, const std::string&) {}
    /// Classes an "{NSObject=#}" archive may hold when read back; none here.
    virtual std::set<std::string> allowedArchiveClasses() const { return {}; }

    Plist toDictionary() const override;
    void fromDictionary(const Plist& dictionary) override;
    /// A new object of the receiver's class (rebuilt by its registered name) filled from
    /// the receiver's dictionary; nullptr when the class is not registered.
    std::shared_ptr<MQParameters> copy() const;
    /// The property-list text of the dictionary.
    std::string uniqueString() const;
    bool isEqualToParameters(const MQParameters& other) const { return uniqueString() == other.uniqueString(); }

    /// One item per index below the smaller count, titled by the titles; "--" makes none.
    static std::shared_ptr<UIMenu> createMenuForRepresentedObjects(size_t representedObjectCount,
                                                                   const std::vector<std::string>& itemTitles,
                                                                   const std::string& menuTitle);
    /// The menu of the pairs' heads (as titles).
    static std::shared_ptr<UIMenu> createMenuFromPairs(const std::vector<MQPairRef>& pairs,
                                                       const std::string& menuTitle);
};
