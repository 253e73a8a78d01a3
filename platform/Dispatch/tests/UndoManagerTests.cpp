#include "MainLoopTestSupport.h"

#include <Dispatch/NSRunLoop.h>
#include <Dispatch/NSUndoManager.h>
#include <Foundation/NSException.h>
#include <Foundation/ProcessClock.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A document whose edits register their own inverse, so that undoing an edit
// registers the redo (the way drawing documents use their undo manager).
struct Document : std::enable_shared_from_this<Document> {
    std::shared_ptr<NSUndoManager> undo = NSUndoManager::make();
    std::vector<int> items;

    void insert(int value, size_t index) {
        items.insert(items.begin() + long(index), value);
        undo->registerUndoWithTarget<Document>(shared_from_this(), [index](Document& d) { d.remove(index); });
    }
    void add(int value) { insert(value, items.size()); }
    void remove(size_t index) {
        int value = items[index];
        items.erase(items.begin() + long(index));
        undo->registerUndoWithTarget<Document>(shared_from_this(),
                                               [value, index](Document& d) { d.insert(value, index); });
    }
};

using Items = std::vector<int>;

class UndoManagerTest : public MainLoopTest {
protected:
    std::shared_ptr<Document> doc = std::make_shared<Document>();
};

TEST_F(UndoManagerTest, EachRunLoopTurnIsOneGroupAndRedoIsRegisteredWhileUndoing) {
    auto& um = *doc->undo;
    doc->add(1);
    loop->runOnce();  // the turn ends: the event's group closes
    EXPECT_EQ(um.groupingLevel(), 0);
    doc->add(2);
    doc->add(3);
    loop->runOnce();
    ASSERT_TRUE(um.canUndo());
    EXPECT_FALSE(um.canRedo());

    um.undo();  // both edits of the second turn at once
    EXPECT_EQ(doc->items, Items{1});
    EXPECT_TRUE(um.canRedo());
    um.redo();
    EXPECT_EQ(doc->items, (Items{1, 2, 3}));
    EXPECT_TRUE(um.canUndo());
    EXPECT_FALSE(um.canRedo());

    um.undo();
    um.undo();
    EXPECT_TRUE(doc->items.empty());
    EXPECT_FALSE(um.canUndo());
    um.undo();  // nothing left: no effect
    um.redo();
    EXPECT_EQ(doc->items, Items{1});
    EXPECT_TRUE(um.canRedo());

    // A new edit outside undo and redo forgets what could be redone.
    doc->add(7);
    EXPECT_FALSE(um.canRedo());
    um.undo();  // the open event group is closed first
    EXPECT_EQ(doc->items, Items{1});
}

TEST_F(UndoManagerTest, ExplicitGroupsNestAndUndoNewestFirst) {
    auto& um = *doc->undo;
    um.setGroupsByEvent(false);
    EXPECT_THROW(doc->add(1), NSException);  // no open group
    doc->items.clear();

    um.beginUndoGrouping();
    doc->add(1);
    um.beginUndoGrouping();
    doc->add(2);
    doc->remove(0);  // 1 goes: {2}
    um.endUndoGrouping();
    doc->add(3);  // {2, 3}
    EXPECT_EQ(um.groupingLevel(), 1);
    EXPECT_THROW(um.undo(), NSException);  // a group is still open
    um.endUndoGrouping();
    EXPECT_THROW(um.endUndoGrouping(), NSException);

    um.undo();  // inverses run newest first, nested group included
    EXPECT_TRUE(doc->items.empty());
    um.redo();
    EXPECT_EQ(doc->items, (Items{2, 3}));

    // An empty group leaves nothing to undo.
    um.undo();
    um.beginUndoGrouping();
    um.endUndoGrouping();
    EXPECT_FALSE(um.canUndo());
    EXPECT_TRUE(um.canRedo());
}

TEST_F(UndoManagerTest, TargetsRegistrationSwitchLimitsAndNames) {
    auto& um = *doc->undo;
    int shown = 0;
    {
        auto gone = std::make_shared<int>(0);
        um.registerUndoWithTarget<int>(gone, [&](int&) { shown = 1; });
    }
    um.undo();  // the target is gone: the action is skipped
    EXPECT_EQ(shown, 0);

    um.disableUndoRegistration();
    doc->add(5);
    EXPECT_FALSE(um.canUndo());
    um.enableUndoRegistration();
    EXPECT_TRUE(um.isUndoRegistrationEnabled());
    EXPECT_THROW(um.enableUndoRegistration(), NSException);

    um.setLevelsOfUndo(2);
    for (int v : {6, 7, 8}) {
        doc->add(v);
        um.setActionName("Add " + std::to_string(v));
        loop->runOnce();
    }
    EXPECT_EQ(um.undoActionName(), "Add 8");
    um.undo();
    EXPECT_EQ(um.redoActionName(), "Add 8");
    EXPECT_EQ(um.undoActionName(), "Add 7");
    um.undo();
    EXPECT_FALSE(um.canUndo());  // "Add 6" fell off the bottom
    EXPECT_EQ(doc->items, (Items{5, 6}));

    // Removing a target's actions empties the groups that held only them.
    int other = 0;
    um.registerUndoWithTarget(&other, [&] { other = 1; });
    loop->runOnce();
    um.removeAllActionsWithTarget(&other);
    um.removeAllActionsWithTarget(doc.get());
    EXPECT_FALSE(um.canUndo());
    EXPECT_FALSE(um.canRedo());
}

}  // namespace
