/*
 * Holds the app catalogue behind MQAboutViewAppID and presents the about screen. initWithSettings
 * trims the section list, then showWithPresentingController builds the table screen, hands it the
 * settings and wraps it in a navigation controller shown as a sheet. Closing is reported to the
 * delegate by two routes: Done goes through the blocks set on the table screen, a swipe through
 * presentationControllerDidDismiss.
 */
#include "MQAboutController.h"

#include "MQAboutCells.h"
#include "MQAboutVC.h"

#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UINavigationController.h>

#include <algorithm>

std::optional<MQAboutViewSection> MQAboutViewSectionFromRawValue(long raw) {
    if (raw < 0 || raw > 6) return std::nullopt;
    return MQAboutViewSection(raw);
}

namespace {

struct CatalogueEntry {
    const char* name;
    const char* icon;
    const char* blurbKey;
    const char* storeIdentifier;
    bool mac;
};

// The order must match MQAboutViewAppID::Value, because the value is used directly as the index:
// dotwork is 2 and so reads the third entry.
constexpr CatalogueEntry kCatalogue[] = {
    {"Inkwell", "app_icon_inkwell", "APP_BLURB_INKWELL", "1488000101", true},
    {"Tessel", "app_icon_tessel", "APP_BLURB_TESSEL", "1488000102", false},
    {"Dotwork", "app_icon_dotwork", "APP_BLURB_DOTWORK", "1488000103", true},
    {"Loupe", "app_icon_loupe", "APP_BLURB_LOUPE", "1488000104", false},
    {"Wemble", "app_icon_wemble", "APP_BLURB_WEMBLE", "1488000105", false},
    {"Panelist", "app_icon_panelist", "APP_BLURB_PANELIST", "1488000106", true},
};

}  // namespace

std::optional<MQAboutViewAppID> MQAboutViewAppID::fromRawValue(long raw) {
    // The bound follows the table's length: with six entries 5 is accepted and 6 gives nullopt.
    if (raw < 0 || raw >= long(std::size(kCatalogue))) return std::nullopt;
    return MQAboutViewAppID(Value(raw));
}

std::vector<MQAboutViewAppID> MQAboutViewAppID::allCases() {
    std::vector<MQAboutViewAppID> all;
    for (size_t i = 0; i < std::size(kCatalogue); ++i) all.emplace_back(Value(i));
    return all;
}

std::string MQAboutViewAppID::displayName() const { return kCatalogue[value_].name; }
std::string MQAboutViewAppID::iconName() const { return kCatalogue[value_].icon; }
std::string MQAboutViewAppID::blurbKey() const { return kCatalogue[value_].blurbKey; }
std::string MQAboutViewAppID::storeIdentifier() const { return kCatalogue[value_].storeIdentifier; }

// iOS is listed for each app and the mac flag adds macOS, so Inkwell's row shows two badges and
// Tessel's one.
std::vector<MQAppPlatformType> MQAboutViewAppID::platforms() const {
    if (kCatalogue[value_].mac) return {MQAppPlatformType::iOS, MQAppPlatformType::macOS};
    return {MQAppPlatformType::iOS};
}

std::string MQAboutViewAppID::storeLink() const {
    return "itms-apps://" + MQAboutLinks::storeHost + "/app/id" + storeIdentifier();
}

std::shared_ptr<MQAboutController> MQAboutController::initWithSettings(std::shared_ptr<MQAboutViewSettings> settings) {
    if (!settings) settings = std::make_shared<MQAboutViewSettings>();
    auto& sections = settings->visibleSections;
    // Matches section numbers, not positions, so a reordered list works too. With the e-mail
    // switch off, the default list becomes 0, 1, 3, 4, 5, 6.
    if (!settings->shouldShowSupportFAQS) std::erase(sections, 3L);
    if (!settings->shouldShowSupportEmail) std::erase(sections, 2L);
    return std::make_shared<MQAboutController>(std::move(settings));
}

void MQAboutController::showWithPresentingController(const std::shared_ptr<UIViewController>& presenting) {
    // A null presenter returns before anything is stored, so a later call with a real one still
    // shows the screen.
    if (aboutNavC_ || !presenting) return;
    aboutVC_ = std::make_shared<MQAboutVC>();
    aboutVC_->settings = settings_;
    // Has to follow the assignment above, since applySettings reads the settings to choose the
    // listed apps.
    aboutVC_->applySettings();
    // The blocks keep this controller alive while the screen is up; they are
    // dropped once the closing has been reported.
    auto self = shared_from_this();
    aboutVC_->onDismissAction = [self] {
        if (auto d = self->delegate_.lock()) d->willDismissAboutView();
    };
    aboutVC_->onDismissActionCompletion = [self] {
        if (auto d = self->delegate_.lock()) d->didDismissAboutView();
    };
    // The button belongs to the table screen's own navigation item, so a strong reference in its
    // block would keep the screen alive for good.
    std::weak_ptr<MQAboutVC> weakTable = aboutVC_;
    aboutVC_->navigationItem()->setLeftBarButtonItem(
        UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemDone, [weakTable](UIBarButtonItem*) {
            if (auto table = weakTable.lock()) table->dismissAboutScreen();
        }));
    aboutNavC_ = std::make_shared<UINavigationController>(aboutVC_);
    if (settings_->accentColor) aboutNavC_->view()->setTintColor(settings_->accentColor);
    aboutNavC_->setModalPresentationStyle(UIModalPresentationFormSheet);
    // Makes a swipe-down arrive at presentationControllerDidDismiss; the style is set first
    // because UIKit chooses the presentation controller by it.
    aboutNavC_->presentationController()->setDelegate(weak_from_this());
    aboutNavC_->setOverrideUserInterfaceStyle(settings_->appearance);
    presenting->presentViewController(aboutNavC_, true);
}

// Handles the swipe, where dismissAboutScreen does not run: the delegate hears didDismissAboutView
// without willDismissAboutView before it.
void MQAboutController::presentationControllerDidDismiss(UIPresentationController*) {
    if (auto d = delegate_.lock()) d->didDismissAboutView();
    // The blocks hold this controller and it holds the table screen, so clearing them breaks the
    // cycle; after Done, dismissAboutScreen does the same.
    if (aboutVC_) {
        aboutVC_->onDismissAction = nullptr;
        aboutVC_->onDismissActionCompletion = nullptr;
    }
}
