/*
 * Named parameters are turned into a property-list dictionary and back, steered by the name and
 * encoding pairs from forDictionary(). The encoding string picks the stored form: plain values as
 * they are, geometry as a tagged Base64 box, colours as hex text, and objects as nested
 * dictionaries or archives. Both directions go through valueForKey and setValueForKey, so a new
 * encoding needs a branch in toDictionary() and a matching one in fromDictionary(). Copying and
 * the unique string build on that dictionary. The menu helpers at the end are separate from it.
 */
#include "MQParameters.h"

#include "MQUIColor.h"
#include "RRBase64Manager.h"

#include <Foundation/NSKeyedArchiver.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIControl.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// These strings serve both as encodings and as the KEY_TYPE tag in stored boxes. Changing one
// would make unboxGeometry reject values saved earlier.
constexpr const char* kPoint = "{CGPoint=dd}";
constexpr const char* kSize = "{CGSize=dd}";
constexpr const char* kRect = "{CGRect={CGPoint=dd}{CGSize=dd}}";

/// The platform's description of a geometry value: "{x, y}" or "{{x, y}, {w, h}}".
std::string describe(const std::vector<double>& v) {
    // Expects two or four values. %g shortens them to six significant digits, so this text is for
    // reading, not for restoring.
    char buffer[160];
    if (v.size() == 4)
        std::snprintf(buffer, sizeof buffer, "{{%g, %g}, {%g, %g}}", v[0], v[1], v[2], v[3]);
    else
        std::snprintf(buffer, sizeof buffer, "{%g, %g}", v[0], v[1]);
    return buffer;
}

/// The boxed-value dictionary of a geometry value: its type, its doubles in Base64, its description.
Plist boxGeometry(const char* type, const std::vector<double>& values) {
    // Copies the doubles bit for bit, so they come back exactly: 16 bytes for a point or size, 32
    // for a rectangle. KEY_STRING isn't consulted when unboxing. If encoding fails, the empty text
    // left in KEY_BYTES can't yield the required byte count.
    std::vector<uint8_t> bytes(values.size() * sizeof(double));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return Plist::dictionary({{"KEY_TYPE", type},
                              {"KEY_BYTES", RRBase64Manager::encodeBase64WithData(bytes).value_or(std::string())},
                              {"KEY_STRING", describe(values)}});
}

// Returns nothing unless the tag matches and both entries are strings, so a size stored under a
// point's name isn't taken for a point, although both hold two doubles.
std::optional<std::vector<double>> unboxGeometry(const Plist& d, const std::string& type, size_t count) {
    if (!d.isDictionary()) return std::nullopt;
    const Plist* t = d.objectForKey("KEY_TYPE");
    const Plist* b = d.objectForKey("KEY_BYTES");
    if (!t || !b || !t->isString() || !b->isString() || t->stringValue() != type) return std::nullopt;
    auto bytes = RRBase64Manager::decodeBase64WithString(b->stringValue());
    // The length must match exactly, because the copy below writes bytes->size() bytes into room
    // for count doubles.
    if (!bytes || bytes->size() != count * sizeof(double)) return std::nullopt;
    std::vector<double> out(count);
    std::memcpy(out.data(), bytes->data(), bytes->size());
    return out;
}

// A null object reference becomes a null Plist, so array elements keep their positions.
Plist written(const MQParameterObject& o) {
    if (const auto* object = std::get_if<MQSerializableRef>(&o)) return *object ? (*object)->toDictionary() : Plist();
    return std::get<Plist>(o);
}

// Counterpart of written(): a dictionary from which an object can be made becomes that object, and
// other values stay property-list data.
MQParameterObject rebuilt(const Plist& p) {
    if (p.isDictionary())
        if (MQSerializableRef object = MQSerializableRetrieveClassInstanceFromDictionary(p)) return object;
    return p;
}

bool isColour(const std::string& e) { return e == "{UIColor=#}" || e == "{NSColor=#}"; }
// Kinds that a Plist holds directly, so they are stored and restored without conversion.
bool isPlainObject(const std::string& e) {
    return e == "{NSData=#}" || e == "{NSString=#}" || e == "{NSDate=#}" || e == "{NSNumber=#}";
}

}  // namespace

std::shared_ptr<MQParameters> MQParameters::defaultParameters() {
    registerClass();
    return std::make_shared<MQParameters>();
}

// The check keeps a repeated call from registering the factory again; defaultParameters() and
// copy() both call this.
void MQParameters::registerClass() {
    if (!MQSerializableRegistry::isRegistered("MQParameters"))
        MQSerializableRegistry::registerClass("MQParameters", [] { return std::make_shared<MQParameters>(); });
}

// A parameter whose value doesn't fit its encoding is left out instead of being written as null.
// On reading, the missing key then leaves the receiver's own value in place.
Plist MQParameters::toDictionary() const {
    Plist d = Plist::dictionary();
    for (const auto& [name, encoding] : forDictionary()) {
        const MQParameterValue v = valueForKey(name);
        if (encoding == "{NSArray=#}") {
            // The value may be a typed array, whose elements are converted one by one, or a
            // ready-made property-list array, which is stored as it is. Dictionaries below work
            // the same way.
            if (const auto* a = std::get_if<MQParameterArray>(&v)) {
                Plist list = Plist::array();
                for (const auto& element : *a) list.push_back(written(element));
                d.setObject(std::move(list), name);
            } else if (const auto* p = std::get_if<Plist>(&v); p && p->isArray()) {
                d.setObject(*p, name);
            }
        } else if (encoding == "{NSDictionary=#}") {
            if (const auto* m = std::get_if<MQParameterDictionary>(&v)) {
                Plist dict = Plist::dictionary();
                for (const auto& [key, element] : *m) dict.setObject(written(element), key);
                d.setObject(std::move(dict), name);
            } else if (const auto* p = std::get_if<Plist>(&v); p && p->isDictionary()) {
                d.setObject(*p, name);
            }
        } else if (encoding == "B" || encoding == "d") {
            // Booleans and doubles share this branch, since both are held as Plist numbers.
            if (const auto* p = std::get_if<Plist>(&v); p && p->isNumber()) d.setObject(*p, name);
        } else if (encoding == kPoint) {
            if (const auto* p = std::get_if<CGPoint>(&v)) d.setObject(boxGeometry(kPoint, {p->x, p->y}), name);
        } else if (encoding == kSize) {
            if (const auto* s = std::get_if<CGSize>(&v)) d.setObject(boxGeometry(kSize, {s->width, s->height}), name);
        } else if (encoding == kRect) {
            if (const auto* r = std::get_if<CGRect>(&v))
                d.setObject(boxGeometry(kRect, {r->origin.x, r->origin.y, r->size.width, r->size.height}), name);
        } else if (isColour(encoding)) {
            // Both colour kinds are written as the hex text they are read back from.
            if (const auto* c = std::get_if<std::shared_ptr<UIColor>>(&v); c && *c)
                d.setObject(MQUIColor::color4ToHexString(*c), name);
        } else if (isPlainObject(encoding)) {
            if (const auto* p = std::get_if<Plist>(&v); p && !p->isNull()) d.setObject(*p, name);
        } else {
            // Tried in order: a serializable object as a nested dictionary, an NSCoding object as
            // an archive, then plain data. The stored form later tells fromDictionary() which way
            // to restore it.
            if (const auto* object = std::get_if<MQSerializableRef>(&v); object && *object) {
                d.setObject((*object)->toDictionary(), name);
            } else if (const auto* coded = std::get_if<std::shared_ptr<NSCoding>>(&v); coded && *coded) {
                if (auto archive = NSKeyedArchiver::archivedDataWithRootObject(*coded)) d.setObject(*archive, name);
            } else if (const auto* p = std::get_if<Plist>(&v); p && !p->isNull()) {
                d.setObject(*p, name);
            }
        }
    }
    // Records the class beside the parameters, which is what lets rebuilt() recreate a nested
    // parameter set as an object.
    MQSerializableStoreClassInDictionary(*this, d);
    return d;
}

// Updates the receiver in place. The loop follows forDictionary(), so unknown keys in d are
// ignored, and parameters without a stored entry keep their present values.
void MQParameters::fromDictionary(const Plist& d) {
    if (!d.isDictionary()) return;
    for (const auto& [name, encoding] : forDictionary()) {
        const Plist* stored = d.objectForKey(name);
        if (!stored) continue;
        const Plist& v = *stored;
        if (encoding == "{NSArray=#}") {
            // A stored value of the wrong type is skipped, which also leaves the present value
            // untouched.
            if (!v.isArray()) continue;
            MQParameterArray a;
            for (const Plist& element : v.arrayValue()) a.push_back(rebuilt(element));
            setValueForKey(a, name);
        } else if (encoding == "{NSDictionary=#}") {
            if (!v.isDictionary()) continue;
            MQParameterDictionary m;
            // Pairs are appended in the order in which entries() yields them.
            for (const auto& [key, element] : v.entries()) m.emplace_back(key, rebuilt(element));
            setValueForKey(m, name);
        } else if (encoding == "B" || encoding == "d" || isPlainObject(encoding)) {
            setValueForKey(v, name);
        } else if (encoding == kPoint) {
            // A box with the wrong tag or length sets nothing.
            if (auto g = unboxGeometry(v, kPoint, 2)) setValueForKey(CGPoint{(*g)[0], (*g)[1]}, name);
        } else if (encoding == kSize) {
            if (auto g = unboxGeometry(v, kSize, 2)) setValueForKey(CGSize{(*g)[0], (*g)[1]}, name);
        } else if (encoding == kRect) {
            if (auto g = unboxGeometry(v, kRect, 4))
                setValueForKey(CGRectMake((*g)[0], (*g)[1], (*g)[2], (*g)[3]), name);
        } else if (isColour(encoding)) {
            if (v.isString()) setValueForKey(MQUIColor::colorFromString(v.stringValue()), name);
        } else if (encoding == "{NSObject=#}") {
            // The stored form decides: data is treated as an archive, a dictionary as a serialized
            // object if one can be made from it, and the rest as plain values.
            if (v.isData()) {
                // Only classes this parameter set allows come back from an archive.
                if (auto object = NSKeyedUnarchiver::unarchivedObjectOfClasses(allowedArchiveClasses(), v.data()))
                    setValueForKey(object, name);
            } else if (v.isDictionary()) {
                if (MQSerializableRef object = MQSerializableRetrieveClassInstanceFromDictionary(v))
                    setValueForKey(object, name);
                else
                    setValueForKey(v, name);
            } else {
                setValueForKey(v, name);
            }
        }
    }
}

// Goes through the dictionary form, so parameters that toDictionary() leaves out keep the new
// instance's defaults. Creating by serializableClassName() gives the copy the class registered
// under that name. The result is null if the registry makes nothing that is an MQParameters.
std::shared_ptr<MQParameters> MQParameters::copy() const {
    registerClass();
    auto made = std::dynamic_pointer_cast<MQParameters>(MQSerializableRegistry::make(serializableClassName()));
    if (made) made->fromDictionary(toDictionary());
    return made;
}

// Built from toDictionary(), so a value left out there has no influence on the string.
std::string MQParameters::uniqueString() const { return MQDictionaryToPlistString(toDictionary()); }

// The shorter of the count and the title list sets the limit, and "--" entries use up a place in
// it. A count of 2 with the titles "A", "--", "B" therefore gives a menu with just "A".
std::shared_ptr<UIMenu> MQParameters::createMenuForRepresentedObjects(size_t representedObjectCount,
                                                                      const std::vector<std::string>& itemTitles,
                                                                      const std::string& menuTitle) {
    std::vector<std::shared_ptr<UIMenuElement>> items;
    const size_t n = std::min(representedObjectCount, itemTitles.size());
    for (size_t i = 0; i < n; ++i) {
        // Skipped titles shift later items forward, so a menu position may differ from the title's
        // index.
        if (itemTitles[i] == "--") continue;
        items.push_back(UIAction::actionWithTitle(itemTitles[i], nullptr, "", nullptr));
    }
    return UIMenu::menuWithTitle(menuTitle, std::move(items));
}

// Titles come from the heads: a string as it is, the number 12 as "12". The pairs must not be
// null, and a head of "--" gets no item.
std::shared_ptr<UIMenu> MQParameters::createMenuFromPairs(const std::vector<MQPairRef>& pairs,
                                                          const std::string& menuTitle) {
    std::vector<std::string> titles;
    for (const MQObject& head : MQPairsArrayWithHeads(pairs))
        titles.push_back(std::holds_alternative<std::string>(head) ? std::get<std::string>(head)
                                                                   : MQObjectDescription(head));
    return createMenuForRepresentedObjects(titles.size(), titles, menuTitle);
}
