/*
 * Sets up a navigation controller that is its own delegate, so it is asked which animation a push
 * or pop uses.
 */
#include "MQLineoNavigationController.h"

#include "SharingCollectionViewCell.h"

std::shared_ptr<MQLineoNavigationController> MQLineoNavigationController::make(std::shared_ptr<UIViewController> root) {
    auto nav = std::make_shared<MQLineoNavigationController>(std::move(root));
    nav->setNavigationBarHidden(true);
    // Called by hand, since an object built in code is not loaded from a nib; without it no
    // delegate would be set.
    nav->awakeFromNib();
    return nav;
}

void MQLineoNavigationController::awakeFromNib() {
    UINavigationController::awakeFromNib();
    // Shares ownership with this object but points at its delegate base; shared_from_this needs a
    // shared_ptr owner already.
    setDelegate(std::shared_ptr<UINavigationControllerDelegate>(shared_from_this(),
                                                                static_cast<UINavigationControllerDelegate*>(this)));
}

void MQLineoNavigationController::viewDidLoad() {
    UINavigationController::viewDidLoad();
    // The camera screen and the sharing screen draw their own bars.
    navigationBar()->setHidden(isNavigationBarHidden());
}

bool MQLineoNavigationController::prefersStatusBarHidden() const {
    auto v = viewIfLoaded();
    // Hidden until the view is loaded.
    return !v || v->safeAreaInsets().top <= 20;
}

UIAnimatedTransitioningRef MQLineoNavigationController::animationControllerForOperation(
    UINavigationController*, UINavigationControllerOperation operation, UIViewController* from, UIViewController* to) {
    // A fade to and from the sharing screen; the standard animation otherwise.
    return ShareFadeAnimator::animationControllerForOperation(operation, from, to);
}
