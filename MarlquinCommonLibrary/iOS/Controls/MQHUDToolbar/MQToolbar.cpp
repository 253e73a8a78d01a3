/*
 * Replaces the bar's own background and shadow with clear images once the nib has loaded, then
 * puts a clear image view behind the items for callers to fill.
 */
#include "MQToolbar.h"

#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImageView.h>

namespace {

/// A clear one-point image: as a bar's background or shadow it shows nothing.
std::shared_ptr<UIImage> emptyImage() {
    UIGraphicsImageRenderer renderer(CGSizeMake(1, 1));
    return renderer.imageWithActions([](UIGraphicsImageRendererContext&) {});
}

}  // namespace

void MQToolbar::awakeFromNib() {
    UIToolbar::awakeFromNib();
    setBackgroundImage(emptyImage());
    setShadowImage(emptyImage());
    auto background = std::make_shared<UIImageView>(CGRectZero);
    background->setBackgroundColor(UIColor::clearColor());
    // Left on, the autoresizing mask would become constraints that fight the ones below.
    background->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(background);
    sendSubviewToBack(background.get());
    // The key must match the name in brackets in both format strings.
    std::map<std::string, std::shared_ptr<UIView>> views{{"background", background}};
    NSLayoutConstraint::activateConstraints(
        NSLayoutConstraint::constraintsWithVisualFormat("|[background]|", 0, {}, views));
    NSLayoutConstraint::activateConstraints(
        NSLayoutConstraint::constraintsWithVisualFormat("V:|[background]|", 0, {}, views));
    // The subview and this member are the same object.
    backgroundImageView_ = background;
}
