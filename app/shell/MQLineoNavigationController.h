#pragma once
// MQLineoNavigationController: the root navigation controller around the
// camera screen. Moving to and from the sharing screen fades; every other
// push and pop uses the standard animation.
#include <UIKit/UINavigationController.h>

class MQLineoNavigationController : public UINavigationController, public UINavigationControllerDelegate {
public:
    static std::shared_ptr<MQLineoNavigationController> make(std::shared_ptr<UIViewController> root);
    using UINavigationController::UINavigationController;

    void awakeFromNib() override;
    void viewDidLoad() override;
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyleLightContent; }
    bool prefersStatusBarHidden() const override;
    UIAnimatedTransitioningRef animationControllerForOperation(UINavigationController*, UINavigationControllerOperation,
                                                               UIViewController* from, UIViewController* to) override;
};
