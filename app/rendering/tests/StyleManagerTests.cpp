// The style list manager: the saved order merged with the current style set,
// hidden styles, moves, and what survives a restart (the user defaults file).
#include "StyleManager.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSUserDefaults.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

// Gives each test its own defaults directory, so an order or hidden style saved by one test cannot
// reach another.
class StyleManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("style-manager-" + std::to_string(rd()));
        fs::create_directories(dir_);
        // Points the standard defaults at the new, empty directory. Calling it again with the same
        // directory acts as a restart: the saved file is read afresh.
        NSUserDefaults::resetStandardForTesting(dir_.string());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Builds settings that differ just in their filter name, which is the key the manager matches
    // against the saved order.
    static std::vector<MQLineoSettingsV3Ref> styles(std::initializer_list<const char*> names) {
        std::vector<MQLineoSettingsV3Ref> list;
        for (const char* n : names) {
            auto s = MQLineoSettingsV3::make();
            s->setFilterName(n);
            list.push_back(s);
        }
        return list;
    }
    static MQLineoStylePackModelRef pack(const char* name, std::vector<MQLineoSettingsV3Ref> children) {
        auto p = MQLineoStylePackModel::make();
        p->setPackName(name);
        p->setChildStyles(std::move(children));
        return p;
    }
    static std::vector<std::string> names(const std::vector<StyleUIModelRef>& list) {
        std::vector<std::string> n;
        for (const auto& e : list) n.push_back(e->styleName());
        return n;
    }
    // Writes the saved order directly, as an earlier run would have left it. Tests call it before
    // they construct the manager.
    static void saveOrder(const std::vector<std::string>& order) {
        Plist a = Plist::array();
        for (const auto& n : order) a.push_back(Plist(n));
        NSUserDefaults::standardUserDefaults().setObject(a, "cachedStylesForUI");
    }
    fs::path dir_;
};

TEST_F(StyleManagerTest, FirstStartSavesTheSetOrderAndBothKeys) {
    StyleManager m;
    // Before setup there is no order at all, which is distinct from an empty one; the pointer may
    // be dereferenced only after setup.
    EXPECT_FALSE(m.cachedStylesForUI());
    m.setupWithSettings(styles({"A", "B", "C"}), {});
    using V = std::vector<std::string>;
    EXPECT_EQ(*m.cachedStylesForUI(), (V{"A", "B", "C"}));
    EXPECT_TRUE(m.unusedStyles().empty());
    EXPECT_FALSE(m.needsReset());
    // Looks at what is stored rather than at the manager: the hidden styles dictionary is written
    // too, although nothing is hidden yet.
    const Plist stored = NSUserDefaults::standardUserDefaults().persistentDomain();
    ASSERT_TRUE(stored["cachedStylesForUI"].isArray());
    EXPECT_EQ(stored["cachedStylesForUI"].count(), 3u);
    EXPECT_TRUE(stored["DisabledStylesKey"].isDictionary());
    EXPECT_EQ(names(m.stylesForSelection()), (V{"A", "B", "C"}));
    // The master index is the style's position in the list passed to setup, so "C" has 2.
    EXPECT_EQ(m.stylesForSelection()[2]->masterArrayIndex(), 2u);
}

TEST_F(StyleManagerTest, ASavedOrderThatIsEmptyOrNotNamesIsRebuilt) {
    // An empty array, an array with a number among the names, and a bare string. Each is rejected
    // as a whole, so the order comes from the current set, "B" then "A".
    const Plist bad[] = {Plist::array(), Plist::array({Plist(1), Plist("B")}), Plist("A")};
    for (const auto& value : bad) {
        NSUserDefaults::standardUserDefaults().setObject(value, "cachedStylesForUI");
        StyleManager m;
        EXPECT_FALSE(m.cachedStylesForUI());
        m.setupWithSettings(styles({"B", "A"}), {});
        EXPECT_EQ(*m.cachedStylesForUI(), (std::vector<std::string>{"B", "A"}));
    }
}

// A new style's place depends on its index in the current set. At index 2 it follows the style
// that precedes it in the set, wherever the user has moved that one: with D, A, B, E saved and A,
// B, N, D, E current, N goes after B and gives D, A, B, N, E. At any other index tried here it
// goes to the front.
TEST_F(StyleManagerTest, NewStylesOfTheListGoToTheFrontExceptTheThird) {
    using V = std::vector<std::string>;
    struct Case {
        V saved;
        V current;
        V expected;
    } cases[] = {
        {{"B", "C", "D", "E"}, {"N", "B", "C", "D", "E"}, {"N", "B", "C", "D", "E"}},  // new at 0
        {{"A", "C", "D", "E"}, {"A", "N", "C", "D", "E"}, {"N", "A", "C", "D", "E"}},  // new at 1
        {{"D", "A", "B", "E"}, {"A", "B", "N", "D", "E"}, {"D", "A", "B", "N", "E"}},  // new at 2: after "B"
        {{"A", "B", "C", "E"}, {"A", "B", "C", "N", "E"}, {"N", "A", "B", "C", "E"}},  // new at 3
        // The second and third are both new: nothing to go after, so both go to the front in set order.
        {{"A", "D"}, {"A", "M", "N", "D"}, {"M", "N", "A", "D"}},
        // Removed names leave the order.
        {{"A", "X", "B"}, {"A", "B"}, {"A", "B"}},
    };
    for (const auto& c : cases) {
        saveOrder(c.saved);
        StyleManager m;
        std::vector<MQLineoSettingsV3Ref> list;
        // The helper takes an initializer list, which cannot be made from a vector, so the names
        // are converted one at a time.
        for (const auto& n : c.current) list.push_back(styles({n.c_str()})[0]);
        m.setupWithSettings(list, {});
        EXPECT_EQ(*m.cachedStylesForUI(), c.expected) << c.expected[0];
        EXPECT_EQ(names(m.stylesForManagement()), c.expected);
    }
}

// Pack styles follow another rule than list styles: P2 is appended instead of going to the front,
// and it is reported as unused until it is marked.
TEST_F(StyleManagerTest, ANewPackStyleGoesToTheEndFlaggedNew) {
    saveOrder({"A", "B", "P1"});
    StyleManager m;
    auto children = styles({"P1", "P2"});
    auto list = styles({"A", "B"});
    // The pack's children are passed twice, in the flat list and through the pack. The flat list
    // supplies the styles, the pack lets the entries for management point back to it.
    list.insert(list.end(), children.begin(), children.end());
    auto p = pack("PACK", children);
    m.setupWithSettings(list, {p});
    EXPECT_EQ(*m.cachedStylesForUI(), (std::vector<std::string>{"A", "B", "P1", "P2"}));
    EXPECT_EQ(m.unusedStyles(), (std::vector<std::string>{"P2"}));
    // On a first start this flag stays false; here a new pack style joining a saved order raises
    // it.
    EXPECT_TRUE(m.needsReset());
    auto managed = m.stylesForManagement();
    ASSERT_EQ(managed.size(), 4u);
    EXPECT_TRUE(managed[3]->unusedAndNew());
    EXPECT_EQ(managed[3]->pack(), p);
    EXPECT_EQ(managed[2]->pack(), p);
    EXPECT_EQ(managed[0]->pack(), nullptr);
    // Entries made for selection carry no pack, even for a style that has one in the management
    // list.
    EXPECT_EQ(m.stylesForSelection()[3]->pack(), nullptr);
    m.markAsUsed("P2");
    EXPECT_FALSE(m.stylesForSelection()[3]->unusedAndNew());
}

TEST_F(StyleManagerTest, AHiddenStyleStaysHiddenAfterARestart) {
    {
        StyleManager m;
        m.setupWithSettings(styles({"CEL", "LUX", "POOL", "SALT"}), {});
        // The index counts in the management list, which includes hidden styles. The call is a
        // toggle: it hides a shown style and shows a hidden one.
        m.disabledStyleAtIndex(1, nullptr);  // LUX
        EXPECT_TRUE(m.needsReset());
        // Selection indices skip hidden styles, so POOL moves from 2 to 1. A hidden name and an
        // unknown name both give NSNotFound.
        EXPECT_EQ(m.selectionIndexOfStyle("POOL"), 1u);
        EXPECT_EQ(m.selectionIndexOfStyle("LUX"), StyleManager::NSNotFound);
        EXPECT_EQ(m.selectionIndexOfStyle("nothing"), StyleManager::NSNotFound);
        // Also a management index: with LUX hidden the selection has three entries, and 3 would be
        // past its end. The result is SALT, CEL, LUX, POOL.
        m.movedStyleFromIndex(3, 0, nullptr);  // SALT to the front
    }
    NSUserDefaults::resetStandardForTesting(dir_.string());  // a new process reads the file again
    StyleManager m;
    m.setupWithSettings(styles({"CEL", "LUX", "POOL", "SALT"}), {});
    using V = std::vector<std::string>;
    EXPECT_EQ(names(m.stylesForSelection()), (V{"SALT", "CEL", "POOL"}));
    EXPECT_EQ(names(m.stylesForDisplay()), (V{"SALT", "CEL", "POOL"}));
    auto managed = m.stylesForManagement();
    EXPECT_EQ(names(managed), (V{"SALT", "CEL", "LUX", "POOL"}));
    EXPECT_TRUE(managed[2]->userDisabled());
    // LUX now sits at 2, because SALT was moved in front of it.
    m.disabledStyleAtIndex(2, nullptr);  // shown again
    EXPECT_EQ(m.stylesForSelection().size(), 4u);
}

TEST_F(StyleManagerTest, TheLastShownStyleCannotBeHidden) {
    StyleManager m;
    m.setupWithSettings(styles({"A", "B"}), {});
    m.disabledStyleAtIndex(0, nullptr);
    // Cleared so that the next check can be satisfied only by the refused call, which raises the
    // flag although B stays shown.
    m.setNeedsReset(false);
    m.disabledStyleAtIndex(1, nullptr);
    EXPECT_TRUE(m.needsReset());
    EXPECT_EQ(names(m.stylesForSelection()), (std::vector<std::string>{"B"}));
    // B has an explicit false entry; a missing key would make this lookup throw.
    EXPECT_EQ(m.disabledSetting().at("B"), false);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().dictionaryForKey("DisabledStylesKey")["B"].isBool(), true);
    // A removed style keeps its hidden entry.
    m.setupWithSettings(styles({"B"}), {});
    EXPECT_EQ(m.disabledSetting().count("A"), 1u);
    // The two stores differ for a removed style: A leaves the saved order while its hidden entry
    // remains.
    EXPECT_EQ(*m.cachedStylesForUI(), (std::vector<std::string>{"B"}));
}

TEST_F(StyleManagerTest, AnArchivedEntryKeepsOnlyItsArchivedFields) {
    // Icons come from the main bundle. With it set, even a name without an icon of its own gets
    // one, so the missing icon after unarchiving shows that icons are not archived.
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    EXPECT_TRUE(StyleUIModel::newStyleWithName("no icon", nullptr)->icon());  // the bundle's "Test Style"
    auto entry = StyleUIModel::newStyleWithName("CEL", nullptr);
    entry->setStyleDisplayName("Cel");
    // Fields that should survive and fields that should be lost are all given values other than
    // their defaults, so a loss can be told from a value never set.
    entry->setUserDisabled(true);
    entry->setUnusedAndNew(true);
    entry->setMasterArrayIndex(7);
    entry->setPack(MQLineoStylePackModel::make());
    entry->childStyles().push_back(StyleUIModel::newStyleWithName("child", nullptr));
    auto data = NSKeyedArchiver::archivedDataWithRootObject(entry);
    ASSERT_TRUE(data);
    // The set names the classes the unarchiver may create. One name is enough here, as the child
    // is of the same class as its parent.
    auto back = NSKeyedUnarchiver::unarchivedObjectOfClass<StyleUIModel>({StyleUIModel::kClassName}, *data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->styleName(), "CEL");
    EXPECT_EQ(back->styleDisplayName(), "Cel");
    EXPECT_TRUE(back->userDisabled());
    EXPECT_EQ(back->masterArrayIndex(), 7u);
    ASSERT_EQ(back->childStyles().size(), 1u);
    EXPECT_EQ(back->childStyles()[0]->styleName(), "child");
    EXPECT_FALSE(back->icon());
    EXPECT_FALSE(back->unusedAndNew());
    EXPECT_FALSE(back->pack());
}

}  // namespace
