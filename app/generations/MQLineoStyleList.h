#pragma once
// The style list of generations 023 to 027: the owner fills `filterSettings`,
// the first frame makes its first entry current, and increment/decrement step
// through it (the counter wraps at 1,000 before the list length). The current
// style is held, so it stays alive when the owner changes the list. Stepping
// or choosing in an empty list changes nothing.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

template <class Settings>
class MQLineoStyleList {
public:
    using SettingsRef = std::shared_ptr<Settings>;

    std::vector<SettingsRef>& filterSettings() { return filterSettings_; }
    const std::vector<SettingsRef>& filterSettings() const { return filterSettings_; }
    void setFilterSettings(std::vector<SettingsRef> v) { filterSettings_ = std::move(v); }
    const SettingsRef& currentLineoSettings() const { return current_; }
    void setCurrentLineoSettings(SettingsRef v) { current_ = std::move(v); }
    int64_t filterCounter() const { return filterCounter_; }

    /// The first entry becomes current when none is.
    void takeFirstIfNone() {
        if (!current_ && !filterSettings_.empty()) current_ = filterSettings_.front();
    }
    /// The entry at `index` (limited to the last, compared unsigned: −1 is the last) becomes
    /// current.
    void selectFilterIndex(int64_t index) {
        if (filterSettings_.empty()) return;
        filterCounter_ = int64_t(std::min(uint64_t(index), uint64_t(filterSettings_.size() - 1)));
        current_ = filterSettings_[size_t(filterCounter_)];
    }
    void incrementFilter() { step(filterCounter_ + 1); }
    void decrementFilter() { step(int64_t(filterSettings_.size()) + filterCounter_ - 1); }

private:
    void step(int64_t raw) {
        const int64_t n = int64_t(filterSettings_.size());
        if (n == 0) return;
        selectFilterIndex(((raw % 1000) + 1000) % 1000 % n);
    }

    std::vector<SettingsRef> filterSettings_;
    SettingsRef current_;
    int64_t filterCounter_ = 0;
};
