/*
 * Shows a fixed notice in place of a text composer, and on its first appearance queues one Failed
 * result for the delegate on the main queue. Both attachment calls refuse.
 */
#include <MessageUI/MFMessageComposeViewController.h>

#include "UnavailableServiceView.h"

#include <Dispatch/Dispatch.h>

bool MFMessageComposeViewController::addAttachmentURL(const NSURL&, const std::string&) { return false; }

bool MFMessageComposeViewController::addAttachmentData(const NSData&, const std::string&, const std::string&) {
    return false;
}

void MFMessageComposeViewController::loadView() {
    setView(makeUnavailableServiceView("Text messages cannot be sent from this computer."));
}

void MFMessageComposeViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // The view can appear again, for example after another screen covered it; the flag keeps the
    // result to one.
    if (reported_) return;
    reported_ = true;
    std::weak_ptr<UIViewController> weak = sharedController();
    auto delegate = delegate_;
    dispatch_async(dispatch_get_main_queue(), [weak, delegate] {
        auto self = std::static_pointer_cast<MFMessageComposeViewController>(weak.lock());
        auto d = delegate.lock();
        if (self && d) d->messageComposeViewController(self.get(), MessageComposeResultFailed);
    });
}
