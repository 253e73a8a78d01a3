/*
 * Turns a view against the device: each orientation update becomes an angle, which is animated as
 * the view's transform.
 */
#include "MQRotatingView.h"

#include <cmath>

std::shared_ptr<MQRotatingView> MQRotatingView::make(CGRect frame) {
    auto view = std::make_shared<MQRotatingView>(frame);
    // Needs a shared_ptr to the view, so it cannot happen in the constructor; a view built without
    // make is not connected here.
    view->orientationHelper.setDelegate(std::static_pointer_cast<MQOrientationHelperDelegate>(view));
    return view;
}

MQRotatingView::MQRotatingView(CGRect frame) : UIView(frame) {}

std::optional<CGFloat> MQRotatingView::counterRotation(UIDeviceOrientation orientation) {
    switch (orientation) {
    case UIDeviceOrientationPortrait: return 0.0;
    case UIDeviceOrientationPortraitUpsideDown: return M_PI;
    case UIDeviceOrientationLandscapeLeft: return M_PI / 2;
    case UIDeviceOrientationLandscapeRight: return -M_PI / 2;
    default: return std::nullopt;
    }
}

void MQRotatingView::didUpdateOrientation(UIDeviceOrientation orientation) {
    auto angle = counterRotation(orientation);
    if (!angle) return;
    if (traitCollection().userInterfaceIdiom == UIUserInterfaceIdiomPad && !shouldRotateForPad) return;
    // The angle is absolute, not added to the current turn, so repeated updates do not accumulate.
    const CGAffineTransform turn = *angle == 0 ? CGAffineTransformIdentity : CGAffineTransformMakeRotation(*angle);
    std::weak_ptr<UIView> weak = sharedView();
    UIView::animateWithDuration(0.15, [weak, turn] {
        if (auto view = weak.lock()) view->setTransform(turn);
    });
}
