/*
 * Shows the caption in a label of its own instead of the button's built-in title, which the
 * constructor sets to empty. setTitle here takes over UIButton's method of that name and writes to
 * that label.
 */
#include "CaptureOptionsButton.h"

#include "MQLineoGlobals.h"

#include <Foundation/NSString.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>

CaptureOptionsButton::CaptureOptionsButton(CGRect frame) : UIButton(frame, UIButtonTypeCustom) {
    buttonTitleLabel_ = std::make_shared<UILabel>(CGRectMake(0, 0, labelWidth(), bounds().size.height));
    buttonTitleLabel_->setFont(UIFont::fontWithName("JosefinSans-SemiBold", 10));
    buttonTitleLabel_->setTextAlignment(NSTextAlignmentCenter);
    buttonTitleLabel_->setNumberOfLines(2);
    UIButton::setTitle("", UIControlStateNormal);
    addSubview(buttonTitleLabel_);
}

// The label's centre lies 24 pt below the button's middle: in a button 60 pt high it is at y = 54.
// The width is taken afresh because the bounds may have changed since construction.
void CaptureOptionsButton::layoutSubviews() {
    UIButton::layoutSubviews();
    CGRect f = buttonTitleLabel_->frame();
    f.size.width = labelWidth();
    buttonTitleLabel_->setFrame(f);
    buttonTitleLabel_->setCenter(CGPointMake(labelWidth() / 2, bounds().size.height / 2 + 24));
}

void CaptureOptionsButton::setTitle(const std::string& title) {
    const bool pad = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    const bool tallPlus = UIScreen::mainScreen()->bounds().size.height == MQLineoGlobals::kLargePhoneScreenHeight;
    // Only a phone of the large screen height gets 12 pt.
    const CGFloat size = pad ? 11 : tallPlus ? 12 : 11;
    NSTextAttributes attributes;
    attributes.font = UIFont::fontWithName("JosefinSans-SemiBold", size);
    attributes.kern = 1.0;
    buttonTitleLabel_->setAttributedText(std::make_shared<NSAttributedString>(NSStringUppercase(title), attributes));
}
