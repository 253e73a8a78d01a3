// The about and settings screens, as a host app shows them.
#include "DemoScreens.h"

#include "MarlquinCommonUI/settings/MQAboutController.h"
#include "MarlquinCommonUI/settings/MQSettingModel.h"
#include "MarlquinCommonUI/settings/MQSettingsScreens.h"

#include <Foundation/NSLog.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>
#include <UIKit/UISwitch.h>

namespace {

// Opens the about and settings screens over a given controller and keeps the settings rows in step
// with the user's choices. One shared ScreenKeeper owns both presenters, acts as their delegate
// and stores the values. When a switch or option changes, it saves the new value, has settingsData
// rebuild all the rows from what it holds, and passes them to the controller that reported the
// change. The rows are therefore never edited in place, and settingsData is declared ahead because
// the keeper calls it.
std::vector<std::shared_ptr<MQSettingSection>> settingsData(const std::string& size, bool grid);

/// Keeps the presenters alive while their screens are up, logs what they report,
/// and holds the settings' values: a choice shows on its row at once.
struct ScreenKeeper : MQAboutControllerDelegate, MQSettingsControllerDelegate {
    std::shared_ptr<MQAboutController> about;
    std::shared_ptr<MQSettingsController> settings;
    std::string size = "Medium";
    bool grid = true;
    void didDismissAboutView() override { about.reset(); }
    void settingsDidSelectRow(const std::string& id, const NSIndexPath&, MQSettingsController*) override {
        NSLog("Settings: row %s", id.c_str());
    }
    void settingsDidToggleSwitch(const std::string& id, const std::shared_ptr<UISwitch>& s,
                                 MQSettingsController* controller) override {
        NSLog("Settings: %s is %s", id.c_str(), s && s->isOn() ? "on" : "off");
        // Without a switch the stored flag stays as it was, and the rows are rebuilt from that.
        if (id == "grid" && s) grid = s->isOn();
        if (controller) controller->update(settingsData(size, grid), false);
    }
    void settingsDidSelectOption(const std::string& id, const std::shared_ptr<MQSettingSelection>& selection,
                                 MQSettingsController* controller) override {
        // With no selected option the earlier size is kept, and the log line below then reports
        // that one.
        if (id == "size" && selection && selection->selectedOption) size = selection->selectedOption->title();
        NSLog("Settings: option of %s chosen: %s", id.c_str(), size.c_str());
        if (controller) controller->update(settingsData(size, grid), true);
    }
    void settingsDidChange() override {}
    void settingsDidDismiss() override { settings.reset(); }
};

// Created on the first call and kept until the program exits, so the chosen values outlive each
// settings screen but not the process.
std::shared_ptr<ScreenKeeper> keeper() {
    static auto k = std::make_shared<ScreenKeeper>();
    return k;
}

std::vector<std::shared_ptr<MQSettingSection>> settingsData(const std::string& size, bool grid) {
    using Row = MQSettingRow;
    using Style = MQSettingCellStyle;
    std::vector<std::shared_ptr<MQSettingSelectionOption>> sizes;
    std::shared_ptr<MQSettingSelectionOption> chosen;
    // The stored size is matched by exact title: "Medium" picks the second option, while a string
    // not in this list leaves chosen null.
    for (const char* t : {"Small", "Medium", "Large"}) {
        sizes.push_back(std::make_shared<MQSettingSelectionOption>(t));
        if (size == t) chosen = sizes.back();
    }
    auto selection =
        std::make_shared<MQSettingSelection>("size", sizes, chosen, "Export size", "Larger sizes make larger files.");
    auto group = std::make_shared<MQSettingSelectionSectionsGroup>(
        std::vector<std::shared_ptr<MQSettingSelection>>{selection}, "Size");
    // The ids "grid" and "size" are the strings the keeper compares before storing a value, so a
    // change to one must be made there too.
    return {
        std::make_shared<MQSettingSection>(
            std::vector<std::shared_ptr<Row>>{
                Row::makeWithToggle("grid", "Show Grid", UIImage::systemImageNamed("photo"), grid, Style::toggle),
                Row::makeWithSelection("size", "Export Size", UIImage::systemImageNamed("printer"), size, group,
                                       Style::detailDisclosure),
                Row::makeWithDetail("version", "Version", nullptr, "1.0", Style::detail),
            },
            "General", std::nullopt),
    };
}

}  // namespace

void openAboutScreen(const std::shared_ptr<UIViewController>& home) {
    auto s = std::make_shared<MQAboutViewSettings>();
    s->longAppName = "Wemble by Marlquin";
    s->shortAppName = "Wemble";
    s->appIconName = "app_icon_wemble";
    s->appID = MQAboutViewAppID::wemble;
    // The .0 matters: 232 / 255 in integers would be 0, not about 0.91.
    s->accentColor = UIColor::colorWithRed(232 / 255.0, 87 / 255.0, 36 / 255.0, 1);
    auto k = keeper();
    // Held by the keeper, since a local pointer alone would be gone when this function returns.
    k->about = MQAboutController::initWithSettings(s);
    k->about->setDelegate(k);
    k->about->showWithPresentingController(home);
}

void openSettingsScreen(const std::shared_ptr<UIViewController>& home) {
    auto k = keeper();
    // Built from the stored values, so after "Large" is chosen, closing and reopening the screen
    // starts with "Large".
    k->settings = std::make_shared<MQSettingsController>(home, settingsData(k->size, k->grid));
    k->settings->setDelegate(k);
    k->settings->show();
}
