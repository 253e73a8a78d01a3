/*
 * Stands in for a social network's compose sheet: it takes a text and an image while it is not
 * presented, shows a notice in place of a form, and reports Cancelled through completionHandler
 * soon after it appears.
 */
#include <Social/SLComposeViewController.h>

#include "UnavailableServiceView.h"

#include <Dispatch/Dispatch.h>

std::shared_ptr<SLComposeViewController> SLComposeViewController::composeViewControllerForServiceType(
    const std::string& serviceType) {
    auto c = std::make_shared<SLComposeViewController>();
    c->serviceType_ = serviceType;
    return c;
}

bool SLComposeViewController::setInitialText(const std::string& text) {
    if (presentingViewController()) return false;
    text_ = text;
    return true;
}

bool SLComposeViewController::addImage(const std::shared_ptr<UIImage>& image) {
    if (!image || presentingViewController()) return false;
    // One image is kept: a second call replaces the first.
    image_ = image;
    return true;
}

void SLComposeViewController::loadView() {
    setView(makeUnavailableServiceView("This service is not available on this computer."));
}

void SLComposeViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // The view can appear more than once, but the outcome is reported once.
    if (reported_) return;
    reported_ = true;
    std::weak_ptr<UIViewController> weak = sharedController();
    // Queued so that the handler runs after the appearance call has returned; the weak pointer
    // lets the controller go away before then.
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto self = std::static_pointer_cast<SLComposeViewController>(weak.lock());
        if (self && self->completionHandler) self->completionHandler(SLComposeViewControllerResultCancelled);
    });
}
