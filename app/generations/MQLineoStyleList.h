#pragma once
// The style list of generations 023 to 027: the owner fills `filterSettings`,
// the first frame makes its first entry current, and increment/decrement step
// through it (the counter wraps at 1,000 before the list length). The current
// style is held, so it stays alive when the owner changes the list. Stepping
// or choosing in an empty list changes nothing. MQLineoStyleListFilter is the
// filter wrapper around it.

#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

#include <algorithm>
#include <atomic>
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

/// What the style-list generations 023 to 027 share beyond their list: the framing and
/// aspect-ratio controls the owner sets (the generation reads the aspect ratio, or not),
/// and the export image, the last drawing. A generation writes its own hooks.
template <class Settings>
class MQLineoStyleListFilter : public MQVideoAbstractFilterWrapper, public MQLineoStyleList<Settings> {
public:
    /// The last drawing.
    CIImageRef preferedImageForExport() override { return outputImageBeforePostEffects_; }
    /// Stored for the owner; no generation reads it.
    int32_t framingMode() const { return framingMode_; }
    void setFramingMode(int32_t v) { framingMode_ = v; }
    /// The canvas choice: the frame's own, or a square in 025 to 027 (023 and 024 keep the frame's own).
    enum AspectRatio : int32_t { kAspectRatioFrame = 0, kAspectRatioSquare = 1 };
    AspectRatio aspectRatio() const { return aspectRatio_; }
    void setAspectRatio(AspectRatio ratio) { aspectRatio_ = ratio; }

protected:
    CIImageRef outputImageBeforePostEffects_;

private:
    std::atomic<int32_t> framingMode_{0};
    std::atomic<AspectRatio> aspectRatio_{kAspectRatioFrame};
};
