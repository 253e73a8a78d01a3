/*
 * Presents a content view controller as a popover through the modal presentation machinery,
 * anchored to a rectangle in a view or to a bar button item. Both entry points set the popover
 * style, configure the content's presentation controller and end in present(), which finds the
 * controller to present from. A small bridge object is installed as the presentation's delegate
 * and passes dismissal questions on to the popover's own delegate.
 */
#include <UIKit/UIApplication.h>
#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UIPopoverController.h>
#include <UIKit/UIWindow.h>

#include <Foundation/NSException.h>

// Relays the presentation's dismissal questions to the popover's delegate and
// keeps the popover a popover on every screen size.
class UIPopoverController::Bridge : public UIAdaptivePresentationControllerDelegate {
public:
    explicit Bridge(UIPopoverController* owner) : owner_(owner) {}
    UIModalPresentationStyle adaptivePresentationStyleForPresentationController(UIPresentationController*) override {
        return UIModalPresentationNone;
    }
    bool presentationControllerShouldDismiss(UIPresentationController*) override {
        // Without an owner or a delegate nothing objects, and the dismissal goes ahead.
        auto d = owner_ ? owner_->delegate() : nullptr;
        return !d || d->popoverControllerShouldDismissPopover(owner_);
    }
    void presentationControllerDidDismiss(UIPresentationController*) override {
        if (auto d = owner_ ? owner_->delegate() : nullptr) d->popoverControllerDidDismissPopover(owner_);
    }
    // Not owning; the popover's destructor clears it, because the presentation may still hold the
    // bridge after the popover is gone.
    UIPopoverController* owner_;
};

std::shared_ptr<UIPopoverController> UIPopoverController::initWithContentViewController(
    std::shared_ptr<UIViewController> content) {
    // Rejecting null here lets the other methods use content_ without a check.
    if (!content) NSRaise(NSInvalidArgumentException, "a popover needs a content view controller");
    std::shared_ptr<UIPopoverController> p(new UIPopoverController());
    p->content_ = std::move(content);
    p->bridge_ = std::make_shared<Bridge>(p.get());
    return p;
}

UIPopoverController::~UIPopoverController() {
    if (bridge_) bridge_->owner_ = nullptr;
}

// Turns false as soon as a dismissal begins, not when its animation ends.
bool UIPopoverController::isPopoverVisible() const {
    return content_->presentingViewController() != nullptr && !content_->isBeingDismissed();
}

void UIPopoverController::present(UIView* anchorView, const std::shared_ptr<UIPopoverPresentationController>& ppc,
                                  bool animated) {
    // A bar item brings no anchor view, so the key window is used for it.
    UIWindow* window = anchorView ? anchorView->window() : UIApplication::sharedApplication()->keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    if (!top) NSRaise(NSInternalInconsistencyException, "a popover needs a view in a window with a root controller");
    // Climbs to the topmost presented controller, as one that already presents cannot present
    // another. It stops below the content itself, so the content is never asked to present itself.
    while (top->presentedViewController() && top->presentedViewController() != content_)
        top = top->presentedViewController();
    if (ppc) {
        ppc->setDelegate(bridge_);
        if (background_) ppc->setBackgroundColor(background_);
    }
    // A popover already on screen just takes the new anchor and arrow settings.
    if (!isPopoverVisible()) top->presentViewController(content_, animated);
}

void UIPopoverController::presentPopoverFromRect(CGRect rect, const std::shared_ptr<UIView>& view,
                                                 unsigned permittedArrowDirections, bool animated) {
    if (!view) NSRaise(NSInvalidArgumentException, "a popover needs a view to point at");
    // The style comes first: popoverPresentationController() depends on it, and its result is used
    // unchecked.
    content_->setModalPresentationStyle(UIModalPresentationPopover);
    auto ppc = content_->popoverPresentationController();
    ppc->setSourceView(view);
    ppc->setSourceRect(rect);
    ppc->setPermittedArrowDirections(permittedArrowDirections);
    present(view.get(), ppc, animated);
}

void UIPopoverController::presentPopoverFromBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item,
                                                          unsigned permittedArrowDirections, bool animated) {
    if (!item) NSRaise(NSInvalidArgumentException, "a popover needs a bar item to point at");
    content_->setModalPresentationStyle(UIModalPresentationPopover);
    auto ppc = content_->popoverPresentationController();
    ppc->setBarButtonItem(item);
    ppc->setPermittedArrowDirections(permittedArrowDirections);
    present(nullptr, ppc, animated);
}

void UIPopoverController::dismissPopoverAnimated(bool animated) {
    if (isPopoverVisible()) content_->dismissViewControllerAnimated(animated);
}
