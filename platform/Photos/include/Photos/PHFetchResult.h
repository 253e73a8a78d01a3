#pragma once
// The ordered result of a fetch. It keeps the fetch itself so that change
// details can compute the same fetch after a change.

#include <Foundation/NSException.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// The fetch a result came from (defined inside the library).
struct PHFetchQuery;

template <class T>
class PHFetchResult {
public:
    using ObjectRef = std::shared_ptr<T>;

    PHFetchResult(std::vector<ObjectRef> objects, std::shared_ptr<const PHFetchQuery> query)
        : objects_(std::move(objects)), query_(std::move(query)) {}

    size_t count() const { return objects_.size(); }
    /// Raises NSRangeException past the end.
    const ObjectRef& objectAtIndex(size_t index) const {
        if (index >= objects_.size())
            throw NSException(NSRangeException, "index " + std::to_string(index) +
                                                    " beyond bounds of fetch result of " +
                                                    std::to_string(objects_.size()));
        return objects_[index];
    }
    const ObjectRef& operator[](size_t index) const { return objectAtIndex(index); }
    ObjectRef firstObject() const { return objects_.empty() ? nullptr : objects_.front(); }
    ObjectRef lastObject() const { return objects_.empty() ? nullptr : objects_.back(); }
    /// The platform's not-found index.
    static constexpr size_t notFound = static_cast<size_t>(-1);
    /// Compares by local identifier; notFound (NSNotFound) when absent.
    size_t indexOfObject(const ObjectRef& object) const {
        if (!object) return notFound;
        for (size_t i = 0; i < objects_.size(); ++i)
            if (objects_[i]->localIdentifier() == object->localIdentifier()) return i;
        return notFound;
    }
    bool containsObject(const ObjectRef& object) const { return indexOfObject(object) != notFound; }
    /// Calls block(object, index, &stop) in order until stop is set.
    void enumerateObjectsUsingBlock(const std::function<void(const ObjectRef&, size_t, bool*)>& block) const {
        bool stop = false;
        for (size_t i = 0; i < objects_.size() && !stop; ++i) block(objects_[i], i, &stop);
    }
    const std::vector<ObjectRef>& objects() const { return objects_; }
    auto begin() const { return objects_.begin(); }
    auto end() const { return objects_.end(); }

    const std::shared_ptr<const PHFetchQuery>& fetchQuery() const { return query_; }

private:
    std::vector<ObjectRef> objects_;
    std::shared_ptr<const PHFetchQuery> query_;
};

template <class T>
using PHFetchResultRef = std::shared_ptr<PHFetchResult<T>>;
