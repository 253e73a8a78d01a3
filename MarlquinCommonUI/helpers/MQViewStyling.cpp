/*
 * Changes the look of an existing view through its properties and its layer. applyStyle is the
 * entry for a whole style and passes the corner part on to applyCornerType, while the border,
 * radius and hide/show functions work alone. applyGradient keeps its state in the view tree
 * itself: it marks its backing view by a private class, and gradientBackingViews finds it again by
 * that class. Sizes are read at the moment of the call, so shapes and gradients that depend on
 * them must be applied after layout and again after a resize.
 */
#include "MQViewStyling.h"

#include "MQIconImageView.h"

#include <QuartzCore/CALayer.h>
#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UILabel.h>

namespace {

/// The plain view that holds a gradient layer behind a view's content.
class MQGradientBackingView : public UIView {
public:
    using UIView::UIView;
};

}  // namespace

namespace MQUIView {

void applyStyle(UIView& view, const MQViewStyle& style) {
    // Icon views are handed over whole, before any field is read, so none of the steps below run
    // for them.
    if (auto* icon = dynamic_cast<MQIconImageView*>(&view)) {
        icon->applyStyle(style);
        return;
    }
    if (style.foregroundColor) {
        if (auto* button = dynamic_cast<UIButton*>(&view)) {
            button->setTitleColor(style.foregroundColor, UIControlStateNormal);
            // A highlighted title takes the same colour at a quarter of full opacity, so setting
            // one foreground colour covers both states.
            button->setTitleColor(style.foregroundColor->colorWithAlphaComponent(0.25), UIControlStateHighlighted);
        } else if (auto* label = dynamic_cast<UILabel*>(&view)) {
            label->setTextColor(style.foregroundColor);
        }
    }
    if (style.backgroundColor) view.setBackgroundColor(style.backgroundColor);
    if (style.cornerType) applyCornerType(view, *style.cornerType);
}

void applyCornerType(UIView& view, const CornerType& cornerType) {
    auto& layer = *view.layer();
    // The curve is reset first because it stays on the layer: without this, a view once styled as
    // a squircle would keep the continuous curve when given a plain radius or circle.
    layer.setCornerCurve(kCACornerCurveCircular);
    const CGFloat height = view.bounds().size.height;
    switch (cornerType.kind()) {
    case CornerType::Kind::cornerRadius: layer.setCornerRadius(cornerType.radius()); break;
    case CornerType::Kind::squircleRadius:
        layer.setCornerRadius(cornerType.radius());
        layer.setCornerCurve(kCACornerCurveContinuous);
        break;
    // Half the height gives a true circle only on a square view; a 100 by 40 view gets radius 20
    // and becomes a capsule. Before layout the height may be 0, which gives square corners.
    case CornerType::Kind::circle: layer.setCornerRadius(0.5 * height); break;
    case CornerType::Kind::square: layer.setCornerRadius(0); break;
    case CornerType::Kind::squircle:
        // A little less than half the height: 50 points high gives radius 20.
        layer.setCornerRadius(0.4 * height);
        layer.setCornerCurve(kCACornerCurveContinuous);
        break;
    }
    view.setClipsToBounds(true);
}

std::vector<std::shared_ptr<UIView>> gradientBackingViews(const UIView& view) {
    std::vector<std::shared_ptr<UIView>> found;
    for (const auto& sub : view.subviews())
        if (dynamic_cast<MQGradientBackingView*>(sub.get())) found.push_back(sub);
    return found;
}

void applyGradient(UIView& view, const std::shared_ptr<UIColor>& fromColor, const std::shared_ptr<UIColor>& toColor,
                   double startLocation, double endLocation, MQGradientPointLocation startPoint,
                   MQGradientPointLocation endPoint) {
    // The finder returns its own list of shared pointers, so removing views here does not disturb
    // the loop over them.
    for (auto& old : gradientBackingViews(view)) old->removeFromSuperview();
    auto gradient = CAGradientLayer::layer();
    gradient->setLocations({startLocation, endLocation});
    gradient->setStartPoint(startPoint.point());
    gradient->setEndPoint(endPoint.point());
    gradient->setColors({fromColor->CGColor(), toColor->CGColor()});
    auto backing = std::make_shared<MQGradientBackingView>(view.bounds());
    // Index 0 puts the backing view behind the other subviews. It has to be in the hierarchy
    // before the constraints below are activated, since they need a common ancestor.
    view.insertSubviewAtIndex(backing, 0);
    // Otherwise the constraints derived from its autoresizing mask would conflict with the four
    // edge constraints.
    backing->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto self = view.sharedView();
    backing->leadingAnchor()->constraintEqualToAnchor(self->leadingAnchor())->setActive(true);
    backing->trailingAnchor()->constraintEqualToAnchor(self->trailingAnchor())->setActive(true);
    backing->topAnchor()->constraintEqualToAnchor(self->topAnchor())->setActive(true);
    backing->bottomAnchor()->constraintEqualToAnchor(self->bottomAnchor())->setActive(true);
    backing->layer()->insertSublayerAtIndex(gradient, 0);
    // Set once: callers apply the gradient again when the size changes.
    gradient->setFrame(CGRectMake(0, 0, backing->frame().size.width, backing->frame().size.height));
}

void applyBorder(UIView& view, const std::shared_ptr<UIColor>& color, CGFloat width) {
    view.layer()->setBorderColor(color->CGColor());
    view.layer()->setBorderWidth(width);
    view.setClipsToBounds(true);
}

void removeBorder(UIView& view) {
    // Only the colour and width are reset; the clipping that applyBorder turned on stays, since
    // corners may depend on it.
    view.layer()->setBorderColor(UIColor::clearColor()->CGColor());
    view.layer()->setBorderWidth(0);
}

void applyCornerRadius(UIView& view, CGFloat radius) {
    view.layer()->setCornerRadius(radius);
    view.setClipsToBounds(true);
}

void roundCorners(UIView& view) {
    view.layer()->setCornerRadius(0.5 * view.bounds().size.height);
    view.setClipsToBounds(true);
}

void setTag(UIView& view, long tag) { view.setTag(tag); }

void hide(UIView& view, CGFloat alpha, std::optional<CGAffineTransform> transform) {
    view.setAlpha(alpha);
    // Without a transform the current one is kept. A view hidden with a scale therefore keeps that
    // scale when shown again, unless show is given the identity transform.
    if (transform) view.setTransform(*transform);
    view.setHidden(true);
}

void show(UIView& view, CGFloat alpha, std::optional<CGAffineTransform> transform) {
    view.setAlpha(alpha);
    if (transform) view.setTransform(*transform);
    view.setHidden(false);
}

}  // namespace MQUIView
