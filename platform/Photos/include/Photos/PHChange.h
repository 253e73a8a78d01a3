#pragma once
// What one committed change did to the library, as delivered to change
// observers, and the details of that change for a fetch result or an object.

#include <Photos/PHAsset.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHFetchResult.h>
#include <Foundation/NSIndexPath.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

/// Differences between two ordered lists of objects. Indexes of removals refer
/// to the list before, insertions and changes to the list after; moves (from,
/// to) apply in order to the list after removals and insertions.
struct PHListDiff {
    std::vector<size_t> removed;
    std::vector<size_t> inserted;
    std::vector<size_t> changed;
    std::vector<std::pair<size_t, size_t>> moves;
    bool empty() const { return removed.empty() && inserted.empty() && changed.empty() && moves.empty(); }

    /// Items are (identifier, change count); equal identifiers with different
    /// counts, or identifiers in `touched`, are changes.
    using Item = std::pair<std::string, int64_t>;
    static PHListDiff compute(const std::vector<Item>& before, const std::vector<Item>& after,
                              const std::set<std::string>& touched);
};

template <class T>
class PHFetchResultChangeDetails {
public:
    PHFetchResultChangeDetails(PHFetchResultRef<T> before, PHFetchResultRef<T> after, PHListDiff diff)
        : before_(std::move(before)), after_(std::move(after)), diff_(std::move(diff)) {}

    const PHFetchResultRef<T>& fetchResultBeforeChanges() const { return before_; }
    const PHFetchResultRef<T>& fetchResultAfterChanges() const { return after_; }
    bool hasIncrementalChanges() const { return true; }
    /// Indexes into the result before the change.
    NSIndexSet removedIndexes() const { return indexSet(diff_.removed); }
    /// Indexes into the result after the change.
    NSIndexSet insertedIndexes() const { return indexSet(diff_.inserted); }
    NSIndexSet changedIndexes() const { return indexSet(diff_.changed); }
    bool hasMoves() const { return !diff_.moves.empty(); }
    void enumerateMovesWithBlock(const std::function<void(size_t fromIndex, size_t toIndex)>& block) const {
        for (auto& [from, to] : diff_.moves) block(from, to);
    }
    std::vector<std::shared_ptr<T>> removedObjects() const { return pick(before_, diff_.removed); }
    std::vector<std::shared_ptr<T>> insertedObjects() const { return pick(after_, diff_.inserted); }
    std::vector<std::shared_ptr<T>> changedObjects() const { return pick(after_, diff_.changed); }

private:
    static NSIndexSet indexSet(const std::vector<size_t>& indexes) {
        NSIndexSet set;
        for (size_t i : indexes) set.addIndex(i);
        return set;
    }
    static std::vector<std::shared_ptr<T>> pick(const PHFetchResultRef<T>& r, const std::vector<size_t>& idx) {
        std::vector<std::shared_ptr<T>> out;
        for (size_t i : idx) out.push_back(r->objectAtIndex(i));
        return out;
    }
    PHFetchResultRef<T> before_, after_;
    PHListDiff diff_;
};

template <class T>
class PHObjectChangeDetails {
public:
    PHObjectChangeDetails(std::shared_ptr<T> before, std::shared_ptr<T> after, bool contentChanged)
        : before_(std::move(before)), after_(std::move(after)), contentChanged_(contentChanged) {}
    const std::shared_ptr<T>& objectBeforeChanges() const { return before_; }
    /// nullptr when the object was deleted.
    const std::shared_ptr<T>& objectAfterChanges() const { return after_; }
    bool assetContentChanged() const { return contentChanged_; }
    bool objectWasDeleted() const { return after_ == nullptr; }

private:
    std::shared_ptr<T> before_, after_;
    bool contentChanged_;
};

class PHChange {
public:
    PHChange(std::shared_ptr<PHPhotoLibrary> library, std::set<std::string> touched, uint64_t generation)
        : library_(std::move(library)), touched_(std::move(touched)), generation_(generation) {}

    /// nullptr when the change did not affect the fetch result. The result
    /// after the change is the same fetch run against the library as it is
    /// when this is called.
    std::shared_ptr<PHFetchResultChangeDetails<PHAsset>> changeDetailsForFetchResult(
        const PHFetchResultRef<PHAsset>& result) const;
    std::shared_ptr<PHFetchResultChangeDetails<PHAssetCollection>> changeDetailsForFetchResult(
        const PHFetchResultRef<PHAssetCollection>& result) const;
    /// nullptr when the change did not touch the object.
    std::shared_ptr<PHObjectChangeDetails<PHAsset>> changeDetailsForObject(const PHAssetRef& asset) const;
    std::shared_ptr<PHObjectChangeDetails<PHAssetCollection>> changeDetailsForObject(
        const PHAssetCollectionRef& collection) const;

    /// Local identifiers of the assets and albums the change created, changed or deleted.
    const std::set<std::string>& touchedIdentifiers() const { return touched_; }
    /// Counts commits of the library, for observers that want to order changes.
    uint64_t generation() const { return generation_; }

private:
    std::shared_ptr<PHPhotoLibrary> library_;
    std::set<std::string> touched_;
    uint64_t generation_;
};

using PHChangeRef = std::shared_ptr<PHChange>;
