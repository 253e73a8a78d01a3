/*
 * Turns touches on a list into highlights and selections, in state that the list owns and passes
 * by reference. A touch down records the highlighted item, which a touch up or cancel then
 * consumes; with nothing highlighted, both do nothing. Long presses are timed separately, by list
 * address.
 */
#include "ListSelection.h"

#include <map>

namespace kit {

namespace {
/// When each list's touch now down began (touches arrive on the main thread).
std::map<const void*, double>& touchDowns() {
    static std::map<const void*, double> times;
    return times;
}
}  // namespace

void noteListTouchDown(const void* list, double time) { touchDowns()[list] = time; }

bool listTouchWasLongPress(const void* list, double time) {
    auto& times = touchDowns();
    const auto it = times.find(list);
    if (it == times.end()) return false;
    // A touch down at 10.0 and up at 10.5 already counts as held.
    const bool held = time - it->second >= kLongPressSeconds;
    times.erase(it);
    return held;
}

void ListSelection::touchDown(const std::optional<NSIndexPath>& item) {
    if (!item || !shouldHighlight(*item)) return;
    highlighted_ = item;
    showHighlighted(*item, true);
    didHighlight(*item);
}

void ListSelection::touchUp() {
    if (!highlighted_) return;
    const NSIndexPath item = *highlighted_;
    // Cleared before the callbacks run, so they find the list without a highlight.
    highlighted_.reset();
    showHighlighted(item, false);
    didUnhighlight(item);
    if (allowsMultiple_ && selected_.count(item)) {
        deselect(item, true);
        return;
    }
    if (auto target = willSelect(item)) select(*target, true);
}

void ListSelection::touchCancelled() {
    if (!highlighted_) return;
    const NSIndexPath item = *highlighted_;
    highlighted_.reset();
    showHighlighted(item, false);
    didUnhighlight(item);
}

void ListSelection::select(const NSIndexPath& item, bool notify) {
    if (!allowsMultiple_) {
        // A copy, because deselect erases from selected_ during the loop.
        const auto others = selected_;
        for (const auto& other : others)
            if (other != item) deselect(other, notify);
    }
    selected_.insert(item);
    showSelected(item, true);
    if (notify) didSelect(item);
}

void ListSelection::deselect(const NSIndexPath& item, bool notify) {
    // Copied, since item may refer to the very element erased below; the delegate may also name
    // another item.
    NSIndexPath target = item;
    if (notify) {
        auto answer = willDeselect(item);
        if (!answer) return;
        target = *answer;
    }
    if (!selected_.erase(target)) return;
    showSelected(target, false);
    if (notify) didDeselect(target);
}

void ListSelection::deselectAll() {
    const auto all = selected_;
    for (const auto& item : all) deselect(item, false);
}

}  // namespace kit
