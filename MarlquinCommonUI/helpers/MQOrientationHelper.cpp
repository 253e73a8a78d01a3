/*
 * Forwards the device's current orientation, read when the notification arrives, to a weakly held
 * delegate; without one the change is dropped.
 */
#include "MQOrientationHelper.h"

MQOrientationHelper::MQOrientationHelper() {
    observation_ = NSNotificationCenter::defaultCenter().addObserverForName(
        UIDeviceOrientationDidChangeNotification, nullptr, [this](const NSNotification&) { orientationDidChange(); });
    UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
}

void MQOrientationHelper::orientationDidChange() {
    if (auto d = delegate_.lock()) d->didUpdateOrientation(UIDevice::currentDevice()->orientation());
}
