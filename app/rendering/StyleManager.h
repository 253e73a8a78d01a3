#pragma once
// StyleManager: turns the filter manager's style set into the lists the user
// interface shows, and keeps the user's order of style names and the styles
// the user hid in the standard user defaults ("cachedStylesForUI",
// "DisabledStylesKey"). At every reset the saved order is merged with the
// styles of the current set: new styles appear, removed ones disappear, the
// user's choices stay.
//
// Threads: used from the main thread; the shared instance is made once.
#include "MQLineoSettingsV3.h"
#include "MQLineoStylePackModel.h"
#include "StyleUIModel.h"
#include "StylesManagerViewControllerDatasource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class StyleManager : public StylesManagerViewControllerDatasource {
public:
    /// The value selectionIndexOfStyle answers for a name it does not find.
    static constexpr uint64_t NSNotFound = 0x7fffffffffffffffULL;

    static std::shared_ptr<StyleManager> sharedManager();
    /// A manager reading the saved order and hidden styles from the standard defaults.
    StyleManager();

    /// The filter manager's style list and packs, given at every reset.
    void setupWithSettings(std::vector<MQLineoSettingsV3Ref> settings, std::vector<MQLineoStylePackModelRef> packs);

    std::vector<StyleUIModelRef> stylesForDisplay() const;
    std::vector<StyleUIModelRef> stylesForSelection() const;
    std::vector<StyleUIModelRef> stylesForManagement() const;
    /// Position in stylesForSelection, NSNotFound when the style is not there.
    uint64_t selectionIndexOfStyle(const std::string& name) const;
    void markAsUsed(const std::string& name);
    bool needsReset() const { return needsReset_; }
    void setNeedsReset(bool v) { needsReset_ = v; }

    // StylesManagerViewControllerDatasource
    std::vector<StyleUIModelRef> stylesForStyleManager(StylesManagerViewController*) override {
        return stylesForManagement();
    }
    /// Hides or shows the style at that index of stylesForManagement; the last shown style stays shown.
    void disabledStyleAtIndex(uint64_t index, StylesManagerViewController* screen) override;
    void movedStyleFromIndex(uint64_t from, uint64_t to, StylesManagerViewController* screen) override;

    const std::vector<MQLineoSettingsV3Ref>& filterSettings() const { return filterSettings_; }
    const std::vector<MQLineoStylePackModelRef>& filterPacks() const { return filterPacks_; }
    /// The saved order; nullopt before anything was saved or loaded.
    const std::optional<std::vector<std::string>>& cachedStylesForUI() const { return cachedStylesForUI_; }
    const std::vector<std::string>& unusedStyles() const { return unusedStyles_; }
    const std::map<std::string, bool>& disabledSetting() const { return disabledSetting_; }
    const std::map<std::string, MQLineoStylePackModelRef>& packsForStyleNames() const { return packsForStyleNames_; }

    // Steps of the above, open to the screens that need them.
    void setupCache();
    std::vector<std::string> filtersFromSettings() const;
    StyleUIModelRef styleForName(const std::string& name, uint64_t index) const;
    StyleUIModelRef styleFromSetting(const MQLineoSettingsV3Ref& setting, uint64_t index) const;
    bool cacheContainsStyle(const std::string& name) const;
    void save();
    void load();
    void loadDisabledSettings();

private:
    enum class ListKind { Display, Selection, Management };
    std::vector<StyleUIModelRef> styles(ListKind kind) const;

    std::vector<MQLineoSettingsV3Ref> filterSettings_;
    std::vector<MQLineoStylePackModelRef> filterPacks_;
    std::optional<std::vector<std::string>> cachedStylesForUI_;
    std::vector<std::string> unusedStyles_;
    std::map<std::string, bool> disabledSetting_;
    std::map<std::string, MQLineoStylePackModelRef> packsForStyleNames_;
    bool needsReset_ = false;
};
