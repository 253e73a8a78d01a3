#pragma once
// A view that turns itself a quarter or half turn, animated, against every
// device orientation change, so that its content stays upright for the viewer.

#include "MarlquinCommonUI/helpers/MQOrientationHelper.h"

#include <UIKit/UIView.h>

#include <memory>

class MQRotatingView : public UIView, public MQOrientationHelperDelegate {
public:
    /// A view that follows the device from now on.
    static std::shared_ptr<MQRotatingView> make(CGRect frame = CGRectZero);
    explicit MQRotatingView(CGRect frame = CGRectZero);

    MQOrientationHelper orientationHelper;
    bool shouldRotateForPad = false;

    void didUpdateOrientation(UIDeviceOrientation orientation) override;
    /// The turn that keeps the content upright; none for face up, face down and unknown.
    static std::optional<CGFloat> counterRotation(UIDeviceOrientation orientation);
};
