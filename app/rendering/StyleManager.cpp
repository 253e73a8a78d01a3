/*
 * Merges the style set given to setupWithSettings with the names order and hidden flags read from
 * the user defaults, then builds new StyleUIModel entries from the result whenever a list is asked
 * for. The constructor loads both saved parts; setupWithSettings must follow before the lists can
 * show anything, since names are resolved against the set it stores. Edits by the user arrive as
 * indexes into the management list, raise needsReset_ and are saved at once. Nothing here lowers
 * needsReset_; callers do that through setNeedsReset.
 */
#include "StyleManager.h"

#include <Foundation/NSUserDefaults.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace {
const char* const kCachedStylesKey = "cachedStylesForUI";
const char* const kDisabledStylesKey = "DisabledStylesKey";
}  // namespace

std::shared_ptr<StyleManager> StyleManager::sharedManager() {
    static std::once_flag once;
    static std::shared_ptr<StyleManager> shared;
    std::call_once(once, [] { shared = std::make_shared<StyleManager>(); });
    return shared;
}

StyleManager::StyleManager() {
    StyleUIModel::registerForArchiving();
    load();
    loadDisabledSettings();
}

// Starts from no order, so an early return leaves the optional empty and setupWithSettings then
// fills it from the set.
void StyleManager::load() {
    cachedStylesForUI_.reset();
    const Plist saved = NSUserDefaults::standardUserDefaults().arrayForKey(kCachedStylesKey);
    // An empty list, or one that does not start with a name, counts as nothing saved.
    if (!saved.isArray() || saved.count() == 0 || !saved[size_t(0)].isString()) return;
    std::vector<std::string> order;
    for (const auto& name : saved.arrayValue())
        if (name.isString()) order.push_back(name.stringValue());
    cachedStylesForUI_ = std::move(order);
}

void StyleManager::loadDisabledSettings() {
    disabledSetting_.clear();
    const Plist saved = NSUserDefaults::standardUserDefaults().dictionaryForKey(kDisabledStylesKey);
    for (const auto& [name, hidden] : saved.entries())
        if (hidden.isNumber()) disabledSetting_[name] = hidden.boolValue();
}

// With no order in memory an empty array is written, which load takes as nothing saved.
// unusedStyles_ is not written, so the new flag does not outlast this manager.
void StyleManager::save() {
    Plist order = Plist::array();
    if (cachedStylesForUI_)
        for (const auto& name : *cachedStylesForUI_) order.push_back(Plist(name));
    Plist hidden = Plist::dictionary();
    for (const auto& [name, value] : disabledSetting_) hidden.setObject(Plist(value), name);
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(order, kCachedStylesKey);
    defaults.setObject(hidden, kDisabledStylesKey);
}

std::vector<std::string> StyleManager::filtersFromSettings() const {
    std::vector<std::string> names;
    names.reserve(filterSettings_.size());
    // A null setting still yields an empty name, which keeps positions here equal to those in
    // filterSettings_.
    for (const auto& s : filterSettings_) names.push_back(s ? s->filterName() : std::string());
    return names;
}

void StyleManager::setupCache() {
    cachedStylesForUI_ = filtersFromSettings();
    save();
}

bool StyleManager::cacheContainsStyle(const std::string& name) const {
    return cachedStylesForUI_ &&
           std::find(cachedStylesForUI_->begin(), cachedStylesForUI_->end(), name) != cachedStylesForUI_->end();
}

void StyleManager::setupWithSettings(std::vector<MQLineoSettingsV3Ref> settings,
                                     std::vector<MQLineoStylePackModelRef> packs) {
    filterSettings_ = std::move(settings);
    filterPacks_ = std::move(packs);
    // With nothing saved the order becomes the whole set, so no style of that set is flagged new
    // below. It must run before the reference is taken, which needs the optional to hold a value.
    if (!cachedStylesForUI_) setupCache();
    auto& order = *cachedStylesForUI_;

    // Pack styles the saved order does not know yet go to its end, flagged new.
    packsForStyleNames_.clear();
    for (const auto& pack : filterPacks_) {
        if (!pack) continue;
        for (const auto& child : pack->childStyles()) {
            if (!child) continue;
            const std::string& name = child->filterName();
            if (!cacheContainsStyle(name)) {
                order.push_back(name);
                unusedStyles_.push_back(name);
                needsReset_ = true;
            }
            // A name found in two packs keeps the later one.
            packsForStyleNames_[name] = pack;
        }
    }

    // Other new styles go to the front, in the order of the set; the third style
    // of the set goes right after the second, when the second is already placed.
    const std::vector<std::string> current = filtersFromSettings();
    // Taken after the pack step, so names appended there do not count as fresh again.
    const std::set<std::string> saved(order.begin(), order.end());
    std::vector<size_t> fresh;
    std::set<std::string> seen;
    for (size_t i = 0; i < current.size(); ++i)
        if (!saved.count(current[i]) && seen.insert(current[i]).second) fresh.push_back(i);
    // Walking backwards while inserting at the front keeps the set's order: with [C] saved and the
    // set [A, B, C], B goes in first, then A, giving [A, B, C]. With [B, A] saved, only C is fresh
    // and it lands after B, giving [B, C, A].
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
        const size_t i = *it;
        auto at = order.begin();
        if (i == 2) {
            auto second = std::find(order.begin(), order.end(), current[1]);
            if (second != order.end()) at = second + 1;
        }
        order.insert(at, current[i]);
    }

    // Names no style carries any longer leave the order.
    const std::set<std::string> now(current.begin(), current.end());
    // disabledSetting_ is not pruned along with the order, so a hidden style that leaves the set
    // and returns is still hidden.
    order.erase(std::remove_if(order.begin(), order.end(), [&](const std::string& n) { return !now.count(n); }),
                order.end());
    save();
}

StyleUIModelRef StyleManager::styleFromSetting(const MQLineoSettingsV3Ref& setting, uint64_t index) const {
    const std::string& filterName = setting->filterName();
    auto entry =
        StyleUIModel::newStyleWithName(filterName.empty() ? std::to_string(index) : filterName, setting->filterIcon());
    auto hidden = disabledSetting_.find(filterName);
    if (hidden != disabledSetting_.end()) entry->setUserDisabled(hidden->second);
    entry->setUnusedAndNew(std::find(unusedStyles_.begin(), unusedStyles_.end(), filterName) != unusedStyles_.end());
    entry->setMasterArrayIndex(index);
    return entry;
}

StyleUIModelRef StyleManager::styleForName(const std::string& name, uint64_t index) const {
    for (const auto& s : filterSettings_)
        if (s && s->filterName() == name) return styleFromSetting(s, index);
    return nullptr;
}

std::vector<StyleUIModelRef> StyleManager::styles(ListKind kind) const {
    std::vector<StyleUIModelRef> list;
    if (!cachedStylesForUI_) return list;
    const auto& order = *cachedStylesForUI_;
    for (size_t i = 0; i < order.size(); ++i) {
        auto entry = styleForName(order[i], i);
        if (!entry) continue;
        if (kind == ListKind::Management) {
            auto pack = packsForStyleNames_.find(entry->styleName());
            if (pack != packsForStyleNames_.end()) entry->setPack(pack->second);
        } else if (entry->userDisabled() || (kind == ListKind::Selection && !entry->childStyles().empty())) {
            continue;
        }
        // Replaces the position in the saved order with the position in this list, so skipped
        // entries leave no gaps: with the middle of three styles hidden, the display list is
        // numbered 0 and 1.
        entry->setMasterArrayIndex(list.size());
        list.push_back(entry);
    }
    return list;
}

std::vector<StyleUIModelRef> StyleManager::stylesForDisplay() const { return styles(ListKind::Display); }
std::vector<StyleUIModelRef> StyleManager::stylesForSelection() const { return styles(ListKind::Selection); }
std::vector<StyleUIModelRef> StyleManager::stylesForManagement() const { return styles(ListKind::Management); }

// Hidden styles are absent from the selection list, so they give NSNotFound too.
uint64_t StyleManager::selectionIndexOfStyle(const std::string& name) const {
    const auto list = stylesForSelection();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->styleName() == name) return i;
    return NSNotFound;
}

void StyleManager::markAsUsed(const std::string& name) {
    unusedStyles_.erase(std::remove(unusedStyles_.begin(), unusedStyles_.end(), name), unusedStyles_.end());
}

void StyleManager::disabledStyleAtIndex(uint64_t index, StylesManagerViewController*) {
    const auto list = stylesForManagement();
    if (index >= list.size()) return;
    const auto& entry = list[index];
    const bool hidden = !entry->userDisabled();
    disabledSetting_[entry->styleName()] = hidden;
    // The flag has to be stored before this test, because stylesForSelection reads
    // disabledSetting_. If hiding left nothing to select, the style is shown again.
    if (hidden && stylesForSelection().empty()) disabledSetting_[entry->styleName()] = false;
    needsReset_ = true;
    save();
}

void StyleManager::movedStyleFromIndex(uint64_t from, uint64_t to, StylesManagerViewController*) {
    const auto list = stylesForManagement();
    if (!cachedStylesForUI_ || from >= list.size()) return;
    auto& order = *cachedStylesForUI_;
    if (from >= order.size()) return;
    const std::string name = list[from]->styleName();
    // The index comes from the management list but is applied to the saved order, so the two must
    // line up entry for entry. The target counts positions after the removal: moving 0 to 2 in [A,
    // B, C, D] leaves [B, C, D], then gives [B, C, A, D]. A target past the end appends.
    order.erase(order.begin() + long(from));
    order.insert(order.begin() + long(std::min<uint64_t>(to, order.size())), name);
    needsReset_ = true;
    save();
}
