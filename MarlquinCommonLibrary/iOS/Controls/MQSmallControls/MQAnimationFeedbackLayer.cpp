/*
 * Uses the Core Animation redraw cycle to turn an animated number into delegate calls. The number
 * lives in the layer's key-value store under one key, shared by the setter, the action lookup and
 * the redraw test. Setting it stores the final value, adds an animation and asks for display;
 * drawing then reads the value of the copy being drawn and passes it on.
 */
#include "MQAnimationFeedbackLayer.h"

#include <Dispatch/NSRunLoop.h>
#include <QuartzCore/CAAnimation.h>

namespace {
const char* const kAnimatedValue = "animatedValue";
}

std::shared_ptr<MQAnimationFeedbackLayer> MQAnimationFeedbackLayer::make() {
    auto layer = std::make_shared<MQAnimationFeedbackLayer>();
    layer->setFrame(CGRectMake(0, 0, 100, 100));
    layer->setValueForKeyPath(CAValue(0.0), kAnimatedValue);
    return layer;
}

double MQAnimationFeedbackLayer::animatedValue() const { return CAValueNumber(valueForKeyPath(kAnimatedValue), 0); }

void MQAnimationFeedbackLayer::setAnimatedValue(double value) {
    // The value shown now: mid-animation, the presentation's.
    const double shown = hasAnimations()
                             ? static_cast<const MQAnimationFeedbackLayer&>(*presentationLayer()).animatedValue()
                             : animatedValue();
    // The shown value must be read before this store: with no animation running it comes from this
    // same key. Turning back to 0 halfway from 0 to 1 starts near 0.5.
    setValueForKeyPath(CAValue(value), kAnimatedValue);
    if (auto action = std::dynamic_pointer_cast<CABasicAnimation>(actionForKey(kAnimatedValue))) {
        // The action was built after the store, so its own start value is already the new one and
        // nothing would move.
        action->setFromValue(CAValue(shown));
        action->setToValue(CAValue(value));
        addAnimation(action, kAnimatedValue);
        // Once the animation is over, one more refresh reports the value reached.
        std::weak_ptr<CALayer> weak = shared_from_this();
        performAfterDelay(
            this,
            [weak] {
                if (auto l = weak.lock()) l->setNeedsDisplay();
            },
            action->duration());
    }
    setNeedsDisplay();
}

// Makes each animated change of the key trigger a redraw, and so a report.
bool MQAnimationFeedbackLayer::needsDisplayForKey(const std::string& key) const {
    return key == kAnimatedValue || CALayer::needsDisplayForKey(key);
}

CAAnimationRef MQAnimationFeedbackLayer::actionForKey(const std::string& key) {
    if (key != kAnimatedValue) return CALayer::actionForKey(key);
    auto animation = CABasicAnimation::animationWithKeyPath(kAnimatedValue);
    animation->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
    animation->setFromValue(CAValue(animatedValue()));
    animation->setDuration(0.25);
    return animation;
}

void MQAnimationFeedbackLayer::drawInContext(CGContextRef) {
    // During an animation the presentation copy reports (for the layer itself);
    // the model's own display then has nothing in-between to tell.
    if (modelLayer() == this && hasAnimations()) return;
    auto model = static_cast<MQAnimationFeedbackLayer*>(modelLayer());
    if (feedbackDelegate_) feedbackDelegate_->animationFeedbackViewWillRefresh(model, animatedValue());
}
