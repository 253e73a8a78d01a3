// The few library calls that act on live views: they need the view machinery,
// so they live apart from the rest of their classes.
#include "MarlquinDeviceAndSystem.h"
#include "MarlquinImageUtilities.h"

#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CAMediaTiming.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIView.h>

void MarlquinImageUtilities::makeFadeTransition(const std::shared_ptr<UIImageView>& view, const UIImageRef& image,
                                                double duration) {
    if (!view) return;
    auto fade = CATransition::animation();
    fade->setType(kCATransitionFade);
    fade->setDuration(duration);
    fade->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
    view->layer()->addAnimation(fade);
    view->setImage(image);
}

bool MarlquinDeviceAndSystem::viewHasNotchDisplay(const UIView& view) {
    return viewHasNotchDisplay(view.safeAreaInsets().top);
}
