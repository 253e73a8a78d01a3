#pragma once
// The about screen's configuration, its sections, the maker's app catalogue,
// and the presenter that shows the screen as a form sheet and reports its closing.

#include <UIKit/UIGeometry.h>
#include <UIKit/UIViewController.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIColor;
class UINavigationController;
class MQAboutVC;
enum class MQAppPlatformType : long;

enum class MQAboutViewSection : long {
    masthead = 0,
    thankYou = 1,
    supportEmail = 2,
    supportFAQ = 3,
    moreApps = 4,
    newsletter = 5,
    legal = 6
};
std::optional<MQAboutViewSection> MQAboutViewSectionFromRawValue(long raw);

/// The maker's app catalogue (raw values from 0).
class MQAboutViewAppID {
public:
    enum Value { inkwell = 0, tessel = 1, dotwork = 2, loupe = 3, wemble = 4, panelist = 5 };
    constexpr MQAboutViewAppID(Value v) : value_(v) {}
    constexpr operator Value() const { return value_; }
    long rawValue() const { return long(value_); }
    static std::optional<MQAboutViewAppID> fromRawValue(long raw);
    static std::vector<MQAboutViewAppID> allCases();

    std::string displayName() const;
    /// Image name in the framework's bundle.
    std::string iconName() const;
    /// Key of the blurb in the "MQAboutView" table.
    std::string blurbKey() const;
    std::string storeIdentifier() const;
    std::vector<MQAppPlatformType> platforms() const;
    /// "itms-apps://<store host>/app/id<identifier>".
    std::string storeLink() const;

private:
    Value value_;
};

/// Where the about screen sends the user; configuration of the framework.
struct MQAboutLinks {
    static inline const std::string storeHost = "apps.marlquin.example";
    static inline const std::string supportEmail = "support@marlquin.example";
    static inline const std::string website = "https://www.marlquin.example";
    static inline const std::string newsletter = "https://www.marlquin.example/newsletter/";
    static inline const std::string legalNotice =
        "Copyright © 2015–2026 Marlquin. All rights reserved. Wemble, Marlquin and the Marlquin logo are trademarks "
        "of Marlquin. Other names may be trademarks of their owners.";
};

class MQAboutViewSettings {
public:
    std::string longAppName;
    std::string shortAppName;
    std::string appIconName;
    std::optional<std::string> supportFAQLink;
    MQAboutViewAppID appID = MQAboutViewAppID::inkwell;
    std::optional<std::string> additionalLegal;
    std::vector<long> excludedApps;
    std::shared_ptr<UIColor> accentColor;
    UIUserInterfaceStyle appearance = UIUserInterfaceStyleUnspecified;
    bool shouldShowSupportEmail = true;
    bool shouldShowSupportFAQS = true;
    std::vector<long> visibleSections{0, 1, 2, 3, 4, 5, 6};
};

class MQAboutControllerDelegate {
public:
    virtual ~MQAboutControllerDelegate() = default;
    /// Done was pressed; sent before the dismissal animation.
    virtual void willDismissAboutView() {}
    /// The screen has gone (after Done's animation, or after a swipe-down).
    virtual void didDismissAboutView() {}
};

class MQAboutController : public UIAdaptivePresentationControllerDelegate,
                          public std::enable_shared_from_this<MQAboutController> {
public:
    /// Applies the two section switches to the settings object itself, once.
    static std::shared_ptr<MQAboutController> initWithSettings(std::shared_ptr<MQAboutViewSettings> settings);

    std::shared_ptr<MQAboutControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQAboutControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<MQAboutViewSettings>& settings() const { return settings_; }
    const std::shared_ptr<UINavigationController>& aboutNavC() const { return aboutNavC_; }
    const std::shared_ptr<MQAboutVC>& aboutVC() const { return aboutVC_; }

    /// Shows the screen over the controller; only the first call on a controller does anything.
    void showWithPresentingController(const std::shared_ptr<UIViewController>& presenting);
    void presentationControllerDidDismiss(UIPresentationController* presentationController) override;

    explicit MQAboutController(std::shared_ptr<MQAboutViewSettings> settings) : settings_(std::move(settings)) {}

private:
    std::shared_ptr<UINavigationController> aboutNavC_;
    std::shared_ptr<MQAboutVC> aboutVC_;
    std::shared_ptr<MQAboutViewSettings> settings_;
    std::weak_ptr<MQAboutControllerDelegate> delegate_;
};
