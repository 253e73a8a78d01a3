/*
 * Stateless lookups that ask the bundle, device or application again on each call, so a changed
 * window is picked up at once.
 */
#include "MQSheetSupport.h"

#include "MQCoreImageUtilities.h"

#include <Foundation/NSBundle.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIViewController.h>
#include <UIKit/UIWindow.h>

namespace mqsheets {

std::string text(const std::string& key) {
    auto bundle = MQCoreImageUtilities::frameworkBundle();
    return bundle ? bundle->localizedStringForKey(key, "", "MQCommonStringTable") : key;
}

UIImageRef frameworkImage(const std::string& name) {
    return UIImage::imageNamed(name, MQCoreImageUtilities::frameworkBundle());
}

bool isPad() { return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad; }

UIWindow* applicationWindow() {
    auto* app = UIApplication::sharedApplication();
    // The delegate's window comes first because the key window can change, for instance while an
    // alert's window is up.
    if (auto d = app->delegate(); d && d->window) return d->window.get();
    return app->keyWindow();
}

}  // namespace mqsheets
