/*
 * Keeps a stack of view controllers and shows the topmost one's view beneath a navigation bar and
 * an optional toolbar. Pushing, popping and replacing change stack_ first, then hand the old and
 * new top to transition(), which swaps the views, refreshes the bars, tells the delegate and runs
 * the caller's closing step. An animated change uses the delegate's animator if it supplies one,
 * otherwise a built-in slide. transition() rebuilds the bar from stack_, so the stack must already
 * have its final contents when it is called.
 */
#include <UIKit/UINavigationController.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UIToolbar.h>

#include "KitEngine.h"

#include <Foundation/NSLog.h>

#include <algorithm>

const std::string UITransitionContextFromViewControllerKey = "UITransitionContextFromViewController",
                  UITransitionContextToViewControllerKey = "UITransitionContextToViewController",
                  UITransitionContextFromViewKey = "UITransitionContextFromView",
                  UITransitionContextToViewKey = "UITransitionContextToView";

namespace {

// What a custom animator sees of one transition. transition() fills in the fields before the
// animator starts, and the animator reports back through completeTransition(), which sets the
// cancelled flag and fires onComplete.
class TransitionContext : public UIViewControllerContextTransitioning {
public:
    UIView* container = nullptr;
    std::shared_ptr<UIViewController> from, to;
    CGRect fromInitial{}, toFinal{};
    bool animated = true, cancelled = false, completed = false;
    std::function<void(bool)> onComplete;

    UIView* containerView() const override { return container; }
    UIViewController* viewControllerForKey(const std::string& key) const override {
        if (key == UITransitionContextFromViewControllerKey) return from.get();
        if (key == UITransitionContextToViewControllerKey) return to.get();
        return nullptr;
    }
    std::shared_ptr<UIView> viewForKey(const std::string& key) const override {
        if (key == UITransitionContextFromViewKey && from) return from->view();
        if (key == UITransitionContextToViewKey && to) return to->view();
        return nullptr;
    }
    // The start frame is known just for the outgoing controller and the end frame just for the
    // incoming one; asking about another controller gives CGRectZero.
    CGRect initialFrameForViewController(UIViewController* vc) const override {
        return vc == from.get() ? fromInitial : CGRectZero;
    }
    CGRect finalFrameForViewController(UIViewController* vc) const override {
        return vc == to.get() ? toFinal : CGRectZero;
    }
    bool isAnimated() const override { return animated; }
    bool transitionWasCancelled() const override { return cancelled; }
    void completeTransition(bool didComplete) override {
        // An animator may report twice; the second call is dropped, so views are removed and
        // appearance calls are ended once per transition.
        if (completed) return;
        completed = true;
        cancelled = !didComplete;
        // Taken out first: the callback owns this context.
        auto callback = std::move(onComplete);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly. With
        // the callback now in a local, the context may be freed when this method returns, and no
        // member is touched after the call.
        onComplete = nullptr;
        if (callback) callback(didComplete);
    }
};

}  // namespace

UINavigationController::UINavigationController() = default;

// The root joins without transition(): there is no earlier controller and no view to animate yet.
// loadView() places its view later.
UINavigationController::UINavigationController(std::shared_ptr<UIViewController> root) {
    if (root) {
        stack_.push_back(root);
        addChildViewController(root);
        root->didMoveToParentViewController(this);
    }
}

void UINavigationController::loadView() {
    auto v = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    v->setBackgroundColor(UIColor::whiteColor());
    setView(v);
    // Must follow setView(): navigationBar() attaches the bar only to a loaded view, and the top
    // controller's view is inserted below that bar next.
    navigationBar();
    if (!stack_.empty()) {
        auto& top = stack_.back()->view();
        top->setFrame(contentFrame());
        top->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        v->insertSubviewBelowSubview(top, bar_.get());
    }
    updateBar();
}

std::shared_ptr<UINavigationBar> UINavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<UINavigationBar>();
        bar_->setBackAction([this] { popViewControllerAnimated(true); });
        if (isViewLoaded()) view()->addSubview(bar_);
    }
    // A bar requested before the view existed has no superview; this later call, made from
    // loadView(), attaches it.
    if (isViewLoaded() && !bar_->superview()) view()->addSubview(bar_);
    return bar_;
}

std::shared_ptr<UIToolbar> UINavigationController::toolbar() {
    if (!toolbar_) {
        toolbar_ = std::make_shared<UIToolbar>();
        toolbar_->setHidden(toolbarHidden_);
        if (isViewLoaded()) view()->addSubview(toolbar_);
    }
    return toolbar_;
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
    if (isViewLoaded()) view()->setNeedsLayout();
}

void UINavigationController::setToolbarHidden(bool hidden, bool) {
    // Stored before toolbar() is called, because that call may create the toolbar and reads the
    // flag. Even hiding creates it.
    toolbarHidden_ = hidden;
    toolbar()->setHidden(hidden);
    if (isViewLoaded()) view()->setNeedsLayout();
}

CGRect UINavigationController::contentFrame() const {
    return isViewLoaded() ? viewIfLoaded()->bounds() : UIScreen::mainScreen()->bounds();
}

// Places both bars inside the view's safe area, 44 points tall. With a height of 800 and a bottom
// inset of 34, the toolbar starts at 800 - 34 - 44 = 722. Both are brought to the front because
// the content fills the whole bounds and would otherwise cover them.
void UINavigationController::viewDidLayoutSubviews() {
    if (!isViewLoaded()) return;
    CGRect b = view()->bounds();
    UIEdgeInsets safe = view()->safeAreaInsets();
    if (bar_) {
        bar_->setFrame(CGRectMake(0, safe.top, b.size.width, 44));
        view()->bringSubviewToFront(bar_.get());
    }
    if (toolbar_) {
        toolbar_->setFrame(CGRectMake(0, b.size.height - safe.bottom - 44, b.size.width, 44));
        view()->bringSubviewToFront(toolbar_.get());
    }
    // The children's content runs under the bars; their safe area ends at them.
    UIEdgeInsets bars{bar_ && !bar_->isHidden() ? 44.0 : 0.0, 0, toolbar_ && !toolbar_->isHidden() ? 44.0 : 0.0, 0};
    // Passes on just the bars' own heights, with 0 for a hidden or absent bar. The whole stack
    // gets them, so a covered controller has current insets when it is shown again.
    for (auto& vc : stack_) vc->setContainerSafeAreaInsets(bars);
}

UIViewController* UINavigationController::visibleViewController() const {
    if (auto p = presentedViewController()) return p.get();
    return topViewController();
}

// Rebuilds the bar with one navigation item per stacked controller, root first, while the toolbar
// takes the top controller's items alone. Call it after stack_ has changed.
void UINavigationController::updateBar() {
    if (!bar_) return;
    std::vector<UINavigationItemRef> items;
    for (auto& vc : stack_) items.push_back(vc->navigationItem());
    bar_->setItems(items);
    if (toolbar_ && !stack_.empty()) toolbar_->setItems(stack_.back()->toolbarItems());
}

// Shared last step of push, pop and replace. An instant change runs finish before this returns; an
// animated one runs it when the animation reports back. `done` carries the caller's parent
// bookkeeping and runs even if no view is loaded, so the containment calls stay complete.
void UINavigationController::transition(const std::shared_ptr<UIViewController>& from,
                                        const std::shared_ptr<UIViewController>& to, UINavigationControllerOperation op,
                                        bool animated, std::function<void()> done) {
    // finish holds this strong reference, which keeps the controller alive through the animation
    // and makes the raw `this` in the callers' `done` closures valid.
    auto self = std::static_pointer_cast<UINavigationController>(sharedController());
    // Captured once and reused in finish, so a begun appearance transition is also ended, even if
    // the view leaves its window meanwhile.
    bool live = isViewLoaded() && view()->window() && isAppeared();
    if (auto d = delegate()) d->willShowViewController(this, to.get(), animated);
    if (!isViewLoaded()) {
        if (done) done();
        return;
    }
    auto& container = view();
    auto& toView = to->view();
    toView->setFrame(contentFrame());
    toView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    if (live) {
        if (from) from->beginAppearanceTransition(false, animated);
        to->beginAppearanceTransition(true, animated);
    }
    if (bar_)
        container->insertSubviewBelowSubview(toView, bar_.get());
    else
        container->addSubview(toView);
    // On a pop the outgoing view must lie over the incoming one, so that it slides away and
    // uncovers it. A push needs no such step, as the new view already went in just below the bar.
    if (op == UINavigationControllerOperationPop && from)
        container->insertSubviewAboveSubview(from->view(), toView.get());
    updateBar();
    auto finish = [self, from, to, live, animated, done](bool) {
        // The `from != to` test keeps a controller that is both old and new top from losing its
        // view.
        if (from && from->isViewLoaded() && from != to) from->view()->removeFromSuperview();
        self->transitioning_ = false;
        if (live) {
            if (from) from->endAppearanceTransition();
            to->endAppearanceTransition();
        }
        if (done) done();
        if (auto d = self->delegate()) d->didShowViewController(self.get(), to.get(), animated);
    };
    // The first push has no outgoing controller and so is never animated.
    if (!animated || !live || !from) {
        finish(true);
        return;
    }
    transitioning_ = true;
    UIAnimatedTransitioningRef animator;
    if (auto d = delegate()) animator = d->animationControllerForOperation(this, op, from.get(), to.get());
    if (animator) {
        auto ctx = std::make_shared<TransitionContext>();
        ctx->container = container.get();
        ctx->from = from;
        ctx->to = to;
        ctx->fromInitial = from->view()->frame();
        ctx->toFinal = contentFrame();
        // The closure keeps the animator and the context alive until completeTransition() is
        // called, since the animator itself is handed a raw context pointer.
        ctx->onComplete = [finish, animator, ctx](bool ok) {
            finish(ok);
            animator->animationEnded(ok);
        };
        animator->animateTransition(ctx.get());
        return;
    }
    CGFloat w = contentFrame().size.width;
    auto fromView = from->view();
    CGRect base = contentFrame();
    // Start positions are set outside the animation, or the jump to them would be animated too. At
    // a width of 400, a push starts the new view at x = 400 and moves the old one to -120; a pop
    // starts the revealed view at -120 and moves the old one to 400.
    UIView::performWithoutAnimation(
        [&] { toView->setFrame(CGRectOffset(base, op == UINavigationControllerOperationPush ? w : -w * 0.3, 0)); });
    UIView::animateWithDuration(
        kPushDuration, 0, UIViewAnimationOptionCurveEaseInOut,
        [toView, fromView, base, w, op] {
            toView->setFrame(base);
            fromView->setFrame(CGRectOffset(base, op == UINavigationControllerOperationPush ? -w * 0.3 : w, 0));
        },
        [finish, fromView, base](bool f) {
            // Puts the outgoing view back at its resting frame before it is removed, so it does
            // not keep the offset from the slide.
            UIView::performWithoutAnimation([&] { fromView->setFrame(base); });
            finish(f);
        });
}

// A null, an instance already in the stack or a navigation controller is refused and leaves the
// stack as it was; the last two are logged.
void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& vc, bool animated) {
    if (!vc) return;
    if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) {
        NSLog("Pushing the same view controller instance more than once is not supported");
        return;
    }
    if (dynamic_cast<UINavigationController*>(vc.get())) {
        NSLog("Pushing a navigation controller is not supported");
        return;
    }
    auto from = stack_.empty() ? nullptr : stack_.back();
    addChildViewController(vc);
    stack_.push_back(vc);
    transition(from, vc, UINavigationControllerOperationPush, animated,
               [vc, this] { vc->didMoveToParentViewController(this); });
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    // The root cannot be popped, so the bar's back action does nothing when one controller is
    // left.
    if (stack_.size() < 2) return nullptr;
    auto from = stack_.back();
    stack_.pop_back();
    auto to = stack_.back();
    from->willMoveToParentViewController(nullptr);
    transition(from, to, UINavigationControllerOperationPop, animated,
               [from] { from->removeFromParentViewController(); });
    return from;
}

// For a stack A, B, C, D and target B this returns {C, D}; D is the outgoing view and B the
// incoming one. An unknown target, or one already on top, returns an empty list and changes
// nothing.
std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(UIViewController* target,
                                                                                           bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& v) { return v.get() == target; });
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    // Copied before the erase, which would otherwise release the controllers while they still need
    // their parent calls.
    std::vector<std::shared_ptr<UIViewController>> popped(it + 1, stack_.end());
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    for (auto& p : popped) p->willMoveToParentViewController(nullptr);
    auto to = stack_.back();
    transition(from, to, UINavigationControllerOperationPop, animated, [popped] {
        for (auto& p : popped) p->removeFromParentViewController();
    });
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

void UINavigationController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> vcs, bool animated) {
    auto from = stack_.empty() ? nullptr : stack_.back();
    // Dropped controllers leave at once, except the current top, whose view is still needed for
    // the transition. Going from A, B, C to A, D removes B here and C in the closing step.
    for (auto& old : stack_)
        if (std::find(vcs.begin(), vcs.end(), old) == vcs.end() && old != from) {
            old->willMoveToParentViewController(nullptr);
            if (old->isViewLoaded()) old->view()->removeFromSuperview();
            old->removeFromParentViewController();
        }
    for (auto& v : vcs)
        if (v->parentViewController() != this) addChildViewController(v);
    // Has to be worked out before `vcs` is moved into stack_ on the next step.
    bool fromRemoved = from && std::find(vcs.begin(), vcs.end(), from) == vcs.end();
    stack_ = std::move(vcs);
    if (stack_.empty()) return;
    auto to = stack_.back();
    // The same controller stays on top, so no views change and the bar alone is refreshed, as when
    // A, B, C becomes A, C.
    if (to == from) {
        updateBar();
        return;
    }
    transition(from, to, UINavigationControllerOperationPush, animated, [this, from, fromRemoved, to] {
        if (fromRemoved) from->removeFromParentViewController();
        to->didMoveToParentViewController(this);
    });
}
