#include "StockFilters.h"

#include <CoreImage/CIFilter.h>
#include <Foundation/NSException.h>
#include <Foundation/NSLog.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace {

// A key a stock filter does not take is the caller's mistake: the value would be dropped and the
// input keep its default without a word. Debug builds raise; release builds log it once per
// filter and key and go on without the value.
void reportUnknownKey(const std::string& filter, const std::string& key) {
#ifndef NDEBUG
    NSRaise("NSUnknownKeyException", filter + " has no input key \"" + key + "\"");
#else
    static std::mutex mutex;
    using FilterAndKey = std::pair<std::string, std::string>;
    static auto* reported = new std::set<FilterAndKey>();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported->insert({filter, key}).second) return;
    }
    NSLog("CIFilter: %s has no input key \"%s\"; the value is ignored", filter.c_str(), key.c_str());
#endif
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
    StockFilter(std::string name, const ci::StockFilterRecipe* recipe) : CIFilter(std::move(name)), recipe_(recipe) {
        setDefaults();
    }
    void setDefaults() override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [k, v] : recipe_->inputs)
            if (!v.isNull()) values_[k] = v;
    }
    void setValue(const CIValue& value, const std::string& key) override {
        for (auto& input : recipe_->inputs)
            if (input.first == key) return CIFilter::setValue(value, key);
        reportUnknownKey(name(), key);
    }
    std::vector<std::string> inputKeys() const override {
        std::vector<std::string> keys;
        for (auto& input : recipe_->inputs) keys.push_back(input.first);
        return keys;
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

void CIFilter::setValue(const CIValue& value, const std::string& key) {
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

std::vector<std::string> CIFilter::inputKeys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> keys;
    for (auto& [k, v] : values_) keys.push_back(k);
    return keys;
}
