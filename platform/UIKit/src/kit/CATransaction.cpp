/*
 * Groups layer changes into nested transactions that carry animation settings and a completion
 * block. Open transactions form a stack with the innermost at the back; a setter called with none
 * open starts an implicit one and defers its commit to the engine. Animations are registered with
 * the open frames, and a committed frame whose block must wait for them moves to a second list
 * until animationStopped empties its set. Both lists are plain statics without a lock, so calls
 * have to be kept to one thread.
 */
#include <QuartzCore/CATransaction.h>

#include "KitEngine.h"

#include <Foundation/NSLog.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

struct Frame {
    bool implicit = false;
    bool disableActions = false;
    double duration = 0.25;
    CAMediaTimingFunctionRef timing;
    std::function<void()> completion;
    // The pointers serve as keys and are not dereferenced here. Being a set, it counts an
    // animation registered twice once, and one stop removes it.
    std::set<CAAnimation*> pending;
};

std::vector<Frame>& stack() {
    static std::vector<Frame> s;
    return s;
}
// Committed transactions still waiting for their animations to stop.
std::vector<Frame>& waiting() {
    static std::vector<Frame> w;
    return w;
}

// A nested frame starts with the settings of the one around it, but not its completion block or
// pending animations. With an outer duration of 1, an inner change to 0.5 ends with the inner
// commit and the outer 1 applies again.
void pushFrame(bool implicit) {
    Frame f;
    if (!stack().empty()) {
        f.disableActions = stack().back().disableActions;
        f.duration = stack().back().duration;
        f.timing = stack().back().timing;
    }
    f.implicit = implicit;
    stack().push_back(std::move(f));
}

// Takes a frame already removed from the stack, so a block that runs at once can open or change
// transactions without touching the one being closed. Without a block there is nothing to wait for
// and the frame is dropped, even with animations pending.
void finish(Frame f) {
    if (!f.completion) return;
    if (f.pending.empty()) {
        f.completion();
    } else {
        waiting().push_back(std::move(f));
    }
}

void commitImplicit() {
    auto& s = stack();
    if (!s.empty() && s.front().implicit) {
        // The implicit transaction sits at the bottom; commit it once nothing
        // explicit is open above it.
        if (s.size() == 1) {
            Frame f = std::move(s.back());
            s.pop_back();
            finish(std::move(f));
        } else {
            kit::Engine::shared().defer(commitImplicit);
        }
    }
}

// An implicit frame is pushed only onto an empty stack, which is why it can only be at the bottom.
// The reference points into a vector, so use it before another frame is pushed.
Frame& current() {
    if (stack().empty()) {
        pushFrame(true);
        kit::Engine::shared().defer(commitImplicit);
    }
    return stack().back();
}

}  // namespace

void CATransaction::begin() { pushFrame(false); }

void CATransaction::commit() {
    auto& s = stack();
    // An implicit frame on top means no begin is open; it is left for its deferred commit.
    if (s.empty() || s.back().implicit) {
        NSLog("CATransaction: commit without a matching begin; ignored");
        return;
    }
    Frame f = std::move(s.back());
    s.pop_back();
    finish(std::move(f));
}

void CATransaction::flush() { kit::Engine::shared().tick(); }

bool CATransaction::disableActions() { return !stack().empty() && stack().back().disableActions; }
void CATransaction::setDisableActions(bool flag) { current().disableActions = flag; }
// Reading does not open a transaction, while setting does. The 0.25 here must match the default in
// Frame.
double CATransaction::animationDuration() { return stack().empty() ? 0.25 : stack().back().duration; }
void CATransaction::setAnimationDuration(double d) { current().duration = d; }
CAMediaTimingFunctionRef CATransaction::animationTimingFunction() {
    return stack().empty() ? nullptr : stack().back().timing;
}
void CATransaction::setAnimationTimingFunction(CAMediaTimingFunctionRef f) { current().timing = std::move(f); }
void CATransaction::setCompletionBlock(std::function<void()> block) { current().completion = std::move(block); }
int CATransaction::depth() { return int(stack().size()); }

// The animation joins every open frame, so an outer completion block also waits for animations
// added in nested transactions.
void CATransaction::registerAnimation(CAAnimation* animation) {
    for (auto& f : stack()) f.pending.insert(animation);
}

void CATransaction::animationStopped(CAAnimation* animation) {
    // Removing it from open frames too lets a transaction whose animations have all stopped before
    // commit run its block at commit.
    for (auto& f : stack()) f.pending.erase(animation);
    auto& w = waiting();
    std::vector<Frame> done;
    for (auto it = w.begin(); it != w.end();) {
        it->pending.erase(animation);
        if (it->pending.empty()) {
            done.push_back(std::move(*it));
            it = w.erase(it);
        } else {
            ++it;
        }
    }
    // Blocks run after the scan because one may commit a transaction that adds to the waiting
    // list, which would invalidate the iterator. finish puts only frames with a block on that
    // list, so no test is needed.
    for (auto& f : done) f.completion();
}
