/*
 * Builds a screen-sized view with a single wrapping label near its top.
 */
#include "UnavailableServiceView.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>

std::shared_ptr<UIView> makeUnavailableServiceView(const std::string& message) {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    root->setBackgroundColor(UIColor::systemBackgroundColor());
    // Leaves 16 points free on both sides: a 320-point screen gives a 288-point label.
    auto label = std::make_shared<UILabel>(CGRectMake(16, 96, root->bounds().size.width - 32, 80));
    label->setNumberOfLines(0);
    label->setFont(UIFont::systemFontOfSize(15));
    label->setText(message);
    root->addSubview(label);
    return root;
}
