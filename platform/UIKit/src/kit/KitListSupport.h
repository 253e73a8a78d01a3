#pragma once
// What table and collection views share: the record of a batch of updates,
// how it maps old index paths to new ones, and the platform's check that
// the data source's new counts agree with the updates.

#include <Foundation/NSIndexPath.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kit {

struct UpdateLog {
    std::set<NSIndexPath> inserted, deleted, reloaded;
    std::set<long> insertedSections, deletedSections, reloadedSections;
    std::vector<std::pair<NSIndexPath, NSIndexPath>> moves;
    bool empty() const {
        return inserted.empty() && deleted.empty() && reloaded.empty() && insertedSections.empty() &&
               deletedSections.empty() && reloadedSections.empty() && moves.empty();
    }
};

/// Where an item of the old data lies after the updates (nothing when it
/// was deleted or reloaded).
std::optional<NSIndexPath> mapIndexPath(const UpdateLog& log, const NSIndexPath& old);

/// Throws NSException (NSInternalInconsistencyException) when the new
/// counts do not follow from the old ones and the updates. `unit` is
/// "rows" or "items".
void validateCounts(const UpdateLog& log, const std::vector<long>& before, const std::vector<long>& after,
                    const char* unit);

/// Cells and supplementary views waiting to be reused, by identifier.
template <class View>
class ReusePool {
public:
    void put(const std::string& id, std::shared_ptr<View> v) { pool_[id].push_back(std::move(v)); }
    std::shared_ptr<View> take(const std::string& id) {
        auto it = pool_.find(id);
        if (it == pool_.end() || it->second.empty()) return nullptr;
        auto v = it->second.back();
        it->second.pop_back();
        return v;
    }

private:
    std::map<std::string, std::vector<std::shared_ptr<View>>> pool_;
};

}  // namespace kit
