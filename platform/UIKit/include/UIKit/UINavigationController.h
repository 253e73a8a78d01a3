/*
 * Declares a controller that keeps its children on a stack, together with the interfaces a custom
 * push or pop animation needs. The children are owned by one vector whose last element is the top
 * controller. For an operation between two controllers the delegate can supply an animator. That
 * animator is handed a context, reads the container, controllers, views and frames from it, and
 * reports the end back through it.
 */
#pragma once
// A stack of controllers with push and pop, a navigation bar, and custom
// transition animators from its delegate.

#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UIToolbar.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Keys are compared as strings, so a mistyped literal would compile and simply not match; use
// these constants. They are defined in another source file, so initializers of statics elsewhere
// must not read them: the order between source files is not fixed.
extern const std::string UITransitionContextFromViewControllerKey, UITransitionContextToViewControllerKey,
    UITransitionContextFromViewKey, UITransitionContextToViewKey;

class UIViewControllerContextTransitioning {
public:
    virtual ~UIViewControllerContextTransitioning() = default;
    virtual UIView* containerView() const = 0;
    virtual UIViewController* viewControllerForKey(const std::string& key) const = 0;
    virtual std::shared_ptr<UIView> viewForKey(const std::string& key) const = 0;
    virtual CGRect initialFrameForViewController(UIViewController* vc) const = 0;
    virtual CGRect finalFrameForViewController(UIViewController* vc) const = 0;
    virtual bool isAnimated() const = 0;
    virtual bool transitionWasCancelled() const = 0;
    /// The animator calls this when its animation is over.
    virtual void completeTransition(bool didComplete) = 0;
};

class UIViewControllerAnimatedTransitioning {
public:
    virtual ~UIViewControllerAnimatedTransitioning() = default;
    virtual double transitionDuration(UIViewControllerContextTransitioning* context) = 0;
    // An animation can outlast this call, which is why its end is reported through
    // completeTransition and not by returning. The context is a raw pointer, so storing it for a
    // later callback does not keep it alive.
    virtual void animateTransition(UIViewControllerContextTransitioning* context) = 0;
    // Optional, unlike the two methods above: an animator with nothing to tidy up can leave the
    // empty body in place.
    virtual void animationEnded(bool /*transitionCompleted*/) {}
};
using UIAnimatedTransitioningRef = std::shared_ptr<UIViewControllerAnimatedTransitioning>;

enum UINavigationControllerOperation {
    UINavigationControllerOperationNone = 0,
    UINavigationControllerOperationPush = 1,
    UINavigationControllerOperationPop = 2,
};

class UINavigationController;

class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    virtual void willShowViewController(UINavigationController*, UIViewController*, bool /*animated*/) {}
    virtual void didShowViewController(UINavigationController*, UIViewController*, bool /*animated*/) {}
    virtual UIAnimatedTransitioningRef animationControllerForOperation(UINavigationController*,
                                                                       UINavigationControllerOperation,
                                                                       UIViewController* /*from*/,
                                                                       UIViewController* /*to*/) {
        // A delegate that does not override this offers no animator of its own, so callers must
        // expect null.
        return nullptr;
    }
};

class UINavigationController : public UIViewController {
public:
    UINavigationController();
    explicit UINavigationController(std::shared_ptr<UIViewController> root);

    // Returns a copy: editing it leaves the stack as it is, and a loop over it stays valid while
    // controllers are pushed or popped.
    std::vector<std::shared_ptr<UIViewController>> viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated = false);
    // The pointer does not own the controller; hold the shared pointer from viewControllers if it
    // must outlive its removal from the stack. An empty stack gives null.
    UIViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    /// The top controller, or what it presents.
    UIViewController* visibleViewController() const;
    void pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
    /// The controller popped, or nullptr at the root.
    std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToViewController(UIViewController* controller, bool animated);
    std::shared_ptr<UINavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    // Only a weak reference is kept, so the caller must own the delegate elsewhere. Once it is
    // destroyed, delegate() returns null.
    void setDelegate(std::weak_ptr<UINavigationControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UINavigationBar> navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);
    std::shared_ptr<UIToolbar> toolbar();
    /// Whether a push or pop animation is running (pushes then wait).
    bool isTransitioning() const { return transitioning_; }
    static constexpr double kPushDuration = 0.35;

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void transition(const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to,
                    UINavigationControllerOperation op, bool animated, std::function<void()> done);
    void updateBar();
    CGRect contentFrame() const;

    // Ordered from root to top: with A, B and C pushed in that order, A is at the front and C at
    // the back.
    std::vector<std::shared_ptr<UIViewController>> stack_;
    std::weak_ptr<UINavigationControllerDelegate> delegate_;
    std::shared_ptr<UINavigationBar> bar_;
    std::shared_ptr<UIToolbar> toolbar_;
    bool barHidden_ = false, toolbarHidden_ = true, transitioning_ = false;
};
