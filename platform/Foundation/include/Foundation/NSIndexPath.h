/*
 * Gives list positions a value type that compares by section then item, and collects plain indexes
 * in an ordered set. The two types don't refer to each other. Queries on the set read its one
 * container directly, so they reflect each add or remove at once.
 */
#pragma once
// Index paths (section and item/row) and sorted sets of indexes.

#include <cstddef>
#include <set>
#include <vector>

struct NSIndexPath {
    long section = 0;
    long item = 0;

    // Arguments arrive item first but fill the fields section first; both are long, so a swapped
    // call still compiles.
    static NSIndexPath indexPathForItem(long item, long section) { return {section, item}; }
    static NSIndexPath indexPathForRow(long row, long section) { return {section, row}; }
    long row() const { return item; }

    bool operator==(const NSIndexPath& o) const { return section == o.section && item == o.item; }
    bool operator!=(const NSIndexPath& o) const { return !(*this == o); }
    // Items matter only within equal sections: section 0, item 9 sorts before section 1, item 0.
    bool operator<(const NSIndexPath& o) const { return section != o.section ? section < o.section : item < o.item; }
};

class NSIndexSet {
public:
    NSIndexSet() = default;
    explicit NSIndexSet(size_t index) { indexes_.insert(index); }
    static NSIndexSet indexSetWithIndexesInRange(size_t location, size_t length) {
        NSIndexSet s;
        // Location 3 with length 2 inserts 3 and 4; length 0 leaves the set empty.
        for (size_t i = 0; i < length; ++i) s.indexes_.insert(location + i);
        return s;
    }

    void addIndex(size_t index) { indexes_.insert(index); }
    void removeIndex(size_t index) { indexes_.erase(index); }
    void addIndexes(const NSIndexSet& other) { indexes_.insert(other.indexes_.begin(), other.indexes_.end()); }
    bool containsIndex(size_t index) const { return indexes_.count(index) != 0; }
    size_t count() const { return indexes_.size(); }
    bool empty() const { return indexes_.empty(); }
    /// Smallest / largest index; SIZE_MAX (the platform's not-found) when empty.
    size_t firstIndex() const { return indexes_.empty() ? static_cast<size_t>(-1) : *indexes_.begin(); }
    size_t lastIndex() const { return indexes_.empty() ? static_cast<size_t>(-1) : *indexes_.rbegin(); }
    // Returns an ascending copy, so callers can change the set while walking it.
    std::vector<size_t> indexes() const { return {indexes_.begin(), indexes_.end()}; }
    auto begin() const { return indexes_.begin(); }
    auto end() const { return indexes_.end(); }
    bool operator==(const NSIndexSet& o) const { return indexes_ == o.indexes_; }

private:
    // Ordering and uniqueness here let firstIndex and lastIndex read the ends, and make repeated
    // adds harmless.
    std::set<size_t> indexes_;
};
