#include <Social/SLComposeViewController.h>

#include <Dispatch/Dispatch.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>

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
    image_ = image;
    return true;
}

void SLComposeViewController::loadView() {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    root->setBackgroundColor(UIColor::systemBackgroundColor());
    setView(root);
    auto label = std::make_shared<UILabel>(CGRectMake(16, 96, root->bounds().size.width - 32, 80));
    label->setNumberOfLines(0);
    label->setFont(UIFont::systemFontOfSize(15));
    label->setText("This service is not available on this computer.");
    root->addSubview(label);
}

void SLComposeViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (reported_) return;
    reported_ = true;
    std::weak_ptr<UIViewController> weak = sharedController();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto self = std::static_pointer_cast<SLComposeViewController>(weak.lock());
        if (self && self->completionHandler) self->completionHandler(SLComposeViewControllerResultCancelled);
    });
}
