/*
 * Keeps one process-wide device profile and one interface orientation, and works out screen
 * bounds, scale and size classes from them on request. UIDevice::setOrientation stores the device
 * orientation, lets rotateInterface turn the interface if the key window's controller allows it,
 * and then posts the change, so observers read bounds that already follow the turn. Setting or
 * resetting the profile also hands its scale to UIImage, which has to stay in step with the
 * screen.
 */
#include <UIKit/UIDevice.h>

#include <UIKit/UIApplication.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIViewController.h>

#include <Foundation/NSNotificationCenter.h>

const std::string UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

namespace {
UIInterfaceOrientation gInterface = UIInterfaceOrientationPortrait;

// Landscape crosses over: a device turned left shows an interface turned right, and the reverse.
// Values without a case give Unknown, which rotateInterface treats as no change.
UIInterfaceOrientation interfaceFor(UIDeviceOrientation o) {
    switch (o) {
    case UIDeviceOrientationPortrait: return UIInterfaceOrientationPortrait;
    case UIDeviceOrientationPortraitUpsideDown: return UIInterfaceOrientationPortraitUpsideDown;
    case UIDeviceOrientationLandscapeLeft: return UIInterfaceOrientationLandscapeRight;
    case UIDeviceOrientationLandscapeRight: return UIInterfaceOrientationLandscapeLeft;
    default: return UIInterfaceOrientationUnknown;
    }
}

// Turns the interface when the key window's controller allows it: screen
// bounds swap and full-screen windows take the new size.
void rotateInterface(UIDeviceOrientation device) {
    UIInterfaceOrientation target = interfaceFor(device);
    if (target == UIInterfaceOrientationUnknown || target == gInterface) return;
    UIWindow* key = UIApplication::sharedApplication()->keyWindow();
    unsigned mask = UIInterfaceOrientationMaskAllButUpsideDown;
    if (key && key->rootViewController()) mask = key->rootViewController()->supportedInterfaceOrientations();
    // Each orientation owns the mask bit at its own numeric value, so an orientation of value 3 is
    // tested with 1 << 3.
    if (!(mask & (1u << unsigned(target)))) return;
    CGRect before = UIScreen::mainScreen()->bounds();
    // This assignment must stay between the two bounds() calls, because bounds() reads gInterface.
    // A 390 x 844 portrait screen gives 844 x 390 afterwards.
    gInterface = target;
    CGRect after = UIScreen::mainScreen()->bounds();
    if (before.size == after.size) return;
    auto& p = UIDevice::profile();
    for (UIWindow* w : UIWindow::allWindows()) {
        // Windows that did not exactly fill the old bounds keep their frame and insets.
        if (w->frame() != before) continue;
        if (auto root = w->rootViewController()) root->viewWillTransitionToSize(after.size);
        w->setFrame(after);
        w->setLocalSafeAreaInsets(UIInterfaceOrientationIsLandscape(target) ? p.safeAreaLandscape : p.safeAreaPortrait);
        w->setNeedsLayout();
    }
}
}  // namespace

UIInterfaceOrientation UIInterfaceOrientationCurrent() { return gInterface; }

namespace {
// Images drawn or made at scale 0 take the screen's scale.
UIDeviceProfile& activeProfile() {
    static UIDeviceProfile p = [] {
        UIDeviceProfile initial;
        UIImage::setScreenScale(initial.scale);
        return initial;
    }();
    return p;
}
}  // namespace

UIDevice* UIDevice::currentDevice() {
    static UIDevice device;
    return &device;
}

const UIDeviceProfile& UIDevice::profile() { return activeProfile(); }
void UIDevice::setProfile(const UIDeviceProfile& profile) {
    activeProfile() = profile;
    UIImage::setScreenScale(profile.scale);
}
// Writes both orientations directly, so no notification is posted and existing windows are not
// resized.
void UIDevice::resetProfile() {
    activeProfile() = UIDeviceProfile();
    UIImage::setScreenScale(activeProfile().scale);
    currentDevice()->orientation_ = UIDeviceOrientationPortrait;
    gInterface = UIInterfaceOrientationPortrait;
}

void UIDevice::setOrientation(UIDeviceOrientation o) {
    if (o == orientation_) return;
    orientation_ = o;
    rotateInterface(o);
    // Posted even when the interface refused to turn, since it reports the device's orientation.
    if (generating_ > 0)
        NSNotificationCenter::defaultCenter().postNotificationName(UIDeviceOrientationDidChangeNotification, this);
}

UIScreen* UIScreen::mainScreen() {
    static UIScreen screen;
    return &screen;
}

CGRect UIScreen::bounds() const {
    CGSize s = UIDevice::profile().screenSize;
    if (UIInterfaceOrientationIsLandscape(gInterface)) std::swap(s.width, s.height);
    return {{0, 0}, s};
}

// Ignores gInterface, unlike bounds(): 390 x 844 at a native scale of 3 is 1170 x 2532 in
// landscape too.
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
    bool landscape = UIInterfaceOrientationIsLandscape(gInterface);
    bool pad = t.userInterfaceIdiom == UIUserInterfaceIdiomPad;
    t.horizontalSizeClass = pad ? UIUserInterfaceSizeClassRegular : UIUserInterfaceSizeClassCompact;
    // A pad is regular both ways; other idioms are compact in width, and in landscape compact in
    // height as well.
    t.verticalSizeClass = pad || !landscape ? UIUserInterfaceSizeClassRegular : UIUserInterfaceSizeClassCompact;
    return t;
}
