/*
 * Offers ready-made animations for shape layers and views. The layer methods build on
 * heldAnimation(), which leaves the final value showing; the view methods use UIView blocks that
 * hold the view by shared pointer, so it lives until they are released. Completions are optional
 * and run whether or not the animation finished.
 */
#include "MQAnimationHelper.h"

#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CAMediaTiming.h>
#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/UIView.h>

namespace {

std::shared_ptr<CABasicAnimation> heldAnimation(const std::string& keyPath, double duration) {
    auto animation = CABasicAnimation::animationWithKeyPath(keyPath);
    animation->setDuration(duration);
    animation->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
    // Together with the next line this keeps the end value on screen after the animation ends;
    // otherwise the layer would fall back to its model value.
    animation->setFillMode(kCAFillModeBoth);
    animation->setRemovedOnCompletion(false);
    return animation;
}

// Lets views take touches while they animate.
const UIViewAnimationOptions kViewOptions =
    UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionAllowAnimatedContent;

}  // namespace

void MQAnimationHelper::animatePath(const std::shared_ptr<CAShapeLayer>& shapeLayer, const CGPathRef& from,
                                    const CGPathRef& to, double duration) {
    auto animation = heldAnimation("path", duration);
    animation->setFromValue(from);
    animation->setToValue(to);
    // The layer's own path is not changed, so removing this animation brings the old path back.
    shapeLayer->addAnimation(animation, "path");
}

void MQAnimationHelper::animateFillColor(const std::shared_ptr<CAShapeLayer>& shapeLayer, const CGColorRef& to,
                                         double duration) {
    auto animation = heldAnimation("fillColor", duration);
    // Must be read before setFillColor() below, or the animation would start at its end colour.
    animation->setFromValue(shapeLayer->fillColor());
    animation->setToValue(to);
    shapeLayer->addAnimation(animation);
    shapeLayer->setFillColor(to);
}

void MQAnimationHelper::show(const std::shared_ptr<UIView>& view, double duration, Completion completion) {
    UIView::transitionWithView(
        view, duration, UIViewAnimationOptionTransitionCrossDissolve | kViewOptions, [view] { view->setHidden(false); },
        [completion](bool) {
            if (completion) completion();
        });
}

void MQAnimationHelper::hide(const std::shared_ptr<UIView>& view, double duration, Completion completion) {
    UIView::transitionWithView(
        view, duration, UIViewAnimationOptionTransitionCrossDissolve | kViewOptions, [view] { view->setHidden(true); },
        [completion](bool) {
            if (completion) completion();
        });
}

void MQAnimationHelper::showViewAndScale(const std::shared_ptr<UIView>& view, CGAffineTransform transform,
                                         double duration, double delay, Completion completion) {
    // Done before the delay, so the view appears at once with its current alpha and transform. It
    // fades in only if the caller lowered alpha first; after hideViewAndScale() alpha is already 1
    // and only the transform moves.
    view->setHidden(false);
    UIView::animateWithDuration(
        duration, delay, kViewOptions,
        [view, transform] {
            view->setTransform(transform);
            view->setAlpha(1);
        },
        [view, transform, completion](bool) {
            view->setAlpha(1);
            view->setTransform(transform);
            if (completion) completion();
        });
}

void MQAnimationHelper::hideViewAndScale(const std::shared_ptr<UIView>& view, CGAffineTransform transform,
                                         double duration, double delay, Completion completion) {
    UIView::animateWithDuration(
        duration, delay, kViewOptions,
        [view, transform] {
            view->setTransform(transform);
            view->setAlpha(0);
        },
        [view, transform, completion](bool) {
            // Hidden first, so that restoring alpha to 1 does not flash the view.
            view->setHidden(true);
            view->setAlpha(1);
            view->setTransform(transform);
            if (completion) completion();
        });
}

void MQAnimationHelper::blink(const std::shared_ptr<UIView>& view, double alpha, double duration) {
    UIView::animateWithDuration(
        duration > 0 ? duration : 0.75, 0,
        UIViewAnimationOptionRepeat | UIViewAnimationOptionAutoreverse | UIViewAnimationOptionCurveEaseOut,
        [view, alpha] { view->setAlpha(alpha); }, [](bool) {});
}
