/*
 * Asks the shared application whether it can open a URL before handing it over; one that it cannot
 * open is dropped without any report.
 */
#include "MQURLHelper.h"

#include <UIKit/UIApplication.h>

void MQURLHelper::openSettings() {
    NSURL url = NSURL::URLWithString(UIApplicationOpenSettingsURLString);
    auto* app = UIApplication::sharedApplication();
    if (url.isValid() && app->canOpenURL(url)) app->openURL(url, Plist::dictionary());
}

void MQURLHelper::openURL(const NSURL& url, std::function<void(bool)> completion) {
    auto* app = UIApplication::sharedApplication();
    if (!app->canOpenURL(url)) return;
    app->openURL(url, Plist::dictionary(), std::move(completion));
}
