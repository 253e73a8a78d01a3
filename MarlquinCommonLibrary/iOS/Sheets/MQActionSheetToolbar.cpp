#include "MQActionSheetToolbar.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>

MQActionSheetToolbar::MQActionSheetToolbar(CGRect frame) : UIToolbar(frame) {
    setTranslucent(false);
    bool pad = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    setBackgroundColor(pad ? UIColor::colorWithWhite(0.96, 1) : UIColor::clearColor());
    if (pad) setOpaque(true);
}

void MQActionSheetToolbar::drawRect(CGRect rect) {
    UIToolbar::drawRect(rect);
    if (backgroundImage_)
        backgroundImage_->drawInRect(CGRectMake(0, 0, backgroundImage_->size().width, backgroundImage_->size().height));
}

void MQActionSheetToolbar::setBackgroundImage(std::shared_ptr<UIImage> image, long, long) {
    backgroundImage_ = std::move(image);
    setNeedsDisplay();
}

MQActionSheetTextView::MQActionSheetTextView(CGRect frame, double pointSize) : UITextView(frame) {
    setTextColor(UIColor::blackColor());
    setFont(UIFont::systemFontOfSize(pointSize));
}
