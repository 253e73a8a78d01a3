#pragma once
// An undo manager: a stack of undo groups and a stack of redo groups.
//
// - Registering an action puts it into the innermost open group. With
//   groupsByEvent (the default) a registration made while no group is open
//   opens one, which closes at the end of the current run-loop turn, so that
//   everything one event changes undoes at once.
// - undo() performs the newest group's actions, newest first. Whatever those
//   actions register while undoing is collected into one group on the redo
//   stack; redo() does the same the other way round. A registration made while
//   neither undoing nor redoing clears the redo stack.
// - Targets are held weakly: an action whose target is gone is skipped.
//
// Like the platform's, an undo manager belongs to one thread (normally the
// main thread) and is not locked.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSRunLoop;

class NSUndoManager : public std::enable_shared_from_this<NSUndoManager> {
public:
    static std::shared_ptr<NSUndoManager> make();
    ~NSUndoManager();
    NSUndoManager(const NSUndoManager&) = delete;
    NSUndoManager& operator=(const NSUndoManager&) = delete;

    /// Registers `handler`, called with the target when the action is undone
    /// (or redone). Nothing is registered for a null target or while
    /// registration is disabled.
    template <class T>
    void registerUndoWithTarget(const std::shared_ptr<T>& target, std::function<void(T&)> handler) {
        if (!target || !handler) return;
        std::weak_ptr<T> weak = target;
        registerAction(target.get(), [weak, handler = std::move(handler)] {
            if (auto t = weak.lock()) handler(*t);
        });
    }
    /// As above for a target that does not live in a shared_ptr; its owner
    /// must call removeAllActionsWithTarget before it goes away.
    void registerUndoWithTarget(const void* target, std::function<void()> handler) {
        if (target && handler) registerAction(target, std::move(handler));
    }

    void beginUndoGrouping();
    /// Closes the innermost group; an empty group is dropped. NSException
    /// when no group is open.
    void endUndoGrouping();
    /// Open groups (0 when none).
    int groupingLevel() const { return int(open_.size()); }
    bool groupsByEvent() const { return groupsByEvent_; }
    void setGroupsByEvent(bool groupsByEvent) { groupsByEvent_ = groupsByEvent; }

    bool canUndo() const;
    bool canRedo() const;
    /// Closes the group opened for the current event, then undoes the newest
    /// group. NSException when any other group is open.
    void undo();
    void redo();
    /// Undoes the newest group without closing an open one first.
    void undoNestedGroup();
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    /// Registrations are ignored while disabled; calls nest.
    void disableUndoRegistration() { ++disabled_; }
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return disabled_ == 0; }

    /// The most groups kept on the undo stack (0: no limit); the oldest go first.
    unsigned levelsOfUndo() const { return levels_; }
    void setLevelsOfUndo(unsigned levels);

    void removeAllActions();
    /// Drops every action registered with that target (groups left empty go too).
    void removeAllActionsWithTarget(const void* target);

    /// The name of the newest open group, or of the group the next registration goes to.
    void setActionName(const std::string& name);
    std::string undoActionName() const;
    std::string redoActionName() const;

private:
    NSUndoManager() = default;
    struct Action {
        const void* target;
        std::function<void()> perform;
    };
    struct Group {
        std::vector<Action> actions;
        std::string name;
    };
    void registerAction(const void* target, std::function<void()> perform);
    void performGroup(Group group, bool undoing);
    void closeEventGroup();
    void trimUndoStack();

    std::vector<Group> undoStack_, redoStack_;
    std::vector<Group> open_;  // innermost last
    bool groupsByEvent_ = true, undoing_ = false, redoing_ = false;
    bool eventGroupOpen_ = false;  // the outermost open group was opened by a registration
    int disabled_ = 0;
    unsigned levels_ = 0;
    std::shared_ptr<NSRunLoop> eventLoop_;
    uint64_t eventObserver_ = 0;
};
