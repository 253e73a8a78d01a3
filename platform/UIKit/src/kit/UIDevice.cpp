#include <UIKit/UIDevice.h>

#include <Foundation/NSNotificationCenter.h>

const std::string UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

namespace {
UIDeviceProfile& activeProfile() {
    static UIDeviceProfile p;
    return p;
}
}  // namespace

UIDevice* UIDevice::currentDevice() {
    static UIDevice device;
    return &device;
}

const UIDeviceProfile& UIDevice::profile() { return activeProfile(); }
void UIDevice::setProfile(const UIDeviceProfile& profile) { activeProfile() = profile; }
void UIDevice::resetProfile() {
    activeProfile() = UIDeviceProfile();
    currentDevice()->orientation_ = UIDeviceOrientationPortrait;
}

void UIDevice::setOrientation(UIDeviceOrientation o) {
    if (o == orientation_) return;
    orientation_ = o;
    if (generating_ > 0) NSNotificationCenter::defaultCenter().postNotificationName(UIDeviceOrientationDidChangeNotification, this);
}

UIScreen* UIScreen::mainScreen() {
    static UIScreen screen;
    return &screen;
}

CGRect UIScreen::bounds() const {
    CGSize s = UIDevice::profile().screenSize;
    if (UIDeviceOrientationIsLandscape(UIDevice::currentDevice()->orientation())) std::swap(s.width, s.height);
    return {{0, 0}, s};
}

CGRect UIScreen::nativeBounds() const {
    CGSize s = UIDevice::profile().screenSize;
    CGFloat k = UIDevice::profile().nativeScale;
    return CGRectMake(0, 0, s.width * k, s.height * k);
}

CGFloat UIScreen::scale() const { return UIDevice::profile().scale; }
CGFloat UIScreen::nativeScale() const { return UIDevice::profile().nativeScale; }

UITraitCollection UIScreen::traitCollection() const {
    UITraitCollection t;
    t.userInterfaceIdiom = UIDevice::profile().idiom;
    t.displayScale = scale();
    bool landscape = UIDeviceOrientationIsLandscape(UIDevice::currentDevice()->orientation());
    bool pad = t.userInterfaceIdiom == UIUserInterfaceIdiomPad;
    t.horizontalSizeClass = pad ? UIUserInterfaceSizeClassRegular : UIUserInterfaceSizeClassCompact;
    t.verticalSizeClass = pad || !landscape ? UIUserInterfaceSizeClassRegular : UIUserInterfaceSizeClassCompact;
    return t;
}
