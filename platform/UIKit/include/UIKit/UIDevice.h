#pragma once
// The device and its screen, described by a device profile: the default is a
// phone of the newest tier with a tall 19.5:9 display (375 × 812 points at
// scale 3). Tests and the host may set another profile; nothing is read from
// the machine we run on.

#include <UIKit/UIGeometry.h>

#include <memory>
#include <string>

enum UIDeviceOrientation {
    UIDeviceOrientationUnknown = 0,
    UIDeviceOrientationPortrait = 1,
    UIDeviceOrientationPortraitUpsideDown = 2,
    UIDeviceOrientationLandscapeLeft = 3,
    UIDeviceOrientationLandscapeRight = 4,
    UIDeviceOrientationFaceUp = 5,
    UIDeviceOrientationFaceDown = 6,
};

inline bool UIDeviceOrientationIsLandscape(UIDeviceOrientation o) {
    return o == UIDeviceOrientationLandscapeLeft || o == UIDeviceOrientationLandscapeRight;
}
inline bool UIDeviceOrientationIsPortrait(UIDeviceOrientation o) {
    return o == UIDeviceOrientationPortrait || o == UIDeviceOrientationPortraitUpsideDown;
}
inline bool UIDeviceOrientationIsValidInterfaceOrientation(UIDeviceOrientation o) {
    return o >= UIDeviceOrientationPortrait && o <= UIDeviceOrientationLandscapeRight;
}

struct UIDeviceProfile {
    std::string name = "Wemble Phone";
    std::string model = "iPhone";
    std::string localizedModel = "iPhone";
    /// The hardware identifier ("machine" of the platform's uname).
    std::string machine = "iPhone11,2";
    /// The marketing name used to pick device tiers.
    std::string marketingName = "iPhone XS";
    std::string systemName = "iOS";
    std::string systemVersion = "16.4";
    UIUserInterfaceIdiom idiom = UIUserInterfaceIdiomPhone;
    CGSize screenSize{375, 812};  // points, portrait
    CGFloat scale = 3;
    CGFloat nativeScale = 3;
    UIEdgeInsets safeAreaPortrait{47, 0, 34, 0};
    UIEdgeInsets safeAreaLandscape{0, 47, 21, 47};
    unsigned long long physicalMemory = 4ull << 30;
    /// Height in points of the on-screen keyboard that text input brings up; 0:
    /// the desktop's physical keyboard covers nothing of the window.
    CGFloat keyboardHeight = 0;
    bool isMacCatalystApp = false;
    bool isiOSAppOnMac = false;
};

class UIDevice {
public:
    static UIDevice* currentDevice();
    /// The active profile; setProfile replaces it (screens follow).
    static const UIDeviceProfile& profile();
    static void setProfile(const UIDeviceProfile& profile);
    static void resetProfile();

    const std::string& name() const { return profile().name; }
    const std::string& model() const { return profile().model; }
    const std::string& localizedModel() const { return profile().localizedModel; }
    const std::string& systemName() const { return profile().systemName; }
    const std::string& systemVersion() const { return profile().systemVersion; }
    UIUserInterfaceIdiom userInterfaceIdiom() const { return profile().idiom; }
    UIDeviceOrientation orientation() const { return orientation_; }
    /// Sets the orientation (tests, the host) and posts
    /// UIDeviceOrientationDidChangeNotification when notifications are on.
    void setOrientation(UIDeviceOrientation o);
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }
    void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
    void endGeneratingDeviceOrientationNotifications() {
        if (generating_ > 0) --generating_;
    }
    bool isBatteryMonitoringEnabled() const { return false; }
    bool isMultitaskingSupported() const { return true; }

private:
    UIDeviceOrientation orientation_ = UIDeviceOrientationPortrait;
    int generating_ = 0;
};

extern const std::string UIDeviceOrientationDidChangeNotification;

/// The orientation the interface is drawn in: it follows the device when
/// the key window's root controller supports the new orientation (all but
/// upside down without one), and stays put otherwise, as on the platform.
UIInterfaceOrientation UIInterfaceOrientationCurrent();
inline bool UIInterfaceOrientationIsLandscape(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientationLandscapeLeft || o == UIInterfaceOrientationLandscapeRight;
}

class UIScreen {
public:
    static UIScreen* mainScreen();
    /// Bounds in points, in the interface orientation.
    CGRect bounds() const;
    CGRect nativeBounds() const;
    CGFloat scale() const;
    CGFloat nativeScale() const;
    double maximumFramesPerSecond() const { return 60; }
    CGFloat brightness() const { return brightness_; }
    void setBrightness(CGFloat b) { brightness_ = b; }
    UITraitCollection traitCollection() const;

private:
    CGFloat brightness_ = 0.5;
};
