/*
 * Turns layer property changes into animations, using a stack of contexts that hold duration,
 * delay and options. The block methods and beginAnimations push a context, and viewActionForKey
 * reads the top one when it is asked about a key, then builds a basic animation from it. An
 * AnimationGroup shared by a context and its animations counts those still running and runs the
 * completion once the context is closed and the count is zero. Pushes and pops must balance, since
 * a leftover context would govern later changes. transitionWithView uses no group and ties its
 * completion to the layer transition or defers it.
 */
#include "ViewAnimation.h"

#include "KitEngine.h"

#include <QuartzCore/CALayer.h>
#include <QuartzCore/CATransaction.h>

#include <cmath>
#include <limits>

namespace kit {

std::vector<AnimationContext>& contexts() {
    static std::vector<AnimationContext> c;
    return c;
}
namespace {
// Read when a property changes, not when a block starts. With it off, blocks still run and their
// completions are still deferred, because nothing raises the pending count.
bool gAnimationsEnabled = true;

CAMediaTimingFunctionRef curveFor(UIViewAnimationOptions options) {
    // The curve sits in bits 16 to 19, so options of 0x20000 yield 2 and ease-out. Zero and values
    // above 3 fall back to ease-in-ease-out.
    switch ((options >> 16) & 0xF) {
    case 1: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn);
    case 2: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
    case 3: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear);
    default: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut);
    }
}

// Matches whole names only: "position" passes, while "position.x" does not and so gets no
// animation from viewActionForKey.
bool isViewAnimatable(const std::string& key) {
    static const char* keys[] = {"position",     "bounds",      "opacity",     "transform",     "backgroundColor",
                                 "cornerRadius", "borderColor", "borderWidth", "shadowOpacity", "shadowOffset",
                                 "shadowRadius", "shadowColor", "anchorPoint", "zPosition"};
    for (auto k : keys)
        if (key == k) return true;
    return false;
}

void runBlock(AnimationContext ctx, const std::function<void()>& animations) {
    contexts().push_back(std::move(ctx));
    if (animations) animations();
    // The group is copied out before the pop destroys the context, and closed only after the block
    // has registered its animations.
    auto group = contexts().back().group;
    contexts().pop_back();
    if (group) group->close();
}
}  // namespace

void AnimationGroup::animationDone(bool finished) {
    if (!finished) allFinished = false;
    // The closed test stops an animation that ends while the block is still running from firing
    // the completion early; close() picks that case up. With two animations, pending goes 2, 1, 0
    // and the completion gets false if either was cut short.
    if (--pending == 0 && closed) {
        for (auto& [layer, key] : keyframeAnimations)
            if (auto l = layer.lock()) l->removeAnimationForKey(key);
        keyframeAnimations.clear();
        if (completion) {
            // Moving the completion out and clearing the member first means it runs at most once,
            // even if the callback leads back into this group.
            auto c = std::move(completion);
            completion = nullptr;
            c(allFinished);
        }
    }
}

// With animations still pending this only sets the flag, and the last animationDone call runs the
// completion.
void AnimationGroup::close() {
    closed = true;
    if (pending == 0 && completion) {
        // Nothing animated: the completion still runs, on the next turn.
        auto c = std::move(completion);
        completion = nullptr;
        bool finished = allFinished;
        Engine::shared().defer([c, finished] { c(finished); });
    }
}

// The pointer refers to a vector element, so a push onto contexts() may invalidate it. Finish
// using it before pushing.
AnimationContext* currentAnimationContext() { return contexts().empty() ? nullptr : &contexts().back(); }

CAAnimationRef viewActionForKey(CALayer* layer, const std::string& key) {
    AnimationContext* ctx = currentAnimationContext();
    if (!ctx || !ctx->enabled || !gAnimationsEnabled || !isViewAnimatable(key)) return nullptr;
    // Zero duration alone does not rule out an animation: with a delay of 0.5 the change still
    // goes through one lasting 1e-6 seconds, so it shows up after the delay.
    if (ctx->duration <= 0 && ctx->delay <= 0) return nullptr;
    auto a = CABasicAnimation::animationWithKeyPath(key);
    a->setDuration(std::max(ctx->duration, 1e-6));
    a->setTimingFunction(curveFor(ctx->options));
    if (ctx->delay > 0) {
        a->setBeginTime(CACurrentMediaTime() + ctx->delay);
        // Backwards fill shows the start value during the delay; otherwise the layer would show
        // its new value until the animation began.
        a->setFillMode(kCAFillModeBackwards);
    }
    if (ctx->options & UIViewAnimationOptionRepeat) a->setRepeatCount(std::numeric_limits<float>::infinity());
    if (ctx->options & UIViewAnimationOptionAutoreverse) a->setAutoreverses(true);
    std::string storeKey = key;
    if (auto group = ctx->group) {
        group->pending++;
        if (ctx->keyframes) {
            // Gives each piece its own slot on the layer, such as "position#keyframe2" for index
            // 2, so a later piece does not replace an earlier one. Finished pieces stay in place
            // until animationDone removes them together, which is why the group records layer and
            // key.
            storeKey = key + "#keyframe" + std::to_string(ctx->keyframeIndex);
            a->setRemovedOnCompletion(false);
            a->setFillMode(kCAFillModeForwards);
            if (auto self = layer->weak_from_this().lock()) group->keyframeAnimations.push_back({self, storeKey});
        }
        // The handler holds the group by shared pointer, keeping it alive after its context has
        // been popped.
        a->setDidStopHandler([group](CAAnimation*, bool finished) { group->animationDone(finished); });
    }
    if (storeKey != key) {
        // Keyframe pieces of one property live side by side.
        a->setKeyPath(key);
        layer->addAnimation(a, storeKey);
        return nullptr;
    }
    return a;
}

}  // namespace kit

using kit::AnimationContext;

void UIView::animateWithDuration(double duration, std::function<void()> animations, Completion completion) {
    animateWithDuration(duration, 0, UIViewAnimationOptions(0), std::move(animations), std::move(completion));
}

void UIView::animateWithDuration(double duration, double delay, UIViewAnimationOptions options,
                                 std::function<void()> animations, Completion completion) {
    AnimationContext ctx;
    ctx.duration = duration;
    ctx.delay = delay;
    ctx.options = options;
    ctx.group = std::make_shared<kit::AnimationGroup>();
    ctx.group->completion = std::move(completion);
    if (auto outer = kit::currentAnimationContext()) {
        // Inside a keyframe context the outer duration wins unless the override option is set. In
        // an ordinary outer block the nested call keeps its own duration. The enabled flag is
        // inherited either way, so performWithoutAnimation also silences nested calls.
        if (!(options & UIViewAnimationOptionOverrideInheritedDuration) && outer->enabled && outer->keyframes) {
            ctx.duration = outer->duration;
        }
        ctx.enabled = outer->enabled;
    }
    kit::runBlock(std::move(ctx), animations);
}

// The two unnamed CGFloat arguments have no effect on the result.
void UIView::animateWithDuration(double duration, double delay, CGFloat, CGFloat, UIViewAnimationOptions options,
                                 std::function<void()> animations, Completion completion) {
    // Springs settle with an ease-out curve over the same duration.
    options = (options & ~(UIViewAnimationOptions(0xF) << 16)) | UIViewAnimationOptionCurveEaseOut;
    animateWithDuration(duration, delay, options, std::move(animations), std::move(completion));
}

void UIView::transitionWithView(const std::shared_ptr<UIView>& view, double duration, UIViewAnimationOptions options,
                                std::function<void()> animations, Completion completion) {
    if (!view) {
        if (animations) animations();
        if (completion) kit::Engine::shared().defer([completion] { completion(true); });
        return;
    }
    // Bits 20 to 23 choose the transition, and any nonzero value here produces a fade.
    bool transition = ((options >> 20) & 0xF) != 0 && duration > 0 && kit::gAnimationsEnabled;
    if (transition) {
        auto t = CATransition::animation();
        t->setType(kCATransitionFade);
        t->setDuration(duration);
        t->setTimingFunction(kit::curveFor(options));
        if (completion) t->setDidStopHandler([completion](CAAnimation*, bool finished) { completion(finished); });
        view->layer()->addAnimation(t, "transition");
    }
    AnimationContext ctx;
    ctx.duration = duration;
    ctx.options = options;
    // Without this option, property changes in the block apply without animations of their own,
    // leaving only the fade visible.
    ctx.enabled = (options & UIViewAnimationOptionAllowAnimatedContent) != 0;
    kit::runBlock(std::move(ctx), animations);
    if (!transition && completion) kit::Engine::shared().defer([completion] { completion(true); });
}

void UIView::transitionFromView(const std::shared_ptr<UIView>& fromView, const std::shared_ptr<UIView>& toView,
                                double duration, UIViewAnimationOptions options, Completion completion) {
    if (!fromView || !toView) return;
    // Taken before the swap, because removing fromView would lose its link to the superview.
    auto container = fromView->superviewRef();
    auto swap = [fromView, toView, options, container] {
        if (options & UIViewAnimationOptionShowHideTransitionViews) {
            fromView->setHidden(true);
            toView->setHidden(false);
        } else if (container) {
            // toView goes in first, since fromView marks the position and must still be in the
            // container.
            container->insertSubviewAboveSubview(toView, fromView.get());
            fromView->removeFromSuperview();
        }
    };
    if (container)
        transitionWithView(container, duration, options, swap, std::move(completion));
    else {
        swap();
        if (completion) kit::Engine::shared().defer([completion] { completion(true); });
    }
}

void UIView::animateKeyframesWithDuration(double duration, double delay, UIViewAnimationOptions options,
                                          std::function<void()> animations, Completion completion) {
    AnimationContext ctx;
    ctx.duration = duration;
    ctx.delay = delay;
    ctx.options = options & ~(UIViewAnimationOptions(0xF) << 16);
    // Bits 10 to 12 hold the calculation mode. Mode zero gets linear pieces; other modes keep
    // cleared curve bits, which curveFor maps to ease-in-ease-out.
    if (((options >> 10) & 0x7) == 0) ctx.options |= UIViewAnimationOptionCurveLinear;
    ctx.keyframes = true;
    ctx.group = std::make_shared<kit::AnimationGroup>();
    ctx.group->completion = std::move(completion);
    kit::runBlock(std::move(ctx), animations);
}

void UIView::addKeyframeWithRelativeStartTime(double start, double relativeDuration, std::function<void()> animations) {
    auto* outer = kit::currentAnimationContext();
    if (!outer || !outer->keyframes) {
        if (animations) animations();
        return;
    }
    AnimationContext ctx = *outer;
    // Start and duration are fractions of the outer duration. With delay 1, duration 2, start 0.25
    // and relative duration 0.5, the piece gets delay 1.5 and duration 1.
    ctx.delay = outer->delay + start * outer->duration;
    ctx.duration = relativeDuration * outer->duration;
    // The outer counter is advanced so the next sibling gets a new index. This must happen before
    // the push below, which may invalidate outer.
    ctx.keyframeIndex = ++outer->keyframeIndex;
    auto group = ctx.group;
    kit::contexts().push_back(std::move(ctx));
    if (animations) animations();
    kit::contexts().pop_back();
}

void UIView::performWithoutAnimation(const std::function<void()>& actions) {
    AnimationContext ctx;
    ctx.enabled = false;
    kit::contexts().push_back(ctx);
    if (actions) actions();
    kit::contexts().pop_back();
}

void UIView::setAnimationsEnabled(bool enabled) { kit::gAnimationsEnabled = enabled; }
bool UIView::areAnimationsEnabled() { return kit::gAnimationsEnabled; }

double UIView::inheritedAnimationDuration() {
    auto* c = kit::currentAnimationContext();
    return c && c->enabled ? c->duration : 0;
}

// The context stays on the stack until commitAnimations. The setters below change the top context
// and do nothing when there is none; they affect only later property changes, so call them first.
void UIView::beginAnimations(const std::string&) {
    AnimationContext ctx;
    ctx.group = std::make_shared<kit::AnimationGroup>();
    kit::contexts().push_back(std::move(ctx));
}

void UIView::setAnimationDuration(double duration) {
    if (auto* c = kit::currentAnimationContext()) c->duration = duration;
}

void UIView::setAnimationDelay(double delay) {
    if (auto* c = kit::currentAnimationContext()) c->delay = delay;
}

void UIView::setAnimationCurve(UIViewAnimationCurve curve) {
    if (auto* c = kit::currentAnimationContext())
        c->options = (c->options & ~(UIViewAnimationOptions(0xF) << 16)) | (UIViewAnimationOptions(curve) << 16);
}

void UIView::setAnimationRepeatCount(float count) {
    if (auto* c = kit::currentAnimationContext())
        if (count > 0) c->options |= UIViewAnimationOptionRepeat;
}

void UIView::setAnimationRepeatAutoreverses(bool autoreverses) {
    if (auto* c = kit::currentAnimationContext())
        if (autoreverses) c->options |= UIViewAnimationOptionAutoreverse;
}

void UIView::setAnimationBeginsFromCurrentState(bool b) {
    if (auto* c = kit::currentAnimationContext())
        if (b) c->options |= UIViewAnimationOptionBeginFromCurrentState;
}

// Replaces any completion already set on the group and drops the finished flag. It has to be
// called before commitAnimations pops the context.
void UIView::setAnimationDidStopHandler(std::function<void()> handler) {
    if (auto* c = kit::currentAnimationContext())
        if (c->group)
            c->group->completion = [handler](bool) {
                if (handler) handler();
            };
}

void UIView::commitAnimations() {
    if (kit::contexts().empty()) return;
    auto group = kit::contexts().back().group;
    kit::contexts().pop_back();
    if (group) group->close();
}
