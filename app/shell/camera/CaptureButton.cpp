/*
 * Draws a round capture button from three shape layers and animates them through a recording. The
 * layers are built once, by the first draw or by the start-up animation, whichever comes first.
 * Starting a capture shrinks the outer circle, recording sweeps the ring, and endAnimation fades
 * and restores both. Animations that need work at their end carry a name and have the button as
 * delegate; animationDidStop reads that name to settle the layers. Touch handling records press
 * and release times around the control's actions.
 */
#include "CaptureButton.h"

#include <Foundation/NSLog.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CAShapeLayer.h>
#include <QuartzCore/CATransaction.h>
#include <UIKit/UIColor.h>

#include <cmath>
#include <string>

namespace {

const char* const kNameKey = "name";

std::shared_ptr<CABasicAnimation> basic(const std::string& keyPath, CAValue from, CAValue to, double duration) {
    auto a = CABasicAnimation::animationWithKeyPath(keyPath);
    a->setFromValue(std::move(from));
    a->setToValue(std::move(to));
    a->setDuration(duration);
    return a;
}

// Holds the animation's last value on screen after it ends. Both settings are needed: a forward
// fill shows nothing once the animation is removed. The layer's own property does not change, so
// it shows again when the animation is removed.
void keep(const std::shared_ptr<CAAnimation>& a) {
    a->setRemovedOnCompletion(false);
    a->setFillMode(kCAFillModeForwards);
}

std::string nameOf(const CAAnimation* a) {
    if (!a) return {};
    auto v = a->valueForKey(kNameKey);
    // any_cast matches the exact type, so names must be stored as std::string; a plain literal
    // would read back as empty.
    if (auto* s = std::any_cast<std::string>(&v)) return *s;
    return {};
}

CATransform3D scale(double s) { return CATransform3DMakeScale(s, s, 1); }

}  // namespace

CaptureButton::CaptureButton(CGRect frame) : UIButton(frame, UIButtonTypeCustom) {}

std::shared_ptr<UIColor> CaptureButton::accentColor() {
    return UIColor::colorWithRed(232 / 255.0, 87 / 255.0, 36 / 255.0, 1);
}
std::shared_ptr<UIColor> CaptureButton::sweepColor() {
    return UIColor::colorWithRed(232 / 255.0, 87 / 255.0, 36 / 255.0, 0.6);
}
std::shared_ptr<UIColor> CaptureButton::pressedColor() {
    return UIColor::colorWithRed(154 / 255.0, 62 / 255.0, 29 / 255.0, 1);
}

std::shared_ptr<CAAnimationDelegate> CaptureButton::selfDelegate() {
    return std::shared_ptr<CAAnimationDelegate>(shared_from_this(), static_cast<CAAnimationDelegate*>(this));
}

void CaptureButton::drawRect(CGRect rect) { buildLayers(rect); }

void CaptureButton::buildLayers(CGRect rect) {
    // Later calls keep the layers and the size of the first one.
    if (ready_) return;
    ready_ = true;
    const CGFloat w = rect.size.width, h = rect.size.height;

    auto ring = CAShapeLayer::layer();
    ring->setPath(CGPathCreateWithEllipseInRect(CGRectMake(0, 0, w, h), nullptr));
    ring->setFrame(CGRectMake(0, 0, w, h));
    // The stroke is centred on the path, 14 points to each side. The inner circle, added above it,
    // covers all but the outermost 5 points of the inside, so a band of about 19 points shows.
    ring->setLineWidth(28);
    // An ellipse path starts at the right; a quarter turn back makes the sweep start at the top.
    ring->setTransform(CATransform3DMakeRotation(-M_PI / 2, 0, 0, 1));
    ring->setStrokeColor(sweepColor()->CGColor());
    ring->setFillColor(UIColor::clearColor()->CGColor());
    ring->setOpacity(0);
    ring->setStrokeEnd(0);
    layer()->addSublayer(ring);
    videoCaptureLayer_ = ring;

    auto inner = CAShapeLayer::layer();
    inner->setPath(CGPathCreateWithEllipseInRect(CGRectMake(5, 5, w - 10, h - 10), nullptr));
    inner->setFillColor(accentColor()->CGColor());
    layer()->addSublayer(inner);
    innerCircleLayer_ = inner;

    auto outer = CAShapeLayer::layer();
    outer->setFrame(rect);
    outer->setLineWidth(2);
    // Inset by half the line width, so the 2-point stroke stays inside the rectangle.
    outer->setPath(CGPathCreateWithEllipseInRect(CGRectInset(rect, 1, 1), nullptr));
    outer->setStrokeColor(accentColor()->CGColor());
    outer->setFillColor(UIColor::clearColor()->CGColor());
    // Puts the circle behind the other two although it is added last.
    outer->setZPosition(-1);
    // Matches the start-up animation's first value, so the circle does not jump when that begins.
    outer->setTransform(scale(0.5));
    layer()->addSublayer(outer);
    outerCircleLayer_ = outer;
}

void CaptureButton::startUpCaptureButtonAnimation() {
    // The entry may come before the first draw: the layers are built for the bounds then.
    buildLayers(bounds());
    auto outer = outerCircleLayer();
    if (!outer) return;
    auto grow = basic("transform.scale", 0.5, 1.1, 0.4);
    grow->setBeginTime(0);
    auto settle = basic("transform.scale", 1.1, 1.0, 0.1);
    // Times inside a group count from its start: growing runs from 0 to 0.4, settling from 0.4 to
    // 0.5, which is the group's whole duration.
    settle->setBeginTime(0.4);
    keep(grow);
    keep(settle);
    auto group = CAAnimationGroup::animation();
    group->setAnimations({grow, settle});
    group->setDuration(0.5);
    keep(group);
    group->setValue(std::string("startUpAnimation"), kNameKey);
    group->setDelegate(selfDelegate());
    outer->addAnimation(group, "startUpAnimation");
}

void CaptureButton::startCapturingAnimation() {
    auto outer = outerCircleLayer();
    if (!outer) return;
    auto shrink = basic("transform.scale", 1.0, 0.85, 0.7);
    // The circle stays at 0.85 until the cleanup after endAnimation removes this animation.
    keep(shrink);
    outer->addAnimation(shrink, "startVideo");
}

void CaptureButton::startVideoRecordingAnimation() {
    if (!videoCaptureLayer_) return;
    videoCaptureLayer_->setOpacity(1);
    // The sweep is not kept and the layer's own strokeEnd stays 0, so the ring empties again once
    // recordButtonDuration_ has passed.
    auto sweep = basic("strokeEnd", 0.0, 1.0, recordButtonDuration_);
    sweep->setValue(std::string("strokeEnd"), kNameKey);
    videoCaptureLayer_->addAnimation(sweep, "videoIndicator");
    if (auto inner = innerCircleLayer()) inner->setFillColor(accentColor()->CGColor());
}

void CaptureButton::endAnimation() {
    if (auto inner = innerCircleLayer()) inner->setFillColor(accentColor()->CGColor());
    if (videoCaptureLayer_) {
        auto fade = CABasicAnimation::animationWithKeyPath("opacity");
        // Fading starts from the opacity on screen at this moment, not the layer's set value,
        // which avoids a jump if it is still changing.
        fade->setFromValue(double(videoCaptureLayer_->presentationLayer()->opacity()));
        fade->setToValue(0.0);
        fade->setDuration(0.1);
        keep(fade);
        fade->setValue(std::string("videoIndicatorOpacity"), kNameKey);
        fade->setDelegate(selfDelegate());
        videoCaptureLayer_->addAnimation(fade, "videoIndicatorOpacity");
    }
    if (auto outer = outerCircleLayer()) {
        auto regrow = basic("transform.scale", 0.5, 1.0, 0.1);
        keep(regrow);
        regrow->setValue(std::string("endVideo"), kNameKey);
        regrow->setDelegate(selfDelegate());
        outer->addAnimation(regrow, "endVideo");
    }
    if (videoCaptureLayer_) videoCaptureLayer_->setStrokeEnd(0);
    LogDebug("END ANIMATION");
}

void CaptureButton::animationDidStop(CAAnimation* animation, bool) {
    LogDebug("DID STOP ANIMATION");
    const std::string name = nameOf(animation);
    if (name == "endVideo") {
        if (videoCaptureLayer_) {
            // Set before the kept fade is removed; otherwise the ring would come back at the
            // opacity of 1 that recording gave it.
            videoCaptureLayer_->setOpacity(0);
            videoCaptureLayer_->removeAllAnimations();
        }
        if (auto outer = outerCircleLayer()) outer->removeAllAnimations();
    } else if (name == "startUpAnimation") {
        LogDebug("OK");
        // Makes the final scale the layer's own, so the circle stays full size when endVideo later
        // removes the animations. Without it the circle would fall back to 0.5.
        if (auto outer = outerCircleLayer()) outer->setTransform(scale(1));
    }
}

UIView* CaptureButton::hitTest(CGPoint point, UIEvent*) {
    if (isHidden() || !isUserInteractionEnabled()) return nullptr;
    // The negative inset widens the touch area by 16 points on each side: a button 60 points wide
    // takes touches across 92.
    if (!CGRectContainsPoint(CGRectInset(bounds(), -16, -16), point)) return nullptr;
    return this;
}

void CaptureButton::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // Known while the control's actions run: they take the press's moment.
    UITouch* t = touches.anyObject();
    pressTime_ = t ? t->timestamp() : 0;
    UIButton::touchesBegan(touches, event);
    // Back to 0, so the time is set only while the base class handles the touch.
    pressTime_ = 0;
    // The accent colour returns in startVideoRecordingAnimation or endAnimation, not when the
    // touch ends.
    if (auto inner = innerCircleLayer()) inner->setFillColor(pressedColor()->CGColor());
}

void CaptureButton::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UITouch* t = touches.anyObject();
    // Has to be set before the base call, during which the release actions run.
    releaseTime_ = t ? t->timestamp() : 0;
    UIButton::touchesEnded(touches, event);
    releaseTime_ = 0;
}
