#include <MessageUI/MFMessageComposeViewController.h>

#include <Dispatch/Dispatch.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>

bool MFMessageComposeViewController::addAttachmentURL(const NSURL&, const std::string&) { return false; }

bool MFMessageComposeViewController::addAttachmentData(const NSData&, const std::string&, const std::string&) {
    return false;
}

void MFMessageComposeViewController::loadView() {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    root->setBackgroundColor(UIColor::systemBackgroundColor());
    setView(root);
    auto label = std::make_shared<UILabel>(CGRectMake(16, 96, root->bounds().size.width - 32, 80));
    label->setNumberOfLines(0);
    label->setFont(UIFont::systemFontOfSize(15));
    label->setText("Text messages cannot be sent from this computer.");
    root->addSubview(label);
}

void MFMessageComposeViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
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
