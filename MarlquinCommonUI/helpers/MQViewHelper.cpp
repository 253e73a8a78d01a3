/*
 * Forwards small UI requests to UIKit: the topmost controller, the main screen's size in points,
 * three bar buttons, and an image's orientation as the ImageIO value. Nothing is cached, so the
 * screen size is read again on each call.
 */
#include "MQViewHelper.h"

#include "MQViewStyle.h"

#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UITopMostController.h>
#include <UIKit/UIViewController.h>
#include <UIKit/UIWindow.h>

std::shared_ptr<UIViewController> MQViewHelper::getTopViewController() { return UITopMostController(); }

CGFloat MQViewHelper::deviceHeight() { return UIScreen::mainScreen()->bounds().size.height; }

CGFloat MQViewHelper::deviceWidth() { return UIScreen::mainScreen()->bounds().size.width; }

std::shared_ptr<UIBarButtonItem> MQBarButtonHelper::close(UIBarButtonItem::Action action) {
    return UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemClose, std::move(action));
}

std::shared_ptr<UIBarButtonItem> MQBarButtonHelper::add(UIBarButtonItem::Action action) {
    return UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemAdd, std::move(action));
}

std::shared_ptr<UIBarButtonItem> MQBarButtonHelper::clipboardPaste(UIBarButtonItem::Action action,
                                                                   const UIImageSymbolConfigurationRef& config) {
    // The configuration decides both the symbol and the overload: with one, the arrow variant is
    // drawn using it; with null, the plain clipboard is loaded without any configuration. Passing
    // a configuration therefore changes the picture, not just its weight or size.
    auto image = config ? UIImage::systemImageNamed("arrow.right.doc.on.clipboard", config)
                        : UIImage::systemImageNamed("doc.on.clipboard");
    return UIBarButtonItem::itemWithImage(image, UIBarButtonItemStylePlain, std::move(action));
}

CGImagePropertyOrientation MQUIImage::cgImageOrientation(const UIImage& image) {
    return MQCGImagePropertyOrientation(image.imageOrientation());
}
