#pragma once
// The animation blocks of UIView: a stack of contexts (duration, delay,
// options) open while an animations block runs; layers of views ask it for
// their actions.

#include <QuartzCore/CAAnimation.h>
#include <UIKit/UIView.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

struct AnimationGroup {
    int pending = 0;
    bool closed = false;
    bool allFinished = true;
    UIView::Completion completion;
    std::vector<std::pair<std::weak_ptr<CALayer>, std::string>> keyframeAnimations;
    void animationDone(bool finished);
    void close();
};

struct AnimationContext {
    double duration = 0.2;
    double delay = 0;
    UIViewAnimationOptions options = 0;
    bool enabled = true;     // false inside performWithoutAnimation
    bool keyframes = false;  // inside animateKeyframes (before a keyframe)
    int keyframeIndex = 0;
    std::shared_ptr<AnimationGroup> group;
    std::function<void()> legacyDidStop;
};

std::vector<AnimationContext>& contexts();
/// The innermost open context, or nullptr.
AnimationContext* currentAnimationContext();
/// The action for a view's layer property change, or nullptr for none.
CAAnimationRef viewActionForKey(CALayer* layer, const std::string& key);

}  // namespace kit
