/*
 * Keeps the arrow image centred in the button and spins it on request.
 */
#include "FlipButton.h"

#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>

#include <cmath>

FlipButton::FlipButton(CGRect frame) : UIButton(frame, UIButtonTypeCustom) {
    arrows_ = std::make_shared<UIImageView>(UIImage::imageNamed("Flip Arrows Icon"));
    addSubview(arrows_);
}

void FlipButton::layoutSubviews() {
    UIButton::layoutSubviews();
    arrows_->setCenter(CGPointMake(bounds().size.width / 2, bounds().size.height / 2));
}

void FlipButton::rotateArrows() {
    auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation");
    // The animation never changes the layer's own rotation, so on removal the arrows are back at
    // angle 0 and each spin starts alike. The fixed key makes a new spin replace a running one.
    spin->setFromValue(0.0);
    spin->setToValue(M_PI);
    spin->setDuration(0.25);
    spin->setRemovedOnCompletion(true);
    arrows_->layer()->addAnimation(spin, "rotateArrows");
}
