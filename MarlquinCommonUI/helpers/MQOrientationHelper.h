#pragma once
// Passes every device-orientation change (face up, face down and unknown
// included) to a delegate.

#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIDevice.h>

#include <memory>

class MQOrientationHelperDelegate {
public:
    virtual ~MQOrientationHelperDelegate() = default;
    virtual void didUpdateOrientation(UIDeviceOrientation orientation) = 0;
};

class MQOrientationHelper {
public:
    /// Observes at once and asks the device to generate orientation notifications.
    MQOrientationHelper();
    std::shared_ptr<MQOrientationHelperDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQOrientationHelperDelegate> d) { delegate_ = std::move(d); }
    void orientationDidChange();

private:
    std::weak_ptr<MQOrientationHelperDelegate> delegate_;
    NSNotificationToken observation_;
};
