/*
 * Records actions in groups and replays them backwards for undo and redo. open_ holds the groups
 * being filled, innermost last; closing the outermost moves it to undoStack_, or to redoStack_
 * while undoing. When grouping by event, the first registration opens a group, and a run-loop
 * observer closes it before the loop waits. Performing a group opens another that collects what
 * its actions register, which is how an undo produces its redo. There is no lock, so callers must
 * not use a manager from several threads at once.
 */
#include <Dispatch/NSRunLoop.h>
#include <Dispatch/NSUndoManager.h>
#include <Foundation/NSException.h>

#include <algorithm>

std::shared_ptr<NSUndoManager> NSUndoManager::make() { return std::shared_ptr<NSUndoManager>(new NSUndoManager()); }

NSUndoManager::~NSUndoManager() {
    if (eventLoop_ && eventObserver_) eventLoop_->removeObserver(eventObserver_);
}

void NSUndoManager::registerAction(const void* target, std::function<void()> perform) {
    if (disabled_ > 0) return;
    if (open_.empty()) {
        if (!groupsByEvent_)
            NSRaise(NSInternalInconsistencyException,
                    "undo registration needs an open group when not grouping by event");
        beginUndoGrouping();
        eventGroupOpen_ = true;
        // The group closes when the current run-loop turn ends.
        if (!eventObserver_) {
            eventLoop_ = NSRunLoop::currentRunLoop();
            // Held weakly, so the observer does not keep the manager alive.
            std::weak_ptr<NSUndoManager> weak = weak_from_this();
            eventObserver_ = eventLoop_->addObserver(kNSRunLoopBeforeWaiting, [weak](NSRunLoopActivity) {
                if (auto manager = weak.lock()) manager->closeEventGroup();
            });
        }
    }
    open_.back().actions.push_back({target, std::move(perform)});
    // A fresh action makes the old redo steps meaningless. While undoing or redoing they are kept,
    // since the remaining steps still apply.
    if (!undoing_ && !redoing_) redoStack_.clear();
}

void NSUndoManager::beginUndoGrouping() { open_.emplace_back(); }

void NSUndoManager::endUndoGrouping() {
    if (open_.empty()) NSRaise(NSInternalInconsistencyException, "endUndoGrouping without beginUndoGrouping");
    Group group = std::move(open_.back());
    open_.pop_back();
    if (!open_.empty()) {
        // A nested group becomes part of its parent, in order.
        Group& parent = open_.back();
        for (auto& action : group.actions) parent.actions.push_back(std::move(action));
        // The parent's own name wins; a nested name only fills a gap.
        if (parent.name.empty()) parent.name = group.name;
        return;
    }
    // The outermost group is closing, so the observer is no longer needed; the next event group
    // installs its own on the loop current at that time.
    if (eventGroupOpen_) {
        eventGroupOpen_ = false;
        if (eventLoop_ && eventObserver_) eventLoop_->removeObserver(eventObserver_);
        eventObserver_ = 0;
        eventLoop_.reset();
    }
    // An empty group would be an undo step that does nothing.
    if (group.actions.empty()) return;
    // What undoing registers is the redo; everything else (redoing included) is an undo.
    (undoing_ ? redoStack_ : undoStack_).push_back(std::move(group));
    trimUndoStack();
}

void NSUndoManager::closeEventGroup() {
    // With a nested group still open the event group stays open too, and the observer tries again
    // at the next before-waiting notice.
    if (eventGroupOpen_ && open_.size() == 1 && !undoing_ && !redoing_) endUndoGrouping();
}

bool NSUndoManager::canUndo() const {
    if (!undoStack_.empty()) return true;
    // The open event group counts once it has actions, because undo closes it before looking at
    // the stack.
    return !undoing_ && !redoing_ && eventGroupOpen_ && open_.size() == 1 && !open_.front().actions.empty();
}

bool NSUndoManager::canRedo() const { return !redoStack_.empty(); }

void NSUndoManager::undo() {
    // Closes a single open group, so that the actions of the current event can be undone without
    // waiting for the loop. Deeper nesting is left open and makes undoNestedGroup raise.
    if (groupsByEvent_ && open_.size() == 1) endUndoGrouping();
    undoNestedGroup();
}

void NSUndoManager::redo() {
    if (groupsByEvent_ && open_.size() == 1) endUndoGrouping();
    if (!open_.empty()) NSRaise(NSInternalInconsistencyException, "redo with an undo group open");
    if (undoing_ || redoing_) NSRaise(NSInternalInconsistencyException, "redo while undoing or redoing");
    if (redoStack_.empty()) return;
    Group group = std::move(redoStack_.back());
    redoStack_.pop_back();
    performGroup(std::move(group), false);
}

void NSUndoManager::undoNestedGroup() {
    if (!open_.empty()) NSRaise(NSInternalInconsistencyException, "undo with an undo group open");
    if (undoing_ || redoing_) NSRaise(NSInternalInconsistencyException, "undo while undoing or redoing");
    if (undoStack_.empty()) return;
    Group group = std::move(undoStack_.back());
    // Taken off the stack before it is performed; if an action throws, the group is not put back.
    undoStack_.pop_back();
    performGroup(std::move(group), true);
}

void NSUndoManager::performGroup(Group group, bool undoing) {
    (undoing ? undoing_ : redoing_) = true;
    beginUndoGrouping();
    // Passes the name on, so the redo of a step carries the same name as its undo.
    open_.back().name = group.name;
    auto finish = [&] {
        // Close what the actions left open, then the group collecting their registrations.
        while (open_.size() > 1) endUndoGrouping();
        endUndoGrouping();
        undoing_ = redoing_ = false;
    };
    try {
        // Last action first: undoing A, B runs B then A. If they register B' and A' in that order,
        // the redo runs A' and then B'.
        for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it) it->perform();
    } catch (...) {
        // The group is closed and the flags are cleared on failure too, or later calls to undo and
        // redo would raise.
        finish();
        throw;
    }
    finish();
}

void NSUndoManager::enableUndoRegistration() {
    if (disabled_ == 0) NSRaise(NSInternalInconsistencyException, "enableUndoRegistration without a matching disable");
    --disabled_;
}

void NSUndoManager::setLevelsOfUndo(unsigned levels) {
    levels_ = levels;
    trimUndoStack();
}

void NSUndoManager::trimUndoStack() {
    // Zero means no limit. Otherwise the oldest groups go first: with 3 levels and 5 groups, the
    // first 2 are erased.
    if (levels_ == 0) return;
    for (auto* stack : {&undoStack_, &redoStack_})
        if (stack->size() > levels_) stack->erase(stack->begin(), stack->end() - long(levels_));
}

void NSUndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
    open_.clear();
    if (eventLoop_ && eventObserver_) eventLoop_->removeObserver(eventObserver_);
    eventObserver_ = 0;
    eventLoop_.reset();
    eventGroupOpen_ = false;
    // Outstanding disables are forgotten, so a later enable meant for one of them raises.
    disabled_ = 0;
}

void NSUndoManager::removeAllActionsWithTarget(const void* target) {
    auto strip = [target](Group& g) {
        g.actions.erase(std::remove_if(g.actions.begin(), g.actions.end(),
                                       [target](const Action& a) { return a.target == target; }),
                        g.actions.end());
    };
    for (auto* stack : {&undoStack_, &redoStack_}) {
        for (auto& g : *stack) strip(g);
        // Groups left empty are removed, so canUndo and canRedo do not promise a step that does
        // nothing. Open groups stay, because their end call is still to come.
        stack->erase(std::remove_if(stack->begin(), stack->end(), [](const Group& g) { return g.actions.empty(); }),
                     stack->end());
    }
    for (auto& g : open_) strip(g);
}

// Names the outermost open group, or the latest undo step when none is open.
void NSUndoManager::setActionName(const std::string& name) {
    if (!open_.empty())
        open_.front().name = name;
    else if (!undoStack_.empty())
        undoStack_.back().name = name;
}

std::string NSUndoManager::undoActionName() const {
    if (!undoing_ && !redoing_ && open_.size() == 1 && !open_.front().actions.empty()) return open_.front().name;
    return undoStack_.empty() ? std::string() : undoStack_.back().name;
}

std::string NSUndoManager::redoActionName() const {
    return redoStack_.empty() ? std::string() : redoStack_.back().name;
}
