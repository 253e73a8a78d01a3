/*
 * Tells how a fetch result or a single object differs from the library's present state. For a
 * fetch result, the stored query is run again, both lists are reduced to pairs of identifier and
 * version, and PHListDiff::compute turns them into index lists and moves. For an object, its
 * current record is looked up by identifier. Both paths use the identifiers in `touched_` to
 * decide what counts as changed by this change. The new state is read when the details are asked
 * for, not when the change happened.
 */
#include "LibraryInternal.h"

#include <algorithm>
#include <map>
#include <unordered_map>

// Removed indexes refer to `before`, inserted and changed ones to `after`. An item in both lists
// is changed when its version differs or it is in `touched`. Identifiers must be unique within
// each list, because the kept ones are matched up by counting.
PHListDiff PHListDiff::compute(const std::vector<Item>& before, const std::vector<Item>& after,
                               const std::set<std::string>& touched) {
    PHListDiff d;
    std::unordered_map<std::string, int64_t> beforeVersion, afterVersion;
    for (auto& [id, v] : before) beforeVersion[id] = v;
    for (auto& [id, v] : after) afterVersion[id] = v;
    for (size_t i = 0; i < before.size(); ++i)
        if (!afterVersion.count(before[i].first)) d.removed.push_back(i);
    for (size_t i = 0; i < after.size(); ++i) {
        auto it = beforeVersion.find(after[i].first);
        if (it == beforeVersion.end())
            d.inserted.push_back(i);
        else if (it->second != after[i].second || touched.count(after[i].first))
            d.changed.push_back(i);
    }
    // After removals and insertions the kept items are still in their old
    // order; moves bring each to its place, front to back.
    std::vector<std::string> work;
    std::set<std::string> insertedIds;
    for (size_t i : d.inserted) insertedIds.insert(after[i].first);
    {
        std::vector<std::string> kept;
        for (auto& [id, v] : before)
            if (afterVersion.count(id)) kept.push_back(id);
        size_t k = 0;
        // Inserted items stand at their final index and kept ones fill the gaps in old order. From
        // A B C to C X A, `kept` is A C and `work` starts as A X C.
        for (auto& [id, v] : after) work.push_back(insertedIds.count(id) ? id : kept[k++]);
    }
    // Everything before `i` is already in place, so the search starts at `i`. In the example, C
    // moves from 2 to 0, giving C A X, then X from 2 to 1, giving C X A. Each move's indexes
    // therefore assume that the earlier moves were made, and an inserted item can be moved too.
    for (size_t i = 0; i < after.size(); ++i) {
        if (work[i] == after[i].first) continue;
        size_t j = size_t(std::find(work.begin() + long(i), work.end(), after[i].first) - work.begin());
        d.moves.emplace_back(j, i);
        auto id = work[j];
        work.erase(work.begin() + long(j));
        work.insert(work.begin() + long(i), id);
    }
    return d;
}

namespace {

template <class T>
std::vector<PHListDiff::Item> itemsOf(const PHFetchResult<T>& r);

template <>
std::vector<PHListDiff::Item> itemsOf(const PHFetchResult<PHAsset>& r) {
    std::vector<PHListDiff::Item> out;
    for (auto& a : r) out.emplace_back(a->localIdentifier(), a->record().changeCount);
    return out;
}

// The asset count is mixed into the version so that an album whose count alone changed still
// differs: change count 2 with 5 assets gives 2000011, with 6 assets 2000012.
template <>
std::vector<PHListDiff::Item> itemsOf(const PHFetchResult<PHAssetCollection>& r) {
    std::vector<PHListDiff::Item> out;
    for (auto& c : r)
        out.emplace_back(c->localIdentifier(), c->record().changeCount * 1000003 + c->estimatedAssetCount());
    return out;
}

// The unnamed pointer just selects the overload for the element type; it is passed as null and not
// read.
PHFetchResultRef<PHAsset> rerun(const PHFetchQuery& q, const PHAsset*) { return runAssetFetch(q.library, q.assets); }
PHFetchResultRef<PHAssetCollection> rerun(const PHFetchQuery& q, const PHAssetCollection*) {
    return runCollectionFetch(q.library, q.albums);
}

// Returns null when there is no earlier result, when it carries no query to run again, or when
// nothing differs.
template <class T>
std::shared_ptr<PHFetchResultChangeDetails<T>> detailsFor(const PHFetchResultRef<T>& before,
                                                          const std::set<std::string>& touched) {
    if (!before || !before->fetchQuery()) return nullptr;
    auto after = rerun(*before->fetchQuery(), static_cast<const T*>(nullptr));
    // Only objects this change touched count as changed by it.
    std::set<std::string> none;
    // With an empty set, compute marks as changed just the items whose version differs; the next
    // step then drops those this change did not touch. Insertions, removals and moves are not
    // narrowed this way.
    auto diff = PHListDiff::compute(itemsOf(*before), itemsOf(*after), none);
    std::erase_if(diff.changed, [&](size_t i) { return !touched.count(after->objectAtIndex(i)->localIdentifier()); });
    if (diff.empty()) return nullptr;
    return std::make_shared<PHFetchResultChangeDetails<T>>(before, after, std::move(diff));
}

}  // namespace

std::shared_ptr<PHFetchResultChangeDetails<PHAsset>> PHChange::changeDetailsForFetchResult(
    const PHFetchResultRef<PHAsset>& result) const {
    return detailsFor(result, touched_);
}

std::shared_ptr<PHFetchResultChangeDetails<PHAssetCollection>> PHChange::changeDetailsForFetchResult(
    const PHFetchResultRef<PHAssetCollection>& result) const {
    return detailsFor(result, touched_);
}

// Null means this change did not touch the asset. If it did but no record can be found now, the
// details are still returned, with a null object after the change.
std::shared_ptr<PHObjectChangeDetails<PHAsset>> PHChange::changeDetailsForObject(const PHAssetRef& asset) const {
    if (!asset || !touched_.count(asset->localIdentifier())) return nullptr;
    auto lib = libraryOrShared(asset->photoLibrary());
    auto record = lib->impl().store ? lib->impl().store->asset(PhotoStore::uuidOfIdentifier(asset->localIdentifier()))
                                    : std::nullopt;
    auto after = record ? std::make_shared<PHAsset>(*record, lib) : nullptr;
    return std::make_shared<PHObjectChangeDetails<PHAsset>>(asset, after, false);
}

// Follows the same rules as for an asset, with the record taken from the store's collections.
std::shared_ptr<PHObjectChangeDetails<PHAssetCollection>> PHChange::changeDetailsForObject(
    const PHAssetCollectionRef& collection) const {
    if (!collection || !touched_.count(collection->localIdentifier())) return nullptr;
    auto lib = libraryOrShared(collection->photoLibrary());
    auto record = lib->impl().store
                      ? lib->impl().store->collection(PhotoStore::uuidOfIdentifier(collection->localIdentifier()))
                      : std::nullopt;
    auto after = record ? std::make_shared<PHAssetCollection>(*record, lib) : nullptr;
    return std::make_shared<PHObjectChangeDetails<PHAssetCollection>>(collection, after, false);
}
