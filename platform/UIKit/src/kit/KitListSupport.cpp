/*
 * Carries index paths of the old data over a batch of inserts, deletes, reloads and moves, and
 * checks that the new counts follow from the old ones. Both jobs rest on one order: removals are
 * counted against old indexes first, then insertions are applied at their new indexes.
 * validateCounts uses the mapping to pair an old section with its new one, then does the
 * arithmetic for that section. It raises an exception on the first mismatch.
 */
#include "KitListSupport.h"

#include <Foundation/NSException.h>

#include <algorithm>

namespace kit {

namespace {
// Deletions use old indexes, insertions new ones (as the platform applies them).
long shift(long index, const std::vector<long>& removed, const std::vector<long>& added) {
    // Index 3 with 1 removed and 0 and 2 added: the removal gives 2, the insertion at 0 gives 3,
    // and the one at 2 gives 4.
    long i = index;
    for (long r : removed)
        if (r < index) --i;
    // The added indexes must come in ascending order, since each is compared with a position
    // already pushed along by the earlier ones.
    for (long a : added)
        if (a <= i) ++i;
    return i;
}
}  // namespace

std::optional<NSIndexPath> mapIndexPath(const UpdateLog& log, const NSIndexPath& old) {
    if (log.deletedSections.count(old.section) || log.reloadedSections.count(old.section)) return std::nullopt;
    if (log.deleted.count(old) || log.reloaded.count(old)) return std::nullopt;
    // A moved item has its target spelled out, so it skips the shifting.
    for (auto& [from, to] : log.moves)
        if (from == old) return to;
    long section = shift(old.section, {log.deletedSections.begin(), log.deletedSections.end()},
                         {log.insertedSections.begin(), log.insertedSections.end()});
    std::vector<long> removed, added;
    for (auto& d : log.deleted)
        if (d.section == old.section) removed.push_back(d.item);
    for (auto& [from, to] : log.moves)
        if (from.section == old.section) removed.push_back(from.item);
    // A move counts as a removal where it leaves and an insertion where it lands. The set sorts
    // the new indexes, as shift needs, and drops duplicates.
    std::set<long> addedSet;
    for (auto& n : log.inserted)
        if (n.section == section) addedSet.insert(n.item);
    for (auto& [from, to] : log.moves)
        if (to.section == section) addedSet.insert(to.item);
    added.assign(addedSet.begin(), addedSet.end());
    std::sort(removed.begin(), removed.end());
    return NSIndexPath{section, shift(old.item, removed, added)};
}

void validateCounts(const UpdateLog& log, const std::vector<long>& before, const std::vector<long>& after,
                    const char* unit) {
    long expectedSections = long(before.size()) + long(log.insertedSections.size()) - long(log.deletedSections.size());
    if (expectedSections != long(after.size()))
        NSRaise(NSInternalInconsistencyException,
                "Invalid update: invalid number of sections. The number of sections after the update (" +
                    std::to_string(after.size()) + ") must be equal to the number before (" +
                    std::to_string(before.size()) + "), plus or minus the sections inserted or deleted");
    for (long s = 0; s < long(before.size()); ++s) {
        // A reloaded section may change its count freely.
        if (log.deletedSections.count(s) || log.reloadedSections.count(s)) continue;
        auto mapped = mapIndexPath(log, {s, 0});
        long ns = mapped ? mapped->section : -1;
        if (ns < 0) {
            // The section's first item went away; find the section by shifting.
            long i = s;
            for (long d : log.deletedSections)
                if (d < s) --i;
            for (long a : log.insertedSections)
                if (a <= i) ++i;
            ns = i;
        }
        if (ns >= long(after.size())) continue;
        long expected = before[size_t(s)];
        for (auto& d : log.deleted)
            if (d.section == s) --expected;
        for (auto& n : log.inserted)
            if (n.section == ns) ++expected;
        // A move within one section takes one off and adds one, so it cancels out.
        for (auto& [from, to] : log.moves) {
            if (from.section == s) --expected;
            if (to.section == ns) ++expected;
        }
        if (expected != after[size_t(ns)])
            NSRaise(NSInternalInconsistencyException,
                    "Invalid update: invalid number of " + std::string(unit) + " in section " + std::to_string(ns) +
                        ". The number after the update (" + std::to_string(after[size_t(ns)]) +
                        ") must be equal to the number before (" + std::to_string(before[size_t(s)]) +
                        "), plus or minus the number inserted or deleted");
    }
}

}  // namespace kit
