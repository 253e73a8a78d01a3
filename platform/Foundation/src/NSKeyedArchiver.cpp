/*
 * Turns object graphs and Plist values into keyed archives and back. An archive is a binary
 * property list whose $objects table holds flat records that refer to each other by index, so
 * shared and cyclic objects are stored once and index 0 stands for nil. Each object gets its own
 * NSCoder over one record, which calls back into the state shared by the whole run for nested
 * references. Decoding makes objects through registered factories, so a class must be registered
 * before an archive that holds it is read. The first decoding problem is kept, stops further
 * objects and ends up in the NSError.
 */
#include "Foundation/NSKeyedArchiver.h"

#include "PlistCost.h"

#include <mutex>
#include <unordered_map>

namespace {

constexpr long kCoderReadCorruptError = 4864;
constexpr long kCoderValueNotFoundError = 4865;
// Limits the recursion through nested objects in both directions and through nested values when
// decoding.
constexpr int kMaxDepth = 256;

// Guards the registry: it is held while a class is registered and while decoding takes its copy.
std::mutex gRegistryMutex;
// Callers must hold gRegistryMutex for as long as they use the returned reference.
std::map<std::string, NSKeyedArchiver::Factory>& registry() {
    // Created on first use and not destroyed, so classes can be registered from static
    // initialisers and the map still exists while other statics are torn down.
    static auto* classes = new std::map<std::string, NSKeyedArchiver::Factory>;
    return *classes;
}

Plist uid(size_t n) { return Plist::uid(n); }

// Returns false for a Plist that is not a reference and leaves n unset, so the result must be
// tested before n is used.
bool uidOf(const Plist& p, size_t& n) {
    uint64_t v;
    if (!p.uidValue(v)) return false;
    n = static_cast<size_t>(v);
    return true;
}

// Records of these classes decode to Plist values through value(). object() refuses them, even
// when the caller lists one among the allowed classes.
const std::set<std::string>& valueClasses() {
    static const std::set<std::string> names = {
        "NSArray",  "NSMutableArray",  "NSDictionary", "NSMutableDictionary", "NSDate",
        "NSString", "NSMutableString", "NSData",       "NSMutableData",       "NSNumber"};
    return names;
}

}  // namespace

// ---- archiving ------------------------------------------------------------------

struct NSCoder::Archive {
    // Slot 0 is filled from the start, so real entries begin at 1 and reference 0 can mean nil.
    Plist::Array objects{Plist("$null")};
    // Maps a class name to the index of its record, so that many instances of a class share one.
    std::unordered_map<std::string, size_t> classRecords;
    // Maps an object's address to its index. The pointers own nothing, so an object must stay
    // alive until the run ends; otherwise a new object at a reused address would be taken for the
    // old one.
    std::unordered_map<const NSCoding*, size_t> identities;
    int depth = 0;
    std::string problem;

    // Entries are appended and not removed, so an index that was handed out keeps its meaning for
    // the whole run.
    size_t add(Plist value) {
        objects.push_back(std::move(value));
        return objects.size() - 1;
    }

    size_t classRecord(const std::string& name) {
        auto it = classRecords.find(name);
        if (it != classRecords.end()) return it->second;
        // The chain runs from the class itself to NSObject: NSMutableArray gives NSMutableArray,
        // NSArray, NSObject. Classes other than the two mutable collections list just their own
        // name and NSObject.
        std::vector<Plist> chain = {Plist(name)};
        if (name == "NSMutableArray") chain.push_back(Plist("NSArray"));
        if (name == "NSMutableDictionary") chain.push_back(Plist("NSDictionary"));
        chain.push_back(Plist("NSObject"));
        size_t id = add(Plist::dictionary({{"$classes", Plist(chain)}, {"$classname", Plist(name)}}));
        classRecords[name] = id;
        return id;
    }

    // A property-list value as an entry of $objects; returns its reference.
    size_t value(const Plist& v) {
        switch (v.type()) {
        case Plist::Type::Null: return 0;
        case Plist::Type::Date: {
            Plist record = Plist::dictionary({{"NS.time", Plist(v.dateValue())}});
            record.setObject(uid(classRecord("NSDate")), "$class");
            return add(std::move(record));
        }
        // Contents are added before their container. For an array holding "a" in a new archive,
        // the string gets index 1, the class record 2 and the array record 3, which is returned.
        case Plist::Type::Array: {
            Plist refs = Plist::array();
            for (const auto& item : v.arrayValue()) refs.push_back(uid(value(item)));
            Plist record = Plist::dictionary({{"NS.objects", refs}});
            record.setObject(uid(classRecord("NSArray")), "$class");
            return add(std::move(record));
        }
        case Plist::Type::Dictionary: {
            Plist keys = Plist::array(), values = Plist::array();
            // Keys and values go into parallel lists in which equal positions form a pair; the
            // decoder depends on both having the same length.
            for (const auto& [key, item] : v.entries()) {
                keys.push_back(uid(value(Plist(key))));
                values.push_back(uid(value(item)));
            }
            Plist record = Plist::dictionary({{"NS.keys", keys}, {"NS.objects", values}});
            record.setObject(uid(classRecord("NSDictionary")), "$class");
            return add(std::move(record));
        }
        default:
            // Strings, numbers and data stand in $objects as they are.
            return add(v);
        }
    }

    // Returns the index of the object's record, encoding it on first sight. Meeting the same
    // object again gives the same index, which is how sharing survives a round trip.
    size_t object(const NSCodingRef& object) {
        if (!object) return 0;
        auto known = identities.find(object.get());
        if (known != identities.end()) return known->second;
        // The 0 returned here would read as nil, so the caller of the whole run must check problem
        // before it uses the table.
        if (depth > kMaxDepth) {
            problem = "object graph too deep";
            return 0;
        }
        // Reserves the slot with a null placeholder, because the index has to be known before the
        // contents are encoded.
        size_t id = add(Plist());
        identities[object.get()] = id;  // before encoding, so cycles refer back to it
        NSCoder coder;
        coder.archive_ = this;
        ++depth;
        object->encodeWithCoder(coder);
        --depth;
        coder.record_.setObject(uid(classRecord(object->className())), "$class");
        // The slot is looked up again by index: nested add() calls may have reallocated the table,
        // so a reference taken earlier could dangle.
        objects[id] = std::move(coder.record_);
        return id;
    }

    // Moves the table out of the archive, so it can run just once and has to come last.
    std::optional<NSData> finish(size_t root) {
        Plist top = Plist::dictionary({
            {"$version", Plist(100000)},
            {"$archiver", Plist("NSKeyedArchiver")},
            {"$top", Plist::dictionary({{"root", uid(root)}})},
            {"$objects", Plist(std::move(objects))},
        });
        NSData data = top.toBinary();
        // Empty output is treated as a failure to serialise.
        if (data.empty()) return std::nullopt;
        return data;
    }
};

// A null object writes no key at all, so containsValueForKey reports false for it after decoding.
// Without an archive, as in a coder used for decoding, the call does nothing.
void NSCoder::encodeObject(const NSCodingRef& object, const std::string& key) {
    if (!archive_ || !object) return;
    record_.setObject(uid(archive_->object(object)), key);
}

// Unlike encodeObject, null elements are kept as reference 0 so that the others keep their
// positions. An empty list still writes a record and thus differs from an absent key.
void NSCoder::encodeObjects(const std::vector<NSCodingRef>& objects, const std::string& key) {
    if (!archive_) return;
    Plist refs = Plist::array();
    for (const auto& o : objects) refs.push_back(uid(archive_->object(o)));
    Plist record = Plist::dictionary({{"NS.objects", refs}});
    record.setObject(uid(archive_->classRecord("NSArray")), "$class");
    record_.setObject(uid(archive_->add(std::move(record))), key);
}

// The value goes into the $objects table and the record gets a reference to it. A null value
// leaves the key out.
void NSCoder::encodePlist(const Plist& value, const std::string& key) {
    if (!archive_ || value.isNull()) return;
    record_.setObject(uid(archive_->value(value)), key);
}

// Booleans, integers and doubles are stored directly in the record, without an entry in $objects.
void NSCoder::encodeBool(bool value, const std::string& key) {
    if (archive_) record_.setObject(Plist(value), key);
}

void NSCoder::encodeInteger(long value, const std::string& key) {
    if (archive_) record_.setObject(Plist(value), key);
}

void NSCoder::encodeDouble(double value, const std::string& key) {
    if (archive_) record_.setObject(Plist(value), key);
}

void NSKeyedArchiver::registerClass(const std::string& className, Factory factory) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    // Registering a name again replaces its factory. A decoding run already under way keeps the
    // copy it took at its start.
    registry()[className] = std::move(factory);
}

std::optional<NSData> NSKeyedArchiver::archivedDataWithRootObject(const NSCodingRef& object, NSErrorPtr* error) {
    if (!object) {
        if (error) *error = NSError::make(NSCocoaErrorDomain, kCoderValueNotFoundError, "No root object to archive");
        return std::nullopt;
    }
    NSCoder::Archive archive;
    size_t root = archive.object(object);
    std::optional<NSData> data;
    // A run with a recorded problem is not serialised, since its table has 0 in place of the
    // objects that were dropped.
    if (archive.problem.empty()) data = archive.finish(root);
    if (!data && error)
        *error = NSError::make(NSCocoaErrorDomain, 512, "The object could not be archived", archive.problem);
    return data;
}

std::optional<NSData> NSKeyedArchiver::archivedDataWithRootPlist(const Plist& value, NSErrorPtr* error) {
    NSCoder::Archive archive;
    // The argument is evaluated before finish() is entered, so the table is complete when it is
    // moved out. A null value gives root reference 0, which unarchivedPlist returns as a null
    // Plist.
    auto data = archive.finish(archive.value(value));
    if (!data && error) *error = NSError::make(NSCocoaErrorDomain, 512, "The value could not be archived");
    return data;
}

// ---- unarchiving ----------------------------------------------------------------

struct NSCoder::Unarchive {
    const Plist::Array* objects = nullptr;
    const std::set<std::string>* allowed = nullptr;
    // The run's own copy of the registry; it stays empty when plain values are decoded.
    std::map<std::string, NSKeyedArchiver::Factory> classes;
    // Objects made so far by index, so that several references to one record give the same object.
    std::unordered_map<size_t, NSCodingRef> made;
    // Values decoded so far, with their whole cost: a value referenced from
    // many places is decoded once, and every copy of it is charged against
    // a budget that grows with the archive's size, not with its references.
    std::unordered_map<size_t, std::pair<Plist, size_t>> values;
    std::set<size_t> decoding;  // values being decoded (a reference back is a loop)
    size_t budget = 0;
    int depth = 0;
    std::string problem;

    // Allows 32 bytes for each archive byte plus 1 MiB: an archive of 1000 bytes may decode to
    // 32000 + 1048576 = 1080576 bytes.
    static size_t budgetFor(const NSData& data) { return 32 * data.size() + (size_t(1) << 20); }
    bool charge(size_t cost) {
        // Compared before subtracting, because the budget is unsigned and would wrap round to a
        // huge value.
        if (cost > budget) return fail("the archive expands far beyond its size");
        budget -= cost;
        return true;
    }

    // Keeps the first message, as later ones tend to be consequences of it. The false result lets
    // a bool function return the call directly.
    bool fail(std::string what) {
        if (problem.empty()) problem = std::move(what);
        return false;
    }

    // Turns an index from the archive into a pointer, or records a problem and returns null when
    // it is out of range.
    const Plist* entry(size_t id) {
        if (id >= objects->size()) {
            fail("reference " + std::to_string(id) + " outside the archive");
            return nullptr;
        }
        return &(*objects)[id];
    }

    // The class name of a record, or "" for a plain value.
    std::string classNameOf(const Plist& record) {
        size_t classId;
        // An empty name has two meanings: a plain value here, with no problem recorded, or a
        // malformed class record below, with one.
        if (!record.isDictionary() || !record.objectForKey("$class") || !uidOf(record["$class"], classId)) return {};
        const Plist* cls = entry(classId);
        if (!cls || !(*cls)["$classname"].isString()) {
            fail("malformed class record");
            return {};
        }
        return (*cls)["$classname"].stringValue();
    }

    std::optional<Plist> value(size_t id) {
        if (id == 0) return Plist();
        if (auto known = values.find(id); known != values.end()) {
            // Returning a cached value makes another copy, so its whole cost is charged again. A
            // string referenced three times is therefore charged three times.
            if (!charge(known->second.second)) return std::nullopt;
            return known->second.first;
        }
        // An index already in the set is on the path being decoded right now, so the value would
        // contain itself. It is erased after valueAt() so that siblings may refer to the same
        // entry.
        if (!decoding.insert(id).second) {
            fail("reference " + std::to_string(id) + " contains itself");
            return std::nullopt;
        }
        if (++depth > kMaxDepth) {
            --depth;
            fail("archive too deeply nested");
            return std::nullopt;
        }
        auto result = valueAt(id);
        --depth;
        decoding.erase(id);
        if (!result) return std::nullopt;
        // The parts were charged as they were read; a container adds its node.
        const size_t cost = foundation_detail::plistDecodedCost(*result);
        if (!charge(result->isArray() || result->isDictionary() ? sizeof(Plist) : cost)) return std::nullopt;
        values.emplace(id, std::make_pair(*result, cost));
        return result;
    }

    std::optional<Plist> valueAt(size_t id) {
        const Plist* e = entry(id);
        if (!e) return std::nullopt;
        // Strings, numbers and data stand in the table as they are and need no unwrapping.
        // Dictionaries are written as records, so one without a class name falls through to the
        // refusal at the end.
        if (!e->isDictionary()) return *e;
        std::string name = classNameOf(*e);
        if (name == "NSDate") return Plist::date((*e)["NS.time"].doubleValue());
        if (name == "NSArray" || name == "NSMutableArray") {
            Plist::Array items;
            for (const auto& ref : (*e)["NS.objects"].arrayValue()) {
                size_t itemId;
                if (!uidOf(ref, itemId)) return std::nullopt;
                auto item = value(itemId);
                if (!item) return std::nullopt;
                items.push_back(std::move(*item));
            }
            return Plist(std::move(items));
        }
        if (name == "NSDictionary" || name == "NSMutableDictionary") {
            const auto& keys = (*e)["NS.keys"].arrayValue();
            const auto& values = (*e)["NS.objects"].arrayValue();
            // Keys and values are paired by position, so lists of different length cannot be
            // matched up.
            if (keys.size() != values.size()) return std::nullopt;
            Plist d = Plist::dictionary();
            for (size_t i = 0; i < keys.size(); ++i) {
                size_t keyId, valueId;
                if (!uidOf(keys[i], keyId) || !uidOf(values[i], valueId)) return std::nullopt;
                auto key = value(keyId);
                auto item = value(valueId);
                if (!key || !key->isString() || !item) return std::nullopt;
                d.setObject(std::move(*item), key->stringValue());
            }
            return d;
        }
        // Archive::value stores strings and data unwrapped; this and the next line accept the form
        // in which they are wrapped in a record of their own.
        if (name == "NSString" || name == "NSMutableString") return Plist((*e)["NS.string"].stringValue());
        if (name == "NSData" || name == "NSMutableData") return Plist((*e)["NS.data"].data());
        return std::nullopt;  // an object, not a value
    }

    // Makes the object for a reference, or returns the one already made. Null means nil when
    // problem is empty and a failure otherwise.
    NSCodingRef object(size_t id) {
        // Once something has failed, further references give null at once, so the rest of a
        // damaged archive is not decoded.
        if (id == 0 || !problem.empty()) return nullptr;
        auto known = made.find(id);
        if (known != made.end()) return known->second;
        const Plist* e = entry(id);
        if (!e) return nullptr;
        std::string name = classNameOf(*e);
        if (name.empty() || valueClasses().count(name)) {
            fail("reference " + std::to_string(id) + " is not an object");
            return nullptr;
        }
        // Comes before the factory is looked up, so no code of a class outside the allowed set
        // runs. Nested objects pass through here as well, so the set must name their classes and
        // not just the root's.
        if (!allowed->count(name)) {
            fail("value of unexpected class '" + name + "'; allowed classes are not including it");
            return nullptr;
        }
        auto factory = classes.find(name);
        if (factory == classes.end() || !factory->second) {
            fail("cannot decode object of class '" + name + "': no such class is registered");
            return nullptr;
        }
        // The counter is shared with value(), so objects and values nested in each other count
        // together.
        if (depth > kMaxDepth) {
            fail("archive too deeply nested");
            return nullptr;
        }
        NSCodingRef made_object = factory->second();
        if (!made_object) {
            fail("class '" + name + "' made no object");
            return nullptr;
        }
        made[id] = made_object;  // before decoding, so cycles resolve to it
        NSCoder coder;
        coder.unarchive_ = this;
        coder.record_ = *e;
        ++depth;
        // In a cycle, an object can receive a reference to one whose own initWithCoder has not
        // finished, so an implementation should store such a reference and not use its contents
        // yet.
        bool ok = made_object->initWithCoder(coder);
        --depth;
        if (!ok) {
            fail("object of class '" + name + "' rejected its archive");
            return nullptr;
        }
        // A nested failure counts even if initWithCoder returned true without noticing it.
        return problem.empty() ? made_object : nullptr;
    }
};

bool NSCoder::containsValueForKey(const std::string& key) const { return record_.objectForKey(key) != nullptr; }

NSCodingRef NSCoder::decodeObjectForKey(const std::string& key) const {
    size_t id;
    // Null comes back for nil, for an entry that is not a reference and for a refused object; of
    // these, the refused object is the one that makes failed() true.
    if (!unarchive_ || !uidOf(record_[key], id)) return nullptr;
    return unarchive_->object(id);
}

std::vector<NSCodingRef> NSCoder::decodeObjectsForKey(const std::string& key) const {
    std::vector<NSCodingRef> result;
    size_t id;
    // An absent key gives an empty list and is not a failure.
    if (!unarchive_ || !record_.objectForKey(key)) return result;
    if (!uidOf(record_[key], id)) {
        unarchive_->fail("'" + key + "' is not a reference to an array");
        return result;
    }
    if (id == 0) return result;  // nil
    const Plist* e = unarchive_->entry(id);
    if (!e) return result;
    // A list is an array record: a reference to anything else (the object itself, a string) is damage,
    // not an empty list.
    const std::string kind = unarchive_->classNameOf(*e);
    if (kind != "NSArray" && kind != "NSMutableArray") {
        unarchive_->fail("'" + key + "' refers to " + (kind.empty() ? std::string("a plain value") : "a " + kind) +
                         ", not an array");
        return {};
    }
    for (const auto& ref : (*e)["NS.objects"].arrayValue()) {
        size_t itemId;
        if (!uidOf(ref, itemId)) {
            unarchive_->fail("malformed array of objects");
            return {};
        }
        NSCodingRef item = unarchive_->object(itemId);
        // Tests problem and not the pointer, because a null item is legitimate: encodeObjects
        // writes nil elements as reference 0.
        if (!unarchive_->problem.empty()) return {};
        result.push_back(std::move(item));
    }
    return result;
}

Plist NSCoder::decodePlistForKey(const std::string& key) const {
    if (!unarchive_) return {};
    const Plist& v = record_[key];
    size_t id;
    // An inline dictionary is not something encodePlist writes, so it is turned into a null Plist.
    if (!uidOf(v, id)) return v.isDictionary() ? Plist() : v;  // inline numbers
    auto value = unarchive_->value(id);
    // A reference that cannot be decoded also gives a null Plist.
    return value ? std::move(*value) : Plist();
}

bool NSCoder::decodeBoolForKey(const std::string& key) const { return record_[key].boolValue(); }

long NSCoder::decodeIntegerForKey(const std::string& key) const { return record_[key].integerValue(); }

double NSCoder::decodeDoubleForKey(const std::string& key) const { return record_[key].doubleValue(); }

// Lets initWithCoder tell damage from an absent value, since the decode methods return null or
// empty results for both. It is false for a coder that is not decoding.
bool NSCoder::failed() const { return unarchive_ && !unarchive_->problem.empty(); }

namespace {

// Checks the archive's frame and returns the root reference.
std::optional<size_t> openArchive(const Plist& top, std::string& problem) {
    // The callers take a reference to the $objects array afterwards, so its type is settled here.
    if (!top.isDictionary() || top["$archiver"].stringValue() != "NSKeyedArchiver" || !top["$objects"].isArray()) {
        problem = "not a keyed archive";
        return std::nullopt;
    }
    size_t root;
    // The index is not range-checked at this point; entry() does that when the root is decoded.
    if (!uidOf(top["$top"]["root"], root)) {
        problem = "the archive has no root object";
        return std::nullopt;
    }
    return root;
}

// The description is the same for all decoding failures; the specific cause goes into the last
// argument.
void report(NSErrorPtr* error, const std::string& problem) {
    if (error)
        *error = NSError::make(NSCocoaErrorDomain, kCoderReadCorruptError,
                               "The data couldn\u2019t be read because it isn\u2019t in the correct format.", problem);
}

}  // namespace

NSCodingRef NSKeyedUnarchiver::unarchivedObjectOfClasses(const std::set<std::string>& allowedClasses,
                                                         const NSData& data, NSErrorPtr* error) {
    auto top = Plist::fromData(data);
    std::string problem = top ? "" : "the data is not a property list";
    auto root = top ? openArchive(*top, problem) : std::nullopt;
    if (!root) {
        report(error, problem);
        return nullptr;
    }
    NSCoder::Unarchive unarchive;
    // Points into top, which must therefore stay alive and unchanged until decoding ends.
    unarchive.objects = &(*top)["$objects"].arrayValue();
    unarchive.allowed = &allowedClasses;
    unarchive.budget = NSCoder::Unarchive::budgetFor(data);
    {
        // The lock covers just the copy. Factories and initWithCoder run without it, so they may
        // register classes or decode other archives without a deadlock.
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        unarchive.classes = registry();
    }
    NSCodingRef object = unarchive.object(*root);
    // A root reference of 0 gives null with no problem recorded, which is why the pointer is
    // tested too and a message supplied.
    if (!unarchive.problem.empty() || !object) {
        report(error, unarchive.problem.empty() ? "the root is not an object" : unarchive.problem);
        return nullptr;
    }
    return object;
}

std::optional<Plist> NSKeyedUnarchiver::unarchivedPlist(const NSData& data, NSErrorPtr* error) {
    auto top = Plist::fromData(data);
    std::string problem = top ? "" : "the data is not a property list";
    auto root = top ? openArchive(*top, problem) : std::nullopt;
    if (!root) {
        report(error, problem);
        return std::nullopt;
    }
    // Decoding values makes no objects, so the allowed set is empty and the registry is neither
    // locked nor copied. The set is static so that the pointer to it stays valid.
    static const std::set<std::string> none;
    NSCoder::Unarchive unarchive;
    unarchive.objects = &(*top)["$objects"].arrayValue();
    unarchive.allowed = &none;
    unarchive.budget = NSCoder::Unarchive::budgetFor(data);
    auto value = unarchive.value(*root);
    // valueAt() refuses some records without recording a message, such as one of a class that is
    // not a value; the fallback text covers those.
    if (!value) report(error, unarchive.problem.empty() ? "the archive holds objects, not values" : unarchive.problem);
    return value;
}
