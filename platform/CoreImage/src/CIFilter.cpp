#include "StockFilters.h"

#include <CoreImage/CIFilter.h>
#include <Foundation/NSException.h>
#include <Foundation/NSLog.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace {

// Whether a key a filter does not take raises: always in debug builds and in tests (the test
// programs start with WEMBLE_STRICT_KEYS=1), read once; otherwise the key is logged once.
std::atomic<bool>& strictKeys() {
    static std::atomic<bool> strict = [] {
#ifndef NDEBUG
        return true;
#else
        const char* v = std::getenv("WEMBLE_STRICT_KEYS");
        return v && *v && std::string(v) != "0";
#endif
    }();
    return strict;
}

// A key a filter does not take is the caller's mistake: the value would be dropped and the
// input keep its default without a word.
void reportUnknownKey(const std::string& filter, const std::string& key) {
    if (strictKeys().load()) NSRaise("NSUnknownKeyException", filter + " has no input key \"" + key + "\"");
    static std::mutex mutex;
    using FilterAndKey = std::pair<std::string, std::string>;
    static auto* reported = new std::set<FilterAndKey>();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported->insert({filter, key}).second) return;
    }
    NSLog("CIFilter: %s has no input key \"%s\"; the value is ignored", filter.c_str(), key.c_str());
}

std::vector<std::string> keysOf(const ci::StockFilterRecipe& recipe) {
    std::vector<std::string> keys;
    for (auto& input : recipe.inputs) keys.push_back(input.first);
    return keys;
}

struct FilterRegistry {
    std::mutex m;
    std::map<std::string, CIFilter::Factory> factories;
};

FilterRegistry& filterRegistry() {
    static FilterRegistry* r = new FilterRegistry();
    return *r;
}

/// A stock filter: the keys of its table entry, applied by its function.
class StockFilter : public CIFilter {
public:
    StockFilter(std::string name, const ci::StockFilterRecipe* recipe)
        : CIFilter(std::move(name), keysOf(*recipe)), recipe_(recipe) {
        setDefaults();
    }
    void setDefaults() override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [k, v] : recipe_->inputs)
            if (!v.isNull()) values_[k] = v;
    }
    CIImageRef outputImage() const override {
        // Applied to the values where they are: a copy would duplicate every value (a colour
        // cube's data, megabytes of it, included) each time an image is made. Recipes only
        // read the values and make nodes; they never call back into a filter.
        std::lock_guard<std::mutex> lock(mutex_);
        return recipe_->apply(values_);
    }

private:
    const ci::StockFilterRecipe* recipe_;
};

}  // namespace

std::shared_ptr<CIFilter> CIFilter::filterWithName(const std::string& name) {
    Factory factory;
    {
        auto& r = filterRegistry();
        std::lock_guard<std::mutex> lock(r.m);
        auto it = r.factories.find(name);
        if (it != r.factories.end()) factory = it->second;
    }
    // Called unlocked: a subclass may make other filters while it is built.
    if (factory) {
        auto f = factory();
        if (f) {
            if (f->name_.empty()) f->name_ = name;
            f->setDefaults();
        }
        return f;
    }
    const ci::StockFilterRecipe* stock = ci::stockFilter(name);
    if (!stock) return nullptr;
    return std::make_shared<StockFilter>(name, stock);
}

std::shared_ptr<CIFilter> CIFilter::filterWithName(const std::string& name, const CIParameters& parameters) {
    auto f = filterWithName(name);
    if (f)
        for (auto& [k, v] : parameters) f->setValue(v, k);
    return f;
}

bool CIFilter::registerFilterName(const std::string& name, Factory factory) {
    auto& r = filterRegistry();
    std::lock_guard<std::mutex> lock(r.m);
    if (!factory || r.factories.count(name) || ci::stockFilter(name)) return false;
    r.factories.emplace(name, std::move(factory));
    return true;
}

std::vector<std::string> CIFilter::filterNames() {
    std::vector<std::string> names = ci::stockFilterNames();
    auto& r = filterRegistry();
    std::lock_guard<std::mutex> lock(r.m);
    for (auto& [k, v] : r.factories) names.push_back(k);
    std::sort(names.begin(), names.end());
    return names;
}

bool CIFilterRaisesOnUnknownKeys() { return strictKeys().load(); }
void CIFilterSetRaisesOnUnknownKeys(bool raise) { strictKeys().store(raise); }

void CIFilter::setValue(const CIValue& value, const std::string& key) {
    if (std::find(inputKeys_.begin(), inputKeys_.end(), key) == inputKeys_.end()) return reportUnknownKey(name(), key);
    std::lock_guard<std::mutex> lock(mutex_);
    if (value.isNull())
        values_.erase(key);
    else
        values_[key] = value;
}

CIValue CIFilter::valueForKey(const std::string& key) const {
    if (key == kCIOutputImageKey) return outputImage();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? CIValue() : it->second;
}

std::vector<std::string> CIFilter::inputKeys() const { return inputKeys_; }
