/*
 * Turns parameter sets into property-list dictionaries and back, and builds menus from titles and
 * pairs. A set lists its keys with a type encoding for each, and its values pass through
 * valueForKey and setValueForKey, here over a plain map. Nested sets carry their class name in the
 * dictionary, so the names have to be in MQSerializableRegistry before one is read back as its own
 * class. The tests then look at what is lost, kept or ignored on the way: nil colours, entries of
 * the wrong kind, archives and unknown class names.
 */
#include "MQParameters.h"
#include "MQUIColor.h"

#include <Foundation/NSKeyedArchiver.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIControl.h>

#include <gtest/gtest.h>

#include <map>

namespace {

// A parameter set with one parameter of every kind, held by name.
class StrokeParameters : public MQParameters {
public:
    std::string serializableClassName() const override { return "StrokeParameters"; }
    // The key picks the map entry and the encoding picks the conversion. Here "count" is the one
    // plain integer, and the round trip below expects it to be written but not read back.
    ParameterList forDictionary() const override {
        return {{"enabled", "B"},
                {"width", "d"},
                {"origin", "{CGPoint=dd}"},
                {"size", "{CGSize=dd}"},
                {"frame", "{CGRect={CGPoint=dd}{CGSize=dd}}"},
                {"colour", "{UIColor=#}"},
                {"label", "{NSString=#}"},
                {"layers", "{NSArray=#}"},
                {"extra", "{NSObject=#}"},
                {"blob", "{NSObject=#}"},
                {"count", "i"}};
    }
    // A key that was never set gives a default MQParameterValue and is not inserted, so looking a
    // value up leaves the map unchanged and count() still tells which keys were set.
    MQParameterValue valueForKey(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? MQParameterValue{} : it->second;
    }
    void setValueForKey(const MQParameterValue& value, const std::string& key) override { values[key] = value; }
    std::map<std::string, MQParameterValue> values;
};

class EmptyParameters : public MQParameters {
public:
    // Does not override forDictionary, so this set goes through the conversion with the base
    // class's own listing.
    std::string serializableClassName() const override { return "EmptyParameters"; }
};

struct Registered {
    // Each name must equal what serializableClassName returns, since that text is stored in the
    // dictionary and looked up when a nested set is rebuilt.
    Registered() {
        MQSerializableRegistry::registerClass("StrokeParameters", [] { return std::make_shared<StrokeParameters>(); });
        MQSerializableRegistry::registerClass("EmptyParameters", [] { return std::make_shared<EmptyParameters>(); });
    }
};

TEST(Parameters, RoundTripByTypeEncoding) {
    // Each of the two tests has its own static, so either can run alone; a run of both registers
    // the same names twice.
    static Registered registered;
    auto inner = std::make_shared<StrokeParameters>();
    // The same inner set is used twice below, as an array element and as the object in "extra", so
    // both ways of nesting are checked.
    inner->values["width"] = Plist(0.5);
    StrokeParameters p;
    p.values["enabled"] = Plist(true);
    p.values["width"] = Plist(3.25);
    p.values["origin"] = CGPoint{1.5, -2};
    p.values["size"] = CGSize{640, 480};
    p.values["frame"] = CGRectMake(1, 2, 3, 4);
    p.values["colour"] = UIColor::colorWithRed(1, 0.5, 0, 1);
    p.values["label"] = Plist("ink");
    p.values["layers"] = MQParameterArray{inner, Plist::dictionary({{"plain", 1}})};
    p.values["extra"] = MQSerializableRef(inner);
    p.values["count"] = Plist(7);

    Plist d = p.toDictionary();
    EXPECT_EQ(d[kMQSerializableClassNameKey].stringValue(), "StrokeParameters");
    EXPECT_EQ(d["count"].intValue(), 7);  // written, never read back
    EXPECT_TRUE(d["frame"].isDictionary());

    auto copy = std::dynamic_pointer_cast<StrokeParameters>(p.copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::get<CGPoint>(copy->values["origin"]).x, 1.5);
    EXPECT_EQ(std::get<CGRect>(copy->values["frame"]).size.height, 4);
    // Colours are compared as hex text because the copy need not hold the same UIColor object.
    EXPECT_EQ(MQUIColor::color4ToHexString(std::get<std::shared_ptr<UIColor>>(copy->values["colour"])),
              MQUIColor::color4ToHexString(std::get<std::shared_ptr<UIColor>>(p.values["colour"])));
    const auto& layers = std::get<MQParameterArray>(copy->values["layers"]);
    ASSERT_EQ(layers.size(), 2u);
    // An element that carries a class name comes back as that class; the other as a dictionary.
    auto rebuilt = std::dynamic_pointer_cast<StrokeParameters>(std::get<MQSerializableRef>(layers[0]));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(std::get<Plist>(rebuilt->values["width"]).doubleValue(), 0.5);
    EXPECT_TRUE(std::get<Plist>(layers[1]).isDictionary());
    EXPECT_NE(std::dynamic_pointer_cast<StrokeParameters>(std::get<MQSerializableRef>(copy->values["extra"])), nullptr);
    // The integer does not survive the copy, so it is put back by hand before the two sets are
    // compared.
    EXPECT_FALSE(copy->values.count("count"));
    copy->values["count"] = Plist(7);
    EXPECT_TRUE(copy->isEqualToParameters(p));
    // One differing value, 4.0 against 3.25, is enough to make the sets unequal.
    copy->values["width"] = Plist(4.0);
    EXPECT_FALSE(copy->isEqualToParameters(p));
}

TEST(Parameters, NilValuesEmptyListsAndArchives) {
    static Registered registered;
    EmptyParameters empty;
    Plist d = empty.toDictionary();
    EXPECT_EQ(d.count(), 1u);
    // Reading a key that the set does not list must simply pass; there is no value to check
    // afterwards.
    empty.fromDictionary(Plist::dictionary({{"anything", 1}}));

    // A nil colour is not written and keeps the current value on reading.
    StrokeParameters p;
    auto red = UIColor::colorWithRed(1, 0, 0, 1);
    // The key is present but holds a null colour pointer, which is a different case from a key
    // that was never set.
    p.values["colour"] = std::shared_ptr<UIColor>();
    EXPECT_EQ(p.toDictionary().objectForKey("colour"), nullptr);
    StrokeParameters q;
    q.values["colour"] = red;
    q.fromDictionary(p.toDictionary());
    // This compares pointers: q must still hold the very object it was given, not an equal colour.
    EXPECT_EQ(std::get<std::shared_ptr<UIColor>>(q.values["colour"]), red);
    // A colour entry that is not text is ignored rather than failing.
    q.fromDictionary(Plist::dictionary({{"colour", 12}}));
    EXPECT_EQ(std::get<std::shared_ptr<UIColor>>(q.values["colour"]), red);

    // An archive in an object parameter is read only for classes the set allows: none here.
    auto archive = NSKeyedArchiver::archivedDataWithRootPlist(Plist::dictionary({{"a", 1}}));
    ASSERT_TRUE(archive);
    StrokeParameters r;
    r.fromDictionary(Plist::dictionary({{"blob", *archive}}));
    // count() is used because operator[] would itself create the entry that is meant to be absent.
    EXPECT_FALSE(r.values.count("blob"));
    // A dictionary without a known class name stays a dictionary.
    r.fromDictionary(Plist::dictionary({{"extra", Plist::dictionary({{kMQSerializableClassNameKey, "NoSuchClass"}})}}));
    EXPECT_TRUE(std::get<Plist>(r.values["extra"]).isDictionary());
}

TEST(Parameters, Menus) {
    auto menu = MQParameters::createMenuForRepresentedObjects(3, {"Fine", "Bold"}, "Width");
    EXPECT_EQ(menu->title(), "Width");
    ASSERT_EQ(menu->children().size(), 2u);
    EXPECT_EQ(menu->children()[1]->title(), "Bold");
    // The "--" entry adds no child of its own, so three titles give two children.
    EXPECT_EQ(MQParameters::createMenuForRepresentedObjects(3, {"a", "--", "b"}, "m")->children().size(), 2u);
    // The head of each pair becomes the title of its menu entry, and the entries keep the order of
    // the list.
    auto pairs = std::vector<MQPairRef>{MQPair::pairWithHead(std::string("Soft"), 1.0),
                                        MQPair::pairWithHead(std::string("Hard"), 2.0)};
    auto fromPairs = MQParameters::createMenuFromPairs(pairs, "Edges");
    ASSERT_EQ(fromPairs->children().size(), 2u);
    EXPECT_EQ(fromPairs->children()[0]->title(), "Soft");
}

}  // namespace
