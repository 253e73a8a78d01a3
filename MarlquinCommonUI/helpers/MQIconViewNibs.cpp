// The nibs "MQIconImageView" and "MQIconTextView": a content view holding the
// icon (inset by four constraints whose positive constants inset it) under a
// transparent button that covers the whole view; the text variant puts the
// icon in an image container above an info label.

#include "MQFrameworkNibs.h"
#include "MQIconImageView.h"

#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>

namespace {

// Sets a's attribute equal to b's plus the constant and activates it at once, so both views must
// already be in one hierarchy; callers add subviews before pinning. The constraint is returned so
// that its constant can be changed later.
NSLayoutConstraintRef pin(const std::shared_ptr<UIView>& a, NSLayoutAttribute attrA, const std::shared_ptr<UIView>& b,
                          NSLayoutAttribute attrB, CGFloat constant = 0) {
    auto c = NSLayoutConstraint::constraintWithItem(a, attrA, NSLayoutRelationEqual, b, attrB, 1, constant);
    c->setActive(true);
    return c;
}

void pinEdges(const std::shared_ptr<UIView>& child, const std::shared_ptr<UIView>& parent) {
    // Otherwise the child's frame would be turned into constraints of its own that clash with the
    // pins.
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    pin(child, NSLayoutAttributeLeading, parent, NSLayoutAttributeLeading);
    pin(child, NSLayoutAttributeTrailing, parent, NSLayoutAttributeTrailing);
    pin(child, NSLayoutAttributeTop, parent, NSLayoutAttributeTop);
    pin(child, NSLayoutAttributeBottom, parent, NSLayoutAttributeBottom);
}

/// The icon inside its container, inset by the four outlet constraints.
void addInsetIcon(MQIconImageView& owner, const std::shared_ptr<UIView>& container) {
    auto image = std::make_shared<UIImageView>();
    image->setContentMode(UIViewContentModeScaleAspectFit);
    image->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(image);
    // The outlet is weak; the container, which holds the image as a subview, keeps it alive.
    owner.imageView = image;
    owner.imageTopConstraint = pin(image, NSLayoutAttributeTop, container, NSLayoutAttributeTop, 8);
    // Container and image swap places here and in the trailing pin, so that a positive constant
    // insets on these sides too: container bottom = image bottom + 8, which puts the image's
    // bottom at 36 in a container 44 high.
    owner.imageBottomConstraint = pin(container, NSLayoutAttributeBottom, image, NSLayoutAttributeBottom, 8);
    owner.imageLeadingConstraint = pin(image, NSLayoutAttributeLeading, container, NSLayoutAttributeLeading, 8);
    owner.imageTrailingConstraint = pin(container, NSLayoutAttributeTrailing, image, NSLayoutAttributeTrailing, 8);
}

std::shared_ptr<UIButton> addBlankButton(MQIconImageView& owner, const std::shared_ptr<UIView>& content) {
    auto button = std::make_shared<UIButton>();
    button->setBackgroundColor(UIColor::clearColor());
    button->titleLabel()->setFont(UIFont::systemFontOfSize(15, UIFontWeightMedium));
    // Must come after the icon has been added, so that the button lies on top and takes the
    // touches over the whole content.
    content->addSubview(button);
    pinEdges(button, content);
    owner.blankButton = button;
    return button;
}

}  // namespace

// Stores two builders by nib name; they run when UINib loads that name, with the loading view as
// owner. Each connects the owner's outlets while it builds the view tree.
void MQFrameworkNibs::registerIconViewNibs() {
    UINib::registerNib("MQIconImageView", [](UIResponder* owner) -> std::vector<std::shared_ptr<UIResponder>> {
        auto* view = dynamic_cast<MQIconImageView*>(owner);
        auto content = std::make_shared<UIView>(CGRectMake(0, 0, 44, 44));
        // An owner that is null or of another class gets the bare content view, with no outlets
        // connected.
        if (!view) return {content};
        // A strong outlet: it keeps the built tree alive after the returned list is gone.
        view->contentView = content;
        addInsetIcon(*view, content);
        addBlankButton(*view, content);
        return {content};
    });
    UINib::registerNib("MQIconTextView", [](UIResponder* owner) -> std::vector<std::shared_ptr<UIResponder>> {
        auto* view = dynamic_cast<MQIconTextView*>(owner);
        // The starting size adds up: 84 high less the 16 point info strip and the 4 point gap
        // leaves 64, a square image container as wide as the content.
        auto content = std::make_shared<UIView>(CGRectMake(0, 0, 64, 84));
        if (!view) return {content};
        view->contentView = content;
        auto imageContainer = std::make_shared<UIView>();
        auto infoContainer = std::make_shared<UIView>();
        auto infoLabel = std::make_shared<UILabel>();
        infoLabel->setFont(UIFont::systemFontOfSize(11, UIFontWeightMedium));
        infoLabel->setTextAlignment(NSTextAlignmentCenter);
        infoLabel->setTextColor(UIColor::whiteColor()->colorWithAlphaComponent(0.8));
        content->addSubview(imageContainer);
        content->addSubview(infoContainer);
        infoContainer->addSubview(infoLabel);
        imageContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
        infoContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
        pin(imageContainer, NSLayoutAttributeTop, content, NSLayoutAttributeTop);
        pin(imageContainer, NSLayoutAttributeCenterX, content, NSLayoutAttributeCenterX);
        // Ties width to height. The height follows from the vertical chain, so a taller view gets
        // a larger square, centred across.
        pin(imageContainer, NSLayoutAttributeWidth, imageContainer, NSLayoutAttributeHeight);
        pin(infoContainer, NSLayoutAttributeTop, imageContainer, NSLayoutAttributeBottom, 4);
        pin(infoContainer, NSLayoutAttributeLeading, content, NSLayoutAttributeLeading);
        pin(infoContainer, NSLayoutAttributeTrailing, content, NSLayoutAttributeTrailing);
        pin(infoContainer, NSLayoutAttributeBottom, content, NSLayoutAttributeBottom);
        infoContainer->heightAnchor()->constraintEqualToConstant(16)->setActive(true);
        pinEdges(infoLabel, infoContainer);
        // The icon is inset within the image container, not the content, so padding changes leave
        // the info strip alone.
        addInsetIcon(*view, imageContainer);
        // Covers the content and not just the icon, so a tap on the info text counts as well.
        addBlankButton(*view, content);
        view->imageContainerViewOutlet = imageContainer;
        view->iconInfoContainerView = infoContainer;
        view->iconInfoLabel = infoLabel;
        // Shown once setIconInfo() gets a value. A hidden view keeps its constraints, so the
        // strip's space stays reserved and the icon does not move when the text appears.
        infoContainer->setHidden(true);
        return {content};
    });
}
