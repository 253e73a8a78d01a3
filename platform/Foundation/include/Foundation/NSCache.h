/*
 * Entries live in a list ordered by use, and a hash index maps each key to its list node, so
 * lookup, reordering and eviction take constant time on average. Reads and stores move an entry to
 * the front; trimming drops from the back. Both containers must hold the same keys, so every
 * public method takes the one mutex.
 */
#pragma once
// A thread-safe key-value cache with an optional count limit: when the limit
// is exceeded the least recently used entries are evicted.

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class NSCache {
public:
    /// 0 = no limit.
    void setCountLimit(size_t limit) {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_ = limit;
        trim();
    }
    size_t countLimit() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return limit_;
    }

    std::optional<Value> objectForKey(const Key& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        // Splicing relinks the node without copying it, so the iterator kept in the index stays
        // valid.
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }
    void setObject(Value value, const Key& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = index_.find(key);
        if (it != index_.end()) {
            it->second->second = std::move(value);
            order_.splice(order_.begin(), order_, it->second);
            // Replacing a value leaves the count unchanged, so no trim is needed.
            return;
        }
        order_.emplace_front(key, std::move(value));
        index_[key] = order_.begin();
        trim();
    }
    void removeObjectForKey(const Key& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return;
        order_.erase(it->second);
        index_.erase(it);
    }
    void removeAllObjects() {
        std::lock_guard<std::mutex> lock(mutex_);
        index_.clear();
        order_.clear();
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_.size();
    }

private:
    // Callers must already hold mutex_, which is not recursive.
    void trim() {
        while (limit_ && order_.size() > limit_) {
            // The index entry goes first, because its key is read from the node that pop_back
            // destroys.
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    mutable std::mutex mutex_;
    size_t limit_ = 0;
    std::list<std::pair<Key, Value>> order_;  // most recent first
    std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator, Hash> index_;
};
