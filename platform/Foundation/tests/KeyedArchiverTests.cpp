/*
 * Tests the keyed archiver and unarchiver with object graphs, property lists and hand-built
 * archives. The fixture registers a factory for each class name, and reading an object back takes
 * both that registration and a place in the caller's allow-list. The tests archive a root, inspect
 * or alter the archive as a property list, and decode it again. With altered or refused data they
 * expect no result at all, not a partial one.
 */
#include <Foundation/NSKeyedArchiver.h>

#include <gtest/gtest.h>

namespace {

// className has to equal the name registered in SetUp, and initWithCoder has to read the same keys
// that encodeWithCoder writes.
struct Entry : NSCoding {
    std::string name;
    bool disabled = false;
    long index = 0;
    std::vector<std::shared_ptr<Entry>> children;
    // Children and parent are both owning pointers, so a linked pair keeps itself alive until
    // someone resets parent.
    std::shared_ptr<Entry> parent;  // may point back into the graph

    std::string className() const override { return "TestEntry"; }
    void encodeWithCoder(NSCoder& c) const override {
        c.encodePlist(name, "name");
        c.encodeBool(disabled, "disabled");
        c.encodeInteger(index, "index");
        c.encodeObjects({children.begin(), children.end()}, "children");
        c.encodeObject(parent, "parent");
    }
    bool initWithCoder(const NSCoder& c) override {
        name = c.decodePlistForKey("name").stringValue();
        disabled = c.decodeBoolForKey("disabled");
        index = c.decodeIntegerForKey("index");
        // The cast gives null for an object of another class, which would leave a null entry in
        // the list.
        for (auto& o : c.decodeObjectsForKey("children")) children.push_back(std::dynamic_pointer_cast<Entry>(o));
        parent = c.decodeObjectOfClass<Entry>("parent");
        return true;
    }
};

// Carries no state; it supplies a second class name for the allow-list checks.
struct Other : NSCoding {
    std::string className() const override { return "TestOther"; }
    void encodeWithCoder(NSCoder&) const override {}
    bool initWithCoder(const NSCoder&) override { return true; }
};

struct KeyedArchiver : ::testing::Test {
    void SetUp() override {
        // SetUp runs before each test, so registration has to accept a name it already knows.
        NSKeyedArchiver::registerClass("TestEntry", [] { return std::make_shared<Entry>(); });
        NSKeyedArchiver::registerClass("TestOther", [] { return std::make_shared<Other>(); });
    }
};

TEST_F(KeyedArchiver, RoundTripsAnObjectGraphInTheKeyedLayout) {
    auto root = std::make_shared<Entry>();
    root->name = "Ink";
    root->index = 3;
    for (int i = 0; i < 2; ++i) {
        auto child = std::make_shared<Entry>();
        child->name = "child" + std::to_string(i);
        child->disabled = i == 1;
        child->parent = root;  // a cycle
        root->children.push_back(child);
    }
    auto data = NSKeyedArchiver::archivedDataWithRootObject(root);
    ASSERT_TRUE(data);
    auto top = Plist::fromData(*data);
    ASSERT_TRUE(top);
    EXPECT_EQ((*top)["$archiver"].stringValue(), "NSKeyedArchiver");
    // Slot 0 of the object list is taken by the "$null" marker, so the root becomes object 1.
    EXPECT_EQ((*top)["$top"]["root"]["CF$UID"].integerValue(), 1);  // read back as a UID
    EXPECT_EQ((*top)["$objects"][0].stringValue(), "$null");

    NSErrorPtr error;
    auto back = NSKeyedUnarchiver::unarchivedObjectOfClass<Entry>({"TestEntry"}, *data, &error);
    ASSERT_TRUE(back) << (error ? error->failureReason : "");
    EXPECT_EQ(back->name, "Ink");
    EXPECT_EQ(back->index, 3);
    ASSERT_EQ(back->children.size(), 2u);
    EXPECT_TRUE(back->children[1]->disabled);
    EXPECT_EQ(back->children[0]->parent, back);        // the cycle resolves to the same object
    for (auto& c : back->children) c->parent.reset();  // break the cycles
    for (auto& c : root->children) c->parent.reset();
}

TEST_F(KeyedArchiver, RefusesClassesOutsideTheAllowList) {
    auto root = std::make_shared<Entry>();
    root->parent = nullptr;
    auto nested = std::make_shared<Entry>();
    root->children.push_back(nested);
    auto data = NSKeyedArchiver::archivedDataWithRootObject(root);
    ASSERT_TRUE(data);
    NSErrorPtr error;
    // The archive is sound, but its root is a TestEntry, which the list lacks. The failure reason
    // has to name the refused class.
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedObjectOfClasses({"TestOther"}, *data, &error), nullptr);
    ASSERT_TRUE(error);
    EXPECT_NE(error->failureReason.find("TestEntry"), std::string::npos);

    // Registered but not allowed, nested inside: the whole read fails.
    struct Holder : Entry {
        std::shared_ptr<Other> other = std::make_shared<Other>();
        std::string className() const override { return "TestHolder"; }
        void encodeWithCoder(NSCoder& c) const override {
            Entry::encodeWithCoder(c);
            c.encodeObject(other, "other");
        }
        bool initWithCoder(const NSCoder& c) override {
            // Values are found by key, so reading this one before the base fields works although
            // it was written after them.
            other = c.decodeObjectOfClass<Other>("other");
            return Entry::initWithCoder(c);
        }
    };
    NSKeyedArchiver::registerClass("TestHolder", [] { return std::make_shared<Holder>(); });
    auto holder = std::make_shared<Holder>();
    auto holderData = NSKeyedArchiver::archivedDataWithRootObject(holder);
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedObjectOfClasses({"TestHolder"}, *holderData), nullptr);
    // TestEntry need not be listed: the holder has no children or parent, and the list goes by
    // archived class names, not by C++ base classes.
    EXPECT_TRUE(NSKeyedUnarchiver::unarchivedObjectOfClasses({"TestHolder", "TestOther"}, *holderData));

    // An allowed name that is not registered is refused too, and corrupt data fails cleanly.
    Plist forged = *Plist::fromData(*data);
    Plist objects = forged["$objects"];
    for (size_t i = 0; i < objects.count(); ++i)
        if (objects[i]["$classname"].isString()) objects.at(i).setObject(Plist("Evil"), "$classname");
    // objects is a separate Plist, so the edited list has to be put back before forged is encoded.
    forged.setObject(objects, "$objects");
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedObjectOfClasses({"Evil"}, forged.toBinary()), nullptr);
    // Cutting in the middle leaves a correct beginning, so a reader that checks only the start
    // would be fooled.
    NSData truncated(data->begin(), data->begin() + data->size() / 2);
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedObjectOfClasses({"TestEntry"}, truncated), nullptr);
}

TEST_F(KeyedArchiver, ArchivesPropertyListValues) {
    Plist v = Plist::dictionary(
        {{"names", Plist::array({Plist("a"), Plist(2), Plist::date(5)})}, {"data", Plist(NSData{1, 2})}});
    auto data = NSKeyedArchiver::archivedDataWithRootPlist(v);
    ASSERT_TRUE(data);
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedPlist(*data), v);
    // A valid property list that lacks the archive's own keys is still not an archive.
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedPlist(Plist::dictionary({{"x", Plist(1)}}).toBinary()));
}

}  // namespace

// Each value refers twice to the next: 2^40 values if every use decoded again.
TEST_F(KeyedArchiver, SharedValuesDecodeOnceAndWithinABudget) {
    // Builds an archive by hand: slot 0 is the null marker, then come the arrays, one leaf and the
    // class record. With 3 levels the arrays take slots 1 to 3, the leaf slot 4 and the class slot
    // 5, which is classId.
    auto archiveOf = [](int levels, bool withLoop) {
        Plist::Array objects = {Plist("$null")};
        const size_t classId = 1 + size_t(levels) + 1;
        for (int i = 0; i < levels; ++i) {
            // The array made in round i sits in slot i + 1 and points to slot i + 2, so the last
            // one reaches the leaf. With withLoop the last one points back to slot 1, the root.
            const uint64_t next = withLoop && i + 1 == levels ? 1 : uint64_t(i + 2);
            objects.push_back(Plist::dictionary(
                {{"NS.objects", Plist::array({Plist::uid(next), Plist::uid(next)})}, {"$class", Plist::uid(classId)}}));
        }
        objects.push_back(Plist("leaf"));
        objects.push_back(
            Plist::dictionary({{"$classname", Plist("NSArray")}, {"$classes", Plist::array({Plist("NSArray")})}}));
        Plist top = Plist::dictionary({{"$archiver", Plist("NSKeyedArchiver")},
                                       {"$version", Plist(100000LL)},
                                       {"$top", Plist::dictionary({{"root", Plist::uid(1)}})},
                                       {"$objects", Plist(std::move(objects))}});
        return top.toBinary();
    };
    NSErrorPtr error;
    // Decoding each slot once does not settle this case, as the finished value would still stand
    // for 2^40 leaves. The read has to be refused by its budget, small as the input is.
    const NSData hostile = archiveOf(40, false);
    EXPECT_LT(hostile.size(), 2000u);
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedPlist(hostile, &error));
    ASSERT_TRUE(error);
    // Cleared so that the next check needs an error of its own.
    error = nullptr;
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedPlist(archiveOf(3, true), &error));  // a value inside itself
    ASSERT_TRUE(error);
    // Without the loop, three levels fit the budget and have to expand in full: pairs of pairs of
    // pairs, with 8 leaves.
    auto small = NSKeyedUnarchiver::unarchivedPlist(archiveOf(3, false));
    ASSERT_TRUE(small);
    const Plist leafPair = Plist::array({Plist("leaf"), Plist("leaf")});
    const Plist level2 = Plist::array({leafPair, leafPair});
    EXPECT_EQ(*small, Plist::array({level2, level2}));
}
